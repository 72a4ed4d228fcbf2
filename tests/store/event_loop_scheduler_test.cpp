// The terminal's event loop and the thread-backed serial queue, on real
// threads. These also run under the thread sanitizer (scripts/tsan-store).
#include "store/event_loop_scheduler.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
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
    // Before the jobs are posted: their delays run from then.
    const auto begin = MonotonicClock::now();
    auto cancelled = loop.schedule(10ms, [&] { order.push_back("cancelled"); });
    loop.postAfter(40ms, [&] {
        order.push_back("late");
        loop.quit();
    });
    auto kept = loop.schedule(20ms, [&] { order.push_back("kept"); });
    loop.postAfter(5ms, [&] { order.push_back("early"); });
    cancelled->cancel();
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
    std::atomic<bool> finished{false};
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
                finished = true;  // the queue is not joined: the loop must outlive this
            }
        });
    }
    loop.run();
    while (!finished) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(threadName, "Korvane.probe");
    EXPECT_NE(jobThread, std::this_thread::get_id());
}

// Opens when the test says so; jobs hold it shared, so it outlives the test's
// scope if a job does.
struct Gate {
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

// Waits up to 10 s (a guard against hanging, not a measurement) for `watched`
// to be released by whatever job still holds it.
template <typename T>
bool released(const std::weak_ptr<T>& watched) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!watched.expired() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    return watched.expired();
}

// Destroys `victim` on this thread; if that has not returned after 10 s (it
// waits for the gate), opens the gate so the test ends, and says so.
template <typename T>
bool destroyWithoutWaitingForTheGate(std::shared_ptr<T>& victim, Gate& gate) {
    std::promise<void> destroyed;
    std::atomic<bool> forced{false};
    std::thread watchdog([&, done = destroyed.get_future()] {
        if (done.wait_for(10s) == std::future_status::timeout) {
            forced = true;
            gate.open.set_value();
        }
    });
    victim.reset();
    destroyed.set_value();
    watchdog.join();
    return !forced;
}

void openIfShut(Gate& gate) {
    if (gate.opened.wait_for(0s) != std::future_status::ready) {
        gate.open.set_value();
    }
}

TEST(ThreadSerialQueue, DestructionDropsWaitingJobsAndDoesNotWaitForTheRunningOne) {
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto token = std::make_shared<int>(0);  // held by the jobs only, to see them gone
    const std::weak_ptr<int> jobs = token;
    auto queue = std::make_shared<ThreadSerialQueue>("test", QueuePriority::background);
    queue->post([gate, ran, token] {
        gate->entered.set_value();
        gate->opened.wait();
        ++*ran;
    });
    for (int i = 0; i < 10; ++i) {
        queue->post([ran, token] { *ran += 100; });
    }
    token.reset();
    gate->entered.get_future().wait();
    EXPECT_TRUE(destroyWithoutWaitingForTheGate(queue, *gate));
    EXPECT_EQ(ran->load(), 0);
    openIfShut(*gate);
    ASSERT_TRUE(released(jobs)) << "the running job never ended";
    EXPECT_EQ(ran->load(), 1);
}

// Quitting during a probe: the store and the scheduler go at once, the probe
// finishes later on its own and its result goes nowhere.
TEST(EventLoopScheduler, DestroyingTheStoreNeverWaitsForARunningProbe) {
    class GatedProvider final : public DiskDataProvider {
      public:
        explicit GatedProvider(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        DiskListLoad loadDisks() const override {
            gate_->entered.set_value();
            gate_->opened.wait();
            return {{testing::diskNamed("disk0")}, std::nullopt};
        }

      private:
        std::shared_ptr<Gate> gate_;
    };
    auto gate = std::make_shared<Gate>();
    auto loop = std::make_shared<EventLoopScheduler>();
    std::weak_ptr<EventLoopScheduler> loopWatched = loop;
    auto defaults = std::make_shared<testing::MemoryDefaults>();
    defaults->setObject("en", AppSettings::kLanguageKey);
    defaults->setInteger(0, AppSettings::kRefreshIntervalKey);
    auto provider = std::make_shared<GatedProvider>(gate);
    std::weak_ptr<GatedProvider> providerWatched = provider;
    DiskMonitorStore::Services services;
    services.scheduler = loop;
    auto store = DiskMonitorStore::create(std::make_shared<AppSettings>(defaults),
                                          std::move(provider), std::move(services));
    store->refresh(true);
    gate->entered.get_future().wait();

    EXPECT_TRUE(destroyWithoutWaitingForTheGate(store, *gate));
    loop.reset();
    EXPECT_TRUE(loopWatched.expired()) << "the probe keeps the scheduler alive";
    EXPECT_FALSE(providerWatched.expired()) << "the running probe lost its provider";
    openIfShut(*gate);
    // The probe ends, posts into nothing and lets go of the provider.
    EXPECT_TRUE(released(providerWatched));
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
