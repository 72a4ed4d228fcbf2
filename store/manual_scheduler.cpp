/*
 * Runs scheduled work by hand, on a clock that moves only in advance(). Main thread jobs wait in
 * jobs_ under their due time and a sequence number, while each serial queue holds its own jobs
 * until runBackground() is called. Everything runs on the calling thread, so a background job that
 * posts its result back needs a later run() or advance() before that result arrives. Timers carry
 * an owner number, which their handle uses to remove them.
 */
#include "store/manual_scheduler.h"

#include <algorithm>

namespace korvane {

class ManualScheduler::Handle final : public Cancellable {
  public:
    // Shares a pointer to the scheduler's address and not the address itself. The scheduler's
    // destructor sets it to null, so a handle that outlives the scheduler does nothing when
    // cancelled.
    Handle(std::shared_ptr<ManualScheduler*> scheduler, std::uint64_t owner)
        : scheduler_(std::move(scheduler)), owner_(owner) {}
    // Dropping the handle cancels the timer, so the caller has to keep it for as long as the job
    // is wanted.
    ~Handle() override { cancel(); }
    void cancel() override {
        if (*scheduler_ != nullptr) {
            (*scheduler_)->cancelOwner(owner_);
        }
    }

  private:
    std::shared_ptr<ManualScheduler*> scheduler_;
    std::uint64_t owner_;
};

class ManualScheduler::Queue final : public SerialQueue {
  public:
    Queue(std::string label, QueuePriority priority)
        : label_(std::move(label)), priority_(priority) {}
    void post(std::function<void()> job) override { jobs_.push_back(std::move(job)); }
    const std::string& label() const override { return label_; }
    QueuePriority priority() const { return priority_; }
    std::deque<std::function<void()>>& jobs() { return jobs_; }

  private:
    std::string label_;
    QueuePriority priority_;
    std::deque<std::function<void()>> jobs_;
};

ManualScheduler::ManualScheduler()
    : origin_(MonotonicTime{} + std::chrono::hours(24)),  // far from zero, like a real clock
      now_(origin_),
      self_(std::make_shared<ManualScheduler*>(this)) {}

ManualScheduler::~ManualScheduler() {
    *self_ = nullptr;
}

ManualScheduler::Key ManualScheduler::enqueue(MonotonicTime due, std::function<void()> job,
                                              std::uint64_t owner) {
    // The sequence number keeps keys distinct when several jobs are due at the same moment, and
    // tells run() which jobs were added after it started.
    const Key key{due, nextSeq_++};
    jobs_.emplace(key, Job{std::move(job), owner});
    return key;
}

void ManualScheduler::post(std::function<void()> job) {
    enqueue(now_, std::move(job), 0);
}

void ManualScheduler::postAfter(Duration delay, std::function<void()> job) {
    // A negative delay counts as zero, so a job is never queued before the current time.
    enqueue(now_ + std::max(delay, Duration::zero()), std::move(job), 0);
}

std::unique_ptr<Cancellable> ManualScheduler::schedule(Duration delay, std::function<void()> job) {
    const std::uint64_t owner = nextOwner_++;
    enqueue(now_ + std::max(delay, Duration::zero()), std::move(job), owner);
    return std::make_unique<Handle>(self_, owner);
}

std::unique_ptr<Cancellable> ManualScheduler::repeat(Duration period, std::function<void()> tick) {
    const std::uint64_t owner = nextOwner_++;
    // Shared so that successive ticks call the same function object and any state it holds carries
    // over.
    auto shared = std::make_shared<std::function<void()>>(std::move(tick));
    enqueue(
        now_ + period, [this, owner, period, shared] { repeatTick(owner, period, shared); }, owner);
    return std::make_unique<Handle>(self_, owner);
}

void ManualScheduler::repeatTick(std::uint64_t owner, Duration period,
                                 std::shared_ptr<std::function<void()>> tick) {
    // The next tick is queued before this one runs, so a tick that cancels its
    // own timer removes it again.
    enqueue(
        now_ + period, [this, owner, period, tick] { repeatTick(owner, period, tick); }, owner);
    (*tick)();
}

void ManualScheduler::cancelOwner(std::uint64_t owner) {
    // A job that is already running has left jobs_ and is not stopped. Cancelling a second time
    // finds nothing to remove.
    std::erase_if(jobs_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

std::shared_ptr<SerialQueue> ManualScheduler::makeSerialQueue(std::string label,
                                                              QueuePriority priority) {
    auto queue = std::make_shared<Queue>(std::move(label), priority);
    // The list doesn't keep queues alive: one that its users have released fails to lock and is
    // skipped, along with its waiting jobs.
    queues_.push_back(queue);
    return queue;
}

MonotonicTime ManualScheduler::now() const {
    return now_;
}

std::size_t ManualScheduler::run() {
    // Jobs added while this runs get a number at or above the limit and wait for the next call, so
    // a job that posts itself again can't loop forever.
    const std::uint64_t limit = nextSeq_;
    std::size_t count = 0;
    for (;;) {
        // Searches from the start each time, because the job just run may have added or cancelled
        // entries.
        auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& entry) {
            return entry.first.due <= now_ && entry.first.seq < limit;
        });
        if (it == jobs_.end() || it->first.due > now_) {
            return count;
        }
        // Taken out of the map before it runs, so the job can cancel its own timer without
        // destroying the function being executed.
        auto job = std::move(it->second.run);
        jobs_.erase(it);
        job();
        ++count;
    }
}

// Unlike run(), this also runs jobs added on the way if they fall due by the target. A timer with
// a period of 3 seconds ticks at 3, 6 and 9 when the clock advances by 10.
std::size_t ManualScheduler::advance(Duration by) {
    const MonotonicTime target = now_ + std::max(by, Duration::zero());
    std::size_t count = 0;
    while (!jobs_.empty() && jobs_.begin()->first.due <= target) {
        auto it = jobs_.begin();
        // The clock stands at the job's due time while it runs, so delays the job asks for count
        // from there and not from the target.
        now_ = std::max(now_, it->first.due);
        auto job = std::move(it->second.run);
        jobs_.erase(it);
        job();
        ++count;
    }
    now_ = target;
    return count;
}

std::size_t ManualScheduler::runBackground() {
    // Queues and their sizes are noted before anything runs, since a job may create a queue or
    // post more work. With two jobs waiting, a third posted by the first stays for the next call.
    std::vector<std::pair<std::shared_ptr<Queue>, std::size_t>> batch;
    for (const auto& weak : queues_) {
        if (auto queue = weak.lock()) {
            batch.emplace_back(queue, queue->jobs().size());
        }
    }
    std::size_t count = 0;
    for (auto& [queue, size] : batch) {
        // The second test matters if a job itself calls runBackground() and empties the queue
        // before the noted size is reached.
        for (std::size_t i = 0; i < size && !queue->jobs().empty(); ++i) {
            auto job = std::move(queue->jobs().front());
            queue->jobs().pop_front();
            job();
            ++count;
        }
    }
    return count;
}

std::size_t ManualScheduler::pendingBackground() const {
    std::size_t count = 0;
    for (const auto& weak : queues_) {
        if (auto queue = weak.lock()) {
            count += queue->jobs().size();
        }
    }
    return count;
}

std::vector<std::pair<std::string, QueuePriority>> ManualScheduler::queues() const {
    std::vector<std::pair<std::string, QueuePriority>> result;
    for (const auto& weak : queues_) {
        if (auto queue = weak.lock()) {
            result.emplace_back(queue->label(), queue->priority());
        }
    }
    return result;
}

}  // namespace korvane
