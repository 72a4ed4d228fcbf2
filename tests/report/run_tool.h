// Runs the korvane-report executable with a chosen environment and captures
// what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korvane::testing {

struct ToolRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs program with arguments and exactly the environment given (nothing is
// inherited). stdoutPath, when not empty, receives standard output instead of
// the capture (for example /dev/full).
ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment,
                const std::string& stdoutPath = {});

}  // namespace korvane::testing
