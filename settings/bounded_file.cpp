/*
 * Reads files under a size cap, either whole into a string or block by block as a stream buffer,
 * and puts failures into words. Both ways open the file through openChecked, which checks the
 * path, opens it and checks the open descriptor again. The reported size is just a first filter:
 * both readers count the bytes they get and ask for at most one more than the cap. The stream can
 * fail after a successful open, so its outcome has to be checked once reading ends. A separate
 * scan measures how deep a JSON text nests.
 */
#include "settings/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace korvane {

std::string_view kindOfNonFile(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    // A regular file's mode would end here too, so openChecked tests S_ISREG before asking for the
    // kind.
    return "not a regular file";
}

namespace {

BoundedFileRead notAFile(mode_t mode) {
    BoundedFileRead result;
    result.outcome = BoundedFileRead::Outcome::notAFile;
    result.kind = kindOfNonFile(mode);
    return result;
}

BoundedFileRead failure(BoundedFileRead::Outcome outcome, int error) {
    BoundedFileRead result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

}  // namespace

std::string errorText(int error) {
    switch (error) {
        case ENOENT:
            return "no such file";
        case EACCES:
            return "permission denied";
        case EPERM:
            return "operation not permitted";
        case EIO:
            return "input/output error";
        case ELOOP:
            return "too many levels of symbolic links";
        case ENAMETOOLONG:
            return "file name too long";
        case EISDIR:
            return "it is a directory";
        case ENOMEM:
            return "out of memory";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        default:
            // Other codes keep their number, so an errno of 28 reads "error 28".
            return "error " + std::to_string(error);
    }
}

namespace {

// Whole multiples of a MiB are shortened and other sizes stay exact: 1048576 gives "1 MiB",
// 1572864 gives "1572864 bytes".
std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace

namespace {

// Opens a regular file of at most maxBytes bytes: the descriptor, or -1 with
// what stopped it in failed. What fstat says of the open file in info.
int openChecked(const std::filesystem::path& path, std::size_t maxBytes, BoundedFileRead& failed,
                struct stat& info) {
    // Looked at before opening: opening some devices already does something.
    if (::stat(path.c_str(), &info) != 0) {
        // errno is saved first, since later calls may overwrite it. ENOTDIR means that something
        // on the way to the file is not a folder, so the file cannot exist.
        const int error = errno;
        failed = failure(error == ENOENT || error == ENOTDIR ? BoundedFileRead::Outcome::absent
                                                             : BoundedFileRead::Outcome::openFailed,
                         error);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        failed = notAFile(info.st_mode);
        return -1;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        failed = failure(BoundedFileRead::Outcome::tooLarge, 0);
        return -1;
    }
    // Non-blocking in case a FIFO took the file's place since the look.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        failed = failure(error == ENOENT ? BoundedFileRead::Outcome::absent
                                         : BoundedFileRead::Outcome::openFailed,
                         error);
        return -1;
    }
    // The path may lead to another file by now, so the descriptor itself is asked. This also
    // refreshes info, which the callers use for the size and the file details.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        failed = S_ISREG(info.st_mode) ? failure(BoundedFileRead::Outcome::readFailed, error)
                                       : notAFile(info.st_mode);
        return -1;
    }
    return fd;
}

}  // namespace

BoundedFileRead readBoundedFile(const std::filesystem::path& path, std::size_t maxBytes) {
    BoundedFileRead failed;
    struct stat info {};
    const int fd = openChecked(path, maxBytes, failed, info);
    if (fd < 0) {
        return failed;
    }
    BoundedFileRead result;
    result.outcome = BoundedFileRead::Outcome::read;
    result.file = info;
    // The size may be wrong (files in /proc say 0, a file may grow), so the
    // loop stops one byte past the cap, which tells an over-long file.
    result.text.resize(std::min(static_cast<std::size_t>(info.st_size), maxBytes) + 1);
    // With a cap of 100 and a reported size of 0, the buffer starts at 1 byte and then grows to
    // 101. A longer file fills all 101, which ends the loop and gives tooLarge. With a reported
    // size of 40 the buffer is 41, and the spare byte lets the next read find the end without
    // growing.
    std::size_t done = 0;
    while (done <= maxBytes) {
        // Growing a full buffer here keeps the read below from asking for 0 bytes, which would
        // return 0 and look like the end of the file.
        if (done == result.text.size()) {
            result.text.resize(std::min(maxBytes + 1, std::max<std::size_t>(done * 2, 8192)));
        }
        const ssize_t count = ::read(fd, result.text.data() + done, result.text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            return failure(BoundedFileRead::Outcome::readFailed, error);
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
    if (done > maxBytes) {
        return failure(BoundedFileRead::Outcome::tooLarge, 0);
    }
    // Cuts off the unused tail, so the text is exactly as long as what was read.
    result.text.resize(done);
    return result;
}

BoundedFileBuffer::~BoundedFileBuffer() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The result's text stays empty even on success, because the content comes through the stream. A
// failed open leaves an earlier descriptor in place until the next successful open or the
// destructor, but the recorded outcome stops underflow from reading more of it.
BoundedFileRead BoundedFileBuffer::open(const std::filesystem::path& path, std::size_t maxBytes) {
    BoundedFileRead result;
    struct stat info {};
    const int fd = openChecked(path, maxBytes, result, info);
    if (fd < 0) {
        outcome_ = result.outcome;
        error_ = result.error;
        return result;
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    maxBytes_ = maxBytes;
    done_ = 0;
    outcome_ = result.outcome = BoundedFileRead::Outcome::read;
    result.file = info;
    error_ = 0;
    // An empty get area makes the first character request call underflow, and drops what was left
    // of an earlier file.
    setg(block_, block_, block_);
    return result;
}

BoundedFileBuffer::int_type BoundedFileBuffer::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (fd_ < 0 || outcome_ != BoundedFileRead::Outcome::read) {
        return traits_type::eof();
    }
    // At most one byte past the cap, which tells an over-long file.
    const std::size_t room = std::min(sizeof block_, maxBytes_ + 1 - done_);
    ssize_t count = 0;
    do {
        count = ::read(fd_, block_, room);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        outcome_ = BoundedFileRead::Outcome::readFailed;
        error_ = errno;
        return traits_type::eof();
    }
    done_ += static_cast<std::size_t>(count);
    // The block that crosses the cap is withheld whole. The reader sees an ordinary end of stream
    // after the earlier blocks, and outcome() is what tells this from a complete file.
    if (done_ > maxBytes_) {
        outcome_ = BoundedFileRead::Outcome::tooLarge;
        return traits_type::eof();
    }
    if (count == 0) {
        return traits_type::eof();
    }
    setg(block_, block_, block_ + count);
    return traits_type::to_int_type(*gptr());
}

// maxBytes must be the cap the read was given, since the result does not carry it.
std::string describeFailedRead(const BoundedFileRead& read, std::size_t maxBytes) {
    switch (read.outcome) {
        case BoundedFileRead::Outcome::read:
            return "read";
        case BoundedFileRead::Outcome::absent:
            return "no such file";
        case BoundedFileRead::Outcome::notAFile:
            return "it is " + std::string(read.kind);
        case BoundedFileRead::Outcome::tooLarge:
            return "larger than " + sizeText(maxBytes);
        case BoundedFileRead::Outcome::openFailed:
        case BoundedFileRead::Outcome::readFailed:
            break;
    }
    return errorText(read.error);
}

// Bracket kinds are not matched against each other. With maxDepth 1, [[1]] returns true at the
// second bracket, while ["[["] returns false because the inner brackets are inside a string.
bool jsonNestsDeeperThan(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escape covers one character, so in "\\" the second backslash is used up and the
            // quote after it closes the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace korvane
