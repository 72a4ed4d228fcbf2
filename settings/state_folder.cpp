/*
 * Works out where the user's state and cache folders are, and vets a folder before use. The XDG
 * variable and the home folder go through xdgBaseFolder, and "korvane" is appended to the base;
 * without a base there is no path. checkStateFolder takes a path separately and returns a message
 * when it objects, nothing otherwise.
 */
#include "settings/state_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    // A user without an entry gives 0 with found left null, so both are tested. pw_dir points into
    // buffer, hence the copy.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return std::string(found->pw_dir);
    }
    // HOME set but empty ends here as an empty string; HOME unset gives nothing.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> checkStateFolder(const std::filesystem::path& folder, FolderUse use,
                                            uid_t owner) {
    struct stat info {};
    // lstat describes a link itself, not its target; the S_ISLNK test below depends on that.
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT || use == FolderUse::read) {
            return std::nullopt;  // nothing there to read, or the open says why
        }
        // The extra last part makes the folder itself one of those above the path. The second
        // lstat fills info for the checks below.
        if (!makeFoldersAbove(folder / "file") || ::lstat(folder.c_str(), &info) != 0) {
            return "cannot make the folder " + folder.string();
        }
    }
    if (S_ISLNK(info.st_mode)) {
        return folder.string() + " is a symbolic link, not a folder";
    }
    if (!S_ISDIR(info.st_mode)) {
        return folder.string() + " is not a folder";
    }
    if (info.st_uid != owner) {
        return folder.string() + " belongs to another user (uid " + std::to_string(info.st_uid) +
               ")";
    }
    // Drops only the write bits of group and others: 0775 becomes 0755.
    if (use == FolderUse::write && (info.st_mode & 022) != 0) {
        ::chmod(folder.c_str(), info.st_mode & 07755);
    }
    return std::nullopt;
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
