/*
 * Tests how drive readings become a verdict, a temperature level and sentences for the user. Most
 * tests start from one healthy NVMe snapshot, let a table row alter it, pass it to assessHealth
 * and compare severity, label key, remaining health and reasons. The reasons are then turned into
 * English and Chinese text. The later tests go one level up: assessDisk takes a whole disk, picks
 * NVMe or ATA data, settles which warning temperature applies and stores the results in the disk
 * itself. Boundary values are tried on both sides, so moving a limit by one makes a row fail.
 */
#include "model/health.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

// A drive with nothing to complain about.
NVMeSmartSnapshot healthySnapshot() {
    // Every field not set here keeps its default, so wear, error counts and temperature times
    // start at zero. 310 K is 37 °C, a value the disk tests below rely on, and the spare threshold
    // of 10 decides the spare rows.
    NVMeSmartSnapshot s;
    s.temperatureKelvin = 310;
    s.availableSpare = 100;
    s.availableSpareThreshold = 10;
    return s;
}

// One row: an edit to the healthy snapshot and the verdict it must lead to. The expected health
// follows percentageUsed alone and stops at 0, so a drive can be bad with 100 percent left, as the
// critical warning row shows.
struct VerdictCase {
    const char* name;
    std::function<void(NVMeSmartSnapshot&)> change;
    StatusSeverity severity;
    const char* key;
    int health;
};

TEST(Health, VerdictFollowsTheFirstRuleThatApplies) {
    // Wear limits include their own value: 69 is good, 70 to 89 caution, 90 and above bad. Health
    // is 100 minus the wear, so 89 leaves 11, while 101 and 255 give 0 and not a negative number.
    const std::vector<VerdictCase> cases = {
        {"healthy", [](auto&) {}, StatusSeverity::good, "status.good", 100},
        {"used 101", [](auto& s) { s.percentageUsed = 101; }, StatusSeverity::bad, "status.bad", 0},
        {"used 255", [](auto& s) { s.percentageUsed = 255; }, StatusSeverity::bad, "status.bad", 0},
        {"used 100", [](auto& s) { s.percentageUsed = 100; }, StatusSeverity::bad, "status.bad", 0},
        {"used 90", [](auto& s) { s.percentageUsed = 90; }, StatusSeverity::bad, "status.bad", 10},
        {"used 89", [](auto& s) { s.percentageUsed = 89; }, StatusSeverity::caution,
         "status.caution", 11},
        {"used 70", [](auto& s) { s.percentageUsed = 70; }, StatusSeverity::caution,
         "status.caution", 30},
        {"used 69", [](auto& s) { s.percentageUsed = 69; }, StatusSeverity::good, "status.good",
         31},
        {"critical warning", [](auto& s) { s.criticalWarning = 0x04; }, StatusSeverity::bad,
         "status.bad", 100},
        {"spare equal to threshold",
         [](auto& s) {
             // The spare must fall below its threshold to count. 10 against 10 is still good; 9
             // against 10 in the next row is bad.
             s.availableSpare = 10;
             s.availableSpareThreshold = 10;
         },
         StatusSeverity::good, "status.good", 100},
        {"spare one below threshold",
         [](auto& s) {
             s.availableSpare = 9;
             s.availableSpareThreshold = 10;
         },
         StatusSeverity::bad, "status.bad", 100},
        {"media errors high half only", [](auto& s) { s.mediaErrorsHi = 1; }, StatusSeverity::bad,
         "status.bad", 100},
        {"media errors low half", [](auto& s) { s.mediaErrorsLo = 1; }, StatusSeverity::bad,
         "status.bad", 100},
        {"30 minutes above warning temperature",
         [](auto& s) {
             s.percentageUsed = 5;
             s.warningCompositeTempTime = 30;
         },
         StatusSeverity::caution, "status.caution", 95},
        {"critical temperature time is only caution",
         [](auto& s) { s.criticalCompositeTempTime = 1; }, StatusSeverity::caution,
         "status.caution", 100},
        {"bad outranks caution",
         [](auto& s) {
             // Both a caution rule and a bad rule hold here, and the result must be the worse of
             // the two whatever order the fields were set in.
             s.warningCompositeTempTime = 1;
             s.mediaErrorsLo = 3;
         },
         StatusSeverity::bad, "status.bad", 100},
        {"ignored fields",
         [](auto& s) {
             // 420 K is 147 °C, yet the verdict stays good: the current temperature is judged by
             // its own level, apart from health. Unsafe shutdowns and error log entries do not
             // lower the verdict either.
             s.temperatureKelvin = 420;
             s.unsafeShutdownsLo = 100000;
             s.unsafeShutdownsHi = 1;
             s.errorLogEntriesLo = 5000;
             s.errorLogEntriesHi = 2;
         },
         StatusSeverity::good, "status.good", 100},
        {"all zeros: spare 0 is not below threshold 0", [](auto& s) { s = NVMeSmartSnapshot{}; },
         StatusSeverity::good, "status.good", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new snapshot for each row keeps one row's edits out of the next.
        NVMeSmartSnapshot s = healthySnapshot();
        c.change(s);
        const HealthVerdict verdict = assessHealth(s);
        EXPECT_EQ(verdict.severity, c.severity);
        EXPECT_EQ(verdict.labelKey, c.key);
        EXPECT_EQ(verdict.healthPercent, c.health);
        EXPECT_FALSE(verdict.isUnsupported);
    }
}

// Each verdict names the rules of its own severity, with what they saw.
TEST(Health, VerdictCarriesTheReasonsOfItsSeverity) {
    // The reasons are compared as a whole list, so their number and order matter as well as their
    // contents. An empty list stands for a drive with no complaint.
    struct Case {
        const char* name;
        std::function<void(NVMeSmartSnapshot&)> change;
        std::vector<VerdictReason> reasons;
    };
    // Builds an expected reason. The threshold is passed as empty for critical warnings, which
    // have no limit to compare with, and the bit is given for those warnings alone.
    const auto made = [](const char* rule, StatusSeverity severity, std::uint64_t value,
                         std::optional<std::uint64_t> threshold, std::optional<int> bit = {}) {
        VerdictReason reason;
        reason.rule = rule;
        reason.severity = severity;
        reason.value = value;
        reason.threshold = threshold;
        reason.warningBit = bit;
        return reason;
    };
    const auto bad = StatusSeverity::bad;
    const auto warm = StatusSeverity::caution;
    const std::vector<Case> cases = {
        {"healthy", [](auto&) {}, {}},
        {"two warning bits",
         [](auto& s) { s.criticalWarning = 0x05; },
         {made("nvme.critical_warning", bad, 5, {}, 0),
          made("nvme.critical_warning", bad, 5, {}, 2)}},
        {"spare and media errors beat a caution",
         [](auto& s) {
             // Three rules hold, but the verdict is bad, so the caution about temperature time is
             // left out of the list. A count with its high half set does not fit 64 bits, and the
             // reason then carries the largest 64-bit value.
             s.availableSpare = 3;
             s.mediaErrorsHi = 1;
             s.warningCompositeTempTime = 9;
         },
         {made("nvme.spare_below_threshold", bad, 3, 10),
          made("nvme.media_errors", bad, std::numeric_limits<std::uint64_t>::max(), 0)}},
        // Every rule that holds: past its rated life is worn out too.
        {"past its rated life",
         [](auto& s) { s.percentageUsed = 120; },
         {made("nvme.percentage_used_over_limit", bad, 120, 100),
          made("nvme.worn_out", bad, 120, 90)}},
        {"worn out", [](auto& s) { s.percentageUsed = 90; }, {made("nvme.worn_out", bad, 90, 90)}},
        {"cautions",
         [](auto& s) {
             // All three caution rules hold and none is bad, so all three reasons are listed, in
             // rule order: wear, warning time, critical time.
             s.percentageUsed = 75;
             s.warningCompositeTempTime = 30;
             s.criticalCompositeTempTime = 2;
         },
         {made("nvme.wear_caution", warm, 75, 70),
          made("nvme.warning_temperature_time", warm, 30, 0),
          made("nvme.critical_temperature_time", warm, 2, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NVMeSmartSnapshot s = healthySnapshot();
        c.change(s);
        EXPECT_EQ(assessHealth(s).reasons, c.reasons);
    }

    const L10n english{AppLanguage::en, {}};
    const L10n chinese{AppLanguage::zhHans, {}};
    NVMeSmartSnapshot s = healthySnapshot();
    s.availableSpare = 3;
    // 0x41 sets bits 0 and 6. With the spare of 3 below 10 that makes three reasons: the two bits
    // in rising order, then the spare.
    s.criticalWarning = 0x41;
    const HealthVerdict verdict = assessHealth(s);
    // The lines below index the list up to 2, so a shorter list has to end the test here.
    ASSERT_EQ(verdict.reasons.size(), 3u);
    EXPECT_EQ(reasonText(verdict.reasons[0], english),
              "Critical warning: the spare capacity is below its threshold");
    // A bit the standard leaves reserved has no words, only its number.
    EXPECT_EQ(reasonText(verdict.reasons[1], english), "Critical warning bit 6 is set");
    EXPECT_EQ(reasonText(verdict.reasons[1], chinese), "严重警告第 6 位已置位");
    EXPECT_EQ(reasonText(verdict.reasons[2], english),
              "Available spare 3% is below its threshold of 10%");
    EXPECT_EQ(reasonText(verdict.reasons[2], chinese), "可用备用空间 3% 低于阈值 10%");
    EXPECT_EQ(reasonsLine(verdict, english),
              "Critical warning: the spare capacity is below its threshold; Critical warning bit "
              "6 is set; Available spare 3% is below its threshold of 10%");
    // The Chinese line joins its reasons with the full-width semicolon U+FF1B and no space, where
    // the English one uses "; ".
    EXPECT_EQ(
        reasonsLine(verdict, chinese),
        "严重警告：备用空间低于阈值\uFF1B严重警告第 6 位已置位\uFF1B可用备用空间 3% 低于阈值 10%");
    EXPECT_EQ(reasonsLine(assessHealth(healthySnapshot()), english), "");

    // The text says the number the reason's value holds, however large.
    struct MediaCase {
        std::uint64_t lo;
        std::uint64_t hi;
        const char* text;
    };
    // The counter comes as two 64-bit halves. The second row is 2^63, which would print as
    // negative if it passed through a signed type. The third is 2^64, one more than fits, and
    // prints as the largest value, 2^64 - 1.
    const MediaCase media[] = {
        {7, 0, "7 media and data integrity errors (above 0)"},
        {0x8000'0000'0000'0000, 0, "9223372036854775808 media and data integrity errors (above 0)"},
        {0, 1, "18446744073709551615 media and data integrity errors (above 0)"},
    };
    for (const MediaCase& c : media) {
        NVMeSmartSnapshot errors = healthySnapshot();
        errors.mediaErrorsLo = c.lo;
        errors.mediaErrorsHi = c.hi;
        // at() throws on an empty list, so a missing reason shows up as a failed test and not as a
        // read past the end.
        const VerdictReason reason = assessHealth(errors).reasons.at(0);
        EXPECT_EQ(reasonText(reason, english), c.text);
        // Position 0 means the sentence begins with the number. This ties the text to the stored
        // value independently of the literals above.
        EXPECT_EQ(reasonText(reason, english).find(std::to_string(reason.value)), 0u);
    }
}

TEST(Health, NoSnapshotIsUnsupported) {
    const HealthVerdict verdict = assessHealth(std::nullopt);
    // The health of 0 does not mean a worn-out drive here; isUnsupported is what tells the two
    // apart. The members not listed keep their defaults, so the comparison also expects no
    // reasons.
    EXPECT_EQ(verdict, (HealthVerdict{StatusSeverity::unknown, "status.unsupported", 0, true}));
}

TEST(Health, TemperatureInCelsiusOnlyWithinTheSensorRange) {
    // The conversion subtracts a whole 273, so 318 K is 45 °C. Both ends of the range, 233 K (-40
    // °C) and 423 K (150 °C), are accepted, and one kelvin beyond either gives no temperature. A
    // reading of 0 is therefore treated as absent.
    const std::vector<std::pair<std::uint16_t, std::optional<int>>> cases = {
        {0, std::nullopt}, {232, std::nullopt}, {233, -40},          {273, 0},
        {318, 45},         {423, 150},          {424, std::nullopt}, {65535, std::nullopt},
    };
    for (const auto& [kelvin, expected] : cases) {
        SCOPED_TRACE(kelvin);
        NVMeSmartSnapshot s;
        s.temperatureKelvin = kelvin;
        EXPECT_EQ(temperatureCelsius(s), expected);
    }
    EXPECT_EQ(temperatureCelsius(std::nullopt), std::nullopt);
}

TEST(Health, TemperatureLevelAgainstTheWarningTemperature) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Warm begins 12 degrees below the warning temperature and high begins at the warning
    // temperature itself. For 60 that makes 48 to 59 warm and 60 high; for 55 warm starts at 43,
    // and for 65 at 53.
    const std::vector<std::tuple<std::optional<int>, std::int64_t, TemperatureLevel>> cases = {
        {std::nullopt, 60, TemperatureLevel::unavailable},
        {-40, 60, TemperatureLevel::normal},
        {47, 60, TemperatureLevel::normal},
        {48, 60, TemperatureLevel::warm},
        {59, 60, TemperatureLevel::warm},
        {60, 60, TemperatureLevel::high},
        {150, 60, TemperatureLevel::high},
        {42, 55, TemperatureLevel::normal},
        {43, 55, TemperatureLevel::warm},
        {53, 65, TemperatureLevel::warm},
        {52, 65, TemperatureLevel::normal},
        // Extreme warning temperatures must not overflow the margin.
        {-40, kMin, TemperatureLevel::high},
        {150, kMax, TemperatureLevel::normal},
    };
    for (const auto& [celsius, warning, expected] : cases) {
        // The -999 is for the failure message alone. It lies outside the temperatures in the
        // table, so a missing one is easy to recognise.
        SCOPED_TRACE(celsius.value_or(-999));
        SCOPED_TRACE(warning);
        EXPECT_EQ(temperatureLevel(celsius, warning), expected);
    }
}

TEST(Health, TemperatureLevelKeysAndSeverities) {
    EXPECT_EQ(labelKey(TemperatureLevel::normal), "temp.normal");
    EXPECT_EQ(labelKey(TemperatureLevel::warm), "temp.warm");
    EXPECT_EQ(labelKey(TemperatureLevel::high), "temp.high");
    EXPECT_EQ(labelKey(TemperatureLevel::unavailable), "temp.unavailable");
    EXPECT_EQ(severity(TemperatureLevel::normal), StatusSeverity::good);
    EXPECT_EQ(severity(TemperatureLevel::warm), StatusSeverity::caution);
    EXPECT_EQ(severity(TemperatureLevel::high), StatusSeverity::bad);
    // A temperature that could not be read must not be coloured as good or bad.
    EXPECT_EQ(severity(TemperatureLevel::unavailable), StatusSeverity::unknown);
}

// What the store works out for each disk it publishes: the verdict of the
// disk's data (NVMe before ATA) and the temperature with its level, against
// the warning temperature, and the disk's own critical limit.
TEST(Health, AssessDiskJudgesEitherKindOfDataOnce) {
    // Attribute 194 with a raw value of 58 is read as 58 °C. Against a warning temperature of 60
    // that is warm, and the failing flag makes the verdict bad.
    AtaHealthSnapshot ata;
    ata.dataAvailable = true;
    ata.overallFailing = true;
    AtaAttribute temperature;
    temperature.id = 194;
    temperature.raw = 58;
    ata.attributes = {temperature};
    // The copy still holds attribute 194 with its 58, and the line below adds 330.15 K, which is
    // 57 °C. The row that uses it expects neither, because dataAvailable is false.
    AtaHealthSnapshot silentAta = ata;
    silentAta.dataAvailable = false;
    silentAta.overallFailing = false;
    silentAta.udisksTemperatureKelvin = 330.15;  // nothing counts without data

    struct Case {
        const char* name;
        std::function<void(PhysicalDisk&)> make;
        StatusSeverity severity;
        std::optional<int> celsius;
        TemperatureLevel level;
        std::optional<int> critical;
    };
    // Some rows capture the two ATA snapshots by reference, so those must be filled in before the
    // loop runs and must outlive this table.
    const std::vector<Case> cases = {
        {"nothing", [](PhysicalDisk&) {}, StatusSeverity::unknown, std::nullopt,
         TemperatureLevel::unavailable, std::nullopt},
        {"NVMe",
         [](PhysicalDisk& d) {
             d.smart = healthySnapshot();
             // 358 K less 273 gives the critical limit of 85 °C expected in this row. The next row
             // leaves the field at 0 and expects no limit.
             d.smart->criticalCompositeTempKelvin = 358;
         },
         StatusSeverity::good, 37, TemperatureLevel::normal, 85},
        {"NVMe without a critical limit", [](PhysicalDisk& d) { d.smart = healthySnapshot(); },
         StatusSeverity::good, 37, TemperatureLevel::normal, std::nullopt},
        {"ATA", [&](PhysicalDisk& d) { d.ata = ata; }, StatusSeverity::bad, 58,
         TemperatureLevel::warm, std::nullopt},
        {"ATA without data", [&](PhysicalDisk& d) { d.ata = silentAta; }, StatusSeverity::unknown,
         std::nullopt, TemperatureLevel::unavailable, std::nullopt},
        {"NVMe data wins over ATA",
         [&](PhysicalDisk& d) {
             d.smart = healthySnapshot();
             d.ata = ata;
         },
         StatusSeverity::good, 37, TemperatureLevel::normal, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicalDisk disk;
        c.make(disk);
        assessDisk(disk, 60);
        EXPECT_EQ(disk.verdict.severity, c.severity);
        EXPECT_EQ(disk.temperature.celsius, c.celsius);
        EXPECT_EQ(disk.temperature.level, c.level);
        // Holds for disks without a temperature too: the limit is recorded whether or not there is
        // a reading to judge.
        EXPECT_EQ(disk.temperature.warningCelsius, 60);
        EXPECT_EQ(disk.temperature.criticalCelsius, c.critical);
        // Assessing again against another limit judges anew, keeping nothing.
        assessDisk(disk, 35);
        // The temperatures in the table are 37 and 58, both at or above 35, so a disk that has one
        // must now be high.
        EXPECT_EQ(disk.temperature.level,
                  c.celsius ? TemperatureLevel::high : TemperatureLevel::unavailable);
    }
}

// Where nothing was chosen, a disk's own warning temperature (WCTEMP) judges
// its temperature when it is plausible; a chosen one always does.
TEST(Health, TheDisksOwnWarningTemperatureWhereNoneWasChosen) {
    struct Case {
        const char* name;
        // A value of 0 in this field or the next means that the drive reports no such temperature.
        int wctempKelvin;
        int cctempKelvin;
        bool chosen;
        std::int64_t warning;
        WarningTemperatureSource source;
        TemperatureLevel level;  // at 62 °C
    };
    const auto disk = WarningTemperatureSource::disk;
    const auto standard = WarningTemperatureSource::standard;
    const auto chosen = WarningTemperatureSource::chosen;
    // All rows judge 62 °C. The disk's own 343 K is 70 °C, which makes warm start at 58, so 62 is
    // warm; with 100 °C warm starts at 88 and 62 is normal. Where the disk's value is refused, the
    // passed 60 applies and 62 is high. 358 K is refused in its row because the critical
    // temperature is the same 85 °C.
    const std::vector<Case> cases = {
        {"the disk's 70 °C", 343, 358, false, 70, disk, TemperatureLevel::warm},
        {"chosen wins", 343, 358, true, 60, chosen, TemperatureLevel::high},
        {"none reported", 0, 0, false, 60, standard, TemperatureLevel::high},
        {"40 °C is the lowest taken", 313, 0, false, 40, disk, TemperatureLevel::high},
        {"39 °C is too low", 312, 0, false, 60, standard, TemperatureLevel::high},
        {"100 °C is the highest taken", 373, 0, false, 100, disk, TemperatureLevel::normal},
        {"101 °C is too high", 374, 0, false, 60, standard, TemperatureLevel::high},
        {"not below the critical one", 358, 358, false, 60, standard, TemperatureLevel::high},
        {"outside what a sensor gives", 0xFFFF, 0, false, 60, standard, TemperatureLevel::high},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicalDisk d;
        d.smart = healthySnapshot();
        d.smart->temperatureKelvin = 273 + 62;
        // The table holds plain ints. Its largest value, 0xFFFF, still fits 16 bits, so the cast
        // loses nothing.
        d.smart->warningCompositeTempKelvin = static_cast<std::uint16_t>(c.wctempKelvin);
        d.smart->criticalCompositeTempKelvin = static_cast<std::uint16_t>(c.cctempKelvin);
        // The 60 is passed in every row. When chosen is true it overrides the disk's own value;
        // when false it is what remains if the disk has no plausible one.
        assessDisk(d, {60, c.chosen});
        EXPECT_EQ(d.temperature.warningCelsius, c.warning);
        EXPECT_EQ(d.temperature.warningSource, c.source);
        EXPECT_EQ(d.temperature.level, c.level);
    }
}

}  // namespace
}  // namespace korvane
