/*
 * Builds NVMe admin commands, sends them to a controller through the kernel's ioctl, and sorts the
 * outcome into success, errno or NVMe status. KernelNVMeTransport::open checks the device node and
 * passes its descriptor to a KernelNVMeController, whose run copies a command into the kernel's
 * structure and returns what classifyPassthroughResult makes of the reply. The command builders
 * and nvmeVersionText touch no device, so they work on plain values alone.
 */
#include "platform/linux/nvme_admin.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

namespace korvane::linux_platform {

namespace {
constexpr std::uint32_t kRetainAsyncEvent = 1u << 15;
}  // namespace

NVMeAdminCommand getLogPageCommand(std::uint8_t logID, std::uint32_t namespaceID,
                                   std::uint32_t byteCount) {
    // NUMD counts dwords minus one; its low 16 bits sit in CDW10 31:16, the
    // high bits in CDW11 15:0.
    const std::uint32_t dwords = byteCount / 4 == 0 ? 0 : byteCount / 4 - 1;
    NVMeAdminCommand command;
    command.opcode = kNVMeAdminGetLogPage;
    command.namespaceID = namespaceID;
    // For 512 bytes of log 0x02, dwords is 127 (0x7F), so cdw10 becomes 0x007F8002 and cdw11 stays
    // 0.
    command.cdw10 = ((dwords & 0xFFFFu) << 16) | kRetainAsyncEvent | logID;
    command.cdw11 = dwords >> 16;
    command.dataLength = byteCount;
    return command;
}

NVMeAdminCommand identifyCommand(std::uint8_t cns, std::uint32_t namespaceID) {
    NVMeAdminCommand command;
    command.opcode = kNVMeAdminIdentify;
    command.namespaceID = namespaceID;
    command.cdw10 = cns;
    // run refuses a buffer shorter than this with EINVAL, so callers need the full 4096 bytes.
    command.dataLength = 4096;
    return command;
}

std::optional<std::string> nvmeVersionText(std::span<const std::uint8_t> identify) {
    if (identify.size() < 84) {
        return std::nullopt;
    }
    // The field is little-endian, with the major number in its upper two bytes: bytes 80 to 83
    // holding 1, 2, 1, 0 give "1.2.1", and 0, 4, 1, 0 give "1.4".
    const unsigned major = static_cast<unsigned>(identify[83] << 8 | identify[82]);
    const unsigned minor = identify[81];
    const unsigned tertiary = identify[80];
    if (major == 0 && minor == 0 && tertiary == 0) {
        return std::nullopt;
    }
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    if (tertiary != 0) {
        text += "." + std::to_string(tertiary);
    }
    return text;
}

NVMeAdminResult NVMeAdminResult::systemError(int error) {
    // An errno is positive; a 0 would read as success, so it becomes EIO.
    return {Kind::systemError, static_cast<std::uint32_t>(error > 0 ? error : EIO)};
}

NVMeAdminResult classifyPassthroughResult(int ioctlResult, int savedErrno) {
    if (ioctlResult < 0) {
        return NVMeAdminResult::systemError(savedErrno);
    }
    if (ioctlResult > 0) {
        return NVMeAdminResult::nvmeStatus(static_cast<std::uint32_t>(ioctlResult));
    }
    return NVMeAdminResult::success();
}

namespace {

class KernelNVMeController final : public NVMeController {
  public:
    // Takes ownership of fd, which the destructor closes; copying is deleted because two owners
    // would close the same descriptor twice.
    explicit KernelNVMeController(int fd) : fd_(fd) {}
    ~KernelNVMeController() override { ::close(fd_); }
    KernelNVMeController(const KernelNVMeController&) = delete;
    KernelNVMeController& operator=(const KernelNVMeController&) = delete;

    NVMeAdminResult run(const NVMeAdminCommand& command, std::span<std::uint8_t> data) override {
        // The kernel gets only an address and data_len, not the span's real size, so a short
        // buffer has to be refused before the call.
        if (data.size() < command.dataLength) {
            return NVMeAdminResult::systemError(EINVAL);
        }
        nvme_admin_cmd raw;
        // Clears the fields not set below, so no stack contents reach the kernel as command words
        // or a metadata address.
        std::memset(&raw, 0, sizeof raw);
        raw.opcode = command.opcode;
        raw.nsid = command.namespaceID;
        raw.cdw10 = command.cdw10;
        raw.cdw11 = command.cdw11;
        raw.data_len = command.dataLength;
        raw.addr = reinterpret_cast<std::uintptr_t>(data.data());
        raw.timeout_ms = kNVMeAdminTimeoutMs;
        int result = 0;
        do {
            result = ::ioctl(fd_, NVME_IOCTL_ADMIN_CMD, &raw);
        } while (result < 0 && errno == EINTR);
        // errno has to be read before any other call can change it; it is ignored unless result is
        // negative.
        return classifyPassthroughResult(result, errno);
    }

  private:
    int fd_;
};

}  // namespace

NVMeTransport::Opened KernelNVMeTransport::open(const std::string& path,
                                                std::uint64_t expectedDevice) {
    Opened opened;
    // With O_NOFOLLOW a symlink as the last path component makes the open fail, and that errno
    // goes to the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    struct stat status;
    // Examines the open descriptor rather than the path, so the node checked is the one that later
    // receives commands, even if the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        // Saved before close, which may overwrite errno.
        opened.error = errno;
        ::close(fd);
        return opened;
    }
    // Anything but the controller's own character device (a regular file, a
    // block device, another driver's node) never receives an ioctl.
    if (!S_ISCHR(status.st_mode) || (expectedDevice != 0 && status.st_rdev != expectedDevice)) {
        opened.error = ENODEV;
        ::close(fd);
        return opened;
    }
    // From here the controller owns fd, so this path must not close it; error stays 0.
    opened.controller = std::make_unique<KernelNVMeController>(fd);
    return opened;
}

}  // namespace korvane::linux_platform
