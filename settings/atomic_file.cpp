#include "settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

namespace {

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

}  // namespace

std::optional<AtomicReplaceFailure> replaceFileAtomically(
    const std::filesystem::path& target, std::string_view text, std::string temporaryPattern,
    mode_t mode, const std::function<bool()>& beforeReplace) {
    using Step = AtomicReplaceFailure::Step;
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const int fd = ::mkostemp(temporaryPattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return AtomicReplaceFailure{Step::createTemporary, folder, error};
    }
    const std::filesystem::path temporary = temporaryPattern;

    std::optional<AtomicReplaceFailure> failure;
    // errno is taken before anything else can touch it.
    const auto fail = [&](Step step, const std::filesystem::path& path) {
        const int error = errno;
        failure = AtomicReplaceFailure{step, path, error};
    };
    if (!writeAll(fd, text)) {
        fail(Step::write, temporary);
    } else if (::fchmod(fd, mode) != 0) {
        fail(Step::setMode, temporary);
    } else if (::fsync(fd) != 0) {
        fail(Step::flush, temporary);
    }
    if (::close(fd) != 0 && !failure) {
        fail(Step::close, temporary);
    }
    if (!failure && beforeReplace && !beforeReplace()) {
        failure = AtomicReplaceFailure{Step::beforeReplace, target, 0};
    }
    if (!failure && ::rename(temporary.c_str(), target.c_str()) != 0) {
        fail(Step::replace, target);
    }
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace korvane
