#include "settings/json_defaults_store.h"

#include <fcntl.h>
#include <pwd.h>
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

#include <nlohmann/json.hpp>

#include "settings/defaults_values.h"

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

// Reads a whole file; nothing (with errno) when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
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
    const auto variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    auto home = variable("HOME");
    if (!home || home->empty()) {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = std::string(found->pw_dir);
        }
    }
    return defaultsFilePath(variable("XDG_CONFIG_HOME"), home);
}

JsonFileDefaultsStore::JsonFileDefaultsStore(std::filesystem::path file) : file_(std::move(file)) {
    load();
}

void JsonFileDefaultsStore::load() {
    int error = 0;
    const auto text = readWholeFile(file_, error);
    if (!text) {
        if (error == ENOENT || error == ENOTDIR) {
            loadState_ = LoadState::absent;
            return;
        }
        loadState_ = LoadState::unreadable;
        loadProblem_ = errnoText("cannot read", file_, error);
        mustKeepAside_ = true;
        return;
    }
    try {
        const auto json = ordered_json::parse(*text);
        if (!json.is_object()) {
            loadState_ = LoadState::corrupt;
            loadProblem_ = file_.string() + ": not a JSON object";
            mustKeepAside_ = true;
            return;
        }
        for (const auto& [key, value] : json.items()) {
            auto converted = fromJson(value);
            if (!converted) {
                continue;
            }
            // The reader already keeps only the last of two equal keys.
            values_.emplace_back(key, std::move(*converted));
        }
        loadState_ = LoadState::loaded;
    } catch (const std::exception& parseError) {
        values_.clear();
        loadState_ = LoadState::corrupt;
        loadProblem_ = file_.string() + ": " + parseError.what();
        mustKeepAside_ = true;
    }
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
    auto it = std::find_if(values_.begin(), values_.end(),
                           [key](const auto& entry) { return entry.first == key; });
    if (it != values_.end()) {
        it->second = std::move(value);
    } else {
        values_.emplace_back(std::string(key), std::move(value));
    }
    write();
}

bool JsonFileDefaultsStore::keepOldFileAside() {
    const std::filesystem::path base = file_.string() + ".corrupt-" + utcStamp();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path aside =
            attempt == 0 ? base
                         : std::filesystem::path(base.string() + "-" + std::to_string(attempt));
        const int error = renameNoReplace(file_, aside);
        if (error == 0) {
            keptAside_ = aside;
            mustKeepAside_ = false;
            return true;
        }
        if (error == ENOENT) {
            // The file went away by itself; nothing left to keep.
            mustKeepAside_ = false;
            return true;
        }
        if (error != EEXIST) {
            lastWriteError_ = errnoText("cannot move aside", file_, error);
            return false;
        }
    }
    lastWriteError_ = "cannot find a free name beside " + file_.string();
    return false;
}

bool JsonFileDefaultsStore::write() {
    std::string text;
    try {
        ordered_json json = ordered_json::object();
        for (const auto& [key, value] : values_) {
            json[key] = toJson(value);
        }
        // A text that is not valid UTF-8 is written with replacement characters
        // rather than not at all.
        text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception& error) {
        lastWriteError_ = std::string("cannot encode the defaults: ") + error.what();
        return false;
    }

    if (!makeFolders(file_.parent_path(), lastWriteError_)) {
        return false;
    }
    std::string pattern = file_.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        lastWriteError_ = errnoText("cannot create a temporary file beside", file_, errno);
        return false;
    }
    const std::filesystem::path temporary = pattern;
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    if (::close(fd) != 0 || !written) {
        lastWriteError_ = errnoText("cannot write", temporary, written ? errno : writeErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (mustKeepAside_ && !keepOldFileAside()) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        lastWriteError_ = errnoText("cannot replace", file_, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here loses nothing already
    // written.
    const std::filesystem::path folder =
        file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    lastWriteError_.clear();
    return true;
}

}  // namespace korvane
