/*
 * Checks the attribute table built from an NVMe SMART snapshot: the readable text, status, raw hex
 * and raw decimal of its 17 rows. Snapshots go through tableOf, which assesses a disk first
 * because the temperature row depends on that result, and then asks for the rows. Two tests
 * compare whole tables with expected rows built by row and unit; the others change a few fields
 * and pick single rows by id with find. Between them they cover the status thresholds, 128-bit
 * counters split into two halves, both temperature units and the choice of language.
 */
#include "model/smart_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/health.h"

namespace korvane {
namespace {

const L10n kEnglish{AppLanguage::en, {}};
// Degrees Celsius. With this limit the temperature row turns bad at 60 degrees (333 K) and caution
// at 48 (321 K); the status cases below depend on this value.
constexpr std::int64_t kWarning = 60;

// The table of a disk with this snapshot, its temperature assessed as the
// store does it.
std::vector<SmartAttributeRow> tableOf(const NVMeSmartSnapshot& s, bool fahrenheit,
                                       const L10n& l10n) {
    PhysicalDisk disk;
    disk.smart = s;
    // Must run before the rows are built: it fills disk.temperature, which is passed on below
    // beside the snapshot.
    assessDisk(disk, kWarning);
    return smartAttributeRows(s, disk.temperature, fahrenheit, l10n);
}

// The value of a counter whose high half is 1 and low half 0. It is kept as text because it is one
// more than a 64-bit integer can hold.
const std::string k2To64 = "18446744073709551616";

// The name key is derived from the id, so "0A" gives "smart.attr.0A". An id in the wrong case or
// without its leading zero would fail on both columns.
SmartAttributeRow row(const char* id, StatusSeverity status, std::string readable,
                      const char* rawHex, const char* rawDecimal) {
    return SmartAttributeRow{
        id, std::string("smart.attr.") + id, status, std::move(readable), rawHex, rawDecimal};
}

// Builds the expected text from the same localized format as the table, so rewording a unit does
// not break these tests. The number goes in as finished text, which lets it exceed 64 bits.
std::string unit(const L10n& l10n, const char* key, std::string number) {
    return localizedFormat(l10n, key, {FormatArg{std::move(number)}});
}

void expectRows(const std::vector<SmartAttributeRow>& actual,
                const std::vector<SmartAttributeRow>& expected) {
    // Keeps the indexing below within both vectors. Inside a helper, a failed ASSERT returns from
    // the helper alone, and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Puts the row's id into the failure message, since comparing column by column would
        // otherwise not tell which row differs.
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].nameKey, expected[i].nameKey);
        EXPECT_EQ(actual[i].status, expected[i].status);
        EXPECT_EQ(actual[i].readableValue, expected[i].readableValue);
        EXPECT_EQ(actual[i].rawHex, expected[i].rawHex);
        EXPECT_EQ(actual[i].rawDecimal, expected[i].rawDecimal);
    }
}

TEST(SmartTable, AllZerosWithAnUnreadSensor) {
    using S = StatusSeverity;
    const auto& l = kEnglish;
    // Raw hex is padded to at least 14 digits.
    const char* zeroHex = "00000000000000";
    // A temperature of 0 K reads as unavailable, not as minus 273 degrees, and its status stays
    // good. A spare of 0 against a threshold of 0 is good as well, because the rule asks for a
    // value below the threshold.
    const std::vector<SmartAttributeRow> expected = {
        row("01", S::good, localizedText(l, "smart.critical_none"), zeroHex, "0"),
        row("02", S::good, localizedText(l, "temp.unavailable"), zeroHex, "0"),
        row("03", S::good, "0 %", zeroHex, "0"),  // 0 is not below 0
        row("04", S::good, "0 %", zeroHex, "0"),
        row("05", S::good, "0 %", zeroHex, "0"),
        row("06", S::good, "0.00 GB", zeroHex, "0"),
        row("07", S::good, "0.00 GB", zeroHex, "0"),
        row("08", S::good, "0", zeroHex, "0"),
        row("09", S::good, "0", zeroHex, "0"),
        row("0A", S::good, unit(l, "unit.minutes", "0"), zeroHex, "0"),
        row("0B", S::good, unit(l, "unit.cycles", "0"), zeroHex, "0"),
        row("0C", S::good, unit(l, "unit.hours", "0"), zeroHex, "0"),
        row("0D", S::good, unit(l, "unit.times", "0"), zeroHex, "0"),
        row("0E", S::good, "0", zeroHex, "0"),
        row("0F", S::good, "0", zeroHex, "0"),
        row("10", S::good, unit(l, "unit.minutes", "0"), zeroHex, "0"),
        row("11", S::good, unit(l, "unit.minutes", "0"), zeroHex, "0"),
    };
    expectRows(tableOf(NVMeSmartSnapshot{}, false, l), expected);
}

// Gives distinct values to the fields so that a row fed from the wrong one shows up, and sets
// several high halves to check that both parts of a counter reach the text and the raw columns.
TEST(SmartTable, EveryFieldInItsRow) {
    NVMeSmartSnapshot s;
    s.criticalWarning = 0x04;
    s.temperatureKelvin = 318;
    s.availableSpare = 9;
    s.availableSpareThreshold = 10;
    s.percentageUsed = 75;
    // A data unit is 1000 blocks of 512 bytes, so 1,953,125 units are exactly 10^12 bytes, shown
    // as "1.00 TB".
    s.dataUnitsReadLo = 1'953'125;
    // 2^64 units of 512,000 bytes come to about 9.44 x 10^24 bytes, which is the 9444732965739.29
    // TB expected below. The raw hex needs 17 digits here and grows beyond its padding without
    // being cut.
    s.dataUnitsWrittenHi = 1;
    s.hostReadCommandsLo = 123'456'789;
    s.hostWriteCommandsLo = 1;
    // With a low half of 1 the counter is 2 x 2^64 + 1. The final 1 in both 36893488147419103233
    // and 20000000000000001 shows that no digit is lost to rounding.
    s.hostWriteCommandsHi = 2;
    s.controllerBusyTimeLo = 4321;
    s.powerCyclesLo = 1500;
    s.powerOnHoursHi = 1;
    s.unsafeShutdownsLo = 1000;
    // The low half stays 0, so the bad status of row 0E shows that the high half alone counts as
    // media errors.
    s.mediaErrorsHi = 1;
    s.errorLogEntriesLo = 77;
    s.warningCompositeTempTime = 1;
    s.criticalCompositeTempTime = 2;

    using S = StatusSeverity;
    const auto& l = kEnglish;
    const std::vector<SmartAttributeRow> expected = {
        row("01", S::bad, "0x04", "00000000000004", "4"),
        row("02", S::good, "45 \u00B0C (318 K)", "0000000000013E", "318"),
        row("03", S::bad, "9 %", "00000000000009", "9"),
        row("04", S::good, "10 %", "0000000000000A", "10"),
        row("05", S::caution, "75 %", "0000000000004B", "75"),
        row("06", S::good, "1.00 TB", "000000001DCD65", "1953125"),
        row("07", S::good, "9444732965739.29 TB", "10000000000000000", k2To64.c_str()),
        row("08", S::good, "123456789", "000000075BCD15", "123456789"),
        row("09", S::good, "36893488147419103233", "20000000000000001", "36893488147419103233"),
        row("0A", S::good, unit(l, "unit.minutes", "4321"), "000000000010E1", "4321"),
        row("0B", S::good, unit(l, "unit.cycles", "1500"), "000000000005DC", "1500"),
        row("0C", S::good, unit(l, "unit.hours", k2To64), "10000000000000000", k2To64.c_str()),
        row("0D", S::caution, unit(l, "unit.times", "1000"), "000000000003E8", "1000"),
        row("0E", S::bad, k2To64, "10000000000000000", k2To64.c_str()),
        row("0F", S::good, "77", "0000000000004D", "77"),
        row("10", S::caution, unit(l, "unit.minutes", "1"), "00000000000001", "1"),
        row("11", S::bad, unit(l, "unit.minutes", "2"), "00000000000002", "2"),
    };
    expectRows(tableOf(s, false, l), expected);
}

// Returns a reference into the given vector. A caller that keeps the result must hold the rows in
// a variable; calls on a temporary table have to use the row within the same expression.
const SmartAttributeRow& find(const std::vector<SmartAttributeRow>& rows, const std::string& id) {
    for (const auto& r : rows) {
        if (r.id == id) {
            return r;
        }
    }
    // Static so that the returned reference outlives the call. ASSERT macros cannot be used in a
    // function that returns a value, so the miss is recorded with ADD_FAILURE and the test
    // continues on this empty row.
    static const SmartAttributeRow missing{};
    ADD_FAILURE() << "no row " << id;
    return missing;
}

struct StatusCase {
    const char* name;
    // Applied to a snapshot that is zero apart from a normal temperature, so a case states just
    // what it departs in.
    std::function<void(NVMeSmartSnapshot&)> change;
    const char* id;
    StatusSeverity status;
};

// Tries values on both sides of the limits. Wear is good at 69, caution from 70 to 89 and bad from
// 90. Temperatures from 233 K to 423 K are taken as readings; 232 K and 424 K lie just outside,
// count as unavailable and get a good status.
TEST(SmartTable, RowStatusThresholds) {
    using S = StatusSeverity;
    const std::vector<StatusCase> cases = {
        {"critical warning 1", [](auto& s) { s.criticalWarning = 1; }, "01", S::bad},
        {"333 K is 60 degrees", [](auto& s) { s.temperatureKelvin = 333; }, "02", S::bad},
        {"332 K", [](auto& s) { s.temperatureKelvin = 332; }, "02", S::caution},
        {"321 K", [](auto& s) { s.temperatureKelvin = 321; }, "02", S::caution},
        {"320 K", [](auto& s) { s.temperatureKelvin = 320; }, "02", S::good},
        {"232 K unavailable", [](auto& s) { s.temperatureKelvin = 232; }, "02", S::good},
        {"424 K unavailable", [](auto& s) { s.temperatureKelvin = 424; }, "02", S::good},
        {"423 K", [](auto& s) { s.temperatureKelvin = 423; }, "02", S::bad},
        {"spare equal",
         [](auto& s) {
             // Spare equal to its threshold is still good; the next case, one lower, is the first
             // bad value.
             s.availableSpare = 10;
             s.availableSpareThreshold = 10;
         },
         "03", S::good},
        {"spare below",
         [](auto& s) {
             s.availableSpare = 9;
             s.availableSpareThreshold = 10;
         },
         "03", S::bad},
        {"threshold is never judged", [](auto& s) { s.availableSpareThreshold = 255; }, "04",
         S::good},
        {"used 69", [](auto& s) { s.percentageUsed = 69; }, "05", S::good},
        {"used 70", [](auto& s) { s.percentageUsed = 70; }, "05", S::caution},
        {"used 89", [](auto& s) { s.percentageUsed = 89; }, "05", S::caution},
        {"used 90", [](auto& s) { s.percentageUsed = 90; }, "05", S::bad},
        {"used 255", [](auto& s) { s.percentageUsed = 255; }, "05", S::bad},
        {"unsafe 999", [](auto& s) { s.unsafeShutdownsLo = 999; }, "0D", S::good},
        {"unsafe 1000", [](auto& s) { s.unsafeShutdownsLo = 1000; }, "0D", S::caution},
        {"unsafe high half only", [](auto& s) { s.unsafeShutdownsHi = 1; }, "0D", S::good},
        {"media errors low", [](auto& s) { s.mediaErrorsLo = 1; }, "0E", S::bad},
        {"error log entries", [](auto& s) { s.errorLogEntriesLo = 9999; }, "0F", S::good},
        {"warning temp time", [](auto& s) { s.warningCompositeTempTime = 1; }, "10", S::caution},
        {"critical temp time", [](auto& s) { s.criticalCompositeTempTime = 1; }, "11", S::bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NVMeSmartSnapshot s;
        // 300 K is 27 degrees, a plain good reading, so the temperature is judged in the cases
        // about other rows too. The temperature cases overwrite it.
        s.temperatureKelvin = 300;
        c.change(s);
        const auto rows = tableOf(s, false, kEnglish);
        EXPECT_EQ(find(rows, c.id).status, c.status);
        for (const auto& r : rows) {
            // Checked on the whole table, not just the row under test: even an unavailable
            // temperature must not leave a row with an unknown status.
            EXPECT_NE(r.status, S::unknown) << r.id;
        }
    }
}

TEST(SmartTable, TemperatureRowText) {
    NVMeSmartSnapshot s;
    s.temperatureKelvin = 318;
    EXPECT_EQ(find(tableOf(s, false, kEnglish), "02").readableValue, "45 \u00B0C (318 K)");
    // 318 K is 45 degrees Celsius, and 45 x 9 / 5 + 32 gives 113. The kelvin figure in brackets is
    // the same in both units.
    EXPECT_EQ(find(tableOf(s, true, kEnglish), "02").readableValue, "113 \u00B0F (318 K)");

    // The lowest temperature accepted as a reading, and negative: 233 K is minus 40, where the
    // Celsius and Fahrenheit scales meet.
    s.temperatureKelvin = 233;
    EXPECT_EQ(find(tableOf(s, true, kEnglish), "02").readableValue, "-40 \u00B0F (233 K)");

    s.temperatureKelvin = 424;
    // Held in a variable because the reference taken from find on the next line is used in several
    // statements.
    const auto rows = tableOf(s, true, kEnglish);
    const auto& unavailable = find(rows, "02");
    EXPECT_EQ(unavailable.readableValue, localizedText(kEnglish, "temp.unavailable"));
    // An unusable reading changes the readable text alone; the raw columns still give the reported
    // 424, which is 1A8 in hex.
    EXPECT_EQ(unavailable.rawHex, "000000000001A8");
    EXPECT_EQ(unavailable.rawDecimal, "424");
}

TEST(SmartTable, ReadableValuesOfLargeCounters) {
    NVMeSmartSnapshot s;
    // The wear figure is a byte that can go beyond 100 percent, and the row shows it as reported
    // instead of capping it at 100.
    s.percentageUsed = 255;
    s.unsafeShutdownsHi = 1;
    const auto rows = tableOf(s, false, kEnglish);
    EXPECT_EQ(find(rows, "05").readableValue, "255 %");
    EXPECT_EQ(find(rows, "0D").readableValue, unit(kEnglish, "unit.times", k2To64));
    // The check above builds its expected text with the same formatter, so it would also pass if
    // the number were dropped on both sides. This one looks for the digits themselves.
    EXPECT_NE(find(rows, "0D").readableValue.find(k2To64), std::string::npos);
}

TEST(SmartTable, TextsFollowTheGivenLanguage) {
    const L10n chinese{AppLanguage::zhHans, {}};
    NVMeSmartSnapshot s;
    s.controllerBusyTimeLo = 12;
    const auto rows = tableOf(s, false, chinese);
    EXPECT_EQ(find(rows, "01").readableValue, localizedText(chinese, "smart.critical_none"));
    EXPECT_EQ(find(rows, "02").readableValue, localizedText(chinese, "temp.unavailable"));
    EXPECT_EQ(find(rows, "0A").readableValue, unit(chinese, "unit.minutes", "12"));
    // Guards the check before it: if both languages gave the same text, a table that ignored the
    // language passed to it would go unnoticed.
    EXPECT_NE(find(rows, "0A").readableValue, unit(kEnglish, "unit.minutes", "12"));
}

}  // namespace
}  // namespace korvane
