// A serial queue on a thread of its own, for the schedulers that run on real
// threads (Qt, terminal).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "store/scheduler.h"

namespace korvane {

class ThreadSerialQueue final : public SerialQueue {
  public:
    // The thread takes the end of the label as its name (the kernel keeps 15
    // bytes) and lowers its own priority to match `priority`.
    ThreadSerialQueue(std::string label, QueuePriority priority);
    ~ThreadSerialQueue() override;

    void post(std::function<void()> job) override;
    const std::string& label() const override { return label_; }

  private:
    void run(QueuePriority priority);

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after everything above exists
};

}  // namespace korvane
