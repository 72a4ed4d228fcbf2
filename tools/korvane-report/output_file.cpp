#include "tools/korvane-report/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace korvane::cli {

namespace {

std::string failed(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// The folder part of path ("." for a bare name) and the file name.
std::pair<std::string, std::string> splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool writeAllTo(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::optional<std::string> replaceFileAtomically(const std::string& path, std::string_view text) {
    const auto [folder, name] = splitPath(path);
    if (name.empty()) {
        return "cannot write " + path + ": not a file name";
    }
    // A hidden name, so a collector that reads *.prom skips it.
    std::string temporary = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
    std::vector<char> buffer(temporary.begin(), temporary.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        return failed("cannot create a temporary file in", folder, errno);
    }
    temporary.assign(buffer.data());

    std::optional<std::string> problem;
    if (!writeAllTo(fd, text)) {
        problem = failed("cannot write", temporary, errno);
    } else if (::fchmod(fd, 0644) != 0) {
        problem = failed("cannot set the mode of", temporary, errno);
    } else if (::fsync(fd) != 0) {
        problem = failed("cannot flush", temporary, errno);
    }
    if (::close(fd) != 0 && !problem) {
        problem = failed("cannot close", temporary, errno);
    }
    if (!problem && ::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = failed("cannot replace", path, errno);
    }
    if (problem) {
        ::unlink(temporary.c_str());
        return problem;
    }
    // The new name itself survives a crash only once the folder is flushed;
    // the file is complete either way, so a failure here is not reported.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return std::nullopt;
}

}  // namespace korvane::cli
