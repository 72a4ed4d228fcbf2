#include "settings/folders.h"

#include <sys/stat.h>

#include <cerrno>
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
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace korvane
