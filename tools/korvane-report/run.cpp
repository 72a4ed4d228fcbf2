#include "tools/korvane-report/run.h"

#include "probe/drive_database_loader.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <variant>

#include <unistd.h>

#include "model/health.h"
#include "model/text_rules.h"
#include "probe/recorded/recorded_machine.h"
#include "settings/json_defaults_store.h"
#include "settings/memory_defaults_store.h"
#include "settings/state_folder.h"
#include "store/history_recorder.h"
#include "tools/korvane-report/history_export.h"
#include "tools/korvane-report/live_machine.h"
#include "tools/korvane-report/output_file.h"
#include "tools/korvane-report/watch.h"

namespace korvane::cli {

namespace {

constexpr const char* kProgram = "korvane-report";

// Writes all of text; false when the stream refused (a closed pipe, a full disk).
bool writeAll(std::FILE* out, std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        return false;
    }
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}

// The output to --output's file, atomically, or to standard output.
int deliverOutput(const Options& options, const std::string& output, std::FILE* out,
                  std::FILE* err) {
    // An engaged result is the problem text; an empty one means success. On this route out is not
    // touched.
    if (options.outputFile) {
        if (const auto problem = replaceFileAtomically(*options.outputFile, output)) {
            printMessage(err, *problem);
            return kExitFailure;
        }
        return kExitOk;
    }
    return writeOutput(out, err, output) ? kExitOk : kExitFailure;
}

// The whole run of --history. Reads only: a missing file is an empty
// history. The output is written while the rows are read; a read that fails
// stops it with exit status 1 (--output's file is then left as it was).
int runHistoryExport(const Options& options, std::FILE* out, std::FILE* err) {
    const auto file = historyFilePathFromEnvironment();
    if (file) {
        if (const auto refused =
                checkStateFolder(file->parent_path(), FolderUse::read, ::geteuid())) {
            printMessage(err, "will not read the history: " + *refused);
            return kExitFailure;
        }
    }
    std::unique_ptr<HistoryDatabase> database;
    std::vector<HistoryDisk> disks;
    std::error_code missing;
    // Whatever is there, a link or a FIFO too, is for the open to refuse.
    if (file && std::filesystem::symlink_status(*file, missing).type() !=
                    std::filesystem::file_type::not_found) {
        auto opened = HistoryDatabase::open(*file, HistoryDatabase::Access::readOnly);
        if (!opened.database) {
            printMessage(err, "cannot read the history " + file->string() + " (" +
                                  std::string(rawValue(opened.problem)) +
                                  (opened.detail.empty() ? "" : ": " + opened.detail) + ")");
            return kExitFailure;
        }
        database = std::move(opened.database);
        if (const auto error = database->readDisks(disks)) {
            printMessage(err, "cannot read the history " + file->string() + " (" +
                                  std::string(rawValue(error->problem)) + ": " + error->message +
                                  ")");
            return kExitFailure;
        }
    }
    if (options.diskId) {
        // The serial number the history knows the disk by, or its last id.
        const auto found = std::find_if(disks.begin(), disks.end(), [&](const auto& disk) {
            return disk.key == *options.diskId || disk.diskId == *options.diskId;
        });
        if (found == disks.end()) {
            printMessage(err, "no recorded disk with id '" + *options.diskId + "'");
            return kExitFailure;
        }
        disks = {*found};
    }
    HistorySource source;
    if (database) {
        source = historySource(*database, std::move(disks), options.historySince);
    }
    std::optional<std::string> failure;
    const auto produce = [&](const TextSink& write) {
        failure = writeHistory(source, options.format, write);
        return !failure;
    };
    if (options.outputFile) {
        const auto problem = replaceFileAtomically(*options.outputFile, produce);
        if (!problem) {
            return kExitOk;
        }
        printMessage(err, failure && !failure->empty() ? *failure : *problem);
        return kExitFailure;
    }
    // Said once by writeOutput when standard output refuses.
    produce([&](std::string_view piece) { return writeOutput(out, err, piece); });
    if (failure && !failure->empty()) {
        printMessage(err, *failure);
    }
    return failure ? kExitFailure : kExitOk;
}

int runParsed(const Options& options, std::FILE* out, std::FILE* err) {
    if (options.help) {
        return writeOutput(out, err, usageText()) ? kExitOk : kExitFailure;
    }
    if (options.version) {
        return writeOutput(out, err, versionText()) ? kExitOk : kExitFailure;
    }
    if (options.watch) {
        return runWatch(options, driveKnowledge(options, err), out, err);
    }
    if (options.history) {
        return runHistoryExport(options, out, err);
    }
    const std::unique_ptr<AppSettings> settings = loadSettings(options, err);
    return printOnce(options, effectiveOptions(*settings, options), driveKnowledge(options, err),
                     out, err);
}

}  // namespace

void printMessage(std::FILE* err, std::string_view text) {
    // The text is an argument, not the format, so a percent sign in a file name is printed as it
    // stands.
    std::fprintf(err, "%s: %s\n", kProgram, safeDisplayText(text).c_str());
}

bool writeOutput(std::FILE* out, std::FILE* err, std::string_view text) {
    errno = 0;
    if (writeAll(out, text)) {
        return true;
    }
    const int error = errno;
    if (error != EPIPE) {
        printMessage(err, std::string("cannot write the output: ") +
                              (error != 0 ? std::strerror(error) : "write error"));
    }
    return false;
}

DriveKnowledgeLookup driveKnowledge(const Options& options, std::FILE* err) {
    std::optional<NamedDriveDatabase> named;
    if (options.driveDatabase) {
        named = NamedDriveDatabase::fromArgument(*options.driveDatabase);
    }
    auto loader = std::make_shared<DriveDatabaseLoader>(DriveDatabasePlaces{}, std::move(named),
                                                        driveDatabaseCacheFile());
    return driveKnowledgeLookup(std::move(loader),
                                [err](const std::string& warning) { printMessage(err, warning); });
}

int printOnce(const Options& options, const ReportOptions& reportOptions,
              const DriveKnowledgeLookup& knowledge, std::FILE* out, std::FILE* err) {
    LoadedDisks loaded = loadDisks(options, knowledge);
    if (loaded.error) {
        printMessage(err, *loaded.error);
        return kExitUsage;
    }
    if (loaded.probeFailure) {
        // No output at all: an empty report (or "korvane_disks 0" replacing
        // the collector's file) would claim a machine without disks.
        printMessage(err, "cannot read the disks: " + *loaded.probeFailure);
        return kExitProbeFailed;
    }
    // The command's publication of the list: verdicts and levels are worked
    // out once here, against the warning temperature of this run.
    assessDisks(loaded.disks, {reportOptions.warningTempCelsius, reportOptions.warningTempChosen});
    auto disks = selectDisks(std::move(loaded.disks), options.diskId);
    if (!disks) {
        printMessage(err, "no disk with id '" + *options.diskId + "'");
        return kExitFailure;
    }
    if (!options.machineFile) {
        if (const auto note = smartAccessNote(*disks, ::geteuid() == 0)) {
            printMessage(err, *note);
        }
    }

    const LocalDateTime now = localDateTime(std::chrono::system_clock::now());
    const std::string output =
        renderOutput(*disks, options.format, reportOptions, now, loaded.details);
    return deliverOutput(options, output, out, err);
}

LoadedDisks loadDisks(const Options& options, const DriveKnowledgeLookup& knowledge) {
    // The probe runs here rather than behind a disk provider, so that the
    // JSON document can say why SMART data is absent and name each volume's
    // device.
    if (!options.machineFile) {
        // Never the privileged reader: no password prompt in a script.
        LinuxPlatform platform(liveMachineOptions());
        ProbedDisks probed = probeWithDetails(platform.probePlatform(), knowledge);
        return LoadedDisks{std::move(probed.disks), std::move(probed.details), std::nullopt,
                           std::move(probed.failure)};
    }
    MachineLoadResult result = loadRecordedMachine(*options.machineFile);
    if (auto* error = std::get_if<MachineLoadError>(&result)) {
        return LoadedDisks{{}, {}, error->message, std::nullopt};
    }
    const RecordedMachine machine = std::get<RecordedMachine>(std::move(result));
    RecordedPlatform platform(machine);
    ProbedDisks probed = probeWithDetails(platform.platform(), knowledge);
    return LoadedDisks{std::move(probed.disks), std::move(probed.details), std::nullopt,
                       std::move(probed.failure)};
}

std::unique_ptr<AppSettings> loadSettings(const Options& options, std::FILE* err) {
    std::shared_ptr<DefaultsStore> store;
    if (options.noConfig) {
        store = std::make_shared<InMemoryDefaultsStore>();
    } else if (const auto path = defaultsFilePathFromEnvironment()) {
        auto file = std::make_shared<JsonFileDefaultsStore>(*path);
        using LoadState = JsonFileDefaultsStore::LoadState;
        if (file->loadState() == LoadState::corrupt || file->loadState() == LoadState::unreadable) {
            // Kept aside as the application would before its first save, so
            // that the bytes survive and the note is said once, not on every run.
            file->keepUnusableFileAside();
            // keptAside is read after the attempt to move the file: a path means it was moved,
            // nothing means it still lies where it was.
            std::string where = file->keptAside() ? "kept aside as " + file->keptAside()->string()
                                                  : "left in place";
            printMessage(err, "the preferences file cannot be used, the defaults apply (" +
                                  file->loadProblem() + "; " + where + ")");
        }
        store = std::move(file);
    } else {
        // Without a home there is nothing stored: the defaults apply.
        store = std::make_shared<InMemoryDefaultsStore>();
    }
    return std::make_unique<AppSettings>(std::move(store));
}

int run(std::span<const std::string> arguments, std::FILE* out, std::FILE* err) {
    // Covers parsing as well as every mode. An exception derived from std::exception becomes a
    // message and kExitFailure; output already written is not taken back.
    try {
        const ParseResult parsed = parseArguments(arguments);
        if (!parsed.options) {
            printMessage(err, parsed.error);
            std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
            return kExitUsage;
        }
        return runParsed(*parsed.options, out, err);
    } catch (const std::exception& exception) {
        printMessage(err, std::string("unexpected failure: ") + exception.what());
        return kExitFailure;
    }
}

}  // namespace korvane::cli
