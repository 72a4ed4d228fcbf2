// The fallback on the reader as the Linux SMART plug-in sees it: a transport
// whose direct open is refused for lack of rights.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/nvme_helper_transport.h"
#include "tests/nvme-helper/temp_tree.h"

namespace korvane {
namespace {

using linux_platform::NVMeAdminCommand;
using linux_platform::NVMeAdminResult;
using linux_platform::NVMeController;
using linux_platform::NVMeTransport;
using nvmeread::CommandStatus;

// Scripts both sides of NVMeHelperFallbackTransport: a direct transport with a chosen result, and
// a small shell script in the place of the privileged reader. The script logs its argument to a
// `calls` file and prints a prepared answer, which the fallback turns into a controller or an
// error. The tests compare what that controller returns per command, which error an open leaves,
// and how often the reader ran. `calls` grows through a whole test, so expectations on it cover
// every transport made so far.
class ZeroController final : public NVMeController {
  public:
    // Leaves the caller's buffer as it is. The tests need just a non-null controller from a direct
    // open and run no command on this one.
    NVMeAdminResult run(const NVMeAdminCommand&, std::span<std::uint8_t>) override {
        return NVMeAdminResult::success();
    }
};

// Opens with a fixed result and remembers the paths it was asked for.
class FixedTransport final : public NVMeTransport {
  public:
    // `error` is an errno value, with 0 for a direct open that works.
    explicit FixedTransport(int error) : error_(error) {}
    Opened open(const std::string& path, std::uint64_t) override {
        paths.push_back(path);
        // On success `error` keeps its default, which the rights test compares with a direct
        // result of 0.
        Opened opened;
        if (error_ == 0) {
            opened.controller = std::make_unique<ZeroController>();
        } else {
            opened.error = error_;
        }
        return opened;
    }
    // Refused opens are recorded too, so the size counts direct attempts.
    std::vector<std::string> paths;

  private:
    int error_;
};

// The upper half of cdw10 holds the number of dwords less one: 127 means 128 dwords, and 128 * 4
// is the 512 bytes in the last field.
NVMeAdminCommand smartCommand() {
    return {linux_platform::kNVMeAdminGetLogPage, linux_platform::kNVMeAllNamespaces,
            (127u << 16) | linux_platform::kNVMeLogSmartHealth, 0, 512};
}
NVMeAdminCommand identifyCommand() {
    return {linux_platform::kNVMeAdminIdentify, 0, linux_platform::kNVMeIdentifyController, 0,
            4096};
}

class NVMeHelperFallback : public ::testing::Test {
  protected:
    // A reader that logs its argument and prints `answer`.
    NVMeHelperOptions reader(const std::string& answer, const std::string& extra = "") {
        // The answer goes through a file and `cat`, so its text needs no shell quoting.
        tree.writeFile("answer", answer);
        NVMeHelperOptions options;
        // Logging comes first, so a call is recorded even when `extra` ends the script early.
        // `extra` must end in a newline, or it would run into the `cat` command.
        options.launcher = {tree.writeScript("reader", "echo \"$1\" >> '" + tree.path("calls") +
                                                           "'\n" + extra + "cat '" +
                                                           tree.path("answer") + "'")};
        return options;
    }
    // Gives no text when the reader never ran, since the file is first made by the script's
    // append.
    std::string calls() const {
        std::ifstream in(tree.path("calls"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // GoogleTest builds a fresh fixture for each test, so calls logged by one test do not show up
    // in another.
    testing::TempTree tree;
};

TEST_F(NVMeHelperFallback, ARefusedOpenIsAnsweredByTheReaderOncePerController) {
    std::array<std::uint8_t, 512> smart{};
    std::array<std::uint8_t, 4096> identify{};
    // Bytes 1 and 2 are the little-endian temperature in kelvin: 0x013e is 318 K, or about 45
    // degrees Celsius.
    smart[1] = 0x3e;
    smart[2] = 0x01;
    identify[24] = 'Q';
    // One answer carries a good log and a failed identify, which shows that each command keeps its
    // own status.
    const std::string answer = nvmeread::formatAnswer(
        CommandStatus::success(), smart, CommandStatus::deviceStatus(0x2002), identify);
    for (const int refusal : {EACCES, EPERM}) {
        auto direct = std::make_shared<FixedTransport>(refusal);
        NVMeHelperFallbackTransport transport(direct, reader(answer));
        // The second open must reuse the first answer: two transports with two opens each make
        // four opens but two lines in `calls`.
        for (int namespaceOfController = 0; namespaceOfController < 2; ++namespaceOfController) {
            auto opened = transport.open("/dev/nvme0", 0);
            ASSERT_TRUE(opened.controller);
            std::array<std::uint8_t, 512> log{};
            EXPECT_TRUE(opened.controller->run(smartCommand(), log).ok());
            EXPECT_EQ(log, smart);
            std::array<std::uint8_t, 4096> data{};
            EXPECT_EQ(opened.controller->run(identifyCommand(), data),
                      (NVMeAdminResult{NVMeAdminResult::Kind::nvmeStatus, 0x2002}));
            // Nothing else was read, so nothing else is answered.
            NVMeAdminCommand other = identifyCommand();
            // Opcode and length stay the same, so a match on those alone would wrongly serve the
            // stored identify result.
            other.cdw10 = 0x02;
            EXPECT_EQ(opened.controller->run(other, data),
                      (NVMeAdminResult{NVMeAdminResult::Kind::systemError, EACCES}));
        }
        // A stored answer does not replace the direct attempt, which is made again on each open.
        EXPECT_EQ(direct->paths.size(), 2u);
    }
    // One question per controller per transport (one transport per probe).
    EXPECT_EQ(calls(), "nvme0\nnvme0\n");
}

TEST_F(NVMeHelperFallback, TheLogsAreAskedForWhenDueAndServedAsRead) {
    std::array<std::uint8_t, 512> smart{};
    std::array<std::uint8_t, 4096> identify{};
    // 564 bytes are a 4-byte header and twenty results of 28 bytes. The two logs have different
    // fill bytes, so a mix-up would show.
    std::vector<std::uint8_t> selfTests(564, 0x06);
    std::vector<std::uint8_t> errors(256, 0x01);
    const nvmeread::LogAnswer selfTestAnswer{CommandStatus::success(), selfTests};
    const nvmeread::LogAnswer errorAnswer{CommandStatus::success(), errors};
    const std::string answer =
        nvmeread::formatAnswer(CommandStatus::success(), smart, CommandStatus::success(), identify,
                               &selfTestAnswer, &errorAnswer);
    auto direct = std::make_shared<FixedTransport>(EACCES);
    NVMeHelperOptions options = reader(answer);
    // The fixture's script logs just its first argument, which would be `--logs` without the name.
    // This one logs them all.
    options.launcher = {tree.writeScript("reader-all", "echo \"$@\" >> '" + tree.path("calls") +
                                                           "'\ncat '" + tree.path("answer") + "'")};
    std::vector<std::string> asked;
    // The callback decides per controller whether logs are due; returning true adds `--logs` to
    // the reader's arguments.
    NVMeHelperFallbackTransport transport(direct, options, [&asked](std::string_view name) {
        asked.emplace_back(name);
        return true;
    });
    const auto opened = transport.open("/dev/nvme0", 0);
    ASSERT_TRUE(opened.controller);
    EXPECT_EQ(asked, std::vector<std::string>{"nvme0"});
    EXPECT_EQ(calls(), "--logs nvme0\n");

    const auto logPage = [](std::uint8_t log, std::uint32_t bytes) {
        return linux_platform::getLogPageCommand(log, linux_platform::kNVMeAllNamespaces, bytes);
    };
    // 0xEE differs from both fills, so a run that reported success without copying would be
    // caught.
    std::vector<std::uint8_t> data(1024, 0xEE);
    EXPECT_TRUE(opened.controller->run(logPage(0x06, 564), data).ok());
    EXPECT_EQ(data[0], 0x06);
    EXPECT_EQ(data[563], 0x06);
    EXPECT_TRUE(opened.controller->run(logPage(0x01, 256), data).ok());
    EXPECT_EQ(data[255], 0x01);
    // More than the reader read is not made up.
    EXPECT_EQ(opened.controller->run(logPage(0x01, 512), data),
              (NVMeAdminResult{NVMeAdminResult::Kind::systemError, EACCES}));

    // Not due: the reader reads no logs, and none are answered.
    NVMeHelperFallbackTransport plain(
        direct,
        reader(nvmeread::formatAnswer(CommandStatus::success(), smart, CommandStatus::success(),
                                      identify)),
        [](std::string_view) { return false; });
    const auto without = plain.open("/dev/nvme1", 0);
    ASSERT_TRUE(without.controller);
    // Even a single 64-byte entry is refused when no error log was read.
    EXPECT_EQ(without.controller->run(logPage(0x01, 64), data),
              (NVMeAdminResult{NVMeAdminResult::Kind::systemError, EACCES}));
    EXPECT_EQ(calls(), "--logs nvme0\nnvme1\n");
}

TEST_F(NVMeHelperFallback, TheReaderIsOnlyAskedForARefusalOfRights) {
    // ENOENT differs from the EACCES in the last three cases, so an answer taken from the reader
    // there would change the error.
    const std::string answer = nvmeread::formatOpenFailure(ENOENT);
    struct Case {
        int directError;
        std::string path;
    };
    const std::vector<Case> cases = {
        {0, "/dev/nvme0"},             // opened directly
        {ENOENT, "/dev/nvme0"},        // gone: no rights would help
        {ENODEV, "/dev/nvme0"},        // not the expected device
        {EACCES, "/tmp/dev/nvme0"},    // the reader reads /dev only
        {EACCES, "/dev/nvme0n1"},      // not a controller
        {EACCES, "/dev/../dev/nvme0"}  // not plainly /dev
    };
    for (const auto& c : cases) {
        auto direct = std::make_shared<FixedTransport>(c.directError);
        NVMeHelperFallbackTransport transport(direct, reader(answer));
        const auto opened = transport.open(c.path, 0);
        EXPECT_EQ(opened.controller != nullptr, c.directError == 0) << c.path;
        EXPECT_EQ(opened.error, c.directError) << c.path;
    }
    EXPECT_EQ(calls(), "");
}

TEST_F(NVMeHelperFallback, AFailingReaderLeavesTheDirectFailure) {
    auto direct = std::make_shared<FixedTransport>(EACCES);
    {
        // The script itself succeeds here; it is the text that cannot be parsed.
        NVMeHelperFallbackTransport transport(direct, reader("nonsense\n"));
        const auto opened = transport.open("/dev/nvme1", 0);
        EXPECT_FALSE(opened.controller);
        EXPECT_EQ(opened.error, EACCES);
    }
    {
        // The script stops before its `cat`, so there is a failing exit status and no answer.
        NVMeHelperFallbackTransport transport(direct, reader("", "exit 126\n"));
        EXPECT_EQ(transport.open("/dev/nvme1", 0).error, EACCES);
    }
    {
        // The reader's own open failure is what a direct open with rights gives.
        NVMeHelperFallbackTransport transport(direct, reader(nvmeread::formatOpenFailure(ENXIO)));
        EXPECT_EQ(transport.open("/dev/nvme1", 0).error, ENXIO);
    }
    {
        NVMeHelperOptions missing;
        // Nothing was written at this path, so the launcher cannot start. That is why four
        // transports leave three lines in `calls`.
        missing.launcher = {tree.path("not-installed")};
        NVMeHelperFallbackTransport transport(direct, missing);
        EXPECT_EQ(transport.open("/dev/nvme1", 0).error, EACCES);
    }
    EXPECT_EQ(calls(), "nvme1\nnvme1\nnvme1\n");
}

}  // namespace
}  // namespace korvane
