/*
 * Drives the history recorder end to end on a simulated clock: scripted disks go in through the
 * provider, the store probes them on each refresh, and the recorder writes the readings to an
 * SQLite file in a scratch folder. Recording begins with store->start(); after that, advance()
 * moves time and settle() runs the queued work, so results may be checked only after settle(). The
 * tests compare what comes back through historyOf(), the reported problems and the bytes on disk.
 * They cover folding old samples into hours, switching history off, a locked file, a linked folder
 * and clearing.
 */
#include "store/history_recorder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "store/manual_scheduler.h"
#include "tests/history/history_test_support.h"
#include "tests/report/golden.h"
#include "tests/store/store_fakes.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// The temperature field is in Kelvin, so 30 °C is stored as 303. The serial doubles as the key the
// tests pass to historyOf().
PhysicalDisk nvmeDisk(const std::string& serial, int celsius, std::uint64_t written) {
    PhysicalDisk disk = testing::diskNamed("nvme-" + serial);
    disk.serialNumber = serial;
    disk.smart = NVMeSmartSnapshot{};
    disk.smart->temperatureKelvin = static_cast<std::uint16_t>(celsius + 273);
    disk.smart->availableSpare = 100;
    disk.smart->availableSpareThreshold = 10;
    disk.smart->dataUnitsWrittenLo = written;
    return disk;
}

class HistoryRecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults->setObject("en", AppSettings::kLanguageKey);
        defaults->setInteger(600, AppSettings::kRefreshIntervalKey);
        settings = std::make_shared<AppSettings>(defaults);
        provider->setDisks({nvmeDisk("A", 30, 0), nvmeDisk("B", 50, 1)});
        DiskMonitorStore::Services services;
        services.scheduler = scheduler;
        // Wall time is kStart plus what the scheduler has elapsed, so 600 s of advance() moves
        // sample times by exactly 600 s. The raw pointer stays valid because scheduler is declared
        // before store, and members are destroyed in reverse order.
        services.wallClock = [clock = scheduler.get()] {
            return WallTime{} + std::chrono::seconds(testing::kStart) +
                   std::chrono::duration_cast<WallClock::duration>(clock->elapsed());
        };
        store = DiskMonitorStore::create(settings, provider, std::move(services));
        recorder = HistoryRecorder::create(store, scheduler, file);
        recorder->setOnProblem([this](HistoryProblem problem) { reported.push_back(problem); });
    }

    // Probe, publish, record, and the recorder's answer.
    void settle() {
        // Follow-up work queued during one pass needs another pass to run. Too few passes would
        // leave a write or an answer pending when the test checks it.
        for (int i = 0; i < 3; ++i) {
            scheduler->runBackground();
            scheduler->run();
        }
    }
    DiskHistory historyOf(const std::string& key) {
        DiskHistory result;
        // The callback writes into a local by reference, so settle() has to deliver the answer
        // before this returns. Until then result is an empty history.
        recorder->loadHistory(key, [&result](DiskHistory history) { result = std::move(history); });
        settle();
        return result;
    }

    testing::ScratchFolder folder;
    // The korvane subfolder is left for the recorder to make, which lets a test put a link in its
    // place first.
    std::filesystem::path file = folder.path() / "korvane" / "history.sqlite3";
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<testing::MemoryDefaults> defaults = std::make_shared<testing::MemoryDefaults>();
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<testing::ScriptedProvider> provider =
        std::make_shared<testing::ScriptedProvider>();
    std::shared_ptr<DiskMonitorStore> store;
    std::shared_ptr<HistoryRecorder> recorder;
    std::vector<HistoryProblem> reported;
};

TEST_F(HistoryRecorderTest, RecordsEveryTickAndFoldsWhatIsOlderThanThirtyDays) {
    store->start();
    settle();
    constexpr int kTicks = 31 * 24 * 6;  // 31 days of ten-minute refreshes
    for (int tick = 1; tick <= kTicks; ++tick) {
        // New values go in before the clock moves, so the probe for this tick reads them. The
        // written counter equals the tick number, which identifies the newest row below.
        provider->setDisks(
            {nvmeDisk("A", 30 + tick % 6, static_cast<std::uint64_t>(tick)), nvmeDisk("B", 50, 1)});
        scheduler->advance(600s);
        settle();
        if (tick == 10) {
            // A refresh by hand a minute after the tick adds no sample.
            scheduler->advance(60s);
            store->refresh(true);
            settle();
        }
    }
    EXPECT_TRUE(reported.empty());
    // The extra 60 s comes from the refresh by hand at tick 10, which shifts the later ticks off
    // the ten-minute grid.
    const HistoryTime now = testing::kStart + 60 + kTicks * 600;
    // Rounding down to a whole hour keeps an hour from being split between folded and raw rows.
    // Here now is 31 days and 60 s after the start, so the cut falls exactly one day after it.
    const HistoryTime cut = (now - HistoryDatabase::kRawKeepSeconds) / 3600 * 3600;

    const auto history = historyOf("A");
    ASSERT_FALSE(history.rows.empty());
    std::size_t hours = 0;
    std::size_t samples = 0;
    for (const auto& row : history.rows) {
        if (row.isHour) {
            ++hours;
            EXPECT_LT(row.time, cut);
            EXPECT_EQ(row.time % 3600, 0);
            EXPECT_EQ(row.maximum.temperatureCelsius.value_or(0) -
                          row.minimum.temperatureCelsius.value_or(0),
                      5);  // six ticks an hour of a six-step saw
        } else {
            ++samples;
            EXPECT_GE(row.time, cut);
        }
    }
    // The day past the cut is in hours, the last 30 days one sample per tick.
    EXPECT_EQ(hours, 24u);
    // Ticks 144 to 4464 lie past the cut, the first of them by 60 s: 2592060 / 600 gives 4320
    // whole steps, and the added one counts the sample that opens the first step.
    EXPECT_EQ(samples, static_cast<std::size_t>((now - cut) / 600) + 1);
    // Rows run from oldest to newest, so the last one carries the final tick's counter.
    EXPECT_EQ(history.rows.back().last.dataUnitsWritten, kTicks);
    ASSERT_FALSE(history.events.empty());
    EXPECT_EQ(history.events.front().kind, HistoryEventKind::firstSeen);
}

TEST_F(HistoryRecorderTest, KeepHistoryOffRecordsNothing) {
    settings->setKeepHistory(false);
    // A second AppSettings over the same defaults shows that the value was stored, not just held
    // in settings.
    EXPECT_FALSE(AppSettings(defaults).keepHistory());  // and it is kept
    store->start();
    settle();
    EXPECT_FALSE(std::filesystem::exists(file));
    settings->setKeepHistory(true);
    scheduler->advance(600s);
    settle();
    // Only the tick after switching on counts; the reading at the start was dropped, not held back
    // for later.
    EXPECT_EQ(historyOf("A").rows.size(), 1u);
}

TEST_F(HistoryRecorderTest, ALockedFileIsReportedOnceAndItsSamplesWrittenLater) {
    store->start();
    settle();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // An exclusive transaction on a second connection keeps the recorder from writing, whatever
    // journal mode the file uses.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 3; ++i) {
        scheduler->advance(600s);
        settle();
    }
    EXPECT_EQ(reported, std::vector<HistoryProblem>{HistoryProblem::locked});
    EXPECT_EQ(recorder->problem(), HistoryProblem::locked);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    scheduler->advance(600s);
    settle();
    EXPECT_EQ(recorder->problem(), HistoryProblem::none);
    // One row from the start, three from the locked ticks and one from the tick after the rollback
    // make five.
    EXPECT_EQ(historyOf("A").rows.size(), 5u);  // the three held back are there too
}

TEST_F(HistoryRecorderTest, AStateFolderThatIsALinkGetsNothingWritten) {
    // Someone else's folder, or a link to one: nothing goes there.
    const std::filesystem::path elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The link must be in place before start(); creating it would throw if the korvane folder
    // already existed.
    std::filesystem::create_directory_symlink(elsewhere, file.parent_path());
    store->start();
    settle();
    EXPECT_EQ(reported, std::vector<HistoryProblem>{HistoryProblem::unavailable});
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(HistoryRecorderTest, ClearHistoryLeavesNothingBehind) {
    // Enough refreshes that the pages of the file and its log hold the
    // serial number many times over, and damaged copies set aside earlier.
    PhysicalDisk traced = nvmeDisk("TRACE-SERIAL-4711", 40, 0);
    traced.model = "Traced Model 2TB";
    provider->setDisks({traced});
    store->start();
    settle();
    for (int tick = 1; tick <= 200; ++tick) {
        scheduler->advance(600s);
        settle();
    }
    const auto dir = file.parent_path();
    // Two names carry a timestamp; the third shares only the prefix and must survive, although it
    // holds the serial too.
    for (const char* name :
         {"history.sqlite3.corrupt-20250101T000000Z",
          "history.sqlite3.corrupt-20250101T000000Z-wal", "history.sqlite3.corrupt-notes.txt"}) {
        std::ofstream(dir / name) << "TRACE-SERIAL-4711";
    }
    const auto bytesOf = [&](const char* suffix) {
        return testing::readFile(file.string() + suffix);
    };
    // Without this check, the search after clearing could pass merely because the serial was never
    // stored as plain text. The log is included because recent pages can sit there before they
    // reach the main file.
    ASSERT_NE((bytesOf("") + bytesOf("-wal")).find("TRACE-SERIAL-4711"), std::string::npos);

    std::optional<HistoryProblem> outcome;
    recorder->clearHistory([&outcome](HistoryProblem problem) { outcome = problem; });
    settle();
    EXPECT_EQ(outcome, HistoryProblem::none);
    // Before it says cleared, neither the file nor its log holds a trace.
    for (const char* trace : {"TRACE-SERIAL-4711", "Traced Model"}) {
        EXPECT_EQ((bytesOf("") + bytesOf("-wal")).find(trace), std::string::npos) << trace;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        left.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted; '-' comes before '.', which puts
    // -shm and -wal ahead of the corrupt- name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"history.sqlite3", "history.sqlite3-shm",
                                              "history.sqlite3-wal",
                                              "history.sqlite3.corrupt-notes.txt"}));
    // The clock has not moved since clearing, so no new tick has added rows.
    EXPECT_TRUE(historyOf("TRACE-SERIAL-4711").rows.empty());
    EXPECT_TRUE(historyOf("TRACE-SERIAL-4711").events.empty());
}

// The summary asked right before clearing is what the clearing removes.
TEST_F(HistoryRecorderTest, TheSummaryBeforeClearingIsWhatGoes) {
    std::optional<HistorySummary> empty;
    // Asked before start(), with nothing recorded, the summary must still answer: zero disks and
    // no starting time.
    recorder->summarize([&empty](HistorySummary summary) { empty = summary; });
    settle();
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->disks, 0u);
    EXPECT_EQ(empty->since, std::nullopt);

    store->start();
    settle();
    std::optional<HistorySummary> removed;
    std::optional<HistoryProblem> outcome;
    // Both requests are queued before settle(), so the summary has to be answered ahead of the
    // clearing; in the other order it would count nothing.
    recorder->summarize([&removed](HistorySummary summary) { removed = summary; });
    recorder->clearHistory([&outcome](HistoryProblem problem) { outcome = problem; });
    settle();
    EXPECT_EQ(outcome, HistoryProblem::none);
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->disks, 2u);
    // The clock was not advanced, so the samples of A and B date from kStart itself.
    EXPECT_EQ(removed->since, testing::kStart);
    EXPECT_GT(removed->bytes, 0u);
    EXPECT_TRUE(historyOf("A").rows.empty());
}

}  // namespace
}  // namespace korvane
