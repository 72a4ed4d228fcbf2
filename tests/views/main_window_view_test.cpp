// The main window's root view over a real store: selection, toolbar, title
// menu and toast, repaint economy, language, accessibility and colours.
#include "views/main_window_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QProxyStyle>
#include <QShortcut>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "probe/recorded/recorded_machine.h"
#include "tests/views/view_test_support.h"
#include "views/array_card_view.h"
#include "views/disk_strip_view.h"
#include "views/disk_tab_card.h"
#include "views/disk_title_row.h"
#include "views/empty_state_view.h"
#include "views/settings_view.h"
#include "views/themed.h"
#include "views/toast_view.h"
#include "views/toolbar_action_button.h"
#include "views/vell_button.h"
#include "views/volume_usage_view.h"
#include "views/volumes_popover.h"
#include "views/window_header_view.h"

namespace korvane {
namespace {

using testing::flushEvents;
using testing::smartDisk;

// Runs the main window's root view over a real store whose disks, clock, clipboard and scheduler
// belong to a test world. A test makes the view, changes the world or acts on a control, and then
// reads the widgets' texts, geometry, focus or pixels. A change of disks reaches the view only
// through a store refresh, which stays in flight until the world is settled. The fixture tests
// share three made-up disks; the later ones load recorded machines through showRecorded(). Tests
// of focus, exposure or painting show the window first, while the others leave it off screen.
class MainWindowViewTest : public ::testing::Test {
  protected:
    // The order matters, because the tests index the cards: first a healthy disk, then a worn one,
    // then one without SMART data and with its device name removed. The store does not know them
    // until a test refreshes it.
    void SetUp() override {
        PhysicalDisk bad = smartDisk("disk4", "Worn Out SSD", 95);
        PhysicalDisk plain = testing::diskNamed("disk6", "USB Stick");
        plain.bsdName.clear();
        world.provider->setDisks({smartDisk("disk0", "Fast SSD"), bad, plain});
    }

    // The size is fixed because several tests check coordinates that follow from it. The view is
    // neither shown nor refreshed here, so a test can look at the state before the first disks
    // arrive.
    std::unique_ptr<MainWindowView> makeView() {
        auto view = std::make_unique<MainWindowView>(world.store, world.settings, world.uiState);
        view->resize(928, 760);
        return view;
    }

    DiskTitleLabel* title(MainWindowView& view) { return view.titleRow()->title(); }

    // A test's views are locals of the test body, so they are gone before the store, settings and
    // state they were given.
    testing::ViewWorld world;
};

TEST_F(MainWindowViewTest, SelectingACardChangesTheSelectionAndTheDetail) {
    auto view = makeView();
    // The refresh comes after the view is built, so the cards can only appear because the view
    // follows the store.
    world.refresh();
    ASSERT_EQ(view->strip()->cards().size(), 3u);
    EXPECT_TRUE(view->detail()->isVisibleTo(view.get()));
    EXPECT_EQ(title(*view)->modelText(), "Fast SSD");
    // Nothing has been clicked yet: the first disk is selected by default.
    EXPECT_TRUE(view->strip()->cards()[0]->isSelected());

    view->strip()->cards()[1]->click();
    // The store holds the selection by disk ID, and the title and the cards follow it.
    EXPECT_EQ(world.store->selectedDiskID(), std::optional<std::string>("disk4"));
    EXPECT_EQ(title(*view)->modelText(), "Worn Out SSD");
    EXPECT_TRUE(view->strip()->cards()[1]->isSelected());
    EXPECT_FALSE(view->strip()->cards()[0]->isSelected());
    EXPECT_EQ(title(*view)->sizeText(), "512.1 GB");
    EXPECT_EQ(title(*view)->chipText(), QString::fromUtf8("disk4 \u00B7 Internal"));
}

TEST_F(MainWindowViewTest, ToolbarFollowsTheStoreTheMaskAndSetsTheSheetFlags) {
    auto view = makeView();
    WindowHeaderView* header = view->header();
    // Before the first refresh: no disk to report on, scanning under way.
    world.store->refresh(false);
    EXPECT_FALSE(header->refreshButton()->isEnabled());
    EXPECT_FALSE(header->reportButton()->isEnabled());
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyState()->title(), QString::fromUtf8("Scanning disks…"));
    EXPECT_TRUE(view->emptyState()->description().isEmpty());
    world.settle();
    EXPECT_TRUE(header->refreshButton()->isEnabled());
    EXPECT_TRUE(header->reportButton()->isEnabled());
    EXPECT_FALSE(view->emptyState()->isVisibleTo(view.get()));

    EXPECT_EQ(header->maskButton()->text(), "Mask Serial");
    EXPECT_FALSE(header->maskButton()->isActive());
    // The button writes to the settings and takes its text and active state from them, so a second
    // click has to bring back both.
    header->maskButton()->click();
    EXPECT_TRUE(world.settings->maskSerialNumber());
    EXPECT_EQ(header->maskButton()->text(), "Serial Masked");
    EXPECT_TRUE(header->maskButton()->isActive());
    header->maskButton()->click();
    EXPECT_FALSE(world.settings->maskSerialNumber());
    EXPECT_EQ(header->maskButton()->text(), "Mask Serial");

    header->reportButton()->click();
    EXPECT_TRUE(world.uiState->showReportSheet());
    // The two sheets have separate flags; opening the report must not set the one for the
    // settings.
    EXPECT_FALSE(world.uiState->showSettingsSheet());
    header->settingsButton()->click();
    EXPECT_TRUE(world.uiState->showSettingsSheet());

    header->refreshButton()->click();
    // The click alone starts the refresh, and the button stays disabled until it ends, so a second
    // one cannot be started from here.
    EXPECT_TRUE(world.store->isRefreshing());
    EXPECT_FALSE(header->refreshButton()->isEnabled());
    world.settle();
    EXPECT_EQ(world.store->toastMessage(), std::optional<std::string>("Refreshed 3 disks"));

    // With the disks gone the report button goes grey and the empty state
    // explains.
    world.setDisks({});
    EXPECT_FALSE(header->reportButton()->isEnabled());
    EXPECT_EQ(view->emptyState()->title(), "No Disks Found");
    EXPECT_FALSE(view->emptyState()->description().isEmpty());
    EXPECT_FALSE(view->strip()->isVisibleTo(view.get()));
}

TEST_F(MainWindowViewTest, RefreshStatusShowsScanningThenTheLocalTime) {
    auto view = makeView();
    // The store has not been refreshed at all yet, and the status line already speaks of scanning.
    EXPECT_EQ(view->titleRow()->status()->text(), QString::fromUtf8("Scanning disks…"));
    // Built as local time and converted to a moment, so the expected text is 09:05:03 in whatever
    // zone the test runs.
    const QDateTime local(QDate(2024, 5, 1), QTime(9, 5, 3), Qt::LocalTime);
    world.clock = WallTime{} + std::chrono::milliseconds(local.toMSecsSinceEpoch());
    world.refresh();
    EXPECT_EQ(view->titleRow()->status()->text(), "Updated 09:05:03");
}

// A probe that fails keeps the list on screen and says, in the status line,
// that it is the old one; the next good refresh clears that.
TEST_F(MainWindowViewTest, AFailedRefreshKeepsTheDisksAndSaysTheListIsOld) {
    auto view = makeView();
    const QDateTime first(QDate(2024, 5, 1), QTime(9, 5, 3), Qt::LocalTime);
    world.clock = WallTime{} + std::chrono::milliseconds(first.toMSecsSinceEpoch());
    // The first probe fails with no earlier list to fall back on, so the empty state has to
    // explain, and its title differs from the one for a machine without disks.
    world.provider->failWith("the disks could not be enumerated");
    world.refresh();
    EXPECT_EQ(view->titleRow()->status()->text(), "Could not read the disks at 09:05:03");
    EXPECT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyState()->title(), "The Disks Could Not Be Read");

    world.provider->failWith(std::nullopt);
    world.refresh();
    // Keeps the pointers, so the comparison after the failure is about the very same widgets and
    // not about equal contents.
    const std::vector<DiskTabCard*> cards = view->strip()->cards();
    ASSERT_EQ(cards.size(), 3u);

    world.provider->failWith("the probe failed: registry gone");
    // Moves the clock from 09:05:03 to 09:10:03, so the status line can be seen to give two times:
    // that of the failed attempt and that of the list still shown.
    world.clock += std::chrono::minutes(5);
    world.refresh(true);
    EXPECT_EQ(view->strip()->cards(), cards) << "the same cards: nothing went away";
    EXPECT_FALSE(view->emptyState()->isVisibleTo(view.get()));
    EXPECT_EQ(view->titleRow()->status()->text(),
              "Could not read the disks at 09:10:03; the list is from 09:05:03");
    // The cause goes into the tooltip, as the line itself has room for the two times only.
    EXPECT_EQ(view->titleRow()->status()->toolTip(), "the probe failed: registry gone");
    EXPECT_EQ(world.store->toastMessage(), std::optional<std::string>("Could not read the disks"));

    world.provider->failWith(std::nullopt);
    world.refresh();
    // The clock has not moved since the failure, so this is 09:10:03 again, now as the time of a
    // good list.
    EXPECT_EQ(view->titleRow()->status()->text(), "Updated 09:10:03");
    EXPECT_TRUE(view->titleRow()->status()->toolTip().isEmpty());
}

// No control shows a focus ring before the keyboard is used, also when the
// first refresh disables the refresh button; the first Tab reaches the toolbar.
TEST_F(MainWindowViewTest, TheWindowOpensWithoutAFocusedControl) {
    auto view = makeView();
    view->show();
    view->activateWindow();
    // focusWidget() belongs to the active window, so without activation the checks below would
    // find nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    world.refresh();
    flushEvents();
    // The root view holds the focus itself, which leaves the controls without a ring and still
    // gives the first Tab a place to start from.
    EXPECT_EQ(QApplication::focusWidget(), view.get());
    QTest::keyClick(view.get(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), view->header()->refreshButton());
}

// The controls that show a focus ring now, by class name.
std::vector<std::string> ringsShown(QWidget& root) {
    std::vector<std::string> shown;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // Crosses from QWidget to an unrelated base class; the result is null for widgets that are
        // not theme receivers, and these are skipped.
        const auto* themed = dynamic_cast<const ThemeReceiver*>(widget);
        if (themed != nullptr && widget->isVisible() && themed->showsFocusRing()) {
            // Class names rather than a count, so a failed comparison says which control shows the
            // ring.
            shown.push_back(widget->metaObject()->className());
        }
    }
    return shown;
}

// A click never leaves a ring: not where the focus goes when the clicked
// control turns disabled (Refresh while it runs), and not on the button that
// opened a sheet closed with the mouse. The keyboard brings the rings back.
TEST_F(MainWindowViewTest, RingsOnlyAfterKeyboardUse) {
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    world.refresh();
    flushEvents();

    QTest::mouseClick(view->header()->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(world.store->isRefreshing());
    // The button was disabled by its own click, so Qt moves the focus elsewhere, and the place it
    // lands on must not light up.
    EXPECT_NE(QApplication::focusWidget(), view->header()->refreshButton());
    EXPECT_EQ(ringsShown(*view), std::vector<std::string>{});
    // Ends the refresh before the next part, so the second check does not start with a disabled
    // button.
    world.settle();

    QTest::mouseClick(view->header()->settingsButton(), Qt::LeftButton);
    ASSERT_NE(view->settingsSheet(), nullptr);
    auto* done = view->settingsSheet()->doneButton();
    QTest::mouseClick(done, Qt::LeftButton);
    // Gives the closed sheet a chance to go away before the pointer is checked.
    flushEvents();
    ASSERT_EQ(view->settingsSheet(), nullptr);
    EXPECT_EQ(ringsShown(*view), std::vector<std::string>{});

    // Sent to whatever has the focus now, since the test does not fix where it went after the
    // sheet closed. One ring must appear: none would leave the keyboard user lost, and two would
    // be ambiguous.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(ringsShown(*view).size(), 1u);
}

TEST_F(MainWindowViewTest, TitleMenuCopiesModelAndDevicePathThroughTheStoreAndShowsTheToast) {
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    world.refresh();
    flushEvents();
    // Taken before the toast appears, to show later that it floats above the layout and takes no
    // space in it.
    const QRect titleBefore = view->titleRow()->geometry();
    const QRect detailBefore = view->detail()->geometry();

    // The menu belongs to the test and is never opened; its actions are triggered directly, so no
    // popup loop blocks the run.
    std::unique_ptr<QMenu> menu = title(*view)->makeContextMenu();
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Copy Model");
    EXPECT_EQ(actions[1]->text(), "Copy Device Path (/dev/disk0)");
    actions[1]->trigger();
    // Checked after one copy and before the next, so the list holds a single clear followed by a
    // single set. The clear has to come first, or it would wipe the new text.
    EXPECT_EQ(world.clipboard->operations, (std::vector<std::string>{"clear", "set"}));
    EXPECT_EQ(world.clipboard->text, std::optional<std::string>("/dev/disk0"));
    EXPECT_EQ(view->toast()->text(), QString::fromUtf8("Copied “/dev/disk0”"));
    actions[0]->trigger();
    EXPECT_EQ(world.clipboard->text, std::optional<std::string>("Fast SSD"));

    // The toast sits at the bottom centre above the content and moves none of it.
    ToastView* toast = view->toast();
    EXPECT_TRUE(toast->isPresented());
    // The toast is animated in real time, so its final place is known only when the progress has
    // reached 1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return toast->progress() == 1.0; }, 5000));
    const QRect bubble = toast->bubbleRect();
    // QRect::bottom() is the last row inside the rectangle, one less than the edge; the 1 makes up
    // for it.
    EXPECT_EQ(bubble.bottom() + 1, view->height() - ToastView::kBottomPadding);
    EXPECT_NEAR(bubble.center().x(), view->width() / 2, 1);
    // Qt paints siblings in the order of the child list, so the last child lies on top.
    EXPECT_EQ(view->children().back(), toast);  // drawn last, over everything
    EXPECT_EQ(view->titleRow()->geometry(), titleBefore);
    EXPECT_EQ(view->detail()->geometry(), detailBefore);
    const QImage shot = view->grab().toImage();
    // The point is 3 pixels in from the left edge at half height. The bubble's colour has an alpha
    // of 240 out of 255, so some of the background shows through and the expected colour is the
    // blend of the two.
    EXPECT_TRUE(
        testing::near(testing::pixelAt(shot, QPoint(bubble.left() + 3, bubble.center().y())),
                      testing::over(QColor(17, 24, 39, 240), view->theme().background()), 6))
        << testing::describe(
               testing::pixelAt(shot, QPoint(bubble.left() + 3, bubble.center().y())));

    // The store's dismissal sends it out again.
    world.scheduler->advance(DiskMonitorStore::kToastDuration);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isPresented(); }, 5000));

    // A disk without a device name offers only the model.
    view->strip()->cards()[2]->click();
    // Assigning destroys the first menu together with its actions, so the earlier `actions` list
    // must not be used from here on.
    menu = title(*view)->makeContextMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy Model");
}

TEST_F(MainWindowViewTest, AnUnchangedRefreshRepaintsNeitherStripNorTitle) {
    auto view = makeView();
    world.refresh();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Lets the first paints happen before the counters are attached, or they would be counted as
    // repaints.
    flushEvents();
    testing::PaintCounter strip(view->strip());
    testing::PaintCounter title(view->titleRow()->title());
    testing::PaintCounter status(view->titleRow()->status());
    std::vector<std::unique_ptr<testing::PaintCounter>> cards;
    for (DiskTabCard* card : view->strip()->cards()) {
        cards.push_back(std::make_unique<testing::PaintCounter>(card));
    }

    // The provider gives the same disks again. The store does run a refresh, but the view should
    // find nothing to redraw.
    world.refresh();
    flushEvents();
    EXPECT_EQ(strip.count, 0);
    EXPECT_EQ(title.count, 0);
    EXPECT_EQ(status.count, 0);
    for (const auto& card : cards) {
        EXPECT_EQ(card->count, 0);
    }

    // The counters do see a real change.
    world.provider->setDisks({smartDisk("disk0", "Faster SSD"),
                              smartDisk("disk4", "Worn Out SSD", 95),
                              testing::diskNamed("disk6", "USB Stick")});
    world.refresh();
    flushEvents();
    // The counter sits on the card that was there before, so the renamed disk has to be updated in
    // that card. The title changes as well because this disk is the selected one.
    EXPECT_GT(cards[0]->count, 0);
    EXPECT_GT(title.count, 0);
}

TEST_F(MainWindowViewTest, SwitchingLanguageRedrawsEveryTextAtOnce) {
    auto view = makeView();
    world.refresh();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    flushEvents();
    // Attached after the first paints and before the switch, so a count above zero comes from the
    // new language.
    testing::PaintCounter card(view->strip()->cards()[0]);
    testing::PaintCounter chip(view->titleRow()->title());
    testing::PaintCounter settingsButton(view->header()->settingsButton());

    world.settings->setLanguage(AppLanguage::zhHans);
    WindowHeaderView* header = view->header();
    // No events have been processed since the switch, so the texts must change within
    // setLanguage(); the repaints are checked after flushEvents().
    EXPECT_EQ(header->refreshButton()->text(), QString::fromUtf8("刷新"));
    EXPECT_EQ(header->maskButton()->text(), QString::fromUtf8("遮盖序列号"));
    EXPECT_EQ(header->reportButton()->text(), QString::fromUtf8("报告"));
    EXPECT_EQ(header->settingsButton()->text(), QString::fromUtf8("设置"));
    EXPECT_EQ(header->settingsButton()->toolTip(), QString::fromUtf8("打开设置"));
    // The rest of the line is the time of the refresh, which this test does not set.
    EXPECT_TRUE(view->titleRow()->status()->text().startsWith(QString::fromUtf8("更新于 ")));
    EXPECT_EQ(title(*view)->chipText(), QString::fromUtf8("disk0 \u00B7 内置"));
    EXPECT_EQ(view->strip()->cards()[2]->healthText(), QString::fromUtf8("不支持"));
    flushEvents();
    EXPECT_GT(card.count, 0);
    EXPECT_GT(chip.count, 0);
    EXPECT_GT(settingsButton.count, 0);
    // The wider Chinese titles still fit the toolbar inside the header.
    EXPECT_GE(header->refreshButton()->geometry().left(), 78 + 22 + 12);
}

TEST_F(MainWindowViewTest, EveryToolbarButtonAndCardHasAnAccessibleNameAndButtonRole) {
    auto view = makeView();
    world.refresh();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    std::vector<QWidget*> controls;
    for (ToolbarActionButton* button : view->header()->buttons()) {
        controls.push_back(button);
        // StrongFocus takes the focus by Tab as well as by click; with less, the keyboard or the
        // mouse would be left out.
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    }
    for (DiskTabCard* card : view->strip()->cards()) {
        controls.push_back(card);
        EXPECT_EQ(card->focusPolicy(), Qt::StrongFocus);
    }
    for (QWidget* control : controls) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        // Stops here when Qt has no accessible interface for the widget, as the next lines go
        // through the pointer.
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(accessible->role(), QAccessible::Button);
    }
    // The card is called by its model, so a screen reader can tell the disks apart.
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(view->strip()->cards()[1])->text(QAccessible::Name),
        "Worn Out SSD");
}

TEST_F(MainWindowViewTest, HeaderDragAreaAndApplicationNameClick) {
    auto view = makeView();
    world.refresh();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_EQ(view->headerRect(), QRect(0, 0, 928, 44));
    EXPECT_EQ(view->header()->height(), 44);
    const QRect name = view->header()->appNameRect().toRect();
    EXPECT_EQ(name.left(), 78 + 22 + 7);
    // The window buttons sit in the leading room: 20 in, 12 wide, 8 apart.
    EXPECT_FALSE(view->isInHeaderDragArea(QPoint(26, 22)));
    EXPECT_FALSE(view->isInHeaderDragArea(QPoint(66, 22)));
    EXPECT_TRUE(view->isInHeaderDragArea(QPoint(75, 22)));
    EXPECT_TRUE(view->isInHeaderDragArea(QPoint(10, 22)));
    EXPECT_TRUE(view->isInHeaderDragArea(QPoint(500, 10)));
    // The name and the toolbar buttons take clicks of their own, so a press there must not start
    // moving the window. The last point, at y = 60, is below the header's 44.
    EXPECT_FALSE(view->isInHeaderDragArea(name.center()));
    EXPECT_FALSE(view->isInHeaderDragArea(view->header()->refreshButton()->geometry().center()));
    EXPECT_FALSE(view->isInHeaderDragArea(QPoint(500, 60)));

    std::vector<QPoint> clicks;
    QObject::connect(view.get(), &MainWindowView::appNameClicked,
                     [&](QPoint globalPos) { clicks.push_back(globalPos); });
    QTest::mouseClick(view->header(), Qt::LeftButton, {}, name.center());
    ASSERT_EQ(clicks.size(), 1u);
    // The signal carries the place for the menu: under the header, at the left edge of the name,
    // in screen coordinates and regardless of where in the name the click fell.
    EXPECT_EQ(clicks[0], view->mapToGlobal(QPoint(name.left(), 44)));
    // A click in the empty drag area sends no signal, so the count stays at one.
    QTest::mouseClick(view->header(), Qt::LeftButton, {}, QPoint(500, 10));
    EXPECT_EQ(clicks.size(), 1u);

    // F10 opens the same menu at the same place, wherever the focus is.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The key goes to a card and not to the header, to show that the focus does not matter.
    QTest::keyClick(view->strip()->cards()[0], Qt::Key_F10);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1], clicks[0]);
}

// A style that says whether Alt opens the menus, as the desktop's does.
class AltMenuStyle : public QProxyStyle {
  public:
    explicit AltMenuStyle(bool altOpensMenus) : altOpensMenus_(altOpensMenus) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // Other hints pass through to the base style, so the widgets otherwise behave and look as
        // usual.
        if (hint == SH_MenuBar_AltKeyNavigation) {
            return altOpensMenus_ ? 1 : 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

  private:
    bool altOpensMenus_;
};

// A bare Alt tap opens the application menu where the desktop's menus work
// that way; Alt in a shortcut, with another key or with the mouse never does.
TEST_F(MainWindowViewTest, AltAloneOpensTheApplicationMenuWhereTheDesktopDoesSo) {
    struct Case {
        const char* name;
        bool altOpensMenus;
        std::function<void(QWidget* focused, QWidget* header)> keys;
        bool opens;
    };
    // The press carries the Alt modifier and the release does not, since Alt is no longer held
    // when it comes up.
    const auto tap = [](QWidget* focused, QWidget*) {
        QTest::keyPress(focused, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(focused, Qt::Key_Alt, Qt::NoModifier);
    };
    // A tap counts only if nothing else happens between press and release and no other key or
    // button is down. The cases break that rule one way at a time; the second keeps the tap and
    // changes the style instead.
    const Case cases[] = {
        {"a bare tap", true, tap, true},
        {"a bare tap where Alt opens no menus", false, tap, false},
        {"Alt with a letter", true,
         [](QWidget* focused, QWidget*) { QTest::keyClick(focused, Qt::Key_X, Qt::AltModifier); },
         false},
        {"Alt in a shortcut", true,
         [](QWidget* focused, QWidget*) { QTest::keyClick(focused, Qt::Key_R, Qt::AltModifier); },
         false},
        {"Ctrl+Alt", true,
         [](QWidget* focused, QWidget*) {
             // Alt goes down and up without a letter in between, but Control is held throughout,
             // so this is the start of a shortcut and not a tap.
             QTest::keyPress(focused, Qt::Key_Control, Qt::ControlModifier);
             QTest::keyPress(focused, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
             QTest::keyRelease(focused, Qt::Key_Alt, Qt::ControlModifier);
             QTest::keyRelease(focused, Qt::Key_Control, Qt::NoModifier);
         },
         false},
        {"a click while Alt is down", true,
         [](QWidget* focused, QWidget* header) {
             QTest::keyPress(focused, Qt::Key_Alt, Qt::AltModifier);
             // The point lies in the empty drag area, where a click opens nothing by itself, so a
             // menu could only come from the Alt release.
             QTest::mouseClick(header, Qt::LeftButton, Qt::AltModifier, QPoint(500, 10));
             QTest::keyRelease(focused, Qt::Key_Alt, Qt::NoModifier);
         },
         false},
        {"a tap while a mouse button is held", true,
         [tap](QWidget* focused, QWidget* header) {
             QTest::mousePress(header, Qt::LeftButton, {}, QPoint(500, 10));
             tap(focused, header);
             QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(500, 10));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setStyle() does not take ownership. Declared before the view, the style is destroyed
        // after it, so the view never points to a style that is gone.
        AltMenuStyle style(c.altOpensMenus);
        auto view = makeView();
        view->setStyle(&style);
        int shortcuts = 0;
        // Owned by the view. Alt+R is bound and Alt+X is not, so the cases cover a key taken by a
        // shortcut as well as one that reaches the focused widget.
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_R), view.get());
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
        world.refresh();
        view->show();
        view->activateWindow();
        // A shortcut fires only in the active window, and the card can take the focus only there.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QWidget* focused = view->strip()->cards()[0];
        focused->setFocus();
        std::vector<QPoint> opened;
        QObject::connect(view.get(), &MainWindowView::appNameClicked,
                         [&](QPoint globalPos) { opened.push_back(globalPos); });

        c.keys(focused, view->header());
        EXPECT_EQ(!opened.empty(), c.opens);
        if (c.opens) {
            // The keyboard opens the menu at the place the header gives, not at the mouse pointer.
            EXPECT_EQ(opened[0], view->header()->appMenuGlobalPos());
        }
        // Makes sure that the shortcut really ran; otherwise the case would be no different from
        // Alt with an unbound letter.
        if (std::string_view(c.name) == "Alt in a shortcut") {
            EXPECT_EQ(shortcuts, 1);
        }
        // Whatever came before, the next bare tap opens the menu where Alt
        // opens menus at all.
        opened.clear();
        // A cancelled tap must not leave anything behind that swallows or doubles this one. It
        // opens the menu in six of the seven cases; in the other, the style forbids it.
        tap(focused, view->header());
        EXPECT_EQ(!opened.empty(), c.altOpensMenus);
    }
}

// Pixel colours of the header, the card outlines and the status dots in both
// appearances.
TEST_F(MainWindowViewTest, ThemeColoursReachThePixelsInBothAppearances) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        auto view = makeView();
        // The palette is the one thing set here; the view has to derive its colour scheme from it.
        // The assertion below stops the test early if it did not, as the pixel checks would then
        // all fail for one reason.
        view->setPalette(testing::paletteFor(scheme));
        world.refresh();
        const VellTheme theme(scheme);
        ASSERT_EQ(view->theme(), theme);
        const QImage image = view->grab().toImage();
        // Looks at the picture taken above and does not paint again, so changes made to the view
        // later need a new grab.
        auto expectPixel = [&](QPoint at, const QColor& expected, const char* what) {
            const QColor actual = testing::pixelAt(image, at);
            EXPECT_TRUE(testing::near(actual, expected))
                << what << " at " << at.x() << "," << at.y() << ": " << testing::describe(actual)
                << " instead of " << testing::describe(expected);
        };
        const QColor canvas = theme.background();
        expectPixel(QPoint(40, 10), testing::over(theme.headerBackground(), canvas), "header");
        // The header is 44 high, so 43 is its last row, where the line is drawn.
        expectPixel(QPoint(500, 44 - 1), testing::over(theme.border(), canvas), "header line");

        DiskStripView* strip = view->strip();
        // cardRect() is relative to the strip and the picture is of the whole window, so the card
        // rectangles are moved by the strip's origin.
        const QPoint stripOrigin = strip->mapTo(view.get(), QPoint(0, 0));
        const auto cards = strip->cards();
        const QRect selected = strip->cardRect(cards[0]).translated(stripOrigin);
        const QRect plain = strip->cardRect(cards[1]).translated(stripOrigin);
        const int middle = selected.center().y();
        expectPixel(QPoint(selected.left(), middle), theme.accent(), "selected outline");
        expectPixel(QPoint(plain.left(), middle), testing::over(theme.border(), theme.surface()),
                    "card outline");
        expectPixel(QPoint(plain.left() + 5, middle), theme.surface(), "card surface");
        // The halo lies 1 to 3 points outside the selected card.
        expectPixel(QPoint(selected.left() - 2, middle), testing::over(theme.accentSoft(), canvas),
                    "halo");
        expectPixel(QPoint(plain.left() - 2, middle), canvas, "no halo");

        // Dots: 12 in from the card's left edge, 10 wide, vertically centred.
        const StatusSeverity dots[] = {StatusSeverity::good, StatusSeverity::bad,
                                       StatusSeverity::unknown};
        // The expected colours stand in the order of the disks in SetUp(): healthy, worn, and
        // without SMART data.
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QRect card = strip->cardRect(cards[i]).translated(stripOrigin);
            // 12 + 5 = 17 from the card's left edge is the centre of the dot, away from its
            // smoothed rim.
            expectPixel(QPoint(card.left() + 12 + 5, card.center().y()), theme.statusColor(dots[i]),
                        "status dot");
        }

        // Hover outlines an unselected card in the stronger border.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // Sent directly, so the test depends neither on the real pointer nor on the window being
        // on screen. sendEvent() returns after the card has handled the event, and the new picture
        // shows the result.
        QCoreApplication::sendEvent(cards[1], &enter);
        const QImage hovered = view->grab().toImage();
        EXPECT_TRUE(testing::near(testing::pixelAt(hovered, QPoint(plain.left(), middle)),
                                  testing::over(theme.borderStrong(), theme.surface())))
            << testing::describe(testing::pixelAt(hovered, QPoint(plain.left(), middle)));
    }
}

// The recorded laptop at the window's first size: the layout's fixed sizes
// land where they belong. KORVANE_VIEWS_SNAPSHOT_DIR keeps the pictures.
// The world's store refreshed over a recorded machine of tests/fixtures/.
bool showRecorded(testing::ViewWorld& world, const std::string& fixture) {
    // Without the variable, the fixtures are looked up from the working directory, so the test
    // then has to be started in the source tree.
    const char* root = std::getenv("KORVANE_SOURCE_DIR");
    const std::filesystem::path file = std::filesystem::path(root != nullptr ? root : ".") /
                                       "tests/fixtures" / (fixture + ".machine.json");
    auto loaded = loadRecordedMachine(file);
    // The loader returns something other than a machine when it fails. The callers assert on the
    // result, so a missing fixture ends the test there.
    if (!std::holds_alternative<RecordedMachine>(loaded)) {
        return false;
    }
    auto machine = std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(loaded));
    // The recorded provider turns the machine into disks once, and these go into the world's own
    // provider. The store keeps its manual scheduler and clock, and the test can still settle and
    // refresh it as before.
    world.provider->setDisks(makeRecordedDiskProvider(machine)->loadDisks().disks);
    world.refresh();
    return true;
}

TEST(MainWindowViewRecorded, LaptopAtFirstWindowSizeInBothAppearances) {
    testing::ViewWorld world;
    ASSERT_TRUE(showRecorded(world, "laptop-internal-nvme-apfs"));
    ASSERT_FALSE(world.store->disks().empty());
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        MainWindowView view(world.store, world.settings, world.uiState);
        view.setPalette(testing::paletteFor(scheme));
        view.resize(928, 760);
        const QImage image = view.grab().toImage();
        // The picture has more pixels on a scaled screen; the device-independent size takes the
        // scale out.
        EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(928, 760));
        EXPECT_EQ(view.strip()->geometry().top(), 44);
        // The strip has room to spare, so the card stops growing at its widest.
        EXPECT_EQ(view.strip()->cardRect(view.strip()->cards()[0]).width(),
                  DiskStripView::kMaxCardWidth);
        // bottom() + 1 is the first row below the strip, and the title row starts 16 below that,
        // 18 in from the left.
        EXPECT_EQ(view.titleRow()->mapTo(&view, QPoint(0, 0)),
                  QPoint(18, view.strip()->geometry().bottom() + 1 + 16));
        // In the detail area's right padding, beside the attribute table.
        EXPECT_TRUE(testing::near(testing::pixelAt(image, QPoint(920, 700)),
                                  VellTheme(scheme).background()));
        // With the variable unset no picture is written, and the checks above are the same either
        // way.
        if (const char* dir = std::getenv("KORVANE_VIEWS_SNAPSHOT_DIR")) {
            const QString name =
                scheme == ColorScheme::dark ? "laptop-dark.png" : "laptop-light.png";
            image.save(QDir(QString::fromUtf8(dir)).filePath(name));
        }
    }
}

// Every control the keyboard reaches, in the whole window with a disk that
// has SMART data and one that has none, has a name and a role for assistive
// tools.
TEST(MainWindowViewRecorded, EveryControlTheKeyboardReachesHasANameAndARole) {
    testing::ViewWorld world;
    ASSERT_TRUE(showRecorded(world, "external-pcie-thunderbolt-enclosure"));
    // The test needs a disk with SMART data and one without, since their detail areas hold
    // different controls.
    ASSERT_GE(world.store->disks().size(), 2u);
    MainWindowView view(world.store, world.settings, world.uiState);
    view.resize(928, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const PhysicalDisk& disk : world.store->disks()) {
        world.store->setSelectedDiskID(disk.id);
        // Lets the detail area settle on the new disk before its controls are collected.
        QApplication::processEvents();
        int reached = 0;
        for (QWidget* widget : view.findChildren<QWidget*>()) {
            // Hidden controls and those that Tab skips are left out, as the keyboard cannot reach
            // them.
            if (!widget->isVisibleTo(&view) || (widget->focusPolicy() & Qt::TabFocus) == 0) {
                continue;
            }
            ++reached;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << widget->metaObject()->className() << " on " << disk.model;
            EXPECT_NE(accessible->role(), QAccessible::NoRole) << widget->metaObject()->className();
        }
        // Guards against a pass in which the filter above left nothing to check.
        EXPECT_GT(reached, 10) << disk.model;
    }
}

// The degraded RAID 1: the member disks show the array with its members, the
// chip of the other member selects its disk, the third disk shows no card,
// and the tab cards of the members wear the array's ring.
TEST(MainWindowViewRecorded, AnArrayCardShowsTheMembersAndSelectsTheOtherOne) {
    testing::ViewWorld world;
    ASSERT_TRUE(showRecorded(world, "raid1-degraded-luks-lvm"));
    ASSERT_EQ(world.store->disks().size(), 3u);
    MainWindowView view(world.store, world.settings, world.uiState);
    view.resize(928, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Looked up once and used for all three disks: the card stays in the window and is filled anew
    // or hidden as the selection changes.
    auto* card = view.findChild<ArrayCardView*>();
    ASSERT_NE(card, nullptr);

    world.store->setSelectedDiskID("sdb");
    QApplication::processEvents();
    EXPECT_TRUE(card->isVisibleTo(&view));
    // In the shown lines, round brackets enclose the chip of the disk being looked at and square
    // ones the chip that can be clicked, as the checks on isSelectable() below bear out for the
    // other disk.
    EXPECT_EQ(card->shownLines(),
              (std::vector<std::string>{
                  "Array", "md0 \u00b7 RAID 1 \u00b7 Degraded \u00b7 1 of 2 disks", "Members",
                  "home (/home): LVM vg0/home \u2192 LUKS \u2192 md0 (RAID 1, 1 of 2 disks)",
                  "(sdb1 (In sync))", "[sdc1 (Failed, 43 errors)]"}));
    QTest::mouseClick(card->chips()[1], Qt::LeftButton);
    // The click changes the store's selection directly; events are processed afterwards so that
    // the card can follow.
    EXPECT_EQ(world.store->selectedDiskID(), std::optional<std::string>("sdc"));
    QApplication::processEvents();
    // Now sdc's card: sdb's chip leads back.
    ASSERT_EQ(card->chips().size(), 2u);
    // The chips keep their order, sdb before sdc, and only the selectable one changes sides.
    EXPECT_TRUE(card->chips()[0]->isSelectable());
    EXPECT_FALSE(card->chips()[1]->isSelectable());

    world.store->setSelectedDiskID("sda");
    QApplication::processEvents();
    // The card is hidden, not emptied, for a disk that belongs to no array.
    EXPECT_FALSE(card->isVisibleTo(&view));
    const auto cards = view.strip()->cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0]->arraySeverity(), StatusSeverity::good);
    // sdb itself is in sync and still gets the bad ring, because the severity is that of the whole
    // array, which runs on 1 of 2 disks.
    EXPECT_EQ(cards[1]->arraySeverity(), StatusSeverity::bad);
    EXPECT_EQ(cards[2]->arraySeverity(), StatusSeverity::bad);
    EXPECT_TRUE(
        cards[1]->accessibleDescription().endsWith("Member of an array that needs attention"));
}

// A btrfs file system on two disks: the volumes list gives each volume's
// stack, the usage says that it spans both disks.
TEST(MainWindowViewRecorded, TheVolumesListGivesTheStackAndTheUsageSaysItSpansDisks) {
    testing::ViewWorld world;
    ASSERT_TRUE(showRecorded(world, "btrfs-raid1-errors"));
    MainWindowView view(world.store, world.settings, world.uiState);
    world.store->setSelectedDiskID("sdb");
    // The window is not shown here, so the checks below read the contents the widgets hold and not
    // their visibility.
    QApplication::processEvents();
    auto* popover = view.findChild<VolumesPopover*>();
    auto* usage = view.findChild<VolumeUsageView*>();
    ASSERT_NE(popover, nullptr);
    ASSERT_NE(usage, nullptr);
    ASSERT_EQ(popover->entries().size(), 2u);
    // The stack is a single layer: btrfs does the mirroring itself, so no separate array or
    // mapping is named. The usage line below counts the file system's disks, as the free space is
    // not that of sdb alone.
    EXPECT_EQ(popover->entries()[0].stack, "btrfs system (RAID 1, 2 of 2 disks)");
    EXPECT_EQ(usage->text(), "39% used \u00b7 610.0 GB free \u00b7 spans 2 disks");
}

}  // namespace
}  // namespace korvane
