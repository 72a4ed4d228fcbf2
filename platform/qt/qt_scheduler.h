// The store's scheduler on Qt's event loop: main-thread work is queued to an
// object of the GUI thread, timers are QTimers, the probe queue is a thread of
// its own.
#pragma once

#include <memory>

#include "store/scheduler.h"

class QObject;

namespace korvane {

class QtScheduler final : public Scheduler {
  public:
    // Create on the thread that runs the event loop (it becomes the main thread).
    QtScheduler();
    ~QtScheduler() override;

    void post(std::function<void()> job) override;
    void postAfter(Duration delay, std::function<void()> job) override;
    [[nodiscard]] std::unique_ptr<Cancellable> schedule(Duration delay,
                                                        std::function<void()> job) override;
    // Do not destroy the handle inside its own tick.
    [[nodiscard]] std::unique_ptr<Cancellable> repeat(Duration period,
                                                      std::function<void()> tick) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(std::string label,
                                                 QueuePriority priority) override;
    MonotonicTime now() const override { return MonotonicClock::now(); }

  private:
    std::unique_ptr<QObject> context_;
};

}  // namespace korvane
