// The answer korvane-nvme-read writes to standard output, shared by the
// program (which writes it) and the client (which parses it). Plain C++ and
// nothing else, so the privileged program stays small.
//
// Format version 2: lines of printable ASCII, each ended by one LF, fields
// separated by one space, nothing before the first line or after the last:
//
//   korvane-nvme-read 2
//   open <status>
//   smart <status> [<data>]
//   identify <status> [<data>]
//   selftest <status> [<data>]     (with --logs, where identify says OACS bit 4)
//   errors <status> [<data>]       (with --logs, after an identify that worked)
//
// <status> is "ok", "errno <N>" (the system call failed with errno N) or
// "nvme <N>" (the controller completed the command with NVMe status N); N is
// decimal, 1 to 4294967295, without sign or leading zeros. <data> follows
// exactly when the status is "ok": the command's bytes as lower-case
// hexadecimal, two digits a byte, 1024 digits for the SMART / health log
// (log page 02h, all namespaces) and 8192 for the identify-controller data
// (CNS 01h). Opening is a system call: its status is "ok" or "errno <N>", and
// when it failed the answer ends after the "open" line. With --logs the
// device self-test log (log page 06h, 1128 digits) and the error information
// log (01h: ELPE + 1 entries of 64 bytes, at most kMaxErrorEntries) follow,
// both read for all namespaces keeping pending events. A later version
// changes the number in the first line.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane::nvmeread {

inline constexpr std::string_view kMagic = "korvane-nvme-read";
inline constexpr unsigned kFormatVersion = 2;
inline constexpr std::size_t kSmartLogBytes = 512;
inline constexpr std::size_t kIdentifyBytes = 4096;
inline constexpr std::size_t kSelfTestLogBytes = 564;
inline constexpr std::size_t kErrorEntryBytes = 64;
inline constexpr std::size_t kMaxErrorEntries = 64;
// Larger than any answer of this version (about 19 kB with the logs); a
// reader of the answer stops there.
inline constexpr std::size_t kMaxAnswerBytes = 32768;

// The one option: read the logs too.
inline constexpr std::string_view kLogsOption = "--logs";

// Exit status of the program: 0 when an answer was written (failed commands
// are part of the answer), kExitRefused for a bad argument or a node that is
// not the controller, kExitOutputFailed when the answer could not be written.
inline constexpr int kExitRefused = 2;
inline constexpr int kExitOutputFailed = 1;

inline constexpr std::string_view kOpenKey = "open";
inline constexpr std::string_view kSmartKey = "smart";
inline constexpr std::string_view kIdentifyKey = "identify";
inline constexpr std::string_view kSelfTestKey = "selftest";
inline constexpr std::string_view kErrorsKey = "errors";
inline constexpr std::string_view kOkWord = "ok";
inline constexpr std::string_view kErrnoWord = "errno";
inline constexpr std::string_view kNVMeWord = "nvme";

// A controller name as the kernel gives it: "nvme" and 1 to 10 digits. Only
// such a name reaches a path.
constexpr bool isControllerName(std::string_view name) {
    constexpr std::string_view kPrefix = "nvme";
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 10 ||
        name.substr(0, kPrefix.size()) != kPrefix) {
        return false;
    }
    for (const char c : name.substr(kPrefix.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}
static_assert(isControllerName("nvme0") && isControllerName("nvme4294967295"));
static_assert(!isControllerName("nvme") && !isControllerName("nvme0n1") &&
              !isControllerName("nvme12345678901"));

// How one step ended, as the kernel reported it.
struct CommandStatus {
    enum class Kind : std::uint8_t { ok, systemError, deviceStatus };
    Kind kind = Kind::ok;
    std::uint32_t code = 0;  // errno or NVMe status; 0 when ok

    static constexpr CommandStatus success() { return {}; }
    static constexpr CommandStatus systemError(std::uint32_t errorNumber) {
        return {Kind::systemError, errorNumber};
    }
    static constexpr CommandStatus deviceStatus(std::uint32_t status) {
        return {Kind::deviceStatus, status};
    }
    constexpr bool ok() const { return kind == Kind::ok; }
    bool operator==(const CommandStatus&) const = default;
};

inline void appendStatus(std::string& out, CommandStatus status) {
    switch (status.kind) {
        case CommandStatus::Kind::ok:
            out += kOkWord;
            return;
        case CommandStatus::Kind::systemError:
            out += kErrnoWord;
            break;
        case CommandStatus::Kind::deviceStatus:
            out += kNVMeWord;
            break;
    }
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), status.code).ptr;
    out += ' ';
    out.append(digits.data(), end);
}

inline void appendHex(std::string& out, std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
}

inline std::string formatHeader() {
    std::string out(kMagic);
    out += ' ';
    out += std::to_string(kFormatVersion);
    out += '\n';
    return out;
}

// The whole answer when opening the controller failed with errno errorNumber.
inline std::string formatOpenFailure(std::uint32_t errorNumber) {
    std::string out = formatHeader();
    out += kOpenKey;
    out += ' ';
    appendStatus(out, CommandStatus::systemError(errorNumber));
    out += '\n';
    return out;
}

// A log read with --logs.
struct LogAnswer {
    CommandStatus status;
    std::span<const std::uint8_t> bytes;  // the page; used only when status is ok
};

// The whole answer after the commands; the data of a command that failed is
// left out.
inline std::string formatAnswer(CommandStatus smartStatus,
                                std::span<const std::uint8_t, kSmartLogBytes> smartLog,
                                CommandStatus identifyStatus,
                                std::span<const std::uint8_t, kIdentifyBytes> identifyData,
                                const LogAnswer* selfTests = nullptr,
                                const LogAnswer* errors = nullptr) {
    std::string out = formatHeader();
    out.reserve(64 + 2 * (kSmartLogBytes + kIdentifyBytes + kSelfTestLogBytes +
                          kMaxErrorEntries * kErrorEntryBytes));
    out += kOpenKey;
    out += ' ';
    out += kOkWord;
    out += '\n';
    const auto line = [&out](std::string_view key, CommandStatus status,
                             std::span<const std::uint8_t> bytes) {
        out += key;
        out += ' ';
        appendStatus(out, status);
        if (status.ok()) {
            out += ' ';
            appendHex(out, bytes);
        }
        out += '\n';
    };
    line(kSmartKey, smartStatus, smartLog);
    line(kIdentifyKey, identifyStatus, identifyData);
    if (selfTests != nullptr) {
        line(kSelfTestKey, selfTests->status, selfTests->bytes);
    }
    if (errors != nullptr) {
        line(kErrorsKey, errors->status, errors->bytes);
    }
    return out;
}

// korvane-nvme-selftest <short|extended|abort> nvmeN: the one program of
// Korvane that is not a reader. It sends the Device Self-test command (admin
// opcode 14h, all namespaces) with that code and writes, in the same rules
// as above:
//
//   korvane-nvme-selftest 1
//   open <status>
//   selftest <status>            (only when opening worked)
inline constexpr std::string_view kSelfTestMagic = "korvane-nvme-selftest";
inline constexpr unsigned kSelfTestFormatVersion = 1;
inline constexpr std::size_t kMaxSelfTestAnswerBytes = 256;

// The self-test codes of the command's CDW10 (bits 3:0), by their word.
constexpr std::optional<std::uint8_t> selfTestCode(std::string_view word) {
    if (word == "short") {
        return 0x1;
    }
    if (word == "extended") {
        return 0x2;
    }
    if (word == "abort") {
        return 0xF;
    }
    return std::nullopt;
}

inline std::string formatSelfTestAnswer(CommandStatus open, std::optional<CommandStatus> command) {
    std::string out(kSelfTestMagic);
    out += ' ';
    out += std::to_string(kSelfTestFormatVersion);
    out += '\n';
    out += kOpenKey;
    out += ' ';
    appendStatus(out, open);
    out += '\n';
    if (command) {
        out += kSelfTestKey;
        out += ' ';
        appendStatus(out, *command);
        out += '\n';
    }
    return out;
}

}  // namespace korvane::nvmeread
