#include "settings/state_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korvane {

std::optional<std::filesystem::path> stateFolder(const std::optional<std::string>& xdgStateHome,
                                                 const std::optional<std::string>& home) {
    // A relative XDG_STATE_HOME is invalid and ignored, as the XDG rules say.
    if (xdgStateHome && !xdgStateHome->empty() && xdgStateHome->front() == '/') {
        return std::filesystem::path(*xdgStateHome) / "korvane";
    }
    if (home && !home->empty()) {
        return std::filesystem::path(*home) / ".local" / "state" / "korvane";
    }
    return std::nullopt;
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
    const char* state = std::getenv("XDG_STATE_HOME");
    return stateFolder(state != nullptr ? std::optional<std::string>(state) : std::nullopt,
                       homeFolderFromEnvironment());
}

}  // namespace korvane
