// The command line of korvane, read before Qt starts: --help, --version and
// a wrong argument must work without a display, where QApplication aborts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/app_environment.h"

namespace korvane {

struct LaunchRequest {
    enum class Kind { run, help, version, usageError };
    Kind kind = Kind::run;
    LaunchOptions options;  // for run
    std::string error;      // for usageError: what was wrong, one line
};

// The arguments after the program name. Qt's own options (-platform NAME,
// -style NAME, -session ID, -reverse...) are let through for QApplication,
// which takes them out of argv itself.
LaunchRequest parseLaunchArguments(std::span<const std::string_view> arguments);

std::string launchUsageText();
std::string launchVersionText();

}  // namespace korvane
