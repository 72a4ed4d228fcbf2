/*
 * Replaces a file in one step by writing the new content to a temporary file in the same folder
 * and renaming it over the target, so a reader finds either the old content or the new. Before
 * that, old temporaries of earlier runs are removed; both parts rely on the same name stem to
 * recognise them. Content, mode and flush must all succeed before the rename, and the first
 * failure is returned with its step while the temporary is deleted. No value returned means that
 * the target was replaced.
 */
#include "settings/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "settings/bounded_file.h"

namespace korvane {

namespace {

constexpr std::size_t kRandomLength = 6;  // the XXXXXX of mkostemp
// Before the random part: what tells this program's temporary files from a
// user's own ".report.txt.backup" beside the target.
constexpr std::string_view kTemporaryMark = "korvane-";

// write() may take only part of the text, so the loop continues with the rest: if 4 of 10 bytes
// were taken, the next call gets the other 6. An interrupted call is repeated.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A bare name such as "report.txt" has an empty parent, which cannot be opened as a folder, so "."
// stands in.
std::filesystem::path folderOf(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

bool isLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string temporaryStem(std::string_view name, const TemporaryName& naming) {
    const std::size_t fixed =
        naming.prefix.size() + naming.suffix.size() + kTemporaryMark.size() + kRandomLength;
    // Keeps the finished name within NAME_MAX by shortening only the target's part. With a prefix
    // and suffix of one byte each, fixed is 1 + 1 + 8 + 6 = 16, so a limit of 255 leaves 239
    // bytes.
    const std::size_t room = NAME_MAX > fixed ? NAME_MAX - fixed : 0;
    if (name.size() > room) {
        name = name.substr(0, room);
    }
    return naming.prefix + std::string(name) + naming.suffix + std::string(kTemporaryMark);
}

void removeStaleTemporaries(const std::filesystem::path& target, const TemporaryName& naming,
                            std::chrono::seconds olderThan) {
    const std::string stem = temporaryStem(target.filename().native(), naming);
    const std::filesystem::path folder = folderOf(target);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    // This descriptor belongs to the listing and is closed with it; closing it separately would
    // break the listing.
    const int folderFd = ::dirfd(listing);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() != stem.size() + kRandomLength || name.substr(0, stem.size()) != stem) {
            continue;
        }
        bool random = true;
        for (const char c : name.substr(stem.size())) {
            random = random && isLetterOrDigit(c);
        }
        struct stat info {};
        // Only a regular file of this user that is older than the limit is removed. Links are not
        // followed, and a younger file is kept because another run may still be writing it.
        if (!random || ::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            now - info.st_mtime <= olderThan.count()) {
            continue;
        }
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

std::optional<AtomicReplaceFailure> replaceFileAtomically(
    const std::filesystem::path& target, const std::function<bool(const TextSink&)>& produce,
    const AtomicReplaceOptions& options) {
    using Step = AtomicReplaceFailure::Step;
    // A device, FIFO or folder in the target's place is the system's or the
    // user's own, never a report: renaming over it would break it.
    if (struct stat info{};
        ::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        // Judges the name itself without following links. A symbolic link passes, and the rename
        // later replaces the link, not the file it points to; a target that does not exist passes
        // too.
        return AtomicReplaceFailure{Step::notAFile, target, 0, kindOfNonFile(info.st_mode)};
    }
    const std::filesystem::path folder = folderOf(target);
    removeStaleTemporaries(target, options.temporaryName, kStaleTemporaryAge);

    // Placed in the target's folder because rename() cannot cross file systems. mkostemp()
    // overwrites the X's in place, so pattern then holds the real name.
    std::string pattern =
        (folder / temporaryStem(target.filename().native(), options.temporaryName)).native() +
        std::string(kRandomLength, 'X');
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return AtomicReplaceFailure{Step::createTemporary, folder, error, {}};
    }
    const std::filesystem::path temporary = pattern;
    if (options.temporaryChanged) {
        options.temporaryChanged(temporary);
    }

    std::optional<AtomicReplaceFailure> failure;
    // errno is taken before anything else can touch it.
    const auto fail = [&](Step step, const std::filesystem::path& path) {
        const int error = errno;
        failure = AtomicReplaceFailure{step, path, error, {}};
    };
    bool written = true;
    int writeError = 0;
    // After one failed piece the later ones are skipped, so the first error is kept and no text
    // lands after a gap.
    const TextSink sink = [&](std::string_view piece) {
        if (written && !writeAll(fd, piece)) {
            written = false;
            writeError = errno;
        }
        return written;
    };
    const bool produced = produce(sink);
    // Tested before the producer's own result, so a write error is reported even if the producer
    // ignored what the sink returned.
    if (!written) {
        failure = AtomicReplaceFailure{Step::write, temporary, writeError, {}};
    } else if (!produced) {
        failure = AtomicReplaceFailure{Step::beforeReplace, target, 0, {}};
    } else if (::fchmod(fd, options.mode) != 0) {
        fail(Step::setMode, temporary);
    } else if (::fsync(fd) != 0) {
        fail(Step::flush, temporary);
    }
    // The descriptor is closed on every outcome, but a close error counts only when nothing failed
    // earlier.
    if (::close(fd) != 0 && !failure) {
        fail(Step::close, temporary);
    }
    if (!failure && options.beforeReplace && !options.beforeReplace()) {
        failure = AtomicReplaceFailure{Step::beforeReplace, target, 0, {}};
    }
    // Looked at again just before: something may have taken the name since.
    if (struct stat info{}; !failure && ::lstat(target.c_str(), &info) == 0 &&
                            !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        failure = AtomicReplaceFailure{Step::notAFile, target, 0, kindOfNonFile(info.st_mode)};
    }
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) {
        fail(Step::replace, target);
    }
    // After a successful rename the temporary name no longer exists, so only a failure leaves
    // something to delete.
    if (failure) {
        ::unlink(temporary.c_str());
    }
    // An empty path tells the listener that there is no temporary left to look after.
    if (options.temporaryChanged) {
        options.temporaryChanged({});
    }
    if (failure) {
        return failure;
    }
    // Flushing the folder makes the rename itself last through a power cut. Errors are not
    // reported here, since the new file is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

std::optional<AtomicReplaceFailure> replaceFileAtomically(const std::filesystem::path& target,
                                                          std::string_view text,
                                                          const AtomicReplaceOptions& options) {
    return replaceFileAtomically(
        target, [text](const TextSink& write) { return write(text); }, options);
}

}  // namespace korvane
