// What the window and the report make of a disk's self-test and error logs:
// the words for each test and result, and the rows of the two log tables.
#pragma once

#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"
#include "settings/preferences.h"

namespace korvane {

// "Short", "Extended", ... in the language of l10n.
std::string selfTestKindText(SelfTestKind kind, const L10n& l10n);
// "Completed without error", "The read element failed", "Failed in segment
// 3", "In progress (30% left)", ...
std::string selfTestResultText(const SelfTestEntry& entry, const L10n& l10n);
// How long a test takes, "about 2 min"; nothing when the disk does not say.
std::optional<std::string> selfTestDurationText(std::optional<int> minutes, const L10n& l10n);

// The command and the error bits of an ATA error ("READ DMA EXT: UNC"), the
// status of an NVMe one ("Unrecovered Read Error (SCT 2h, SC 81h)"). The
// names are the ATA and NVMe documents' own and stay untranslated.
std::string errorText(const ErrorLogEntry& entry, LogProtocol protocol);

// Which log it is: "SMART self-test log (06h)", "Error information log
// (01h)", ...
std::string selfTestLogName(const SelfTestLog& log, LogProtocol protocol, const L10n& l10n);
std::string errorLogName(const ErrorLog& log, LogProtocol protocol, const L10n& l10n);
// Why a log could not be used ("The log could not be read: ...", "... its
// checksum does not hold"); only for a log with a problem.
std::string logProblemText(LogProblem kind, const std::string& problem, const L10n& l10n);
// The disk's protocol, as its error log's entries are to be read.
LogProtocol logProtocol(const PhysicalDisk& disk);

// The status dot of a log row: a passed test good, a failed one bad, one
// aborted, interrupted, under way or unknown without colour; every logged
// error caution.
StatusSeverity selfTestRowStatus(const SelfTestEntry& entry);

// One row of a log table, in the shape of the attribute table's rows.
struct LogRow {
    std::string id;    // self-tests: the position, newest 1; errors: the error's number
    std::string name;  // the result, the error
    StatusSeverity status = StatusSeverity::unknown;
    std::vector<std::string> values;  // see the column keys below
    std::string lba;                  // in the chosen raw format; the em dash where none
    bool operator==(const LogRow&) const = default;
};

// Self-tests: #, Result, Test, Hours, Failing LBA.
std::vector<std::string> selfTestColumnKeys();
std::vector<LogRow> selfTestRows(const SelfTestLog& log, RawValueFormat format, const L10n& l10n);
// Errors: ATA #, Error, Hours, LBA; NVMe #, Status, Queue, Command, LBA.
std::vector<std::string> errorLogColumnKeys(LogProtocol protocol);
std::vector<LogRow> errorLogRows(const ErrorLog& log, LogProtocol protocol, RawValueFormat format);

}  // namespace korvane
