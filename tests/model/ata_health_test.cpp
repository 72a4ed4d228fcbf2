/*
 * Builds ATA SMART snapshots in memory and checks the numbers, verdicts, table rows and labels the
 * model derives from them. Most tests start from healthySSD, change a few attributes through find
 * or push_back, and pass the result to the readers, to assessAtaHealth or to ataAttributeRows.
 * knownAs adds a further step: it resolves drive database presets into the snapshot, so the same
 * raw bytes are read in another format, unit or meaning. Snapshots are built afresh or copied per
 * test; nothing mutable is shared between tests. Several checks address attributes and rows by
 * position, so the order in healthySSD matters as much as its values.
 */
#include "model/ata_health.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/formatting.h"
#include "model/known_drives.h"
#include "model/labels.h"

namespace korvane {
namespace {

// The two languages the texts are checked in. The tests pass one of them explicitly to each text
// function instead of relying on the locale of the machine.
const L10n kEnglish{AppLanguage::en, {}};
const L10n kChinese{AppLanguage::zhHans, {}};

// Takes the fields in the order of the SMART table. An empty threshold means that none is known,
// which the verdict tests keep apart from a threshold of 0; an empty raw value leaves the reading
// to the interpreted fields.
AtaAttribute attribute(std::uint8_t id, std::uint16_t flags, std::uint8_t current,
                       std::uint8_t worst, std::optional<std::uint8_t> threshold,
                       std::optional<std::uint64_t> raw) {
    AtaAttribute made;
    made.id = id;
    made.flags = flags;
    made.current = current;
    made.worst = worst;
    made.threshold = threshold;
    made.raw = raw;
    return made;
}

// Shapes an attribute the way udisks gives it: a value with its unit and no raw bytes. Current and
// worst are 100 against a threshold of 0, so such a slot cannot fail by its threshold, and a
// verdict on it can rest only on the value.
AtaAttribute interpreted(std::uint8_t id, std::int64_t value, AtaValueUnit unit) {
    AtaAttribute made = attribute(id, 0x0032, 100, 100, 0, std::nullopt);
    made.interpreted = value;
    made.interpretedUnit = unit;
    return made;
}

// A healthy SSD as a direct read gives it.
AtaHealthSnapshot healthySSD() {
    // Later tests count on these positions: 177 is at index 3 (erased through begin() + 3) and 194
    // at index 4, and the first attribute a test appends lands at index 8. A new attribute belongs
    // at the end, and then the indexes 8 and 9 used below have to move too.
    AtaHealthSnapshot ata;
    ata.dataAvailable = true;
    ata.overallFailing = false;
    AtaIdentity identity;
    // In ATA identify data a rotation rate of 1 means a non-rotating medium. The wear tests
    // replace it with 7200 to turn the same snapshot into a hard disk.
    identity.rotationRate = 1;
    identity.logicalSectorSize = 512;
    ata.identity = identity;
    ata.attributes = {
        attribute(5, 0x0033, 100, 100, 10, 0),
        attribute(9, 0x0032, 99, 99, 0, 12345),
        attribute(12, 0x0032, 99, 99, 0, 321),
        attribute(177, 0x0013, 97, 97, 0, 40),
        attribute(194, 0x0022, 63, 45, 0, 0x0032'0014'0025),
        attribute(197, 0x0032, 100, 100, 0, 0),
        attribute(241, 0x0032, 99, 99, 0, 2'000'000'000),
        attribute(242, 0x0032, 99, 99, 0, 1'000'000),
    };
    return ata;
}

// The attribute of that number; a test that asks for a missing one fails.
AtaAttribute& find(AtaHealthSnapshot& ata, std::uint8_t id) {
    // Returns the first slot of that number, so an appended duplicate is not reached through here.
    // The reference points into the vector and is dead after a push_back that reallocates, which
    // is why callers use it at once and do not keep it.
    const auto found = std::find_if(ata.attributes.begin(), ata.attributes.end(),
                                    [id](const AtaAttribute& item) { return item.id == id; });
    if (found == ata.attributes.end()) {
        // Throwing makes GoogleTest report the test as failed with this message, where
        // dereferencing end() would be undefined behaviour.
        throw std::out_of_range("no attribute " + std::to_string(id));
    }
    return *found;
}

TEST(AtaDerivedValues, ComeFromTheirAttributesOrUdisksReadings) {
    const AtaHealthSnapshot ssd = healthySSD();
    // The raw value 0x0032'0014'0025 holds three words: 0x25 is 37, the reading, while 0x14 (20)
    // and 0x32 (50) are the lowest and highest.
    EXPECT_EQ(ataTemperatureCelsius(ssd), 37) << "the low byte of attribute 194";
    EXPECT_EQ(ataPowerOnHours(ssd), 12345u);
    EXPECT_EQ(ataPowerCycles(ssd), 321u);
    // The ull suffix makes the multiplication 64 bits wide; 2,000,000,000 * 512 is
    // 1,024,000,000,000 and would overflow an int.
    EXPECT_EQ(ataBytesWritten(ssd), 2'000'000'000ull * 512);
    EXPECT_EQ(ataBytesRead(ssd), 512'000'000u);

    // Without a logical sector size there is no byte count; 190 stands in for
    // 194; udisks' own readings stand in for attributes.
    AtaHealthSnapshot other = ssd;
    // The sector count of 241 was dropped along with the other attributes here as well, so both
    // the missing size and the missing attribute lead to an empty result, not to 0 bytes.
    other.identity->logicalSectorSize = 0;
    other.attributes = {attribute(190, 0x0022, 70, 55, 45, 30),
                        attribute(9, 0x0032, 99, 99, 0, 0xABCD'0000'0010)};
    EXPECT_EQ(ataBytesWritten(other), std::nullopt);
    EXPECT_EQ(ataTemperatureCelsius(other), 30);
    EXPECT_EQ(ataPowerOnHours(other), 16u) << "the vendor bytes above 32 bits are not hours";
    EXPECT_EQ(ataPowerCycles(other), std::nullopt);

    AtaHealthSnapshot udisks;
    udisks.source = AtaSource::udisks;
    udisks.dataAvailable = true;
    // The identity has to exist before its sector size can be set, as the member access below goes
    // through the optional.
    udisks.identity = AtaIdentity{};
    udisks.identity->logicalSectorSize = 4096;
    // Each value is converted from its unit: 7,200,000 ms is 2 hours, 318,150 mK less 273,150 is
    // 45 °C, 10 sectors of 4096 bytes are 40,960 bytes, and a value without a unit is taken as it
    // is.
    udisks.attributes = {interpreted(9, 7'200'000, AtaValueUnit::milliseconds),
                         interpreted(194, 318'150, AtaValueUnit::millikelvin),
                         interpreted(241, 10, AtaValueUnit::sectors),
                         interpreted(12, 44, AtaValueUnit::none)};
    EXPECT_EQ(ataPowerOnHours(udisks), 2u);
    EXPECT_EQ(ataTemperatureCelsius(udisks), 45);
    EXPECT_EQ(ataBytesWritten(udisks), 40960u);
    EXPECT_EQ(ataPowerCycles(udisks), 44u);
    // With the attributes gone, the readings udisks keeps beside the table have to answer: 300.15
    // K less 273.15 is 27 °C, and 21,600 seconds are 6 hours.
    udisks.attributes.clear();
    udisks.udisksTemperatureKelvin = 300.15;
    udisks.udisksPowerOnSeconds = 7200 * 3;
    EXPECT_EQ(ataTemperatureCelsius(udisks), 27);
    EXPECT_EQ(ataPowerOnHours(udisks), 6u);

    // A low byte of 0 or of 128 and more is no temperature: 190 stands in, or
    // nothing; the bytes above it are the lowest and highest, never the reading.
    struct TemperatureCase {
        std::uint64_t raw194;
        std::optional<int> celsius;
    };
    const TemperatureCase temperatures[] = {
        {0x0000'0000'0001, 1},
        {0x0000'0000'007F, 127},
        {0x0000'0000'0080, std::nullopt},
        {0x0000'0000'008C, std::nullopt},
        {0x0000'0000'00FF, std::nullopt},
        {0x0000'0000'0000, std::nullopt},
        {0x0028'0014'008C, std::nullopt},
    };
    for (const TemperatureCase& c : temperatures) {
        // A fresh copy for each case, because 190 is appended further down and would otherwise
        // answer for 194 in the next round.
        AtaHealthSnapshot odd = ssd;
        find(odd, 194).raw = c.raw194;
        EXPECT_EQ(ataTemperatureCelsius(odd), c.celsius) << c.raw194;
        // 0x29 is 41. Where 194 gave a reading that reading must win, and 190 is used only for the
        // cases whose expected value is empty.
        odd.attributes.push_back(attribute(190, 0x0022, 60, 50, 0, 0x29));
        EXPECT_EQ(ataTemperatureCelsius(odd), c.celsius ? c.celsius : 41) << c.raw194;
    }
    // The attributes of this snapshot were cleared above, so the kelvin field alone is under test.
    // 0 K is no reading, and 140 °C is outside the range just as it is for a raw byte.
    udisks.udisksTemperatureKelvin = 0.0;
    EXPECT_EQ(ataTemperatureCelsius(udisks), std::nullopt);
    udisks.udisksTemperatureKelvin = 273.15 + 140;
    EXPECT_EQ(ataTemperatureCelsius(udisks), std::nullopt);
    // 413,150 mK is 140 °C again, now as an attribute. The kelvin field still holds 140 °C too, so
    // falling back to it gives no temperature either.
    udisks.attributes = {interpreted(194, (273 + 140) * 1000 + 150, AtaValueUnit::millikelvin)};
    EXPECT_EQ(ataTemperatureCelsius(udisks), std::nullopt);
}

// Each case puts one raw value through the reader, the count, both table columns and the verdict,
// so that a width changed in one place but not in another shows up as a mismatch.
TEST(AtaRawWidths, OneReadingForTheVerdictTheTableAndTheCounts) {
    // The raw field is what the slot holds, and value is what is left after the attribute's width
    // is applied: for 9, the low 24 bits of 0x0F00'0010 are 0x10, or 16 hours.
    struct WidthCase {
        std::uint8_t id;
        std::uint64_t raw;
        std::uint64_t value;
    };
    // The widths of smartmontools' default definitions (ata_health.cpp).
    const std::vector<WidthCase> cases = {
        {5, 0x07D0'0000'0008, 8},                   // raw16: the upper words are other counts
        {196, 0x0001'0001'0000, 0},                 // raw16
        {197, 0x0001'0000'0002, 0x0001'0000'0002},  // raw48: a count above 32 bits counts
        {198, 0x8000'0000'0000, 0x8000'0000'0000},  // raw48
        {187, 0x0002'0000'0000, 0x0002'0000'0000},  // raw48
        {9, 0x0000'0F00'0010, 16},                  // raw24: byte 3 is no hours
        {12, 0x0001'0000'0003, 0x0001'0000'0003},   // raw48
        {194, 0x0032'0014'0025, 37},                // tempminmax: byte 0
        {3, 0x0000'1234'5678, 0x5678},              // raw16
        {241, 0xFFFF'FFFF'FFFF, 0xFFFF'FFFF'FFFF},  // raw48, as every number not listed
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        // Normalised values of 100 and a threshold of 0 keep the threshold rules quiet, so a
        // reason in the verdict can come only from the count.
        const AtaAttribute slot = attribute(c.id, 0x0032, 100, 100, 0, c.raw);
        AtaHealthSnapshot ata;
        ata.dataAvailable = true;
        ata.attributes = {slot};
        EXPECT_EQ(ataAttributeValue(ata, slot), c.value);
        // These are the numbers the built-in rules treat as error counts. 196 is among them with a
        // value of 0: its count is present and zero, which differs from the empty result expected
        // for the others, and it gives no reason.
        const bool counted = c.id == 5 || c.id == 196 || c.id == 197 || c.id == 198 || c.id == 187;
        EXPECT_EQ(ataAttributeCount(ata, c.id), counted ? std::optional(c.value) : std::nullopt)
            << "only the counts are counts";
        const auto rows =
            ataAttributeRows(ata, RawValueFormat::dec, TemperatureUnit::celsius, kEnglish);
        EXPECT_EQ(rows.at(0).raw, formatCount(c.value)) << "the decimal column";
        EXPECT_EQ(ataAttributeRows(ata, RawValueFormat::hex, TemperatureUnit::celsius, kEnglish)
                      .at(0)
                      .raw,
                  "0x" + formatHex(c.raw, 12))
            << "the hexadecimal column keeps the raw bytes";
        const HealthVerdict verdict = assessAtaHealth(ata);
        if (counted && c.value > 0) {
            // An assertion that stops the test, because the next line indexes the first reason.
            ASSERT_EQ(verdict.reasons.size(), 1u);
            EXPECT_EQ(verdict.reasons[0].value, c.value) << "the reason names the same number";
        } else {
            EXPECT_EQ(verdict.severity, StatusSeverity::good);
        }
    }

    // The notifications and the history read the largest of every slot;
    // udisks' sector counts (libatasmart's own reading) count as well.
    AtaHealthSnapshot twice;
    // Slots 1 and 6 of the same number give 6, neither the first nor the sum of 7. The slot for 5
    // has no raw value, so its 4 comes from the interpreted sectors.
    twice.attributes = {attribute(197, 0x0032, 100, 100, 0, 1),
                        attribute(197, 0x0032, 100, 100, 0, 6),
                        interpreted(5, 4, AtaValueUnit::sectors)};
    EXPECT_EQ(ataAttributeCount(twice, 197), 6u);
    EXPECT_EQ(ataAttributeCount(twice, 5), 4u);
    EXPECT_EQ(ataAttributeCount(twice, 198), std::nullopt);
    twice.dataAvailable = true;
    // One reason for each slot above 0: two for 197 and one for 5. The count above takes the
    // largest slot, but the verdict lists them separately.
    EXPECT_EQ(assessAtaHealth(twice).reasons.size(), 3u);
}

// One change to a healthy SSD and the verdict it must give. The change is a plain function
// pointer, so the lambdas cannot capture anything. The rules and the attributes are parallel lists
// in the order of the verdict's reasons and must have the same length, as one index walks both.
struct AtaVerdictCase {
    const char* name;
    void (*change)(AtaHealthSnapshot&);
    StatusSeverity severity;
    std::vector<std::string> rules;
    std::vector<int> attributes;  // the attribute of each reason, 0 for none
};

TEST(AtaVerdict, FollowsTheConservativeRulesAndSaysWhy) {
    const std::vector<AtaVerdictCase> cases = {
        {"healthy", [](AtaHealthSnapshot&) {}, StatusSeverity::good, {}, {}},
        {"own assessment failing",
         [](AtaHealthSnapshot& a) { a.overallFailing = true; },
         StatusSeverity::bad,
         {"ata.overall_failing"},
         {0}},
        {"pre-fail at its threshold",
         [](AtaHealthSnapshot& a) { find(a, 5).current = 10; },
         StatusSeverity::bad,
         {"ata.attribute_failing_now"},
         {5}},
        {"old-age at its threshold now is only caution, and says now",
         [](AtaHealthSnapshot& a) {
             // The current value 40 is under the threshold of 45, but bit 0 of the flags 0x0022 is
             // clear, which marks an old-age attribute. The same condition on a pre-fail attribute
             // such as 5 (0x0033) is bad.
             a.attributes.push_back(attribute(190, 0x0022, 40, 40, 45, 60));
         },
         StatusSeverity::caution,
         {"ata.old_age_failing_now"},
         {190}},
        {"old-age at its threshold in the past only",
         [](AtaHealthSnapshot& a) {
             // The current value 60 has recovered above 45 and only the worst value 40 is below
             // it, so the rule named is the one for the past.
             a.attributes.push_back(attribute(190, 0x0022, 60, 40, 45, 40));
         },
         StatusSeverity::caution,
         {"ata.attribute_failed_in_past"},
         {190}},
        {"threshold 0 never fails",
         [](AtaHealthSnapshot& a) { a.attributes.push_back(attribute(1, 0x000F, 0, 0, 0, 0)); },
         StatusSeverity::good,
         {},
         {}},
        {"no threshold never fails",
         [](AtaHealthSnapshot& a) {
             // The current value 1 would fail against the usual threshold of 10; with no threshold
             // there is nothing to compare it with.
             find(a, 5).threshold = std::nullopt;
             find(a, 5).current = 1;
         },
         StatusSeverity::good,
         {},
         {}},
        {"pre-fail below its threshold in the past",
         [](AtaHealthSnapshot& a) { find(a, 5).worst = 9; },
         StatusSeverity::caution,
         {"ata.attribute_failed_in_past"},
         {5}},
        {"reallocated and pending sectors",
         [](AtaHealthSnapshot& a) {
             // Two counts give two reasons of the same rule, told apart by the attribute each one
             // carries.
             find(a, 5).raw = 8;
             find(a, 197).raw = 2;
         },
         StatusSeverity::caution,
         {"ata.attribute_count", "ata.attribute_count"},
         {5, 197}},
        {"data above the low word of 5 is no sectors",
         [](AtaHealthSnapshot& a) { find(a, 5).raw = 0x07D0'0000'0000; },
         StatusSeverity::good,
         {},
         {}},
        {"a pending count above 32 bits still counts",
         [](AtaHealthSnapshot& a) { find(a, 197).raw = 0x0001'0000'0000; },
         StatusSeverity::caution,
         {"ata.attribute_count"},
         {197}},
        {"every slot of a number counts, not only the first",
         [](AtaHealthSnapshot& a) {
             // 197 is appended before 5, yet the reasons are expected as 5 and then 197. The first
             // slots of both numbers hold 0 and add no reason of their own.
             a.attributes.push_back(attribute(197, 0x0032, 100, 100, 0, 3));
             a.attributes.push_back(attribute(5, 0x0033, 100, 100, 10, 2));
         },
         StatusSeverity::caution,
         {"ata.attribute_count", "ata.attribute_count"},
         {5, 197}},
        {"a second slot at its threshold fails too",
         [](AtaHealthSnapshot& a) { a.attributes.push_back(attribute(5, 0x0033, 9, 9, 10, 0)); },
         StatusSeverity::bad,
         {"ata.attribute_failing_now"},
         {5}},
        {"own assessment failing while the data page is not data",
         [](AtaHealthSnapshot& a) {
             // The disk's own assessment stands without the attribute page. It decides the
             // severity, and the page problem follows it as a note.
             a.dataAvailable = false;
             a.attributes.clear();
             a.dataPageProblem = AtaPageProblem::checksumMismatch;
             a.overallFailing = true;
         },
         StatusSeverity::bad,
         {"ata.overall_failing", "ata.data_checksum_mismatch"},
         {0, 0}},
        {"own assessment failing while SMART READ DATA was aborted",
         [](AtaHealthSnapshot& a) {
             // No page problem is set here, as there was no page to find fault with, so the
             // assessment is the sole reason.
             a.dataAvailable = false;
             a.attributes.clear();
             a.overallFailing = true;
         },
         StatusSeverity::bad,
         {"ata.overall_failing"},
         {0}},
        {"a page of all 0xFF is not data",
         [](AtaHealthSnapshot& a) {
             // The disk's own assessment is still passing in this case, yet the verdict is unknown
             // and not good: a pass does not make up for attributes that could not be read.
             a.dataAvailable = false;
             a.attributes.clear();
             a.dataPageProblem = AtaPageProblem::allOnes;
         },
         StatusSeverity::unknown,
         {"ata.data_all_ones"},
         {0}},
        {"a page of all zeros is not data",
         [](AtaHealthSnapshot& a) {
             a.dataAvailable = false;
             a.attributes.clear();
             a.dataPageProblem = AtaPageProblem::allZeros;
         },
         StatusSeverity::unknown,
         {"ata.data_all_zeros"},
         {0}},
        {"thresholds that could not be used are said, and judge nothing",
         [](AtaHealthSnapshot& a) {
             // The attributes themselves are still readable, so the verdict stays good and carries
             // a note. Resetting the thresholds mirrors a snapshot that has no usable ones.
             a.thresholdsPageProblem = AtaPageProblem::checksumMismatch;
             for (AtaAttribute& attribute : a.attributes) {
                 attribute.threshold.reset();
             }
         },
         StatusSeverity::good,
         {"ata.thresholds_unusable"},
         {0}},
        {"bad outranks caution",
         [](AtaHealthSnapshot& a) {
             // The pending count alone would be caution with a reason of its own. Under a bad
             // verdict that reason is not listed; the reasons explain the severity shown.
             find(a, 197).raw = 2;
             a.overallFailing = true;
         },
         StatusSeverity::bad,
         {"ata.overall_failing"},
         {0}},
    };
    for (const AtaVerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        AtaHealthSnapshot ata = healthySSD();
        c.change(ata);
        const HealthVerdict verdict = assessAtaHealth(ata);
        EXPECT_EQ(verdict.severity, c.severity);
        // Unknown is the severity of a disk that could not be judged, so in these cases the two
        // must agree.
        EXPECT_EQ(verdict.isUnsupported, c.severity == StatusSeverity::unknown);
        ASSERT_EQ(verdict.reasons.size(), c.rules.size());
        for (std::size_t i = 0; i < c.rules.size(); ++i) {
            EXPECT_EQ(verdict.reasons[i].rule, c.rules[i]);
            // Attribute numbers in the table are above 0, so 0 can stand for a reason that names
            // no attribute.
            EXPECT_EQ(verdict.reasons[i].attribute.value_or(0), c.attributes[i]);
            // What could not be judged is of no severity of its own.
            const bool note =
                c.rules[i].starts_with("ata.data_") || c.rules[i] == "ata.thresholds_unusable";
            EXPECT_EQ(verdict.reasons[i].severity, note ? StatusSeverity::unknown : c.severity);
            // A text that begins with "reason." would be a lookup key and not a sentence for the
            // reader. Checking both languages catches a rule added without its translation.
            EXPECT_FALSE(reasonText(verdict.reasons[i], kEnglish).starts_with("reason."));
            EXPECT_FALSE(reasonText(verdict.reasons[i], kChinese).starts_with("reason."));
        }
        // The rows read the same rules: the worst row has the verdict's
        // colour, unless the disk's own assessment is behind the verdict or
        // there are no rows.
        const auto rows =
            ataAttributeRows(ata, RawValueFormat::dec, TemperatureUnit::celsius, kEnglish);
        // Folds the rows into the most severe status: bad replaces whatever was found before,
        // while caution replaces only good.
        StatusSeverity worstRow = StatusSeverity::good;
        for (const AtaAttributeRow& row : rows) {
            if (row.status == StatusSeverity::bad ||
                (row.status == StatusSeverity::caution && worstRow == StatusSeverity::good)) {
                worstRow = row.status;
            }
        }
        // The rows know nothing of the disk's own assessment, and an unavailable page has none, so
        // comparing colours makes sense only outside those two cases.
        if (ata.overallFailing != true && ata.dataAvailable) {
            EXPECT_EQ(worstRow, c.severity);
        }
    }

    AtaHealthSnapshot failing = healthySSD();
    find(failing, 5).current = 3;
    // For a threshold rule the reason's value is the normalised current value, 3, not the raw
    // count as in the rules about sectors.
    const VerdictReason reason = assessAtaHealth(failing).reasons.at(0);
    EXPECT_EQ(reason.value, 3u);
    EXPECT_EQ(reason.threshold, 10u);
    EXPECT_EQ(reasonText(reason, kEnglish),
              "Reallocated Sectors Count (5): value 3 is at or below its threshold of 10");
    EXPECT_EQ(reasonText(reason, kChinese), "重映射扇区数（5）：当前值 3 不高于阈值 10");

    // Nothing was read and only an error is known, so the label must say unsupported and not show
    // a good state.
    AtaHealthSnapshot none;
    none.errorMessage = "SMART data checksum mismatch";
    EXPECT_TRUE(assessAtaHealth(none).isUnsupported);
    EXPECT_EQ(assessAtaHealth(none).labelKey, "status.unsupported");
}

// The percentage is the normalised value of a wear indicator, here 97 from attribute 177. The
// cases below take away one condition at a time: a scale that ends at 100, a disk without platters
// and a known indicator.
TEST(AtaVerdict, HealthPercentOnlyFromATrustedWearIndicatorOfAnSSD) {
    AtaHealthSnapshot ssd = healthySSD();
    HealthVerdict verdict = assessAtaHealth(ssd);
    EXPECT_TRUE(verdict.hasHealthPercent);
    EXPECT_EQ(verdict.healthPercent, 97);

    // Intel's indicator comes before Samsung's.
    ssd.attributes.push_back(attribute(233, 0x0032, 88, 88, 0, 0));
    EXPECT_EQ(assessAtaHealth(ssd).healthPercent, 88);

    AtaHealthSnapshot otherScale = healthySSD();
    // A current value of 200 shows that the attribute does not count down from 100, so it cannot
    // be read as a percentage.
    find(otherScale, 177).current = 200;
    EXPECT_FALSE(assessAtaHealth(otherScale).hasHealthPercent);

    AtaHealthSnapshot hdd = healthySSD();
    hdd.identity->rotationRate = 7200;
    EXPECT_FALSE(assessAtaHealth(hdd).hasHealthPercent);

    AtaHealthSnapshot unknownIndicator = healthySSD();
    // Index 3 is 177. Without it only 173 could give a figure, and 173 is not accepted as a wear
    // indicator unless the model is known.
    unknownIndicator.attributes.erase(unknownIndicator.attributes.begin() + 3);
    unknownIndicator.attributes.push_back(attribute(173, 0x0032, 90, 90, 0, 100));
    EXPECT_FALSE(assessAtaHealth(unknownIndicator).hasHealthPercent);
}

TEST(AtaTable, RowsInBothFormatsWithNamesAndStatus) {
    AtaHealthSnapshot ata = healthySSD();
    find(ata, 5).raw = 8;
    // A worst value equal to the threshold of 10 counts as failed in the past. With the 8
    // reallocated sectors the row has two grounds for caution, while the current value of 100
    // keeps it from being bad.
    find(ata, 5).worst = 10;
    ata.attributes.push_back(attribute(202, 0x0000, 90, 90, std::nullopt, 0x0102'0304'0506));
    AtaAttribute udisks = interpreted(9, 7'200'000, AtaValueUnit::milliseconds);
    ata.attributes.push_back(udisks);

    const std::vector<AtaAttributeRow> hex =
        ataAttributeRows(ata, RawValueFormat::hex, TemperatureUnit::celsius, kEnglish);
    // One row for each attribute in the same order, duplicates included: 9 appears at index 1 with
    // raw bytes and at index 9 with the value from udisks.
    ASSERT_EQ(hex.size(), ata.attributes.size());
    EXPECT_EQ(hex[0], (AtaAttributeRow{"0x05", "Reallocated Sectors Count", "100", "10", "10",
                                       "0x000000000008", "", true, StatusSeverity::caution, true}));
    EXPECT_EQ(hex[4].id, "0xC2");
    EXPECT_EQ(hex[4].name, "Temperature");
    EXPECT_EQ(hex[4].status, StatusSeverity::good);
    const AtaAttributeRow& vendor = hex[8];
    EXPECT_EQ(vendor.name, "Vendor-specific attribute 202");
    // A missing threshold is shown as a dash, so that it is not taken for a threshold of 0.
    EXPECT_EQ(vendor.threshold, "\u2014");
    EXPECT_EQ(vendor.raw, "0x010203040506");
    EXPECT_FALSE(vendor.preFail);
    EXPECT_EQ(hex[9].raw, "2 hours") << "udisks gives its value where it gives no raw one";
    EXPECT_EQ(hex[9].interpreted, "2 hours");

    const std::vector<AtaAttributeRow> dec =
        ataAttributeRows(ata, RawValueFormat::dec, TemperatureUnit::celsius, kChinese);
    EXPECT_EQ(dec[0].id, "5");
    EXPECT_EQ(dec[0].raw, "8");
    EXPECT_EQ(dec[0].name, "重映射扇区数");
    // The same six bytes, 0x010203040506, as one decimal number: an attribute without a width of
    // its own is read over all 48 bits.
    EXPECT_EQ(dec[8].raw, "1108152157446");
    EXPECT_EQ(dec[8].name, "厂商属性 202");

    // One below the threshold of 10 on a pre-fail attribute, which turns the caution row bad.
    find(ata, 5).current = 9;
    EXPECT_EQ(
        ataAttributeRows(ata, RawValueFormat::hex, TemperatureUnit::celsius, kEnglish)[0].status,
        StatusSeverity::bad);
}

TEST(AtaLabels, StandardTagsAndWhatTheCardSays) {
    // Both version words are bit masks in which the highest set bit names the revision. 0x07F0
    // ends at bit 10, which is ACS-3. In the second word the top four bits give the transport, 1
    // for serial, and the rest the revision: 0x10FE ends at bit 7, SATA 3.2.
    struct StandardCase {
        std::uint16_t major;
        std::uint16_t sata;
        const char* label;
    };
    const std::vector<StandardCase> standards = {
        {0x07F0, 0x10FE, "ACS-3, SATA 3.2"},
        {0x0FF0, 0x101E, "ACS-4, SATA 2.6"},
        {0x01F0, 0x0000, "ATA8-ACS"},
        {0x0000, 0x1020, "SATA 3.0"},
        {0x00FE, 0x0020, "ATA/ATAPI-7"},  // a parallel transport names no SATA revision
        {0x0000, 0x0000, "ATA"},
    };
    for (const StandardCase& c : standards) {
        AtaIdentity identity;
        identity.ataMajorVersion = c.major;
        identity.sataVersion = c.sata;
        EXPECT_EQ(ataStandardLabel(identity), c.label);
    }

    PhysicalDisk disk;
    disk.interconnect = DiskInterconnect::other("SATA");
    disk.ata = healthySSD();
    disk.ata->identity->supportsTRIM = true;
    disk.ata->identity->ataMajorVersion = 0x07F0;
    EXPECT_EQ(featureList(disk, kEnglish), (std::vector<std::string>{"S.M.A.R.T.", "TRIM"}));
    disk.ata->identity->supportsNCQ = true;
    EXPECT_EQ(featureList(disk, kEnglish), (std::vector<std::string>{"S.M.A.R.T.", "TRIM", "NCQ"}));
    // No SATA version was set on this identity, so the label holds the command set alone.
    EXPECT_EQ(standardLabel(disk, kEnglish), "ACS-3");
    EXPECT_EQ(interfaceLabel(disk.interconnect, kEnglish), "SATA");
    // Fills in the verdict and the temperature from the ATA data; the checks below read those
    // fields, so it has to run first.
    assessDisk(disk, 60);
    EXPECT_EQ(disk.verdict.severity, StatusSeverity::good);
    EXPECT_EQ(disk.temperature.celsius, 37);
    // Read comes before written, in decimal units: 512,000,000 bytes are 0.51 GB and
    // 1,024,000,000,000 bytes are 1.02 TB.
    EXPECT_EQ(diskTotals(disk, kEnglish),
              (DiskTotals{"0.51 GB", "1.02 TB", "321 cycles", "12345 hours"}));
    EXPECT_EQ(ataAsleepNote(disk, std::string("10:00"), kEnglish), std::nullopt);
    // Being asleep does not take the values away; the note only says how old they are. Without a
    // known time it falls back to a wording without one.
    disk.ata->asleep = true;
    EXPECT_EQ(ataAsleepNote(disk, std::string("10:00"), kEnglish),
              "Asleep: showing the values read at 10:00");
    EXPECT_EQ(ataAsleepNote(disk, std::nullopt, kChinese), "磁盘休眠中：显示上次读取的数值");

    // The copy keeps the attributes, the TRIM flag, the verdict and the 37 °C of the disk above.
    // The empty totals and the basic feature list below therefore depend on dataAvailable being
    // false, not on an empty snapshot.
    PhysicalDisk silent = disk;
    silent.ata->dataAvailable = false;
    silent.ata->source = AtaSource::reader;
    silent.ata->errorMessage = "polkit refused";
    silent.ata->asleep = false;
    EXPECT_EQ(unsupportedNote(silent, kEnglish).description,
              "The privileged reader gave no SMART data for this disk (polkit refused). Identity, "
              "size and volumes are still shown.");
    EXPECT_EQ(featureList(silent, kEnglish), (std::vector<std::string>{"Basic Storage"}));
    // Assessing again has to replace the copied temperature and verdict; otherwise an old reading
    // would stay on a disk that gave no data.
    assessDisk(silent, 60);
    EXPECT_EQ(silent.temperature.celsius, std::nullopt);
    EXPECT_EQ(diskTotals(silent, kEnglish), (DiskTotals{"\u2014", "\u2014", "\u2014", "\u2014"}));
    EXPECT_TRUE(silent.verdict.isUnsupported);
    silent.ata->asleep = true;
    EXPECT_NE(unsupportedNote(silent, kEnglish).description.find("asleep"), std::string::npos);
    // With no ATA snapshot there is neither an error nor a sleeping state to explain, so the
    // general text is used.
    silent.ata.reset();
    EXPECT_EQ(unsupportedNote(silent, kEnglish).description,
              localizedText(kEnglish, "unsupported.other.desc"));
}

// A snapshot whose model the drive database knows with these presets on top
// of Korvane's own defaults.
AtaHealthSnapshot knownAs(AtaHealthSnapshot ata, const std::string& presets,
                          const std::string& warning = "") {
    DriveDatabaseMatch entry;
    entry.family = "Test family";
    entry.warning = warning;
    entry.file = "drivedb.h";
    // The presets must be text that the parser accepts, because its result is dereferenced
    // directly.
    entry.presets = *parseDrivePresets(presets, DrivePresetsContext::drive);
    // The drive kind is taken from the snapshot as it was passed in, so a test has to change the
    // identity before calling knownAs. The snapshot is a copy, and the caller's own keeps the
    // built-in meanings for comparison.
    ata.drive = resolveDriveKnowledge(ataBuiltInDefinitions(), nullptr, entry, std::nullopt,
                                      ataDriveKind(ata));
    return ata;
}

TEST(AtaKnownDrives, ValuesAreReadInTheModelsFormatAndUnit) {
    AtaHealthSnapshot ssd = healthySSD();
    find(ssd, 9).raw = 123456;  // minutes
    find(ssd, 194).raw = 415;   // tenths of a degree
    find(ssd, 241).raw = 3;     // 32 MiB units
    ssd.attributes.push_back(attribute(170, 0x0033, 100, 100, 10, 0x0000'0003'0000'0004));
    ssd.attributes.push_back(attribute(232, 0x0032, 100, 100, 0, 0x0000'0102'0304));
    const AtaHealthSnapshot known =
        knownAs(ssd,
                "-v 9,minutes -v 194,10xCelsius -v 241,raw48,Host_Writes_32MiB "
                "-v 242,raw48,Lifetime_Reads_GiB -v 170,raw24/raw24:z54z10,Bad_Blk_Ct_Erl/Lat "
                "-v 232,hex48,Proprietary_232");
    // 123,456 minutes are 2057.6 hours, cut to 2057, while the 41.5 degrees on the next line are
    // rounded to 42. The written bytes are 3 * 32 MiB, which is 3 shifted by 25 bits.
    EXPECT_EQ(ataPowerOnHours(known), 2057u);
    EXPECT_EQ(ataTemperatureCelsius(known), 42);
    EXPECT_EQ(ataBytesWritten(known), 3u << 25);
    EXPECT_EQ(ataBytesRead(known), 1'000'000ull << 30);
    EXPECT_EQ(ataDataWrittenUnit(known), (AtaDataUnit{32u << 20, "32 MiB"}));
    EXPECT_EQ(ataDataReadUnit(known), (AtaDataUnit{1u << 30, "GiB"}));
    // The snapshot without database knowledge still counts in sectors, which shows that the unit
    // comes from the presets and not from the attribute number.
    EXPECT_EQ(ataDataWrittenUnit(ssd), (AtaDataUnit{512, "512-byte sectors"}));

    const auto rows =
        ataAttributeRows(known, RawValueFormat::dec, TemperatureUnit::celsius, kChinese);
    EXPECT_EQ(rows[1].name, "Power On Minutes") << "the database's name, in English";
    EXPECT_EQ(rows[1].raw, "2057 小时") << "hours, with their unit";
    EXPECT_EQ(rows[1].interpreted, "2057 小时");
    EXPECT_EQ(rows[4].name, "Temperature Celsius x10");
    EXPECT_EQ(rows[4].raw, "42");
    // The format takes bytes 5 and 4 for the first number and bytes 1 and 0 for the second; the
    // raw value 0x0003'0000'0004 gives 3 and 4.
    EXPECT_EQ(rows[8].raw, "3/4") << "two numbers as smartctl writes them";
    // This holds although the decimal format was asked for: hex48 in the preset decides for the
    // column.
    EXPECT_EQ(rows[9].raw, "0x000001020304") << "a vendor field stays hexadecimal";
    EXPECT_EQ(rows[0].name, "重映射扇区数") << "a number the entry does not rename keeps its words";
    // The preset was written as minutes, but the format is reported under the name it resolves to.
    EXPECT_EQ(ataAttributeFormat(known, 9), "min2hour");

    // A number the model uses for something else gives no temperature.
    AtaHealthSnapshot other = knownAs(ssd, "-v 194,unknown");
    other.attributes.push_back(attribute(190, 0x0022, 70, 55, 45, 30));
    EXPECT_EQ(ataTemperatureCelsius(other), 30);
    EXPECT_EQ(
        ataAttributeRows(other, RawValueFormat::dec, TemperatureUnit::celsius, kEnglish)[4].name,
        "Vendor-specific attribute 194");
}

TEST(AtaKnownDrives, CountsAreJudgedOnlyWhereTheModelCountsSectors) {
    AtaHealthSnapshot disk = healthySSD();
    // Three candidates for a reason: 5 pending sectors, 1234 in attribute 198, and a value in 5
    // whose low word is 0 and which therefore does not count by default.
    find(disk, 197).raw = 5;
    disk.attributes.push_back(attribute(198, 0x0030, 100, 100, 0, 1234));
    find(disk, 5).raw = 0x07D0'0000'0000;  // vendor data above the low word
    EXPECT_EQ(assessAtaHealth(disk).reasons.size(), 2u) << "Korvane's own table counts 197, 198";

    const AtaHealthSnapshot known =
        knownAs(disk, "-v 197,raw48,Not_In_Use -v 198,raw48,Host_Reads_GiB");
    // Both numbers are renamed to something that is not a count of bad sectors, so the same raw
    // values no longer give a reason, nor a count for other readers.
    EXPECT_EQ(assessAtaHealth(known).severity, StatusSeverity::good);
    EXPECT_EQ(ataAttributeCount(known, 197), std::nullopt);
    EXPECT_EQ(ataAttributeCount(known, 198), std::nullopt);
    // Renamed the way the database writes the same count: still judged, in
    // the model's width.
    const AtaHealthSnapshot retired = knownAs(disk, "-v 5,raw48,Retired_Block_Count");
    // raw48 replaces the default 16 bits, so the upper word now counts: 0x07D0 is 2000, and 2000 *
    // 2^32 is 8,589,934,592,000. That brings the reasons to three, with 197 and 198 judged as
    // before.
    EXPECT_EQ(ataAttributeCount(retired, 5), 0x07D0'0000'0000u);
    const HealthVerdict verdict = assessAtaHealth(retired);
    ASSERT_EQ(verdict.reasons.size(), 3u);
    EXPECT_EQ(reasonText(verdict.reasons[0], kEnglish),
              "Retired Block Count (5): raw value 8589934592000, above 0");
}

TEST(AtaKnownDrives, WearComesFromTheAttributeTheDatabaseNames) {
    // The name in the preset decides which field holds the wear: a share that is left is read from
    // the current value, a share that is used from the raw value. An empty percent means that no
    // figure may be shown.
    struct Case {
        const char* presets;
        std::uint8_t id;
        std::uint8_t current;
        std::uint64_t raw;
        std::optional<int> percent;
    };
    const std::vector<Case> cases = {
        // 202 is Samsung's Exception_Mode_Status: never a wear figure.
        {"-v 202,raw48,Exception_Mode_Status", 202, 100, 0, 97},
        {"-v 233,raw48,Flash_Writes_GiB", 233, 0, 9000, 97},  // Kingston: a write counter
        {"-v 231,raw48,SSD_Life_Left", 231, 88, 0, 88},
        {"-v 202,raw48,Percent_Lifetime_Remain", 202, 91, 9, 91},
        {"-v 202,raw48,Perc_Rated_Life_Used", 202, 100, 12, 88},  // the raw value is the share used
        {"-v 202,raw48,Perc_Rated_Life_Used", 202, 100, 180, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.presets);
        AtaHealthSnapshot ssd = healthySSD();  // 177 Wear_Leveling_Count at 97
        // The first two cases keep 177, so their 97 shows that the named attribute was passed
        // over. From the third on 177 is removed and the figure can come only from the attribute
        // under test, so the order of the cases matters.
        if (i >= 2) {
            ssd.attributes.erase(ssd.attributes.begin() + 3);  // the named one alone
        }
        ssd.attributes.push_back(attribute(c.id, 0x0032, c.current, c.current, 0, c.raw));
        const HealthVerdict verdict = assessAtaHealth(knownAs(ssd, c.presets));
        // For the last two cases 100 - 12 gives 88, while a raw value of 180 is more than the
        // whole life and gives no figure at all.
        EXPECT_EQ(verdict.hasHealthPercent, c.percent.has_value());
        EXPECT_EQ(verdict.healthPercent, c.percent.value_or(0));
    }
    // A hard disk has no wear figure, whatever the names.
    AtaHealthSnapshot hdd = healthySSD();
    // The attribute 177 is still there at 97, so the rotation rate has to rule out the built-in
    // indicator as well.
    hdd.identity->rotationRate = 7200;
    EXPECT_FALSE(
        assessAtaHealth(knownAs(hdd, "-v 233,raw48,Media_Wearout_Indicator")).hasHealthPercent);
}

TEST(AtaKnownDrives, WearAndWarningsAreCautionAndFoldedValuesAreNotJudged) {
    AtaHealthSnapshot worn = healthySSD();
    // 30 left means 70% used, exactly at the limit, which is included; 31 left is 69% used and
    // stays good.
    find(worn, 177).current = 30;
    HealthVerdict verdict = assessAtaHealth(worn);
    ASSERT_EQ(verdict.reasons.size(), 1u);
    EXPECT_EQ(verdict.severity, StatusSeverity::caution);
    EXPECT_EQ(verdict.reasons[0].rule, "ata.wear_caution");
    EXPECT_EQ(reasonText(verdict.reasons[0], kEnglish),
              "Wear Leveling Count (177): 70% of the rated life used, at or above 70%");
    find(worn, 177).current = 31;
    EXPECT_EQ(assessAtaHealth(worn).severity, StatusSeverity::good);

    // The presets are left empty so that the warning is the only thing to report. Its line break
    // becomes a space, which keeps the reason on one line in both languages.
    const HealthVerdict warned =
        assessAtaHealth(knownAs(healthySSD(), "", "This drive may hang\nafter 5184 hours."));
    ASSERT_EQ(warned.reasons.size(), 1u);
    EXPECT_EQ(warned.reasons[0].rule, "ata.drive_database_warning");
    EXPECT_EQ(reasonText(warned.reasons[0], kEnglish),
              "The drive database warns: This drive may hang after 5184 hours.");
    EXPECT_EQ(reasonText(warned.reasons[0], kChinese),
              "驱动器数据库警告（英文原文）：This drive may hang after 5184 hours.");

    // A value the format reads into the raw value is judged against nothing.
    AtaHealthSnapshot wide = healthySSD();
    // A pre-fail attribute with a current value of 1 under a threshold of 6 is bad by the default
    // format. In raw64 the current and worst bytes belong to the raw number, so comparing them
    // with a threshold would mean nothing.
    wide.attributes.push_back(attribute(1, 0x000F, 1, 1, 6, 0));
    EXPECT_EQ(assessAtaHealth(wide).severity, StatusSeverity::bad);
    EXPECT_EQ(assessAtaHealth(knownAs(wide, "-v 1,raw64")).severity, StatusSeverity::good);
    AtaHealthSnapshot pastOnly = healthySSD();
    // Only the worst value 5 is under the threshold of 6 here. The w in the format moves that byte
    // into the raw value, which removes the ground for the caution; the current value of 100
    // passes either way.
    pastOnly.attributes.push_back(attribute(1, 0x000F, 100, 5, 6, 0));
    EXPECT_EQ(assessAtaHealth(pastOnly).reasons.at(0).rule, "ata.attribute_failed_in_past");
    EXPECT_EQ(assessAtaHealth(knownAs(pastOnly, "-v 1,raw48:543210w")).severity,
              StatusSeverity::good)
        << "a worst value that is part of the raw value says nothing of the past";
}

}  // namespace
}  // namespace korvane
