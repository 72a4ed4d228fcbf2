// korvane-report --history: the dates it takes, the CSV and JSON it writes,
// and the command itself on a history it may only read.
#include "tools/korvane-report/history_export.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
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

// A time may be a bare date, meaning midnight, or carry minutes or seconds followed by Z. Writing
// always gives the long form, so "2026-01-01" comes back with its time and zone.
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

// Each value has three columns: the value, its minimum and its maximum. An hour fills all three,
// while a sample leaves the last two empty, although its row in memory has a minimum and maximum
// as well.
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
    // Only the last value is unknown. The minimum and maximum stay at 0, so the three fields read
    // as an empty one followed by two zeros.
    hour.last.mediaErrors.reset();
    history.rows = {hour, sample};
    const std::string csv = cli::renderHistoryCsv(history);
    const std::string header = csv.substr(0, csv.find('\n'));
    EXPECT_TRUE(
        header.starts_with("disk_key,disk_id,model,time,resolution,verdict,"
                           "temperature_c,temperature_c_min,temperature_c_max,"));
    // The model holds a comma and quotes, so the field is quoted and each quote inside it doubled.
    // The verdict was never set and reads "unknown".
    EXPECT_NE(csv.find("\nS1,nvme0n1,\"Vendor \"\"Fast\"\", 1TB\",2026-01-01T00:00:00Z,hour,"
                       "unknown,41,35,47,100,100,100,"),
              std::string::npos)
        << csv;
    // 41 with two empty range fields, then 100 with two empty ones.
    EXPECT_NE(csv.find(",sample,unknown,41,,,100,,,"), std::string::npos) << csv;
    // An unknown value is an empty field, never a zero.
    EXPECT_NE(csv.find(",hour,"), std::string::npos);
    // The empty field is the unknown last value. The two zeros after it are its range, and the
    // three that follow belong to the critical warning.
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
    // The ATA columns come after all the others, so the places of the earlier columns do not
    // depend on them.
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
    // The last value is 1 and the highest 3, so values and maximum cannot be mixed up unnoticed.
    EXPECT_EQ(row["values"]["pending_sectors"], 1);
    EXPECT_EQ(row["maximum"]["pending_sectors"], 3);
    // What is an empty field in CSV is null in JSON, so the key is there even for an unknown
    // value.
    EXPECT_TRUE(row["values"]["reported_uncorrectable"].is_null());
    EXPECT_TRUE(row["values"]["percentage_used"].is_null());
}

TEST(HistoryExport, DeviceTextsReachNeitherATerminalNorASpreadsheetAsCommands) {
    struct Case {
        const char* name;
        std::string text;
        std::string csvField;  // what the CSV holds for it
    };
    // In CSV a text that starts like a formula gets an apostrophe in front, and control or
    // direction characters become U+FFFD. Quoting comes after that, so the formula's apostrophe
    // stands inside the quotes. Some literals are split in two because a \x escape takes in every
    // hex digit after it: "\x7FB" would be one escape, not a delete followed by B.
    const std::vector<Case> cases{
        {"a formula", "=HYPERLINK(\"http://x.example\",\"Open\")",
         "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"Open\"\")\""},
        {"a sum", "=1+1", "'=1+1"},
        {"a plus", "+1", "'+1"},
        {"a minus", "-2+3", "'-2+3"},
        {"an at", "@SUM(A1)", "'@SUM(A1)"},
        {"a tab first", "\tX", "\uFFFDX"},
        {"a carriage return first", "\rX", "\uFFFDX"},
        {"an escape", "A\x1b[31mB", "A\uFFFD[31mB"},
        {"a C1 introducer",
         "A\xC2\x9B"
         "31mB",
         "A\uFFFD31mB"},
        {"a right-to-left override", "A\u202EB", "A\uFFFDB"},
        {"a line separator", "A\u2028B", "A\uFFFDB"},
        {"a delete",
         "A\x7F"
         "B",
         "A\uFFFDB"},
        {"not UTF-8",
         "A\xFF\xFE"
         "B",
         "A\uFFFD\uFFFDB"},
        {"a plain name", "Samsung SSD 990 PRO 2TB", "Samsung SSD 990 PRO 2TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli::HistoryExport history;
        // As the model and as the serial number the disk is known by.
        history.disks = {HistoryDisk{c.text, "nvme0n1", c.text, testing::kStart, testing::kStart}};
        HistoryRow row;
        row.diskKey = c.text;
        row.time = testing::kStart;
        row.last = row.minimum = row.maximum = testing::sampleOf("S", 0).values;
        history.rows = {row};
        HistoryEvent event;
        event.diskKey = c.text;
        event.time = testing::kStart;
        history.events = {event};

        const std::string csv = cli::renderHistoryCsv(history);
        // The leading line break ties the match to the start of a row, so one search covers both
        // the key and the model with the id between them.
        EXPECT_NE(csv.find("\n" + c.csvField + ",nvme0n1," + c.csvField + ",2026-01-01T00:00:00Z,"),
                  std::string::npos)
            << csv;
        const std::string json = cli::renderHistoryJson(history);
        for (const std::string& output : {csv, json}) {
            // None of these may appear as raw bytes, in the layout either: a JSON text indented
            // with tabs would fail here.
            for (const char* raw : {"\x1b", "\xC2\x9B", "\u202E", "\u2028", "\x7F", "\xFF", "\t"}) {
                EXPECT_EQ(output.find(raw), std::string::npos);
            }
        }
        // JSON keeps the text exactly where it is UTF-8, escaped.
        const auto document = nlohmann::json::parse(json, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << json;
        // Invalid bytes become U+FFFD, as in CSV; everything else reads back exactly.
        const bool utf8 = c.text.find('\xFF') == std::string::npos;
        EXPECT_EQ(document["disks"][0]["model"], utf8 ? c.text : c.csvField);
        EXPECT_EQ(document["disks"][0]["key"], document["disks"][0]["model"]);
        // The row and the event are matched to the disk by its key. Both must still be found when
        // the key was changed on its way out.
        EXPECT_EQ(document["disks"][0]["samples"].size(), 1u);
        EXPECT_EQ(document["disks"][0]["events"].size(), 1u);
    }
}

// Runs the real program against a history in a scratch folder.
class HistoryExportCommand : public ::testing::Test {
  protected:
    // Both variables point at the scratch folder, so the tool finds its state in the folder's
    // "korvane" and never touches the history of the user running the tests.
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
    // Mounting takes privileges that many test runs lack, so a failure here skips the test.
    const bool mounted = ::mount("tmpfs", state.c_str(), "tmpfs", 0, "size=8m") == 0;
    if (!mounted) {
        GTEST_SKIP() << "cannot mount a tmpfs";
    }
    SyntheticHistoryOptions options;
    options.disks = 2;
    options.days = 2;
    options.end = testing::kStart + 2 * 24 * 3600;
    ASSERT_EQ(writeSyntheticHistory(file, options), HistoryProblem::none);
    // A read-only mount stops even root from writing, which file permissions would not. The
    // history has to be written before this point.
    ASSERT_EQ(::mount("tmpfs", state.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, ""), 0);
    const std::string before = contents();

    const auto result = run({"--history", "--format", "json", "--disk", syntheticSerial(1),
                             "--since", "2026-01-02T23:00Z"});
    // Contents and file count are taken before the unmount takes the files out of sight. The
    // checks follow after it, so a failing one leaves no mount behind.
    const std::string after = contents();
    const auto files = std::distance(std::filesystem::directory_iterator(state),
                                     std::filesystem::directory_iterator());
    ::umount2(state.c_str(), MNT_DETACH);
    EXPECT_EQ(after, before);
    // Only the database itself: reading has left no journal or other helper file of SQLite next to
    // it.
    EXPECT_EQ(files, 1);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto document = nlohmann::json::parse(result.out);
    ASSERT_EQ(document["disks"].size(), 1u);
    EXPECT_EQ(document["disks"][0]["key"], syntheticSerial(1));
    // The history ends at midnight on 3 January, so from 23:00 on there are 3600 / 300 = 12
    // samples.
    EXPECT_EQ(document["disks"][0]["samples"].size(), 12u);  // the last hour's samples
    EXPECT_EQ(document["disks"][0]["samples"][0]["time"], "2026-01-02T23:00:00Z");
}

TEST_F(HistoryExportCommand, SaysWhatIsWrongAndWritesNothingItCannotRead) {
    // No history yet: an empty export, not an error.
    const auto empty = run({"--history"});
    EXPECT_EQ(empty.exitStatus, 0) << empty.err;
    EXPECT_TRUE(empty.out.starts_with("disk_key,"));
    // Asking for an export must not create the history it did not find.
    EXPECT_FALSE(std::filesystem::exists(file));

    struct Case {
        std::vector<std::string> arguments;
        // 2 for arguments that make no sense, 1 for a valid request that cannot be met.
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
    // The database opened in the line above was a temporary and is closed by now, so the version
    // is changed in a file nobody else has open.
    ASSERT_TRUE(testing::setSchemaVersion(file, 99));
    const std::string before = contents();
    const auto future = run({"--history", "--format", "json"});
    EXPECT_EQ(future.exitStatus, 1);
    EXPECT_NE(future.err.find("future_version"), std::string::npos) << future.err;
    // The tool may neither bring a newer file back to its own version nor write to it in any other
    // way.
    EXPECT_EQ(contents(), before);
}

// Each kind of damage must end in exit status 1 and a message that names the trouble, and an
// output file that already exists must keep its contents.
TEST_F(HistoryExportCommand, ADamagedFileStopsTheExportAndSaysWhere) {
    SyntheticHistoryOptions options;
    options.disks = 2;
    options.days = 20;
    options.end = testing::kStart + 20 * 24 * 3600;
    ASSERT_EQ(writeSyntheticHistory(file, options), HistoryProblem::none);
    // Makes sure that pages 100 to 105, overwritten in the first case, lie well inside the file.
    ASSERT_GT(std::filesystem::file_size(file), 120u * 4096);
    const auto complete = run({"--history"});
    ASSERT_EQ(complete.exitStatus, 0) << complete.err;
    const std::string intact = contents();

    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* message;
        bool nothingWritten;  // the header gave it away: checked before the first line
    };
    const std::vector<Case> cases{
        {"pages 100 to 105 overwritten",
         [&] {
             // Opened for reading and writing together, since opening for writing alone would
             // empty the file.
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             // SQLite counts pages from 1, so page 100 starts at 99 * 4096.
             out.seekp(99 * 4096);
             out << std::string(6 * 4096, '\x5a');
         },
         "the history is damaged: reading the rows of disk", false},
        // SQLite sees that the header counts more pages than there are.
        {"cut short by ten pages",
         [&] { std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4096 * 10); },
         "(corrupt: database disk image is malformed)", true},
        // SQLite reads on; the size, no whole number of pages, asks for the check.
        {"cut inside its last page",
         [&] { std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3996); },
         "(corrupt: quick_check: *** in database main *** On tree page", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Every case starts from the intact file. The scope closes the stream, so all bytes
            // are written before the damage is done.
            std::ofstream restore(file, std::ios::binary | std::ios::trunc);
            restore << intact;
        }
        // In the last case 4096 - 3996 = 100 bytes of the final page remain, which is what makes
        // the size uneven.
        c.damage();
        const std::string damaged = contents();
        for (const std::string format : {"csv", "json"}) {
            SCOPED_TRACE(format);
            const auto result = run({"--history", "--format", format});
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            // On standard output, rows written before the damage was met cannot be taken back, so
            // the output may be partial but must be shorter than a complete one.
            EXPECT_LT(result.out.size(), complete.out.size());
            if (c.nothingWritten) {
                EXPECT_EQ(result.out, "");
            }
            // A file asked for is not replaced by half an export.
            const auto output = folder.path() / ("export." + format);
            // The temporary stream closes at the end of the statement, so the text is in the file
            // when the tool starts.
            std::ofstream(output) << "before";
            const auto toFile = run({"--history", "--format", format, "--output", output.string()});
            EXPECT_EQ(toFile.exitStatus, 1);
            EXPECT_NE(toFile.err.find(c.message), std::string::npos) << toFile.err;
            EXPECT_EQ(testing::readFile(output.string()), "before");
        }
        // The state folder and the two outputs: no temporary file left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                                std::filesystem::directory_iterator()),
                  3);
        // The export does not try to repair what it reads.
        EXPECT_EQ(contents(), damaged);
    }
}

TEST_F(HistoryExportCommand, ReadsOnlyARegularFileInARealFolderOfThisUser) {
    const std::filesystem::path elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    SyntheticHistoryOptions options;
    options.disks = 1;
    options.days = 1;
    options.end = testing::kStart + 24 * 3600;
    // A sound history, so the tool can refuse the two links only for what they are and not for
    // what they lead to.
    ASSERT_EQ(writeSyntheticHistory(elsewhere / "history.sqlite3", options), HistoryProblem::none);
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* message;
    };
    const std::vector<Case> cases{
        // A FIFO waited for a writer for ever.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is a FIFO"},
        {"a link", [&] { std::filesystem::create_symlink(elsewhere / "history.sqlite3", file); },
         "is a symbolic link"},
        {"a linked folder", [&] { std::filesystem::create_directory_symlink(elsewhere, state); },
         "is a symbolic link, not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a planted link itself and not what it points to, so the history in the other
        // folder survives for the cases that follow.
        std::filesystem::remove_all(state);
        // The link takes the place of the state folder, and creating it would fail if a folder of
        // that name existed.
        if (std::string(c.name) != "a linked folder") {
            std::filesystem::create_directories(state);
        }
        c.plant();
        // Calls the tool directly to set a limit of 10 s. Opening a FIFO for reading normally
        // blocks until a writer comes, and none does here.
        const auto result = testing::runTool(
            KORVANE_REPORT_BIN, {"--history"},
            {{"XDG_STATE_HOME", folder.path().string()}, {"HOME", folder.path().string()}}, {},
            std::chrono::seconds(10));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
}  // namespace korvane
