#include "tests/app/app_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/vell_main_window.h"
#include "platform/qt/qt_scheduler.h"
#include "probe/recorded/recorded_machine.h"
#include "tests/probe/probe_test_support.h"

namespace korvane::testing {

std::unique_ptr<TestShell> makeShell(std::string_view fixture,
                                     InMemoryDefaultsStore::Values stored) {
    auto shell = std::make_unique<TestShell>();
    shell->defaults = std::make_shared<InMemoryDefaultsStore>(std::move(stored));
    auto machine = std::make_shared<const RecordedMachine>(
        fixture.empty() ? machineFromJSON(R"({"format": "korvane-machine/1", "entries": []})")
                        : loadFixture(fixture));

    AppEnvironment environment;
    environment.makeDefaults = [defaults = shell->defaults] { return defaults; };
    environment.preferredLanguages = {"en-US"};
    environment.makeProvider = [machine]() -> std::shared_ptr<const DiskDataProvider> {
        return makeRecordedDiskProvider(machine);
    };
    environment.makeServices = [] {
        DiskMonitorStore::Services services;
        services.scheduler = std::make_shared<QtScheduler>();
        return services;
    };
    environment.quit = [raw = shell.get()] { ++raw->quitRequests; };
    shell->delegate = std::make_unique<AppDelegate>(std::move(environment));
    return shell;
}

bool launchAndSettle(TestShell& shell) {
    shell.delegate->applicationDidFinishLaunching();
    VellMainWindow* window = shell.delegate->mainWindow();
    if (window == nullptr) {
        ADD_FAILURE() << "no main window after launching";
        return false;
    }
    window->activateWindow();
    const bool active = QTest::qWaitForWindowActive(window);
    const bool published =
        QTest::qWaitFor([&] { return shell.delegate->store()->lastUpdated().has_value(); }, 5000);
    EXPECT_TRUE(active) << "the main window never became active";
    EXPECT_TRUE(published) << "the first refresh never arrived";
    return active && published;
}

}  // namespace korvane::testing
