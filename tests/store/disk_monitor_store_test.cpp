/*
 * Drives a DiskMonitorStore through its public interface and checks when it probes for disks, what
 * it publishes and which toast it shows. The store runs on a ManualScheduler, so no test waits in
 * real time: moving the virtual clock fires the delayed work, and a probe stays queued until the
 * background work is run explicitly. A refresh therefore has three visible stages: isRefreshing
 * turns true, the probe calls the provider, and the result is applied by a task on the main
 * thread. The fakes share the fixture's state, so a test can change the disk list, send a disk
 * event or a wake, and then count the calls that reached the provider.
 */
#include "store/disk_monitor_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/localization.h"
#include "store/manual_scheduler.h"
#include "tests/store/store_fakes.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::diskNamed;

// Holds the store under test together with the fakes it was built from. Each test gets a new
// fixture, so the clock starts from zero and the call counts are those of that test alone.
class StoreTest : public ::testing::Test {
  protected:
    // The defaults are filled before AppSettings is built over them, and the provider has its two
    // disks before the store exists. The store is not started here, so tests of start() choose the
    // moment and the others call refresh() directly.
    void SetUp() override {
        defaults->setObject("en", AppSettings::kLanguageKey);
        defaults->setInteger(0, AppSettings::kRefreshIntervalKey);  // manual: no timer noise
        settings = std::make_shared<AppSettings>(defaults);
        provider->setDisks({diskNamed("disk0"), diskNamed("disk1")});
        store = makeStore();
    }

    // Builds a store over the fixture's settings, provider and fakes. An empty factory selects the
    // fake monitor that reports to `monitors`; a factory that is set but returns null stands for a
    // platform without a monitor. Several stores may exist at once, and then they share the
    // provider's call count.
    std::shared_ptr<DiskMonitorStore> makeStore(DiskEventMonitorFactory factory = {}) {
        DiskMonitorStore::Services services;
        services.scheduler = scheduler;
        services.makeMonitor = factory ? std::move(factory) : testing::fakeMonitorFactory(monitors);
        services.wakeSource = wake;
        services.clipboard = clipboard;
        // Wall time is a fixed offset plus the virtual clock, so stamps move only when a test
        // advances the scheduler and can be compared exactly. The lambda holds a raw pointer:
        // `scheduler` is declared before `store`, so the fixture releases the store first.
        services.wallClock = [clock = scheduler.get()] {
            return WallTime{} + std::chrono::hours(24 * 365 * 50) +
                   std::chrono::duration_cast<WallClock::duration>(clock->elapsed());
        };
        return DiskMonitorStore::create(settings, provider, std::move(services));
    }

    // Lets a probe in flight finish and its result arrive on the main thread.
    void settle() {
        // The order matters: the probe posts its result to the main thread, so running the main
        // tasks first would leave that result waiting.
        scheduler->runBackground();
        scheduler->run();
    }
    // A disk event as the platform delivers it: the handler on the probe queue,
    // then whatever it posted to the main thread.
    void diskEvent() {
        monitors->fire();
        settle();
    }
    // Moves the virtual clock to `t` after the scheduler was made.
    void at(Duration t) { scheduler->advance(t - scheduler->elapsed()); }

    // Looks the text up through the current settings, so the expected value follows the language
    // in force at the time of the call.
    std::string text(std::string_view key, std::vector<FormatArg> args = {}) const {
        return args.empty() ? localizedText(settings->l10n(), key)
                            : localizedFormat(settings->l10n(), key, args);
    }

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<testing::MemoryDefaults> defaults = std::make_shared<testing::MemoryDefaults>();
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<testing::ScriptedProvider> provider =
        std::make_shared<testing::ScriptedProvider>();
    std::shared_ptr<testing::MonitorLog> monitors = std::make_shared<testing::MonitorLog>();
    std::shared_ptr<testing::FakeWakeSource> wake = std::make_shared<testing::FakeWakeSource>();
    std::shared_ptr<testing::RecordingClipboard> clipboard =
        std::make_shared<testing::RecordingClipboard>();
    // Declared last, so it is destroyed before the scheduler and the fakes it works with.
    std::shared_ptr<DiskMonitorStore> store;
};

// Counts the notifications of one property.
struct Counter {
    // The callback captures this, so a Counter must stay where it was constructed. Notifications
    // sent before its construction are not counted, which is why tests create it just before the
    // step they measure.
    Counter(DiskMonitorStore& store, DiskMonitorStore::Property property)
        : subscription(store.observe(property, [this] { ++count; })) {}
    int count = 0;
    // Declared after `count`, so the counter is initialised before a callback can come and the
    // subscription ends before the counter goes away.
    Subscription subscription;
};

TEST_F(StoreTest, ProbeQueueIsSerialUtilityAndNamedAfterTheApplication) {
    EXPECT_EQ(store->probeQueue().label(), "io.korvane.Korvane.probe");
    ASSERT_EQ(scheduler->queues().size(), 1u);
    EXPECT_EQ(scheduler->queues()[0].second, QueuePriority::utility);
}

// The second request arrives while the first is still in flight and joins it instead of queuing
// another probe. The counts returned by the scheduler show this: one background task and then one
// main task for two calls.
TEST_F(StoreTest, TwoUserRefreshesDuringOneProbeGiveOneProbeOnePublicationOneToast) {
    Counter disks(*store, DiskMonitorStore::Property::disks);
    Counter toasts(*store, DiskMonitorStore::Property::toastMessage);
    store->refresh(true);
    EXPECT_TRUE(store->isRefreshing());
    store->refresh(true);
    EXPECT_EQ(scheduler->runBackground(), 1u);
    EXPECT_EQ(provider->calls(), 1);
    EXPECT_TRUE(store->disks().empty());  // nothing is applied off the main thread
    EXPECT_EQ(scheduler->run(), 1u);
    EXPECT_FALSE(store->isRefreshing());
    EXPECT_EQ(store->disks().size(), 2u);
    EXPECT_EQ(disks.count, 1);
    EXPECT_EQ(toasts.count, 1);
    EXPECT_EQ(store->toastMessage(), text("toast.refreshed_many", {std::int64_t{2}}));
    // A second probe held back until the first had finished would show up here.
    EXPECT_EQ(scheduler->pendingBackground(), 0u);
}

// English has a singular for 1 and uses the plural for 0, while the Chinese text has one form for
// every count.
TEST_F(StoreTest, RefreshToastNamesTheDiskCountInTheChosenLanguage) {
    struct Case {
        AppLanguage language;
        std::size_t disks;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {AppLanguage::en, 0, "Refreshed 0 disks"},   {AppLanguage::en, 1, "Refreshed 1 disk"},
        {AppLanguage::en, 3, "Refreshed 3 disks"},   {AppLanguage::zhHans, 0, "已刷新 0 个磁盘"},
        {AppLanguage::zhHans, 1, "已刷新 1 个磁盘"}, {AppLanguage::zhHans, 3, "已刷新 3 个磁盘"},
    };
    for (const auto& c : cases) {
        settings->setLanguage(c.language);
        std::vector<PhysicalDisk> disks;
        for (std::size_t i = 0; i < c.disks; ++i) {
            disks.push_back(diskNamed("disk" + std::to_string(i)));
        }
        provider->setDisks(disks);
        // Without this, going from the three-disk case to the empty one would remove the selected
        // disk0, and the toast would name that disk instead of the count.
        store->setSelectedDiskID(std::nullopt);  // no disk on screen to be gone
        store->refresh(true);
        settle();
        EXPECT_EQ(store->toastMessage(), c.expected);
    }
}

TEST_F(StoreTest, RefreshWithoutToastShowsNone) {
    store->refresh(false);
    settle();
    EXPECT_EQ(store->disks().size(), 2u);
    EXPECT_FALSE(store->toastMessage());
}

// The selection is set before the first refresh, so each case shows how an id is reconciled with
// the list that then arrives.
TEST_F(StoreTest, SelectionFollowsTheRules) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::vector<std::string> ids;
        std::optional<std::string> after;
        std::optional<std::string> selectedDisk;
    };
    const std::vector<Case> cases = {
        {"first refresh selects the first disk",
         std::nullopt,
         {"disk4", "disk2"},
         "disk4",
         "disk4"},
        {"kept when still present, even if moved", "disk2", {"disk4", "disk2"}, "disk2", "disk2"},
        {"moves to the first when removed", "disk9", {"disk4", "disk2"}, "disk4", "disk4"},
        {"none when every disk is gone", "disk4", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new store for each case starts with an empty list, so no case inherits the disks or
        // the selection of the one before.
        auto fresh = makeStore();
        fresh->setSelectedDiskID(c.before);
        std::vector<PhysicalDisk> list;
        for (const auto& id : c.ids) {
            list.push_back(diskNamed(id));
        }
        provider->setDisks(list);
        fresh->refresh(false);
        settle();
        EXPECT_EQ(fresh->selectedDiskID(), c.after) << c.name;
        const auto selected = fresh->selectedDisk();
        EXPECT_EQ(selected ? std::optional<std::string>(selected->id) : std::nullopt,
                  c.selectedDisk)
            << c.name;
    }
}

// The disk on screen going from the list moves the window to another one:
// a toast says why, in place of the refresh's count.
TEST_F(StoreTest, ASelectedDiskThatIsGoneIsNamedInAToast) {
    // The store needs a published list that contains disk1 before the disk can go missing from it.
    store->refresh(false);
    settle();
    store->setSelectedDiskID("disk1");
    // The notice appears for a background refresh as well as for a requested one, and in the
    // second case it takes the place of the count.
    for (const bool userRefresh : {false, true}) {
        SCOPED_TRACE(userRefresh);
        auto gone = diskNamed("disk1");
        provider->setDisks({diskNamed("disk0")});
        store->refresh(userRefresh);
        settle();
        EXPECT_EQ(store->selectedDiskID(), "disk0");
        EXPECT_EQ(store->toastMessage(), gone.model + " (disk1) is no longer connected");
        // Back again and chosen again, for the second round.
        provider->setDisks({diskNamed("disk0"), gone});
        // disk0 was selected when disk1 went, and it is still present, so the return of disk1 does
        // not move the selection. The test has to choose disk1 again.
        store->refresh(false);
        settle();
        store->setSelectedDiskID("disk1");
    }
    // A long name is shortened, so that the toast keeps its point.
    auto longName = diskNamed("disk1");
    longName.model = std::string(300, 'M');
    provider->setDisks({diskNamed("disk0"), longName});
    // This refresh publishes the long model name while disk1 is selected. The toast after the next
    // refresh must take the name from this earlier list, since the new one no longer has the disk.
    store->refresh(false);
    settle();
    provider->setDisks({diskNamed("disk0")});
    store->refresh(false);
    settle();
    // The 300 characters are cut to 39 and an ellipsis, 40 in all, and the id and the rest of the
    // sentence stay whole.
    EXPECT_EQ(store->toastMessage(),
              std::string(39, 'M') + "\u2026 (disk1) is no longer connected");
    provider->setDisks({diskNamed("disk0"), diskNamed("disk1")});
    store->refresh(false);
    settle();
    store->setSelectedDiskID("disk1");

    // Another disk going says nothing; nor does a selection the list never had.
    scheduler->advance(10s);
    // The ten seconds have cleared the earlier toast, so one seen now would be new. disk0 goes
    // while the selected disk1 stays.
    provider->setDisks({diskNamed("disk1")});
    store->refresh(false);
    settle();
    EXPECT_FALSE(store->toastMessage());
    // This id was in no published list, so there is no disk whose loss could be reported.
    store->setSelectedDiskID("elsewhere");
    store->refresh(false);
    settle();
    EXPECT_FALSE(store->toastMessage());
}

// An id that is not in the list is accepted as the selection, and the lookup then answers with the
// first disk instead of nothing.
TEST_F(StoreTest, SelectedDiskFallsBackToTheFirstForAnUnknownSelection) {
    store->refresh(false);
    settle();
    store->setSelectedDiskID("gone");
    ASSERT_TRUE(store->selectedDisk());
    EXPECT_EQ(store->selectedDisk()->id, "disk0");
    store->setSelectedDiskID("disk1");
    EXPECT_EQ(store->selectedDisk()->id, "disk1");
}

// Observers of the list hear of a change in content, not of a refresh as such, while lastUpdated
// moves with each successful refresh.
TEST_F(StoreTest, EqualListNotifiesNoObserverOfDisksButStampsLastUpdated) {
    store->refresh(false);
    settle();
    const auto firstStamp = store->lastUpdated();
    Counter disks(*store, DiskMonitorStore::Property::disks);
    Counter selection(*store, DiskMonitorStore::Property::selectedDiskID);
    Counter updated(*store, DiskMonitorStore::Property::lastUpdated);
    Counter refreshing(*store, DiskMonitorStore::Property::isRefreshing);
    scheduler->advance(1s);
    store->refresh(false);
    settle();
    EXPECT_EQ(disks.count, 0);
    EXPECT_EQ(selection.count, 0);
    EXPECT_EQ(updated.count, 1);
    EXPECT_EQ(refreshing.count, 2);  // on and off again
    EXPECT_EQ(*store->lastUpdated() - *firstStamp, 1s);

    auto changed = diskNamed("disk1");
    // The ids and their order are as before, so the comparison must cover the disks' fields and
    // not just their ids.
    changed.firmwareRevision = "2.0";
    provider->setDisks({diskNamed("disk0"), changed});
    store->refresh(false);
    settle();
    EXPECT_EQ(disks.count, 1);
}

// The second call must not add a probe, a monitor or a wake registration, because each of them
// would double the later refreshes.
TEST_F(StoreTest, StartRefreshesOnceAndASecondStartDoesNothing) {
    store->start();
    store->start();
    settle();
    EXPECT_EQ(provider->calls(), 1);
    EXPECT_EQ(monitors->created, 1);
    EXPECT_EQ(monitors->starts, 1);
    EXPECT_EQ(wake->registrations(), 1);
    EXPECT_FALSE(store->toastMessage());
}

// An event counts only when more than 1.5 s have passed since start(), which has already asked for
// a refresh of its own.
TEST_F(StoreTest, DiskEventsInsideTheStartWindowAreIgnored) {
    store->start();
    settle();
    at(1s);
    diskEvent();
    at(1500ms);  // exactly 1.5 s is still inside: the window is strict
    diskEvent();
    EXPECT_FALSE(store->hasPendingDebounce());
    // Long after any debounce would have fired, the only provider call is still the one from
    // start().
    at(30s);
    settle();
    EXPECT_EQ(provider->calls(), 1);
}

// An event at 2.0 s arms a 500 ms debounce, due at 2.5 s. One nanosecond earlier nothing may have
// begun, which fixes the delay exactly.
TEST_F(StoreTest, DiskEventAfterTheStartWindowRefreshesHalfASecondLater) {
    store->start();
    settle();
    at(2s);
    diskEvent();
    at(2500ms - 1ns);
    EXPECT_FALSE(store->isRefreshing());
    at(2500ms);
    // Advancing the clock starts the refresh but does not run its probe, so isRefreshing stays
    // true here until settle().
    EXPECT_TRUE(store->isRefreshing());
    settle();
    EXPECT_EQ(provider->calls(), 2);
    EXPECT_FALSE(store->toastMessage());
}

TEST_F(StoreTest, BurstOfEventsGivesOneRefreshHalfASecondAfterTheLast) {
    store->start();
    settle();
    for (const auto t : {2000ms, 2200ms, 2400ms}) {
        at(t);
        diskEvent();
        EXPECT_FALSE(store->isRefreshing());
    }
    at(2900ms - 1ns);
    EXPECT_FALSE(store->isRefreshing());
    at(2900ms);
    EXPECT_TRUE(store->isRefreshing());
    settle();
    at(10s);
    settle();
    // One call comes from start() and one from the whole burst; the time up to 10 s shows that no
    // second refresh trails behind.
    EXPECT_EQ(provider->calls(), 2);
}

TEST_F(StoreTest, EventWaitingBehindAProbeIsTimedWhenItRuns) {
    // The queue is serial: an event that arrives during a probe is handled
    // after it, and the start window is measured then.
    store->start();
    at(1s);
    // The event is raised at 1.0 s, inside the start window, but its handler cannot run until the
    // probe ahead of it is done. Judged by the time it was raised, it would be ignored.
    monitors->fire();  // queued behind the start probe
    at(2s);
    settle();  // probe, then the handler at 2.0 s
    EXPECT_TRUE(store->hasPendingDebounce());
    at(2500ms);
    EXPECT_TRUE(store->isRefreshing());
}

// A wake at 10 s leads to a refresh at 12 s, and as nobody asked for it, it shows no toast.
TEST_F(StoreTest, WakeRefreshesTwoSecondsLaterWithoutToast) {
    store->start();
    settle();
    at(10s);
    wake->wake();
    at(12s - 1ns);
    EXPECT_FALSE(store->isRefreshing());
    at(12s);
    EXPECT_TRUE(store->isRefreshing());
    settle();
    EXPECT_EQ(provider->calls(), 2);
    EXPECT_FALSE(store->toastMessage());
}

TEST_F(StoreTest, ManualHasNoTimerAndSwitchingToOneMinuteFirstTicksSixtySecondsLater) {
    store->start();
    settle();
    EXPECT_FALSE(store->hasTimer());
    at(20min);
    settle();
    EXPECT_EQ(provider->calls(), 1);

    // The timer is made when the setting changes, without another start(), and its period counts
    // from that moment: set at 20 min, it first ticks at 21 min.
    settings->setRefreshInterval(RefreshIntervalOption::oneMinute);
    EXPECT_TRUE(store->hasTimer());
    at(21min - 1ns);
    EXPECT_FALSE(store->isRefreshing());
    at(21min);
    EXPECT_TRUE(store->isRefreshing());
    settle();
    at(22min);
    settle();
    // One call from start() and one for each tick, at 21 and 22 minutes.
    EXPECT_EQ(provider->calls(), 3);

    settings->setRefreshInterval(RefreshIntervalOption::manual);
    EXPECT_FALSE(store->hasTimer());
    at(40min);
    settle();
    EXPECT_EQ(provider->calls(), 3);
}

// Assigning an equal value still restarts the timer. Set at 0 s and again at 50 s, it ticks at 110
// s and not at 60 s. The store is never started here, so the timer follows the setting alone.
TEST_F(StoreTest, AssigningTheSameIntervalRestartsThePeriod) {
    settings->setRefreshInterval(RefreshIntervalOption::oneMinute);
    at(50s);
    settings->setRefreshInterval(RefreshIntervalOption::oneMinute);
    at(110s - 1ns);
    EXPECT_FALSE(store->isRefreshing());
    at(110s);
    EXPECT_TRUE(store->isRefreshing());
}

TEST_F(StoreTest, TimerPeriodsFollowThePreference) {
    const std::vector<std::pair<RefreshIntervalOption, Duration>> cases = {
        {RefreshIntervalOption::oneMinute, 60s},
        {RefreshIntervalOption::fiveMinutes, 300s},
        {RefreshIntervalOption::tenMinutes, 600s},
    };
    for (const auto& [option, period] : cases) {
        // A new option has to replace the running timer. The five-minute case begins at 60 s, and
        // a one-minute timer left over would tick at 120 s, well before the expected 360 s.
        settings->setRefreshInterval(option);
        const Duration begin = scheduler->elapsed();
        at(begin + period - 1ns);
        EXPECT_FALSE(store->isRefreshing()) << rawValue(option);
        at(begin + period);
        EXPECT_TRUE(store->isRefreshing()) << rawValue(option);
        // Finishes the probe, so that isRefreshing is false again before the next period is
        // measured.
        settle();
    }
}

TEST_F(StoreTest, StopEndsEverythingAndStartBuildsItAnew) {
    settings->setRefreshInterval(RefreshIntervalOption::oneMinute);
    store->start();
    settle();
    store->stop();
    EXPECT_FALSE(store->isStarted());
    EXPECT_FALSE(store->hasTimer());
    EXPECT_FALSE(store->hasMonitor());
    EXPECT_EQ(monitors->stops, 1);
    EXPECT_EQ(monitors->live, 0);
    EXPECT_EQ(wake->live(), 0);
    // No registration is left after stop(), so this wake reaches nobody, and the ten minutes that
    // follow would also reveal a timer still running.
    wake->wake();
    at(10min);
    settle();
    EXPECT_EQ(provider->calls(), 1);

    store->start();
    EXPECT_TRUE(store->isRefreshing());  // a new refresh
    settle();
    EXPECT_EQ(provider->calls(), 2);
    EXPECT_EQ(monitors->created, 2);
    EXPECT_EQ(monitors->live, 1);
    EXPECT_EQ(wake->registrations(), 2);
    EXPECT_EQ(wake->live(), 1);
    EXPECT_TRUE(store->hasTimer());
    // A new start time: the window counts from the second start.
    at(10min + 1s);
    diskEvent();
    EXPECT_FALSE(store->hasPendingDebounce());
    at(10min + 2s);
    diskEvent();
    EXPECT_TRUE(store->hasPendingDebounce());
    // A new timer: first tick one period after the second start.
    at(11min - 1ns);
    // The debounce armed at 10 min 2 s fired half a second later, while the clock moved; settle()
    // now runs its probe, so that isRefreshing is false before the tick is checked.
    settle();
    EXPECT_EQ(provider->calls(), 3);  // the debounced one
    at(11min);
    EXPECT_TRUE(store->isRefreshing());
}

// At 2 s three things are waiting: the debounce due at 2.5 s, the wake refresh due at 4 s and the
// toast due to clear at 4.1 s. Only the first is dropped by stop().
TEST_F(StoreTest, StopCancelsThePendingDebounceButNotAWaitingWakeOrTheToast) {
    store->start();
    settle();
    at(2s);
    diskEvent();
    wake->wake();
    store->showToast("hello");
    store->stop();
    at(2500ms);
    EXPECT_FALSE(store->isRefreshing());
    at(4s);
    EXPECT_TRUE(store->isRefreshing());  // the wake task was already waiting
    EXPECT_EQ(store->toastMessage(), "hello");
    at(4100ms);
    EXPECT_FALSE(store->toastMessage());
}

// stop() ends what would trigger further refreshes but does not discard a probe already queued.
// Its result must still arrive, or isRefreshing would stay true.
TEST_F(StoreTest, ProbeStartedBeforeStopStillPublishes) {
    store->start();
    store->stop();
    settle();
    EXPECT_EQ(store->disks().size(), 2u);
    EXPECT_FALSE(store->isRefreshing());
}

TEST_F(StoreTest, WithoutAMonitorTimerWakeAndRequestsStillRefresh) {
    // Assigning to `store` releases the one from SetUp, whose own timer would otherwise add calls
    // to the shared provider. The factory is set but returns null, and start() has to cope with
    // that.
    store = makeStore([](std::shared_ptr<SerialQueue>, std::function<void()>) {
        return std::unique_ptr<DiskEventMonitor>();
    });
    settings->setRefreshInterval(RefreshIntervalOption::oneMinute);
    store->start();
    settle();
    EXPECT_FALSE(store->hasMonitor());
    at(60s);
    settle();
    wake->wake();
    at(62s);
    settle();
    store->refresh(true);
    settle();
    // The four calls are start(), the timer at 60 s, the wake two seconds later and the request.
    EXPECT_EQ(provider->calls(), 4);
}

// Leaves one of each kind of deferred work waiting: the timer, the probe result, the posted event,
// the delayed wake refresh and the clearing of the toast. None may keep the store alive or touch
// it afterwards.
TEST_F(StoreTest, DeferredActionsDoNothingOnceTheStoreIsGone) {
    settings->setRefreshInterval(RefreshIntervalOption::oneMinute);
    store->start();
    at(2s);
    monitors->fire();
    wake->wake();
    store->showToast("bye");
    scheduler->runBackground();  // the probe result and the event's post wait on the main thread
    std::weak_ptr<DiskMonitorStore> weak = store;
    store.reset();
    // Fails if a waiting task or an observer holds a strong reference to the store.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(monitors->live, 0);
    at(1h);
    settle();
    settings->setRefreshInterval(RefreshIntervalOption::fiveMinutes);  // the hook finds no store
    // A timer made by the interval change would be waiting here. The one provider call is the
    // probe that ran before the store went.
    EXPECT_EQ(scheduler->pendingMain(), 0u);
    EXPECT_EQ(provider->calls(), 1);
}

// A toast stays for 2.1 s. The first would clear at 2.1 s, but the second, shown at 1 s, must last
// until 3.1 s, so the clearing set up for the first may not act on its successor.
TEST_F(StoreTest, ToastStaysItsFullTimeAndAReplacedOneNeverClearsTheNewer) {
    Counter toasts(*store, DiskMonitorStore::Property::toastMessage);
    store->showToast("first");
    at(1s);
    store->showToast("second");
    at(3100ms - 1ns);
    EXPECT_EQ(store->toastMessage(), "second");
    at(3100ms);
    EXPECT_FALSE(store->toastMessage());
    EXPECT_EQ(toasts.count, 3);  // first, second, none
}

// Showing an equal text notifies nobody but does extend the time: shown at 0 s and again at 2 s,
// it clears at 4.1 s and not at 2.1 s.
TEST_F(StoreTest, SameToastTwiceKeepsTheTextAndRestartsTheTime) {
    Counter toasts(*store, DiskMonitorStore::Property::toastMessage);
    store->showToast("same");
    at(2s);
    store->showToast("same");
    at(4100ms - 1ns);
    EXPECT_EQ(store->toastMessage(), "same");
    EXPECT_EQ(toasts.count, 1);
    at(4100ms);
    EXPECT_FALSE(store->toastMessage());
}

// The value is quoted in the toast if it has at most 28 characters and no line break; otherwise
// the toast is generic. The clipboard receives the value in either case.
TEST_F(StoreTest, CopyQuotesShortSingleLineValuesOnly) {
    const std::string e_acute = "e\xCC\x81";  // e + combining acute: one character
    std::string combining28;
    // Gives 28 visible characters in 84 bytes, so counting bytes or code points would wrongly put
    // it over the limit.
    for (int i = 0; i < 28; ++i) {
        combining28 += e_acute;
    }
    struct Case {
        std::string value;
        bool quoted;
    };
    const std::vector<Case> cases = {
        {"Samsung SSD 990 PRO 2TB", true},  // 23 characters
        {std::string(28, 'x'), true},       // the limit
        {std::string(29, 'x'), false},      // one over
        {combining28, true},                // 56 code points, 28 characters
        {"line one\nline", false},          // short, but two lines
        {"", true},                         // the empty text is copied too
    };
    for (const auto& c : cases) {
        clipboard->operations.clear();
        store->copyToClipboard(c.value);
        // The clipboard is cleared before each set, and the empty value goes through the same two
        // steps.
        EXPECT_EQ(clipboard->operations, (std::vector<std::string>{"clear", "set"}));
        EXPECT_EQ(clipboard->text, c.value);
        const std::string expected =
            c.quoted ? text("toast.copied_value", {c.value}) : text("toast.copied_generic");
        EXPECT_EQ(store->toastMessage(), expected) << c.value;
    }
}

TEST_F(StoreTest, CopyToastSpeaksTheChosenLanguage) {
    struct Case {
        AppLanguage language;
        std::string value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {AppLanguage::en, "S4EWNX0R123456", "Copied “S4EWNX0R123456”"},
        {AppLanguage::en, std::string(29, 'x'), "Copied to clipboard"},
        {AppLanguage::zhHans, "S4EWNX0R123456", "已复制“S4EWNX0R123456”"},
        {AppLanguage::zhHans, std::string(29, 'x'), "已复制到剪贴板"},
    };
    // The same store is used throughout, so the toast's language must be looked up at the time of
    // the copy and not when the store is made.
    for (const auto& c : cases) {
        settings->setLanguage(c.language);
        store->copyToClipboard(c.value);
        EXPECT_EQ(store->toastMessage(), c.expected);
    }
}

// A device text reaches the clipboard and the toast safe to show, each line
// on its own, so a copied block keeps its lines.
TEST_F(StoreTest, CopiedDeviceTextsCannotSteerATerminal) {
    // Each control character is replaced by one U+FFFD, and the printable text around it stays.
    // The result has 20 characters, so the toast quotes it, and it quotes the replaced form.
    store->copyToClipboard("Evil\x1b]52;c;aGk=\x07 SSD");
    EXPECT_EQ(clipboard->text, "Evil\uFFFD]52;c;aGk=\uFFFD SSD");
    EXPECT_EQ(store->toastMessage(), text("toast.copied_value", {clipboard->text.value_or("")}));
    // The line feed is kept although it is a control character, while the bidirectional override
    // at the end is replaced.
    store->copyToClipboard("one\x1b[2J\ntwo\u202E");
    EXPECT_EQ(clipboard->text, "one\uFFFD[2J\ntwo\uFFFD");
}

// A probe that fails ends the refresh: the last list, the selection and the
// time of the last refresh stay (nothing observing the list or the time hears
// of it, so no notification closes and no sample is recorded), the failure is
// said, a requested refresh says it failed, and the next refresh runs. A
// provider that throws, against its promise, is a failure too.
TEST_F(StoreTest, AFailedProbeKeepsTheLastListAndSaysSo) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "says so");
        // The second round begins with the provider working again and both disks present, so both
        // kinds of failure start from the same state.
        provider->failWith(std::nullopt);
        provider->setDisks({diskNamed("disk0"), diskNamed("disk1")});
        store->refresh(false);
        settle();
        store->setSelectedDiskID("disk1");
        const auto before = store->disks();
        const auto stamped = store->lastUpdated();
        ASSERT_EQ(before.size(), 2u);
        ASSERT_EQ(store->refreshFailure(), std::nullopt);
        // Lets the toast of the previous round run out and separates the time of the failure from
        // the stamp of the last good refresh.
        at(scheduler->elapsed() + 1min);
        Counter disks(*store, DiskMonitorStore::Property::disks);
        Counter updated(*store, DiskMonitorStore::Property::lastUpdated);
        Counter failures(*store, DiskMonitorStore::Property::refreshFailure);
        provider->failWith("device registry gone", throws);
        for (const bool toast : {false, true}) {
            store->refresh(toast);
            settle();
            EXPECT_FALSE(store->isRefreshing());
            EXPECT_EQ(store->disks(), before);
            EXPECT_EQ(store->selectedDiskID(), "disk1");
            EXPECT_EQ(store->lastUpdated(), stamped);
            ASSERT_TRUE(store->refreshFailure());
            // An exception's own text is not passed on; a fixed message takes its place, while a
            // reported failure keeps the provider's words.
            EXPECT_EQ(store->refreshFailure()->message,
                      throws ? "the disk provider failed" : "device registry gone");
            EXPECT_EQ(store->refreshFailure()->time, store->wallTime());
            EXPECT_EQ(store->toastMessage(),
                      toast ? std::optional(text("toast.refresh_failed")) : std::nullopt);
        }
        EXPECT_EQ(disks.count, 0);
        EXPECT_EQ(updated.count, 0);
        // Both failures fall at the same virtual time with the same message, so the second equals
        // the first and is not announced.
        EXPECT_EQ(failures.count, 1) << "the same failure at the same time is one change";

        provider->failWith(std::nullopt);
        // The selected disk stays: the toast is the refresh's.
        provider->setDisks({diskNamed("disk1")});
        store->refresh(true);
        settle();
        EXPECT_EQ(store->refreshFailure(), std::nullopt);
        // The second change is the successful refresh clearing the failure.
        EXPECT_EQ(failures.count, 2);
        ASSERT_EQ(store->disks().size(), 1u);
        EXPECT_EQ(store->disks()[0].id, "disk1");
        EXPECT_EQ(store->toastMessage(), text("toast.refreshed_one", {std::int64_t{1}}));
    }
    // Each round makes four calls: one good refresh, two failures and one recovery.
    EXPECT_EQ(provider->calls(), 8);
}

// The verdicts and temperature levels are worked out when the list is
// published, and again when the warning temperature changes: until the user
// chooses one, a disk's own applies.
TEST_F(StoreTest, PublishesEachDiskWithItsVerdictAndTemperatureLevel) {
    PhysicalDisk hot = diskNamed("disk0");
    NVMeSmartSnapshot smart;
    // The snapshot holds kelvin and the level is judged in Celsius: 330 K is 57 °C.
    smart.temperatureKelvin = 273 + 57;
    smart.availableSpare = 100;
    smart.percentageUsed = 75;
    hot.smart = smart;
    PhysicalDisk ownLimit = diskNamed("disk1");
    // Set after the first disk took its copy of the snapshot, so only disk1 carries a limit of its
    // own. At 57 °C, disk1 is normal against its 70 °C, while disk0 is warm by the standard limit.
    smart.warningCompositeTempKelvin = 273 + 70;
    ownLimit.smart = smart;
    provider->setDisks({hot, ownLimit});
    store->refresh(false);
    settle();
    ASSERT_EQ(store->disks().size(), 2u);
    EXPECT_EQ(store->disks()[0].verdict.severity, StatusSeverity::caution);
    // Health is what remains of the rated wear: 100 less the 75 percent used.
    EXPECT_EQ(store->disks()[0].verdict.healthPercent, 25);
    EXPECT_EQ(store->disks()[0].temperature.celsius, 57);
    EXPECT_EQ(store->disks()[0].temperature.level, TemperatureLevel::warm);
    EXPECT_EQ(store->disks()[0].temperature.warningSource, WarningTemperatureSource::standard);
    EXPECT_EQ(store->disks()[1].temperature.level, TemperatureLevel::normal);
    EXPECT_EQ(store->disks()[1].temperature.warningCelsius, 70);
    EXPECT_EQ(store->disks()[1].temperature.warningSource, WarningTemperatureSource::disk);

    Counter disks(*store, DiskMonitorStore::Property::disks);
    // No refresh is requested and no probe is run: the levels are worked out again from the
    // published list. The chosen 55 °C overrides both the standard limit and disk1's own 70 °C, so
    // 57 °C is high for both, and the whole list is announced once.
    settings->setWarningTempCelsius(55);
    EXPECT_EQ(disks.count, 1);
    for (const PhysicalDisk& disk : store->disks()) {
        EXPECT_EQ(disk.temperature.level, TemperatureLevel::high);
        EXPECT_EQ(disk.temperature.warningCelsius, 55);
        EXPECT_EQ(disk.temperature.warningSource, WarningTemperatureSource::chosen);
    }
    settings->setWarningTempCelsius(55);
    EXPECT_EQ(disks.count, 1) << "the same warning temperature changes nothing";
}

TEST_F(StoreTest, NoDebounceIsPendingOnceItHasFired) {
    store->start();
    settle();
    at(2s);
    diskEvent();
    EXPECT_TRUE(store->hasPendingDebounce());
    at(2500ms);
    // The pending mark must be cleared when the debounce fires and not when the probe ends, as the
    // refresh it started is still in flight here.
    EXPECT_FALSE(store->hasPendingDebounce());
    EXPECT_TRUE(store->isRefreshing());
    settle();
    // A new event arms it again.
    at(3s);
    diskEvent();
    EXPECT_TRUE(store->hasPendingDebounce());
}

}  // namespace
}  // namespace korvane
