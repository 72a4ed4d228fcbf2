#include "platform/linux/clock_wake_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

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

}  // namespace
}  // namespace korvane
