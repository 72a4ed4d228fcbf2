// The answer korvane-nvme-read writes in its ATA mode (korvane-nvme-read sdX),
// shared by the program and the client. The same rules as the NVMe answer
// (nvme_read_format.h): printable ASCII lines, each ended by one LF, fields
// separated by one space, nothing before the first line or after the last.
//
//   korvane-nvme-read-ata 2
//   open <status>
//   power <status> [<count>]
//   identify <status> [<data>]
//   smart <status> [<data>]
//   thresholds <status> [<data>]
//   return <status> [<lba mid><lba high>]
//   logs <n>                                     (only when asked for with --logs)
//   log <address> <page> <status> [<data>]       (n lines)
//
// <status> is "ok", "errno <N>" or "ata <N>" (the disk ended the command with
// the ATA error register << 8 | status register N); N as in the NVMe answer.
// "power ok" carries CHECK POWER MODE's count in decimal (0-255). <data> is
// the 512-byte page as 1024 lower-case hexadecimal digits (IDENTIFY DEVICE,
// SMART READ DATA, SMART READ THRESHOLDS); "return ok" carries the LBA mid
// and high registers of SMART RETURN STATUS as four hexadecimal digits. The
// answer ends after "open" when opening failed, and after "power" when the
// disk is in standby or the power mode could not be read: then nothing else
// was sent to the disk. With --logs and the identify and SMART data read,
// "logs" counts the log pages read (0 to kMaxLogLines), each a "log" line:
// <address> as two lower-case hexadecimal digits (00 the directory, 01, 03,
// 06, 07), <page> in decimal, then status and page as above.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/linux/ata_passthrough.h"
#include "platform/linux/nvme_read_format.h"

namespace korvane::nvmeread {

inline constexpr std::string_view kAtaMagic = "korvane-nvme-read-ata";
inline constexpr unsigned kAtaFormatVersion = 2;
inline constexpr std::string_view kPowerKey = "power";
inline constexpr std::string_view kThresholdsKey = "thresholds";
inline constexpr std::string_view kReturnKey = "return";
inline constexpr std::string_view kLogsKey = "logs";
inline constexpr std::string_view kLogKey = "log";
// The directory and up to three pages of each extended log.
inline constexpr std::size_t kMaxLogLines = 7;
inline constexpr std::string_view kAtaWord = "ata";
// Larger than any ATA answer (about 10.4 kB with seven log pages).
inline constexpr std::size_t kMaxAtaAnswerBytes = 16384;

// A whole SCSI disk name as the kernel gives it: "sd" and 1 to 4 lower-case
// letters ("sda", "sdaa"); never a partition.
constexpr bool isAtaDiskName(std::string_view name) {
    constexpr std::string_view kPrefix = "sd";
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 4 ||
        name.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    for (const char c : name.substr(kPrefix.size())) {
        if (c < 'a' || c > 'z') {
            return false;
        }
    }
    return true;
}
static_assert(isAtaDiskName("sda") && isAtaDiskName("sdzzzz"));
static_assert(!isAtaDiskName("sd") && !isAtaDiskName("sda1") && !isAtaDiskName("sdA") &&
              !isAtaDiskName("sdaaaaa") && !isAtaDiskName("nvme0"));

inline void appendAtaStatus(std::string& out, CommandStatus status) {
    if (status.kind == CommandStatus::Kind::deviceStatus) {
        out += kAtaWord;
        out += ' ';
        out += std::to_string(status.code);
        return;
    }
    appendStatus(out, status);
}

inline std::string formatAtaHeader() {
    std::string out(kAtaMagic);
    out += ' ';
    out += std::to_string(kAtaFormatVersion);
    out += '\n';
    return out;
}

inline std::string formatAtaOpenFailure(std::uint32_t errorNumber) {
    std::string out = formatAtaHeader();
    out += kOpenKey;
    out += ' ';
    appendStatus(out, CommandStatus::systemError(errorNumber));
    out += '\n';
    return out;
}

// The whole answer after a read of an open disk. A step that succeeded
// without the registers it needs is written as errno EIO.
inline std::string formatAtaAnswer(const ata::Reading& reading) {
    constexpr CommandStatus kNoRegisters = CommandStatus::systemError(5);  // EIO
    std::string out = formatAtaHeader();
    out.reserve(64 + (3 + reading.logs.size()) * (2 * ata::kPageBytes + 24));
    out += kOpenKey;
    out += ' ';
    out += kOkWord;
    out += '\n';
    out += kPowerKey;
    out += ' ';
    if (reading.power.ok() && reading.powerCount) {
        out += kOkWord;
        out += ' ';
        out += std::to_string(*reading.powerCount);
    } else {
        appendAtaStatus(out, reading.power.ok() ? kNoRegisters : reading.power);
    }
    out += '\n';
    if (!reading.ranCommands) {
        return out;
    }
    // A key-less page continues a line begun by the caller.
    const auto page = [&out](std::string_view key, CommandStatus status, const ata::Page& bytes) {
        if (!key.empty()) {
            out += key;
            out += ' ';
        }
        appendAtaStatus(out, status);
        if (status.ok()) {
            out += ' ';
            appendHex(out, bytes);
        }
        out += '\n';
    };
    page(kIdentifyKey, reading.identifyStatus, reading.identify);
    page(kSmartKey, reading.smartStatus, reading.smartData);
    page(kThresholdsKey, reading.thresholdsStatus, reading.thresholds);
    out += kReturnKey;
    out += ' ';
    if (reading.returnStatus.ok() && reading.returnRegisters) {
        out += kOkWord;
        out += ' ';
        const std::uint8_t registers[2] = {reading.returnRegisters->lbaMid,
                                           reading.returnRegisters->lbaHigh};
        appendHex(out, registers);
    } else {
        appendAtaStatus(out, reading.returnStatus.ok() ? kNoRegisters : reading.returnStatus);
    }
    out += '\n';
    if (reading.readLogs) {
        const std::size_t count = std::min(reading.logs.size(), kMaxLogLines);
        out += kLogsKey;
        out += ' ';
        out += std::to_string(count);
        out += '\n';
        for (std::size_t i = 0; i < count; ++i) {
            const ata::LogPageRead& log = reading.logs[i];
            constexpr std::string_view kDigits = "0123456789abcdef";
            out += kLogKey;
            out += ' ';
            out += kDigits[log.address >> 4];
            out += kDigits[log.address & 0x0F];
            out += ' ';
            out += std::to_string(log.page);
            out += ' ';
            page(std::string_view(), log.status, log.data);
        }
    }
    return out;
}

}  // namespace korvane::nvmeread
