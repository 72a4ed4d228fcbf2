#include "settings/state_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "settings/folders.h"

namespace korvane {

std::optional<std::filesystem::path> stateFolder(const std::optional<std::string>& xdgStateHome,
                                                 const std::optional<std::string>& home) {
    const auto base = xdgBaseFolder(xdgStateHome, home, ".local/state");
    if (!base) {
        return std::nullopt;
    }
    return *base / "korvane";
}

std::optional<std::string> homeFolderFromEnvironment() {
    const char* value = std::getenv("HOME");
    if (value != nullptr && *value != '\0') {
        return std::string(value);
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return std::string(found->pw_dir);
    }
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::filesystem::path> stateFolderFromEnvironment() {
    return stateFolder(environmentValue("XDG_STATE_HOME"), homeFolderFromEnvironment());
}

std::optional<std::filesystem::path> cacheFolderFromEnvironment() {
    const auto base =
        xdgBaseFolder(environmentValue("XDG_CACHE_HOME"), homeFolderFromEnvironment(), ".cache");
    if (!base) {
        return std::nullopt;
    }
    return *base / "korvane";
}

}  // namespace korvane
