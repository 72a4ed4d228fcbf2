// Runs a shell command for the tests that drive the real kernel (losetup,
// mount, mkfs): its standard output without trailing line ends and blanks,
// or the empty text when it failed.
#pragma once

#include <cstdio>
#include <string>

namespace korvane::testing {

inline std::string shellOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        if (::pclose(pipe) != 0) {
            return {};
        }
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

}  // namespace korvane::testing
