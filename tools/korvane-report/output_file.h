// The --output file: replaced whole or not at all, so that a reader such as
// node_exporter's textfile collector never sees half a report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::cli {

// Writes text to a new temporary file in the folder of path, flushes it to
// disk, gives it mode 0644 and renames it over path (then flushes the folder).
// Returns nothing on success, else what failed; the old file at path is then
// untouched and the temporary file removed.
std::optional<std::string> replaceFileAtomically(const std::string& path, std::string_view text);

}  // namespace korvane::cli
