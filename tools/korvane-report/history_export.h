// korvane-report --history: the recorded samples as CSV or JSON. Only reads:
// the history file is opened read-only and never created, changed or moved.
//
// Both formats are written while the rows are read, disk by disk, in pieces:
// the time is linear in the rows and the memory does not grow with them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/atomic_file.h"
#include "store/history_database.h"

namespace korvane::cli {

enum class OutputFormat;

// "2026-03-01" (midnight UTC) or "2026-03-01T12:30[:15]Z"; nothing for
// anything else. Always UTC, so the output never depends on the time zone.
std::optional<HistoryTime> historyTimeFromText(std::string_view text);
// "2026-03-01T12:30:15Z".
std::string historyTimeText(HistoryTime time);

// Where the export's rows come from: the history file, or rows at hand.
struct HistorySource {
    std::vector<HistoryDisk> disks;
    // One disk's rows (events) in time order, each handed to the visitor
    // until it returns false; nothing once they were read, else why not.
    std::function<std::optional<HistoryReadError>(const HistoryDisk&,
                                                  const std::function<bool(const HistoryRow&)>&)>
        rows;
    std::function<std::optional<HistoryReadError>(const HistoryDisk&,
                                                  const std::function<bool(const HistoryEvent&)>&)>
        events;
};

// These disks of the file, with what was recorded from `since` on.
HistorySource historySource(const HistoryDatabase& database, std::vector<HistoryDisk> disks,
                            std::optional<HistoryTime> since);

// Writes the history as CSV or JSON to `write` while it is read. Nothing
// when all of it was written; else why it stopped: where a read failed, or
// an empty text where `write` refused (it knows why). What came before the
// failure has been written.
//
// Device texts are made safe on the way: what could act on a terminal or
// end a line (C0 and C1 controls, DEL, bidirectional controls, U+2028 and
// U+2029) and bytes that are not UTF-8 become U+FFFD in CSV and are escaped
// in JSON (invalid bytes there too become U+FFFD). A CSV text field that a
// spreadsheet would take for a formula (one that begins with =, +, - or @;
// tab and carriage return are replaced already) is written with a leading
// apostrophe.
std::optional<std::string> writeHistory(const HistorySource& source, OutputFormat format,
                                        const TextSink& write);

// The same for rows at hand, as one text.
struct HistoryExport {
    std::vector<HistoryDisk> disks;
    std::vector<HistoryRow> rows;
    std::vector<HistoryEvent> events;
};
std::string renderHistoryCsv(const HistoryExport& history);
std::string renderHistoryJson(const HistoryExport& history);

}  // namespace korvane::cli
