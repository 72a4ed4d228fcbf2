#include "settings/json_defaults_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "settings/atomic_file.h"
#include "settings/bounded_file.h"
#include "settings/defaults_values.h"
#include "settings/state_folder.h"

namespace korvane {
namespace {

using ordered_json = nlohmann::ordered_json;

std::string errnoText(const char* what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

std::optional<DefaultsValue> fromJson(const ordered_json& json) {
    try {
        if (json.is_boolean()) {
            return DefaultsValue{json.get<bool>()};
        }
        if (json.is_number_integer() && !json.is_number_unsigned()) {
            return DefaultsValue{json.get<std::int64_t>()};
        }
        if (json.is_number_unsigned()) {
            const auto value = json.get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return DefaultsValue{static_cast<std::int64_t>(value)};
            }
        }
        if (json.is_string()) {
            return DefaultsValue{json.get<std::string>()};
        }
        return DefaultsValue{OtherDefaultsValue{json.dump()}};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ordered_json toJson(const DefaultsValue& value) {
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag;
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return *integer;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    // Kept values came from the file's own JSON text, so they parse again.
    auto kept = ordered_json::parse(std::get<OtherDefaultsValue>(value).json, nullptr, false);
    return kept.is_discarded() ? ordered_json() : kept;
}

// Creates the missing folders above the file, private to the user.
bool makeFolders(const std::filesystem::path& folder, std::string& error) {
    if (folder.empty()) {
        return true;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        return true;
    }
    if (!makeFolders(
            folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path(),
            error)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errnoText("cannot create", folder, errno);
        return false;
    }
    return true;
}

std::string utcStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// rename() that never replaces an existing file.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without RENAME_NOREPLACE: check first (main thread only).
    std::error_code ec;
    if (std::filesystem::symlink_status(to, ec).type() != std::filesystem::file_type::not_found) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

using LoadState = JsonFileDefaultsStore::LoadState;
using Entries = std::vector<std::pair<std::string, DefaultsValue>>;

// What one read of the file found.
struct FileContents {
    LoadState state = LoadState::absent;
    Entries values;
    std::string problem;
    bool notAFile = false;  // unreadable because it is a device, FIFO, folder...
};

FileContents readContents(const std::filesystem::path& path) {
    constexpr std::size_t kCap = JsonFileDefaultsStore::kMaxFileBytes;
    const BoundedFileRead read = readBoundedFile(path, kCap);
    switch (read.outcome) {
        case BoundedFileRead::Outcome::read:
            break;
        case BoundedFileRead::Outcome::absent:
            return {};
        case BoundedFileRead::Outcome::tooLarge:
            return {LoadState::corrupt, {}, path.string() + ": " + describeFailedRead(read, kCap)};
        case BoundedFileRead::Outcome::notAFile:
            return {LoadState::unreadable,
                    {},
                    "cannot read " + path.string() + ": " + describeFailedRead(read, kCap),
                    true};
        case BoundedFileRead::Outcome::openFailed:
        case BoundedFileRead::Outcome::readFailed:
            return {LoadState::unreadable,
                    {},
                    "cannot read " + path.string() + ": " + describeFailedRead(read, kCap)};
    }
    // Deep nesting is refused before parsing: turning a deep value back into
    // text recurses once per level and would overflow the stack.
    if (jsonNestsDeeperThan(read.text, JsonFileDefaultsStore::kMaxNesting)) {
        return {LoadState::corrupt,
                {},
                path.string() + ": nested more than " +
                    std::to_string(JsonFileDefaultsStore::kMaxNesting) + " deep"};
    }
    try {
        const auto json = ordered_json::parse(read.text);
        if (!json.is_object()) {
            return {LoadState::corrupt, {}, path.string() + ": not a JSON object"};
        }
        FileContents contents{LoadState::loaded, {}, {}};
        for (const auto& [key, value] : json.items()) {
            auto converted = fromJson(value);
            if (!converted) {
                continue;
            }
            // The reader already keeps only the last of two equal keys.
            contents.values.emplace_back(key, std::move(*converted));
        }
        return contents;
    } catch (const std::exception& parseError) {
        return {LoadState::corrupt, {}, path.string() + ": " + parseError.what()};
    }
}

std::optional<std::string> encode(const Entries& values, std::string& error) {
    try {
        ordered_json json = ordered_json::object();
        for (const auto& [key, value] : values) {
            json[key] = toJson(value);
        }
        // A text that is not valid UTF-8 is written with replacement characters
        // rather than not at all.
        return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception& exception) {
        error = std::string("cannot encode the defaults: ") + exception.what();
        return std::nullopt;
    }
}

void put(Entries& values, const std::string& key, const DefaultsValue& value) {
    auto it = std::find_if(values.begin(), values.end(),
                           [&key](const auto& entry) { return entry.first == key; });
    if (it != values.end()) {
        it->second = value;
    } else {
        values.emplace_back(key, value);
    }
}

// Where writes go. A symbolic link is followed to the regular file it names,
// or would name (a link made before the file was); a link to anything else
// is replaced, as a file of another kind would be refused. A link into a
// folder that does not exist is neither: the write fails (problem says why)
// and the link stays.
struct WriteTarget {
    std::filesystem::path path;
    std::string problem;
};

WriteTarget writeTarget(const std::filesystem::path& file) {
    std::filesystem::path current = file;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            const int error = errno;
            if (hop == 0) {
                return {file, {}};
            }
            const std::filesystem::path folder =
                current.parent_path().empty() ? "." : current.parent_path();
            struct stat folderInfo {};
            if (error == ENOENT && ::stat(folder.c_str(), &folderInfo) == 0 &&
                S_ISDIR(folderInfo.st_mode)) {
                return {current, {}};
            }
            return {file, "cannot write through the link " + file.string() + " to " +
                              current.string() + ": " + errorText(error)};
        }
        if (!S_ISLNK(info.st_mode)) {
            return {S_ISREG(info.st_mode) ? current : file, {}};
        }
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
        if (ec) {
            return {file, {}};
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
        // Named from its real folder, so messages show no "../".
        if (auto folder = std::filesystem::canonical(current.parent_path(), ec); !ec) {
            current = folder / current.filename();
        }
    }
    return {file, {}};
}

// Whether a write moves what is at target aside before replacing it: a file
// that was read and is not valid, or a link to something that is not a file
// (replacing the link harms nothing it leads to). Anything else that cannot
// be read stays where it is and the write fails.
bool setAsideOnWrite(const FileContents& contents, const std::filesystem::path& target) {
    if (contents.state == LoadState::corrupt) {
        return true;
    }
    struct stat info {};
    return contents.state == LoadState::unreadable && contents.notAFile &&
           ::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The advisory lock all writers of the file share, on a file beside it that
// is never removed (removing it would let two writers lock two files). A
// writer that holds it longer than a second is taken to be stuck. Returns the
// descriptor that holds the lock, -1 (with the reason) when it cannot be had.
int takeWriteLock(const std::filesystem::path& file, std::string& error) {
    const std::filesystem::path lockFile = file.string() + ".lock";
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errnoText("cannot open the lock", lockFile, errno);
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return fd;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            // A file system without locks: the read before the write still
            // keeps what others wrote, only not against a write at the same moment.
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    error = "cannot write " + file.string() + ": another program holds " + lockFile.string();
    return -1;
}

}  // namespace

std::optional<std::filesystem::path> defaultsFilePath(
    const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (xdgConfigHome && !xdgConfigHome->empty() && xdgConfigHome->front() == '/') {
        return std::filesystem::path(*xdgConfigHome) / "korvane" / "defaults.json";
    }
    if (home && !home->empty()) {
        return std::filesystem::path(*home) / ".config" / "korvane" / "defaults.json";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> defaultsFilePathFromEnvironment() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return defaultsFilePath(config != nullptr ? std::optional<std::string>(config) : std::nullopt,
                            homeFolderFromEnvironment());
}

JsonFileDefaultsStore::JsonFileDefaultsStore(std::filesystem::path file) : file_(std::move(file)) {
    FileContents contents = readContents(file_);
    loadState_ = contents.state;
    values_ = std::move(contents.values);
    loadProblem_ = std::move(contents.problem);
}

std::optional<DefaultsValue> JsonFileDefaultsStore::objectForKey(std::string_view key) const {
    const auto it = std::find_if(values_.begin(), values_.end(),
                                 [key](const auto& entry) { return entry.first == key; });
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool JsonFileDefaultsStore::boolForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value && defaultsBoolValue(*value);
}

std::int64_t JsonFileDefaultsStore::integerForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    return value ? defaultsIntegerValue(*value) : 0;
}

std::optional<std::string> JsonFileDefaultsStore::stringForKey(std::string_view key) const {
    const auto value = objectForKey(key);
    if (value) {
        if (const auto* text = std::get_if<std::string>(&*value)) {
            return *text;
        }
    }
    return std::nullopt;
}

void JsonFileDefaultsStore::setBool(bool value, std::string_view key) {
    assign(key, value);
}

void JsonFileDefaultsStore::setInteger(std::int64_t value, std::string_view key) {
    assign(key, value);
}

void JsonFileDefaultsStore::setObject(const std::string& value, std::string_view key) {
    assign(key, value);
}

void JsonFileDefaultsStore::assign(std::string_view key, DefaultsValue value) {
    const std::string name(key);
    put(values_, name, value);
    if (std::find(assigned_.begin(), assigned_.end(), name) == assigned_.end()) {
        assigned_.push_back(name);
    }
    write();
}

bool JsonFileDefaultsStore::keepAside(const std::filesystem::path& subject) {
    const std::filesystem::path base = subject.string() + ".corrupt-" + utcStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path aside =
            attempt == 0 ? base
                         : std::filesystem::path(base.string() + "-" + std::to_string(attempt));
        const int error = renameNoReplace(subject, aside);
        if (error == 0) {
            keptAside_ = aside;
            return true;
        }
        if (error == ENOENT) {
            // The file went away by itself; nothing left to keep.
            return true;
        }
        if (error != EEXIST) {
            lastWriteError_ = errnoText("cannot move aside", subject, error);
            return false;
        }
    }
    lastWriteError_ = "cannot find a free name beside " + subject.string();
    return false;
}

bool JsonFileDefaultsStore::keepUnusableFileAside() {
    const WriteTarget before = writeTarget(file_);
    if (!before.problem.empty() || !setAsideOnWrite(readContents(before.path), before.path)) {
        return true;
    }
    const int lock = takeWriteLock(before.path, lastWriteError_);
    if (lock < 0) {
        return false;
    }
    const FdCloser release{lock};
    // Read again under the lock: another writer may have replaced it.
    const WriteTarget target = writeTarget(file_);
    if (!target.problem.empty() || !setAsideOnWrite(readContents(target.path), target.path)) {
        return true;
    }
    return keepAside(target.path);
}

bool JsonFileDefaultsStore::saveAgain() {
    return assigned_.empty() || write();
}

bool JsonFileDefaultsStore::write() {
    if (!makeFolders(file_.parent_path(), lastWriteError_)) {
        return false;
    }
    const WriteTarget resolved = writeTarget(file_);
    if (!resolved.problem.empty()) {
        lastWriteError_ = resolved.problem;
        return false;
    }
    // The lock beside the real file, so that two links to one file share it.
    const int lock = takeWriteLock(resolved.path, lastWriteError_);
    if (lock < 0) {
        return false;
    }
    const FdCloser release{lock};

    // What is in the file now, with this store's own assignments on top:
    // what someone else wrote since this store read it survives.
    const WriteTarget again = writeTarget(file_);
    if (!again.problem.empty()) {
        lastWriteError_ = again.problem;
        return false;
    }
    const std::filesystem::path& target = again.path;
    FileContents current = readContents(target);
    Entries merged;
    bool mustKeepAside = false;
    switch (current.state) {
        case LoadState::absent:
            break;  // removed since: only this store's own keys come back
        case LoadState::loaded:
            merged = std::move(current.values);
            break;
        case LoadState::unreadable:
        case LoadState::corrupt:
            if (!setAsideOnWrite(current, target)) {
                // A read that failed (too many open files, an I/O error, no
                // permission) says nothing about what the file holds, and a
                // device or FIFO is not ours: it stays, and this write waits
                // for the next.
                lastWriteError_ = current.problem;
                return false;
            }
            merged = values_;
            mustKeepAside = true;
            break;
    }
    for (const auto& key : assigned_) {
        if (const auto value = objectForKey(key)) {
            put(merged, key, *value);
        }
    }
    const auto text = encode(merged, lastWriteError_);
    if (!text) {
        return false;
    }

    AtomicReplaceOptions options;
    options.temporaryName = {"", ".tmp-"};
    options.mode = 0600;
    options.beforeReplace = [&] { return !mustKeepAside || keepAside(target); };
    const auto failure = replaceFileAtomically(target, *text, options);
    if (failure) {
        using Step = AtomicReplaceFailure::Step;
        switch (failure->step) {
            case Step::notAFile:
                lastWriteError_ = "will not replace " + target.string() + ": it is " +
                                  std::string(failure->kind) + ", not a file";
                break;
            case Step::createTemporary:
                lastWriteError_ =
                    errnoText("cannot create a temporary file beside", target, failure->error);
                break;
            case Step::beforeReplace:
                break;  // keepAside said why
            case Step::replace:
                lastWriteError_ = errnoText("cannot replace", target, failure->error);
                break;
            case Step::write:
            case Step::setMode:
            case Step::flush:
            case Step::close:
                lastWriteError_ = errnoText("cannot write", failure->path, failure->error);
                break;
        }
        return false;
    }
    values_ = std::move(merged);
    assigned_.clear();
    lastWriteError_.clear();
    return true;
}

}  // namespace korvane
