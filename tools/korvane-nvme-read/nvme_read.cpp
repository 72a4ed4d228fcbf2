/*
 * Serves one request for a single disk: checks the arguments, proves the device node against
 * sysfs, opens it, sends the commands and writes one answer. run reads health data and runSelfTest
 * starts or aborts a self-test; both reach openCheckedNode through openController or openAtaDisk,
 * and close the descriptor they get back. A refusal goes to errFd with kExitRefused, a failed open
 * or command becomes part of the answer with exit status 0, and failed output gives
 * kExitOutputFailed.
 */
#include "tools/korvane-nvme-read/nvme_read.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane::nvmeread {
namespace {

constexpr std::uint8_t kOpcodeGetLogPage = 0x02;
constexpr std::uint8_t kOpcodeIdentify = 0x06;
constexpr std::uint8_t kOpcodeDeviceSelfTest = 0x14;
constexpr std::uint32_t kLogSmartHealth = 0x02;
constexpr std::uint32_t kLogSelfTest = 0x06;
constexpr std::uint32_t kLogErrorInformation = 0x01;
// Byte offsets into the identify data. OACS spans two bytes, low byte first, so its bit 4 lies in
// this one.
constexpr std::size_t kIdentifyOacs = 256;
constexpr std::size_t kIdentifyElpe = 262;
constexpr std::uint32_t kIdentifyController = 0x01;
constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
// Retain Asynchronous Event: reading the log must not clear a pending SMART
// event that the kernel or another tool is waiting on.
constexpr std::uint32_t kRetainAsyncEvent = 1u << 15;
// Each command ends within this time even on a stuck controller, so the
// program always ends and its caller can collect it.
constexpr std::uint32_t kCommandTimeoutMs = 3000;

// Reads the link's text without resolving it: "../../class/nvme" gives "nvme", and text without a
// slash is returned whole. A failed read gives an empty string, which the caller's comparison then
// rejects.
std::string lastComponentOfLink(const std::string& path) {
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (length <= 0) {
        return {};
    }
    const std::string_view text(target.data(), static_cast<std::size_t>(length));
    const auto slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// write may accept only part of the text, so the loop drops that part and goes on; an interrupted
// call is repeated.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

int refuse(int errFd, std::string_view what) {
    std::string message = "korvane-nvme-read: ";
    message += what;
    message += '\n';
    writeAll(errFd, message);
    return kExitRefused;
}

}  // namespace

// Asks about the device number, not the node's path. The first lookup passes through the link into
// the device's directory and reads its subsystem link; the second takes the last part of the link
// itself. Comparing the whole name keeps a node called nvme1 with the number of nvme10 from
// passing.
std::string checkControllerDevice(dev_t device, const std::string& sysRoot, std::string_view name) {
    const std::string link = sysRoot + "/dev/char/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device));
    if (lastComponentOfLink(link + "/subsystem") != "nvme") {
        return "not a character device of the NVMe driver";
    }
    if (lastComponentOfLink(link) != name) {
        return "the device number belongs to another NVMe controller";
    }
    return {};
}

namespace {

// Looks at <dev>/<name> without following links, refuses anything but the
// expected kind of node that sysfs confirms, then opens it read-only and
// checks that the opened file is the node that was examined.
OpenedController openCheckedNode(const Roots& roots, std::string_view name, bool blockDevice,
                                 std::string (*check)(dev_t, const std::string&,
                                                      std::string_view)) {
    // On return one of three fields is set: refusal, openError or fd. Callers look at refusal
    // first and then at fd.
    OpenedController result;
    const std::string path = roots.dev + "/" + std::string(name);
    const auto isExpected = [blockDevice](mode_t mode) {
        return blockDevice ? S_ISBLK(mode) : S_ISCHR(mode);
    };
    struct stat examined {};
    if (::lstat(path.c_str(), &examined) != 0) {
        result.openError = errno;
        return result;
    }
    if (S_ISLNK(examined.st_mode)) {
        result.refusal = path + ": a symbolic link";
        return result;
    }
    if (!isExpected(examined.st_mode)) {
        result.refusal = path + (blockDevice ? ": not a block device" : ": not a character device");
        return result;
    }
    if (std::string why = check(examined.st_rdev, roots.sys, name); !why.empty()) {
        result.refusal = path + ": " + why;
        return result;
    }
    // O_NONBLOCK: should the node be swapped for a FIFO after the check, the
    // open must not wait for a writer; the check below then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // O_NOFOLLOW makes open fail with ELOOP when a link has taken the node's place since
        // lstat, so this is a refusal and not an open error.
        if (errno == ELOOP) {
            result.refusal = path + ": a symbolic link";
        } else {
            result.openError = errno;
        }
        return result;
    }
    struct stat opened {};
    // lstat and open each looked up the path, and the node may have changed in between. st_rdev
    // confirms the device it stands for, st_dev and st_ino that it is the same node on the same
    // filesystem. fstat asks the descriptor, which later commands use as well, so another swap of
    // the path no longer matters.
    if (::fstat(fd, &opened) != 0 || !isExpected(opened.st_mode) ||
        opened.st_rdev != examined.st_rdev || opened.st_dev != examined.st_dev ||
        opened.st_ino != examined.st_ino) {
        ::close(fd);
        result.refusal = path + ": changed while it was opened";
        return result;
    }
    result.fd = fd;
    return result;
}

std::string linkTarget(const std::string& path) {
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
    return length <= 0 ? std::string()
                       : std::string(target.data(), static_cast<std::size_t>(length));
}

// At least one digit must follow the prefix, and nothing but digits: "ata1" matches "ata", while
// "ata" and "ata1x" do not.
bool isNumbered(std::string_view component, std::string_view prefix) {
    if (component.size() <= prefix.size() || component.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (const char c : component.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

OpenedController openController(const Roots& roots, std::string_view name) {
    if (!isControllerName(name)) {
        OpenedController result;
        result.refusal = "not a controller name (nvme followed by 1 to 10 digits)";
        return result;
    }
    return openCheckedNode(roots, name, false, &checkControllerDevice);
}

std::string checkAtaDiskDevice(dev_t device, const std::string& sysRoot, std::string_view name) {
    // The link itself names the device's place: .../ata1/host0/target0:0:0/
    // 0:0:0:0/block/sda for a libata disk, .../usb2/2-1/... behind USB.
    const std::string target = linkTarget(sysRoot + "/dev/block/" + std::to_string(major(device)) +
                                          ":" + std::to_string(minor(device)));
    // The components are views into target, which must outlive them. "a/b" gives "a" and "b"; an
    // empty target gives none and is refused below.
    std::vector<std::string_view> components;
    for (std::string_view rest = target; !rest.empty();) {
        const auto slash = rest.find('/');
        components.push_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // A partition's link ends in block/sda/sda1, so the part before its name is sda and not block.
    // Comparing the last part also catches a node named sda that carries the number of sdb.
    if (components.size() < 2 || components.back() != name ||
        components[components.size() - 2] != "block") {
        return "the device number is not the whole disk " + std::string(name);
    }
    bool ata = false;
    for (const std::string_view component : components) {
        // Returning from inside the loop lets a USB part refuse the disk even when an ataN part
        // came before it.
        if (isNumbered(component, "usb")) {
            return "a disk behind USB";
        }
        ata = ata || isNumbered(component, "ata");
    }
    if (!ata) {
        return "not a disk on an ATA port";
    }
    return {};
}

OpenedController openAtaDisk(const Roots& roots, std::string_view name) {
    if (!isAtaDiskName(name)) {
        OpenedController result;
        result.refusal = "not a disk name (sd followed by 1 to 4 letters)";
        return result;
    }
    return openCheckedNode(roots, name, true, &checkAtaDiskDevice);
}

std::string readAtaDisk(ata::ScsiDevice& device, bool logs) {
    return formatAtaAnswer(ata::readDisk(device, logs));
}

// The ioctl has three kinds of result: below 0 the call failed and errno says why, above 0 the
// controller answered with an NVMe status, and 0 is success.
CommandStatus submitAdminIoctl(int fd, nvme_admin_cmd& command) {
    const int status = ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command);
    if (status < 0) {
        return CommandStatus::systemError(static_cast<std::uint32_t>(errno));
    }
    if (status > 0) {
        return CommandStatus::deviceStatus(static_cast<std::uint32_t>(status));
    }
    return CommandStatus::success();
}

namespace {

// Get Log Page of a whole log for all namespaces, keeping pending events.
CommandStatus getLogPage(int fd, const AdminSubmit& submit, std::uint32_t logID,
                         std::span<std::uint8_t> into) {
    nvme_admin_cmd logPage{};
    logPage.opcode = kOpcodeGetLogPage;
    logPage.nsid = kAllNamespaces;
    logPage.addr = reinterpret_cast<std::uintptr_t>(into.data());
    logPage.data_len = static_cast<std::uint32_t>(into.size());
    // The upper half holds the length in 4-byte words, less one. A 512-byte buffer gives 512 / 4 -
    // 1 = 127, so log 0x02 with the retain bit makes 0x007F8002. The buffer must not be empty, as
    // the subtraction would wrap, and its size must be a multiple of 4.
    logPage.cdw10 =
        (static_cast<std::uint32_t>(into.size() / 4 - 1) << 16) | kRetainAsyncEvent | logID;
    logPage.timeout_ms = kCommandTimeoutMs;
    return submit(fd, logPage);
}

}  // namespace

std::string readController(int fd, const AdminSubmit& submit, bool logs) {
    std::array<std::uint8_t, kSmartLogBytes> smartLog{};
    const CommandStatus smartStatus = getLogPage(fd, submit, kLogSmartHealth, smartLog);

    std::array<std::uint8_t, kIdentifyBytes> identify{};
    nvme_admin_cmd identifyCommand{};
    identifyCommand.opcode = kOpcodeIdentify;
    identifyCommand.nsid = 0;
    identifyCommand.addr = reinterpret_cast<std::uintptr_t>(identify.data());
    identifyCommand.data_len = kIdentifyBytes;
    identifyCommand.cdw10 = kIdentifyController;
    identifyCommand.timeout_ms = kCommandTimeoutMs;
    const CommandStatus identifyStatus = submit(fd, identifyCommand);
    // Only identify tells whether there is a self-test log and how long the error log is, so
    // without it the extra logs are left out. A failed SMART read does not have this effect.
    if (!logs || !identifyStatus.ok()) {
        return formatAnswer(smartStatus, smartLog, identifyStatus, identify);
    }

    // OACS bit 4: the controller keeps a device self-test log. ELPE (byte
    // 262) counts its error entries, 0's based.
    std::array<std::uint8_t, kSelfTestLogBytes> selfTestLog{};
    LogAnswer selfTests{};
    const bool selfTestsKept = (identify[kIdentifyOacs] & 0x10U) != 0;
    if (selfTestsKept) {
        selfTests.status = getLogPage(fd, submit, kLogSelfTest, selfTestLog);
        selfTests.bytes = selfTestLog;
    }
    // ELPE 0 means one entry and 63 means 64. Adding 1U widens the byte, so 255 becomes 256 and
    // not 0, before the cap applies.
    std::vector<std::uint8_t> errorLog(
        std::min<std::size_t>(identify[kIdentifyElpe] + 1U, kMaxErrorEntries) * kErrorEntryBytes);
    // Braced initialisers run left to right, so errorLog is filled before it is handed on as the
    // second one.
    LogAnswer errors{getLogPage(fd, submit, kLogErrorInformation, errorLog), errorLog};
    // A null pointer marks a log the controller does not keep, as opposed to one whose read failed
    // and which brings its status.
    return formatAnswer(smartStatus, smartLog, identifyStatus, identify,
                        selfTestsKept ? &selfTests : nullptr, &errors);
}

// The command moves no data, so addr and data_len stay zero. The controller completes it once the
// test has started, so the timeout does not limit the test itself. The first status given to the
// formatter is that of the open, which has succeeded here; runSelfTest puts the error there
// otherwise.
std::string startSelfTest(int fd, const AdminSubmit& submit, std::uint8_t code) {
    nvme_admin_cmd command{};
    command.opcode = kOpcodeDeviceSelfTest;
    command.nsid = kAllNamespaces;
    command.cdw10 = code;
    command.timeout_ms = kCommandTimeoutMs;
    return formatSelfTestAnswer(CommandStatus::success(), submit(fd, command));
}

int runSelfTest(int argc, const char* const* argv, const Roots& roots, const AdminSubmit& submit,
                int outFd, int errFd) {
    // argc is tested before argv[1] is read. A word without a code ends in the same usage message
    // as a wrong count.
    const std::optional<std::uint8_t> code =
        argc == 3 && argv[1] != nullptr ? selfTestCode(argv[1]) : std::nullopt;
    if (!code || argv[2] == nullptr) {
        return refuse(errFd,
                      "usage: korvane-nvme-selftest short|extended|abort nvmeN (exactly one code "
                      "and one controller name)");
    }
    const OpenedController controller = openController(roots, argv[2]);
    if (!controller.refusal.empty()) {
        return refuse(errFd, controller.refusal);
    }
    std::string answer;
    if (controller.fd < 0) {
        answer = formatSelfTestAnswer(
            CommandStatus::systemError(static_cast<std::uint32_t>(controller.openError)),
            std::nullopt);
    } else {
        answer = startSelfTest(controller.fd, submit, *code);
        ::close(controller.fd);
    }
    return writeAll(outFd, answer) ? 0 : kExitOutputFailed;
}

int run(int argc, const char* const* argv, const Roots& roots, const AdminSubmit& submit, int outFd,
        int errFd, const AtaDeviceFor& ataDevice) {
    // Exactly one name, after the one option there is.
    const bool logs = argc == 3 && argv[1] != nullptr && std::string_view(argv[1]) == kLogsOption;
    // logs already implies three arguments, so that form or a single name passes. The count is
    // tested first: with argc 0 the condition is decided before argv[-1] could be read.
    if ((argc != 2 && !logs) || argv[argc - 1] == nullptr) {
        return refuse(errFd,
                      "usage: korvane-nvme-read [--logs] nvmeN | sdX (exactly one controller name "
                      "or disk name)");
    }
    const char* name = argv[argc - 1];
    // The name picks the branch. A word that fits neither kind falls through to openController,
    // whose refusal then speaks of a controller name.
    if (isAtaDiskName(name)) {
        const OpenedController disk = openAtaDisk(roots, name);
        if (!disk.refusal.empty()) {
            return refuse(errFd, disk.refusal);
        }
        std::string answer;
        if (disk.fd < 0) {
            answer = formatAtaOpenFailure(static_cast<std::uint32_t>(disk.openError));
        } else {
            const std::unique_ptr<ata::ScsiDevice> device =
                ataDevice ? ataDevice(disk.fd) : std::make_unique<ata::KernelScsiDevice>(disk.fd);
            answer = readAtaDisk(*device, logs);
            ::close(disk.fd);
        }
        return writeAll(outFd, answer) ? 0 : kExitOutputFailed;
    }
    const OpenedController controller = openController(roots, name);
    if (!controller.refusal.empty()) {
        return refuse(errFd, controller.refusal);
    }
    std::string answer;
    if (controller.fd < 0) {
        answer = formatOpenFailure(static_cast<std::uint32_t>(controller.openError));
    } else {
        // readController only borrows the descriptor; it is closed here, before any output starts.
        answer = readController(controller.fd, submit, logs);
        ::close(controller.fd);
    }
    // One answer, composed in full before anything is written.
    return writeAll(outFd, answer) ? 0 : kExitOutputFailed;
}

}  // namespace korvane::nvmeread
