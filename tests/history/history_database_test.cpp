/*
 * Checks how disk readings become history and how that history lives in an SQLite file. Disks,
 * built by hand or loaded from recorded fixtures, are assessed first, then historySamples turns
 * them into samples, and record stores these and derives events from them. The roll-up later folds
 * old samples into hour rows, and rows and events read everything back. Tests that need to see
 * what reached the disk close the database and open it again, and some change the file through
 * plain SQLite in between. Times are passed in by hand, counted from one fixed start or from the
 * read time in a fixture, so no result depends on the clock.
 */
#include "store/history_database.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/health.h"
#include "probe/recorded/recorded_file_provider.h"
#include "tests/history/history_test_support.h"

namespace korvane {
namespace {

using testing::kStart;
using testing::sampleOf;

// Thirty seconds less than the 300 s between most samples here, so a regular sample is stored even
// when it comes a little early.
constexpr HistoryTime kGap = 270;
constexpr HistoryTime kDay = 24 * 3600;

class HistoryDatabaseTest : public ::testing::Test {
  protected:
    // A failed open is only noted here, because a fatal assertion needs a function that returns
    // void. Callers therefore check the pointer with ASSERT_TRUE before using it.
    std::unique_ptr<HistoryDatabase> openFile() {
        auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readWrite);
        EXPECT_EQ(opened.problem, HistoryProblem::none);
        return std::move(opened.database);
    }

    testing::ScratchFolder folder;
    // Must stay below folder, whose path it uses while it is being initialised. The two folders in
    // between do not exist yet, and opening for writing is expected to create them.
    std::filesystem::path file = folder.path() / "state" / "korvane" / "history.sqlite3";
};

// Every field is compared through whole HistoryValues, so a value that is lost, or an unknown that
// turns into 0, shows up without a check of its own.
TEST_F(HistoryDatabaseTest, KeepsEverySampleValueAcrossReopening) {
    auto a = sampleOf("SERIAL-A", kStart, 41, 5000);
    a.values.mediaErrors = 7;
    a.values.percentageUsed = 12;
    a.values.temperatureCelsius.reset();  // a sensor that gave nothing stays nothing
    // ATA counts at both ends of their range, one left unknown.
    a.values.reallocatedSectors = std::numeric_limits<std::int64_t>::max();
    a.values.pendingSectors = 0;
    a.values.reportedUncorrectable = 300;
    auto b = sampleOf("SERIAL-B", kStart, 55, 10);
    b.verdict = StatusSeverity::bad;
    {
        // The inner scope closes the database, so the rows read further down come from the file
        // and not from an open connection.
        auto db = openFile();
        ASSERT_TRUE(db);
        ASSERT_EQ(db->record({a, b}, kGap), HistoryProblem::none);
    }
    auto db = openFile();
    ASSERT_TRUE(db);
    const auto rows = db->rows(std::nullopt, std::nullopt);
    ASSERT_EQ(rows.size(), 2u);
    // Pairs by position, so it relies on the rows of SERIAL-A coming before those of SERIAL-B.
    for (const auto& [row, sample] : {std::pair{rows[0], a}, std::pair{rows[1], b}}) {
        EXPECT_EQ(row.diskKey, sample.diskKey);
        EXPECT_EQ(row.time, sample.time);
        EXPECT_FALSE(row.isHour);
        EXPECT_EQ(row.verdict, sample.verdict);
        EXPECT_EQ(row.last, sample.values);
        // A single sample has no range: its minimum and maximum both equal the value itself.
        EXPECT_EQ(row.minimum, sample.values);
        EXPECT_EQ(row.maximum, sample.values);
    }
    const auto disks = db->disks();
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].diskId, "id-SERIAL-A");
    EXPECT_EQ(disks[0].model, "Model SERIAL-A");
    // The last stored time survives the reopening: a sample right after is a repeat.
    ASSERT_EQ(db->record({sampleOf("SERIAL-A", kStart + 10)}, kGap), HistoryProblem::none);
    // The new sample lies 10 s after the stored one, well inside the 270 s gap, so the disk still
    // has one row.
    EXPECT_EQ(db->rows(std::string("SERIAL-A"), std::nullopt).size(), 1u);
    EXPECT_EQ(db->schemaVersion(), HistoryDatabase::kSchemaVersion);
}

TEST_F(HistoryDatabaseTest, StoresASampleOnlyOnceWithinTheGap) {
    struct Case {
        HistoryTime offset;  // from the previous stored sample's time
        bool stored;
    };
    // Each offset counts from the start; the stored ones become the reference.
    const std::vector<Case> cases{
        {0, true},            // the first one
        {100, false},         // a manual refresh soon after
        {kGap - 1, false},    // just short of the gap
        {kGap, true},         // the timer's tick
        {kGap + 30, false},   // 30 s after that
        {kGap - 5000, true},  // the clock was set back: kept, not lost
    };
    auto db = openFile();
    ASSERT_TRUE(db);
    std::vector<HistoryTime> expected;
    for (const auto& c : cases) {
        // Offsets are added to kStart, while the gap is measured from the last stored sample:
        // offset 300 is only 30 s after the one stored at 270 and is dropped.
        const HistoryTime time = kStart + c.offset;
        ASSERT_EQ(db->record({sampleOf("S", time)}, kGap), HistoryProblem::none);
        if (c.stored) {
            expected.push_back(time);
        }
    }
    // The sample stored last is the earliest, at 270 - 5000 = -4730 s, while rows come back in
    // time order: -4730, 0, 270.
    std::sort(expected.begin(), expected.end());
    std::vector<HistoryTime> times;
    for (const auto& row : db->rows(std::nullopt, std::nullopt)) {
        times.push_back(row.time);
    }
    EXPECT_EQ(times, expected);
}

// Record compares each sample with the disk's previous state. A verdict change and new warning
// bits are separate events, and bits that clear raise none of their own.
TEST_F(HistoryDatabaseTest, RecordsFirstSightVerdictChangesAndOnlyNewWarningBits) {
    auto db = openFile();
    ASSERT_TRUE(db);
    struct Step {
        StatusSeverity verdict;
        std::int64_t warning;
    };
    const std::vector<Step> steps{
        {StatusSeverity::good, 0},       {StatusSeverity::good, 0},
        {StatusSeverity::caution, 0x02},  // both a verdict change and a new bit
        {StatusSeverity::caution, 0x02},  // the same bit again: nothing
        {StatusSeverity::bad, 0x06},      // one more bit
        {StatusSeverity::good, 0x00},     // cleared: a verdict change only
        {StatusSeverity::good, 0x02},     // back again: new once more
    };
    // Steps are 300 s apart, more than the gap, so no step is dropped as a repeat. The step at
    // index 2 lands at 600 s, which is the time its events carry below.
    HistoryTime time = kStart;
    for (const auto& step : steps) {
        auto sample = sampleOf("S", time);
        sample.verdict = step.verdict;
        sample.values.criticalWarning = step.warning;
        ASSERT_EQ(db->record({sample}, kGap), HistoryProblem::none);
        time += 300;
    }
    using K = HistoryEventKind;
    using V = StatusSeverity;
    // Builds an event of disk "S" at an offset from kStart. Fields not given stay empty, as they
    // must for the comparison of whole events.
    const auto event = [](HistoryTime at, K kind, std::optional<V> verdict = std::nullopt,
                          std::optional<V> previous = std::nullopt,
                          std::optional<std::int64_t> bits = std::nullopt) {
        return HistoryEvent{"S", kStart + at, kind, verdict, previous, bits};
    };
    // Only bits that were not set before are reported: going from 0x02 to 0x06 gives 0x04. The
    // first sample has nothing to be compared with, so it gives the first sight alone. The order
    // matters as well: at equal times the verdict change comes before the warning.
    const std::vector<HistoryEvent> expected{
        event(0, K::firstSeen),
        event(600, K::verdictChanged, V::caution, V::good),
        event(600, K::newWarning, std::nullopt, std::nullopt, 0x02),
        event(1200, K::verdictChanged, V::bad, V::caution),
        event(1200, K::newWarning, std::nullopt, std::nullopt, 0x04),
        event(1500, K::verdictChanged, V::good, V::bad),
        event(1800, K::newWarning, std::nullopt, std::nullopt, 0x02),
    };
    EXPECT_EQ(db->events(std::nullopt), expected);
}

TEST_F(HistoryDatabaseTest, FoldsWholeHoursOlderThanThirtyDaysIntoMinimumMaximumAndLast) {
    auto db = openFile();
    ASSERT_TRUE(db);
    // Three hours of five-minute samples: the temperature climbs 30 to 65 each
    // hour, the written counter grows by one per sample.
    std::vector<HistorySample> samples;
    // kStart is a full hour, so indexes 0 to 11, 12 to 23 and 24 to 35 each fill one hour exactly.
    for (int i = 0; i < 36; ++i) {
        auto sample = sampleOf("S", kStart + i * 300, 30 + (i % 12) * 3, 1000 + i);
        // These are the last four samples of that hour. The first eight stay good, so the folded
        // row shows whose verdict it takes.
        if (i >= 20 && i < 24) {  // the end of the second hour
            sample.verdict = StatusSeverity::caution;
        }
        samples.push_back(sample);
    }
    ASSERT_EQ(db->record(samples, kGap), HistoryProblem::none);

    // 30 days and 2.5 hours later: the first two hours are past the cut.
    const HistoryTime now = kStart + 30 * kDay + 2 * 3600 + 1800;
    // The cut lies 30 days before now, at 2.5 hours after the start. That is inside the third
    // hour, which is not yet wholly past it and so keeps its samples.
    ASSERT_EQ(db->rollUp(now), HistoryProblem::none);
    ASSERT_EQ(db->rollUp(now), HistoryProblem::none);  // again: nothing more to fold
    const auto rows = db->rows(std::nullopt, std::nullopt);
    // Two folded hours and the twelve samples of the third.
    ASSERT_EQ(rows.size(), 2u + 12u);
    for (int hour = 0; hour < 2; ++hour) {
        const HistoryRow& row = rows[static_cast<std::size_t>(hour)];
        SCOPED_TRACE(hour);
        EXPECT_TRUE(row.isHour);
        EXPECT_EQ(row.time, kStart + hour * 3600);
        EXPECT_EQ(row.minimum.temperatureCelsius, 30);
        // The twelfth sample of an hour has 30 + 11 * 3 = 63 degrees, and as the highest it is
        // also the last.
        EXPECT_EQ(row.maximum.temperatureCelsius, 63);
        EXPECT_EQ(row.last.temperatureCelsius, 63);
        // The second hour starts at 1000 + 12 = 1012 and ends at 1012 + 11 = 1023.
        EXPECT_EQ(row.minimum.dataUnitsWritten, 1000 + hour * 12);
        EXPECT_EQ(row.last.dataUnitsWritten, 1000 + hour * 12 + 11);
        EXPECT_EQ(row.minimum.healthPercent, 100);
        EXPECT_EQ(row.maximum.healthPercent, 100);
        EXPECT_EQ(row.last.mediaErrors, 0);
    }
    EXPECT_EQ(rows[0].verdict, StatusSeverity::good);
    EXPECT_EQ(rows[1].verdict, StatusSeverity::caution);  // the hour's last verdict
    EXPECT_FALSE(rows[2].isHour);
    EXPECT_EQ(rows[2].time, kStart + 2 * 3600);

    // A sample that arrives late for a folded hour joins it.
    auto late = sampleOf("S", kStart + 100, 80, 999);
    // A gap of 0 makes sure that the late sample is not dropped as a repeat.
    ASSERT_EQ(db->record({late}, 0), HistoryProblem::none);
    ASSERT_EQ(db->rollUp(now), HistoryProblem::none);
    const auto merged = db->rows(std::nullopt, std::nullopt);
    // The number of rows stays at 14, since the late sample was merged into the existing hour row
    // and not given one of its own.
    ASSERT_EQ(merged.size(), rows.size());
    EXPECT_EQ(merged[0].maximum.temperatureCelsius, 80);
    // 999 is below the 1000 the hour began with, so the minimum moves. The last value does not, as
    // the late sample lies 100 s into the hour and the newest one 3300 s.
    EXPECT_EQ(merged[0].minimum.dataUnitsWritten, 999);
    EXPECT_EQ(merged[0].last.temperatureCelsius, 63);  // still the newest sample's

    // --since reads from a time on, hours and samples alike.
    EXPECT_EQ(db->rows(std::nullopt, kStart + 3600).size(), 1u + 12u);
}

TEST_F(HistoryDatabaseTest, ClearRemovesEverything) {
    auto db = openFile();
    ASSERT_TRUE(db);
    ASSERT_EQ(db->record({sampleOf("A", kStart), sampleOf("B", kStart)}, kGap),
              HistoryProblem::none);
    ASSERT_EQ(db->clear(), HistoryProblem::none);
    EXPECT_TRUE(db->rows(std::nullopt, std::nullopt).empty());
    EXPECT_TRUE(db->events(std::nullopt).empty());
    EXPECT_TRUE(db->disks().empty());
    // A disk seen after clearing is new again.
    ASSERT_EQ(db->record({sampleOf("A", kStart + 1)}, kGap), HistoryProblem::none);
    // The one event is the first sight. A disk that was still known would give none, as its
    // verdict and warning bits have not changed.
    EXPECT_EQ(db->events(std::nullopt).size(), 1u);
}

// Fills 40 days for three disks and rolls up after each day, as in lasting use. Folding deletes
// samples, and SQLite normally keeps the freed pages inside the file, so there is space for
// packing to give back.
TEST_F(HistoryDatabaseTest, PacksTheFileOnceAWeekAndKeepsEveryRow) {
    auto db = openFile();
    ASSERT_TRUE(db);
    for (int day = 0; day < 40; ++day) {
        std::vector<HistorySample> samples;
        // 288 samples of 300 s make one day.
        for (int i = 0; i < 288; ++i) {
            const HistoryTime time = kStart + day * kDay + i * 300;
            for (const char* key : {"A", "B", "C"}) {
                samples.push_back(sampleOf(key, time, 30 + i % 20, 1000 + day * 288 + i));
            }
        }
        ASSERT_EQ(db->record(samples, kGap), HistoryProblem::none);
        // After the last round the cut lies at day 10: the first ten days are hours and the other
        // thirty are still samples.
        ASSERT_EQ(db->rollUp(kStart + (day + 1) * kDay), HistoryProblem::none);
    }
    const HistoryTime now = kStart + 40 * kDay;
    const auto before = db->rows(std::nullopt, std::nullopt);
    ASSERT_EQ(db->compactIfDue(now), HistoryProblem::none);  // starts the count
    // One day into the week nothing is due, so the size taken next is that of the unpacked file.
    ASSERT_EQ(db->compactIfDue(now + kDay), HistoryProblem::none);
    const auto unpacked = std::filesystem::file_size(file);
    // Eight days after the count began, more than a week has passed and the file is packed.
    ASSERT_EQ(db->compactIfDue(now + 8 * kDay), HistoryProblem::none);
    EXPECT_LT(std::filesystem::file_size(file), unpacked);
    const auto after = db->rows(std::nullopt, std::nullopt);
    ASSERT_EQ(after.size(), before.size());
    // The count and the rows at both ends stand in for a comparison of every row.
    EXPECT_EQ(after.back().last, before.back().last);
    EXPECT_EQ(after.front().minimum, before.front().minimum);
}

// Three disks, two samples: the serial number is the key after its blanks are trimmed, a blank one
// gives way to the disk's id, and a disk without health data is left out.
TEST(HistorySamples, TakeDisksWithHealthDataKeyedBySerial) {
    PhysicalDisk withSerial;
    withSerial.id = "nvme0n1";
    withSerial.model = "Fast";
    withSerial.serialNumber = "  S123  ";
    withSerial.smart = NVMeSmartSnapshot{};
    // 313 K is stored as 40 degrees Celsius. A reading of 0 K counts as no reading and is stored
    // as unknown, not as -273.
    withSerial.smart->temperatureKelvin = 313;
    withSerial.smart->dataUnitsWrittenLo = 42;
    withSerial.smart->powerOnHoursHi = 1;  // past what a signed 64-bit value holds
    // Copies everything set so far, so only the differences are written out. Changes to withSerial
    // below this point would not reach the copies.
    PhysicalDisk noSerial = withSerial;
    noSerial.id = "vda";
    noSerial.serialNumber = " ";
    noSerial.smart->temperatureKelvin = 0;  // no reading
    PhysicalDisk noSmart = withSerial;
    noSmart.id = "sda";
    noSmart.smart.reset();

    std::vector<PhysicalDisk> disks{withSerial, noSerial, noSmart};
    // Has to run before historySamples, which takes over the verdict that the assessment leaves on
    // the disk.
    assessDisks(disks, 60);
    const auto samples = historySamples(disks, kStart);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].diskKey, "S123");
    EXPECT_EQ(samples[0].diskId, "nvme0n1");
    EXPECT_EQ(samples[0].values.temperatureCelsius, 40);
    EXPECT_EQ(samples[0].values.dataUnitsWritten, 42);
    // With the high half at 1 the counter is at least 2 to the power of 64. It is held at the
    // largest signed value and does not wrap round to a small or negative number.
    EXPECT_EQ(samples[0].values.powerOnHours, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(samples[0].verdict, assessHealth(withSerial.smart).severity);
    EXPECT_EQ(samples[1].diskKey, "vda");
    EXPECT_FALSE(samples[1].values.temperatureCelsius.has_value());
}

// The source folder comes from the environment. Without it, the tests find their fixtures only
// when started from the source folder itself.
std::filesystem::path fixture(const std::string& name) {
    const char* root = std::getenv("KORVANE_SOURCE_DIR");
    return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "fixtures" / name;
}

// A message from the provider fails the test that loads the fixture, so a broken file cannot pass
// for one with few disks. The disks come back assessed and ready for historySamples.
std::vector<PhysicalDisk> fixtureDisks(const std::string& name) {
    RecordedFileDiskProvider provider(fixture(name),
                                      [](const std::string& message) { ADD_FAILURE() << message; });
    // As the store publishes them.
    std::vector<PhysicalDisk> disks = provider.loadDisks().disks;
    assessDisks(disks, 60);
    return disks;
}

// What the recorded ATA disks hold, read off their attribute tables by hand.
struct AtaCase {
    std::string fixture;
    std::string key;
    StatusSeverity verdict;
    HistoryValues values;
};

// Fields left unset are part of the expectation: whole HistoryValues are compared, so they must
// come out as unknown. That is why the hard disks set no health percentage, and the SSD no pending
// sectors.
std::vector<AtaCase> ataCases() {
    HistoryValues warm;  // a hard disk with moved and pending sectors
    warm.temperatureCelsius = 55;
    warm.powerOnHours = 35210;
    warm.powerCycles = 91;
    warm.reallocatedSectors = 8;
    warm.reallocationEvents = 2;
    warm.pendingSectors = 2;
    warm.offlineUncorrectable = 0;
    warm.reportedUncorrectable = 0;
    HistoryValues ssd;  // wear indicator 177 at 96, attribute 241 in 512-byte sectors
    ssd.temperatureCelsius = 34;
    ssd.healthPercent = 96;
    // One data unit is 1000 sectors of 512 bytes, as NVMe counts them, and the remainder of 789
    // sectors is dropped.
    ssd.dataUnitsWritten = 38123456;  // 38 123 456 789 sectors of 512 bytes
    ssd.powerOnHours = 8123;
    ssd.powerCycles = 1432;
    ssd.reallocatedSectors = 0;
    ssd.reportedUncorrectable = 0;
    HistoryValues hdd;  // udisks' values: 311.15 K, 76 842 000 s
    // 311.15 - 273.15 = 38.
    hdd.temperatureCelsius = 38;
    // 76 842 000 / 3600 = 21 345 hours exactly.
    hdd.powerOnHours = 21345;
    hdd.powerCycles = 498;
    hdd.reallocatedSectors = 0;
    hdd.reallocationEvents = 0;
    hdd.pendingSectors = 0;
    hdd.offlineUncorrectable = 0;
    // The warm disk must stay first, since the test of the first-version file takes its expected
    // values from index 0.
    return {
        {"ata-warm.machine.json", "Z504ABCD", StatusSeverity::caution, warm},
        {"ata-healthy-ssd-hdd.machine.json", "S6PUNX0R123456A", StatusSeverity::good, ssd},
        {"ata-healthy-ssd-hdd.machine.json", "WD-WX32D81ABCDE", StatusSeverity::good, hdd},
    };
}

TEST(HistorySamples, TakeAtaDisksWithTheCountsTheirVerdictReads) {
    for (const AtaCase& c : ataCases()) {
        const auto samples = historySamples(fixtureDisks(c.fixture), kStart);
        // Looks the disk up by its key, because one of the fixtures holds more than one disk.
        const auto found = std::find_if(samples.begin(), samples.end(),
                                        [&](const HistorySample& s) { return s.diskKey == c.key; });
        // Fatal, since the next lines dereference the iterator.
        ASSERT_NE(found, samples.end()) << c.key;
        EXPECT_EQ(found->verdict, c.verdict) << c.key;
        EXPECT_EQ(found->values, c.values) << c.key;
    }
}

TEST_F(HistoryDatabaseTest, ASleepingDiskIsRecordedOnceAtTheTimeItsValuesWereRead) {
    auto disks = fixtureDisks("ata-asleep.machine.json");
    // The iterator points into disks, so what is changed through it below is seen by the next call
    // of historySamples.
    const auto asleep = std::find_if(disks.begin(), disks.end(), [](const PhysicalDisk& d) {
        return d.serialNumber == "ZW6ABCDE";
    });
    ASSERT_NE(asleep, disks.end());
    ASSERT_TRUE(asleep->ata->asleep);
    const HistoryTime read = 1797588000;  // when udisks last read its values
    auto db = openFile();
    ASSERT_TRUE(db);
    // An hour of refreshes while it sleeps: its values are those of the read.
    for (int refresh = 0; refresh < 6; ++refresh) {
        // The refresh time moves from one hour to 1 h 50 min after the read, but the sample keeps
        // the time of the read. Each repeat is thus 0 s from the stored one, and record drops it.
        const auto samples = historySamples(disks, read + 3600 + refresh * 600);
        ASSERT_EQ(samples.size(), 1u);  // the other disk has no values at hand
        EXPECT_EQ(samples[0].time, read);
        ASSERT_EQ(db->record(samples, kGap), HistoryProblem::none);
    }
    const auto once = db->rows(std::string("ZW6ABCDE"), std::nullopt);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].time, read);
    // Awake again: a sample of the refresh.
    asleep->ata->asleep = false;
    ASSERT_EQ(db->record(historySamples(disks, read + 7200), kGap), HistoryProblem::none);
    // Rows come in time order, so the last one is the newest.
    EXPECT_EQ(db->rows(std::string("ZW6ABCDE"), std::nullopt).back().time, read + 7200);
    // Asleep with no time for its values (or one after the refresh): nothing new.
    asleep->ata->asleep = true;
    // The second value lies past the refresh at read + 9000, so it cannot be the time of a read
    // that has already happened.
    for (const std::optional<std::int64_t> updated :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(read + 99999)}) {
        asleep->ata->updatedAt = updated;
        EXPECT_TRUE(historySamples(disks, read + 9000).empty());
    }
}

TEST(HistorySamples, LeaveOutAnAtaDiskWhoseSourceGaveNoDataUnlessItSaysItIsFailing) {
    PhysicalDisk disk;
    disk.id = "sda";
    disk.serialNumber = "Z1";
    disk.ata = AtaHealthSnapshot{};
    disk.ata->errorMessage = "not permitted";
    // Every change to the disk needs a new assessment before historySamples, or the sample would
    // carry the previous verdict.
    assessDisk(disk, 60);
    EXPECT_TRUE(historySamples({disk}, kStart).empty());

    // Its own assessment stands without data: the verdict is kept, no value.
    disk.ata->overallFailing = true;
    assessDisk(disk, 60);
    const auto samples = historySamples({disk}, kStart);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].verdict, StatusSeverity::bad);
    // A default HistoryValues has every field unknown. The missing data must not show up as zeros.
    EXPECT_EQ(samples[0].values, HistoryValues{});

    // An eMMC device keeps its verdict and its wear figure.
    PhysicalDisk emmc;
    emmc.id = "mmcblk0";
    emmc.serialNumber = "0x1a2b3c4d";
    emmc.emmc = EmmcHealth{0x02, 0x08, 0x01};
    assessDisk(emmc, 60);
    const auto kept = historySamples({emmc}, kStart);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].verdict, StatusSeverity::caution);
    // Only the wear figure is expected, as healthPercent. All other fields have to stay unknown.
    HistoryValues wear;
    wear.healthPercent = 20;
    EXPECT_EQ(kept[0].values, wear);
}

// Takes ATA counts all the way from attribute table to sample, stored row and folded hour, and
// checks which events arise on the way.
TEST_F(HistoryDatabaseTest, KeepsAtaCountsThroughStorageTheRollUpAndVerdictEvents) {
    auto db = openFile();
    ASSERT_TRUE(db);
    auto disks = fixtureDisks("ata-warm.machine.json");
    ASSERT_EQ(disks.size(), 1u);
    // An hour of the warm disk, a pending sector found and then remapped.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> pendingAndMoved{
        {2, 8}, {3, 8}, {1, 10}};
    HistoryTime time = kStart;
    for (const auto& [pending, moved] : pendingAndMoved) {
        // Attribute 197 holds the pending sectors and 5 the reallocated ones. The rest of the
        // table stays as recorded, so the reallocation events remain at 2.
        for (AtaAttribute& attribute : disks[0].ata->attributes) {
            if (attribute.id == 197) {
                attribute.raw = static_cast<std::uint64_t>(pending);
            } else if (attribute.id == 5) {
                attribute.raw = moved;
            }
        }
        assessDisks(disks, 60);
        ASSERT_EQ(db->record(historySamples(disks, time), kGap), HistoryProblem::none);
        // 600 s is more than the gap, so all three readings are stored, and all within one hour.
        time += 600;
    }
    // The disk's own assessment turns to failing: the verdict turns bad.
    disks[0].ata->overallFailing = true;
    assessDisks(disks, 60);
    // Rolling up at this time puts the cut one day after the start. The first hour is folded,
    // while the newest sample stays as it is.
    const HistoryTime later = kStart + 31 * kDay;
    ASSERT_EQ(db->record(historySamples(disks, later), kGap), HistoryProblem::none);

    const auto stored = db->rows(std::nullopt, std::nullopt);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[2].last.pendingSectors, 1);
    EXPECT_EQ(stored[2].last.reallocatedSectors, 10);
    EXPECT_EQ(stored[3].verdict, StatusSeverity::bad);

    ASSERT_EQ(db->rollUp(later), HistoryProblem::none);
    const auto rows = db->rows(std::nullopt, std::nullopt);
    // One hour made from three samples, and the failing sample on its own.
    ASSERT_EQ(rows.size(), 2u);
    const HistoryRow& hour = rows[0];
    EXPECT_TRUE(hour.isHour);
    EXPECT_EQ(hour.verdict, StatusSeverity::caution);
    // Pending sectors went 2, 3, 1, so minimum, maximum and last come from different samples, and
    // the first value appears in none of them.
    EXPECT_EQ(hour.minimum.pendingSectors, 1);
    EXPECT_EQ(hour.maximum.pendingSectors, 3);
    EXPECT_EQ(hour.last.pendingSectors, 1);
    EXPECT_EQ(hour.minimum.reallocatedSectors, 8);
    EXPECT_EQ(hour.last.reallocatedSectors, 10);
    EXPECT_EQ(hour.last.reallocationEvents, 2);
    EXPECT_EQ(hour.last.temperatureCelsius, 55);
    EXPECT_FALSE(hour.last.healthPercent.has_value());

    using K = HistoryEventKind;
    // Changing counts raise no events of their own. The verdict stays at caution through all three
    // readings, so after the first sight only the turn to bad is recorded.
    const std::vector<HistoryEvent> expected{
        {"Z504ABCD", kStart, K::firstSeen, std::nullopt, std::nullopt, std::nullopt},
        {"Z504ABCD", later, K::verdictChanged, StatusSeverity::bad, StatusSeverity::caution,
         std::nullopt},
    };
    EXPECT_EQ(db->events(std::nullopt), expected);
}

// The counts of a sample share one column, ata_counts, while temperature and written units are
// kept apart from it. Damage to that column must therefore cost only the counts.
TEST_F(HistoryDatabaseTest, DamagedAtaCountsReadAsUnknownAndKeepTheRestOfTheRow) {
    auto sample = sampleOf("S", kStart);
    sample.values.reallocatedSectors = 4;
    sample.values.pendingSectors = 1;
    {
        auto db = openFile();
        ASSERT_TRUE(db);
        ASSERT_EQ(db->record({sample}, kGap), HistoryProblem::none);
    }
    struct Case {
        const char* name;
        const char* value;
        // Empty where the damage leaves not even the first count readable.
        std::optional<std::int64_t> reallocated;  // what still reads
    };
    const std::vector<Case> cases{
        {"cut off after the first count", "x'0108'", 4},
        {"a varint that never ends", "x'01FFFFFFFFFFFFFFFFFFFFFF'", std::nullopt},
        {"a text where the counts belong", "'\x01\x02\x03'", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        // The value goes in as an SQL literal, a blob or a text. There is no WHERE because the
        // table holds a single row, and each case overwrites the damage of the one before.
        const std::string sql = std::string("UPDATE samples SET ata_counts = ") + c.value;
        const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
        // Closed before the result is checked, because a failing ASSERT returns at once and would
        // leave the connection open.
        sqlite3_close(raw);
        ASSERT_EQ(rc, SQLITE_OK);
        auto db = openFile();
        ASSERT_TRUE(db);
        const auto rows = db->rows(std::nullopt, std::nullopt);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].last.temperatureCelsius, 40);
        EXPECT_EQ(rows[0].last.dataUnitsWritten, 1000);
        EXPECT_EQ(rows[0].last.reallocatedSectors, c.reallocated);
        // The pending count follows the reallocated one in the column, so it is lost in every
        // case, even where the first still reads.
        EXPECT_FALSE(rows[0].last.pendingSectors.has_value());
    }
}

TEST_F(HistoryDatabaseTest, BringsAFirstVersionFileForwardKeepingEveryRow) {
    // SQLite creates the file but not the folders above it, and this test does not go through
    // openFile at first.
    std::filesystem::create_directories(file.parent_path());
    {
        std::ifstream in(fixture("history-v1.sql"));
        std::stringstream sql;
        sql << in.rdbuf();
        // A fixture that cannot be opened reads as an empty text, which SQLite would run without
        // an error. The test would then go on with an empty database.
        ASSERT_FALSE(sql.str().empty());
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        const int rc = sqlite3_exec(raw, sql.str().c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    // The values the old file holds. The ATA counts are left unset, because a file of that version
    // must give them as unknown.
    HistoryValues hourLast;
    hourLast.temperatureCelsius = 40;
    hourLast.healthPercent = 100;
    hourLast.percentageUsed = 1;
    hourLast.availableSpare = 100;
    hourLast.dataUnitsRead = 1800;
    hourLast.dataUnitsWritten = 900;
    hourLast.powerOnHours = 9;
    hourLast.powerCycles = 3;
    hourLast.unsafeShutdowns = 0;
    hourLast.mediaErrors = 0;
    hourLast.criticalWarning = 0;
    HistoryValues hourMin = hourLast;
    hourMin.temperatureCelsius = 38;
    hourMin.dataUnitsWritten = 888;
    HistoryValues hourMax = hourLast;
    hourMax.temperatureCelsius = 43;
    HistoryValues sample = hourLast;
    sample.temperatureCelsius = 41;
    sample.healthPercent = 99;
    sample.percentageUsed = 2;
    sample.dataUnitsRead = 2000;
    sample.dataUnitsWritten = 1000;
    sample.powerOnHours = 10;
    // Counted in hours since 1970: 489936 * 3600 = 1763769600, exactly 40 days before kStart.
    const HistoryTime hourTime = 489936 * 3600;
    // Run before and after the upgrade with the same expectations. A failing ASSERT in here leaves
    // only the lambda, so the test itself goes on.
    const auto expectOldRows = [&](const HistoryDatabase& db) {
        const auto rows = db.rows(std::nullopt, std::nullopt);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows[0].isHour);
        EXPECT_EQ(rows[0].time, hourTime);
        EXPECT_EQ(rows[0].last, hourLast);
        EXPECT_EQ(rows[0].minimum, hourMin);
        EXPECT_EQ(rows[0].maximum, hourMax);
        EXPECT_FALSE(rows[1].isHour);
        EXPECT_EQ(rows[1].time, kStart);
        EXPECT_EQ(rows[1].last, sample);
        EXPECT_EQ(db.events(std::nullopt).size(), 1u);
    };
    {
        // A reader takes the file as it stands; the newer columns are unknown.
        auto reader = HistoryDatabase::open(file, HistoryDatabase::Access::readOnly);
        ASSERT_TRUE(reader.database);
        // Opening for reading must not upgrade the file. The version is still 1, and the writer
        // below has the whole step left to do.
        EXPECT_EQ(reader.database->schemaVersion(), 1);
        expectOldRows(*reader.database);
    }
    {
        auto db = openFile();
        ASSERT_TRUE(db);
        // Opening for writing brings the file up to the current version before any row is read or
        // recorded.
        EXPECT_EQ(db->schemaVersion(), HistoryDatabase::kSchemaVersion);
        expectOldRows(*db);
        // The disk it knew goes on where it left off: a sample inside the
        // gap is a repeat, and an ATA disk records its counts.
        auto repeat = sampleOf("S-OLD", kStart + 10);
        auto ata = historySamples(fixtureDisks("ata-warm.machine.json"), kStart + kGap);
        ASSERT_EQ(ata.size(), 1u);
        ASSERT_EQ(db->record({repeat, ata[0]}, kGap), HistoryProblem::none);
    }
    auto db = openFile();
    ASSERT_TRUE(db);
    const auto rows = db->rows(std::string("S-OLD"), std::nullopt);
    // Still the hour and the one sample: the repeat 10 s later was dropped, so the time of the
    // last stored sample came through the upgrade.
    ASSERT_EQ(rows.size(), 2u);
    const auto ata = db->rows(std::string("Z504ABCD"), std::nullopt);
    ASSERT_EQ(ata.size(), 1u);
    // The counts were written into the upgraded file and read after another opening, so the new
    // column is there on disk.
    EXPECT_EQ(ata[0].last, ataCases()[0].values);
}

}  // namespace
}  // namespace korvane
