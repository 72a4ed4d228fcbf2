#include "store/thread_serial_queue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>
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

void nameThread(pthread_t thread, const std::string& label) {
    constexpr std::size_t kMaxName = 15;
    // The most specific dotted tail that fits: "io.korvane.Korvane.probe" becomes
    // "Korvane.probe".
    std::string name = label;
    while (name.size() > kMaxName) {
        const auto dot = name.find('.');
        name =
            dot == std::string::npos ? name.substr(name.size() - kMaxName) : name.substr(dot + 1);
    }
    pthread_setname_np(thread, name.c_str());
}

}  // namespace

ThreadSerialQueue::ThreadSerialQueue(std::string label, QueuePriority priority)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    std::thread thread([state = state_, priority] { run(state, priority); });
    // Named before anyone can look at it.
    nameThread(thread.native_handle(), label_);
    // Detached: quitting must not wait for a probe stuck in a slow device.
    thread.detach();
}

ThreadSerialQueue::~ThreadSerialQueue() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
    }
    state_->wake.notify_one();
}

void ThreadSerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) {
            return;
        }
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

void ThreadSerialQueue::run(const std::shared_ptr<State>& state, QueuePriority priority) {
    // On Linux a nice value set with the thread id applies to this thread only.
    // Failing to lower it is harmless.
    const int nice = niceFor(priority);
    if (nice != 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    }
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&state] { return state->stopping || !state->jobs.empty(); });
        if (state->stopping) {
            return;
        }
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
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
