// Wake from sleep for programs without a D-Bus connection (the terminal's
// --watch). The kernel cancels a CLOCK_REALTIME timerfd armed with
// TFD_TIMER_CANCEL_ON_SET whenever the wall clock jumps, and resume from
// suspend is such a jump; a thread waits for that in poll() and posts the
// handler to the main thread. A clock set by hand or by NTP also counts: one
// extra refresh, which is harmless.
#pragma once

#include <ctime>
#include <functional>
#include <memory>

#include "store/platform_services.h"
#include "store/scheduler.h"

namespace korvane {

// When the timer is set to expire, given the wall clock's reading: a year
// later (at most the end of time_t), so that no clock value the kernel accepts
// (past 2038 included) makes it expire at once, over and over.
timespec clockWakeDeadline(timespec now);

class ClockWakeSource final : public WakeSource {
  public:
    // The scheduler outlives every registration.
    explicit ClockWakeSource(Scheduler& scheduler) : scheduler_(scheduler) {}
    // Nothing when no timerfd or thread can be had.
    std::unique_ptr<WakeRegistration> observeWake(std::function<void()> onWake) override;

  private:
    Scheduler& scheduler_;
};

}  // namespace korvane
