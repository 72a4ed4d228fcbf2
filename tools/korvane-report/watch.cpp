#include "tools/korvane-report/watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/clock_wake_source.h"
#include "platform/linux/vell_disk_arbitration_monitor.h"
#include "settings/memory_defaults_store.h"
#include "store/disk_monitor_store.h"
#include "store/event_loop_scheduler.h"
#include "tools/korvane-report/run.h"

namespace korvane::cli {
namespace {

// The same disk source as a single run, asked again on every refresh. The
// details of the latest probe are kept for the printer (the probe runs on the
// store's queue, the printer on the loop).
class WatchedDisks final : public DiskDataProvider {
  public:
    WatchedDisks(Options options, DriveKnowledgeLookup knowledge)
        : options_(std::move(options)), knowledge_(std::move(knowledge)) {}
    DiskListLoad loadDisks() const override {
        LoadedDisks loaded = cli::loadDisks(options_, knowledge_);
        if (loaded.error || loaded.probeFailure) {
            // The store keeps the last list, and the printer its details.
            return {{}, loaded.error ? std::move(loaded.error) : std::move(loaded.probeFailure)};
        }
        const std::lock_guard lock(mutex_);
        details_ = std::move(loaded.details);
        return {std::move(loaded.disks), std::nullopt};
    }
    DiskDetailsMap details() const {
        const std::lock_guard lock(mutex_);
        return details_;
    }

  private:
    Options options_;
    DriveKnowledgeLookup knowledge_;
    mutable std::mutex mutex_;
    mutable DiskDetailsMap details_;
};

// SIGINT and SIGTERM are blocked in every thread (the mask is set before any
// thread of the watch exists, and threads inherit it) and taken by one thread
// with sigwait, which asks the loop to quit: no handler runs in signal context.
class SignalWaiter {
  public:
    explicit SignalWaiter(EventLoopScheduler& loop) {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
        thread_ = std::thread([this, &loop] {
            int signal = 0;
            while (sigwait(&signals_, &signal) != 0) {
            }
            if (!released_) {
                loop.post([&loop] { loop.quit(); });
            }
            done_ = true;
        });
    }
    ~SignalWaiter() {
        if (!done_) {
            // The loop ended for another reason: wake the waiter ourselves.
            released_ = true;
            pthread_kill(thread_.native_handle(), SIGTERM);
        }
        thread_.join();
        // A second Ctrl-C during shutdown must not kill the process once the
        // mask is lifted: take what is pending first.
        const timespec zero{};
        while (sigtimedwait(&signals_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SignalWaiter(const SignalWaiter&) = delete;
    SignalWaiter& operator=(const SignalWaiter&) = delete;

  private:
    sigset_t signals_{};
    sigset_t previous_{};
    std::atomic<bool> released_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace

int runWatch(const Options& options, const DriveKnowledgeLookup& knowledge, std::FILE* out,
             std::FILE* err) {
    if (options.machineFile) {
        // A refused file is refused once, up front, as in a single run.
        if (auto loaded = loadDisks(options, knowledge); loaded.error) {
            printMessage(err, *loaded.error);
            return kExitUsage;
        }
    }
    std::shared_ptr<AppSettings> settings = loadSettings(options, err);
    const ReportOptions reportOptions = effectiveOptions(*settings, options);
    if (options.warningTempCelsius) {
        // The store judges the temperatures against its preferences; the
        // option holds for this run only and never reaches the stored file.
        auto overridden = std::make_shared<AppSettings>(std::make_shared<InMemoryDefaultsStore>());
        overridden->setRefreshInterval(settings->refreshInterval());
        overridden->setWarningTempCelsius(reportOptions.warningTempCelsius);
        settings = std::move(overridden);
    }

    auto loop = std::make_shared<EventLoopScheduler>();
    SignalWaiter signals(*loop);  // before the store starts any thread

    DiskMonitorStore::Services services;
    services.scheduler = loop;
    // A recorded machine has no device events; this machine does.
    if (!options.machineFile) {
        services.makeMonitor = VellDiskArbitrationMonitor::factory();
    }
    services.wakeSource = std::make_shared<ClockWakeSource>(*loop);
    auto watched = std::make_shared<WatchedDisks>(options, knowledge);
    auto store = DiskMonitorStore::create(settings, watched, std::move(services));

    int status = kExitOk;
    // Printed after the first refresh (even an empty list) and after every
    // refresh whose list differs from the one before.
    bool changed = true;
    bool notedSmartAccess = false;
    bool firstList = true;
    auto onDisks = store->observe(DiskMonitorStore::Property::disks, [&] { changed = true; });
    // A failed probe changes no list, so nothing is printed: it is said
    // instead, once until a refresh brings a list again.
    bool saidFailure = false;
    auto onFailure = store->observe(DiskMonitorStore::Property::refreshFailure, [&] {
        const auto& failure = store->refreshFailure();
        if (failure && !saidFailure) {
            printMessage(err, "cannot read the disks: " + failure->message +
                                  (firstList ? "" : "; the last list stands"));
        }
        saidFailure = failure.has_value();
    });
    auto onUpdated = store->observe(DiskMonitorStore::Property::lastUpdated, [&] {
        if (!changed) {
            return;
        }
        changed = false;
        const bool first = std::exchange(firstList, false);
        auto disks = selectDisks(store->disks(), options.diskId);
        if (!disks) {
            printMessage(err, "no disk with id '" + *options.diskId + "'");
            // Unknown from the start: most likely a typing error, which a
            // watch would otherwise hide. A watched disk that goes away
            // later (unplugged) may come back, so the watch goes on.
            if (first) {
                status = kExitFailure;
                loop->quit();
            }
            return;
        }
        // The note on SMART rights is said once, not with every list.
        if (!options.machineFile && !notedSmartAccess) {
            notedSmartAccess = true;
            if (const auto note = smartAccessNote(*disks, ::geteuid() == 0)) {
                printMessage(err, *note);
            }
        }
        const LocalDateTime now = localDateTime(std::chrono::system_clock::now());
        if (!writeOutput(
                out, err,
                renderOutput(*disks, options.format, reportOptions, now, watched->details()))) {
            status = kExitFailure;
            loop->quit();
        }
    });

    store->start();
    loop->run();
    store->stop();
    onUpdated.reset();
    onFailure.reset();
    onDisks.reset();
    store.reset();  // waits for a probe that is still running
    return status;
}

}  // namespace korvane::cli
