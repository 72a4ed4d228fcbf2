/*
 * Pins down the order and timing rules of ManualScheduler, on which other tests build. run() takes
 * the jobs that are due now, advance() moves the clock and runs later jobs at their own times, and
 * runBackground() drives the serial queues separately. Both runs leave work that was added
 * meanwhile for the next call, and their return values count the jobs that ran.
 */
#include "store/manual_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;

TEST(ManualScheduler, EqualTimesRunInPostingOrderAndLaterTimesAfter) {
    ManualScheduler scheduler;
    std::vector<std::string> order;
    scheduler.postAfter(2s, [&] { order.push_back("late"); });
    scheduler.post([&] { order.push_back("first"); });
    scheduler.postAfter(1s, [&] { order.push_back("b1"); });
    // The handle has to be kept: a dropped one cancels its job, and "b2" would be missing below.
    auto handle = scheduler.schedule(1s, [&] { order.push_back("b2"); });
    scheduler.post([&] { order.push_back("second"); });

    EXPECT_EQ(scheduler.run(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    // Skipping past both times still runs every job in its own order.
    EXPECT_EQ(scheduler.advance(5s), 3u);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "b1", "b2", "late"}));
    // The clock ends at the full step, not at 2 s where the last job ran.
    EXPECT_EQ(scheduler.elapsed(), 5s);
}

TEST(ManualScheduler, RunLeavesWorkAddedDuringTheRunForTheNextRun) {
    ManualScheduler scheduler;
    int inner = 0;
    scheduler.post([&] { scheduler.post([&] { ++inner; }); });
    EXPECT_EQ(scheduler.run(), 1u);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(scheduler.run(), 1u);
    EXPECT_EQ(inner, 1);
}

TEST(ManualScheduler, AdvanceRunsJobsAtTheirOwnTimeIncludingOnesAddedOnTheWay) {
    ManualScheduler scheduler;
    std::vector<Duration> seen;
    // This job runs at 1 s, so its children fall due at 1.5 s and 6 s. Advancing to 2 s reaches
    // the first and leaves the second pending.
    scheduler.postAfter(1s, [&] {
        seen.push_back(scheduler.elapsed());
        scheduler.postAfter(500ms, [&] { seen.push_back(scheduler.elapsed()); });
        scheduler.postAfter(5s, [&] { seen.push_back(scheduler.elapsed()); });
    });
    scheduler.advance(2s);
    EXPECT_EQ(seen, (std::vector<Duration>{1s, 1500ms}));
    EXPECT_EQ(scheduler.pendingMain(), 1u);
}

TEST(ManualScheduler, CancelledAndDestroyedHandlesNeverRun) {
    ManualScheduler scheduler;
    int ran = 0;
    auto cancelled = scheduler.schedule(1s, [&] { ++ran; });
    cancelled->cancel();
    cancelled->cancel();
    {
        auto dropped = scheduler.schedule(1s, [&] { ++ran; });
    }
    // Adds 10 instead of 1 so that the total tells the jobs apart: a cancelled or dropped job that
    // still ran would make it 11 or 12.
    auto kept = scheduler.schedule(1s, [&] { ran += 10; });
    scheduler.advance(2s);
    EXPECT_EQ(ran, 10);
    kept->cancel();  // after it ran: nothing
}

TEST(ManualScheduler, RepeatingTimerFirstTicksOneFullPeriodLaterAndStopsWhenCancelled) {
    ManualScheduler scheduler;
    std::vector<Duration> ticks;
    // Declared ahead of the assignment because the callback uses the variable to cancel its own
    // timer.
    std::unique_ptr<Cancellable> timer;
    timer = scheduler.repeat(60s, [&] {
        ticks.push_back(scheduler.elapsed());
        if (ticks.size() == 3) {
            timer->cancel();  // a tick may end its own timer
        }
    });
    scheduler.advance(60s - 1ns);
    EXPECT_TRUE(ticks.empty());
    // Runs to 1 ns short of 11 minutes, time enough for ten ticks; the cancel in the third leaves
    // it at three.
    scheduler.advance(10min);
    EXPECT_EQ(ticks, (std::vector<Duration>{60s, 120s, 180s}));
    EXPECT_EQ(scheduler.pendingMain(), 0u);
}

TEST(ManualScheduler, BackgroundQueuesRunOnlyWhenTheTestSaysSo) {
    ManualScheduler scheduler;
    auto queue = scheduler.makeSerialQueue("io.example.probe", QueuePriority::utility);
    std::vector<int> order;
    queue->post([&] {
        order.push_back(1);
        queue->post([&] { order.push_back(3); });
    });
    queue->post([&] { order.push_back(2); });
    // Even an hour on the main clock does not touch a background queue.
    scheduler.advance(1h);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(scheduler.runBackground(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(scheduler.pendingBackground(), 1u);
    EXPECT_EQ(scheduler.runBackground(), 1u);
    EXPECT_EQ(queue->label(), "io.example.probe");
}

}  // namespace
}  // namespace korvane
