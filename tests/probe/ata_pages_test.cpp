/*
 * Checks how 512-byte ATA pages become a disk's identity, its SMART attributes and a health
 * record, and how the same data gets in through a recorded machine's JSON. The page tests build a
 * page with helpers, change chosen bytes and parse the result. Sealing writes the checksum, so a
 * change that should be accepted has to be sealed afterwards, while a change after sealing plays
 * the part of a damaged page. The last two tests start from JSON text: one follows it through the
 * probe to the disk snapshots, the other stops at the parser and compares its refusals word for
 * word.
 */
#include "probe/ata_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/probe/probe_test_support.h"
#include "tests/support/ata_page_builder.h"
#include "tests/support/raw_disk_lookup.h"

namespace korvane {
namespace {

using testing::ataIdentifyPage;
using testing::AtaPageBytes;
using testing::ataSmartDataPage;
using testing::AtaTestAttribute;
using testing::AtaTestIdentify;
using testing::ataThresholdsPage;
using testing::hexBytes;
using testing::putAtaText;
using testing::putAtaWord;
using testing::sealAtaPage;

// Only the texts and the rotation rate are set here. The expected sector sizes, versions and
// feature flags come from the defaults of AtaTestIdentify, so changing those defaults changes what
// this test must expect.
TEST(AtaIdentify, TextsAreByteSwappedAndTrimmedAndEveryKeptWordIsRead) {
    AtaTestIdentify fields;
    // The two leading spaces have to be gone after parsing, while the space inside the name stays.
    fields.model = "  WDC WD40EFRX-68N32N0";
    fields.serial = "WD-WCC7K1234567";
    fields.firmware = "82.00A82";
    fields.rotation = 5400;
    const std::optional<AtaIdentity> identify = parseAtaIdentify(ataIdentifyPage(fields));
    ASSERT_TRUE(identify);
    EXPECT_EQ(identify->modelNumber, "WDC WD40EFRX-68N32N0");
    EXPECT_EQ(identify->serialNumber, "WD-WCC7K1234567");
    EXPECT_EQ(identify->firmwareRevision, "82.00A82");
    EXPECT_EQ(identify->rotationRate, 5400);
    EXPECT_EQ(identify->logicalSectorSize, 512u);
    EXPECT_EQ(identify->physicalSectorSize, 4096u);
    EXPECT_EQ(identify->ataMajorVersion, 0x07F0);
    EXPECT_EQ(identify->sataVersion, 0x10FE);
    EXPECT_TRUE(identify->supportsTRIM);
    EXPECT_TRUE(identify->supportsNCQ);
    EXPECT_TRUE(identify->smartSupported);
    EXPECT_TRUE(identify->smartEnabled);

    // Starts again from the defaults, so that nothing set for the first disk carries over.
    fields = AtaTestIdentify{};
    fields.trim = fields.ncq = fields.smart = false;
    // Both 0xFFFF here and 0x0000 below stand for a version that is not reported, and both must be
    // read as 0.
    fields.ataMajor = 0xFFFF;
    fields.sataVersion = 0x0000;
    const std::optional<AtaIdentity> bare = parseAtaIdentify(ataIdentifyPage(fields));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->supportsTRIM || bare->supportsNCQ || bare->smartSupported);
    EXPECT_FALSE(bare->smartEnabled) << "enabled without being supported";
    EXPECT_EQ(bare->ataMajorVersion, 0);
    EXPECT_EQ(bare->sataVersion, 0);
}

TEST(AtaIdentify, RotationAndSectorSizesFollowTheirValidityRules) {
    struct Case {
        std::uint16_t rotation;
        std::uint16_t sectorWord;
        // Counted in 16-bit words, not bytes: 2048 here is a logical sector of 4096 bytes.
        std::uint32_t logicalWords;  // words 117-118
        std::uint16_t expectedRotation;
        std::uint32_t logical;
        std::uint32_t physical;
    };
    // The sector word counts only with bit 14 set and bit 15 clear; 0x8003 fails that and gives
    // 512 and 512. Bit 13 makes the low four bits an exponent: 0x6003 means 2^3 logical sectors
    // per physical one, 8 * 512 = 4096. Bit 12 takes the logical size from words 117-118: 0x7000
    // with 2048 gives 4096. With 0x5000 and 12 the size would be 24 bytes, so both sizes become 0.
    // With 0x600F only the physical size is dropped, and 512 stays.
    const std::vector<Case> cases = {
        {0x0001, 0x4000, 0, 1, 512, 512},       // SSD, plain 512
        {7200, 0x6003, 0, 7200, 512, 4096},     // 512e
        {0x0000, 0x7000, 2048, 0, 4096, 4096},  // 4Kn, rotation not reported
        {0x0400, 0x6003, 0, 0, 512, 4096},      // reserved rotation value
        {0xFFFF, 0x8003, 0, 0, 512, 512},       // sector word not valid: defaults
        {15000, 0x0000, 0, 15000, 512, 512},    // no sector word
        {0x0001, 0x5000, 12, 1, 0, 0},          // logical size too small to be true
        {0x0001, 0x600F, 0, 1, 512, 0},         // 2^15 logical per physical
    };
    for (const Case& c : cases) {
        AtaTestIdentify fields;
        fields.rotation = c.rotation;
        fields.sectorSizes = c.sectorWord;
        // Words 117 and 118 are written after the page is built. A seal made before that would no
        // longer match, and the parser would refuse the page.
        fields.seal = false;
        AtaPageBytes page = ataIdentifyPage(fields);
        // The low half goes into word 117 and the high half into word 118, so 2048 is stored as
        // 0x0800 and 0.
        putAtaWord(page, 117, static_cast<std::uint16_t>(c.logicalWords & 0xFFFFU));
        putAtaWord(page, 118, static_cast<std::uint16_t>(c.logicalWords >> 16));
        const std::optional<AtaIdentity> identify = parseAtaIdentify(page);
        ASSERT_TRUE(identify);
        SCOPED_TRACE(std::to_string(c.rotation) + " / " + std::to_string(c.sectorWord));
        EXPECT_EQ(identify->rotationRate, c.expectedRotation);
        EXPECT_EQ(identify->logicalSectorSize, c.logical);
        EXPECT_EQ(identify->physicalSectorSize, c.physical);
    }
}

TEST(AtaIdentify, RefusesPacketDevicesAndBrokenIntegrityWordsButNotUnsealedPages) {
    AtaPageBytes packet = ataIdentifyPage({});
    // Bit 15 of word 0 marks a device that is not a plain ATA disk. The page is sealed again
    // afterwards, so that this word and not a bad checksum is the reason for the refusal.
    putAtaWord(packet, 0, 0x85C0);
    sealAtaPage(packet);
    EXPECT_FALSE(parseAtaIdentify(packet));

    AtaPageBytes corrupted = ataIdentifyPage({});
    // One bit flipped after sealing, with no new seal, is enough to break the checksum.
    corrupted[100] ^= 0x01;
    EXPECT_FALSE(parseAtaIdentify(corrupted));

    AtaTestIdentify unsealed;
    // The integrity word is optional in ATA, so a page without one is accepted, unlike a page
    // whose checksum is there and wrong.
    unsealed.seal = false;
    EXPECT_TRUE(parseAtaIdentify(ataIdentifyPage(unsealed)));

    // Bytes outside printable ASCII make the text empty, not garbage.
    AtaPageBytes binary = ataIdentifyPage({});
    // Word 27 is the first of the model number, and both of its bytes lie outside ASCII. One such
    // word empties the whole model text, but the serial number next to it must survive.
    putAtaWord(binary, 27, 0xC3A9);
    sealAtaPage(binary);
    const std::optional<AtaIdentity> identify = parseAtaIdentify(binary);
    ASSERT_TRUE(identify);
    EXPECT_EQ(identify->modelNumber, "");
    EXPECT_EQ(identify->serialNumber, "SN0001");
}

TEST(AtaSmartPages, ReadsEverySlotWithItsThresholdByID) {
    // Each row gives id, flags, current, worst, raw and threshold. The raw value of id 9 fills all
    // 48 bits, so a lost or misplaced byte would show. Its missing threshold must stay apart from
    // the threshold 0 of id 194, which is a real value.
    std::vector<AtaTestAttribute> attributes = {
        {1, 0x000F, 200, 200, 0, 51},
        {5, 0x0033, 100, 99, 0x0000'0000'0102, 140},
        {9, 0x0032, 55, 55, 0xBEEF'DEAD'BEEF, std::nullopt},
        {0, 0x0033, 1, 1, 77, 1},  // an empty slot
        {194, 0x0022, 115, 98, 0x0026'0014'0023, 0},
    };
    // Thresholds in a different slot order than the data.
    std::vector<AtaTestAttribute> thresholdOrder = {attributes[4], attributes[1], attributes[0]};
    // The thresholds page holds ids 194, 5 and 1 in that order. Matching by slot would give id 1
    // the threshold 0 of id 194 instead of its own 51.
    const AtaPageBytes data = ataSmartDataPage(attributes);
    const AtaPageBytes thresholds = ataThresholdsPage(thresholdOrder);

    const AtaSmartPages pages = parseAtaSmartPages(data, thresholds);
    EXPECT_EQ(pages.dataProblem, AtaPageProblem::none);
    EXPECT_TRUE(pages.thresholdsUsed);
    // Five slots go in and four come out: the one with id 0 is dropped even though its other
    // fields are filled.
    ASSERT_EQ(pages.attributes.size(), 4u);
    const std::vector<std::uint8_t> ids = {1, 5, 9, 194};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The empty slot shifts the last entry: results 0 to 2 match rows 0 to 2, but result 3 is
        // id 194 from row 4.
        const AtaTestAttribute& expected = attributes[i < 3 ? i : 4];
        const AtaAttribute& got = pages.attributes[i];
        SCOPED_TRACE(static_cast<int>(ids[i]));
        EXPECT_EQ(got.id, ids[i]);
        EXPECT_EQ(got.flags, expected.flags);
        EXPECT_EQ(got.current, expected.current);
        EXPECT_EQ(got.worst, expected.worst);
        EXPECT_EQ(got.raw, expected.raw);
        EXPECT_EQ(got.threshold, expected.threshold);
        // The pages carry raw values only, so no interpreted value may appear.
        EXPECT_FALSE(got.interpreted);
    }
    // Bit 0 of the flags decides: 0x0033 of id 5 has it set, 0x0032 of id 9 does not.
    EXPECT_TRUE(pages.attributes[1].isPreFail());
    EXPECT_FALSE(pages.attributes[2].isPreFail());

    // A thresholds page whose checksum fails gives no thresholds at all.
    AtaPageBytes badThresholds = thresholds;
    badThresholds[3] ^= 0x40;
    const AtaSmartPages unchecked = parseAtaSmartPages(data, badThresholds);
    EXPECT_FALSE(unchecked.thresholdsUsed);
    for (const AtaAttribute& attribute : unchecked.attributes) {
        EXPECT_FALSE(attribute.threshold) << static_cast<int>(attribute.id);
    }
    // With no thresholds page at all the attributes are still read, just without thresholds.
    EXPECT_FALSE(parseAtaSmartPages(data, std::nullopt).attributes[0].threshold);
}

// The data page, the identify page and the overall status are judged separately. A bad data page
// costs the attributes and the ok flag, but neither the identity nor the status.
TEST(AtaSmartPages, ARecordKeepsNothingOfADataPageWhoseChecksumFails) {
    AtaPageBytes data = ataSmartDataPage({{5, 0x0033, 100, 100, 8, 10}});
    const AtaPageBytes identify = ataIdentifyPage({});

    const VellRawAtaSmartData good =
        ataRecordFromPages("direct", identify, data, std::nullopt, false);
    EXPECT_TRUE(good.ok);
    EXPECT_EQ(good.source, "direct");
    EXPECT_EQ(good.overallFailing, false);
    ASSERT_EQ(good.attributes.size(), 1u);
    EXPECT_EQ(good.attributes[0].raw, 8u);
    ASSERT_TRUE(good.identify);
    EXPECT_EQ(good.identify->modelNumber, "KV TEST DISK");

    // Byte 7 is the lowest raw byte of the first slot. If the page were used despite its checksum,
    // the raw value 8 would be read as 0x18, which is 24.
    data[7] ^= 0x10;  // one raw byte flipped after sealing
    EXPECT_EQ(parseAtaSmartPages(data, std::nullopt).dataProblem, AtaPageProblem::checksumMismatch);
    // The status is true this time, where the good record had false, so the check below shows that
    // the answer given here is the one passed on.
    const VellRawAtaSmartData bad =
        ataRecordFromPages("reader", identify, data, std::nullopt, true);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.errorMessage, "SMART data checksum mismatch");
    EXPECT_TRUE(bad.attributes.empty());
    EXPECT_EQ(bad.overallFailing, true) << "the status answer stands on its own";
    EXPECT_TRUE(bad.identify);
}

// A page of all 0xFF bytes (a bridge answering for a disk it cannot reach) or
// of all zeros passes its checksum but is not data: a data page like that
// gives no attributes, a thresholds page like that no thresholds, and each
// says why.
TEST(AtaSmartPages, PagesOfAllOnesOrAllZerosAreNotData) {
    const AtaPageBytes good = ataSmartDataPage({{5, 0x0033, 100, 100, 8, 10}});
    const AtaPageBytes goodThresholds = ataThresholdsPage({{5, 0x0033, 100, 100, 8, 10}});
    AtaPageBytes ones{};
    // The checksum wants all 512 bytes to add up to 0 modulo 256. Here 512 * 255 = 130560 = 510 *
    // 256, so the sum alone cannot tell this page from a good one.
    ones.fill(0xFF);
    const AtaPageBytes zeros{};
    AtaPageBytes broken = goodThresholds;
    broken[3] ^= 0x40;
    struct Case {
        const char* name;
        const AtaPageBytes* data;
        const AtaPageBytes* thresholds;
        bool ok;
        AtaPageProblem dataProblem;
        AtaPageProblem thresholdsProblem;
        const char* message;
    };
    // When the data page is refused, the thresholds page is not judged: "all 0xFF" passes a bad
    // page for both, yet expects no thresholds problem. The other way round, a bad thresholds page
    // leaves the record ok and without an error message, and is only named in
    // thresholdsPageProblem.
    const Case cases[] = {
        {"good pages", &good, &goodThresholds, true, AtaPageProblem::none, AtaPageProblem::none,
         ""},
        {"all 0xFF", &ones, &ones, false, AtaPageProblem::allOnes, AtaPageProblem::none,
         "SMART data page is all 0xFF"},
        {"all zeros", &zeros, nullptr, false, AtaPageProblem::allZeros, AtaPageProblem::none,
         "SMART data page is all zeros"},
        {"thresholds all 0xFF", &good, &ones, true, AtaPageProblem::none, AtaPageProblem::allOnes,
         ""},
        {"thresholds all zeros", &good, &zeros, true, AtaPageProblem::none,
         AtaPageProblem::allZeros, ""},
        {"thresholds checksum", &good, &broken, true, AtaPageProblem::none,
         AtaPageProblem::checksumMismatch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ataPageProblem(*c.data), c.dataProblem);
        // A null pointer in the table means that no thresholds page was read, which is not a
        // problem in itself.
        const std::optional<AtaPage> thresholds =
            c.thresholds != nullptr ? std::optional<AtaPage>(*c.thresholds) : std::nullopt;
        const VellRawAtaSmartData record =
            ataRecordFromPages("direct", std::nullopt, *c.data, thresholds, false);
        EXPECT_EQ(record.ok, c.ok);
        EXPECT_EQ(record.dataPageProblem, c.dataProblem);
        EXPECT_EQ(record.thresholdsPageProblem, c.thresholdsProblem);
        EXPECT_EQ(record.errorMessage.value_or(""), c.message);
        EXPECT_EQ(record.attributes.size(), c.ok ? 1u : 0u);
        // A refused data page leaves no attributes, so element 0 may be touched only in the ok
        // cases.
        if (c.ok) {
            EXPECT_EQ(record.attributes[0].threshold.has_value(),
                      c.thresholdsProblem == AtaPageProblem::none)
                << "no threshold is taken from a page that is not data";
        }
    }
}

// The recorded machine hands the probe what its "ata" field says, for disks
// without NVMe SMART only.
TEST(RecordedAtaHealth, PagesAndUdisksAnswersReachTheProbedDisk) {
    const AtaPageBytes data = ataSmartDataPage({{197, 0x0032, 100, 100, 3, 0}});
    const AtaPageBytes thresholds = ataThresholdsPage({{197, 0x0032, 100, 100, 3, 0}});
    // This piece is used four times. It closes the device entry with its properties and opens the
    // media entry as far as the id's first letter; the text that follows supplies the digit, as in
    // "m" + "1".
    const std::string disk =
        R"(, "properties": {"Device Characteristics": {"Medium Type": "Rotational"}}},
        {"id": "m)";
    // The four devices cover the ways in: d1 has whole pages in hex, d2 the values cached by
    // udisks, d3 only an error, and d4 no "ata" field. The disk name sits on the media entry and
    // the health data on its parent, so the probe has to join the two.
    const std::string json =
        R"({"format": "korvane-machine/1", "entries": [
        {"id": "d1", "class": "IOBlockStorageDevice",
         "ata": {"failing": false, "identify": ")" +
        hexBytes(ataIdentifyPage({})) + R"(", "smartData": ")" + hexBytes(data) +
        R"(", "thresholds": ")" + hexBytes(thresholds) + R"("})" + disk +
        R"(1", "class": "IOMedia", "parent": "d1", "properties": {"Whole": true, "BSD Name": "sda", "Size": 1000000000}},
        {"id": "d2", "class": "IOBlockStorageDevice",
         "ata": {"source": "udisks", "updated": 1766000000, "asleep": true,
                 "udisks": {"temperatureKelvin": 308.15, "powerOnSeconds": 3600, "badSectors": 0,
                            "attributesFailing": 0, "attributesFailedInThePast": 1,
                            "selfTestStatus": "success",
                            "attributes": [{"id": 9, "flags": 50, "current": 99, "worst": 99,
                                            "threshold": 0, "pretty": 3600000,
                                            "prettyUnit": "milliseconds"}]}})" +
        disk +
        R"(2", "class": "IOMedia", "parent": "d2", "properties": {"Whole": true, "BSD Name": "sdb", "Size": 1000000000}},
        {"id": "d3", "class": "IOBlockStorageDevice", "ata": {"source": "reader", "error": "no answer", "updated": 0})" +
        disk +
        R"(3", "class": "IOMedia", "parent": "d3", "properties": {"Whole": true, "BSD Name": "sdc", "Size": 1000000000}},
        {"id": "d4", "class": "IOBlockStorageDevice")" +
        disk +
        R"(4", "class": "IOMedia", "parent": "d4", "properties": {"Whole": true, "BSD Name": "sdd", "Size": 1000000000}}
    ]})";
    const std::vector<VellRawDiskSnapshot> disks =
        testing::probeMachine(testing::machineFromJSON(json));

    const VellRawDiskSnapshot* direct = testing::findDisk(disks, "sda");
    ASSERT_TRUE(direct && direct->ataSmart);
    // Entry d1 names no source, and "direct" is expected for it. Comparing whole records also
    // proves that the hex text brings back the same pages.
    EXPECT_EQ(*direct->ataSmart, ataRecordFromPages("direct", AtaPage(ataIdentifyPage({})), data,
                                                    AtaPage(thresholds), false));

    const VellRawDiskSnapshot* udisks = testing::findDisk(disks, "sdb");
    ASSERT_TRUE(udisks && udisks->ataSmart);
    const VellRawAtaSmartData& cached = *udisks->ataSmart;
    EXPECT_TRUE(cached.ok);
    EXPECT_TRUE(cached.asleep);
    EXPECT_EQ(cached.source, "udisks");
    EXPECT_EQ(cached.updatedAt, 1766000000);
    // Entry d2 has no "failing" field, and that must stay unknown instead of turning into "not
    // failing".
    EXPECT_EQ(cached.overallFailing, std::nullopt);
    EXPECT_EQ(cached.udisksTemperatureKelvin, 308.15);
    EXPECT_EQ(cached.udisksPowerOnSeconds, 3600u);
    EXPECT_EQ(cached.udisksAttributesFailedInThePast, 1);
    EXPECT_EQ(cached.udisksSelfTestStatus, "success");
    ASSERT_EQ(cached.attributes.size(), 1u);
    // udisks supplied only the "pretty" number, 3600000 milliseconds or one hour. It goes into the
    // interpreted value with its unit, and the raw value stays empty.
    EXPECT_EQ(cached.attributes[0].raw, std::nullopt);
    EXPECT_EQ(cached.attributes[0].interpreted, 3600000);
    EXPECT_EQ(cached.attributes[0].interpretedUnit, AtaValueUnit::milliseconds);

    const VellRawDiskSnapshot* failed = testing::findDisk(disks, "sdc");
    ASSERT_TRUE(failed && failed->ataSmart);
    EXPECT_FALSE(failed->ataSmart->ok);
    EXPECT_EQ(failed->ataSmart->errorMessage, "no answer");
    EXPECT_EQ(failed->ataSmart->updatedAt, std::nullopt) << "0 means never read";

    const VellRawDiskSnapshot* silent = testing::findDisk(disks, "sdd");
    // A disk without an "ata" field is still listed; only its health record is absent.
    ASSERT_TRUE(silent);
    EXPECT_FALSE(silent->ataSmart);
}

TEST(RecordedAtaHealth, RefusesBrokenAtaFieldsNamingThePosition) {
    // Puts the fragment into the first entry of a small machine, so each position starts with
    // /entries/0/ata; the leading "m" is the name passed to the parser. Input that is accepted
    // yields "(accepted)", which equals none of the expected messages.
    const auto refusal = [](const std::string& ata) {
        const std::string json =
            R"({"format": "korvane-machine/1", "entries": [{"id": "a", "class": "X", "ata": )" +
            ata + "}]}";
        const MachineLoadResult result = parseRecordedMachine(json, "m");
        const auto* error = std::get_if<MachineLoadError>(&result);
        return error != nullptr ? error->message : std::string("(accepted)");
    };
    struct Case {
        std::string ata;
        std::string message;
    };
    // Several rows sit one step past a limit: 513 bytes against 512, 256 against 255, and
    // 281474976710656, which is 2^48, where 48 bits end at 2^48 - 1. The others check that nothing
    // is converted or skipped quietly: 1 is not taken for true, and an unknown field is an error.
    const std::vector<Case> cases = {
        {R"({"source": "smartctl"})",
         "m: unknown source \"smartctl\" (expected direct, reader or udisks) (at "
         "/entries/0/ata/source)"},
        {R"({"smartData": ")" + std::string(513 * 2, '0') + "\"}",
         "m: 513 bytes, at most 512 allowed (at /entries/0/ata/smartData)"},
        {R"({"udisks": {"attributes": [{"id": 0}]}})",
         "m: an attribute needs an id from 1 to 255 (at /entries/0/ata/udisks/attributes/0/id)"},
        {R"({"udisks": {"attributes": [{"id": 5, "current": 256}]}})",
         "m: integer outside 0 to 255 (at /entries/0/ata/udisks/attributes/0/current)"},
        {R"({"udisks": {"attributes": [{"id": 5, "raw": 281474976710656}]}})",
         "m: a raw value has 48 bits (at /entries/0/ata/udisks/attributes/0/raw)"},
        {R"({"udisks": {"attributes": [{"id": 5, "pretty": 1, "prettyUnit": "kelvin"}]}})",
         "m: unknown unit \"kelvin\" (expected unknown, none, milliseconds, sectors or "
         "millikelvin) "
         "(at /entries/0/ata/udisks/attributes/0/prettyUnit)"},
        {R"({"udisks": {"temperatureKelvin": "hot"}})",
         "m: expected a number, found a text (at /entries/0/ata/udisks/temperatureKelvin)"},
        {R"({"asleep": 1})", "m: expected a Boolean, found an integer (at /entries/0/ata/asleep)"},
        {R"({"smart": ""})", "m: unknown field \"smart\" (at /entries/0/ata/smart)"},
    };
    for (const Case& c : cases) {
        // The whole message is compared, so a change to the wording or to the position format has
        // to be made here as well.
        EXPECT_EQ(refusal(c.ata), c.message) << c.ata;
    }
}

}  // namespace
}  // namespace korvane
