// A serial queue on a thread of its own, for the schedulers that run on real
// threads (Qt, terminal). The thread is not joined: destroying the queue drops
// the jobs not yet started and returns at once, a running job finishes on the
// thread, which then ends by itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
    // Shared by the queue and its thread, so that either may go first.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state, QueuePriority priority);

    const std::string label_;
    std::shared_ptr<State> state_;
};

}  // namespace korvane
