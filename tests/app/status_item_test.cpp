// The tray item and its popover: the item's drawing, and the delegate over a
// fake tray (installing, toggling, the popover's callbacks, and a desktop
// without a tray host).
#include "app/status_item.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWindow>

#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/vell_main_window.h"
#include "tests/app/app_test_support.h"
#include "views/main_window_view.h"
#include "views/menubar_popover_view.h"
#include "views/settings_view.h"

namespace korvane {
namespace {

using testing::launchAndSettle;
using testing::makeShell;

// The machine descriptions that makeShell loads. The test that chooses the second row needs the
// one with at least two disks.
constexpr const char* kLaptop = "laptop-internal-nvme-apfs.machine.json";
constexpr const char* kSeveralDisks = "usb-stick-card-reader-small-devices.machine.json";

// Whether the open settings sheet shows a text (its labels are named by it).
bool settingsSheetShows(AppDelegate& delegate, const QString& text) {
    // No open sheet gives false as well, so a check that a text is absent proves something only
    // once the sheet is known to be open.
    SettingsView* sheet = delegate.mainWindow()->view()->settingsSheet();
    if (sheet == nullptr) {
        return false;
    }
    // The search goes through children at every depth and wants the whole text to match. It
    // doesn't ask whether the label is visible.
    for (const QWidget* child : sheet->findChildren<QWidget*>()) {
        if (child->accessibleName() == text) {
            return true;
        }
    }
    return false;
}

// The preference is placed in the defaults before launch, so the delegate starts with it rather
// than seeing it change.
InMemoryDefaultsStore::Values keptInMenuBar(bool keep) {
    return {{AppSettings::kKeepInMenuBarKey, DefaultsValue{keep}}};
}

TEST(StatusItemDrawing, MonochromeInThePanelsTintOrTheWindowText) {
    QPalette palette;
    // A blue that is neither black nor white, so a result taken from the palette can't be confused
    // with one derived from the tint.
    palette.setColor(QPalette::WindowText, QColor(0x33, 0x66, 0x99));
    // The tint only decides between white and black: a light one gives white, a dark one black,
    // and its own shade is not kept.
    EXPECT_EQ(statusItemColor(QColor(0xee, 0xee, 0xee), palette), QColor(Qt::white));
    EXPECT_EQ(statusItemColor(QColor(0x20, 0x24, 0x28), palette), QColor(Qt::black));
    EXPECT_EQ(statusItemColor(std::nullopt, palette), QColor(0x33, 0x66, 0x99));
    // An invalid colour counts as no tint, just like an empty optional, and falls back to the
    // window text.
    EXPECT_EQ(statusItemColor(QColor(), palette), QColor(0x33, 0x66, 0x99));

    for (const int size : {16, 22, 48}) {
        SCOPED_TRACE(size);
        const QImage image = statusItemIcon(QColor(Qt::red))
                                 .pixmap(size, size)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // The loops below read exactly size by size pixels, so a picture of another size ends the
        // test here.
        ASSERT_EQ(image.size(), QSize(size, size));
        int inked = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only pixels that are more than about a quarter opaque are judged, which leaves
                // out the faintest edges of the drawing.
                if (pixel.alpha() > 64) {
                    ++inked;
                    EXPECT_GT(pixel.red(), 200) << x << "," << y;
                    EXPECT_LT(pixel.green() + pixel.blue(), 40) << x << "," << y;
                }
            }
        }
        // A drawing, not an empty or filled square.
        EXPECT_GT(inked, size * size / 20);
        EXPECT_LT(inked, size * size * 9 / 10);
    }
}

TEST(StatusItemInstall, OneItemWhileKeptInTheMenuBarHoweverOftenItIsSet) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    EXPECT_EQ(shell->tray->liveItems, 1);
    ASSERT_NE(delegate.statusItem(), nullptr);

    // The preference is already on, so setting it again, directly or through the settings, must
    // change nothing.
    delegate.applyKeepInMenuBar(true);
    delegate.settings()->setKeepInMenuBar(true);
    // The live count alone would miss an item that was destroyed and made anew. The count of
    // created items would then read 2.
    EXPECT_EQ(shell->tray->itemsCreated, 1);
    EXPECT_EQ(shell->tray->liveItems, 1);

    delegate.settings()->setKeepInMenuBar(false);
    EXPECT_EQ(shell->tray->liveItems, 0);
    EXPECT_EQ(delegate.statusItem(), nullptr);
    delegate.settings()->setKeepInMenuBar(true);
    // Turning the preference off really removed the item, so turning it on again makes a second
    // one, of which one is alive.
    EXPECT_EQ(shell->tray->itemsCreated, 2);
    EXPECT_EQ(shell->tray->liveItems, 1);
}

TEST(StatusItemInstall, NoItemWhenLaunchedWithThePreferenceOff) {
    auto shell = makeShell(kLaptop, keptInMenuBar(false));
    ASSERT_TRUE(launchAndSettle(*shell));
    EXPECT_EQ(shell->tray->itemsCreated, 0);
    // The fake tray's click returns false here because there is no item to receive it.
    EXPECT_FALSE(shell->tray->click());
}

TEST(StatusItemPopover, TheItemTogglesItBelowTheIconAndAnOutsideClickClosesIt) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    // The icon covers x from 1200 to 1223 and y from 0 to 23, and the position checks below follow
    // from this.
    shell->tray->geometry = QRect(1200, 0, 24, 24);
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;

    ASSERT_TRUE(shell->tray->click());
    ASSERT_TRUE(delegate.isPopoverShown());
    PopoverWindow* popover = delegate.popover();
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    EXPECT_GE(popover->width(), 292);
    EXPECT_EQ(popover->height(), popover->view()->sizeHint().height());
    // The row right below the icon, whose last one is 23.
    EXPECT_EQ(popover->geometry().top(), 24);
    // The icon's centre is (1200 + 1223) / 2, rounded down to 1211. One pixel of slack covers an
    // even width: a popover 292 wide that starts at 1065 ends at 1356 and has its centre at 1210.
    EXPECT_NEAR(popover->geometry().center().x(), 1211, 1);
    EXPECT_EQ(popover->view()->diskList()->rows().size(), delegate.store()->disks().size());

    shell->tray->click();
    EXPECT_FALSE(delegate.isPopoverShown());
    shell->tray->click();
    EXPECT_TRUE(delegate.isPopoverShown());

    // A press outside a pop-up closes it; when that press was on the item,
    // the item's own click that follows does not open it again.
    QTest::mousePress(popover, Qt::LeftButton, {}, QPoint(-20, 10));
    EXPECT_FALSE(delegate.isPopoverShown());
    shell->tray->click();
    EXPECT_FALSE(delegate.isPopoverShown());
    // The click right after an outside press is swallowed only for a short time. This wait
    // outlasts it, so the next click opens the popover again.
    QTest::qWait(400);
    shell->tray->click();
    EXPECT_TRUE(delegate.isPopoverShown());

    // Turning the preference off closes it with the item.
    delegate.settings()->setKeepInMenuBar(false);
    EXPECT_FALSE(delegate.isPopoverShown());
    EXPECT_EQ(shell->tray->liveItems, 0);
    EXPECT_FALSE(shell->tray->click());
    // Hiding keeps the object, so pointers taken on the first opening remain usable.
    EXPECT_EQ(delegate.popover(), popover) << "the popover object stays";
}

TEST(StatusItemPopover, WithoutGeometryItOpensAtThePointer) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    const QPoint pointer(700, 500);
    QCursor::setPos(pointer);
    // Some platforms ignore setPos. The position check below would then compare with a place where
    // the pointer never was.
    if (QCursor::pos() != pointer) {
        GTEST_SKIP() << "the platform does not move the pointer";
    }
    ASSERT_TRUE(shell->tray->click());
    // No icon geometry was set, so the popover's top left corner goes to the pointer itself.
    EXPECT_EQ(shell->delegate->popover()->pos(), pointer);
    shell->tray->click();
}

TEST(StatusItemPopover, ChoosingADiskSelectsItAndBringsTheWindowBack) {
    auto shell = makeShell(kSeveralDisks, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    const auto disks = delegate.store()->disks();
    ASSERT_GE(disks.size(), 2U);
    VellMainWindow* window = delegate.mainWindow();
    window->close();
    ASSERT_FALSE(window->isVisible());
    // With the window hidden, the program lives on only as the tray item. This is the state from
    // which choosing a disk has to bring it back.
    ASSERT_EQ(delegate.activationPolicy(), ActivationPolicy::accessory);

    ASSERT_TRUE(shell->tray->click());
    PopoverDiskList* list = delegate.popover()->view()->diskList();
    // The mouse events below are sent to the list only after the popover has appeared on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate.popover()));
    // Rows count from zero, so index 1 is the second row and must match disks[1] below.
    const QPoint onSecondRow = list->rowRect(1).center();
    QTest::mouseMove(list, onSecondRow);
    QTest::mouseClick(list, Qt::LeftButton, {}, onSecondRow);

    EXPECT_EQ(delegate.store()->selectedDiskID(), disks[1].id);
    EXPECT_FALSE(delegate.isPopoverShown());
    EXPECT_TRUE(window->isVisible());
    // The same window object is shown again. A newly built one would fail this check.
    EXPECT_EQ(delegate.mainWindow(), window);
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(shell->quitRequests, 0);
}

TEST(StatusItemPopover, OpenAndQuitActions) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    delegate.mainWindow()->close();
    ASSERT_TRUE(shell->tray->click());
    MenubarPopoverView* view = delegate.popover()->view();

    // The callbacks are called directly, so this covers what the delegate does with them and not
    // the buttons that lead to them.
    view->onOpenMainWindow();
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    EXPECT_FALSE(delegate.isPopoverShown());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);

    // The open action closed the popover, so this click opens it again before the quit action.
    shell->tray->click();
    view->onQuit();
    // The quit request may arrive through the event queue, so pending events are handled before it
    // is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->quitRequests, 1);
}

// A right click opens the item's menu: each line runs its command, and the
// titles follow the language.
TEST(StatusItemMenu, OpenRefreshSettingsAndQuitInTheWindowsLanguage) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    testing::FakeTray& tray = *shell->tray;
    // The fake tray lists a separator as "---", so the comparison also fixes where it stands.
    const std::vector<QString> english{QStringLiteral("Open Korvane"),
                                       QStringLiteral("Refresh Disks"), QStringLiteral("Settings…"),
                                       QStringLiteral("---"), QStringLiteral("Quit Korvane")};
    EXPECT_EQ(tray.menuTitles(), english);

    delegate.mainWindow()->close();
    ASSERT_FALSE(delegate.mainWindow()->isVisible());
    // A line is chosen by the title it shows, so a missing or differently worded line fails here.
    ASSERT_TRUE(tray.choose(QStringLiteral("Open Korvane")));
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);

    // The user's refresh, which alone ends with a toast.
    ASSERT_TRUE(tray.choose(QStringLiteral("Refresh Disks")));
    EXPECT_EVENTUALLY(delegate.store()->toastMessage().has_value());

    // Closed again, so that the window's return can only come from the Settings line.
    delegate.mainWindow()->close();
    ASSERT_TRUE(tray.choose(QStringLiteral("Settings…")));
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    EXPECT_TRUE(delegate.uiState()->showSettingsSheet());
    delegate.uiState()->setShowSettingsSheet(false);

    // The language changes while the item is live. The same menu must show the new titles without
    // a restart.
    delegate.settings()->setLanguage(AppLanguage::zhHans);
    const std::vector<QString> chinese{QStringLiteral("打开 Korvane"), QStringLiteral("刷新磁盘"),
                                       QStringLiteral("设置…"), QStringLiteral("---"),
                                       QStringLiteral("退出 Korvane")};
    EXPECT_EQ(tray.menuTitles(), chinese);
    ASSERT_TRUE(tray.choose(QStringLiteral("退出 Korvane")));
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->quitRequests, 1);
}

// Where pop-ups need a parent (Wayland): the popover opens on the shown main
// window, below its header; with the window hidden the click brings the
// window back.
TEST(StatusItemPopover, WherePopupsNeedAParentItOpensOnTheMainWindow) {
    // The change to the environment makes the delegate take the path for parented pop-ups,
    // whatever platform the test itself runs on.
    auto shell = makeShell(kLaptop, keptInMenuBar(true), [](AppEnvironment& environment) {
        environment.popupsNeedAParent = true;
    });
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    VellMainWindow* window = delegate.mainWindow();

    // Before any click or key in the window no compositor grants a grabbing
    // pop-up: a pop-up without a grab, which a click in the window closes.
    ASSERT_TRUE(shell->tray->click());
    ASSERT_TRUE(delegate.isPopoverShown());
    PopoverWindow* popover = delegate.popover();
    EXPECT_EQ(popover->windowType(), Qt::ToolTip);
    // The window must be set as the parent from the first opening on, with or without a grab.
    EXPECT_EQ(popover->windowHandle()->transientParent(), window->windowHandle());
    const QRect frame = window->geometry();
    // The popover has to lie wholly inside the window, not merely touch it.
    EXPECT_TRUE(frame.contains(popover->geometry())) << popover->x() << "," << popover->y();
    EXPECT_EQ(popover->y(), frame.top() + 44);
    EXPECT_GE(popover->width(), 292);
    // The click is sent to the window handle, so it takes the way of real input through the window
    // and not straight to a child widget. That closes the popover and is also recorded as the
    // window's first input.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_FALSE(delegate.isPopoverShown());
    EXPECT_TRUE(window->hasHadInput());

    // After it, the grabbing pop-up of the window.
    ASSERT_TRUE(shell->tray->click());
    ASSERT_TRUE(delegate.isPopoverShown());
    // It is still the same popover object as before. Only its window type changed, because the
    // window has had input by now.
    EXPECT_EQ(popover->windowType(), Qt::Popup);
    EXPECT_EQ(popover->windowHandle()->transientParent(), window->windowHandle());
    shell->tray->click();
    EXPECT_FALSE(delegate.isPopoverShown());

    window->close();
    ASSERT_FALSE(window->isVisible());
    ASSERT_TRUE(shell->tray->click());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(delegate.isPopoverShown());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);
}

// The tray host goes while the window is hidden: nothing could bring the
// window back, so it comes back at once; the item returns with a new host.
TEST(StatusItemWithoutTrayHost, ATrayHostThatGoesWhileTheWindowIsHiddenBringsItBack) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    // close() returns false because the close is turned down and the window is hidden instead.
    EXPECT_FALSE(delegate.mainWindow()->close());
    ASSERT_FALSE(delegate.mainWindow()->isVisible());

    // The test only flips the fake's flag and doesn't call the delegate, which has to notice the
    // change by itself. Hence the waiting check below.
    shell->tray->available = false;
    EXPECT_EVENTUALLY(delegate.mainWindow()->isVisible());
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);
    EXPECT_EQ(shell->tray->liveItems, 0);
    EXPECT_EQ(shell->quitRequests, 0);

    shell->tray->available = true;
    EXPECT_EVENTUALLY(shell->tray->liveItems == 1);
    // With the host back, closing hides the window again, so the earlier loss leaves no lasting
    // effect.
    EXPECT_FALSE(delegate.mainWindow()->close());
    EXPECT_FALSE(delegate.mainWindow()->isVisible());
}

TEST(StatusItemWithoutTrayHost, ClosingQuitsAndTheItemComesWithTheHost) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    // Set before launch, so the delegate never sees a host during its start.
    shell->tray->available = false;
    ASSERT_TRUE(launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    EXPECT_EQ(shell->tray->itemsCreated, 0);
    EXPECT_FALSE(delegate.closingHidesWindow());
    // The helper compares whole texts, so this must match the label's wording exactly.
    const QString noTrayNote = QStringLiteral(
        "This desktop has no tray to show the item in, so closing the main window quits "
        "Korvane.");
    delegate.openSettingsFromMenu();
    EXPECT_EVENTUALLY(settingsSheetShows(delegate, noTrayNote));
    delegate.uiState()->setShowSettingsSheet(false);

    // Nothing could bring a hidden window back: the close quits.
    EXPECT_TRUE(delegate.mainWindow()->close());
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->quitRequests, 1);
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::regular);

    // A tray host starts: the item follows without anything else happening,
    // and closing hides the window again.
    delegate.openMainWindow();
    shell->tray->available = true;
    EXPECT_EVENTUALLY(shell->tray->liveItems == 1);
    delegate.openSettingsFromMenu();
    // The sheet must be open before the next check, which would pass for the wrong reason without
    // one.
    EXPECT_EVENTUALLY(delegate.mainWindow()->view()->settingsSheet() != nullptr);
    EXPECT_FALSE(settingsSheetShows(delegate, noTrayNote));
    delegate.uiState()->setShowSettingsSheet(false);
    EXPECT_FALSE(delegate.mainWindow()->close());
    EXPECT_FALSE(delegate.mainWindow()->isVisible());
    QCoreApplication::processEvents();
    // Still the one request from the first close, so hiding the window added none.
    EXPECT_EQ(shell->quitRequests, 1);
    EXPECT_EQ(delegate.activationPolicy(), ActivationPolicy::accessory);
}

TEST(StatusItemWithoutTrayHost, ATrayHostThatWentAwayMakesTheCloseQuit) {
    auto shell = makeShell(kLaptop, keptInMenuBar(true));
    ASSERT_TRUE(launchAndSettle(*shell));
    ASSERT_EQ(shell->tray->liveItems, 1);
    shell->tray->available = false;
    // No events are processed between the host's going and this close. The decision therefore has
    // to rest on the tray's state at this moment, not on what was noticed earlier.
    EXPECT_TRUE(shell->delegate->mainWindow()->close());
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->quitRequests, 1);
}

TEST(StatusItemWithoutTrayHost, NothingIsLookedForWhileThePreferenceIsOff) {
    auto shell = makeShell(kLaptop, keptInMenuBar(false));
    shell->tray->available = false;
    ASSERT_TRUE(launchAndSettle(*shell));
    shell->tray->available = true;
    // Gives a delegate that kept looking for a host the time to find this one and create an item.
    QTest::qWait(100);
    EXPECT_EQ(shell->tray->itemsCreated, 0);
}

}  // namespace
}  // namespace korvane
