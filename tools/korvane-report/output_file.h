// The --output file: replaced whole or not at all, so that a reader such as
// node_exporter's textfile collector never sees half a report.
#pragma once

#include <signal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/atomic_file.h"

namespace korvane::cli {

// Writes text to a new temporary file in the folder of path, flushes it to
// disk, gives it mode 0644 and renames it over path (then flushes the folder).
// Returns nothing on success, else what failed; the old file at path is then
// untouched and the temporary file removed. A device, FIFO or folder at path
// is refused. SIGTERM or SIGINT during the write removes the temporary file
// before the process ends; files a killed run left are removed at the next
// write (this user's, older than a few minutes).
std::optional<std::string> replaceFileAtomically(const std::string& path, std::string_view text);
// The same for a text made while it is written (see korvane::replaceFileAtomically);
// when `produce` gives up, nothing is replaced and the message is empty: the
// caller says why.
std::optional<std::string> replaceFileAtomically(
    const std::string& path, const std::function<bool(const TextSink&)>& produce);

// While it lives, SIGTERM and SIGINT remove the tracked file and then end the
// process as they would have. One at a time in a process.
class RemoveOnStop {
  public:
    RemoveOnStop();
    ~RemoveOnStop();
    RemoveOnStop(const RemoveOnStop&) = delete;
    RemoveOnStop& operator=(const RemoveOnStop&) = delete;

    // The file to remove; an empty path for none.
    void track(const std::filesystem::path& file);

  private:
    struct sigaction previous_[2]{};
};

}  // namespace korvane::cli
