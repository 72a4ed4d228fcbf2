// A scheduler whose clock only moves when a test moves it. Main-thread jobs run
// inside run() and advance(); background queues run inside runBackground(). All
// of it happens on the calling (test) thread, so timing rules are checked
// exactly and instantly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/scheduler.h"

namespace korvane {

class ManualScheduler final : public Scheduler {
  public:
    ManualScheduler();
    ~ManualScheduler() override;

    void post(std::function<void()> job) override;
    void postAfter(Duration delay, std::function<void()> job) override;
    [[nodiscard]] std::unique_ptr<Cancellable> schedule(Duration delay,
                                                        std::function<void()> job) override;
    [[nodiscard]] std::unique_ptr<Cancellable> repeat(Duration period,
                                                      std::function<void()> tick) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label,
                                                 QueuePriority priority) override;
    MonotonicTime now() const override;

    // Runs the main-thread jobs due now, in time order, first posted first for
    // equal times; jobs added while it runs wait for the next call. Returns
    // how many ran.
    std::size_t run();
    // Moves the clock forward by `by`, running every main-thread job that falls
    // due on the way at its own time (jobs added meanwhile too, when due).
    // Returns how many ran.
    std::size_t advance(Duration by);
    // Time since the scheduler was created.
    Duration elapsed() const { return now_ - origin_; }

    // Runs the jobs waiting on the background queues, queue by queue in
    // creation order; jobs posted while it runs wait. Returns how many ran.
    std::size_t runBackground();
    std::size_t pendingBackground() const;
    std::size_t pendingMain() const { return jobs_.size(); }
    // Labels and priorities of the queues handed out so far.
    std::vector<std::pair<std::string, QueuePriority>> queues() const;

  private:
    struct Key {
        MonotonicTime due;
        std::uint64_t seq;
        auto operator<=>(const Key&) const = default;
    };
    struct Job {
        std::function<void()> run;
        std::uint64_t owner = 0;  // the handle's id; 0 for jobs without a handle
    };
    class Handle;
    class Queue;

    Key enqueue(MonotonicTime due, std::function<void()> job, std::uint64_t owner);
    void cancelOwner(std::uint64_t owner);
    void repeatTick(std::uint64_t owner, Duration period,
                    std::shared_ptr<std::function<void()>> tick);

    MonotonicTime origin_;
    MonotonicTime now_;
    std::uint64_t nextSeq_ = 1;
    std::uint64_t nextOwner_ = 1;
    std::map<Key, Job> jobs_;
    std::vector<std::weak_ptr<Queue>> queues_;
    // Handles and queues may outlive the scheduler in a test's teardown.
    std::shared_ptr<ManualScheduler*> self_;
};

}  // namespace korvane
