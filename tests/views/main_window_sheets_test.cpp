// The report and settings sheets as the main window presents them: the flags
// open and close them, the window behind takes no keys or clicks, the toast
// stays readable over the dim layer, and language and theme reach the sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "settings/localization.h"
#include "tests/views/view_test_support.h"
#include "views/choice_menu_button.h"
#include "views/main_window_view.h"
#include "views/report_sheet_view.h"
#include "views/settings_view.h"
#include "views/sheet_overlay.h"
#include "views/text_label.h"
#include "views/toast_view.h"
#include "views/toolbar_action_button.h"
#include "views/window_header_view.h"

namespace korvane {
namespace {

using testing::smartDisk;

// Takes the expected wording from the same table as the views, so a changed translation does not
// break these tests; they check which key is shown and in which language.
QString text(LanguageCode language, const char* key) {
    return QString::fromStdString(localizedText(language, key));
}

// Searches the labels at any depth below the sheet for an exact match. It does not look at
// visibility, so a hidden label with the wanted text counts as well.
bool showsLabel(QWidget* sheet, const QString& wanted) {
    for (auto* label : sheet->findChildren<TextLabel*>()) {
        if (label->text() == wanted) {
            return true;
        }
    }
    return false;
}

class MainWindowSheetsTest : public ::testing::Test {
  protected:
    // The store is filled before the view is made, so the tests start from a window with three
    // disks. The window must be active because press() relies on a focused widget; a failed
    // assertion here makes GoogleTest skip the test body.
    void SetUp() override {
        world.provider->setDisks({smartDisk("disk0", "Fast SSD"),
                                  smartDisk("disk4", "Worn Out SSD", 95),
                                  smartDisk("disk6", "USB Stick")});
        world.refresh();
        view = std::make_unique<MainWindowView>(world.store, world.settings, world.uiState);
        view->resize(928, 760);
        view->show();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    SheetOverlay* overlay() { return view->sheetOverlay(); }
    // A hidden overlay counts as no sheet, whatever its sheet() still returns, so the tests can
    // compare one pointer for both questions: is a sheet open, and which one.
    QWidget* presented() { return overlay()->isVisible() ? overlay()->sheet() : nullptr; }
    // The key goes to whatever has the focus, not to a widget picked by the test, so a sheet that
    // failed to take the focus does not get it. Deferred deletions are flushed by hand because no
    // event loop returns here to run them; a closed sheet is then really gone before the next
    // step.
    void press(Qt::Key key) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClick(focused, key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A click routed by the window to whatever lies under `at`, as the
    // pointer's would be.
    void clickWindowAt(QPoint at) {
        // Going through the window handle lets Qt find the widget under the point. The widget form
        // of mouseClick would deliver straight to the button and pass by the layer that is meant
        // to catch the click.
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, at);
    }
    QPoint centreOf(QWidget* widget) { return widget->mapTo(view.get(), widget->rect().center()); }

    // Declared before the view and therefore destroyed after it, so the store, settings and state
    // that the view was built on outlive it.
    testing::ViewWorld world;
    std::unique_ptr<MainWindowView> view;
};

TEST_F(MainWindowSheetsTest, EachFlagPresentsItsSheetOverTheWindowAndEscapeClearsIt) {
    struct Case {
        const char* name;
        // The getter and the setter are held as member pointers so that one loop can drive both
        // flags. The width also tells which sheet is meant, which works only as long as the two
        // kWidth values differ.
        bool (MainWindowControllerState::*flag)() const;
        void (MainWindowControllerState::*setFlag)(bool);
        int width;
    };
    const Case cases[] = {
        {"report", &MainWindowControllerState::showReportSheet,
         &MainWindowControllerState::setShowReportSheet, ReportSheetView::kWidth},
        {"settings", &MainWindowControllerState::showSettingsSheet,
         &MainWindowControllerState::setShowSettingsSheet, SettingsView::kWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presented(), nullptr);
        (world.uiState.get()->*c.setFlag)(true);
        // Read right after the flag is set, with no events processed in between, so the window has
        // to present the sheet from within the state's change notification.
        QWidget* sheet = presented();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet == view->reportSheet(), c.width == ReportSheetView::kWidth);
        EXPECT_EQ(sheet == view->settingsSheet(), c.width == SettingsView::kWidth);
        EXPECT_EQ(overlay()->parentWidget(), view.get());
        EXPECT_EQ(overlay()->geometry(), view->rect());
        EXPECT_EQ(sheet->width(), c.width);
        // One pixel of slack, since the centre of an even width cannot be met exactly in whole
        // pixels.
        EXPECT_NEAR(sheet->geometry().center().x(), view->rect().center().x(), 1);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == sheet || sheet->isAncestorOf(focused));

        press(Qt::Key_Escape);
        // Escape has to clear the flag in the shared state and not only hide the sheet. A flag
        // left set would make the next request to open it no change at all.
        EXPECT_FALSE((world.uiState.get()->*c.flag)());
        EXPECT_EQ(presented(), nullptr);
        EXPECT_EQ(view->reportSheet(), nullptr);
        EXPECT_EQ(view->settingsSheet(), nullptr);

        // Cleared from elsewhere (the application's menu), the sheet goes too.
        (world.uiState.get()->*c.setFlag)(true);
        ASSERT_NE(presented(), nullptr);
        (world.uiState.get()->*c.setFlag)(false);
        EXPECT_EQ(presented(), nullptr);
        // Set again before the closed sheet is even deleted: a new one shows.
        (world.uiState.get()->*c.setFlag)(true);
        EXPECT_NE(presented(), nullptr);
        (world.uiState.get()->*c.setFlag)(false);
        EXPECT_EQ(presented(), nullptr);
    }
}

TEST_F(MainWindowSheetsTest, ASecondSheetWaitsUntilTheFirstCloses) {
    world.uiState->setShowSettingsSheet(true);
    SettingsView* settings = view->settingsSheet();
    ASSERT_NE(settings, nullptr);
    // Both flags are now set, but the overlay holds one sheet at a time. The second request must
    // neither replace the first sheet nor get lost.
    world.uiState->setShowReportSheet(true);
    EXPECT_EQ(presented(), settings);
    EXPECT_EQ(view->reportSheet(), nullptr);

    press(Qt::Key_Return);  // Done
    EXPECT_FALSE(world.uiState->showSettingsSheet());
    // The report flag is not set again here. Closing the first sheet has to make the window look
    // at the flag that is still waiting and open its sheet at once, with the focus moved into it.
    ASSERT_NE(view->reportSheet(), nullptr);
    EXPECT_EQ(presented(), view->reportSheet());
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(view->reportSheet()->isAncestorOf(focused) || focused == view->reportSheet());

    press(Qt::Key_Escape);
    EXPECT_FALSE(world.uiState->showReportSheet());
    EXPECT_EQ(presented(), nullptr);
}

TEST_F(MainWindowSheetsTest, ReportSheetFollowsTheSelectedDiskAndEmptiesWithoutOne) {
    world.store->setSelectedDiskID("disk4");
    world.uiState->setShowReportSheet(true);
    ReportSheetView* sheet = view->reportSheet();
    ASSERT_NE(sheet, nullptr);
    auto* area = sheet->findChild<QPlainTextEdit*>();
    ASSERT_NE(area, nullptr);
    // The report must name the selected disk and leave out the others; the comparison below then
    // ties the visible text to the string that would be copied.
    EXPECT_NE(sheet->reportText().find("Worn Out SSD"), std::string::npos);
    EXPECT_EQ(sheet->reportText().find("Fast SSD"), std::string::npos);
    EXPECT_EQ(area->toPlainText().toStdString(), sheet->reportText());

    world.store->setSelectedDiskID("disk0");
    // The sheet is open while the selection changes, so it has to take its text from the new disk
    // without being closed and opened again.
    EXPECT_NE(view->reportSheet()->reportText().find("Fast SSD"), std::string::npos);

    // Every disk gone: the sheet stays open with nothing in it.
    world.setDisks({});
    ASSERT_NE(view->reportSheet(), nullptr);
    EXPECT_EQ(presented(), view->reportSheet());
    EXPECT_TRUE(view->reportSheet()->reportText().empty());
    EXPECT_TRUE(view->reportSheet()->findChild<QPlainTextEdit*>()->toPlainText().isEmpty());
    // The empty sheet must still hold the keyboard focus, or Escape would have nowhere to go and
    // the sheet could not be closed by key.
    press(Qt::Key_Escape);
    EXPECT_FALSE(world.uiState->showReportSheet());
}

TEST_F(MainWindowSheetsTest, CopyingFromTheSheetShowsTheToastAboveTheDimLayer) {
    world.uiState->setShowReportSheet(true);
    ReportSheetView* sheet = view->reportSheet();
    ASSERT_NE(sheet, nullptr);
    press(Qt::Key_Return);
    ASSERT_TRUE(world.clipboard->text.has_value());
    EXPECT_EQ(*world.clipboard->text, sheet->reportText());
    EXPECT_EQ(world.store->toastMessage(),
              std::optional<std::string>("Report copied to clipboard"));
    // Copying leaves the sheet open, so the toast has to be readable while the layer dims
    // everything else.
    EXPECT_EQ(presented(), sheet);

    ToastView* toast = view->toast();
    // The toast slides or fades in over time. Its rectangle and colour are read only at full
    // progress, because halfway values would not match.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toast->progress() >= 1.0; }, 2000));
    EXPECT_TRUE(toast->isVisible());
    // Qt paints child widgets in the order of this list, later ones on top. It is a reference to
    // the live list, so the same variable shows the new order after a child is added below.
    const QObjectList& stack = view->children();
    EXPECT_GT(stack.indexOf(toast), stack.indexOf(overlay()));
    EXPECT_FALSE(toast->bubbleRect().intersects(sheet->geometry()));

    // The bubble's own dark fill, not the dimmed window, left of its text.
    const QImage image = view->grab().toImage();
    const QRect bubble = toast->bubbleRect();
    const QColor seen = testing::pixelAt(image, QPoint(bubble.left() + 6, bubble.center().y()));
    // The fill is slightly transparent, with an alpha of 240, so what lies behind shifts it. Over
    // pure white the red channel would go from 17 to about 31, which is within 16.
    EXPECT_TRUE(testing::near(seen, QColor(17, 24, 39), 16)) << testing::describe(seen);

    // A window added later (the other view's menus, a dialog's parent) does
    // not push the toast under the layer.
    auto* late = new QWidget(view.get());
    late->show();
    EXPECT_GT(stack.indexOf(toast), stack.indexOf(overlay()));
    EXPECT_GT(stack.indexOf(overlay()), stack.indexOf(late));
}

TEST_F(MainWindowSheetsTest, WithoutAClipboardTheSheetAnnouncesNoCopy) {
    // Only the scheduler is filled in, which leaves the store without a clipboard. It is the
    // world's own scheduler, so world.settle() also completes this store's refresh.
    DiskMonitorStore::Services services;
    services.scheduler = world.scheduler;
    auto store = DiskMonitorStore::create(world.settings, world.provider, std::move(services));
    store->refresh(false);
    world.settle();
    EXPECT_EQ(store->clipboard(), nullptr);
    // A state of its own keeps the fixture's window out of this: setting the flag opens the sheet
    // in `bare` alone.
    auto uiState = std::make_shared<MainWindowControllerState>();
    MainWindowView bare(store, world.settings, uiState);
    bare.resize(928, 760);
    bare.show();
    uiState->setShowReportSheet(true);
    ASSERT_NE(bare.reportSheet(), nullptr);
    // There is a report to copy, so the missing toast below is due to the missing clipboard and
    // not to an empty text.
    EXPECT_FALSE(bare.reportSheet()->reportText().empty());
    bare.reportSheet()->copyReport();
    EXPECT_EQ(store->toastMessage(), std::nullopt);
}

TEST_F(MainWindowSheetsTest, SettingsFromTheToolbarBlockTheWindowBehindIt) {
    ToolbarActionButton* report = view->header()->reportButton();
    view->header()->settingsButton()->setFocus();
    QTest::keyClick(view->header()->settingsButton(), Qt::Key_Space);
    ASSERT_TRUE(world.uiState->showSettingsSheet());
    SettingsView* sheet = view->settingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(presented(), sheet);

    // Tab and Backtab stay in the sheet; the toolbar is never reached.
    for (int i = 0; i < 14; ++i) {
        press(i % 4 == 3 ? Qt::Key_Backtab : Qt::Key_Tab);
        ASSERT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << i;
    }
    // A click on the report button lands on the layer.
    clickWindowAt(centreOf(report));
    EXPECT_FALSE(world.uiState->showReportSheet());
    EXPECT_EQ(presented(), sheet);

    press(Qt::Key_Escape);
    EXPECT_FALSE(world.uiState->showSettingsSheet());
    // Closing gives the focus back to the control that opened the sheet, so a keyboard user goes
    // on from where they were.
    EXPECT_EQ(QApplication::focusWidget(), view->header()->settingsButton());
    // With the sheet gone the same click reaches the button.
    clickWindowAt(centreOf(report));
    EXPECT_TRUE(world.uiState->showReportSheet());
}

TEST_F(MainWindowSheetsTest, LanguageChosenInTheSheetRedrawsTheWindowWithTheSheetOpen) {
    world.uiState->setShowSettingsSheet(true);
    SettingsView* sheet = view->settingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(view->header()->refreshButton()->text(), text(LanguageCode::en, "toolbar.refresh"));

    sheet->choiceMenu(SettingsView::Choice::language)->choose(1);  // Simplified Chinese
    ASSERT_EQ(world.settings->language(), AppLanguage::zhHans);
    const LanguageCode zh = LanguageCode::zhHans;
    WindowHeaderView* header = view->header();
    EXPECT_EQ(header->refreshButton()->text(), text(zh, "toolbar.refresh"));
    EXPECT_EQ(header->maskButton()->text(), text(zh, "toolbar.mask_serial"));
    EXPECT_EQ(header->reportButton()->text(), text(zh, "toolbar.export_report"));
    EXPECT_EQ(header->settingsButton()->text(), text(zh, "toolbar.settings"));
    // The same sheet pointer as before the change: the labels are replaced in place. A rebuilt
    // sheet would close the menu's owner in the middle of the choice and lose the focus.
    EXPECT_EQ(presented(), sheet);
    EXPECT_TRUE(world.uiState->showSettingsSheet());
    EXPECT_TRUE(showsLabel(sheet, text(zh, "settings.title")));
    EXPECT_EQ(sheet->width(), SettingsView::kWidth);
}

TEST_F(MainWindowSheetsTest, TrayAvailabilityReachesTheSettingsSheetOpenOrLater) {
    // Set while no sheet exists, so the window has to keep the value and pass it on when it
    // creates one. The second call then has to reach the sheet that is already open.
    view->setTrayAvailable(false);
    world.uiState->setShowSettingsSheet(true);
    ASSERT_NE(view->settingsSheet(), nullptr);
    EXPECT_TRUE(
        showsLabel(view->settingsSheet(), text(LanguageCode::en, "settings.menubar.note_no_tray")));
    view->setTrayAvailable(true);
    EXPECT_TRUE(showsLabel(view->settingsSheet(), text(LanguageCode::en, "settings.menubar.note")));
}

TEST_F(MainWindowSheetsTest, AppearanceChangeReachesTheOpenSheetAndTheLayer) {
    for (bool report : {true, false}) {
        SCOPED_TRACE(report ? "report" : "settings");
        // Starting each round in light makes the first step of the inner loop, to dark, a real
        // change while the sheet is open.
        view->setPalette(testing::paletteFor(ColorScheme::light));
        report ? world.uiState->setShowReportSheet(true)
               : world.uiState->setShowSettingsSheet(true);
        QWidget* sheet = presented();
        ASSERT_NE(sheet, nullptr);
        for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
            view->setPalette(testing::paletteFor(scheme));
            const VellTheme theme(scheme);
            ASSERT_EQ(view->theme(), theme);
            EXPECT_EQ(overlay()->theme(), theme);
            const QImage image = view->grab().toImage();
            // The middle of the sheet's title band, clear of title and close.
            const QPoint band = sheet->geometry().topLeft() + QPoint(sheet->width() / 2, 4);
            const QColor card = testing::pixelAt(image, band);
            EXPECT_TRUE(testing::near(card, theme.surface())) << testing::describe(card);
            // The expected header colour is built up in painting order: the header's fill over the
            // window background, then black at the sheet's dim opacity over both. A layer that
            // kept the old theme or was painted twice would miss it.
            QColor dim(Qt::black);
            dim.setAlphaF(static_cast<float>(kSheetDimOpacity));
            const QColor header = testing::pixelAt(image, QPoint(40, 10));
            const QColor expected =
                testing::over(dim, testing::over(theme.headerBackground(), theme.background()));
            EXPECT_TRUE(testing::near(header, expected))
                << testing::describe(header) << " instead of " << testing::describe(expected);
        }
        // The sheet has to be gone before the next round, because a second sheet would wait behind
        // it and presented() would return the wrong one.
        press(Qt::Key_Escape);
        ASSERT_EQ(presented(), nullptr);
    }
}

}  // namespace
}  // namespace korvane
