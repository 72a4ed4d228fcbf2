// What scripts and fleets get from korvane-report beyond the report: the
// --warn, --no-config and --output options, the replaced output file, and
// the JSON additions (why SMART is absent, the critical warning by name, bytes,
// volume devices).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "settings/memory_defaults_store.h"
#include "tests/report/golden.h"
#include "tests/report/sample_disks.h"
#include "tools/korvane-report/cli.h"
#include "tools/korvane-report/disk_details.h"
#include "tools/korvane-report/output_file.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::readFile;
using testing::sampleNVMeDisk;
using testing::sampleUSBDisk;

// A fixed moment with a fixed one-hour offset keeps the rendered JSON independent of the clock and
// of the machine's time zone.
const LocalDateTime kGenerated =
    localDateTime(std::chrono::sys_seconds{std::chrono::seconds{1'797'606'306}}, 1h);

// Takes the list by value so that a test can pass a braced list directly.
cli::ParseResult parse(std::vector<std::string> arguments) {
    return cli::parseArguments(arguments);
}

TEST(FleetOptions, WarnNoConfigAndOutput) {
    struct Case {
        std::vector<std::string> arguments;
        bool valid;
    };
    // The refused rows mark the parser's edges: 50 is a number but no accepted threshold, 60x and
    // +60 are not plain digits, --no-config takes no value, --output needs a non-empty one, and
    // --output does not go together with --watch.
    const std::vector<Case> cases = {
        {{"--warn", "55"}, true},     {{"--warn=65"}, true},
        {{"--warn", "50"}, false},    {{"--warn", "60x"}, false},
        {{"--warn", "+60"}, false},   {{"--warn", ""}, false},
        {{"--warn"}, false},          {{"--no-config"}, true},
        {{"--no-config=yes"}, false}, {{"--output", "a.prom"}, true},
        {{"--output="}, false},       {{"--output", "a", "--watch"}, false},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.arguments);
        // Exactly one side of the result is filled: options for valid arguments, an error text for
        // refused ones.
        EXPECT_EQ(result.options.has_value(), c.valid) << c.arguments[0] << " " << result.error;
        EXPECT_EQ(result.error.empty(), c.valid) << c.arguments[0];
    }

    const auto options = parse({"--warn", "65", "--no-config", "--output", "/tmp/x.prom"});
    ASSERT_TRUE(options.options);
    EXPECT_EQ(options.options->warningTempCelsius, 65);
    EXPECT_TRUE(options.options->noConfig);
    EXPECT_EQ(options.options->outputFile, "/tmp/x.prom");

    // --warn overrides the stored warning temperature, as --unit overrides the unit.
    AppSettings settings(std::make_shared<InMemoryDefaultsStore>());
    // The stored 55 and the option's 65 differ, so the result shows which one won: 65 where --warn
    // was given, 55 where a default Options leaves it unset.
    settings.setWarningTempCelsius(55);
    EXPECT_EQ(cli::effectiveOptions(settings, *options.options).warningTempCelsius, 65);
    EXPECT_EQ(cli::effectiveOptions(settings, cli::Options{}).warningTempCelsius, 55);
}

// The step named in the error text and the code in brackets choose the reason together. Code 13
// means missing rights when IOCreatePlugInInterfaceForService or SMARTReadData reports it, but a
// plain failed read when it comes from QueryInterface.
TEST(SmartAbsence, TheReasonFromTheProbesRecord) {
    using Reason = cli::SmartAbsence::Reason;
    struct Case {
        std::optional<std::string> message;  // nothing: no read was attempted
        Reason reason;
        std::optional<std::uint32_t> code;
    };
    // The codes that are recognised have eight hexadecimal digits: 0x0000000D gives 13, while the
    // short 0x0D gives no code at all. 0xE00002C7 lies above the signed 32-bit range, so the code
    // has to stay unsigned.
    const std::vector<Case> cases = {
        {std::nullopt, Reason::notNVMe, std::nullopt},
        {"IOCreatePlugInInterfaceForService failed (0x0000000D)", Reason::administratorRightsNeeded,
         13},
        {"IOCreatePlugInInterfaceForService failed (0x00000001)", Reason::administratorRightsNeeded,
         1},
        {"SMARTReadData failed (0x0000000D)", Reason::administratorRightsNeeded, 13},
        // The same number from another step is no refusal of rights.
        {"QueryInterface failed (0x0000000D)", Reason::readFailed, 13},
        {"IOCreatePlugInInterfaceForService failed (0xE00002C7)", Reason::readFailed, 0xE00002C7},
        {"SMARTReadData failed (0x00004002)", Reason::readFailed, 0x4002},
        {"SMARTReadData failed (0x0D)", Reason::readFailed, std::nullopt},
        {"something else", Reason::readFailed, std::nullopt},
    };
    for (const auto& c : cases) {
        VellRawDiskSnapshot raw;
        if (c.message) {
            raw.nvmeSmart = VellRawNVMeSmartData{};
            raw.nvmeSmart->errorMessage = c.message;
        }
        const cli::SmartAbsence absence = cli::smartAbsenceOf(raw);
        EXPECT_EQ(absence.reason, c.reason) << c.message.value_or("(no read)");
        EXPECT_EQ(absence.code, c.code) << c.message.value_or("(no read)");
        // The message is passed on unchanged, even where no code could be taken from it, so the
        // original wording still reaches the report.
        EXPECT_EQ(absence.message, c.message);
    }

    // An ATA source that answered without data says why; an NVMe read wins.
    VellRawDiskSnapshot ata;
    ata.ataSmart = VellRawAtaSmartData{};
    ata.ataSmart->source = "reader";
    ata.ataSmart->errorMessage = "polkit refused";
    // Comparing the whole struct also checks that the message is carried over and that no code is
    // made up for a text without one.
    EXPECT_EQ(cli::smartAbsenceOf(ata),
              (cli::SmartAbsence{Reason::ataReadFailed, "polkit refused", std::nullopt}));
    // With asleep set and no message the reason becomes ataAsleep, so a sleeping drive is not
    // reported as a failed read.
    ata.ataSmart->asleep = true;
    ata.ataSmart->errorMessage.reset();
    EXPECT_EQ(cli::smartAbsenceOf(ata).reason, Reason::ataAsleep);
    // ataSmart is still marked asleep at this point, so the result shows that the NVMe record
    // takes precedence over it.
    ata.nvmeSmart = VellRawNVMeSmartData{};
    ata.nvmeSmart->errorMessage = "SMARTReadData failed (0x00004002)";
    EXPECT_EQ(cli::smartAbsenceOf(ata).reason, Reason::readFailed);
}

// Sends three disks through renderJson: one with SMART data, a USB disk with a default absence,
// and an NVMe disk whose read was refused. Volume devices and absence reasons are not taken from
// PhysicalDisk but passed beside it in a DiskDetailsMap, keyed by disk id.
TEST(RenderJsonAdditions, WarningBitsBytesAbsenceAndVolumeDevices) {
    PhysicalDisk nvme = sampleNVMeDisk();
    nvme.smart->criticalWarning = 0x25 | 0x80;  // spare, reliability, memory region, bit 7
    // The counter is a 128-bit number in two halves, counting units of 512,000 bytes. All ones is
    // the largest count and gives a total of 45 digits, so the multiplication must not be cut off
    // at 128 bits.
    nvme.smart->dataUnitsReadLo = std::numeric_limits<std::uint64_t>::max();
    nvme.smart->dataUnitsReadHi = std::numeric_limits<std::uint64_t>::max();
    // High half 1 and low half 7 make 2^64 + 7 units; times 512,000 that is
    // 9444732965739290430976000 bytes. Swapped halves would give a different total.
    nvme.smart->dataUnitsWrittenLo = 7;
    nvme.smart->dataUnitsWrittenHi = 1;
    ASSERT_FALSE(nvme.mountedVolumes.empty());
    PhysicalDisk usb = sampleUSBDisk();
    PhysicalDisk unread = sampleNVMeDisk();
    // Both NVMe disks come from the same sample, so this one needs its own id; with a shared id
    // they would also share one entry in details.
    unread.id = unread.bsdName = "nvme1n1";
    unread.smart.reset();

    cli::DiskDetailsMap details;
    // Only the first volume gets a device, which lets the loop further down check that the others
    // are written as null.
    details[nvme.id].volumeDevices[nvme.mountedVolumes[0].mountPoint] = "nvme0n1p2";
    details[usb.id].smartAbsence = cli::SmartAbsence{};
    details[unread.id].smartAbsence =
        cli::SmartAbsence{cli::SmartAbsence::Reason::administratorRightsNeeded,
                          "IOCreatePlugInInterfaceForService failed (0x0000000D)", 13};

    ReportOptions options;
    options.l10n = L10n{AppLanguage::zhHans, {}};
    const auto document =
        nlohmann::json::parse(cli::renderJson({nvme, usb, unread}, options, kGenerated, details));
    const auto& disks = document["disks"];

    const auto& smart = disks[0]["smart"];
    EXPECT_EQ(smart["criticalWarning"], 0xA5);
    // 0xA5 has bits 0, 2, 5 and 7 set. The names come from the lowest bit up, and bit 7, which has
    // no meaning to name, appears by its number.
    EXPECT_EQ(smart["criticalWarningBits"],
              nlohmann::json({"availableSpareBelowThreshold", "reliabilityDegraded",
                              "persistentMemoryRegionReadOnly", "reserved7"}));
    // The totals are strings because they do not fit a 64-bit integer and a double would round
    // them.
    EXPECT_EQ(smart["bytesRead"], "174224571863520493293247799005065324264960000");
    EXPECT_EQ(smart["bytesWritten"], "9444732965739290430976000");
    // document is const, and operator[] on const JSON requires the key to exist. The field
    // therefore has to be written as null, not left out.
    EXPECT_TRUE(disks[0]["smartUnavailable"].is_null());
    EXPECT_EQ(disks[0]["mountedVolumes"][0]["blockDevice"], "nvme0n1p2");
    for (std::size_t i = 1; i < disks[0]["mountedVolumes"].size(); ++i) {
        EXPECT_TRUE(disks[0]["mountedVolumes"][i]["blockDevice"].is_null());
    }

    // The card the window shows instead of the table, in the run's language.
    const L10n zh{AppLanguage::zhHans, {}};
    const auto& usbAbsent = disks[1]["smartUnavailable"];
    EXPECT_EQ(usbAbsent["reason"], "notNVMe");
    EXPECT_TRUE(usbAbsent["message"].is_null());
    EXPECT_TRUE(usbAbsent["code"].is_null());
    // The key does not change with the language, so a script can compare it; title holds the
    // translated text, here the Chinese one.
    EXPECT_EQ(usbAbsent["titleKey"], "unsupported.usb.title");
    EXPECT_EQ(usbAbsent["title"], zh.text("unsupported.usb.title"));
    EXPECT_EQ(usbAbsent["descriptionKey"], "unsupported.usb.desc");

    const auto& refused = disks[2]["smartUnavailable"];
    EXPECT_EQ(refused["reason"], "administratorRightsNeeded");
    EXPECT_EQ(refused["message"], "IOCreatePlugInInterfaceForService failed (0x0000000D)");
    EXPECT_EQ(refused["code"], 13);
    // The refused NVMe disk gets the "other" card, not the USB one, although both disks lack SMART
    // data.
    EXPECT_EQ(refused["titleKey"], "unsupported.other.title");
    EXPECT_EQ(refused["description"], zh.text("unsupported.other.desc"));
}

// Calls replaceFileAtomically inside the test process, in a folder private to the test. The
// function returns nothing on success and a description of the problem otherwise, so ASSERT_FALSE
// on the result means the write worked.
class ReplaceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("korvane-output-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // Hidden files are included, so a temporary file left behind is seen; sorting makes the
    // comparison independent of directory order.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path folder_;
};

TEST_F(ReplaceFile, WritesTheWholeTextWithMode0644WhateverTheUmask) {
    const std::string path = (folder_ / "korvane.prom").string();
    std::ofstream(path) << "old\n";
    // The old file is made 0600, so the 0644 expected below cannot come from keeping the old mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // Under this mask a file created as 0644 ends up 0600, so the expected mode has to be set
    // regardless of it. The mask belongs to the whole process and is restored before the first
    // assertion, since a failed ASSERT leaves the test at once.
    const mode_t previous = ::umask(077);
    const std::string text(200'000, 'x');  // more than one write may take
    const auto problem = cli::replaceFileAtomically(path, text);
    ::umask(previous);
    ASSERT_FALSE(problem) << *problem;
    EXPECT_EQ(readFile(path), text);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(names(), std::vector<std::string>{"korvane.prom"});  // no temporary file left
}

TEST_F(ReplaceFile, AFailedReplaceLeavesWhatWasThereAndNoTemporaryFile) {
    // A folder in the way: the rename fails after the temporary file was written.
    const fs::path blocked = folder_ / "korvane.prom";
    // The inner folder keeps the directory from being empty and gives the later check something
    // that would be gone if the directory had been cleared away.
    fs::create_directories(blocked / "inside");
    const auto inTheWay = cli::replaceFileAtomically(blocked.string(), "new\n");
    ASSERT_TRUE(inTheWay);
    EXPECT_NE(inTheWay->find(blocked.string()), std::string::npos) << *inTheWay;
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(names(), std::vector<std::string>{"korvane.prom"});

    // No such folder: nothing is created anywhere.
    const auto missing = cli::replaceFileAtomically((folder_ / "nope/korvane.prom").string(), "x");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("cannot create a temporary file in"), std::string::npos) << *missing;
    EXPECT_EQ(names(), std::vector<std::string>{"korvane.prom"});

    EXPECT_TRUE(cli::replaceFileAtomically((folder_ / "").string(), "x"));  // no file name
}

// A temporary name of the form .NAME.korvane-Ab12Cd is 16 characters longer than its target: 240
// characters would become 256, over the usual limit of 255 for one name. Long targets therefore
// need a shorter temporary name, though the target itself is allowed.
TEST_F(ReplaceFile, NamesUpToTheLongestFileNameCanBeWritten) {
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{240}, std::size_t{249}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        // An empty folder for each length lets names() expect a single entry.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const std::string path = (folder_ / std::string(length, 'k')).string();
        const auto problem = cli::replaceFileAtomically(path, "x\n");
        ASSERT_FALSE(problem) << *problem;
        EXPECT_EQ(readFile(path), "x\n");
        EXPECT_EQ(names(), std::vector<std::string>{std::string(length, 'k')});
    }
}

TEST_F(ReplaceFile, RemovesOnlyItsOwnStaleTemporaries) {
    const std::string path = (folder_ / "korvane.prom").string();
    // The time is set after the stream has closed, because writing the content would set it to now
    // again.
    const auto make = [&](const std::string& name, std::chrono::minutes age) {
        std::ofstream(folder_ / name) << "left";
        const auto when = fs::file_time_type::clock::now() - age;
        fs::last_write_time(folder_ / name, when);
    };
    make(".korvane.prom.korvane-Ab12Cd", 10min);   // a killed run's: removed
    make(".korvane.prom.korvane-Xy34Zw", 1min);    // maybe a run under way: kept
    make(".korvane.prom.backup", 10min);           // the user's own: kept
    make(".korvane.prom.korvane-Ab12C", 10min);    // not the pattern
    make(".korvane.prom.korvane-Ab12Cd~", 10min);  // not the pattern
    make(".other.prom.korvane-Ab12Cd", 10min);     // another target's
    make("korvane.prom.korvane-Ab12Cd", 10min);    // not hidden
    // A folder whose name and age both fit the pattern: only regular files may be cleaned up, so
    // it has to stay.
    fs::create_directory(folder_ / ".korvane.prom.korvane-Dir123");
    fs::last_write_time(folder_ / ".korvane.prom.korvane-Dir123",
                        fs::file_time_type::clock::now() - 10min);
    const auto problem = cli::replaceFileAtomically(path, "new\n");
    ASSERT_FALSE(problem) << *problem;
    // Of the eight entries made above only the old .korvane.prom.korvane-Ab12Cd is gone, and
    // korvane.prom is new. The list is in byte order, where a dot sorts before letters and
    // capitals before small letters.
    EXPECT_EQ(names(), (std::vector<std::string>{
                           ".korvane.prom.backup", ".korvane.prom.korvane-Ab12C",
                           ".korvane.prom.korvane-Ab12Cd~", ".korvane.prom.korvane-Dir123",
                           ".korvane.prom.korvane-Xy34Zw", ".other.prom.korvane-Ab12Cd",
                           "korvane.prom", "korvane.prom.korvane-Ab12Cd"}));
}

TEST_F(ReplaceFile, AStopSignalRemovesTheTrackedFileAndStillEndsTheProcess) {
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        const fs::path tracked = folder_ / ".korvane.prom.Ab12Cd";
        const fs::path untracked = folder_ / "korvane.prom";
        std::ofstream(tracked) << "half";
        std::ofstream(untracked) << "whole";
        // The signal has to end a process, so a forked child takes it and the parent examines what
        // is left.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cli::RemoveOnStop cleanup;
            cleanup.track(tracked);
            // raise returns only after a handler has run, so the removal happens here; the signal
            // must then still end the child.
            std::raise(stop);
            ::_exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that reached _exit(0) would count as exited, not signalled. Checking the signal
        // number as well shows that the caller sees the real cause of the stop.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
        EXPECT_FALSE(fs::exists(tracked));
        EXPECT_EQ(readFile(untracked.string()), "whole");
    }
    // Once the guard is gone the signals are as they were.
    {
        cli::RemoveOnStop cleanup;
        cleanup.track(folder_ / "korvane.prom");
    }
    // With a null new action sigaction only reads the current one. The check assumes SIGTERM had
    // its default action before the guard was made.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace korvane
