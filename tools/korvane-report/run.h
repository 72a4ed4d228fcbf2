// One run of korvane-report, from the arguments to the exit status.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/disk_records.h"
#include "probe/disk_provider.h"
#include "tools/korvane-report/cli.h"

namespace korvane::cli {

struct LoadedDisks {
    std::vector<PhysicalDisk> disks;   // in the provider's order
    DiskDetailsMap details;            // by disk id
    std::optional<std::string> error;  // a refused machine file; nothing on success
    // The probe failed as a whole: there is no list to report.
    std::optional<std::string> probeFailure;
};

// What this run knows of ATA drive models: the drive database named by the
// options or the system's, read at the first ATA disk and at most once,
// with this user's cache file; warning lines go to err.
DriveKnowledgeLookup driveKnowledge(const Options& options, std::FILE* err);

// The disks of the recorded machine named by the options, or of this machine.
LoadedDisks loadDisks(const Options& options, const DriveKnowledgeLookup& knowledge);

// The stored preferences, read once; never written by this command. A file
// that cannot be used is kept aside and said once on err; the defaults apply
// then. With --no-config nothing is read: the defaults.
std::unique_ptr<AppSettings> loadSettings(const Options& options, std::FILE* err);

// "korvane-report: " and the text made safe to show (it may echo a device
// text, a file name or an argument), then a line feed.
void printMessage(std::FILE* err, std::string_view text);

// Writes all of text and flushes. A reader that went away (a closed pipe)
// ends the output quietly: the default SIGPIPE ends the process as it ends
// other filters, and where SIGPIPE is ignored the write fails with EPIPE,
// which is said nowhere. Returns false when the output could not be
// written; every other failure is said on err.
bool writeOutput(std::FILE* out, std::FILE* err, std::string_view text);

// One pass: loads the disks, picks the asked one, prints them in the asked
// format with the time of the pass. Returns the exit status of the pass (a
// repeating mode calls it once per pass with the same options).
int printOnce(const Options& options, const ReportOptions& reportOptions,
              const DriveKnowledgeLookup& knowledge, std::FILE* out, std::FILE* err);

// Parses, loads and prints; messages go to err. Returns the exit status.
int run(std::span<const std::string> arguments, std::FILE* out, std::FILE* err);

}  // namespace korvane::cli
