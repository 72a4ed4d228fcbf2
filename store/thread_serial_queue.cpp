#include "store/thread_serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace korvane {
namespace {

// Nice values: user-initiated work keeps the default, the probe yields to the
// interface but not to everything.
int niceFor(QueuePriority priority) {
    switch (priority) {
        case QueuePriority::userInitiated:
            return 0;
        case QueuePriority::utility:
            return 5;
        case QueuePriority::background:
            return 15;
    }
    return 0;
}

void nameCurrentThread(const std::string& label) {
    constexpr std::size_t kMaxName = 15;
    // The most specific dotted tail that fits: "io.korvane.Korvane.probe" becomes
    // "Korvane.probe".
    std::string name = label;
    while (name.size() > kMaxName) {
        const auto dot = name.find('.');
        name =
            dot == std::string::npos ? name.substr(name.size() - kMaxName) : name.substr(dot + 1);
    }
    pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

ThreadSerialQueue::ThreadSerialQueue(std::string label, QueuePriority priority)
    : label_(std::move(label)), thread_([this, priority] { run(priority); }) {}

ThreadSerialQueue::~ThreadSerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void ThreadSerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadSerialQueue::run(QueuePriority priority) {
    nameCurrentThread(label_);
    // On Linux a nice value set with the thread id applies to this thread only.
    // Failing to lower it is harmless.
    const int nice = niceFor(priority);
    if (nice != 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) {
            return;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // A job that throws must not end the queue's thread (and the process).
        try {
            job();
        } catch (...) {
        }
        job = nullptr;  // captured state goes away on this thread, outside the lock
        lock.lock();
    }
}

}  // namespace korvane
