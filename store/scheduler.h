// Time and threads as the store sees them. The application runs on Qt's event
// loop, the terminal on a small loop of its own, tests on a virtual clock that
// only moves when the test moves it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace korvane {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = MonotonicClock::time_point;
using Duration = MonotonicClock::duration;

// A pending delayed job or a running timer. Cancelling, or destroying the
// handle, guarantees the job does not run (again); cancelling twice, or after
// the job ran, does nothing. Main thread only.
class Cancellable {
  public:
    Cancellable() = default;
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;
};

// A serial work queue off the main thread: jobs run one after another in the
// order they were posted. post() may be called from any thread. Destroying the
// queue drops the jobs not yet started and does not wait for a running one,
// so a job owns (or holds weakly) everything it touches.
class SerialQueue {
  public:
    SerialQueue() = default;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;
    virtual ~SerialQueue() = default;
    virtual void post(std::function<void()> job) = 0;
    virtual const std::string& label() const = 0;
};

enum class QueuePriority {
    userInitiated,
    utility,  // below what the user waits for, above bulk background work
    background,
};

// Everything but post() and now() is called on the main thread. The scheduler
// outlives every handle and queue it hands out.
class Scheduler {
  public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    virtual ~Scheduler() = default;

    // Any thread: runs the job on the main thread soon, in posting order.
    virtual void post(std::function<void()> job) = 0;
    // Runs the job on the main thread once, `delay` from now; not cancellable.
    virtual void postAfter(Duration delay, std::function<void()> job) = 0;
    // Runs the job on the main thread once, `delay` from now, unless cancelled.
    [[nodiscard]] virtual std::unique_ptr<Cancellable> schedule(Duration delay,
                                                                std::function<void()> job) = 0;
    // Runs `tick` on the main thread every `period`; the first tick comes one
    // full period after this call.
    [[nodiscard]] virtual std::unique_ptr<Cancellable> repeat(Duration period,
                                                              std::function<void()> tick) = 0;
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(std::string label,
                                                         QueuePriority priority) = 0;
    // Any thread.
    virtual MonotonicTime now() const = 0;
};

// The label of the store's probe queue: the application's id plus ".probe".
inline std::string probeQueueLabel() {
    return std::string(KORVANE_APP_ID) + ".probe";
}

}  // namespace korvane
