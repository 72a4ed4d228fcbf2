/*
 * Turns self-test and error log entries into display text and table rows. selfTestRows and
 * errorLogRows walk a log in its own order and fill one LogRow per entry, taking the name from the
 * text functions and putting a dash where a value is absent. Self-test texts and log names are
 * looked up through l10n, while error texts are built from the fixed tables here. The column key
 * functions must stay in step with the rows: number, name, the values in order, then the LBA.
 */
#include "model/log_tables.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "model/formatting.h"

namespace korvane {

namespace {

constexpr std::string_view kMissingValue = "\u2014";  // em dash

// LBA 0 is a real address and prints as a number; only an absent one becomes the dash.
std::string lbaText(std::optional<std::uint64_t> lba, RawValueFormat format) {
    if (!lba) {
        return std::string(kMissingValue);
    }
    return format == RawValueFormat::hex ? "0x" + formatHex(*lba, 8) : formatCount(*lba);
}

std::string hoursText(std::optional<std::uint64_t> hours) {
    return hours ? formatCount(*hours) : std::string(kMissingValue);
}

// The ATA commands an error log names most, by their documents' names.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 28> kAtaCommands{{
    {0x06, "DATA SET MANAGEMENT"},
    {0x20, "READ SECTOR(S)"},
    {0x24, "READ SECTOR(S) EXT"},
    {0x25, "READ DMA EXT"},
    {0x29, "READ MULTIPLE EXT"},
    {0x2F, "READ LOG EXT"},
    {0x30, "WRITE SECTOR(S)"},
    {0x34, "WRITE SECTOR(S) EXT"},
    {0x35, "WRITE DMA EXT"},
    {0x39, "WRITE MULTIPLE EXT"},
    {0x3D, "WRITE DMA FUA EXT"},
    {0x40, "READ VERIFY SECTOR(S)"},
    {0x42, "READ VERIFY SECTOR(S) EXT"},
    {0x60, "READ FPDMA QUEUED"},
    {0x61, "WRITE FPDMA QUEUED"},
    {0xB0, "SMART"},
    {0xC4, "READ MULTIPLE"},
    {0xC5, "WRITE MULTIPLE"},
    {0xC8, "READ DMA"},
    {0xCA, "WRITE DMA"},
    {0xE0, "STANDBY IMMEDIATE"},
    {0xE1, "IDLE IMMEDIATE"},
    {0xE5, "CHECK POWER MODE"},
    {0xE7, "FLUSH CACHE"},
    {0xEA, "FLUSH CACHE EXT"},
    {0xEC, "IDENTIFY DEVICE"},
    {0xEF, "SET FEATURES"},
    {0xF5, "SECURITY FREEZE LOCK"},
}};

// The error register's bits, high to low, as smartctl names them.
constexpr std::array<std::string_view, 8> kAtaErrorBits{"ICRC", "UNC",  "MC", "IDNF",
                                                        "MCR",  "ABRT", "NM", "obs"};

// Type and code form the key together, since codes repeat across types: 0x80 is "LBA Out of Range"
// under type 0 and "Write Fault" under type 2.
struct NVMeStatusName {
    std::uint8_t type;
    std::uint8_t code;
    std::string_view name;
};
// Keep the count equal to the rows: a surplus element would be zero-filled, match status 0 in
// errorText and put a lone space before the codes.
constexpr std::array<NVMeStatusName, 22> kNVMeStatuses{{
    {0, 0x01, "Invalid Command Opcode"},
    {0, 0x02, "Invalid Field in Command"},
    {0, 0x03, "Command ID Conflict"},
    {0, 0x04, "Data Transfer Error"},
    {0, 0x05, "Commands Aborted due to Power Loss Notification"},
    {0, 0x06, "Internal Error"},
    {0, 0x07, "Command Abort Requested"},
    {0, 0x08, "Command Aborted due to SQ Deletion"},
    {0, 0x0B, "Invalid Namespace or Format"},
    {0, 0x80, "LBA Out of Range"},
    {0, 0x81, "Capacity Exceeded"},
    {0, 0x82, "Namespace Not Ready"},
    {1, 0x09, "Invalid Log Page"},
    {1, 0x0A, "Invalid Format"},
    {1, 0x1D, "Device Self-test In Progress"},
    {2, 0x80, "Write Fault"},
    {2, 0x81, "Unrecovered Read Error"},
    {2, 0x82, "End-to-end Guard Check Error"},
    {2, 0x83, "End-to-end Application Tag Check Error"},
    {2, 0x84, "End-to-end Reference Tag Check Error"},
    {2, 0x85, "Compare Failure"},
    {2, 0x87, "Deallocated or Unwritten Logical Block"},
}};

}  // namespace

std::string selfTestKindText(SelfTestKind kind, const L10n& l10n) {
    return localizedText(l10n, "selftest.kind." + std::string(rawValue(kind)));
}

// Passed, aborted, running and unknown results are worded alike for both protocols and return
// inside the switch. Interrupted and failed leave it, and their text is looked up by protocol and
// result code: an ATA failure with code 7 uses the key "selftest.ata.7".
std::string selfTestResultText(const SelfTestEntry& entry, const L10n& l10n) {
    switch (entry.result) {
        case SelfTestResult::passed:
            // A status without a log entry behind it: 0 is also "never run".
            if (entry.kind == SelfTestKind::unknown && !entry.powerOnHours) {
                return localizedText(l10n, "selftest.result.passed_or_none");
            }
            return localizedText(l10n, "selftest.result.passed");
        case SelfTestResult::aborted:
            return localizedText(l10n, "selftest.result.aborted");
        case SelfTestResult::inProgress:
            if (entry.remainingPercent) {
                return localizedFormat(l10n, "selftest.result.in_progress_left",
                                       {FormatArg{std::int64_t{*entry.remainingPercent}}});
            }
            return localizedText(l10n, "selftest.result.in_progress");
        case SelfTestResult::interrupted:
        case SelfTestResult::failed:
            break;
        case SelfTestResult::unknown:
            return localizedFormat(l10n, "selftest.result.unknown",
                                   {FormatArg{std::int64_t{entry.resultCode}}});
    }
    // Each protocol says why a test did not pass in its own words.
    const std::string key =
        std::string(entry.protocol == LogProtocol::nvme ? "selftest.nvme." : "selftest.ata.") +
        std::to_string(entry.resultCode);
    // A known segment goes into the text as its argument: NVMe code 7 with segment 3 formats
    // "selftest.nvme.7" with 3.
    if (entry.failedSegment) {
        return localizedFormat(l10n, key, {FormatArg{std::int64_t{*entry.failedSegment}}});
    }
    // The text for code 7 names a segment, so without one the entry borrows the wording of code 6,
    // the failure whose segment is not known.
    if (entry.protocol == LogProtocol::nvme && entry.resultCode == 0x7) {
        return localizedText(l10n, "selftest.nvme.6");
    }
    return localizedText(l10n, key);
}

std::optional<std::string> selfTestDurationText(std::optional<int> minutes, const L10n& l10n) {
    if (!minutes) {
        return std::nullopt;
    }
    if (*minutes >= 120) {
        // Adding 30 before the division rounds to the nearest hour, halves up: 149 minutes give
        // 179 / 60 = 2, and 150 give 180 / 60 = 3. Below 120 the minutes are shown as they are.
        const int hours = (*minutes + 30) / 60;
        return localizedFormat(l10n, "selftest.duration.hours", {FormatArg{std::int64_t{hours}}});
    }
    return localizedFormat(l10n, "selftest.duration.minutes", {FormatArg{std::int64_t{*minutes}}});
}

std::string errorText(const ErrorLogEntry& entry, LogProtocol protocol) {
    if (protocol == LogProtocol::nvme) {
        const std::uint16_t status = entry.status.value_or(0);
        // The status must come with its phase bit already removed: the code is in bits 0 to 7, the
        // type in bits 8 to 10, and higher bits are dropped. 0x0281 and 0x4281 both give type 2,
        // code 0x81, "Unrecovered Read Error".
        const auto type = static_cast<std::uint8_t>((status >> 8) & 0x07);
        const auto code = static_cast<std::uint8_t>(status & 0xFF);
        std::string text;
        for (const NVMeStatusName& name : kNVMeStatuses) {
            if (name.type == type && name.code == code) {
                text = std::string(name.name) + " ";
            }
        }
        // A pair the table lacks leaves the text empty, so the numbers stand alone; a missing
        // status reads as 0 and ends that way too.
        return text + "(SCT " + formatHex(type, 1) + "h, SC " + formatHex(code, 2) + "h)";
    }
    std::string text;
    if (entry.command) {
        for (const auto& [opcode, name] : kAtaCommands) {
            if (opcode == *entry.command) {
                text = name;
            }
        }
        if (text.empty()) {
            text = "command " + formatHex(*entry.command, 2) + "h";
        }
    }
    std::string bits;
    const std::uint8_t error = entry.error.value_or(0);
    for (std::size_t i = 0; i < kAtaErrorBits.size(); ++i) {
        // Shifting 0x80 right by i walks from bit 7 down, in step with kAtaErrorBits: 0x84 matches
        // at i = 0 and i = 5 and gives "ICRC, ABRT".
        if ((error & (0x80U >> i)) != 0) {
            bits += bits.empty() ? "" : ", ";
            bits += kAtaErrorBits[i];
        }
    }
    // The colon appears only between a command and bits. Either part alone stands bare, and with
    // neither the dash is returned.
    if (!bits.empty()) {
        text += text.empty() ? bits : ": " + bits;
    }
    return text.empty() ? std::string(kMissingValue) : text;
}

std::string selfTestLogName(const SelfTestLog& log, LogProtocol protocol, const L10n& l10n) {
    if (protocol == LogProtocol::nvme) {
        return localizedText(l10n, "log.source.selftest_nvme");
    }
    // Address 0x07 is the extended log; any other address gets the SMART name. errorLogName does
    // the same with 0x03 and the summary name.
    return localizedText(
        l10n, log.logAddress == 0x07 ? "log.source.selftest_ext" : "log.source.selftest_smart");
}

std::string errorLogName(const ErrorLog& log, LogProtocol protocol, const L10n& l10n) {
    if (protocol == LogProtocol::nvme) {
        return localizedText(l10n, "log.source.errors_nvme");
    }
    return localizedText(
        l10n, log.logAddress == 0x03 ? "log.source.errors_ext" : "log.source.errors_summary");
}

std::string logProblemText(LogProblem kind, const std::string& problem, const L10n& l10n) {
    switch (kind) {
        case LogProblem::checksum:
            return localizedText(l10n, "log.problem.checksum");
        case LogProblem::layout:
            return localizedText(l10n, "log.problem.layout");
        case LogProblem::unread:
            break;
    }
    // Only this text carries the problem detail; the checksum and layout texts ignore it.
    return l10n.format("log.problem.unread", {problem});
}

// The presence of disk.smart alone decides, so it has to be filled in before the logs are turned
// into rows: a disk without it is read as ATA.
LogProtocol logProtocol(const PhysicalDisk& disk) {
    return disk.smart ? LogProtocol::nvme : LogProtocol::ata;
}

StatusSeverity selfTestRowStatus(const SelfTestEntry& entry) {
    switch (entry.result) {
        case SelfTestResult::passed:
            return StatusSeverity::good;
        case SelfTestResult::failed:
            return StatusSeverity::bad;
        default:
            return StatusSeverity::unknown;
    }
}

std::vector<std::string> selfTestColumnKeys() {
    return {"log.col.number", "log.col.result", "log.col.test", "log.col.hours",
            "log.col.failing_lba"};
}

std::vector<LogRow> selfTestRows(const SelfTestLog& log, RawValueFormat format, const L10n& l10n) {
    std::vector<LogRow> rows;
    rows.reserve(log.entries.size());
    std::size_t position = 0;
    for (const SelfTestEntry& entry : log.entries) {
        LogRow row;
        // Numbers follow the list from 1 up, so the entries must arrive newest first for 1 to mean
        // the newest.
        row.id = std::to_string(++position);
        row.name = selfTestResultText(entry, l10n);
        row.status = selfTestRowStatus(entry);
        row.values = {selfTestKindText(entry.kind, l10n), hoursText(entry.powerOnHours)};
        row.lba = lbaText(entry.failingLba, format);
        rows.push_back(std::move(row));
    }
    return rows;
}

// ATA has hours where NVMe has queue and command. errorLogRows branches the same way and needs the
// same protocol, or cells and headings would not line up.
std::vector<std::string> errorLogColumnKeys(LogProtocol protocol) {
    if (protocol == LogProtocol::nvme) {
        return {"log.col.number", "log.col.status", "log.col.queue", "log.col.command",
                "log.col.lba"};
    }
    return {"log.col.number", "log.col.error", "log.col.hours", "log.col.lba"};
}

std::vector<LogRow> errorLogRows(const ErrorLog& log, LogProtocol protocol, RawValueFormat format) {
    std::vector<LogRow> rows;
    rows.reserve(log.entries.size());
    for (const ErrorLogEntry& entry : log.entries) {
        LogRow row;
        row.id = formatCount(entry.number);
        row.name = errorText(entry, protocol);
        row.status = StatusSeverity::caution;
        if (protocol == LogProtocol::nvme) {
            // FFFFh: the error belongs to no command.
            const auto id = [](std::optional<std::uint16_t> value) {
                // Queue 0 and command 0 are real ids and print as numbers; an absent value and
                // 0xFFFF both become the dash.
                return value && *value != 0xFFFF ? formatCount(*value) : std::string(kMissingValue);
            };
            row.values = {id(entry.submissionQueue), id(entry.commandID)};
        } else {
            row.values = {hoursText(entry.powerOnHours)};
        }
        row.lba = lbaText(entry.lba, format);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace korvane
