// The history on the running application: recorded after the first refresh,
// opened from the title row as a page of the main window, read with the
// pointer and the keyboard, left with Escape, switched off and cleared from
// the settings sheet.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <string>

#include "app/vell_main_window.h"
#include "tests/app/app_test_support.h"
#include "views/disk_strip_view.h"
#include "views/disk_title_row.h"
#include "views/history_page.h"
#include "views/history_view.h"
#include "views/main_window_view.h"
#include "views/segmented_control.h"
#include "views/settings_view.h"
#include "views/text_label.h"
#include "views/toggle_switch.h"
#include "views/vell_button.h"

namespace korvane {
namespace {

class HistoryPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-app-XXXXXX");
        folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
};

TEST_F(HistoryPageTest, RecordsTheFirstRefreshAndShowsItFromTheTitleRow) {
    auto shell = testing::makeShell(
        "laptop-internal-nvme-apfs.machine.json", {},
        [file = folder / "korvane" / "history.sqlite3"](AppEnvironment& environment) {
            environment.historyFile = [file] { return std::optional<std::filesystem::path>(file); };
        });
    ASSERT_TRUE(testing::launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    ASSERT_NE(delegate.historyRecorder(), nullptr);
    EXPECT_EVENTUALLY(std::filesystem::exists(folder / "korvane" / "history.sqlite3"));

    HistoryEntryButton* entry = delegate.mainWindow()->view()->titleRow()->historyButton();
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->text(), QStringLiteral("History"));
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    entry->onClicked();
    // A page of the main window, in place of the disks; no window of its own.
    MainWindowView* main = delegate.mainWindow()->view();
    ASSERT_NE(delegate.historyPage(), nullptr);
    EXPECT_TRUE(main->isShowingHistory());
    EXPECT_TRUE(delegate.historyPage()->isVisible());
    EXPECT_FALSE(main->strip()->isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    HistoryView* view = delegate.historyPage()->view();
    EXPECT_EVENTUALLY(view->temperaturePoints().size() == 1);

    // The span is the temperature chart's own segmented control.
    view->spanControl()->segment(1)->click();
    EXPECT_EQ(view->span(), HistoryView::Span::week);
    QTest::keyClick(view->spanControl()->segment(1), Qt::Key_Right);
    EXPECT_EQ(view->span(), HistoryView::Span::month);
    EXPECT_EQ(QApplication::focusWidget(), view->spanControl()->segment(2));
    view->spanControl()->segment(0)->click();
    EXPECT_EQ(view->span(), HistoryView::Span::day);

    // Hovering the temperature chart names the point's value and time.
    HistoryChart* temperature = view->chart(HistoryView::Chart::temperature);
    const QPoint inside = temperature->plotRect().center().toPoint();
    QMouseEvent move(QEvent::MouseMove, inside, temperature->mapToGlobal(inside), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(temperature, &move);
    EXPECT_TRUE(view->hoverText().contains(QStringLiteral("°C")))
        << view->hoverText().toStdString();
    // So do the arrow keys on the focused chart, for assistive tools too.
    temperature->setFocus(Qt::TabFocusReason);
    QTest::keyClick(temperature, Qt::Key_End);
    ASSERT_TRUE(temperature->cursor().has_value());
    EXPECT_TRUE(temperature->cursorText().contains(QStringLiteral("°C")));
    EXPECT_EQ(temperature->accessibleDescription(), temperature->cursorText());

    // Escape goes back to the disks.
    QTest::keyClick(temperature, Qt::Key_Escape);
    EXPECT_FALSE(main->isShowingHistory());
    EXPECT_TRUE(main->strip()->isVisible());
    EXPECT_FALSE(delegate.historyPage()->isVisible());
    entry->onClicked();
    EXPECT_TRUE(main->isShowingHistory());

    // The settings sheet: the switch writes the preference, Clear empties the file.
    delegate.openSettingsFromMenu();
    SettingsView* sheet = delegate.mainWindow()->view()->settingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->historySwitch()->isChecked());
    sheet->historySwitch()->click();
    EXPECT_FALSE(delegate.settings()->keepHistory());
    // Clear asks first, saying what would go; taking it back keeps it all.
    sheet->clearHistoryButton()->click();
    EXPECT_EVENTUALLY(sheet->isConfirmingClearHistory());
    const auto says = [&sheet](const QString& part) {
        for (const TextLabel* label : sheet->findChildren<TextLabel*>()) {
            if (label->isVisibleTo(sheet) && label->text().contains(part)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(says(QStringLiteral("The history of 1 disk, recorded since ")));
    EXPECT_TRUE(says(QStringLiteral(" MB)")));
    sheet->cancelClearButton()->click();
    EXPECT_FALSE(sheet->isConfirmingClearHistory());
    EXPECT_TRUE(sheet->clearHistoryButton()->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(view->temperaturePoints().size(), 1u);

    sheet->clearHistoryButton()->click();
    EXPECT_EVENTUALLY(sheet->isConfirmingClearHistory());
    sheet->confirmClearButton()->click();
    EXPECT_FALSE(sheet->isConfirmingClearHistory());
    EXPECT_EVENTUALLY(view->temperaturePoints().empty());
    EXPECT_EVENTUALLY(
        delegate.store()->toastMessage().value_or("").starts_with("History cleared: 1 disk, "));
}

// The warning line is the one the disk's level is judged against: its own
// until the user chooses one.
TEST_F(HistoryPageTest, DrawsTheWarningTemperatureTheDiskIsJudgedAgainst) {
    auto shell = testing::makeShell(
        "nvme-own-warning-temperature.machine.json", {},
        [file = folder / "korvane" / "history.sqlite3"](AppEnvironment& environment) {
            environment.historyFile = [file] { return std::optional<std::filesystem::path>(file); };
        });
    ASSERT_TRUE(testing::launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    delegate.mainWindow()->view()->titleRow()->historyButton()->onClicked();
    ASSERT_NE(delegate.historyPage(), nullptr);
    HistoryView* view = delegate.historyPage()->view();
    EXPECT_EQ(view->warningCelsius(), 70) << "the disk's own";
    delegate.store()->setSelectedDiskID(delegate.store()->disks()[1].id);
    EXPECT_EQ(view->warningCelsius(), 60) << "an implausible one of its own is not used";
    delegate.store()->setSelectedDiskID(delegate.store()->disks()[0].id);
    EXPECT_EQ(view->warningCelsius(), 70);
    delegate.settings()->setWarningTempCelsius(55);
    EXPECT_EQ(view->warningCelsius(), 55) << "the chosen one";
}

}  // namespace
}  // namespace korvane
