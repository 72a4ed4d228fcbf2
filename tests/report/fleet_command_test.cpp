// korvane-report --output and --no-config as a script or a timer runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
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

class FleetCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() /
                ("korvane-fleet-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / "config/korvane");
    }
    void TearDown() override { fs::remove_all(home_); }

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
    std::ofstream(file) << "stale\n";

    const auto written = run({"--machine", machine(), "--format", "prometheus", "--output", file});
    ASSERT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const auto printed = run({"--machine", machine(), "--format", "prometheus"});
    EXPECT_EQ(readFile(file), printed.out);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"korvane.prom"});
    if (const auto check = testing::promtoolCheck(readFile(file)); check.available) {
        EXPECT_TRUE(check.passed) << check.output;
    }
}

TEST_F(FleetCommand, AFailedOutputExitsOneAndKeepsTheOldFile) {
    fs::create_directories(home_ / "out");
    const std::string file = (home_ / "out/korvane.prom").string();
    std::ofstream(file) << "old\n";
    // The machine file is refused before anything is written (status 2); a
    // missing folder fails the write itself (status 1).
    const auto refused =
        run({"--machine", (home_ / "none.machine.json").string(), "--output", file});
    EXPECT_EQ(refused.exitStatus, 2);
    const auto missing =
        run({"--machine", machine(), "--output", (home_ / "gone/x.prom").string()});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("korvane-report: cannot create a temporary file in"),
              std::string::npos)
        << missing.err;
    // A folder in the place of the file: written, then not renamed.
    const std::string blocked = (home_ / "out/blocked").string();
    fs::create_directories(fs::path(blocked) / "x");
    const auto inTheWay = run({"--machine", machine(), "--output", blocked});
    EXPECT_EQ(inTheWay.exitStatus, 1);
    EXPECT_NE(inTheWay.err.find("cannot replace " + blocked), std::string::npos) << inTheWay.err;
    // A write that fails half-way (a file size limit, as a full disk would):
    // the old file stays whole.
    const auto limited = runTool(
        "/bin/sh",
        {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"", KORVANE_REPORT_BIN, "--machine",
         machine(), "--format", "json", "--output", file},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", home_.string()}, {"TZ", "UTC"}, {"LC_ALL", "C"}});
    EXPECT_EQ(limited.exitStatus, 1);
    EXPECT_NE(limited.err.find("korvane-report: cannot write"), std::string::npos) << limited.err;
    EXPECT_EQ(readFile(file), "old\n");
    auto names = outputFolder();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocked", "korvane.prom"}));
}

TEST_F(FleetCommand, NoConfigIgnoresThePreferencesAndWarnOverridesThem) {
    std::ofstream(home_ / "config/korvane/defaults.json")
        << R"({"korvane.language": "zh-Hans", "korvane.tempUnit": "F", "korvane.warningTempC": 55})";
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

    const auto ignored = settingsOf({"--no-config"});
    EXPECT_EQ(ignored["language"], "en");
    EXPECT_EQ(ignored["temperatureUnit"], "C");
    EXPECT_EQ(ignored["warningTempCelsius"], 60);

    EXPECT_EQ(settingsOf({"--warn", "65"})["warningTempCelsius"], 65);
    EXPECT_EQ(settingsOf({"--warn", "65"})["language"], "zh-Hans");
    EXPECT_EQ(settingsOf({"--no-config", "--warn=55"})["warningTempCelsius"], 55);
}

}  // namespace
}  // namespace korvane
