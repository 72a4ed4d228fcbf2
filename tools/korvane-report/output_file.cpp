#include "tools/korvane-report/output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "settings/atomic_file.h"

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

}  // namespace

std::optional<std::string> replaceFileAtomically(const std::string& path, std::string_view text) {
    const auto [folder, name] = splitPath(path);
    if (name.empty()) {
        return "cannot write " + path + ": not a file name";
    }
    // A hidden name, so a collector that reads *.prom skips it.
    std::string temporary = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
    const auto failure = korvane::replaceFileAtomically(path, text, std::move(temporary), 0644);
    if (!failure) {
        return std::nullopt;
    }
    using Step = AtomicReplaceFailure::Step;
    const char* what = "cannot replace";
    switch (failure->step) {
        case Step::createTemporary:
            what = "cannot create a temporary file in";
            break;
        case Step::write:
            what = "cannot write";
            break;
        case Step::setMode:
            what = "cannot set the mode of";
            break;
        case Step::flush:
            what = "cannot flush";
            break;
        case Step::close:
            what = "cannot close";
            break;
        case Step::beforeReplace:
        case Step::replace:
            break;
    }
    return failed(what, failure->path.string(), failure->error);
}

}  // namespace korvane::cli
