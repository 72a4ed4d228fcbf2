// Reading files that someone else may have put in place: a FIFO, a device, a
// directory or a huge file where a small file of text was expected. Nothing
// here blocks, opens a device or reads more than the caller's cap.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <streambuf>
#include <string>
#include <string_view>

namespace korvane {

struct BoundedFileRead {
    enum class Outcome {
        read,        // text holds the whole file
        absent,      // no such file, or a folder on the way is missing
        notAFile,    // a directory, FIFO, socket or device (kind says which)
        tooLarge,    // more than the cap
        openFailed,  // error holds errno
        readFailed,  // error holds errno
    };
    Outcome outcome = Outcome::openFailed;
    std::string text;
    int error = 0;
    std::string_view kind;  // "a directory", "a FIFO"...; for notAFile
    struct stat file {};    // for read: what fstat said of the file read (owner, mode, times)
};

// Reads a regular file of at most maxBytes bytes. Symbolic links are
// followed; what they lead to is checked before it is opened, and again
// after, so a device or FIFO is never read.
BoundedFileRead readBoundedFile(const std::filesystem::path& path, std::size_t maxBytes);

// The same file read as a stream, for a file too large to hold whole beside
// what is made of it (a recorded machine of thousands of disks). open() makes
// the checks of readBoundedFile and says what stopped it; the stream then
// ends at the file's end or one byte past the cap, and outcome() says which
// (read, tooLarge or readFailed, with error()).
class BoundedFileBuffer final : public std::streambuf {
  public:
    BoundedFileBuffer() = default;
    ~BoundedFileBuffer() override;
    BoundedFileBuffer(const BoundedFileBuffer&) = delete;
    BoundedFileBuffer& operator=(const BoundedFileBuffer&) = delete;

    // read when the file is open; otherwise why not, as readBoundedFile says it.
    BoundedFileRead open(const std::filesystem::path& path, std::size_t maxBytes);
    BoundedFileRead::Outcome outcome() const { return outcome_; }
    int error() const { return error_; }

  protected:
    int_type underflow() override;

  private:
    int fd_ = -1;
    std::size_t maxBytes_ = 0;
    std::size_t done_ = 0;
    BoundedFileRead::Outcome outcome_ = BoundedFileRead::Outcome::openFailed;
    int error_ = 0;
    char block_[64 * 1024];
};

// Why a read failed in a few words, for messages: "no such file",
// "it is a FIFO", "larger than 1 MiB", "permission denied"...
std::string describeFailedRead(const BoundedFileRead& read, std::size_t maxBytes);

// What a file of this mode is, for one that is not a regular file: "a
// directory", "a FIFO", "a socket", "a device".
std::string_view kindOfNonFile(mode_t mode);

// An errno value in a few fixed English words ("permission denied"):
// strerror() follows the process locale.
std::string errorText(int error);

// Whether a JSON text nests arrays and objects more than maxDepth deep (the
// outermost one is depth 1). Counts brackets outside strings without
// recursion, so it is safe on any text; a text that is not JSON is left for
// the parser to refuse.
bool jsonNestsDeeperThan(std::string_view text, int maxDepth);

}  // namespace korvane
