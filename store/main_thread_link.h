// How a job on a background queue reaches the main thread. Such jobs may
// outlive their owner and its scheduler; the owner closes the link when it
// goes, and every later post is dropped.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "store/scheduler.h"

namespace korvane {

class MainThreadLink {
  public:
    explicit MainThreadLink(Scheduler& scheduler) : scheduler_(&scheduler) {}

    // Dropped once closed.
    void post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (scheduler_ != nullptr) {
            scheduler_->post(std::move(job));
        }
    }
    // Nothing once closed.
    std::optional<MonotonicTime> now() const {
        std::lock_guard lock(mutex_);
        if (scheduler_ == nullptr) {
            return std::nullopt;
        }
        return scheduler_->now();
    }
    // Waits only for a post in progress, never for a queued job.
    void close() {
        std::lock_guard lock(mutex_);
        scheduler_ = nullptr;
    }

  private:
    mutable std::mutex mutex_;
    Scheduler* scheduler_;
};

}  // namespace korvane
