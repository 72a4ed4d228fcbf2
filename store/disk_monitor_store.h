// The one observable state object of the application: the disk list, the
// selection, the refresh state and the passing message, and the refresh cycle
// that keeps the list current (at start, on the interval timer, after disk
// events, after wake, on request).
//
// Everything here runs on the main thread; only the probe runs on the store's
// serial probe queue, and results come back by posts. Every deferred action
// holds the store weakly, and destroying the store never waits for a running
// probe, so create it with create():
//
//   auto store = DiskMonitorStore::create(settings, makeLinuxDiskProvider(),
//                                         qtStoreServices(std::make_shared<QtScheduler>()));
//   store->start();  // at the end of launching; store->stop() when quitting
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "probe/disk_provider.h"
#include "settings/app_settings.h"
#include "settings/observable.h"
#include "store/platform_services.h"
#include "store/scheduler.h"

namespace korvane {

class MainThreadLink;

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

class DiskMonitorStore : public std::enable_shared_from_this<DiskMonitorStore> {
  public:
    enum class Property {
        disks,
        selectedDiskID,
        lastUpdated,
        isRefreshing,
        toastMessage,
        refreshFailure
    };

    // A refresh whose probe failed as a whole: when, and why.
    struct RefreshFailure {
        WallTime time;
        std::string message;
        bool operator==(const RefreshFailure&) const = default;
    };

    static constexpr Duration kDebounceDelay = std::chrono::milliseconds(500);
    static constexpr Duration kStartWindow = std::chrono::milliseconds(1500);
    static constexpr Duration kWakeDelay = std::chrono::seconds(2);
    static constexpr Duration kToastDuration = std::chrono::milliseconds(2100);
    // Longest copied value that the toast quotes, in user-perceived characters.
    static constexpr std::size_t kQuotedValueLimit = 28;

    // What the store runs on. The scheduler outlives the store. Every other
    // piece may be left empty: no disk watching, no wake refreshes, no clipboard.
    struct Services {
        std::shared_ptr<Scheduler> scheduler;
        DiskEventMonitorFactory makeMonitor;
        std::shared_ptr<WakeSource> wakeSource;
        std::shared_ptr<Clipboard> clipboard;
        // The time stamped into lastUpdated; the system clock when empty.
        std::function<WallTime()> wallClock;
    };

    // Creates the probe queue and installs the refresh-interval hook of
    // `settings` (replacing whatever hook was there).
    static std::shared_ptr<DiskMonitorStore> create(
        std::shared_ptr<AppSettings> settings, std::shared_ptr<const DiskDataProvider> provider,
        Services services);
    ~DiskMonitorStore();
    DiskMonitorStore(const DiskMonitorStore&) = delete;
    DiskMonitorStore& operator=(const DiskMonitorStore&) = delete;

    // First refresh, interval timer, disk watching, wake watching. Again while
    // started: nothing.
    void start();
    // Ends timer, pending debounce, disk watching and wake watching. A probe
    // already running, a wake refresh already waiting and the toast's
    // dismissal still happen.
    void stop();
    bool isStarted() const { return isStarted_; }

    // One refresh cycle; dropped while another is running. A probe that
    // fails ends the cycle without a new list: the last one stays (nothing
    // is closed or recorded as gone), lastUpdated keeps its time and
    // refreshFailure says so until a refresh brings a list again.
    void refresh(bool showToast);
    // Replaces the interval timer from the current preference.
    void rescheduleTimer();
    // (Re)arms the refresh that follows a burst of disk events.
    void scheduleDebouncedRefresh();

    // Each disk with its verdict and temperature level worked out as the list
    // was published, against the warning temperature of the preferences.
    const std::vector<PhysicalDisk>& disks() const { return disks_; }
    const std::optional<std::string>& selectedDiskID() const { return selectedDiskID_; }
    void setSelectedDiskID(std::optional<std::string> id);
    // The selected disk, else the first one, else nothing.
    std::optional<PhysicalDisk> selectedDisk() const;
    const std::optional<WallTime>& lastUpdated() const { return lastUpdated_; }
    // The store's wall clock: what lastUpdated is stamped with.
    WallTime wallTime() const { return wallClock_(); }
    bool isRefreshing() const { return isRefreshing_; }
    const std::optional<std::string>& toastMessage() const { return toastMessage_; }
    // The last refresh's failure; nothing once a refresh brought a list.
    const std::optional<RefreshFailure>& refreshFailure() const { return refreshFailure_; }

    // Shows a final (already localised) text for 2.1 s; a newer toast replaces
    // it at once and gets its own full 2.1 s.
    void showToast(std::string message);
    // Puts the text, each line made safe to show, on the clipboard and
    // announces it.
    void copyToClipboard(const std::string& value);

    [[nodiscard]] Subscription observe(Property property, std::function<void()> onChange) {
        return notifier_.observe(property, std::move(onChange));
    }

    const AppSettings& settings() const { return *settings_; }
    // The same preferences, for views that observe or edit them.
    std::shared_ptr<AppSettings> sharedSettings() const { return settings_; }
    // Null when the store was made without one.
    std::shared_ptr<Clipboard> clipboard() const { return clipboard_; }
    // The clock and threads the store runs on.
    const std::shared_ptr<Scheduler>& scheduler() const { return scheduler_; }
    // For diagnostics and tests: whether a timer, a monitor, a wake
    // registration or a debounced refresh exist right now.
    bool hasTimer() const { return refreshTimer_ != nullptr; }
    bool hasMonitor() const { return daMonitor_ != nullptr; }
    bool hasWakeRegistration() const { return wakeObserver_ != nullptr; }
    bool hasPendingDebounce() const { return debounceWorkItem_ != nullptr; }
    const SerialQueue& probeQueue() const { return *probeQueue_; }

  private:
    struct Token {};

  public:
    // Use create(); public only for make_shared.
    DiskMonitorStore(Token, std::shared_ptr<AppSettings> settings,
                     std::shared_ptr<const DiskDataProvider> provider, Services services);

  private:
    void publish(DiskListLoad load, bool showToast);
    void setDisks(std::vector<PhysicalDisk> disks);
    void setLastUpdated(WallTime time);
    void setRefreshing(bool value);
    void setToastMessage(std::optional<std::string> message);
    void setRefreshFailure(std::optional<RefreshFailure> failure);
    void onWake();

    // Declared first so that it goes last: the monitor below may still post
    // to it while it winds down.
    std::shared_ptr<Scheduler> scheduler_;
    // The probe queue's only way to the main thread; closed when the store
    // goes, since a probe still running then outlives the store.
    std::shared_ptr<MainThreadLink> mainThread_;
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<const DiskDataProvider> provider_;
    DiskEventMonitorFactory makeMonitor_;
    std::shared_ptr<WakeSource> wakeSource_;
    std::shared_ptr<Clipboard> clipboard_;
    std::function<WallTime()> wallClock_;
    std::shared_ptr<SerialQueue> probeQueue_;

    std::vector<PhysicalDisk> disks_;
    std::optional<std::string> selectedDiskID_;
    std::optional<WallTime> lastUpdated_;
    bool isRefreshing_ = false;
    std::optional<std::string> toastMessage_;
    std::optional<RefreshFailure> refreshFailure_;

    std::unique_ptr<DiskEventMonitor> daMonitor_;
    std::unique_ptr<Cancellable> refreshTimer_;
    std::unique_ptr<Cancellable> debounceWorkItem_;
    std::unique_ptr<Cancellable> toastTask_;
    std::unique_ptr<WakeRegistration> wakeObserver_;
    bool isStarted_ = false;

    Subscription warningTemperature_;
    ChangeNotifier<Property> notifier_;
};

}  // namespace korvane
