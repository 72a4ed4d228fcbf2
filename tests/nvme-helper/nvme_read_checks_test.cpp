// The privileged reader's own checks: which names it takes, which nodes it
// opens, which commands it sends, and what it writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/nvme_helper_client.h"
#include "tests/nvme-helper/temp_tree.h"
#include "tools/korvane-nvme-read/nvme_read.h"

namespace korvane {
namespace {

using nvmeread::CommandStatus;
using nvmeread::Roots;

// Follows the privileged tools from argument to device node to admin command to written text.
// Names and nodes are checked against temporary `dev` and `sys` trees handed over through Roots,
// where links decide which class char device 1:3 seems to belong to. Commands pass through an
// AdminSubmit callback, so most tests record them in a lambda and fill the data buffers without
// hardware. The reader's text is mostly read back with parseNVMeHelperAnswer, which tests writer
// and parser together.
TEST(NVMeReadChecks, OnlyNvmeAndDigitsIsAControllerName) {
    // Most entries are near misses of `nvme` plus digits. Eleven digits are refused here while ten
    // pass below, which marks the limit. The six-byte string ends in a NUL, so code that treated
    // it as a C string would see plain nvme0; the check has to use the full length.
    const std::vector<std::string> refused = {"",
                                              "nvme",
                                              "0",
                                              "123",
                                              "nvme01x",
                                              "nvme0n1",
                                              "nvme0/..",
                                              "../nvme0",
                                              "nvme0/",
                                              "nvme/0",
                                              "nvme.0",
                                              "nvme0.",
                                              ".nvme0",
                                              "nvme 0",
                                              " nvme0",
                                              "nvme0 ",
                                              "nvme0\n",
                                              "NVME0",
                                              "nvme-0",
                                              "nvme+1",
                                              "ng0n1",
                                              "sda",
                                              "nvme12345678901",
                                              "nvme0\x01",
                                              std::string("nvme0\0", 6),
                                              std::string(200, '9'),
                                              "nvme" + std::string(64, '1')};
    for (const auto& name : refused) {
        EXPECT_FALSE(nvmeread::isControllerName(name)) << name;
        // And nothing is looked at for it: the refusal comes before any path.
        const auto opened = nvmeread::openController(Roots{"/nonexistent", "/nonexistent"}, name);
        EXPECT_EQ(opened.fd, -1) << name;
        // The roots do not exist, so a lookup would have left ENOENT here. Zero shows that the
        // name was refused before one was made.
        EXPECT_EQ(opened.openError, 0) << name;
        EXPECT_NE(opened.refusal, "") << name;
    }
    for (const std::string name : {"nvme0", "nvme7", "nvme10", "nvme1234567890"}) {
        EXPECT_TRUE(nvmeread::isControllerName(name)) << name;
    }
}

// A fake sysfs in which char device 1:3 (the real /dev/null's number) is
// either NVMe controller `nvmeName` or the memory driver's null device.
void fakeCharDevice(const testing::TempTree& tree, const std::string& className,
                    const std::string& deviceName) {
    const std::string device = "sys/devices/virtual/" + className + "/" + deviceName;
    tree.mkdirs(device);
    tree.mkdirs("sys/class/" + className);
    // The link target is relative to the device directory. From sys/devices/virtual/nvme/nvme0,
    // four steps up reach `sys`, and class/nvme follows. The last part of the target names the
    // class, as in a real sysfs.
    tree.symlink("../../../../class/" + className, device + "/subsystem");
    // From sys/dev/char two steps up reach `sys`, so 1:3 leads to the directory made above.
    tree.symlink("../../devices/virtual/" + className + "/" + deviceName, "sys/dev/char/1:3");
}

TEST(NVMeReadChecks, ADeviceNumberMustBeThatControllerOfTheNVMeClass) {
    // Only the number is passed on, so this test needs neither a device node nor the right to make
    // one.
    const dev_t nullDevice = makedev(1, 3);
    {
        testing::TempTree tree;
        fakeCharDevice(tree, "nvme", "nvme0");
        EXPECT_EQ(nvmeread::checkControllerDevice(nullDevice, tree.path("sys"), "nvme0"), "");
        // The number is right but belongs to another controller than the one asked for.
        EXPECT_NE(nvmeread::checkControllerDevice(nullDevice, tree.path("sys"), "nvme1"), "");
        // The tree has no entry for 1:5, and a number that cannot be looked up must be refused.
        EXPECT_NE(nvmeread::checkControllerDevice(makedev(1, 5), tree.path("sys"), "nvme0"), "");
    }
    {
        testing::TempTree tree;
        fakeCharDevice(tree, "mem", "null");
        EXPECT_NE(nvmeread::checkControllerDevice(nullDevice, tree.path("sys"), "nvme0"), "");
    }
    {
        // The NVMe generic (per-namespace) devices are another class.
        testing::TempTree tree;
        // The device keeps the name nvme0, so a check of the name alone would accept it. Just the
        // class differs.
        fakeCharDevice(tree, "nvme-generic", "nvme0");
        EXPECT_NE(nvmeread::checkControllerDevice(nullDevice, tree.path("sys"), "nvme0"), "");
    }
    // The same question against the real sysfs, where 1:3 is the null device. It is left out where
    // that entry is not visible.
    if (::access("/sys/dev/char/1:3", F_OK) == 0) {
        EXPECT_NE(nvmeread::checkControllerDevice(nullDevice, "/sys", "nvme0"), "");
    }
}

TEST(NVMeReadChecks, NodesThatAreNotCharacterDevicesAreRefusedWithoutBeingOpened) {
    testing::TempTree tree;
    // With this tree the sysfs check would accept 1:3 as nvme0, so a refusal below has to come
    // from the kind of node.
    fakeCharDevice(tree, "nvme", "nvme0");
    // The link leads to the real 1:3. Following it would give a character device whose number
    // passes the sysfs check, so the link itself has to be noticed.
    tree.symlink("/dev/null", "dev/nvme0");
    tree.writeFile("dev/nvme1", "not a device");
    tree.mkdirs("dev/nvme2");
    // A blocking read-only open of a FIFO waits for a writer, so code that opened first and
    // checked later could hang here.
    ASSERT_EQ(::mkfifo(tree.path("dev/nvme3").c_str(), 0600), 0);
    const Roots roots{tree.path("dev"), tree.path("sys")};
    for (const std::string name : {"nvme0", "nvme1", "nvme2", "nvme3"}) {
        const auto opened = nvmeread::openController(roots, name);
        EXPECT_EQ(opened.fd, -1) << name;
        EXPECT_NE(opened.refusal, "") << name;
    }
    // The reason is checked as well, since nvme0 could otherwise be refused for something else and
    // still pass the loop.
    EXPECT_NE(nvmeread::openController(roots, "nvme0").refusal.find("symbolic link"),
              std::string::npos);

    // A controller that is not there is data for the answer, not a refusal.
    const auto missing = nvmeread::openController(roots, "nvme9");
    EXPECT_EQ(missing.refusal, "");
    EXPECT_EQ(missing.openError, ENOENT);
}

// Real character device nodes need CAP_MKNOD; without it these are skipped.
bool makeNullNode(const testing::TempTree& tree, const std::string& relative) {
    tree.mkdirs("dev");
    // The number must stay the one that fakeCharDevice links, or the sysfs lookup would fail for
    // the wrong reason. Any mknod failure returns false, and the callers then skip.
    return ::mknod(tree.path(relative).c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

TEST(NVMeReadChecks, AnotherDriversCharacterDeviceIsRefused) {
    testing::TempTree tree;
    if (!makeNullNode(tree, "dev/nvme0")) {
        GTEST_SKIP() << "cannot create device nodes here";
    }
    // The node has the right name and is a character device, so the driver class is what is left
    // to refuse it.
    fakeCharDevice(tree, "mem", "null");
    const auto opened =
        nvmeread::openController(Roots{tree.path("dev"), tree.path("sys")}, "nvme0");
    EXPECT_EQ(opened.fd, -1);
    EXPECT_NE(opened.refusal.find("not a character device of the NVMe driver"), std::string::npos);
}

TEST(NVMeReadChecks, TheControllerNodeIsOpenedReadOnlyAndBothCommandsReachIt) {
    testing::TempTree tree;
    if (!makeNullNode(tree, "dev/nvme0")) {
        GTEST_SKIP() << "cannot create device nodes here";
    }
    fakeCharDevice(tree, "nvme", "nvme0");
    const Roots roots{tree.path("dev"), tree.path("sys")};
    const auto opened = nvmeread::openController(roots, "nvme0");
    ASSERT_GE(opened.fd, 0) << opened.refusal;
    // F_GETFL returns other status flags along with the access mode, so the mode is masked out
    // before comparing.
    EXPECT_EQ(::fcntl(opened.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    ::close(opened.fd);

    // The node is really /dev/null, which knows no NVMe ioctl: both commands
    // fail with ENOTTY, and that is the answer.
    int out[2];
    // The answer is written before anything reads it, in the same thread, so it has to fit in the
    // pipe's buffer.
    ASSERT_EQ(::pipe(out), 0);
    const char* argv[] = {"korvane-nvme-read", "nvme0", nullptr};
    // The exit status is 0 though both commands fail: it reports that an answer was written, and
    // the failures are inside it.
    EXPECT_EQ(nvmeread::run(2, argv, roots, nvmeread::submitAdminIoctl, out[1], 2), 0);
    ::close(out[1]);
    // The writer has finished by now, so one read can take the whole answer. Even at two
    // characters per data byte, (512 + 4096) * 2 = 9216 leaves room for the other lines.
    std::string text(16384, '\0');
    const ssize_t n = ::read(out[0], text.data(), text.size());
    ::close(out[0]);
    ASSERT_GT(n, 0);
    text.resize(static_cast<std::size_t>(n));
    const auto answer = parseNVMeHelperAnswer(text);
    ASSERT_TRUE(answer) << text;
    EXPECT_TRUE(answer->open.ok());
    EXPECT_EQ(answer->smartStatus, CommandStatus::systemError(ENOTTY));
    EXPECT_EQ(answer->identifyStatus, CommandStatus::systemError(ENOTTY));
}

TEST(NVMeReadCommands, ExactlyTheTwoReadCommandsAreSent) {
    struct Sent {
        std::uint8_t opcode;
        std::uint32_t nsid;
        std::uint32_t cdw10;
        std::uint32_t dataLength;
    };
    std::vector<Sent> sent;
    // 42 is just a marker that must arrive unchanged; no call is made on it as a descriptor.
    const nvmeread::AdminSubmit submit = [&sent](int fd, nvme_admin_cmd& command) {
        EXPECT_EQ(fd, 42);
        sent.push_back({command.opcode, command.nsid, command.cdw10, command.data_len});
        // The ioctl structure carries the buffer address as a 64-bit integer, hence the two casts.
        auto* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(command.addr));
        for (std::uint32_t i = 0; i < command.data_len; ++i) {
            // The factor 7 makes neighbouring bytes differ and the opcode makes the two buffers
            // differ, so shifted or swapped data would show.
            data[i] = static_cast<std::uint8_t>(i * 7 + command.opcode);
        }
        // Identify fails after its buffer has been filled, which leaves data that must not reach
        // the answer.
        return command.opcode == 0x02 ? CommandStatus::success()
                                      : CommandStatus::deviceStatus(0x4002);
    };
    const auto answer = parseNVMeHelperAnswer(nvmeread::readController(42, submit));
    ASSERT_EQ(sent.size(), 2u);
    // Get Log Page, SMART / health (02h), 128 dwords, all namespaces, keeping
    // a pending asynchronous event; then Identify controller (CNS 01h).
    EXPECT_EQ(sent[0].opcode, 0x02);
    EXPECT_EQ(sent[0].nsid, 0xFFFFFFFFu);
    // 0x007F is 127, the 128 dwords less one; 0x8000 is the bit that keeps the event; 0x02 is the
    // log page.
    EXPECT_EQ(sent[0].cdw10, 0x007F8002u);
    EXPECT_EQ(sent[0].dataLength, 512u);
    EXPECT_EQ(sent[1].opcode, 0x06);
    EXPECT_EQ(sent[1].nsid, 0u);
    EXPECT_EQ(sent[1].cdw10, 0x01u);
    EXPECT_EQ(sent[1].dataLength, 4096u);

    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->smartStatus.ok());
    EXPECT_EQ(answer->smartLog[0], 0x02);
    // 511 * 7 + 2 is 3579, which the cast cuts to 251, just as the store in the callback did.
    EXPECT_EQ(answer->smartLog[511], static_cast<std::uint8_t>(511 * 7 + 2));
    // A failed command's data is not passed on.
    EXPECT_EQ(answer->identifyStatus, CommandStatus::deviceStatus(0x4002));
    EXPECT_EQ(answer->identifyData, decltype(answer->identifyData){});
}

TEST(NVMeReadCommands, WithLogsTheSelfTestAndErrorLogsFollow) {
    // The second round clears the self-test bit, and the error log must still be read.
    for (const bool selfTests : {true, false}) {
        SCOPED_TRACE(selfTests);
        std::vector<nvme_admin_cmd> sent;
        const nvmeread::AdminSubmit submit = [&](int, nvme_admin_cmd& command) {
            sent.push_back(command);
            auto* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(command.addr));
            std::fill_n(data, command.data_len, std::uint8_t{0x5A});
            if (command.opcode == 0x06) {
                // 0x16 and 0x06 differ in bit 4 alone (0x10), so that bit is what decides whether
                // the self-test log is read.
                data[256] = selfTests ? 0x16 : 0x06;  // OACS: bit 4, the self-test
                data[257] = 0;
                // The field counts from zero, so 3 means four entries, or 4 * 64 = 256 bytes. The
                // 0x5A left by the fill would mean 91 entries.
                data[262] = 3;  // ELPE: four error entries
            }
            return CommandStatus::success();
        };
        const std::string text = nvmeread::readController(7, submit, true);
        std::string problem;
        const auto answer = parseNVMeHelperAnswer(text, &problem);
        ASSERT_TRUE(answer) << problem;
        ASSERT_EQ(sent.size(), selfTests ? 4u : 3u);
        if (selfTests) {
            // Get Log Page 06h, 564 bytes (141 dwords), keeping events.
            EXPECT_EQ(sent[2].cdw10, 0x008C8006u);
            EXPECT_EQ(sent[2].nsid, 0xFFFFFFFFu);
            ASSERT_TRUE(answer->selfTestLog);
            EXPECT_EQ(answer->selfTestLog->bytes.size(), 564u);
        } else {
            EXPECT_FALSE(answer->selfTestLog);
        }
        // Get Log Page 01h, four entries of 64 bytes.
        EXPECT_EQ(sent.back().cdw10, 0x003F8001u);
        EXPECT_EQ(sent.back().data_len, 256u);
        ASSERT_TRUE(answer->errorLog);
        EXPECT_TRUE(answer->errorLog->status.ok());
        EXPECT_EQ(answer->errorLog->bytes, std::vector<std::uint8_t>(256, 0x5A));
    }
    // Without --logs, or with a failed identify, only the two reads.
    int calls = 0;
    // The support bit and the entry count come from identify. When that fails, neither log can be
    // sized or justified, so the reader stops after two commands although logs were asked for.
    const nvmeread::AdminSubmit failing = [&calls](int, nvme_admin_cmd& command) {
        ++calls;
        return command.opcode == 0x06 ? CommandStatus::systemError(EIO) : CommandStatus::success();
    };
    const auto answer = parseNVMeHelperAnswer(nvmeread::readController(7, failing, true));
    ASSERT_TRUE(answer);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(answer->errorLog);
}

TEST(NVMeSelfTestCommand, OneDeviceSelfTestCommandWithTheCodeAndNothingElse) {
    for (const auto& [word, code] :
         {std::pair{"short", 0x1u}, std::pair{"extended", 0x2u}, std::pair{"abort", 0xFu}}) {
        std::vector<nvme_admin_cmd> sent;
        const nvmeread::AdminSubmit submit = [&sent](int, nvme_admin_cmd& command) {
            sent.push_back(command);
            return CommandStatus::success();
        };
        // The whole text is compared, so a change to the version line or to a status word shows up
        // here.
        EXPECT_EQ(nvmeread::startSelfTest(9, submit, *nvmeread::selfTestCode(word)),
                  "korvane-nvme-selftest 1\nopen ok\nselftest ok\n");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].opcode, 0x14);
        EXPECT_EQ(sent[0].nsid, 0xFFFFFFFFu);
        EXPECT_EQ(sent[0].cdw10, code) << word;
        // The command moves no data, so both the length and the address have to stay zero.
        EXPECT_EQ(sent[0].data_len, 0u);
        EXPECT_EQ(sent[0].addr, 0u);
    }
    // Anything but one code and one controller name is refused unopened.
    for (const auto& argv : std::vector<std::vector<const char*>>{
             {"korvane-nvme-selftest", "nvme0", nullptr},
             {"korvane-nvme-selftest", "long", "nvme0", nullptr},
             {"korvane-nvme-selftest", "short", "sda", nullptr},
             {"korvane-nvme-selftest", "short", "nvme0", "nvme1", nullptr},
             {"korvane-nvme-selftest", "--logs", "nvme0", nullptr}}) {
        bool sent = false;
        const nvmeread::AdminSubmit submit = [&sent](int, nvme_admin_cmd&) {
            sent = true;
            return CommandStatus::success();
        };
        // Takes the refusal message, which would otherwise mix with the test's own output.
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        // The list ends in a null pointer as in main(), and the count leaves it out. The answer
        // descriptor is -1 because a refusal has no answer to write.
        EXPECT_EQ(nvmeread::runSelfTest(static_cast<int>(argv.size() - 1), argv.data(),
                                        Roots{"/nonexistent/dev", "/nonexistent/sys"}, submit, -1,
                                        err[1]),
                  nvmeread::kExitRefused);
        ::close(err[1]);
        ::close(err[0]);
        EXPECT_FALSE(sent);
    }
}

TEST(NVMeReadCommands, BadArgumentsAreRefusedWithExitStatusTwoAndNoAnswer) {
    // `--logs` is accepted just once, in full, and before the name; the last four lists each break
    // one of these rules.
    const std::vector<std::vector<const char*>> calls = {
        {"korvane-nvme-read", nullptr},
        {"korvane-nvme-read", "nvme0", "nvme1", nullptr},
        {"korvane-nvme-read", "--help", nullptr},
        {"korvane-nvme-read", "/dev/nvme0", nullptr},
        {"korvane-nvme-read", "--logs", nullptr},
        {"korvane-nvme-read", "nvme0", "--logs", nullptr},
        {"korvane-nvme-read", "--log", "nvme0", nullptr},
        {"korvane-nvme-read", "--logs", "--logs", "nvme0", nullptr},
    };
    for (const auto& argv : calls) {
        int out[2];
        int err[2];
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(err), 0);
        bool sent = false;
        const nvmeread::AdminSubmit submit = [&sent](int, nvme_admin_cmd&) {
            sent = true;
            return CommandStatus::success();
        };
        // The real roots are passed, but `submit` merely notes that it was called, so no command
        // reaches a controller even on a machine that has an nvme0.
        const int status = nvmeread::run(static_cast<int>(argv.size() - 1), argv.data(),
                                         Roots{"/dev", "/sys"}, submit, out[1], err[1]);
        ::close(out[1]);
        ::close(err[1]);
        char buffer[512];
        // A read of 0 means end of file, which needs the write ends closed above. With one still
        // open, this read would wait forever.
        EXPECT_EQ(::read(out[0], buffer, sizeof buffer), 0);
        const ssize_t message = ::read(err[0], buffer, sizeof buffer);
        ::close(out[0]);
        ::close(err[0]);
        EXPECT_EQ(status, nvmeread::kExitRefused);
        // Only the presence of a message is checked, so its wording may change freely.
        EXPECT_GT(message, 0);
        EXPECT_FALSE(sent);
    }
}

}  // namespace
}  // namespace korvane
