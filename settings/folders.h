// The user's own folders: where the XDG rules put a kind of file, and
// creating the folders above a file the application keeps for itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Creates every missing folder above `file`, private to the user (0700).
// False when one could not be made.
bool makeFoldersAbove(const std::filesystem::path& file);

// An XDG base folder: the variable's value when it is an absolute path (a
// relative one is invalid and ignored, as the rules say), else `fallback`
// under the home folder; nothing without either.
std::optional<std::filesystem::path> xdgBaseFolder(const std::optional<std::string>& variable,
                                                   const std::optional<std::string>& home,
                                                   std::string_view fallback);
// The value of an environment variable, if it is set.
std::optional<std::string> environmentValue(const char* name);

}  // namespace korvane
