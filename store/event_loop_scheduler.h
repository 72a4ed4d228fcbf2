// A main-thread event loop without any toolkit, for terminal programs: run()
// blocks the calling thread (the "main thread") and runs posted and timed jobs
// until quit(). Idle means waiting on a condition variable: no CPU.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "store/scheduler.h"

namespace korvane {

class EventLoopScheduler final : public Scheduler {
  public:
    EventLoopScheduler();
    ~EventLoopScheduler() override;

    void post(std::function<void()> job) override;
    void postAfter(Duration delay, std::function<void()> job) override;
    [[nodiscard]] std::unique_ptr<Cancellable> schedule(Duration delay,
                                                        std::function<void()> job) override;
    [[nodiscard]] std::unique_ptr<Cancellable> repeat(Duration period,
                                                      std::function<void()> tick) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label,
                                                 QueuePriority priority) override;
    MonotonicTime now() const override { return MonotonicClock::now(); }

    // Runs jobs on the calling thread until quit() (from any thread, also from
    // a job; a quit() before run() ends the next run() at once). Jobs still
    // waiting when it returns stay queued for a later run().
    void run();
    void quit();

  private:
    struct Key {
        MonotonicTime due;
        std::uint64_t seq;
        auto operator<=>(const Key&) const = default;
    };
    struct Timed {
        std::function<void()> run;
        std::uint64_t owner = 0;
        Duration period{};  // repeating when not zero
    };
    struct State;
    class Handle;

    std::uint64_t addTimed(Duration delay, std::function<void()> job, Duration period);

    std::shared_ptr<State> state_;
};

}  // namespace korvane
