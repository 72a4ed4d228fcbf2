// What the history keeps of one disk at one moment, and how a disk of the
// list becomes such a sample.
//
// Every value column is described once in kHistoryValueColumns: the database
// schema, the insert, the hourly roll-up and the export all walk that table,
// so a new counter (the ATA ones, say) is one member, one row there and one
// schema step.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"

namespace korvane {

// Seconds since the Unix epoch, UTC.
using HistoryTime = std::int64_t;

struct HistoryValues {
    std::optional<std::int64_t> temperatureCelsius;
    std::optional<std::int64_t> healthPercent;
    std::optional<std::int64_t> percentageUsed;
    std::optional<std::int64_t> availableSpare;
    // Data units of 512000 bytes, NVMe's own; an ATA disk's bytes are
    // counted in whole units.
    std::optional<std::int64_t> dataUnitsRead;
    std::optional<std::int64_t> dataUnitsWritten;
    std::optional<std::int64_t> powerOnHours;
    std::optional<std::int64_t> powerCycles;
    std::optional<std::int64_t> unsafeShutdowns;
    std::optional<std::int64_t> mediaErrors;
    std::optional<std::int64_t> criticalWarning;
    // The ATA counts the verdict reads: attributes 5, 196, 197, 198 and 187.
    std::optional<std::int64_t> reallocatedSectors;
    std::optional<std::int64_t> reallocationEvents;
    std::optional<std::int64_t> pendingSectors;
    std::optional<std::int64_t> offlineUncorrectable;
    std::optional<std::int64_t> reportedUncorrectable;

    bool operator==(const HistoryValues&) const = default;
};

struct HistoryValueColumn {
    const char* name;  // column and export field name
    std::optional<std::int64_t> HistoryValues::*member;
    // One of the ATA counts: the database keeps these together in one column.
    bool ataCount = false;
    // What a reading can be; a stored value outside is no reading. Counters
    // start at 0 (a larger one than fits is kept at the largest); a
    // temperature is whole degrees of an NVMe kelvin word.
    std::int64_t lowest = 0;
    std::int64_t highest = std::numeric_limits<std::int64_t>::max();
};

inline constexpr std::array<HistoryValueColumn, 16> kHistoryValueColumns{{
    {"temperature_c", &HistoryValues::temperatureCelsius, false, -273, 65535 - 273},
    {"health_percent", &HistoryValues::healthPercent, false, 0, 100},
    {"percentage_used", &HistoryValues::percentageUsed, false, 0, 255},
    {"available_spare", &HistoryValues::availableSpare, false, 0, 255},
    {"data_units_read", &HistoryValues::dataUnitsRead},
    {"data_units_written", &HistoryValues::dataUnitsWritten},
    {"power_on_hours", &HistoryValues::powerOnHours},
    {"power_cycles", &HistoryValues::powerCycles},
    {"unsafe_shutdowns", &HistoryValues::unsafeShutdowns},
    {"media_errors", &HistoryValues::mediaErrors},
    {"critical_warning", &HistoryValues::criticalWarning, false, 0, 255},
    {"reallocated_sectors", &HistoryValues::reallocatedSectors, true},
    {"reallocation_events", &HistoryValues::reallocationEvents, true},
    {"pending_sectors", &HistoryValues::pendingSectors, true},
    {"offline_uncorrectable", &HistoryValues::offlineUncorrectable, true},
    {"reported_uncorrectable", &HistoryValues::reportedUncorrectable, true},
}};

// The times a stored row or event can have: 1970-01-01 to 9999-12-31
// (UTC). Anything else is no reading.
inline constexpr HistoryTime kHistoryTimeFirst = 0;
inline constexpr HistoryTime kHistoryTimeLast = 253402300799;
constexpr bool isHistoryTime(HistoryTime time) {
    return time >= kHistoryTimeFirst && time <= kHistoryTimeLast;
}

// One disk at one moment.
struct HistorySample {
    // The serial number where the disk has one, else its id: a disk keeps its
    // history when it moves to another port.
    std::string diskKey;
    std::string diskId;  // the id it had in the list, for --disk and the view
    std::string model;
    HistoryTime time = 0;
    StatusSeverity verdict = StatusSeverity::unknown;
    HistoryValues values;
    // The values were read earlier than the refresh (a disk asleep keeps the
    // last ones): `time` is when, and they are stored once.
    bool readEarlier = false;

    bool operator==(const HistorySample&) const = default;
};

// The serial number (trimmed) when there is one, else the id.
std::string historyDiskKey(const PhysicalDisk& disk);

// A sample of every disk with health data (NVMe SMART or ATA); a disk without
// either has nothing to record. A disk asleep has only the values read
// before it slept: their sample bears the time they were read, and a disk
// asleep without that time has nothing new to record.
std::vector<HistorySample> historySamples(const std::vector<PhysicalDisk>& disks, HistoryTime time);

}  // namespace korvane
