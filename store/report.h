// The plain-text report of one disk and the name it is saved under. The report
// sheet shows, copies and saves exactly the text built here; korvane-report
// prints it too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "settings/preferences.h"

namespace korvane {

// Columns of a monospaced font: 2 for a scalar in an East Asian wide range,
// 1 for every other scalar (combining marks included). Malformed UTF-8 bytes
// count as one U+FFFD each.
std::size_t displayWidth(std::string_view text);

enum class WidthMeasure {
    displayWidth,  // columns, as displayWidth above
    characters,    // user-perceived characters (grapheme clusters)
};

std::size_t measureText(std::string_view text, WidthMeasure measure);

// The text followed by spaces up to width; a text as wide as the column or
// wider gets exactly one space, so a cell never touches the next one.
std::string pad(std::string_view text, std::size_t width, WidthMeasure measure);

// A wall-clock reading of an instant.
struct LocalDateTime {
    int year = 1970;
    unsigned month = 1;  // 1 to 12
    unsigned day = 1;    // 1 to 31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::int64_t utcOffsetSeconds = 0;  // east of UTC positive

    bool operator==(const LocalDateTime&) const = default;
};

// The wall-clock time of an instant in the machine's current time zone, or,
// when utcOffset is given, at that fixed offset from UTC (tests, and callers
// that must not depend on the machine's zone). Sub-second parts are dropped
// (rounded towards the past).
LocalDateTime localDateTime(std::chrono::system_clock::time_point instant,
                            std::optional<std::chrono::seconds> utcOffset = std::nullopt);

// "yyyy-MM-dd HH:mm:ss" and "yyyyMMdd-HHmmss", ASCII digits whatever the
// process locale says.
std::string formatReportDateTime(const LocalDateTime& time);
std::string formatFileNameDateTime(const LocalDateTime& time);

// The preferences the report reads, taken from AppSettings at the moment of
// the call, or set one by one by a caller that overrides them for one run.
struct ReportOptions {
    L10n l10n;
    TemperatureUnit temperatureUnit = TemperatureUnit::celsius;
    RawValueFormat rawValueFormat = RawValueFormat::hex;
    bool maskSerialNumber = false;
    std::int64_t warningTempCelsius = 60;
    // Chosen by the user (or the command's --warn); until then a disk's own
    // warning temperature may apply.
    bool warningTempChosen = false;

    static ReportOptions fromSettings(const AppSettings& settings);
};

// The report: 16 header lines (a reasons line after the health line when the
// verdict has reasons, a health-source line for an ATA disk), and for a disk
// with NVMe SMART data an empty line, the section title, the table header and
// the 17 attribute rows; for one with ATA data the same with one row per
// attribute; for an eMMC device that reports its wear an empty line, the
// section title and its three estimates; then, where the disk has them, its
// self-tests (a test under way, the log or udisks' last result) and its
// error log, each after an empty line and its title. Lines are
// joined by a single line feed; there is none after the last line.
std::string makeReportText(const PhysicalDisk& disk, const ReportOptions& options,
                           const LocalDateTime& generatedAt);
std::string makeReportText(const PhysicalDisk& disk, const AppSettings& settings,
                           std::chrono::system_clock::time_point generatedAt,
                           std::optional<std::chrono::seconds> utcOffset = std::nullopt);

// "Korvane-" + model ("/" and ":" as "-", spaces as "_") + "-" +
// yyyyMMdd-HHmmss + ".txt".
std::string makeReportFileName(const PhysicalDisk& disk, const LocalDateTime& date);
std::string makeReportFileName(const PhysicalDisk& disk, std::chrono::system_clock::time_point date,
                               std::optional<std::chrono::seconds> utcOffset = std::nullopt);

}  // namespace korvane
