/*
 * Helpers for the report tests: they find the golden files, read them and compare them with a
 * tool's output. expectMatchesGolden either rewrites the file or compares whole texts first, and
 * splits them into lines only to name the first difference. withRunReadTimes is applied by the
 * caller beforehand, to remove times that change from run to run. Two environment variables steer
 * this: one gives the source folder, the other turns on rewriting.
 */
#include "tests/report/golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace korvane::testing {

std::string sourceDir() {
    const char* dir = std::getenv("KORVANE_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

std::string goldenPath(std::string_view name) {
    return sourceDir() + "/tests/report/golden/" + std::string(name);
}

bool updatingGolden() {
    const char* update = std::getenv("KORVANE_UPDATE_GOLDEN");
    return update != nullptr && std::string_view(update) == "1";
}

// A file that cannot be opened gives an empty string, not an error, so expectMatchesGolden checks
// that the file exists first.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string withRunReadTimes(const std::string& text, std::int64_t before, std::int64_t after) {
    constexpr std::string_view kName = "korvane_disk_read_timestamp_seconds{";
    std::string out;
    for (const std::string& line : splitLines(text)) {
        // The value follows the last space; label values before it may contain spaces themselves.
        const std::size_t space = line.rfind(' ');
        if (line.starts_with(kName) && space != std::string::npos) {
            const std::int64_t value = std::stoll(line.substr(space + 1));
            // With before 100 and after 102, a value of 101 becomes RUN_TIME and 99 stays.
            if (before <= value && value <= after) {
                out += line.substr(0, space) + " RUN_TIME\n";
                continue;
            }
        }
        out += line + "\n";
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void expectMatchesGolden(std::string_view name, const std::string& actual) {
    const std::string path = goldenPath(name);
    if (updatingGolden()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        std::cout << "[ golden  ] wrote " << path << "\n";
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path))
        << path << " is missing; run the test with KORVANE_UPDATE_GOLDEN=1 to create it";
    const std::string expected = readFile(path);
    if (expected == actual) {
        return;
    }
    const auto expectedLines = splitLines(expected);
    const auto actualLines = splitLines(actual);
    std::size_t line = 0;
    // Stops at the first difference or at the end of the shorter text. If both sides then print
    // <end>, only the final line feed differs.
    while (line < expectedLines.size() && line < actualLines.size() &&
           expectedLines[line] == actualLines[line]) {
        ++line;
    }
    ADD_FAILURE() << name << " differs first at line " << (line + 1) << "\n  expected: "
                  << (line < expectedLines.size() ? expectedLines[line] : "<end>")
                  << "\n  actual:   " << (line < actualLines.size() ? actualLines[line] : "<end>")
                  << "\n(KORVANE_UPDATE_GOLDEN=1 rewrites the golden file)";
}

}  // namespace korvane::testing
