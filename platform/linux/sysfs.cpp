/*
 * Reads attributes, symlinks and directory names below one root with plain system calls, and turns
 * small attribute texts into numbers, bytes or values. Text and byte reads share one bounded file
 * reader; the number reader goes through the text reader and then the parser. The constructor
 * settles the form of the root, which link resolution later compares against as text. Reads,
 * listings and existence checks tell the observer their path before the system call, so failed
 * attempts are reported too.
 */
#include "platform/linux/sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "model/text_rules.h"

namespace korvane::linux_platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxAttributeSize = 64 * 1024;

std::optional<std::string> readFile(const char* file) {
    // O_NONBLOCK: a fake tree could put a FIFO where an attribute belongs.
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    bool failed = false;
    while (contents.size() < kMaxAttributeSize) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // Some attributes exist but refuse to be read (a USB disk's wwid
            // gives ENXIO): that is a missing property.
            failed = true;
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
        // sysfs hands over an attribute in one read of up to a page, and a
        // file returns less than asked only at its end: a short read saves
        // the read that would return nothing.
        if (static_cast<std::size_t>(count) < sizeof buffer) {
            break;
        }
    }
    ::close(fd);
    if (failed) {
        return std::nullopt;
    }
    if (contents.size() > kMaxAttributeSize) {
        contents.resize(kMaxAttributeSize);
    }
    return contents;
}

// The target of a symlink as written; nothing when path is no link (errno
// says why).
std::optional<std::string> readLinkText(const fs::path& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length < 0) {
        return std::nullopt;
    }
    // readlink cuts a long target silently and adds no terminator, so a full buffer counts as cut.
    // An errno other than EINVAL keeps resolveLink from taking such a link for a plain directory.
    if (static_cast<std::size_t>(length) == sizeof target) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

Sysfs::Sysfs(fs::path root, AccessObserver observer)
    : root_(std::move(root)), observer_(std::move(observer)) {
    // The containment check compares path text, so the root is rid of links and dot components
    // first. weakly_canonical accepts a root that does not exist; on an error the root stays as
    // given.
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(root_, error);
    if (!error) {
        root_ = std::move(canonical);
    }
}

void Sysfs::touched(const fs::path& path) const {
    if (observer_) {
        observer_(path);
    }
}

fs::path Sysfs::path(std::string_view relative) const {
    return root_ / fs::path(relative);
}

std::optional<std::string> Sysfs::readText(const fs::path& file) const {
    return readText(file.native());
}

std::optional<std::string> Sysfs::readText(const std::string& file) const {
    if (observer_) {
        observer_(fs::path(file));
    }
    std::optional<std::string> text = readFile(file.c_str());
    // Just one line end goes: "disk \n" becomes "disk ", and "a\n\n" keeps its first line end. The
    // empty check must precede back(), which is undefined on an empty string.
    if (text && !text->empty() && text->back() == '\n') {
        text->pop_back();
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> Sysfs::readBytes(const fs::path& file) const {
    touched(file);
    const std::optional<std::string> contents = readFile(file.c_str());
    if (!contents) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(contents->begin(), contents->end());
}

std::optional<std::uint64_t> Sysfs::readUnsigned(const fs::path& file) const {
    const std::optional<std::string> text = readText(file);
    if (!text) {
        return std::nullopt;
    }
    return parseUnsigned(*text);
}

std::optional<std::uint64_t> Sysfs::parseUnsigned(std::string_view digits) {
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) {
        digits.remove_prefix(1);
    }
    while (!digits.empty() &&
           (digits.back() == ' ' || digits.back() == '\t' || digits.back() == '\n')) {
        digits.remove_suffix(1);
    }
    std::uint64_t value = 0;
    // from_chars skips no blanks, hence the trimming above. The end check refuses trailing text:
    // "12kB" stops at the k and gives nothing, as do "-1", an empty text and a number beyond 64
    // bits.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return value;
}

bool Sysfs::exists(const fs::path& path) const {
    touched(path);
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool Sysfs::contains(const fs::path& path) const {
    const std::string& root = root_.native();
    const std::string& candidate = path.native();
    // The character after the root must be a slash: with root /sys, /sys/block is inside while
    // /system is not. Root / already ends in that slash. The check is purely textual, so a path
    // with .. in it needs normalising first.
    return candidate.size() >= root.size() && candidate.compare(0, root.size(), root) == 0 &&
           (candidate.size() == root.size() || candidate[root.size()] == '/' || root == "/");
}

std::optional<fs::path> Sysfs::resolveLink(const fs::path& link) const {
    // sysfs links point along real directories, so each hop is resolved by
    // reading the link and normalising the path: two system calls (the link
    // read, one look at its target) where a full canonicalisation costs two
    // per component (and a probe does this for every disk, partition and
    // mount).
    fs::path current = link;
    // Eight hops bound the walk, so links that point at each other end in nothing rather than
    // looping.
    for (int hop = 0; hop < 8; ++hop) {
        touched(current);
        const std::optional<std::string> target = readLinkText(current);
        if (!target) {
            // No link at all: the path may itself be the directory.
            struct stat status;
            // EINVAL is readlink's answer for something that is no link, and errno must be tested
            // before lstat can overwrite it. Only the first hop may be a directory itself; later
            // hops were already seen to be links.
            if (hop == 0 && errno == EINVAL && ::lstat(current.c_str(), &status) == 0 &&
                S_ISDIR(status.st_mode) && contains(current)) {
                return current;
            }
            return std::nullopt;
        }
        const fs::path targetPath(*target);
        // A relative target counts from the link's own folder: /sys/class/block/sda pointing to
        // ../../devices/x/block/sda gives /sys/devices/x/block/sda.
        current = (targetPath.is_absolute() ? targetPath : current.parent_path() / targetPath)
                      .lexically_normal();
        // A target written with a trailing slash keeps an empty last component after normalising.
        // With the slash left on, lstat would follow a link instead of describing it.
        if (current.has_filename() == false && current != current.root_path()) {
            current = current.parent_path();
        }
        struct stat status;
        if (::lstat(current.c_str(), &status) != 0) {
            return std::nullopt;
        }
        if (S_ISDIR(status.st_mode)) {
            if (!contains(current)) {
                return std::nullopt;
            }
            return current;
        }
        if (!S_ISLNK(status.st_mode)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Sysfs::linkTargetName(const fs::path& link) const {
    touched(link);
    const std::optional<std::string> target = readLinkText(link);
    if (!target) {
        return std::nullopt;
    }
    std::string name = fs::path(*target).filename().string();
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::vector<std::string> Sysfs::list(const fs::path& directory) const {
    return listing(directory).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> Sysfs::listing(const fs::path& directory) const {
    touched(directory);
    std::vector<std::string> names;
    // opendir rather than directory_iterator: two system calls fewer a
    // listing. A directory that vanishes mid-listing (a disk unplugged now)
    // ends the list.
    DIR* stream = ::opendir(directory.c_str());
    // A directory that cannot be opened is told apart from an empty one here; list() folds the two
    // together.
    if (stream == nullptr) {
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(stream);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t\n", at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(" \t\n", at), text.size());
        std::string_view word = text.substr(at, end - at);
        at = end;
        // The prefix goes only when digits follow it. "0x1f" leaves "1f", then 1 * 16 + 15 = 31;
        // "0x123" leaves three characters, and one bad word voids the whole text.
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
            word.remove_prefix(2);
        }
        if (word.empty() || word.size() > 2) {
            return std::nullopt;
        }
        int value = 0;
        for (const char c : word) {
            const int digit = hexDigitValue(c);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> ueventValue(std::string_view uevent, std::string_view key) {
    while (!uevent.empty()) {
        const std::size_t end = uevent.find('\n');
        const std::string_view line = uevent.substr(0, end);
        // The equals sign must follow the key directly, so asking for DEV does not match a
        // DEVTYPE=disk line. The first matching line wins, and an empty value comes back as an
        // empty string, not as nothing.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
        if (end == std::string_view::npos) {
            break;
        }
        uevent.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool isPlainDeviceName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    // The range leaves out blanks, control characters and bytes above 0x7E, whether char is signed
    // or not.
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c > ' ' && c < 0x7F && c != '/'; });
}

}  // namespace korvane::linux_platform
