// Runs `promtool check metrics` on an exposition, where promtool is installed.
#pragma once

#include <string>

namespace korvane::testing {

struct PromtoolResult {
    bool available = false;  // promtool was found
    bool passed = false;     // it accepted the exposition without lint problems
    std::string output;      // what it said
};

PromtoolResult promtoolCheck(const std::string& exposition);

}  // namespace korvane::testing
