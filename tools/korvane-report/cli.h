// korvane-report: the report of every disk for terminals, scripts and fleets.
// Parsing, the choice of preferences and the three printers live here so that
// main() stays a few lines and a repeating mode can reuse renderOutput().
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "settings/preferences.h"
#include "store/report.h"
#include "tools/korvane-report/disk_details.h"

namespace korvane::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;      // no disk with the asked id; output not written
inline constexpr int kExitUsage = 2;        // usage error or a refused machine file
inline constexpr int kExitProbeFailed = 3;  // the disks could not be read at all

enum class OutputFormat { text, json, prometheus, csv };  // csv: only with --history

struct Options {
    OutputFormat format = OutputFormat::text;
    std::optional<std::string> machineFile;
    // --drive-database: "FILE" instead of the system's files, "+FILE" before them.
    std::optional<std::string> driveDatabase;
    std::optional<std::string> diskId;
    // Overrides of the stored preferences for this run.
    std::optional<AppLanguage> language;
    std::optional<TemperatureUnit> temperatureUnit;
    std::optional<RawValueFormat> rawValueFormat;
    std::optional<std::int64_t> warningTempCelsius;  // one of kWarningTemperatures
    bool noConfig = false;                           // ignore the preferences file
    // Write the output to this file, atomically, instead of standard output.
    std::optional<std::string> outputFile;
    bool maskSerial = false;
    bool watch = false;  // keep running, print again on every change
    // Write the recorded history instead of the report (csv or json).
    bool history = false;
    std::optional<std::int64_t> historySince;  // Unix seconds
    bool help = false;
    bool version = false;
};

struct ParseResult {
    std::optional<Options> options;  // nothing on a usage error
    std::string error;               // what was wrong, for standard error
};

// The arguments after the program name.
ParseResult parseArguments(std::span<const std::string> arguments);

std::string usageText();
std::string versionText();

// The stored preferences with this run's overrides applied. `system` resolves
// through an empty preferred-languages list (so to English): the output never
// depends on LANG, LC_ALL or LANGUAGE.
ReportOptions effectiveOptions(const AppSettings& settings, const Options& options);

// The disks to print: all of them, or the one whose id is diskId (nothing
// when there is no such disk).
std::optional<std::vector<PhysicalDisk>> selectDisks(std::vector<PhysicalDisk> disks,
                                                     const std::optional<std::string>& diskId);

// A note for standard error when NVMe disks of the live machine came without
// SMART data and the command ran without administrator rights (the kernel
// refuses the log read then); nothing otherwise.
std::optional<std::string> smartAccessNote(const std::vector<PhysicalDisk>& disks, bool privileged);

// The whole output of one run for these disks, ending with a line feed
// (empty for the text format without disks).
// The details (why SMART is absent, volume devices) appear in JSON only.
std::string renderOutput(const std::vector<PhysicalDisk>& disks, OutputFormat format,
                         const ReportOptions& options, const LocalDateTime& generatedAt,
                         const DiskDetailsMap& details = {});

// The three printers behind renderOutput.
std::string renderText(const std::vector<PhysicalDisk>& disks, const ReportOptions& options,
                       const LocalDateTime& generatedAt);
std::string renderJson(const std::vector<PhysicalDisk>& disks, const ReportOptions& options,
                       const LocalDateTime& generatedAt, const DiskDetailsMap& details = {});
std::string renderPrometheus(const std::vector<PhysicalDisk>& disks, const ReportOptions& options,
                             const LocalDateTime& generatedAt);

}  // namespace korvane::cli
