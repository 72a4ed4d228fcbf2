// Korvane's state folder: what it keeps between runs that is neither a
// preference nor a cache (the disk history, say).
#pragma once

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

// $HOME, else the password database's home of this user; nothing without either.
std::optional<std::string> homeFolderFromEnvironment();

}  // namespace korvane
