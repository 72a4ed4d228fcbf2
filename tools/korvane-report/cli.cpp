/*
 * Turns the command line into an Options value and, from that, the disks into the finished output
 * text. parseArguments() produces the Options, effectiveOptions() lays their overrides over the
 * stored settings, selectDisks() narrows the list by the disk id, and renderOutput() picks the
 * printer by the format. The functions share no state: each works on its arguments alone and hands
 * its result back. Nothing is printed and the process is not ended here; errors travel as return
 * values, so the caller decides on the stream and the exit status.
 */
#include "tools/korvane-report/cli.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "tools/korvane-report/history_export.h"

namespace korvane::cli {

namespace {

// Any letter case: JSON, Json and json are one format.
std::optional<OutputFormat> outputFormatFromText(std::string_view given) {
    std::string text(given);
    // Only A to Z are changed, by arithmetic: 'J' is 74, and 74 - 65 + 97 gives 106, 'j'. This
    // does not depend on the locale, and bytes outside ASCII pass through unchanged.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (text == "text") {
        return OutputFormat::text;
    }
    if (text == "json") {
        return OutputFormat::json;
    }
    if (text == "prometheus") {
        return OutputFormat::prometheus;
    }
    if (text == "csv") {
        return OutputFormat::csv;
    }
    return std::nullopt;
}

// The whole text must be a number and the number must be in kWarningTemperatures. "60C" fails
// because the conversion stops at the C, and "58" fails because it is not in the list although it
// is a good number.
std::optional<std::int64_t> warningTemperatureFromText(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() ||
        std::find(kWarningTemperatures.begin(), kWarningTemperatures.end(), value) ==
            kWarningTemperatures.end()) {
        return std::nullopt;
    }
    return value;
}

// A result without options is what marks a failure; the message only says why. It carries no line
// feed and no program name.
ParseResult usageError(std::string message) {
    return ParseResult{std::nullopt, std::move(message)};
}

}  // namespace

// Works in two steps: the loop reads the arguments from left to right, and the checks after it
// look at combinations, so the order of the options does not matter to them. An option given twice
// keeps its last value. --help and --version only set a flag, so a mistake elsewhere on the line
// is still a usage error.
ParseResult parseArguments(std::span<const std::string> arguments) {
    Options options;
    bool formatGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::optional<std::string> inlineValue;
        if (argument.starts_with("--")) {
            // Splits at the first equals sign, so a value may contain more of them:
            // "--machine=a=b.json" gives "--machine" and "a=b.json". "--machine=" gives an empty
            // value, which is not the same as none: the next argument is then not taken as the
            // value.
            if (const auto equals = argument.find('='); equals != std::string_view::npos) {
                inlineValue = std::string(argument.substr(equals + 1));
                argument = argument.substr(0, equals);
            }
        }

        // This list and the chain of branches further down must name the same options. One that is
        // only in the chain would be reported as unknown; one that is only here would swallow its
        // value and do nothing.
        const auto takesValue = argument == "--format" || argument == "--machine" ||
                                argument == "--disk" || argument == "--language" ||
                                argument == "--unit" || argument == "--raw" ||
                                argument == "--warn" || argument == "--output" ||
                                argument == "--since" || argument == "--drive-database";
        if (!takesValue) {
            if (inlineValue) {
                return usageError("option " + std::string(argument) + " takes no value");
            }
            if (argument == "--help" || argument == "-h") {
                options.help = true;
            } else if (argument == "--version") {
                options.version = true;
            } else if (argument == "--mask-serial") {
                options.maskSerial = true;
            } else if (argument == "--watch") {
                options.watch = true;
            } else if (argument == "--no-config") {
                options.noConfig = true;
            } else if (argument == "--history") {
                options.history = true;
            } else if (argument.starts_with("-")) {
                // A lone "-" ends here too, because it has a meaning only as the value of
                // --output.
                return usageError("unknown option '" + std::string(argument) + "'");
            } else {
                return usageError("unexpected argument '" + std::string(argument) + "'");
            }
            continue;
        }

        // The next argument is taken as it stands, even when it starts with dashes: "--machine
        // --watch" reads a file named "--watch". The ++i steps over it, so that the loop does not
        // treat it as an option again.
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return usageError("option " + std::string(argument) + " needs a value");
        }

        if (argument == "--format") {
            const auto format = outputFormatFromText(value);
            if (!format) {
                return usageError(
                    "unknown format '" + value +
                    "' (expected text, json or prometheus; with --history csv or json)");
            }
            options.format = *format;
            // Tells "--format text" from no --format at all, which options.format alone cannot,
            // since text is also its default. The --history check below depends on the difference.
            formatGiven = true;
        } else if (argument == "--machine") {
            if (value.empty()) {
                return usageError("option --machine needs a file name");
            }
            options.machineFile = value;
        } else if (argument == "--drive-database") {
            // A plus sign alone names no file. With a name behind it the sign stays in the stored
            // value, because it carries the meaning "before the system's files".
            if (value.empty() || value == "+") {
                return usageError("option --drive-database needs a file name");
            }
            options.driveDatabase = value;
        } else if (argument == "--disk") {
            // The device's path names the same disk as its kernel name.
            constexpr std::string_view kDev = "/dev/";
            // Only the prefix is cut off: "/dev/nvme0n1" becomes "nvme0n1". Links are not
            // followed, so "/dev/disk/by-id/x" becomes "disk/by-id/x" and is compared with the
            // disk ids in that form.
            options.diskId = value.starts_with(kDev) ? value.substr(kDev.size()) : value;
        } else if (argument == "--language") {
            const auto language = appLanguageFromRaw(value);
            if (!language) {
                return usageError("unknown language '" + value +
                                  "' (expected system, en or zh-Hans)");
            }
            options.language = *language;
        } else if (argument == "--unit") {
            const auto unit = temperatureUnitFromRaw(value);
            if (!unit) {
                return usageError("unknown temperature unit '" + value + "' (expected C or F)");
            }
            options.temperatureUnit = *unit;
        } else if (argument == "--raw") {
            const auto raw = rawValueFormatFromRaw(value);
            if (!raw) {
                return usageError("unknown raw format '" + value + "' (expected hex or dec)");
            }
            options.rawValueFormat = *raw;
        } else if (argument == "--warn") {
            const auto warning = warningTemperatureFromText(value);
            if (!warning) {
                return usageError("unknown warning temperature '" + value +
                                  "' (expected 55, 60 or 65)");
            }
            options.warningTempCelsius = *warning;
        } else if (argument == "--since") {
            // Stored as Unix seconds. Whether the option is allowed at all is decided after the
            // loop, as --history may come later on the line.
            const auto since = historyTimeFromText(value);
            if (!since) {
                return usageError("unknown date '" + value +
                                  "' (expected YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]Z, UTC)");
            }
            options.historySince = *since;
        } else if (argument == "--output") {
            if (value.empty()) {
                return usageError("option --output needs a file name");
            }
            // "-" is standard output, as for other Unix tools.
            options.outputFile = value == "-" ? std::nullopt : std::optional<std::string>(value);
        }
    }
    // "--output -" left outputFile empty, so it passes this check and may be used with --watch.
    if (options.watch && options.outputFile) {
        return usageError("--output cannot be combined with --watch");
    }
    if (options.history) {
        // The default has to be set before the format is checked: plain --history becomes csv
        // here, while --history with an explicit "--format text" keeps text and is refused just
        // below.
        if (!formatGiven) {
            options.format = OutputFormat::csv;
        }
        if (options.format != OutputFormat::csv && options.format != OutputFormat::json) {
            return usageError("--history writes csv or json");
        }
        if (options.watch || options.machineFile) {
            return usageError("--history cannot be combined with --watch or --machine");
        }
    } else if (options.format == OutputFormat::csv) {
        // Without --history, csv has no printer. Refusing it here is what keeps renderOutput()
        // from ever being asked for it.
        return usageError("--format csv needs --history");
    } else if (options.historySince) {
        return usageError("--since needs --history");
    }
    return ParseResult{options, {}};
}

// The raw string begins right after its opening bracket and ends with a line feed, so it can be
// written out as it is. The formats, temperatures, option names and exit statuses are repeated
// here by hand and must be changed together with parseArguments() and the constants in cli.h.
std::string usageText() {
    return R"(Usage: korvane-report [OPTIONS]

Prints the health report of every physical disk of this machine, in the order
the Korvane application lists them, one empty line between two reports.

Options:
  --format text|json|prometheus  output format (default: text), in any letter
                                 case; prometheus suits node_exporter's
                                 textfile collector; with --history csv|json
  --machine FILE                 read a recorded machine (*.machine.json)
                                 instead of this machine
  --disk ID                      only the disk with this id (its kernel name,
                                 for example nvme0n1, or its path /dev/nvme0n1)
  --drive-database [+]FILE       read the drive database (what each ATA drive
                                 model's attributes mean) from FILE instead
                                 of the system's, or with +FILE before them;
                                 the report names the file it read
  --language system|en|zh-Hans   language of the words
  --unit C|F                     temperature unit
  --raw hex|dec                  raw SMART values in hexadecimal or decimal
  --warn 55|60|65                warning temperature in degrees Celsius
  --no-config                    ignore the preferences file: the defaults
                                 and the options above only
  --output FILE                  write the output to FILE instead of standard
                                 output, atomically (a reader sees the old
                                 file or the whole new one); mode 0644; a
                                 device, FIFO or folder there is refused;
                                 - is standard output
  --mask-serial                  show serial numbers masked
  --watch                        keep running and print again whenever the
                                 disk list changes (refresh interval of the
                                 preferences, disks added or removed, volumes
                                 mounted, wake from sleep); Ctrl-C ends it
  --history                      write the recorded disk history instead
                                 ($XDG_STATE_HOME/korvane/history.sqlite3,
                                 read only), with --format csv (default) or
                                 json; --disk takes a serial number or id
  --since DATE                   with --history: only what was recorded from
                                 DATE on (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SSZ,
                                 UTC)
  --help                         show this help and exit
  --version                      show the version and exit

Language, temperature unit, raw format and warning temperature come from the
application's preferences ($XDG_CONFIG_HOME/korvane/defaults.json, by default
~/.config/korvane/defaults.json); the options override them for this run and
are never stored. With --no-config the file is not read, so the output does
not depend on who runs the command. The output does not depend on LANG, LC_ALL or LANGUAGE: the
language "system" means English here, because the command does not read the
desktop's list of preferred languages.

Reading the SMART log of an NVMe disk needs administrator rights on Linux;
without them the disk is reported without SMART data, which is not an error.

The drive database is smartmontools' drivedb.h: /etc/smart_drivedb.h, then the
newer of /usr/share/smartmontools/drivedb.h and
/var/lib/smartmontools/drivedb/drivedb.h, each read only when root owns it and
only root may write it; it is opened only when the machine has an ATA disk.
What was found in it is kept in $XDG_CACHE_HOME/korvane/drive-database (by
default ~/.cache/korvane/) until one of the files changes. Faulty entries are
skipped, one warning line each on standard error.

Exit status: 0 on success; 1 when no disk has the id given with --disk, the
history cannot be read or the output could not be written; 2 on a usage error or a refused machine file;
3 when the disks could not be read at all (nothing is written then).
)";
}

std::string versionText() {
    return std::string("korvane-report ") + KORVANE_VERSION + "\n";
}

// Starts from the stored settings and replaces only what this run set: an empty optional in
// options leaves the stored value alone. An override thus never needs a special "not given" value.
ReportOptions effectiveOptions(const AppSettings& settings, const Options& options) {
    ReportOptions report = ReportOptions::fromSettings(settings);
    // Must come after fromSettings(), because it changes the object that call returns.
    report.l10n.preferredLanguages.clear();
    if (options.language) {
        report.l10n.language = *options.language;
    }
    if (options.temperatureUnit) {
        report.temperatureUnit = *options.temperatureUnit;
    }
    if (options.rawValueFormat) {
        report.rawValueFormat = *options.rawValueFormat;
    }
    // Both fields are set together, so that the report can tell a temperature asked for on this
    // run. Without --warn, warningTempChosen stays as fromSettings() left it.
    if (options.warningTempCelsius) {
        report.warningTempCelsius = *options.warningTempCelsius;
        report.warningTempChosen = true;
    }
    // The mask preference is not stored; only the option turns it on.
    report.maskSerialNumber = options.maskSerial;
    return report;
}

// Takes the list by value, so that the result can be moved out of it. An empty list without a
// diskId comes back as an empty list, not as nothing; nothing is returned only when an id was
// asked for and not found. The comparison is exact, including letter case.
std::optional<std::vector<PhysicalDisk>> selectDisks(std::vector<PhysicalDisk> disks,
                                                     const std::optional<std::string>& diskId) {
    if (!diskId) {
        return disks;
    }
    const auto found = std::find_if(disks.begin(), disks.end(),
                                    [&](const PhysicalDisk& disk) { return disk.id == *diskId; });
    if (found == disks.end()) {
        return std::nullopt;
    }
    return std::vector<PhysicalDisk>{std::move(*found)};
}

std::optional<std::string> smartAccessNote(const std::vector<PhysicalDisk>& disks,
                                           bool privileged) {
    // With administrator rights, missing SMART data must have another cause, and the advice to try
    // sudo would mislead.
    if (privileged) {
        return std::nullopt;
    }
    // The connection kind decides what counts as an NVMe disk. A new PCIe kind has to be added to
    // this list, or its disks will be left out of the count.
    const auto count = std::count_if(disks.begin(), disks.end(), [](const PhysicalDisk& disk) {
        const auto kind = disk.interconnect.kind();
        const bool nvme = kind == DiskInterconnect::Kind::appleFabricNVMe ||
                          kind == DiskInterconnect::Kind::pcieThunderbolt ||
                          kind == DiskInterconnect::Kind::pcieExternal ||
                          kind == DiskInterconnect::Kind::pcieInternal;
        return nvme && !disk.smart;
    });
    if (count == 0) {
        return std::nullopt;
    }
    // One disk gives "note: 1 NVMe disk without SMART data; ...", two give "note: 2 NVMe disks
    // without ...". There is no line feed at the end.
    return "note: " + std::to_string(count) + (count == 1 ? " NVMe disk" : " NVMe disks") +
           " without SMART data; reading the SMART log needs administrator rights (try sudo)";
}

std::string renderText(const std::vector<PhysicalDisk>& disks, const ReportOptions& options,
                       const LocalDateTime& generatedAt) {
    std::string out;
    for (const auto& disk : disks) {
        // The separator goes in front of each report but the first, and one line feed closes the
        // whole output: the reports A and B give "A\n\nB\n". This leaves a single empty line
        // between them as long as a report's text does not itself end in a line feed.
        if (!out.empty()) {
            out += "\n\n";
        }
        out += makeReportText(disk, options, generatedAt);
    }
    // Without disks the output stays completely empty instead of being a single blank line.
    if (!out.empty()) {
        out += '\n';
    }
    return out;
}

std::string renderOutput(const std::vector<PhysicalDisk>& disks, OutputFormat format,
                         const ReportOptions& options, const LocalDateTime& generatedAt,
                         const DiskDetailsMap& details) {
    // There is no default case, so a compiler can warn when a new format is not handled. Text
    // leaves the switch and is rendered by the last line, which also gives the function a return
    // value on every path. Only the JSON printer is handed the details; the others ignore them.
    switch (format) {
        case OutputFormat::json:
            return renderJson(disks, options, generatedAt, details);
        case OutputFormat::prometheus:
            return renderPrometheus(disks, options, generatedAt);
        case OutputFormat::csv:  // the history's format; never reaches a report
        case OutputFormat::text:
            break;
    }
    return renderText(disks, options, generatedAt);
}

}  // namespace korvane::cli
