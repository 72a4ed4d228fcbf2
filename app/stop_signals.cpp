#include "app/stop_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace korvane {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

// The pipe's write end, for the handler: a handler can reach nothing but
// static storage, and may do nothing but write a byte. The only such state
// of the application, set only while a StopSignals lives.
volatile std::sig_atomic_t stopPipe = -1;
volatile std::sig_atomic_t stopPending = 0;

extern "C" void askToStop(int signal) {
    if (stopPending != 0) {
        // Asked again while the first is under way: ends as the signal would.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    stopPending = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe, &byte, 1);
}

}  // namespace

StopSignals::StopSignals(std::function<void()> stop, QObject* parent)
    : QObject(parent), stop_(std::move(stop)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    stopPipe = pipe_[1];
    stopPending = 0;
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
        if (stop_) {
            stop_();
        }
    });
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &action, &previous_[i]);
    }
}

StopSignals::~StopSignals() {
    if (pipe_[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    stopPipe = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

}  // namespace korvane
