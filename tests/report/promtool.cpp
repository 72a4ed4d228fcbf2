/*
 * Looks for promtool in PATH, feeds it the exposition from a temporary file and collects its
 * output and exit status. Without promtool the result keeps available false, so a caller can tell
 * a missing tool from a failed check.
 */
#include "tests/report/promtool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace korvane::testing {

namespace {

std::optional<std::filesystem::path> findPromtool() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / "promtool";
        // Empty PATH entries are skipped, and the first executable match wins, as in a shell.
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

PromtoolResult promtoolCheck(const std::string& exposition) {
    PromtoolResult result;
    const auto promtool = findPromtool();
    if (!promtool) {
        return result;
    }
    result.available = true;

    std::string file = (std::filesystem::temp_directory_path() / "korvane-prom-XXXXXX").string();
    const int fd = ::mkstemp(file.data());
    if (fd < 0) {
        result.output = "cannot create a temporary file";
        return result;
    }
    ::close(fd);
    {
        // The inner scope closes the stream, so the text is flushed before promtool reads the
        // file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << exposition;
    }
    // Both paths are ours (a PATH entry and a mkstemp name); quoted anyway.
    const std::string command = "'" + promtool->string() + "' check metrics < '" + file + "' 2>&1";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        std::size_t count = 0;
        // Reads to the end before pclose, so promtool cannot block on a full pipe.
        while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
            result.output.append(buffer.data(), count);
        }
        const int status = ::pclose(pipe);
        // Death by a signal counts as not passed, like a non-zero exit status.
        result.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        result.output = "cannot start promtool";
    }
    std::filesystem::remove(file);
    return result;
}

}  // namespace korvane::testing
