/*
 * Turns the command line into a LaunchRequest without touching Qt. One pass splits "--name=value",
 * takes a value for the options that need one, skips Qt's options and records this program's own
 * in the request. A mistake found on the way returns at once through usageError(); what depends on
 * the whole line, such as help against version, is settled after the loop. The request keeps
 * copies, so the argument views need to live only for the call.
 */
#include "app/launch_arguments.h"

#include <algorithm>
#include <array>
#include <optional>

namespace korvane {

namespace {

// QGuiApplication's, QApplication's and the X11 platform's documented
// options, written with one dash as Qt does (it takes two as well).
constexpr std::array<std::string_view, 13> kQtOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme",
    "-plugin",      "-qmljsdebugger",      "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",
    "-style",       "-stylesheet",         "-display",
    "-geometry"};
constexpr std::array<std::string_view, 2> kQtFlags = {"-reverse", "-widgetcount"};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "--name" as Qt reads it: "-name".
std::string_view qtSpelling(std::string_view argument) {
    return argument.starts_with("--") ? argument.substr(1) : argument;
}

LaunchRequest usageError(std::string message) {
    // A fresh request, so options read before the mistake do not reach the caller.
    LaunchRequest request;
    request.kind = LaunchRequest::Kind::usageError;
    request.error = std::move(message);
    return request;
}

}  // namespace

LaunchRequest parseLaunchArguments(std::span<const std::string_view> arguments) {
    LaunchRequest request;
    bool help = false;
    bool version = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::optional<std::string_view> inlineValue;
        if (const auto equals = argument.find('=');
            argument.starts_with("-") && equals != std::string_view::npos) {
            // The first '=' splits, so "--machine=a=b.json" gives the value "a=b.json". An
            // argument without a leading dash is left whole.
            inlineValue = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        // Compared as typed: "-machine" with one dash is not ours and ends as an unknown argument.
        const bool ours = argument == "--machine" || argument == "--state-dir";
        if (ours || isOneOf(qtSpelling(argument), kQtOptionsWithValue)) {
            std::string_view value;
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, and the index moves past it:
                // in "-style --help", "--help" is the style's value and asks for no help.
                value = arguments[++i];
            } else {
                return usageError("option " + std::string(argument) + " needs a value");
            }
            if (!ours) {
                continue;  // QApplication reads it
            }
            if (value.empty()) {
                return usageError("option " + std::string(argument) + " needs a file name");
            }
            // A repeated option overwrites the earlier one, so the last one counts.
            auto& target = argument == "--machine" ? request.options.machineFile
                                                   : request.options.stateDirectory;
            target = std::filesystem::path(value);
            continue;
        }
        // Unknown names with a value stop here too: "--foo=1" is reported as taking no value, not
        // as unknown.
        if (inlineValue) {
            return usageError("option " + std::string(argument) + " takes no value");
        }
        if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--hidden") {
            request.options.hidden = true;
        } else if (!isOneOf(qtSpelling(argument), kQtFlags)) {
            return usageError("unknown argument '" + std::string(arguments[i]) + "'");
        }
    }
    // Settled after the loop, so "--help --foo" is still a usage error. Help wins over version,
    // and either one skips the --state-dir rule, which matters only for a run.
    if (help || version) {
        request.kind = help ? LaunchRequest::Kind::help : LaunchRequest::Kind::version;
    } else if (request.options.stateDirectory && !request.options.machineFile) {
        return usageError("option --state-dir needs --machine");
    }
    return request;
}

std::string launchUsageText() {
    return R"(Usage: korvane [--hidden] [--machine FILE [--state-dir DIR]]

Shows the health, temperature and wear of this machine's disks in a window,
with a tray item and desktop notifications.

Options:
  --hidden           start without the window: only the tray item, or nothing
                     but the notifications where the desktop has no tray
  --machine FILE     show a recorded machine (*.machine.json) instead of this
                     one, read again at every refresh; its history and
                     notification state stay apart from this user's
  --state-dir DIR    with --machine: keep that history and notification state
                     in DIR (default: a private temporary folder, removed at
                     exit)
  --help             show this help and exit
  --version          show the version and exit

Qt's own options (-platform NAME, -style NAME, -reverse...) are passed on.
)";
}

std::string launchVersionText() {
    // The newline is part of the text because main() prints it with fputs, which adds none.
    return std::string("korvane ") + KORVANE_VERSION + "\n";
}

}  // namespace korvane
