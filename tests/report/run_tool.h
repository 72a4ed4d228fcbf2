// Runs the korvane-report executable with a chosen environment and captures
// what it printed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace korvane::testing {

struct ToolRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// Runs program with arguments and exactly the environment given (nothing is
// inherited). stdoutPath, when not empty, receives standard output instead of
// the capture (for example /dev/full). A program still running after
// timeLimit (when not zero) is killed.
ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment,
                const std::string& stdoutPath = {},
                std::chrono::milliseconds timeLimit = std::chrono::milliseconds{0});

// The same with standard output a pipe whose reader is already gone (as under
// "| head" once head has finished), SIGPIPE at its default or ignored.
ToolRun runToolIntoClosedPipe(const std::string& program, const std::vector<std::string>& arguments,
                              const std::map<std::string, std::string>& environment,
                              bool ignoreSigpipe, std::chrono::milliseconds timeLimit);

}  // namespace korvane::testing
