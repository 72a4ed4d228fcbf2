// korvane-report --history: the recorded samples as CSV or JSON. Only reads:
// the history file is opened read-only and never created, changed or moved.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/history_database.h"

namespace korvane::cli {

struct Options;

// "2026-03-01" (midnight UTC) or "2026-03-01T12:30[:15]Z"; nothing for
// anything else. Always UTC, so the output never depends on the time zone.
std::optional<HistoryTime> historyTimeFromText(std::string_view text);
// "2026-03-01T12:30:15Z".
std::string historyTimeText(HistoryTime time);

struct HistoryExport {
    std::vector<HistoryDisk> disks;
    std::vector<HistoryRow> rows;
    std::vector<HistoryEvent> events;
};

std::string renderHistoryCsv(const HistoryExport& history);
std::string renderHistoryJson(const HistoryExport& history);

}  // namespace korvane::cli
