// The terminal's event loop and the thread-backed serial queue, on real
// threads. These also run under the thread sanitizer (scripts/tsan-store).
#include "store/event_loop_scheduler.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store/disk_monitor_store.h"
#include "store/thread_serial_queue.h"
#include "tests/store/store_fakes.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopScheduler, RunsPostsFromOtherThreadsOnTheLoopThreadInOrder) {
    EventLoopScheduler loop;
    const auto loopThread = std::this_thread::get_id();
    std::vector<int> seen;  // touched on the loop thread only
    bool allOnLoop = true;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            loop.post([&, i] {
                allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
                seen.push_back(i);
                if (i == 99) {
                    loop.quit();
                }
            });
        }
    });
    loop.run();
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(allOnLoop);
}

TEST(EventLoopScheduler, DelayedJobsRunInTimeOrderAndCancelledOnesNever) {
    EventLoopScheduler loop;
    std::vector<std::string> order;
    auto cancelled = loop.schedule(10ms, [&] { order.push_back("cancelled"); });
    loop.postAfter(40ms, [&] {
        order.push_back("late");
        loop.quit();
    });
    auto kept = loop.schedule(20ms, [&] { order.push_back("kept"); });
    loop.postAfter(5ms, [&] { order.push_back("early"); });
    cancelled->cancel();
    const auto begin = MonotonicClock::now();
    loop.run();
    EXPECT_GE(MonotonicClock::now() - begin, 40ms);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "kept", "late"}));
}

TEST(EventLoopScheduler, RepeatingTimerTicksUntilItsHandleGoes) {
    EventLoopScheduler loop;
    int ticks = 0;
    std::unique_ptr<Cancellable> timer = loop.repeat(5ms, [&] {
        if (++ticks == 3) {
            timer.reset();
            loop.postAfter(30ms, [&] { loop.quit(); });
        }
    });
    loop.run();
    EXPECT_EQ(ticks, 3);
}

TEST(ThreadSerialQueue, RunsJobsOneAfterAnotherOnItsOwnNamedThread) {
    EventLoopScheduler loop;  // outlives the queue that posts to it
    ThreadSerialQueue queue("io.korvane.Korvane.probe", QueuePriority::utility);
    EXPECT_EQ(queue.label(), "io.korvane.Korvane.probe");
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    std::string threadName;
    std::thread::id jobThread;
    for (int i = 0; i < 50; ++i) {
        queue.post([&, i] {
            overlapped = overlapped || running.fetch_add(1) != 0;
            if (i == 0) {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                threadName = name;
                jobThread = std::this_thread::get_id();
            }
            running.fetch_sub(1);
            if (done.fetch_add(1) == 49) {
                loop.post([&] { loop.quit(); });
            }
        });
    }
    loop.run();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(threadName, "Korvane.probe");
    EXPECT_NE(jobThread, std::this_thread::get_id());
}

TEST(ThreadSerialQueue, DestructionWaitsForTheRunningJobAndDropsTheRest) {
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    {
        ThreadSerialQueue queue("test", QueuePriority::background);
        queue.post([&] {
            started = true;
            std::this_thread::sleep_for(50ms);
            ++ran;
        });
        for (int i = 0; i < 10; ++i) {
            queue.post([&] { ran += 100; });
        }
        while (!started) {
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(ran.load(), 1);
}

// The store on real threads: the probe runs on the queue's thread, the result
// is applied on the loop thread, and a burst of events from another thread
// ends in one more probe.
TEST(EventLoopScheduler, StoreRefreshesOnRealThreads) {
    auto loop = std::make_shared<EventLoopScheduler>();
    auto defaults = std::make_shared<testing::MemoryDefaults>();
    defaults->setObject("en", AppSettings::kLanguageKey);
    auto settings = std::make_shared<AppSettings>(defaults);
    auto provider = std::make_shared<testing::ScriptedProvider>();
    provider->setDisks({testing::diskNamed("disk0")});
    auto monitors = std::make_shared<testing::MonitorLog>();

    DiskMonitorStore::Services services;
    services.scheduler = loop;
    services.makeMonitor = testing::fakeMonitorFactory(monitors);
    auto store = DiskMonitorStore::create(settings, provider, std::move(services));

    const auto loopThread = std::this_thread::get_id();
    bool publishedOnLoop = true;
    int publications = 0;
    auto subscription = store->observe(DiskMonitorStore::Property::lastUpdated, [&] {
        publishedOnLoop = publishedOnLoop && std::this_thread::get_id() == loopThread;
        if (++publications == 2) {
            loop->quit();
        }
    });
    store->start();
    // Past the start window, a burst from another thread, as the monitor's own
    // thread would post it.
    loop->postAfter(1600ms, [&] {
        provider->setDisks({testing::diskNamed("disk0"), testing::diskNamed("disk1")});
        std::thread burst([queue = monitors->queue, onChange = monitors->onChange] {
            for (int i = 0; i < 5; ++i) {
                queue->post(onChange);
            }
        });
        burst.join();
    });
    loop->postAfter(10s, [&] { loop->quit(); });  // a guard, not a measurement
    loop->run();
    EXPECT_EQ(publications, 2);
    EXPECT_TRUE(publishedOnLoop);
    EXPECT_EQ(provider->calls(), 2);
    EXPECT_EQ(store->disks().size(), 2u);
    store->stop();
}

}  // namespace
}  // namespace korvane
