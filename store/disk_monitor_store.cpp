#include "store/disk_monitor_store.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "model/health.h"
#include "model/text_rules.h"
#include "settings/localization.h"
#include "store/main_thread_link.h"

namespace korvane {
namespace {

std::optional<Duration> timerPeriod(RefreshIntervalOption option) {
    switch (option) {
        case RefreshIntervalOption::oneMinute:
            return std::chrono::seconds(60);
        case RefreshIntervalOption::fiveMinutes:
            return std::chrono::seconds(300);
        case RefreshIntervalOption::tenMinutes:
            return std::chrono::seconds(600);
        case RefreshIntervalOption::manual:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<DiskMonitorStore> DiskMonitorStore::create(
    std::shared_ptr<AppSettings> settings, std::shared_ptr<const DiskDataProvider> provider,
    Services services) {
    auto store = std::make_shared<DiskMonitorStore>(Token{}, std::move(settings),
                                                    std::move(provider), std::move(services));
    // The hook ignores the value it is given: the timer reads the preference.
    store->settings_->setOnRefreshIntervalChanged(
        [weak = std::weak_ptr<DiskMonitorStore>(store)](RefreshIntervalOption) {
            if (auto self = weak.lock()) {
                self->rescheduleTimer();
            }
        });
    // The temperature levels of the list are judged against the warning
    // temperature: a new one judges the same list again.
    store->warningTemperature_ = store->settings_->observe(
        AppSettings::Property::warningTempCelsius, [weak = std::weak_ptr<DiskMonitorStore>(store)] {
            if (auto self = weak.lock()) {
                std::vector<PhysicalDisk> disks = self->disks_;
                self->setDisks(std::move(disks));
            }
        });
    return store;
}

DiskMonitorStore::DiskMonitorStore(Token, std::shared_ptr<AppSettings> settings,
                                   std::shared_ptr<const DiskDataProvider> provider,
                                   Services services)
    : scheduler_(std::move(services.scheduler)),
      mainThread_(std::make_shared<MainThreadLink>(*scheduler_)),
      settings_(std::move(settings)),
      provider_(std::move(provider)),
      makeMonitor_(std::move(services.makeMonitor)),
      wakeSource_(std::move(services.wakeSource)),
      clipboard_(std::move(services.clipboard)),
      wallClock_(services.wallClock ? std::move(services.wallClock)
                                    : std::function<WallTime()>([] { return WallClock::now(); })),
      probeQueue_(scheduler_->makeSerialQueue(probeQueueLabel(), QueuePriority::utility)) {}

DiskMonitorStore::~DiskMonitorStore() {
    mainThread_->close();
}

void DiskMonitorStore::start() {
    if (isStarted_) {
        return;
    }
    isStarted_ = true;
    refresh(false);
    rescheduleTimer();

    const MonotonicTime startTime = scheduler_->now();
    if (makeMonitor_) {
        // Runs on the probe queue: it only measures the time and posts. The
        // first 1.5 s are ignored, which also swallows the burst a watcher may
        // report for the disks already present.
        auto onChange = [weak = weak_from_this(), link = mainThread_, startTime] {
            const auto now = link->now();
            if (!now || *now - startTime <= kStartWindow) {
                return;
            }
            link->post([weak] {
                if (auto self = weak.lock()) {
                    self->scheduleDebouncedRefresh();
                }
            });
        };
        daMonitor_ = makeMonitor_(probeQueue_, std::move(onChange));
        if (daMonitor_) {
            daMonitor_->start();
        }
    }
    if (wakeSource_) {
        wakeObserver_ = wakeSource_->observeWake([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->onWake();
            }
        });
    }
}

void DiskMonitorStore::stop() {
    refreshTimer_.reset();
    debounceWorkItem_.reset();
    if (daMonitor_) {
        daMonitor_->stop();
        daMonitor_.reset();
    }
    wakeObserver_.reset();
    isStarted_ = false;
}

void DiskMonitorStore::onWake() {
    // The wake task is not kept: stop() lets a waiting one finish.
    scheduler_->postAfter(kWakeDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->refresh(false);
        }
    });
}

void DiskMonitorStore::refresh(bool showToast) {
    if (isRefreshing_) {
        return;
    }
    setRefreshing(true);
    // The job owns the provider and the link and holds the store weakly: it
    // may still run after the store is gone.
    probeQueue_->post(
        [provider = provider_, link = mainThread_, weak = weak_from_this(), showToast] {
            DiskListLoad load;
            try {
                load = provider->loadDisks();
            } catch (...) {
                // A provider breaking its promise must not leave the store
                // refreshing forever.
                load = {{}, "the disk provider failed"};
            }
            link->post([weak, load = std::move(load), showToast]() mutable {
                if (auto self = weak.lock()) {
                    self->publish(std::move(load), showToast);
                }
            });
        });
}

void DiskMonitorStore::publish(DiskListLoad load, bool showToast) {
    if (load.failure) {
        // No new list: disks, selection and lastUpdated stay, so nothing
        // looks gone, and no toast claims a refresh that did not happen.
        setRefreshFailure(RefreshFailure{wallClock_(), std::move(*load.failure)});
        setRefreshing(false);
        if (showToast) {
            this->showToast(localizedText(settings_->l10n(), "toast.refresh_failed"));
        }
        return;
    }
    setRefreshFailure(std::nullopt);
    const auto selectedIn = [this](const std::vector<PhysicalDisk>& disks) {
        return selectedDiskID_.has_value() ? std::find_if(disks.begin(), disks.end(),
                                                          [this](const PhysicalDisk& disk) {
                                                              return disk.id == *selectedDiskID_;
                                                          })
                                           : disks.end();
    };
    // The disk on screen, named in case it is gone from the new list: a
    // long name is shortened so that the toast keeps what it says.
    std::optional<std::string> goneName;
    if (const auto shown = selectedIn(disks_); shown != disks_.end()) {
        constexpr std::size_t kNameLength = 40;
        std::string name = safeDisplayText(shown->model.empty() ? shown->id : shown->model);
        if (graphemeCount(name) > kNameLength) {
            name = graphemePrefix(name, kNameLength - 1) + "\u2026";
        }
        goneName = localizedFormat(settings_->l10n(), "toast.disk_gone",
                                   {FormatArg(name), FormatArg(safeDisplayText(shown->id))});
    }
    setDisks(std::move(load.disks));
    const bool selectionPresent = selectedIn(disks_) != disks_.end();
    if (!selectionPresent) {
        setSelectedDiskID(disks_.empty() ? std::nullopt
                                         : std::optional<std::string>(disks_.front().id));
    }
    setLastUpdated(wallClock_());
    setRefreshing(false);
    if (!selectionPresent && goneName) {
        // The window shows another disk now: say why, rather than the count.
        this->showToast(std::move(*goneName));
    } else if (showToast) {
        const auto count = static_cast<std::int64_t>(disks_.size());
        const char* key = count == 1 ? "toast.refreshed_one" : "toast.refreshed_many";
        this->showToast(localizedFormat(settings_->l10n(), key, {FormatArg(count)}));
    }
}

void DiskMonitorStore::rescheduleTimer() {
    refreshTimer_.reset();
    const auto period = timerPeriod(settings_->refreshInterval());
    if (!period) {
        return;
    }
    // The tick posts rather than refreshing in place, so the refresh runs as a
    // task of its own on the main thread.
    refreshTimer_ =
        scheduler_->repeat(*period, [weak = weak_from_this(), scheduler = scheduler_.get()] {
            scheduler->post([weak] {
                if (auto self = weak.lock()) {
                    self->refresh(false);
                }
            });
        });
}

void DiskMonitorStore::scheduleDebouncedRefresh() {
    debounceWorkItem_.reset();
    debounceWorkItem_ = scheduler_->schedule(kDebounceDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->debounceWorkItem_.reset();  // fired: nothing is pending any more
            self->refresh(false);
        }
    });
}

std::optional<PhysicalDisk> DiskMonitorStore::selectedDisk() const {
    if (selectedDiskID_) {
        auto it = std::find_if(disks_.begin(), disks_.end(), [this](const PhysicalDisk& disk) {
            return disk.id == *selectedDiskID_;
        });
        if (it != disks_.end()) {
            return *it;
        }
    }
    if (disks_.empty()) {
        return std::nullopt;
    }
    return disks_.front();
}

void DiskMonitorStore::setSelectedDiskID(std::optional<std::string> id) {
    if (id == selectedDiskID_) {
        return;
    }
    selectedDiskID_ = std::move(id);
    notifier_.notify(Property::selectedDiskID);
}

void DiskMonitorStore::setDisks(std::vector<PhysicalDisk> disks) {
    // Error logs that grew are seen against the list before this one.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(wallClock_().time_since_epoch()).count();
    for (PhysicalDisk& disk : disks) {
        const auto previous =
            std::find_if(disks_.begin(), disks_.end(),
                         [&disk](const PhysicalDisk& old) { return old.id == disk.id; });
        trackErrorLogGrowth(disk, previous == disks_.end() ? nullptr : &*previous, now);
    }
    // The one place the verdicts and temperature levels are worked out:
    // everything that reads the list reads them.
    assessDisks(disks, {settings_->warningTempCelsius(), settings_->warningTempChosen()});
    if (disks == disks_) {
        return;
    }
    disks_ = std::move(disks);
    notifier_.notify(Property::disks);
}

void DiskMonitorStore::setLastUpdated(WallTime time) {
    if (lastUpdated_ == time) {
        return;
    }
    lastUpdated_ = time;
    notifier_.notify(Property::lastUpdated);
}

void DiskMonitorStore::setRefreshing(bool value) {
    if (isRefreshing_ == value) {
        return;
    }
    isRefreshing_ = value;
    notifier_.notify(Property::isRefreshing);
}

void DiskMonitorStore::setToastMessage(std::optional<std::string> message) {
    if (message == toastMessage_) {
        return;
    }
    toastMessage_ = std::move(message);
    notifier_.notify(Property::toastMessage);
}

void DiskMonitorStore::setRefreshFailure(std::optional<RefreshFailure> failure) {
    if (failure == refreshFailure_) {
        return;
    }
    refreshFailure_ = std::move(failure);
    notifier_.notify(Property::refreshFailure);
}

void DiskMonitorStore::showToast(std::string message) {
    setToastMessage(std::move(message));
    toastTask_.reset();
    toastTask_ = scheduler_->schedule(kToastDuration, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->setToastMessage(std::nullopt);
        }
    });
}

namespace {

// Copied values are what the window shows, device texts among them (model,
// serial, volume names); pasted into a terminal they must not steer it. Each
// line is made safe on its own, so a copied block keeps its lines.
std::string safeCopiedText(std::string_view value) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = value.find('\n', start);
        out += safeDisplayText(value.substr(start, end - start));
        if (end == std::string_view::npos) {
            return out;
        }
        out += '\n';
        start = end + 1;
    }
}

}  // namespace

void DiskMonitorStore::copyToClipboard(const std::string& copied) {
    const std::string value = safeCopiedText(copied);
    if (clipboard_) {
        clipboard_->clear();
        clipboard_->setPlainText(value);
    }
    const L10n l10n = settings_->l10n();
    const bool quotable =
        value.find('\n') == std::string::npos && graphemeCount(value) <= kQuotedValueLimit;
    showToast(quotable ? localizedFormat(l10n, "toast.copied_value", {FormatArg(value)})
                       : localizedText(l10n, "toast.copied_generic"));
}

}  // namespace korvane
