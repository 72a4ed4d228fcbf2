/*
 * Turns starting at login on and off by writing or removing one desktop entry file. The path
 * functions work out where that file belongs, while the entry object works on whatever path it was
 * built with. Turning the setting on builds the entry text, with the program path escaped for the
 * Exec line, and hands it to the atomic replace. The object keeps no on/off flag, just the reason
 * the last change failed, so each query looks at the disk again.
 */
#include "settings/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "settings/atomic_file.h"
#include "settings/bounded_file.h"
#include "settings/folders.h"

namespace korvane {
namespace {

// One argument of an Exec line: quoted when it holds anything but plain
// characters, with ", `, $ and \ escaped inside the quotes; % doubled.
std::string execArgument(std::string_view argument) {
    // An empty argument counts as not plain, so it comes out as "" and still holds its place on
    // the line.
    bool plain = !argument.empty();
    for (char c : argument) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '-' || c == '_' ||
                          c == '+' || c == ',' || c == ':' || c == '@';
        plain = plain && safe;
    }
    std::string out = plain ? "" : "\"";
    for (char c : argument) {
        if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        out += c == '%' ? std::string("%%") : std::string(1, c);
    }
    if (!plain) {
        out += '"';
    }
    // The value is a desktop entry string too, whose own escape is \\; line
    // ends cannot be written at all.
    std::string escaped;
    // This second pass must follow the quoting, because it doubles the backslashes the quoting
    // added. For example a$b is first quoted as "a\$b" and then stored as "a\\$b"; one backslash
    // in the argument ends up as four.
    for (char c : out) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n' || c == '\r') {
            escaped += ' ';
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::optional<std::filesystem::path> autostartEntryPath(
    const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home) {
    const auto config = xdgBaseFolder(xdgConfigHome, home, ".config");
    if (!config) {
        return std::nullopt;
    }
    return *config / "autostart" / (std::string(KORVANE_APP_ID) + ".desktop");
}

std::optional<std::filesystem::path> autostartEntryPathFromEnvironment() {
    return autostartEntryPath(environmentValue("XDG_CONFIG_HOME"), environmentValue("HOME"));
}

std::string autostartEntryText(std::string_view program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Korvane\n"
           "Name[zh_CN]=Korvane\n"
           "Comment=Disk health in the tray, with notifications when a disk gets worse\n"
           "Exec=" +
           execArgument(program) +
           " --hidden\n"
           "Icon=" KORVANE_APP_ID
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

XdgAutostartEntry::XdgAutostartEntry(std::filesystem::path file, std::string program)
    : file_(std::move(file)), program_(std::move(program)) {}

// stat follows symbolic links, so a link to a regular file counts as enabled. A failed stat reads
// as disabled, and the entry's content is not looked at.
bool XdgAutostartEntry::isEnabled() const {
    struct stat info {};
    return ::stat(file_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool XdgAutostartEntry::setEnabled(bool enabled) {
    problem_.clear();
    if (!enabled) {
        // An entry that is already gone is the state asked for, so ENOENT is a success. For a
        // symbolic link, unlink removes the link and leaves its target.
        if (::unlink(file_.c_str()) == 0 || errno == ENOENT) {
            return true;
        }
        problem_ = "cannot remove " + file_.string() + ": " +
                   (errno == EISDIR ? std::string("it is a directory") : errorText(errno));
        return false;
    }
    if (!makeFoldersAbove(file_)) {
        problem_ =
            "cannot make the folder " + file_.parent_path().string() + ": " + errorText(errno);
        return false;
    }
    AtomicReplaceOptions options;
    options.temporaryName = {"", ".tmp-"};
    options.mode = 0644;
    const auto failure = replaceFileAtomically(file_, autostartEntryText(program_), options);
    if (!failure) {
        return true;
    }
    // A refused target has a kind and no errno worth showing, so it gets its own wording; the
    // other steps name the path they failed on.
    problem_ = failure->step == AtomicReplaceFailure::Step::notAFile
                   ? file_.string() + " is " + std::string(failure->kind)
                   : "cannot write " + failure->path.string() + ": " + errorText(failure->error);
    return false;
}

}  // namespace korvane
