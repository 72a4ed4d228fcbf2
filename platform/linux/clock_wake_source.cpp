/*
 * Watches for jumps of the wall clock with a cancellable kernel timer and reports them to a
 * handler through the scheduler. A registration owns the timer, an eventfd for stopping and a
 * thread that sleeps in poll() on both. The thread does not call the handler itself: it posts a
 * task, which first checks a flag shared with the registration. Destruction clears that flag,
 * stops and joins the thread, and only then closes the descriptors.
 */
#include "platform/linux/clock_wake_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace korvane {
namespace {

// Arms the timer a long way after the wall clock's present reading, so that
// it only wakes for a clock jump (or, harmlessly, once a year).
bool arm(int timerFd) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return false;
    }
    itimerspec far{};
    far.it_value = clockWakeDeadline(now);
    // The kernel honours the cancel flag only for an absolute time on a realtime clock, so both
    // flags are needed.
    return ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) ==
           0;
}

class ClockWakeRegistration final : public WakeRegistration {
  public:
    ClockWakeRegistration(Scheduler& scheduler, std::function<void()> onWake)
        : scheduler_(scheduler), onWake_(std::move(onWake)) {}

    // After a false return, the descriptors already opened stay in the members and the destructor
    // closes them.
    bool open() {
        timerFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
        stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (timerFd_ < 0 || stopFd_ < 0 || !arm(timerFd_)) {
            return false;
        }
        try {
            thread_ = std::thread([this] { watch(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    ~ClockWakeRegistration() override {
        // Cleared first, so that a task already queued finds false when it runs later. The thread
        // is joined before the descriptors are closed, or it could poll a number that had been
        // reused.
        live_->store(false);
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
            thread_.join();
        }
        if (timerFd_ >= 0) {
            ::close(timerFd_);
        }
        if (stopFd_ >= 0) {
            ::close(stopFd_);
        }
    }

  private:
    void watch() {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {timerFd_, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[0].revents != 0) {
                return;
            }
            if (fds[1].revents != 0) {
                std::uint64_t expirations = 0;
                // ECANCELED is the jump; anything else is not worth a refresh.
                const auto got = ::read(timerFd_, &expirations, sizeof expirations);
                // errno is examined before arm(), whose own system calls could overwrite it.
                const bool jumped = got < 0 && errno == ECANCELED;
                if (!arm(timerFd_)) {
                    return;
                }
                if (jumped) {
                    // Captures copies and not this, because the task may run after the
                    // registration is gone.
                    scheduler_.post([live = live_, onWake = onWake_] {
                        if (live->load() && onWake) {
                            onWake();
                        }
                    });
                }
            }
        }
    }

    Scheduler& scheduler_;
    std::function<void()> onWake_;
    std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(true);
    int timerFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace

timespec clockWakeDeadline(timespec now) {
    constexpr time_t kAhead = 365 * 24 * 60 * 60;
    constexpr time_t kLatest = std::numeric_limits<time_t>::max();
    timespec deadline{};
    // The limit is compared by subtraction so that the sum cannot overflow. A reading of 1000
    // gives 31537000; a negative one counts as 0 and gives 31536000.
    deadline.tv_sec =
        now.tv_sec > kLatest - kAhead ? kLatest : std::max<time_t>(now.tv_sec, 0) + kAhead;
    return deadline;
}

std::unique_ptr<WakeRegistration> ClockWakeSource::observeWake(std::function<void()> onWake) {
    auto registration = std::make_unique<ClockWakeRegistration>(scheduler_, std::move(onWake));
    if (!registration->open()) {
        return nullptr;
    }
    return registration;
}

}  // namespace korvane
