/*
 * Runs the application's delegate inside a test, with its surroundings replaced by objects the
 * test can set and read. Both public makers end in one helper, which fills an AppEnvironment with
 * factories and builds the delegate from it; launchAndSettle then starts that delegate. The fake
 * host and its items keep nothing but a shared pointer to one FakeTray, so what the delegate does
 * to its tray icon shows up in the shell, and a test's click or menu choice runs the delegate's
 * callbacks.
 */
#include "tests/app/app_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/vell_main_window.h"
#include "platform/qt/qt_scheduler.h"
#include "probe/recorded/recorded_machine.h"
#include "tests/probe/probe_test_support.h"

namespace korvane::testing {

namespace {

class FakeStatusItem : public StatusItem {
  public:
    FakeStatusItem(std::shared_ptr<FakeTray> tray, std::function<void()> onActivated)
        : tray_(std::move(tray)) {
        ++tray_->itemsCreated;
        ++tray_->liveItems;
        // The tray has one callback and one menu, so it describes a single live item at a time.
        tray_->onActivated = std::move(onActivated);
    }
    ~FakeStatusItem() override {
        --tray_->liveItems;
        // With callback and menu gone, click() and choose() return false after the item is
        // removed; itemsCreated keeps its count.
        tray_->onActivated = nullptr;
        tray_->menu.clear();
    }
    FakeStatusItem(const FakeStatusItem&) = delete;
    FakeStatusItem& operator=(const FakeStatusItem&) = delete;
    QRect geometry() const override { return tray_->geometry; }
    void setMenu(std::vector<StatusItemMenuEntry> entries) override {
        tray_->menu = std::move(entries);
    }

  private:
    std::shared_ptr<FakeTray> tray_;
};

class FakeStatusItemHost : public StatusItemHost {
  public:
    explicit FakeStatusItemHost(std::shared_ptr<FakeTray> tray) : tray_(std::move(tray)) {}
    // Read afresh on each call, so a test can make the tray come or go while the delegate runs.
    bool isTrayAvailable() const override { return tray_->available; }
    std::unique_ptr<StatusItem> createItem(std::function<void()> onActivated) override {
        return std::make_unique<FakeStatusItem>(tray_, std::move(onActivated));
    }

  private:
    std::shared_ptr<FakeTray> tray_;
};

}  // namespace

bool FakeTray::click() {
    if (!onActivated) {
        return false;
    }
    // A copy: the click may remove the item.
    auto activate = onActivated;
    activate();
    return true;
}

bool FakeTray::choose(const QString& title) {
    for (const StatusItemMenuEntry& entry : menu) {
        if (entry.title == title) {
            // A copy: the action may replace the menu.
            auto action = entry.action;
            action();
            // Returning at once matters: the action may have replaced the vector this loop walks.
            // Of two equal titles, the first is chosen.
            return true;
        }
    }
    return false;
}

std::vector<QString> FakeTray::menuTitles() const {
    std::vector<QString> titles;
    for (const StatusItemMenuEntry& entry : menu) {
        // The mark goes before the entry that carries the flag: A, then B with separated set,
        // gives "A", "---", "B".
        if (entry.separated) {
            titles.push_back(QStringLiteral("---"));
        }
        titles.push_back(entry.title);
    }
    return titles;
}

namespace {

std::unique_ptr<TestShell> makeShellWith(std::string_view fixture, std::unique_ptr<TestShell> shell,
                                         std::shared_ptr<DefaultsStore> defaults,
                                         const std::function<void(AppEnvironment&)>& adjust) {
    auto machine = std::make_shared<const RecordedMachine>(
        fixture.empty() ? machineFromJSON(R"({"format": "korvane-machine/1", "entries": []})")
                        : loadFixture(fixture));

    AppEnvironment environment;
    // Each call hands out the same store, so a test sees what the delegate writes.
    environment.makeDefaults = [defaults = std::move(defaults)] { return defaults; };
    environment.preferredLanguages = {"en-US"};
    environment.makeProvider = [machine]() -> std::shared_ptr<const DiskDataProvider> {
        return makeRecordedDiskProvider(machine);
    };
    environment.makeServices = [] {
        DiskMonitorStore::Services services;
        services.scheduler = std::make_shared<QtScheduler>();
        return services;
    };
    // A plain pointer is enough: returning the unique_ptr moves ownership but not the TestShell,
    // so the address stays valid.
    environment.quit = [raw = shell.get()] { ++raw->quitRequests; };
    environment.makeStatusItemHost = [tray = shell->tray]() -> std::unique_ptr<StatusItemHost> {
        return std::make_unique<FakeStatusItemHost>(tray);
    };
    environment.trayWatchInterval = std::chrono::milliseconds(20);
    // Runs after the defaults above, so a test can override any of them. An empty function is
    // skipped, as calling it would throw.
    if (adjust) {
        adjust(environment);
    }
    shell->delegate = std::make_unique<AppDelegate>(std::move(environment));
    return shell;
}

}  // namespace

std::unique_ptr<TestShell> makeShell(std::string_view fixture, InMemoryDefaultsStore::Values stored,
                                     const std::function<void(AppEnvironment&)>& adjust) {
    auto shell = std::make_unique<TestShell>();
    shell->defaults = std::make_shared<InMemoryDefaultsStore>(std::move(stored));
    // Taken before the call below, because arguments have no fixed order and shell could already
    // be moved from when its defaults are read.
    std::shared_ptr<DefaultsStore> defaults = shell->defaults;
    return makeShellWith(fixture, std::move(shell), std::move(defaults), adjust);
}

std::unique_ptr<TestShell> makeShellWithDefaults(std::string_view fixture,
                                                 std::shared_ptr<DefaultsStore> defaults) {
    return makeShellWith(fixture, std::make_unique<TestShell>(), std::move(defaults), {});
}

bool launchAndSettle(TestShell& shell) {
    shell.delegate->applicationDidFinishLaunching();
    VellMainWindow* window = shell.delegate->mainWindow();
    if (window == nullptr) {
        // ASSERT_* returns without a value and can't be used in a function returning bool.
        ADD_FAILURE() << "no main window after launching";
        return false;
    }
    window->activateWindow();
    const bool active = QTest::qWaitForWindowActive(window);
    // The wait runs the event loop, and it runs even if activation failed, so one launch can
    // report both problems.
    const bool published =
        QTest::qWaitFor([&] { return shell.delegate->store()->lastUpdated().has_value(); }, 5000);
    EXPECT_TRUE(active) << "the main window never became active";
    EXPECT_TRUE(published) << "the first refresh never arrived";
    return active && published;
}

}  // namespace korvane::testing
