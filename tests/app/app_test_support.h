// The delegate over a recorded machine and preferences in memory, with a
// quit that is only counted and a fake tray, on one QApplication for the test
// process.
#pragma once

#include <QRect>
#include <QTest>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_delegate.h"
#include "app/app_environment.h"
#include "settings/memory_defaults_store.h"

// Waits up to 5 s for a condition, as a GoogleTest expectation (QTRY_*
// report to QTest's own result, which GoogleTest never sees).
#define EXPECT_EVENTUALLY(condition) \
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, 5000)) << #condition

namespace korvane::testing {

// The desktop's tray as a test sees it: whether a host runs, the items the
// delegate made, and a click on the live one.
struct FakeTray {
    bool available = true;
    // Where the tray says its items are; empty as on a StatusNotifier tray.
    QRect geometry;
    int itemsCreated = 0;
    int liveItems = 0;
    // Clicks the live item; false when there is none.
    bool click();
    std::function<void()> onActivated;
    // The live item's menu, and choosing one of its lines by title (false
    // when there is no such line).
    std::vector<StatusItemMenuEntry> menu;
    bool choose(const QString& title);
    // The titles in order, "---" where a line separates two.
    std::vector<QString> menuTitles() const;
};

// What a test delegate was given and what it asked for.
struct TestShell {
    std::shared_ptr<InMemoryDefaultsStore> defaults = std::make_shared<InMemoryDefaultsStore>();
    int quitRequests = 0;
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
    std::unique_ptr<AppDelegate> delegate;
};

// A fixture of tests/fixtures, or a machine without disks when the name is
// empty. English unless the defaults say otherwise; a tray host runs, and a
// missing one is looked for every 20 ms. The store gets the Qt
// scheduler and nothing else (no disk events, no wake, no clipboard, no
// history). `adjust` changes the environment before the delegate is made.
std::unique_ptr<TestShell> makeShell(std::string_view fixture,
                                     InMemoryDefaultsStore::Values stored = {},
                                     const std::function<void(AppEnvironment&)>& adjust = {});
// The same with preferences kept in the given store (shell->defaults is then
// unused).
std::unique_ptr<TestShell> makeShellWithDefaults(std::string_view fixture,
                                                 std::shared_ptr<DefaultsStore> defaults);

// Launches and waits until the window is active and the first refresh has
// been published; false (and a test failure) when that does not happen.
bool launchAndSettle(TestShell& shell);

}  // namespace korvane::testing
