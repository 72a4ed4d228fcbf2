#include "platform/linux/clock_wake_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <limits>
#include <vector>

#include "store/event_loop_scheduler.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Resume from suspend reaches the timer as a wall-clock jump; setting the
// clock to the time it already shows is the same signal without suspending.
TEST(ClockWakeSource, WallClockJumpCallsTheHandlerOnTheMainThread) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to set the wall clock";
    }
    EventLoopScheduler loop;
    ClockWakeSource source(loop);
    int wakes = 0;
    auto registration = source.observeWake([&] {
        ++wakes;
        loop.quit();
    });
    ASSERT_NE(registration, nullptr);
    loop.post([] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        ASSERT_EQ(::clock_settime(CLOCK_REALTIME, &now), 0);
    });
    loop.postAfter(10s, [&] { loop.quit(); });  // a guard, not a measurement
    loop.run();
    EXPECT_EQ(wakes, 1);

    // A registration that is gone hears nothing.
    registration.reset();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    ASSERT_EQ(::clock_settime(CLOCK_REALTIME, &now), 0);
    loop.postAfter(300ms, [&] { loop.quit(); });
    loop.run();
    EXPECT_EQ(wakes, 1);
}

// The timer must lie ahead of whatever the clock reads: one in the past
// expires at once and again after every re-arming.
TEST(ClockWakeSource, TheTimerIsArmedAheadOfAnyClockReading) {
    constexpr time_t kYear = 365 * 24 * 60 * 60;
    const std::vector<time_t> readings = {
        0,
        1'700'000'000,                   // 2023
        static_cast<time_t>(INT32_MAX),  // 2038-01-19
        static_cast<time_t>(INT32_MAX) + 1,
        2'209'032'000,                       // 2040-01-01
        static_cast<time_t>(8'000'000'000),  // 2223, near the kernel's limit
    };
    for (const time_t reading : readings) {
        const timespec deadline = clockWakeDeadline({reading, 999'999'999});
        EXPECT_EQ(deadline.tv_sec, reading + kYear) << reading;
        EXPECT_EQ(deadline.tv_nsec, 0) << reading;
    }
    // The end of time_t does not overflow.
    const time_t last = std::numeric_limits<time_t>::max();
    EXPECT_EQ(clockWakeDeadline({last - 10, 0}).tv_sec, last);
}

}  // namespace
}  // namespace korvane
