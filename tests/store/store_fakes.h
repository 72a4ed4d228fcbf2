// Fakes for the monitor store's seams: preferences kept in memory, a provider
// that hands out a scripted list, a monitor and a wake source the test fires,
// a clipboard that records what was done to it.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/disk_records.h"
#include "model/health.h"
#include "probe/disk_provider.h"
#include "settings/defaults_store.h"
#include "store/platform_services.h"

namespace korvane::testing {

// Each typed getter goes through objectForKey() and falls back when the key is absent or holds
// another type: false, 0 or nullopt. Setting a key replaces its old value together with its type.
class MemoryDefaults final : public DefaultsStore {
  public:
    std::optional<DefaultsValue> objectForKey(std::string_view key) const override {
        auto it = values_.find(std::string(key));
        if (it == values_.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    bool boolForKey(std::string_view key) const override {
        auto value = objectForKey(key);
        if (!value) {
            return false;
        }
        if (auto* b = std::get_if<bool>(&*value)) {
            return *b;
        }
        // A stored integer also reads as a bool, so 2 gives true. The reverse does not hold:
        // integerForKey() on a stored true gives 0.
        if (auto* i = std::get_if<std::int64_t>(&*value)) {
            return *i != 0;
        }
        return false;
    }
    std::int64_t integerForKey(std::string_view key) const override {
        auto value = objectForKey(key);
        if (value) {
            if (auto* i = std::get_if<std::int64_t>(&*value)) {
                return *i;
            }
        }
        return 0;
    }
    std::optional<std::string> stringForKey(std::string_view key) const override {
        auto value = objectForKey(key);
        if (value) {
            if (auto* s = std::get_if<std::string>(&*value)) {
                return *s;
            }
        }
        return std::nullopt;
    }
    void setBool(bool value, std::string_view key) override { values_[std::string(key)] = value; }
    void setInteger(std::int64_t value, std::string_view key) override {
        values_[std::string(key)] = value;
    }
    void setObject(const std::string& value, std::string_view key) override {
        values_[std::string(key)] = value;
    }

  private:
    std::map<std::string, DefaultsValue> values_;
};

// Disks as the store publishes them: each with its verdict and temperature
// level worked out against the warning temperature.
inline std::vector<PhysicalDisk> published(std::vector<PhysicalDisk> disks,
                                           std::int64_t warningCelsius = 60) {
    assessDisks(disks, warningCelsius);
    return disks;
}
inline PhysicalDisk published(PhysicalDisk disk, std::int64_t warningCelsius = 60) {
    assessDisk(disk, warningCelsius);
    return disk;
}

// Fills in just the names and leaves the other fields at their defaults; id and bsdName are the
// same text.
inline PhysicalDisk diskNamed(const std::string& id, const std::string& model = "Example SSD") {
    PhysicalDisk disk;
    disk.id = id;
    disk.bsdName = id;
    disk.model = model;
    return disk;
}

// Returns whatever list the test set last, or the failure it was told to
// give (or to throw, breaking the provider's promise); counts the probes. Safe
// to call from the probe thread while the test thread sets the next list.
class ScriptedProvider final : public DiskDataProvider {
  public:
    DiskListLoad loadDisks() const override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (failure_ && throws_) {
            throw std::runtime_error(*failure_);
        }
        if (failure_) {
            return {{}, failure_};
        }
        return {disks_, std::nullopt};
    }
    void failWith(std::optional<std::string> failure, bool throws = false) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(failure);
        throws_ = throws;
    }
    void setDisks(std::vector<PhysicalDisk> disks) {
        std::lock_guard lock(mutex_);
        disks_ = std::move(disks);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    mutable int calls_ = 0;
    std::vector<PhysicalDisk> disks_;
    std::optional<std::string> failure_;
    bool throws_ = false;
};

// What the fake monitors of one test have seen.
struct MonitorLog {
    int created = 0;
    int starts = 0;
    int stops = 0;
    int live = 0;  // monitors in existence
    // The queue and handler of the monitor made last. They stay here after that monitor is gone,
    // so the log keeps the queue alive.
    std::shared_ptr<SerialQueue> queue;
    std::function<void()> onChange;
    // One flag for all monitors that share the log: the latest start or stop decides it.
    bool started = false;

    // What the platform does on a disk event: the handler on the queue.
    void fire() const {
        // After a stop nothing is posted. Otherwise the handler is only queued here and runs when
        // the queue does.
        if (started && queue && onChange) {
            queue->post(onChange);
        }
    }
};

class FakeMonitor final : public DiskEventMonitor {
  public:
    explicit FakeMonitor(std::shared_ptr<MonitorLog> log) : log_(std::move(log)) { ++log_->live; }
    ~FakeMonitor() override {
        // A monitor destroyed while started still counts as a stop; one already stopped adds
        // nothing, as stop() checks its own flag.
        stop();
        --log_->live;
    }
    void start() override {
        // Repeated calls count once, so starts and stops in the log are real changes of state and
        // not calls.
        if (!started_) {
            started_ = true;
            log_->started = true;
            ++log_->starts;
        }
    }
    void stop() override {
        if (started_) {
            started_ = false;
            log_->started = false;
            ++log_->stops;
        }
    }
    bool isStarted() const override { return started_; }

  private:
    std::shared_ptr<MonitorLog> log_;
    bool started_ = false;
};

inline DiskEventMonitorFactory fakeMonitorFactory(std::shared_ptr<MonitorLog> log) {
    // The lambda keeps its own share of the log, so the factory can be called after the test's
    // pointer is gone. Queue and handler are recorded before the monitor exists, and a second call
    // overwrites them.
    return [log](std::shared_ptr<SerialQueue> queue,
                 std::function<void()> onChange) -> std::unique_ptr<DiskEventMonitor> {
        ++log->created;
        log->queue = std::move(queue);
        log->onChange = std::move(onChange);
        return std::make_unique<FakeMonitor>(log);
    };
}

class FakeWakeSource final : public WakeSource {
  public:
    std::unique_ptr<WakeRegistration> observeWake(std::function<void()> onWake) override {
        ++registrations_;
        auto state = std::make_shared<Slot>();
        state->onWake = std::move(onWake);
        // Only a weak reference is kept. The returned registration owns the slot, so destroying it
        // ends the wake calls without any unregister step.
        slots_.push_back(state);
        return std::make_unique<Registration>(state);
    }
    // The system woke: every live registration hears it.
    void wake() {
        for (const auto& weak : slots_) {
            // The lock holds the slot for the length of the call, so a handler may drop its own
            // registration while it runs.
            if (auto slot = weak.lock()) {
                slot->onWake();
            }
        }
    }
    // Counts every registration ever made and never falls; live() counts those still held.
    int registrations() const { return registrations_; }
    int live() const {
        int count = 0;
        for (const auto& weak : slots_) {
            count += weak.expired() ? 0 : 1;
        }
        return count;
    }

  private:
    struct Slot {
        std::function<void()> onWake;
    };
    struct Registration final : WakeRegistration {
        explicit Registration(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
        std::shared_ptr<Slot> slot;
    };
    std::vector<std::weak_ptr<Slot>> slots_;
    int registrations_ = 0;
};

class RecordingClipboard final : public Clipboard {
  public:
    void clear() override {
        operations.push_back("clear");
        text.reset();
    }
    void setPlainText(const std::string& value) override {
        operations.push_back("set");
        text = value;
    }
    // Keeps the order of calls, which the text alone cannot show: clearing and then setting leaves
    // the same text as setting alone.
    std::vector<std::string> operations;
    std::optional<std::string> text;
};

}  // namespace korvane::testing
