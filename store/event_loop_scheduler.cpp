/*
 * Runs posted and timed jobs one at a time on the thread that calls run(), while other threads may
 * add jobs, cancel timers or quit. The queues sit in a shared State under one mutex; adding a job
 * or quitting changes it and then wakes the loop. Timed jobs lie in a map ordered by due time, so
 * the first entry decides how long the loop may sleep. A timer handle knows its timer by an owner
 * number and holds the State weakly, so it may outlive the scheduler.
 */
#include "store/event_loop_scheduler.h"

#include <algorithm>
#include <utility>

#include "store/thread_serial_queue.h"

namespace korvane {

struct EventLoopScheduler::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> posted;
    std::map<Key, Timed> timed;
    std::uint64_t nextSeq = 1;
    std::uint64_t nextOwner = 1;
    bool quitting = false;

    // Searches by owner because a repeating timer gets a new key with each tick but keeps its
    // owner. Nothing matches once a single job has been taken out to run, so cancelling late has
    // no effect on it.
    void cancelOwner(std::uint64_t owner) {
        std::lock_guard lock(mutex);
        std::erase_if(timed, [owner](const auto& entry) { return entry.second.owner == owner; });
    }
};

class EventLoopScheduler::Handle final : public Cancellable {
  public:
    Handle(std::weak_ptr<State> state, std::uint64_t owner)
        : state_(std::move(state)), owner_(owner) {}
    ~Handle() override { cancel(); }
    void cancel() override {
        if (auto state = state_.lock()) {
            state->cancelOwner(owner_);
        }
    }

  private:
    std::weak_ptr<State> state_;
    std::uint64_t owner_;
};

EventLoopScheduler::EventLoopScheduler() : state_(std::make_shared<State>()) {}

EventLoopScheduler::~EventLoopScheduler() = default;

void EventLoopScheduler::post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->posted.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

std::uint64_t EventLoopScheduler::addTimed(Duration delay, std::function<void()> job,
                                           Duration period) {
    std::uint64_t owner = 0;
    {
        std::lock_guard lock(state_->mutex);
        owner = state_->nextOwner++;
        // A negative delay counts as due now. The sequence number lets jobs with the same due time
        // run in the order they were added, and keeps keys distinct, without which emplace would
        // drop the second job.
        const Key key{MonotonicClock::now() + std::max(delay, Duration::zero()), state_->nextSeq++};
        state_->timed.emplace(key, Timed{std::move(job), owner, period});
    }
    state_->wake.notify_one();
    return owner;
}

void EventLoopScheduler::postAfter(Duration delay, std::function<void()> job) {
    addTimed(delay, std::move(job), Duration::zero());
}

std::unique_ptr<Cancellable> EventLoopScheduler::schedule(Duration delay,
                                                          std::function<void()> job) {
    return std::make_unique<Handle>(state_, addTimed(delay, std::move(job), Duration::zero()));
}

std::unique_ptr<Cancellable> EventLoopScheduler::repeat(Duration period,
                                                        std::function<void()> tick) {
    // A period of zero would spin; a repeating timer ticks at least every millisecond.
    period = std::max(period, Duration(std::chrono::milliseconds(1)));
    return std::make_unique<Handle>(state_, addTimed(period, std::move(tick), period));
}

std::shared_ptr<SerialQueue> EventLoopScheduler::makeSerialQueue(std::string label,
                                                                 QueuePriority priority) {
    return std::make_shared<ThreadSerialQueue>(std::move(label), priority);
}

void EventLoopScheduler::quit() {
    {
        std::lock_guard lock(state_->mutex);
        state_->quitting = true;
    }
    state_->wake.notify_one();
}

void EventLoopScheduler::run() {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    while (!state.quitting) {
        std::function<void()> job;
        // Posted jobs go first, so a due timer waits until the posted queue is empty.
        if (!state.posted.empty()) {
            job = std::move(state.posted.front());
            state.posted.pop_front();
        } else if (!state.timed.empty() &&
                   state.timed.begin()->first.due <= MonotonicClock::now()) {
            // Moved out of the map rather than extracted: GCC 12 takes a node
            // handle's mapped() for a possible null in optimised builds.
            const auto first = state.timed.begin();
            const Key key = first->first;
            Timed timed = std::move(first->second);
            state.timed.erase(first);
            if (timed.period > Duration::zero()) {
                // Queue the next tick before this one runs: a tick that cancels
                // its own timer removes it again.
                // A loop that was held up skips the ticks it missed.
                MonotonicTime due = key.due + timed.period;
                // With a period of 100 ms, a tick due at 1000 and taken at 1050 is next due at
                // 1100, so small delays don't add up. Taken at 1250, it is next due at 1350.
                if (due <= MonotonicClock::now()) {
                    due = MonotonicClock::now() + timed.period;
                }
                const Key next{due, state.nextSeq++};
                state.timed.emplace(next, Timed{timed.run, timed.owner, timed.period});
            }
            job = std::move(timed.run);
        } else if (state.timed.empty()) {
            // A wake-up without cause does no harm: the loop checks quitting and both queues
            // again.
            state.wake.wait(lock);
            continue;
        } else {
            state.wake.wait_until(lock, state.timed.begin()->first.due);
            continue;
        }
        // The job runs without the lock, since it may itself post, cancel or quit, and these take
        // the same mutex.
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        // Destroys the captures before locking again: one of them may own a timer handle, whose
        // destructor takes the mutex.
        job = nullptr;
        lock.lock();
    }
    state.quitting = false;  // the quit is used up; a later run() runs again
}

}  // namespace korvane
