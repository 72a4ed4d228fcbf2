// The korvane-report executable end to end: the recorded fixture machines in
// every format, its exit statuses and messages, the stored preferences and
// the independence of the process locale.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/report/golden.h"
#include "tests/report/promtool.h"
#include "tests/report/run_tool.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::expectMatchesGolden;
using testing::readFile;
using testing::runTool;
using testing::sourceDir;
using testing::splitLines;
using testing::ToolRun;
using testing::withRunReadTimes;

// The build passes in the path of the executable as a macro, so every run in these tests starts
// that exact binary.
constexpr const char* kTool = KORVANE_REPORT_BIN;
// As long as a printed time (19 characters), so a golden text with it keeps the layout of a real
// report.
constexpr std::string_view kPlaceholder = "YYYY-MM-DD hh:mm:ss";
// Applies to run() and to the closed pipe runs, where a watch could otherwise go on forever.
constexpr std::chrono::milliseconds kTimeLimit{20'000};

// Collects the recorded machines by file name, so a new recording dropped into the folder joins
// the golden tests without a change here.
std::vector<fs::path> fixtureMachines() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(sourceDir()) / "tests/fixtures")) {
        const std::string name = entry.path().filename().string();
        // The suffix is 13 characters long; asking for more leaves out a file named just
        // ".machine.json", whose golden files would have an empty stem.
        if (name.size() > 13 && name.ends_with(".machine.json")) {
            files.push_back(entry.path());
        }
    }
    // directory_iterator gives no fixed order; sorting makes the runs and their failures come in
    // the same order on every system.
    std::sort(files.begin(), files.end());
    return files;
}

// The test drive database, which the recorded machines' drives are read
// with, so that the reports do not depend on the system's database.
std::string testDriveDatabase() {
    // A plain path without a check: a missing file shows up only in what the tool then reports.
    return sourceDir() + "/tests/fixtures/drivedb/drivedb.h";
}

// The text with the source folder taken out of the paths it names.
std::string withoutSourceDir(std::string text) {
    // The slash belongs to the prefix, so what remains is a relative path such as
    // "tests/fixtures/drivedb/drivedb.h" and the golden files fit any checkout folder.
    const std::string prefix = sourceDir() + "/";
    // After an erase the following text moves up to the same position, so the search goes on from
    // there and not one further. Each round shortens the text, so the loop ends.
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
        text.erase(at, prefix.size());
    }
    return text;
}

std::string fixture(std::string_view name) {
    return sourceDir() + "/tests/fixtures/" + std::string(name) + ".machine.json";
}

// Reads the numbers from fixed columns and checks neither the separators nor the ranges, so
// callers must establish the shape first: by the regular expression for reports, by the length for
// JSON.
std::chrono::sys_seconds parseUtc(const std::string& text) {
    // yyyy-MM-dd HH:mm:ss, in UTC (the runs set TZ=UTC).
    using namespace std::chrono;
    // std::stoi throws when the piece has no leading digit, which ends the test with an error
    // instead of giving a wrong time.
    const auto number = [&](std::size_t at, std::size_t length) {
        return std::stoi(text.substr(at, length));
    };
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    // The date becomes a count of days since the epoch and the time of day is added to it: for
    // "2024-05-06 07:08:09" the pieces at 11, 14 and 17 are 7, 8 and 9.
    return sys_days{date} + hours{number(11, 2)} + minutes{number(14, 2)} + seconds{number(17, 2)};
}

// Checks every generation line of the reports (each must hold the time of the
// run) and replaces its time with a placeholder, so the rest compares exactly.
std::string withGenerationLinesApart(const std::string& text, std::chrono::sys_seconds before,
                                     std::chrono::sys_seconds after, std::size_t* count) {
    // Group 1 is the label with its padding, group 2 the time. The label is put back as printed,
    // so a change in its wording or spacing still fails the comparison. Being static, the
    // expression is compiled once for all calls.
    static const std::regex generated(
        R"(^(Generated: +|生成时间:  )(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)$)");
    std::string out;
    *count = 0;
    for (const auto& line : splitLines(text)) {
        std::smatch match;
        if (std::regex_match(line, match, generated)) {
            const auto at = parseUtc(match[2].str());
            // Both bounds are inclusive. EXPECT and not ASSERT, because the fatal form can only be
            // used in a function that returns void.
            EXPECT_LE(before, at) << line;
            EXPECT_LE(at, after) << line;
            out += match[1].str() + std::string(kPlaceholder) + "\n";
            ++*count;
        } else {
            out += line + "\n";
        }
    }
    return out;
}

// Gives each test a private home folder and a fixed environment, and offers two ways to run the
// tool: run() hands back the raw result for tests about statuses and messages, runReports()
// demands success and returns text that can be compared between runs.
class ReportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        home_ = fs::temp_directory_path() /
                ("korvane-report-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier process that was cut
        // short is cleared first.
        fs::remove_all(home_);
        // configFiles() walks this folder and would throw if it were missing; the korvane folder
        // inside it is left for writeDefaults() to create.
        fs::create_directories(home_ / "config");
    }
    void TearDown() override { fs::remove_all(home_); }

    // HOME and XDG_CONFIG_HOME both lead into the test's own folder, so the preferences of whoever
    // runs the tests play no part. TZ must stay UTC, since parseUtc() reads the printed times as
    // such.
    std::map<std::string, std::string> environment() const {
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", home_.string()},
                {"XDG_CONFIG_HOME", (home_ / "config").string()},
                {"TZ", "UTC"},
                {"LC_ALL", "C"}};
    }

    // A run that does not end in time (a watch that should have ended) is killed.
    ToolRun run(const std::vector<std::string>& arguments) const {
        // The empty fourth argument leaves the output where runTool captures it;
        // AFailedWriteIsAFailure names a file there instead.
        return runTool(kTool, arguments, environment(), {}, kTimeLimit);
    }

    // A run whose reports' generation lines were checked and set apart.
    std::string runReports(const std::vector<std::string>& arguments,
                           std::map<std::string, std::string> env = {}) const {
        // The given variables are laid over the fixed ones. A name that is already there gets the
        // new value, and an empty value sets the variable to empty and does not remove it.
        auto full = environment();
        for (auto& [name, value] : env) {
            full[name] = value;
        }
        // Reports print whole seconds, so the start is rounded down and the end up. A run started
        // at 10:00:00.7 may print 10:00:00, which would lie before an unrounded start.
        const auto before =
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const ToolRun result = runTool(kTool, arguments, full);
        const auto after =
            std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // Success must also be silent: a warning on the error stream fails each test that uses
        // this helper.
        EXPECT_EQ(result.err, "");
        std::size_t generationLines = 0;
        std::string text = withGenerationLinesApart(result.out, before, after, &generationLines);
        // Every report has one; reports are separated by one empty line.
        const auto lines = splitLines(result.out);
        // Reports are counted by their rule of exactly 48 equal signs, independently of the
        // generation lines, so a report that lost that line or printed it in another form is
        // noticed. Output with neither passes as zero and zero, which lets other formats come
        // through here too.
        const auto reports = static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line == std::string(48, '='); }));
        EXPECT_EQ(generationLines, reports);
        return text;
    }

    // Below XDG_CONFIG_HOME as environment() sets it; the two must change together or the tool
    // would not see what writeDefaults() writes.
    fs::path defaultsFile() const { return home_ / "config/korvane/defaults.json"; }
    void writeDefaults(const std::string& content) const {
        fs::create_directories(defaultsFile().parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the tool starts. Binary mode keeps the bytes exact for the later comparison with
        // readFile().
        std::ofstream(defaultsFile(), std::ios::binary) << content;
    }
    // Lists names only, of files and folders alike at every depth. That is enough to notice a file
    // the tool added or moved; changed content has to be checked separately.
    std::vector<std::string> configFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(home_ / "config")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path home_;
};

TEST_F(ReportCommand, FixtureMachinesInBothLanguages) {
    const auto machines = fixtureMachines();
    // Without this an empty or misplaced fixture folder would let the loop below pass without
    // testing anything.
    ASSERT_FALSE(machines.empty());
    for (const auto& machine : machines) {
        // Cuts the 13 characters of the suffix: "ata-drive-database.machine.json" has 31, which
        // leaves the 18 of "ata-drive-database" for the golden file name.
        const std::string stem = machine.filename().string().substr(
            0, machine.filename().string().size() - std::string_view(".machine.json").size());
        for (const char* language : {"en", "zh-Hans"}) {
            SCOPED_TRACE(stem + " " + language);
            expectMatchesGolden(
                "fixtures/" + stem + "." + language + ".txt",
                withoutSourceDir(runReports({"--machine", machine.string(), "--language", language,
                                             "--drive-database", testDriveDatabase()})));
        }
    }
}

TEST_F(ReportCommand, JsonAndPrometheusOfTheFixtureMachines) {
    for (const auto& machine : fixtureMachines()) {
        SCOPED_TRACE(machine.string());
        const auto before =
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const ToolRun json = run({"--machine", machine.string(), "--format", "json",
                                  "--drive-database", testDriveDatabase()});
        const auto after =
            std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now());
        ASSERT_EQ(json.exitStatus, 0) << json.err;
        // The ordered type keeps the keys as the tool wrote them, so the golden comparison covers
        // their order as well.
        auto document = nlohmann::ordered_json::parse(json.out);
        const std::string generatedAt = document["generatedAt"];
        // 19 characters of date and time and 6 of offset. It must hold before the substr calls
        // below, which throw when they start past the end.
        ASSERT_EQ(generatedAt.size(), 25u) << generatedAt;
        EXPECT_EQ(generatedAt.substr(19), "+00:00");
        std::string asReport = generatedAt.substr(0, 19);
        asReport[10] = ' ';
        EXPECT_LE(before, parseUtc(asReport));
        EXPECT_LE(parseUtc(asReport), after);
        // Replaced only after its value was checked against the time of the run, since no golden
        // file could hold it.
        document["generatedAt"] = std::string(kPlaceholder);
        const std::string stem = machine.stem().stem().string();
        // The document is written out anew with an indent of two, so the golden file fixes its
        // content and key order but not the white space the tool printed.
        expectMatchesGolden("fixtures/" + stem + ".json",
                            withoutSourceDir(document.dump(2) + "\n"));

        const ToolRun prometheus = run({"--machine", machine.string(), "--format", "prometheus",
                                        "--drive-database", testDriveDatabase()});
        const auto finished =
            std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now());
        ASSERT_EQ(prometheus.exitStatus, 0) << prometheus.err;
        // The lower bound is still the one taken before the JSON run; the window is a little wider
        // than needed but holds the whole Prometheus run.
        expectMatchesGolden("fixtures/" + stem + ".prom",
                            withRunReadTimes(prometheus.out, before.time_since_epoch().count(),
                                             finished.time_since_epoch().count()));
        // promtool gets the output as the tool printed it, before any times are replaced.
        const auto check = testing::promtoolCheck(prometheus.out);
        if (check.available) {
            EXPECT_TRUE(check.passed) << check.output;
        }
    }
    // Asked once more at the end, so the skip is reported only after every machine was compared
    // with its golden files.
    if (!testing::promtoolCheck("").available) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus); the expositions "
                        "were compared with their golden files only";
    }
}

TEST_F(ReportCommand, ExitStatusesAndMessages) {
    // Three machine files that go wrong at different stages: JSON cut off in the middle, sound
    // JSON with another format name, and a valid machine whose disks cannot be enumerated. The
    // first two count as bad input (status 2), the last as a failed probe (status 3).
    const fs::path malformed = home_ / "broken.machine.json";
    std::ofstream(malformed) << R"({"format": "korvane-machine/1", "entries": [)";
    const fs::path wrongFormat = home_ / "other.machine.json";
    std::ofstream(wrongFormat) << R"({"format": "something-else/2", "entries": []})";
    const fs::path unlisted = home_ / "unlisted.machine.json";
    std::ofstream(unlisted) << R"({"format": "korvane-machine/1", "enumeration": false,
                                   "entries": []})";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string errPart;
        std::string outPart;
    };
    // Status 2 stands for arguments or input that cannot be used, 1 for a disk that is not there,
    // 3 for a failed probe. The message parts are searched for, not compared whole; those ending
    // in a line break also fix where the message ends.
    const Case cases[] = {
        {{"--bogus"}, 2, "korvane-report: unknown option '--bogus'", ""},
        {{"--format", "yaml"}, 2, "unknown format 'yaml'", ""},
        {{"--machine", "/nonexistent/x.machine.json"}, 2, "/nonexistent/x.machine.json", ""},
        {{"--machine", malformed.string()}, 2, malformed.string(), ""},
        {{"--machine", wrongFormat.string()}, 2, wrongFormat.string(), ""},
        {{"--machine", fixture("laptop-internal-nvme-apfs"), "--disk", "nope"},
         1,
         "korvane-report: no disk with id 'nope'",
         ""},
        // A watch of a disk that is not there ends at once instead of waiting.
        {{"--machine", fixture("laptop-internal-nvme-apfs"), "--watch", "--disk", "nope"},
         1,
         "korvane-report: no disk with id 'nope'\n",
         ""},
        // Echoed texts are made safe to show.
        {{"--machine", fixture("laptop-internal-nvme-apfs"), "--disk", "x\x1b]0;owned\x07"},
         1,
         "no disk with id 'x\uFFFD]0;owned\uFFFD'",
         ""},
        {{"--format", "\x1b[2J"}, 2, "unknown format '\uFFFD[2J'", ""},
        // A probe that fails prints no report (an empty one would say there
        // are no disks), in every format.
        {{"--machine", unlisted.string()},
         3,
         "korvane-report: cannot read the disks: the disks could not be enumerated\n",
         ""},
        {{"--machine", unlisted.string(), "--format", "prometheus"},
         3,
         "cannot read the disks",
         ""},
        {{"--help"}, 0, "", "Usage: korvane-report"},
        {{"--version"}, 0, "", std::string("korvane-report ") + KORVANE_VERSION + "\n"},
        // Disks without SMART data are reported, not failed.
        {{"--machine", fixture("nvme-smart-failures")}, 0, "", "Korvane Disk Health Report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        // An empty part would be found in any text, so here it is taken to mean that nothing may
        // be said at all.
        if (c.errPart.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
        }
        // A failure must leave the output empty, so that a script reading it never takes part of a
        // report for a whole one.
        if (c.status != 0) {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
        // An empty part is found at position 0, so the failing cases pass here and are held by the
        // check for empty output above.
        EXPECT_NE(result.out.find(c.outPart), std::string::npos) << result.out;
    }
}

// The same drives read with the test database and with none (a file that is
// not there: Korvane's own table and libatasmart's facts): what the database
// knows of each model changes the values and the verdicts.
TEST_F(ReportCommand, TheDriveDatabaseSaysWhatEachModelsAttributesMean) {
    const std::string machine = fixture("ata-drive-database");
    // Runs the same machine with the given database and returns its disks by id, so the checks can
    // name a disk regardless of its place in the list.
    const auto disksOf = [&](const std::string& database) {
        const ToolRun json =
            run({"--machine", machine, "--format", "json", "--drive-database", database});
        EXPECT_EQ(json.exitStatus, 0) << json.err;
        EXPECT_EQ(json.err, "");
        std::map<std::string, nlohmann::json> disks;
        const nlohmann::json document = nlohmann::json::parse(json.out);
        for (const auto& disk : document["disks"]) {
            disks[disk["id"].get<std::string>()] = disk;
        }
        return disks;
    };
    auto known = disksOf(testDriveDatabase());
    // The home folder is fresh for each test, so this file is certain not to exist. disksOf() also
    // expects an empty error stream, so a missing database has to be accepted silently.
    auto unknown = disksOf((home_ / "no-such-drivedb.h").string());
    struct Case {
        const char* disk;
        const char* field;  // under "ata"
        nlohmann::json withDatabase;
        nlohmann::json without;
    };
    // The raw counts behind the values: 2073600 minutes / 60 = 34560 hours; 1000000 half-minutes /
    // 120 = 8333, rounded down; 10000 hours are 36000000 seconds, whose low 24 bits are 36000000 -
    // 2 * 16777216 = 2445568. Shifting by 25 multiplies by 32 MiB.
    const std::vector<Case> cases = {
        {"sda", "powerOnHours", 34560, 2073600},     // minutes, not hours
        {"sdb", "powerOnHours", 8333, 1000000},      // half-minutes
        {"sdb", "temperatureCelsius", 42, nullptr},  // tenths of a degree
        {"sdc", "powerOnHours", 10000, 2445568},  // seconds; Korvane reads the low 24 bits as hours
        {"sdg", "bytesWritten", 65536ULL << 25, 65536ULL * 512},  // 32 MiB units
        {"sdg", "bytesWrittenUnit", "32 MiB", "512-byte sectors"},
        {"sdh", "powerOnHours", 10000, 10000},  // libatasmart's facts, with or without
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.disk) + " " + c.field);
        // Indexing a missing key yields null here, so nullptr in the table matches a field that is
        // null as well as one that is absent.
        EXPECT_EQ(known[c.disk]["ata"][c.field], c.withDatabase);
        EXPECT_EQ(unknown[c.disk]["ata"][c.field], c.without);
    }
    // Joins the severity and the rule of each reason in the document's order, so one string
    // comparison fixes which rules fired, how often and in what order.
    const auto verdict = [](const nlohmann::json& disk) {
        std::string rules = disk["verdict"]["severity"].get<std::string>();
        for (const auto& reason : disk["verdict"]["reasons"]) {
            rules += " " + reason["rule"].get<std::string>();
        }
        return rules;
    };
    // 197 and 198 count something else on this model; the database warns
    // about one firmware only; the SSD's wear comes from its name.
    EXPECT_EQ(verdict(known["sdd"]), "good");
    // The rule appears twice because 197 and 198 each give a reason of their own when the database
    // does not explain them.
    EXPECT_EQ(verdict(unknown["sdd"]), "warm ata.attribute_count ata.attribute_count");
    EXPECT_EQ(verdict(known["sdf"]), "warm ata.drive_database_warning");
    EXPECT_EQ(verdict(known["sde"]), "good");
    // The same drive is good without the database, so its warning comes from the database alone
    // and not from its attributes.
    EXPECT_EQ(verdict(unknown["sdf"]), "good");
    EXPECT_EQ(verdict(known["sdg"]), "warm ata.wear_caution");
    EXPECT_EQ(known["sdg"]["verdict"]["healthPercent"], 15);
    EXPECT_EQ(verdict(known["sdh"]), "good") << "libatasmart: no sector counts on this firmware";
    EXPECT_EQ(known["sda"]["ata"]["driveDatabase"]["family"], "Korvane Test HDD, power-on minutes");
    // No family is expected for this drive even with the database, so what is known of it has to
    // come from libatasmart, as the next check confirms.
    EXPECT_EQ(known["sdh"]["ata"]["driveDatabase"]["family"], nullptr);
    EXPECT_TRUE(known["sdh"]["ata"]["libatasmartFacts"].get<bool>());
    EXPECT_EQ(unknown["sda"]["ata"]["driveDatabase"], nullptr);
}

TEST_F(ReportCommand, OneDiskById) {
    const std::string machine = fixture("external-pcie-thunderbolt-enclosure");
    const std::string all = runReports({"--machine", machine});
    const std::string one = runReports({"--machine", machine, "--disk", "disk5"});
    // The space after the name keeps a longer one, such as disk50, from matching.
    EXPECT_NE(one.find("/dev/disk5 "), std::string::npos);
    // A second report would begin with its title after an empty line; finding none shows that just
    // one was printed.
    EXPECT_EQ(one.find("\n\n" + std::string("Korvane")), std::string::npos);
    // The single report must appear word for word within the full output. This works because
    // runReports() has already replaced the times, which may differ between the two runs.
    EXPECT_NE(all.find(one.substr(0, one.size() - 1)), std::string::npos);
}

TEST_F(ReportCommand, AMaskedSerialKeepsWholeCharacters) {
    // The command carries its own grapheme rules: a combining accent, flags
    // and a family emoji each count as one character at either end.
    std::string machine = readFile(fixture("disk-image-and-virtual-disk"));
    // Fourteen characters as a reader counts them: four accented letters, the six of XYZ123, two
    // flags, a family and one more accented letter. Counting code points instead would cut the
    // family apart at its joiners.
    const std::string serial =
        "e\u0301e\u0301e\u0301e\u0301XYZ123\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"
        "\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301";
    const std::size_t at = machine.find("2113E5871234");
    // If the fixture's serial number ever changes, the test stops here; replace() would throw on a
    // position that was not found.
    ASSERT_NE(at, std::string::npos);
    machine.replace(at, 12, serial);
    const fs::path file = home_ / "clusters.machine.json";
    std::ofstream(file, std::ios::binary) << machine;

    const std::string text = runReports({"--machine", file.string(), "--mask-serial"});
    // Four characters stay at either end. The six between them appear as eight bullets, so the
    // bullets do not tell how many were hidden.
    const std::string masked =
        "e\u0301e\u0301e\u0301e\u0301\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"
        "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F468\u200D\U0001F469\u200D\U0001F467"
        "e\u0301";
    // The line break in the searched text makes sure that nothing follows the last kept character.
    EXPECT_NE(text.find("Serial Number:      " + masked + "\n"), std::string::npos) << text;
}

TEST_F(ReportCommand, OutputDoesNotDependOnTheProcessLocale) {
    const std::string machine = fixture("laptop-internal-nvme-apfs");
    const std::string plain = runReports({"--machine", machine});
    // The base environment sets LC_ALL to C, which outranks LANG and LC_NUMERIC, so each entry has
    // to replace it. The second empties it, which counts as unset and lets LANG and LANGUAGE take
    // effect.
    for (const auto& env : std::vector<std::map<std::string, std::string>>{
             {{"LC_ALL", "de_DE.UTF-8"}},
             {{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN:zh"}},
             {{"LC_ALL", "zh_CN.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}}}) {
        // The map is sorted by name, so the second entry is traced by its LANG value and not by
        // the empty LC_ALL.
        SCOPED_TRACE(env.begin()->second);
        EXPECT_EQ(runReports({"--machine", machine}, env), plain);
        const auto seconds = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
        // One pair of bounds encloses both Prometheus runs, so the times in either output can be
        // checked and replaced with the same call.
        const std::int64_t before = seconds();
        const std::string inLocale =
            runReports({"--machine", machine, "--format", "prometheus"}, env);
        const std::string plainPrometheus =
            runReports({"--machine", machine, "--format", "prometheus"});
        const std::int64_t after = seconds();
        EXPECT_EQ(withRunReadTimes(inLocale, before, after),
                  withRunReadTimes(plainPrometheus, before, after));
    }
    // `system` means English for the command.
    EXPECT_EQ(runReports({"--machine", machine, "--language", "system"},
                         {{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN"}}),
              runReports({"--machine", machine, "--language", "en"}));
}

TEST_F(ReportCommand, StoredPreferencesAreReadOverriddenAndNeverWritten) {
    const std::string machine = fixture("laptop-internal-nvme-apfs");
    // Must run before the preferences are written. It takes 55 as an option because the stored
    // file sets the same value, so the two outputs can be equal later on.
    const std::string english = runReports({"--machine", machine, "--warn", "55"});
    // Four settings that differ from the English reference or match its option, and a foreign key
    // that the tool has to leave in place.
    const std::string stored =
        R"({"korvane.language": "zh-Hans", "korvane.tempUnit": "F", "korvane.rawFormat": "dec",)"
        R"( "korvane.warningTempC": 55, "someone.else": [1, 2]})";
    writeDefaults(stored);
    const auto filesBefore = configFiles();

    const std::string chinese = runReports({"--machine", machine});
    EXPECT_NE(chinese.find("磁盘健康报告"), std::string::npos);
    EXPECT_NE(chinese.find(" °F"), std::string::npos);
    EXPECT_NE(chinese.find("RAW(DEC)"), std::string::npos);
    // Options win over the file for language, unit and raw format. No --warn is given, so the
    // texts agree only if the 55 still comes from the file.
    EXPECT_EQ(runReports({"--machine", machine, "--language", "en", "--unit", "C", "--raw", "hex"}),
              english);
    // The warning temperature reaches the JSON document, as the one chosen.
    const ToolRun json = run({"--machine", machine, "--format", "json"});
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["settings"]["warningTempCelsius"], 55);
    EXPECT_EQ(document["disks"][0]["warningTemperatureCelsius"], 55);
    EXPECT_EQ(document["disks"][0]["warningTemperatureSource"], "chosen");

    // Compared byte for byte, so even rewriting the same settings in another layout would fail.
    // The list of names then shows that nothing was put beside the file.
    EXPECT_EQ(readFile(defaultsFile().string()), stored);
    EXPECT_EQ(configFiles(), filesBefore);
}

TEST_F(ReportCommand, ACorruptPreferencesFileIsSaidOnceAndKeptAside) {
    const std::string machine = fixture("laptop-internal-nvme-apfs");
    // The reference is taken while there is no preferences file, so it shows the plain defaults
    // that a corrupt file has to fall back to.
    const std::string english = runReports({"--machine", machine});
    // The first is not JSON at all; the second is valid JSON but an array where an object of
    // settings is needed. Both must be treated alike.
    for (const char* content : {"{not json", "[1, 2]"}) {
        SCOPED_TRACE(content);
        writeDefaults(content);
        const auto before =
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const ToolRun result = run({"--machine", machine});
        const auto after =
            std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now());
        EXPECT_EQ(result.exitStatus, 0);
        std::size_t generationLines = 0;
        EXPECT_EQ(withGenerationLinesApart(result.out, before, after, &generationLines), english);
        // One line, naming the file and saying what happens to it.
        const auto lines = splitLines(result.err);
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_TRUE(
            lines[0].starts_with("korvane-report: the preferences file cannot be used, "
                                 "the defaults apply ("))
            << lines[0];
        EXPECT_NE(lines[0].find(defaultsFile().string()), std::string::npos) << lines[0];
        // Kept aside with its bytes, under the name the line gives; the next
        // run finds no file and says nothing.
        const auto aside = lines[0].find("; kept aside as ");
        ASSERT_NE(aside, std::string::npos) << lines[0];
        // "; kept aside as " is 16 characters long, and the last 1 drops the bracket that closes
        // the one opened after "the defaults apply".
        const std::string asidePath = lines[0].substr(aside + 16, lines[0].size() - aside - 16 - 1);
        EXPECT_EQ(readFile(asidePath), content);
        EXPECT_FALSE(std::filesystem::exists(defaultsFile()));
        const ToolRun again = run({"--machine", machine});
        EXPECT_EQ(again.exitStatus, 0);
        EXPECT_EQ(again.err, "");
        // Cleared so that the next content, and the watch after the loop, start without a kept
        // copy from before.
        std::filesystem::remove(asidePath);
    }
    writeDefaults("{not json");
    // A watch says it once too (here it ends at once, on the unknown disk).
    const ToolRun watch = run({"--machine", machine, "--watch", "--disk", "nope"});
    EXPECT_EQ(watch.exitStatus, 1);
    const auto lines = splitLines(watch.err);
    // Exactly two lines, first the preferences and then the disk: the watch has to read the
    // preferences before it looks for the disk, and may not repeat the message.
    ASSERT_EQ(lines.size(), 2u) << watch.err;
    EXPECT_NE(lines[0].find("the preferences file cannot be used"), std::string::npos);
    EXPECT_EQ(lines[1], "korvane-report: no disk with id 'nope'");
}

TEST_F(ReportCommand, AClosedPipeEndsTheOutputQuietly) {
    const std::string machine = fixture("laptop-internal-nvme-apfs");
    // A single run meets the closed pipe while writing its one report; a watch must end on it too
    // instead of carrying on with nobody reading, and the time limit catches it if it does not.
    for (const bool watch : {false, true}) {
        std::vector<std::string> arguments{"--machine", machine};
        if (watch) {
            arguments.emplace_back("--watch");
        }
        SCOPED_TRACE(watch ? "watch" : "single run");
        // As other filters: ended by SIGPIPE, nothing said.
        const ToolRun killed =
            testing::runToolIntoClosedPipe(kTool, arguments, environment(), false, kTimeLimit);
        // With the default handling the system ends the process at the write, so a signal is
        // expected here and not an exit status.
        EXPECT_EQ(killed.signal, SIGPIPE) << killed.err;
        EXPECT_EQ(killed.err, "");
        // SIGPIPE ignored by whoever started it: exit status 1, nothing said.
        const ToolRun ignored =
            testing::runToolIntoClosedPipe(kTool, arguments, environment(), true, kTimeLimit);
        // With SIGPIPE ignored the write fails with an error instead, so the tool must notice it
        // and end by itself.
        EXPECT_EQ(ignored.exitStatus, 1) << ignored.err;
        EXPECT_EQ(ignored.err, "");
    }
}

// /dev/full refuses every write as if the disk were full. Output may sit in a buffer until it is
// flushed, so the tool has to check the flush as well to see this failure. Unlike a closed pipe,
// it must be reported.
TEST_F(ReportCommand, AFailedWriteIsAFailure) {
    const ToolRun result = runTool(kTool, {"--machine", fixture("laptop-internal-nvme-apfs")},
                                   environment(), "/dev/full");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot write the output"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace korvane
