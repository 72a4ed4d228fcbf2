// Korvane's state folder: what it keeps between runs that is neither a
// preference nor a cache (the disk history, say).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// $XDG_STATE_HOME/korvane when that variable holds an absolute path, else
// $HOME/.local/state/korvane (HOME absolute too); nothing without either. The environment is
// passed in, so callers and tests decide where it comes from.
std::optional<std::filesystem::path> stateFolder(const std::optional<std::string>& xdgStateHome,
                                                 const std::optional<std::string>& home);

// The same from this process's environment.
std::optional<std::filesystem::path> stateFolderFromEnvironment();

// Korvane's cache folder, what may be thrown away at any time:
// $XDG_CACHE_HOME/korvane, else $HOME/.cache/korvane, from this process's
// environment; nothing without either.
std::optional<std::filesystem::path> cacheFolderFromEnvironment();

// Whether Korvane may keep its files in `folder`: it must be a real folder
// (not a symbolic link) that belongs to `owner`, this process's effective
// user. So root run with another user's home (sudo -E) writes nothing there,
// where that user could have put a link onto a device in the file's place.
// A writer makes a missing folder (0700, with the folders above) and takes
// write access away from group and others; a reader finds a missing folder
// fine and changes nothing. Nothing when the folder may be used, else why
// not, in a few words that name it.
enum class FolderUse { read, write };
std::optional<std::string> checkStateFolder(const std::filesystem::path& folder, FolderUse use,
                                            uid_t owner);

// $HOME, else the password database's home of this user; nothing without either.
std::optional<std::string> homeFolderFromEnvironment();

}  // namespace korvane
