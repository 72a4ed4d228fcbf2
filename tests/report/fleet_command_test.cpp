// korvane-report --output and --no-config as a script or a timer runs them.
#include <gtest/gtest.h>
#include <chrono>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/report/golden.h"
#include "tests/report/promtool.h"
#include "tests/report/run_tool.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::runTool;
using testing::sourceDir;
using testing::withRunReadTimes;

// Runs the built korvane-report as a separate process against a home folder private to the test,
// so exit status, messages and files are checked as a script would see them. SetUp makes the
// preferences folder but not out: a test that needs out creates it, and outputFolder() requires
// it, because directory_iterator throws on a missing folder.
class FleetCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart; the test name does
        // the same for tests within one process.
        home_ = fs::temp_directory_path() /
                ("korvane-fleet-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run with the same process id may have left this folder behind, so it is
        // cleared before use.
        fs::remove_all(home_);
        fs::create_directories(home_ / "config/korvane");
    }
    void TearDown() override { fs::remove_all(home_); }

    // The tool finds its preferences under XDG_CONFIG_HOME, so pointing that into home_ keeps the
    // developer's own settings out of the expected results. TZ and LC_ALL pin the time zone and
    // locale for the same reason.
    testing::ToolRun run(const std::vector<std::string>& arguments) const {
        return runTool(KORVANE_REPORT_BIN, arguments,
                       {{"PATH", "/usr/bin:/bin"},
                        {"HOME", home_.string()},
                        {"XDG_CONFIG_HOME", (home_ / "config").string()},
                        {"TZ", "UTC"},
                        {"LC_ALL", "C"}});
    }
    static std::string machine() {
        return sourceDir() + "/tests/fixtures/laptop-internal-nvme-apfs.machine.json";
    }
    // Hidden names are listed too, so a leftover temporary file shows up. The order is whatever
    // the directory gives: sort before comparing more than one name.
    std::vector<std::string> outputFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home_ / "out")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path home_;
};

TEST_F(FleetCommand, OutputReplacesTheFileWithWhatStandardOutputWouldShow) {
    fs::create_directories(home_ / "out");
    const std::string file = (home_ / "out/korvane.prom").string();
    // The unnamed stream closes at the end of this statement, so the old content is in the file
    // before the tool starts.
    std::ofstream(file) << "stale\n";

    const auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The two clock readings enclose both runs. The runs may stamp read times a second apart;
    // withRunReadTimes turns those inside [before, after] into RUN_TIME, and all other text must
    // match exactly.
    const std::int64_t before = seconds();
    const auto written = run({"--machine", machine(), "--format", "prometheus", "--output", file});
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const auto printed = run({"--machine", machine(), "--format", "prometheus"});
    const std::int64_t after = seconds();
    EXPECT_EQ(withRunReadTimes(readFile(file), before, after),
              withRunReadTimes(printed.out, before, after));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits: a regular file's 0100644 becomes
    // 0644.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"korvane.prom"});
    // promtool is optional: where it is not available this check is skipped and the test can still
    // pass.
    if (const auto check = testing::promtoolCheck(readFile(file)); check.available) {
        EXPECT_TRUE(check.passed) << check.output;
    }
}

TEST_F(FleetCommand, OutputNeverReplacesADeviceOrFifoAndDashIsStandardOutput) {
    fs::create_directories(home_ / "out");
    // Opening a FIFO for writing normally blocks until a reader opens it, so a tool that wrote to
    // this target would hang instead of failing.
    const fs::path fifo = home_ / "out/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string name;
        fs::path target;
        std::string kind;  // what the message says it is
    };
    std::vector<Case> cases = {{"a FIFO", fifo, "a FIFO"}};
    // A node like /dev/null, where this user may make one (root, as the
    // timer runs).
    const fs::path null = home_ / "out/null";
    // Making a device node needs privileges; without them mknod fails and the FIFO is the only
    // case run.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        cases.push_back({"a character device", null, "a device"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // symlink_status does not follow links, so a target swapped for a link or a regular file
        // would show as a changed type.
        const auto type = fs::symlink_status(c.target).type();
        const auto refused = run({"--machine", machine(), "--output", c.target.string()});
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_NE(refused.err.find("will not replace " + c.target.string() + ": it is " + c.kind),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(fs::symlink_status(c.target).type(), type);
    }
    // A link is replaced by the report, not followed: the FIFO stays as it was.
    const fs::path link = home_ / "out/link.prom";
    fs::create_symlink(fifo, link);
    const auto throughLink = run({"--machine", machine(), "--output", link.string()});
    EXPECT_EQ(throughLink.exitStatus, 0) << throughLink.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_fifo(fifo));

    const auto dash = run({"--machine", machine(), "--format", "json", "--output", "-"});
    EXPECT_EQ(dash.exitStatus, 0) << dash.err;
    const auto document = nlohmann::json::parse(dash.out, nullptr, false);
    EXPECT_EQ(document.value("format", ""), "korvane-report/1") << dash.out;
    EXPECT_FALSE(fs::exists(home_ / "-"));
    EXPECT_FALSE(fs::exists(sourceDir() + "/-"));
}

// The exit status tells the failures apart: 2 for an unusable machine file, 3 for a failed probe,
// 1 for an output that could not be written. The first, second and last runs aim at the same
// korvane.prom, whose old text has to survive them.
TEST_F(FleetCommand, AFailedOutputExitsOneAndKeepsTheOldFile) {
    fs::create_directories(home_ / "out");
    const std::string file = (home_ / "out/korvane.prom").string();
    std::ofstream(file) << "old\n";
    // The machine file is refused before anything is written (status 2); a
    // missing folder fails the write itself (status 1).
    const auto refused =
        run({"--machine", (home_ / "none.machine.json").string(), "--output", file});
    EXPECT_EQ(refused.exitStatus, 2);
    // A probe that fails writes nothing either (status 3): the collector keeps
    // the old file, whose age the staleness alert watches, instead of a
    // "korvane_disks 0".
    const std::string unlisted = (home_ / "unlisted.machine.json").string();
    std::ofstream(unlisted) << R"({"format": "korvane-machine/1", "enumeration": false,
                                   "entries": []})";
    const auto unread = run({"--machine", unlisted, "--format", "prometheus", "--output", file});
    EXPECT_EQ(unread.exitStatus, 3);
    // Covers both runs above, since each had this file as its target.
    EXPECT_EQ(readFile(file), "old\n");
    const auto missing =
        run({"--machine", machine(), "--output", (home_ / "gone/x.prom").string()});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("korvane-report: cannot create a temporary file in"),
              std::string::npos)
        << missing.err;
    // A folder in the place of the file is refused.
    const std::string blocked = (home_ / "out/blocked").string();
    fs::create_directories(fs::path(blocked) / "x");
    const auto inTheWay = run({"--machine", machine(), "--output", blocked});
    EXPECT_EQ(inTheWay.exitStatus, 1);
    EXPECT_NE(inTheWay.err.find("will not replace " + blocked + ": it is a directory"),
              std::string::npos)
        << inTheWay.err;
    // A write that fails half-way (a file size limit, as a full disk would):
    // the old file stays whole.
    const auto limited = runTool(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", KORVANE_REPORT_BIN, "--machine",
         machine(), "--format", "json", "--output", file},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", home_.string()}, {"TZ", "UTC"}, {"LC_ALL", "C"}});
    // The ignored XFSZ stays ignored across exec, so passing the limit makes the write fail with
    // an error instead of killing the tool by signal. With sh -c the first word after the script
    // becomes $0, here the tool's path, and the rest become "$@".
    EXPECT_EQ(limited.exitStatus, 1);
    EXPECT_NE(limited.err.find("korvane-report: cannot write"), std::string::npos) << limited.err;
    EXPECT_EQ(readFile(file), "old\n");
    auto names = outputFolder();
    std::sort(names.begin(), names.end());
    // blocked is the folder made above; a temporary file left by the half-finished write would
    // appear as a third name.
    EXPECT_EQ(names, (std::vector<std::string>{"blocked", "korvane.prom"}));
}

TEST_F(FleetCommand, NoConfigIgnoresThePreferencesAndWarnOverridesThem) {
    std::ofstream(home_ / "config/korvane/defaults.json")
        << R"({"korvane.language": "zh-Hans", "korvane.tempUnit": "F", "korvane.warningTempC": 55})";
    // Returns the settings object of the JSON report, which shows the values in force after
    // preferences and options were combined.
    const auto settingsOf = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments{"--machine", machine(), "--format", "json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = run(arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return nlohmann::json::parse(result.out)["settings"];
    };
    const auto stored = settingsOf({});
    EXPECT_EQ(stored["language"], "zh-Hans");
    EXPECT_EQ(stored["warningTempCelsius"], 55);

    // All three expected values differ from those in defaults.json, so a preference that leaked
    // through would be noticed.
    const auto ignored = settingsOf({"--no-config"});
    EXPECT_EQ(ignored["language"], "en");
    EXPECT_EQ(ignored["temperatureUnit"], "C");
    EXPECT_EQ(ignored["warningTempCelsius"], 60);

    EXPECT_EQ(settingsOf({"--warn", "65"})["warningTempCelsius"], 65);
    // --warn replaces the threshold alone; the language still comes from the stored preferences.
    EXPECT_EQ(settingsOf({"--warn", "65"})["language"], "zh-Hans");
    // 55 is not the 60 seen above without preferences, so --warn still counts next to --no-config.
    EXPECT_EQ(settingsOf({"--no-config", "--warn=55"})["warningTempCelsius"], 55);
}

}  // namespace
}  // namespace korvane
