// The records of a disk's own logs: its self-tests (NVMe log page 06h, ATA
// SMART self-test log 06h or the extended log 07h) and the errors it logged
// (NVMe error information log 01h, ATA summary error log 01h or the extended
// comprehensive log 03h), with when they were read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Whose codes an entry carries: the NVMe and ATA logs number their test
// kinds and results differently.
enum class LogProtocol : std::uint8_t { nvme, ata };

enum class SelfTestKind : std::uint8_t {
    offline,  // ATA off-line data collection
    shortTest,
    extended,
    conveyance,
    selective,
    vendorSpecific,
    unknown
};
// "offline", "short", "extended", "conveyance", "selective", "vendor", "unknown".
std::string_view rawValue(SelfTestKind kind);

enum class SelfTestResult : std::uint8_t {
    passed,       // completed without error
    aborted,      // stopped by the host's abort
    interrupted,  // ended by a reset, a removal, a format or the like
    failed,       // completed with an error (an element or segment failed)
    inProgress,
    unknown
};
// "passed", "aborted", "interrupted", "failed", "inProgress", "unknown".
std::string_view rawValue(SelfTestResult result);

// One result of the self-test log.
struct SelfTestEntry {
    LogProtocol protocol = LogProtocol::ata;
    SelfTestKind kind = SelfTestKind::unknown;
    std::uint8_t kindCode = 0;  // as logged: the ATA subcommand, the NVMe self-test code
    SelfTestResult result = SelfTestResult::unknown;
    std::uint8_t resultCode = 0;  // as logged: the ATA status nibble, the NVMe result
    std::optional<std::uint64_t> powerOnHours;
    std::optional<std::uint64_t> failingLba;
    std::optional<std::uint8_t> failedSegment;  // NVMe: the segment that failed
    std::optional<std::uint32_t> namespaceID;   // NVMe: the namespace that failed
    std::optional<int> remainingPercent;        // ATA: a test still under way

    bool operator==(const SelfTestEntry&) const = default;
};

// A self-test under way.
struct SelfTestRun {
    SelfTestKind kind = SelfTestKind::unknown;
    std::optional<int> percentComplete;

    bool operator==(const SelfTestRun&) const = default;
};

// What kept a log from being used.
enum class LogProblem : std::uint8_t {
    unread,    // the read failed; the problem's text says how
    checksum,  // a page's checksum did not hold
    layout,    // its index points outside it
};

struct SelfTestLog {
    std::int64_t readAt = 0;             // Unix seconds
    std::uint8_t logAddress = 0;         // 06h, or 07h for the ATA extended log
    std::vector<SelfTestEntry> entries;  // newest first
    // NVMe: the operation the log says is under way.
    std::optional<SelfTestRun> running;
    // Why the log holds no entries to trust (the read failed, a checksum
    // did not hold), in the words of the read; nothing when it was read.
    std::optional<std::string> problem;
    LogProblem problemKind = LogProblem::unread;

    bool operator==(const SelfTestLog&) const = default;
};

// One error the disk logged.
struct ErrorLogEntry {
    // NVMe: the error count of the entry (its number over the controller's
    // life); ATA: the error's number, counted down from the device's count.
    std::uint64_t number = 0;
    std::optional<std::uint64_t> powerOnHours;  // ATA: when it happened
    std::optional<std::uint64_t> lba;
    // NVMe: the status field (without its phase bit), submission queue,
    // command and namespace.
    std::optional<std::uint16_t> status;
    std::optional<std::uint16_t> submissionQueue;
    std::optional<std::uint16_t> commandID;
    std::optional<std::uint32_t> namespaceID;
    // ATA: the command that failed, the error and status registers it ended
    // with and the device state.
    std::optional<std::uint8_t> command;
    std::optional<std::uint8_t> error;
    std::optional<std::uint8_t> deviceStatus;
    std::optional<std::uint8_t> state;

    bool operator==(const ErrorLogEntry&) const = default;
};

struct ErrorLog {
    std::int64_t readAt = 0;      // Unix seconds
    std::uint8_t logAddress = 0;  // 01h, or 03h for the ATA extended comprehensive log
    // How many errors the disk counted over its life, where it says (ATA:
    // the device error count; NVMe: the count of the newest entry).
    std::optional<std::uint64_t> count;
    std::vector<ErrorLogEntry> entries;  // newest first, at most kMaxErrorLogEntries
    std::optional<std::string> problem;
    LogProblem problemKind = LogProblem::unread;

    bool operator==(const ErrorLog&) const = default;
};

// The most error entries kept (an NVMe controller may advertise 256).
inline constexpr std::size_t kMaxErrorLogEntries = 64;

// What a disk can run, with its own estimate of each test's length in
// minutes where it gives one (ATA: the polling minutes of its SMART data;
// NVMe: EDSTT for the extended test).
struct SelfTestCapabilities {
    bool shortTest = false;
    bool extended = false;
    bool conveyance = false;
    std::optional<int> shortMinutes;
    std::optional<int> extendedMinutes;
    std::optional<int> conveyanceMinutes;

    bool any() const { return shortTest || extended || conveyance; }
    bool operator==(const SelfTestCapabilities&) const = default;
};

// How a self-test is started for this disk, if at all.
enum class SelfTestStarter : std::uint8_t { none, udisks, reader };

// Everything a disk says about its self-tests.
struct DiskSelfTests {
    LogProtocol protocol = LogProtocol::ata;
    SelfTestCapabilities capabilities;
    SelfTestStarter starter = SelfTestStarter::none;
    std::optional<SelfTestRun> running;
    // The log, when one was read (or kept from an earlier read).
    std::optional<SelfTestLog> log;
    // Where no log is at hand: the outcome of the last test as udisks or the
    // SMART data's status byte reports it (its kind is unknown).
    std::optional<SelfTestEntry> lastStatus;
    // True when lastStatus comes from udisks' SmartSelftestStatus.
    bool statusFromUdisks = false;

    // The newest result that is not a test under way: the log's, else the
    // status's (but for its code 0, which also stands for "none has run").
    const SelfTestEntry* lastResult() const;
    bool operator==(const DiskSelfTests&) const = default;
};

// Error-log entries that grew between refreshes: the count before, the count
// now and when the growth was first seen.
struct ErrorLogGrowth {
    std::uint64_t before = 0;
    std::uint64_t now = 0;
    std::int64_t since = 0;  // Unix seconds

    bool operator==(const ErrorLogGrowth&) const = default;
};

// The outcome of an ATA self-test status nibble or an NVMe result code.
SelfTestResult selfTestResult(LogProtocol protocol, std::uint8_t code);
// The kind of an ATA subcommand (LBA low of the log entry) or an NVMe code.
SelfTestKind selfTestKind(LogProtocol protocol, std::uint8_t code);

}  // namespace korvane
