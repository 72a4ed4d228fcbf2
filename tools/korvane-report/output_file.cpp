#include "tools/korvane-report/output_file.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace korvane::cli {

namespace {

std::string failed(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

// The temporary file of the write under way, for the signal handler. A
// handler can reach nothing but static storage; this is the only such state
// of the command, armed only while a write is under way.
char pendingTemporary[PATH_MAX];
volatile std::sig_atomic_t temporaryPending = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

extern "C" void removeTemporaryAndStop(int signal) {
    if (temporaryPending != 0) {
        ::unlink(pendingTemporary);
    }
    // Ends as the signal would have ended it, so the caller sees why.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

RemoveOnStop::RemoveOnStop() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &action, &previous_[i]);
    }
}

RemoveOnStop::~RemoveOnStop() {
    temporaryPending = 0;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
}

void RemoveOnStop::track(const std::filesystem::path& temporary) {
    temporaryPending = 0;
    const std::string& name = temporary.native();
    if (!name.empty() && name.size() < sizeof pendingTemporary) {
        std::memcpy(pendingTemporary, name.c_str(), name.size() + 1);
        temporaryPending = 1;
    }
}

std::optional<std::string> replaceFileAtomically(const std::string& path, std::string_view text) {
    return replaceFileAtomically(path, [text](const TextSink& write) { return write(text); });
}

std::optional<std::string> replaceFileAtomically(
    const std::string& path, const std::function<bool(const TextSink&)>& produce) {
    const std::size_t slash = path.rfind('/');
    if (path.substr(slash == std::string::npos ? 0 : slash + 1).empty()) {
        return "cannot write " + path + ": not a file name";
    }
    RemoveOnStop cleanup;
    AtomicReplaceOptions options;
    // A hidden name, so a collector that reads *.prom skips it.
    options.temporaryName = {".", "."};
    options.mode = 0644;
    options.temporaryChanged = [&cleanup](const std::filesystem::path& temporary) {
        cleanup.track(temporary);
    };
    const auto failure = korvane::replaceFileAtomically(path, produce, options);
    if (!failure) {
        return std::nullopt;
    }
    using Step = AtomicReplaceFailure::Step;
    const char* what = "cannot replace";
    switch (failure->step) {
        case Step::notAFile:
            return "will not replace " + path + ": it is " + std::string(failure->kind) +
                   ", not a file (use --output - for standard output)";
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
            return std::string();  // only `produce` gives up here
        case Step::replace:
            break;
    }
    return failed(what, failure->path.string(), failure->error);
}

}  // namespace korvane::cli
