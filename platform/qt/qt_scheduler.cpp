#include "platform/qt/qt_scheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "store/thread_serial_queue.h"

namespace korvane {
namespace {

// Whole milliseconds, rounded up so that nothing runs early.
std::chrono::milliseconds toMilliseconds(Duration duration) {
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, Duration::zero()));
    return std::min(ms, std::chrono::milliseconds(std::numeric_limits<int>::max()));
}

// A pending single-shot job: cancelling only marks it, the timer then fires
// into nothing. That keeps a job free to drop its own handle while it runs.
class DelayedJob final : public Cancellable {
  public:
    explicit DelayedJob(std::shared_ptr<bool> live) : live_(std::move(live)) {}
    ~DelayedJob() override { cancel(); }
    void cancel() override { *live_ = false; }

  private:
    std::shared_ptr<bool> live_;
};

class RepeatingTimer final : public Cancellable {
  public:
    RepeatingTimer(std::chrono::milliseconds period, std::function<void()> tick)
        : timer_(std::make_unique<QTimer>()) {
        // Precise: the first tick must not come early (coarse timers may move
        // a minute-long period by seconds).
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(std::max(period, std::chrono::milliseconds(1)));
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), std::move(tick));
        timer_->start();
    }
    ~RepeatingTimer() override = default;
    void cancel() override { timer_->stop(); }

  private:
    std::unique_ptr<QTimer> timer_;
};

}  // namespace

QtScheduler::QtScheduler() : context_(std::make_unique<QObject>()) {}

QtScheduler::~QtScheduler() = default;

void QtScheduler::post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_.get(), std::move(job), Qt::QueuedConnection);
}

void QtScheduler::postAfter(Duration delay, std::function<void()> job) {
    QTimer::singleShot(toMilliseconds(delay), Qt::PreciseTimer, context_.get(), std::move(job));
}

std::unique_ptr<Cancellable> QtScheduler::schedule(Duration delay, std::function<void()> job) {
    auto live = std::make_shared<bool>(true);
    QTimer::singleShot(toMilliseconds(delay), Qt::PreciseTimer, context_.get(),
                       [live, job = std::move(job)] {
                           if (*live) {
                               *live = false;
                               job();
                           }
                       });
    return std::make_unique<DelayedJob>(live);
}

std::unique_ptr<Cancellable> QtScheduler::repeat(Duration period, std::function<void()> tick) {
    return std::make_unique<RepeatingTimer>(toMilliseconds(period), std::move(tick));
}

std::shared_ptr<SerialQueue> QtScheduler::makeSerialQueue(std::string label,
                                                          QueuePriority priority) {
    return std::make_shared<ThreadSerialQueue>(std::move(label), priority);
}

}  // namespace korvane
