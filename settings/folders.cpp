/*
 * Creates private folders above a file and works out base folders from values the caller passes
 * in, with a separate helper that reads the environment.
 */
#include "settings/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace korvane {

bool makeFoldersAbove(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto folder = file.parent_path();
         !folder.empty() && !std::filesystem::exists(folder, ec) && folder != folder.parent_path();
         folder = folder.parent_path()) {
        missing.push_back(folder);
    }
    // The list runs from the deepest folder up, so it is walked backwards: for a/b/c/file with
    // only a present, a/b is made before a/b/c. EEXIST is accepted because another process may
    // create a folder in between.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

std::optional<std::filesystem::path> xdgBaseFolder(const std::optional<std::string>& variable,
                                                   const std::optional<std::string>& home,
                                                   std::string_view fallback) {
    if (variable && !variable->empty() && variable->front() == '/') {
        return std::filesystem::path(*variable);
    }
    if (home && !home->empty() && home->front() == '/') {
        return std::filesystem::path(*home) / fallback;
    }
    return std::nullopt;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing gives an empty string, not nullopt.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace korvane
