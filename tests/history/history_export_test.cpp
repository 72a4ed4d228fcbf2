// korvane-report --history: the dates it takes, the CSV and JSON it writes,
// and the command itself on a history it may only read.
#include "tools/korvane-report/history_export.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

#include "tests/history/history_test_support.h"
#include "tests/report/golden.h"
#include "tests/report/run_tool.h"
#include "tools/history-synth/synthetic_history.h"
#include "tools/korvane-report/cli.h"

namespace korvane {
namespace {

using cli::historyTimeFromText;
using cli::historyTimeText;

TEST(HistoryExport, ReadsAndWritesUtcTimes) {
    struct Case {
        const char* text;
        std::optional<HistoryTime> time;
    };
    const std::vector<Case> cases{
        {"2026-01-01", testing::kStart},      {"1970-01-01T00:00Z", 0},
        {"2024-02-29T23:59:59Z", 1709251199}, {"2025-02-29", std::nullopt},  // not a leap year
        {"2026-13-01", std::nullopt},         {"2026-03-01T24:00Z", std::nullopt},
        {"2026-03-01T12:00", std::nullopt},  // no zone: refused, not guessed
        {"2026-3-1", std::nullopt},           {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(historyTimeFromText(c.text), c.time);
    }
    EXPECT_EQ(historyTimeText(1709251199), "2024-02-29T23:59:59Z");
    EXPECT_EQ(historyTimeText(testing::kStart), "2026-01-01T00:00:00Z");
}

TEST(HistoryExport, CsvQuotesDeviceTextsAndGivesRangesOnlyToHours) {
    cli::HistoryExport history;
    history.disks = {HistoryDisk{"S1", "nvme0n1", "Vendor \"Fast\", 1TB", 0, 0}};
    HistoryRow sample;
    sample.diskKey = "S1";
    sample.time = testing::kStart;
    sample.last = testing::sampleOf("S1", 0, 41).values;
    sample.minimum = sample.maximum = sample.last;
    HistoryRow hour = sample;
    hour.isHour = true;
    hour.minimum.temperatureCelsius = 35;
    hour.maximum.temperatureCelsius = 47;
    hour.last.mediaErrors.reset();
    history.rows = {hour, sample};
    const std::string csv = cli::renderHistoryCsv(history);
    const std::string header = csv.substr(0, csv.find('\n'));
    EXPECT_TRUE(
        header.starts_with("disk_key,disk_id,model,time,resolution,verdict,"
                           "temperature_c,temperature_c_min,temperature_c_max,"));
    EXPECT_NE(csv.find("\nS1,nvme0n1,\"Vendor \"\"Fast\"\", 1TB\",2026-01-01T00:00:00Z,hour,"
                       "unknown,41,35,47,100,100,100,"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(",sample,unknown,41,,,100,,,"), std::string::npos) << csv;
    // An unknown value is an empty field, never a zero.
    EXPECT_NE(csv.find(",hour,"), std::string::npos);
    EXPECT_NE(csv.find(",0,0,0,,0,0,0,0,0,"), std::string::npos) << csv;
}

TEST(HistoryExport, CarriesTheAtaCountsInCsvAndJson) {
    cli::HistoryExport history;
    history.disks = {HistoryDisk{"Z1", "sda", "Spinning 3TB", 0, 0}};
    HistoryRow hour;
    hour.diskKey = "Z1";
    hour.time = testing::kStart;
    hour.isHour = true;
    hour.verdict = StatusSeverity::caution;
    hour.last.temperatureCelsius = 55;
    hour.last.reallocatedSectors = 8;
    hour.last.reallocationEvents = 2;
    hour.last.pendingSectors = 1;
    hour.last.offlineUncorrectable = 0;
    hour.minimum = hour.maximum = hour.last;
    hour.maximum.pendingSectors = 3;
    history.rows = {hour};

    const std::string csv = cli::renderHistoryCsv(history);
    const std::string header = csv.substr(0, csv.find('\n'));
    EXPECT_TRUE(header.ends_with(
        ",critical_warning,critical_warning_min,critical_warning_max,"
        "reallocated_sectors,reallocated_sectors_min,reallocated_sectors_max,"
        "reallocation_events,reallocation_events_min,reallocation_events_max,"
        "pending_sectors,pending_sectors_min,pending_sectors_max,"
        "offline_uncorrectable,offline_uncorrectable_min,offline_uncorrectable_max,"
        "reported_uncorrectable,reported_uncorrectable_min,reported_uncorrectable_max"))
        << header;
    // Ten NVMe values unknown (three fields each), then 5, 196, 197, 198 and no 187.
    EXPECT_TRUE(csv.ends_with(",hour,warm,55,55,55" + std::string(30, ',') +
                              ",8,8,8,2,2,2,1,1,3,0,0,0,,,\n"))
        << csv;

    const auto json = nlohmann::json::parse(cli::renderHistoryJson(history));
    const auto& row = json["disks"][0]["samples"][0];
    EXPECT_EQ(row["values"]["reallocated_sectors"], 8);
    EXPECT_EQ(row["values"]["pending_sectors"], 1);
    EXPECT_EQ(row["maximum"]["pending_sectors"], 3);
    EXPECT_TRUE(row["values"]["reported_uncorrectable"].is_null());
    EXPECT_TRUE(row["values"]["percentage_used"].is_null());
}

class HistoryExportCommand : public ::testing::Test {
  protected:
    testing::ToolRun run(const std::vector<std::string>& arguments) {
        return testing::runTool(
            KORVANE_REPORT_BIN, arguments,
            {{"XDG_STATE_HOME", folder.path().string()}, {"HOME", folder.path().string()}});
    }
    std::string contents() const { return testing::readFile(file.string()); }

    testing::ScratchFolder folder;
    std::filesystem::path state = folder.path() / "korvane";
    std::filesystem::path file = state / "history.sqlite3";
};

TEST_F(HistoryExportCommand, ReadsAHistoryInAReadOnlyFolderAndChangesNothing) {
    std::filesystem::create_directories(state);
    const bool mounted = ::mount("tmpfs", state.c_str(), "tmpfs", 0, "size=8m") == 0;
    if (!mounted) {
        GTEST_SKIP() << "cannot mount a tmpfs";
    }
    SyntheticHistoryOptions options;
    options.disks = 2;
    options.days = 2;
    options.end = testing::kStart + 2 * 24 * 3600;
    ASSERT_EQ(writeSyntheticHistory(file, options), HistoryProblem::none);
    ASSERT_EQ(::mount("tmpfs", state.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, ""), 0);
    const std::string before = contents();

    const auto result = run({"--history", "--format", "json", "--disk", syntheticSerial(1),
                             "--since", "2026-01-02T23:00Z"});
    const std::string after = contents();
    const auto files = std::distance(std::filesystem::directory_iterator(state),
                                     std::filesystem::directory_iterator());
    ::umount2(state.c_str(), MNT_DETACH);
    EXPECT_EQ(after, before);
    EXPECT_EQ(files, 1);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto document = nlohmann::json::parse(result.out);
    ASSERT_EQ(document["disks"].size(), 1u);
    EXPECT_EQ(document["disks"][0]["key"], syntheticSerial(1));
    EXPECT_EQ(document["disks"][0]["samples"].size(), 12u);  // the last hour's samples
    EXPECT_EQ(document["disks"][0]["samples"][0]["time"], "2026-01-02T23:00:00Z");
}

TEST_F(HistoryExportCommand, SaysWhatIsWrongAndWritesNothingItCannotRead) {
    // No history yet: an empty export, not an error.
    const auto empty = run({"--history"});
    EXPECT_EQ(empty.exitStatus, 0) << empty.err;
    EXPECT_TRUE(empty.out.starts_with("disk_key,"));
    EXPECT_FALSE(std::filesystem::exists(file));

    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        const char* message;
    };
    const std::vector<Case> cases{
        {{"--history", "--format", "text"}, 2, "--history writes csv or json"},
        {{"--format", "csv"}, 2, "--format csv needs --history"},
        {{"--history", "--since", "yesterday"}, 2, "unknown date 'yesterday'"},
        {{"--history", "--watch"}, 2, "cannot be combined"},
        {{"--history", "--disk", "NOPE"}, 1, "no recorded disk with id 'NOPE'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }

    // A file from a newer Korvane is not read, and left as it was.
    ASSERT_TRUE(HistoryDatabase::open(file, HistoryDatabase::Access::readWrite).database);
    ASSERT_TRUE(testing::setSchemaVersion(file, 99));
    const std::string before = contents();
    const auto future = run({"--history", "--format", "json"});
    EXPECT_EQ(future.exitStatus, 1);
    EXPECT_NE(future.err.find("future_version"), std::string::npos) << future.err;
    EXPECT_EQ(contents(), before);
}

}  // namespace
}  // namespace korvane
