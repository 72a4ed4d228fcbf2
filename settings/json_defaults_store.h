// The per-user defaults store on Linux: one JSON object in
// $XDG_CONFIG_HOME/korvane/defaults.json that keeps the kind of every value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/defaults_store.h"

namespace korvane {

// $XDG_CONFIG_HOME/korvane/defaults.json when that variable holds an absolute
// path, else $HOME/.config/korvane/defaults.json; nothing without either.
// The environment is passed in, so callers and tests decide where it comes from.
std::optional<std::filesystem::path> defaultsFilePath(
    const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home);

// The same from this process's environment (and the password database when
// HOME is unset).
std::optional<std::filesystem::path> defaultsFilePathFromEnvironment();

// Reads the file once when created and rewrites it whole, atomically (a
// temporary file in the same folder, flushed to disk, renamed over the old
// one), on every assignment. Keys it does not know and values of other kinds
// are kept as they were until assigned.
//
// Another writer (a hand edit, a second copy of the program) loses nothing:
// every write takes a lock on "<name>.lock" beside the real file, reads the
// file again and applies only the keys this store assigned since its last
// write. A symbolic link (dotfile managers) is written through to the file
// it names, in that file's folder, and stays a link; a link into a missing
// folder stays too, and the write fails.
//
// A file that cannot be read or is not a regular file reads as nothing
// stored, and every write fails while it stays so: the file is left as it
// is. A file that was read but is larger than 1 MiB, nests deeper than 64 or
// is not a JSON object (corrupt) reads as nothing stored too; before a write
// replaces it, it is renamed to "<name>.corrupt-<UTC time>" beside it, so
// nothing the user had is lost. A failed write leaves the file as it was;
// the value is still held in memory and written with the next.
class JsonFileDefaultsStore final : public DefaultsStore {
  public:
    enum class LoadState {
        absent,      // no file yet
        loaded,      // a JSON object was read
        unreadable,  // the file exists but could not be read
        corrupt,     // the file was read but is not a JSON object
    };

    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;
    static constexpr int kMaxNesting = 64;

    explicit JsonFileDefaultsStore(std::filesystem::path file);

    std::optional<DefaultsValue> objectForKey(std::string_view key) const override;
    bool boolForKey(std::string_view key) const override;
    std::int64_t integerForKey(std::string_view key) const override;
    std::optional<std::string> stringForKey(std::string_view key) const override;

    void setBool(bool value, std::string_view key) override;
    void setInteger(std::int64_t value, std::string_view key) override;
    void setObject(const std::string& value, std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }
    LoadState loadState() const { return loadState_; }
    // What was wrong with the file when it was loaded; empty when nothing was.
    const std::string& loadProblem() const { return loadProblem_; }
    // Whether the file found when loading could not be used (unreadable or
    // corrupt), so the defaults apply; loadProblem() says why.
    bool loadFoundUnusableFile() const {
        return loadState_ == LoadState::unreadable || loadState_ == LoadState::corrupt;
    }
    // Moves a corrupt file aside now instead of at the next write, for a
    // caller that writes nothing but wants to say where the file went. Does
    // nothing (and returns true) when the file is not corrupt (any more); a
    // failure is in lastWriteError().
    bool keepUnusableFileAside();
    // Where the unreadable or corrupt file was moved, once it has been.
    const std::optional<std::filesystem::path>& keptAside() const { return keptAside_; }
    // Why the last write failed; empty when it succeeded.
    const std::string& lastWriteError() const { return lastWriteError_; }

    std::string saveProblem() const override { return lastWriteError_; }
    bool saveAgain() override;

  private:
    using Entries = std::vector<std::pair<std::string, DefaultsValue>>;

    void assign(std::string_view key, DefaultsValue value);
    bool write();
    bool keepAside(const std::filesystem::path& subject);

    std::filesystem::path file_;
    // In file order, so a rewrite keeps the user's order of keys.
    Entries values_;
    // Keys assigned since the last successful write, in assignment order.
    std::vector<std::string> assigned_;
    LoadState loadState_ = LoadState::absent;
    std::string loadProblem_;
    std::optional<std::filesystem::path> keptAside_;
    std::string lastWriteError_;
};

}  // namespace korvane
