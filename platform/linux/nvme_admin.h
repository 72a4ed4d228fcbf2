// NVMe admin commands through the kernel's passthrough on a controller's
// character device (/dev/nvmeN). A command has three outcomes, kept apart:
// the system call failed (errno), the controller answered with an NVMe status,
// or it succeeded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace korvane::linux_platform {

// The fields of one admin command that Korvane sends; the data buffer is
// passed beside it. Everything not named here is zero.
struct NVMeAdminCommand {
    std::uint8_t opcode = 0;
    std::uint32_t namespaceID = 0;
    std::uint32_t cdw10 = 0;
    std::uint32_t cdw11 = 0;
    std::uint32_t dataLength = 0;

    bool operator==(const NVMeAdminCommand&) const = default;
};

inline constexpr std::uint8_t kNVMeAdminGetLogPage = 0x02;
inline constexpr std::uint8_t kNVMeAdminIdentify = 0x06;
inline constexpr std::uint8_t kNVMeLogSmartHealth = 0x02;
inline constexpr std::uint8_t kNVMeLogErrorInformation = 0x01;
inline constexpr std::uint8_t kNVMeLogSelfTest = 0x06;
inline constexpr std::uint8_t kNVMeIdentifyController = 0x01;
inline constexpr std::uint32_t kNVMeAllNamespaces = 0xFFFFFFFF;
// How long the kernel may wait for the controller; a hung controller then
// costs the probe seconds, not the kernel's default minute.
inline constexpr std::uint32_t kNVMeAdminTimeoutMs = 3000;

// Get Log Page for byteCount bytes (a multiple of 4, at least 4) of log
// logID, with Retain Asynchronous Event set: a read must not clear an event
// the kernel or another tool is waiting on.
NVMeAdminCommand getLogPageCommand(std::uint8_t logID, std::uint32_t namespaceID,
                                   std::uint32_t byteCount);
// Identify with the given CNS value; 4096 bytes.
NVMeAdminCommand identifyCommand(std::uint8_t cns, std::uint32_t namespaceID);

struct NVMeAdminResult {
    enum class Kind { success, systemError, nvmeStatus };
    Kind kind = Kind::success;
    // errno for systemError, the status field (with its type, DNR and More
    // bits) for nvmeStatus, 0 for success.
    std::uint32_t code = 0;

    static NVMeAdminResult success() { return {}; }
    static NVMeAdminResult systemError(int error);
    static NVMeAdminResult nvmeStatus(std::uint32_t status) { return {Kind::nvmeStatus, status}; }
    bool ok() const { return kind == Kind::success; }
    bool operator==(const NVMeAdminResult&) const = default;
};

// The version of the NVM Express specification a controller supports, from
// the VER field of its identify-controller data (bytes 80-83: major, minor,
// tertiary): "1.4", "1.2.1"; nothing when the field is 0 (NVMe 1.0
// controllers may leave it so).
std::optional<std::string> nvmeVersionText(std::span<const std::uint8_t> identify);

// The passthrough ioctl returns -1 with errno, a positive NVMe status, or 0.
NVMeAdminResult classifyPassthroughResult(int ioctlResult, int savedErrno);

// An open controller.
class NVMeController {
  public:
    virtual ~NVMeController() = default;
    // Runs one admin command; data is filled for reading commands and must
    // hold command.dataLength bytes.
    virtual NVMeAdminResult run(const NVMeAdminCommand& command, std::span<std::uint8_t> data) = 0;
};

// Opens controllers; the seam that tests replace.
class NVMeTransport {
  public:
    virtual ~NVMeTransport() = default;
    struct Opened {
        std::unique_ptr<NVMeController> controller;  // set on success
        int error = 0;                               // errno otherwise
    };
    // Opens the character device at path. expectedDevice, when not 0, is the
    // device number sysfs gives for the controller (makedev(major, minor)).
    virtual Opened open(const std::string& path, std::uint64_t expectedDevice) = 0;
};

// The kernel passthrough: opens read-only without following a symlink, and
// accepts only a character device (of the expected number, when given).
class KernelNVMeTransport final : public NVMeTransport {
  public:
    Opened open(const std::string& path, std::uint64_t expectedDevice) override;
};

}  // namespace korvane::linux_platform
