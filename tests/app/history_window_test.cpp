// The history on the running application: recorded after the first refresh,
// opened from the title row, hovered, switched off and cleared from the
// settings sheet.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <string>

#include "app/vell_main_window.h"
#include "tests/app/app_test_support.h"
#include "views/disk_title_row.h"
#include "views/history_view.h"
#include "views/history_window.h"
#include "views/main_window_view.h"
#include "views/settings_view.h"
#include "views/text_label.h"
#include "views/toggle_switch.h"
#include "views/vell_button.h"

namespace korvane {
namespace {

// Each test gets a fresh folder of its own, so the history file placed in it can't exist before
// the application writes it, and nothing carries over between runs.
class HistoryWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-app-XXXXXX");
        folder = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        // The overload that takes an error code doesn't throw, so a folder that can't be removed
        // doesn't fail the test from its teardown.
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
};

TEST_F(HistoryWindowTest, RecordsTheFirstRefreshAndShowsItFromTheTitleRow) {
    auto shell = testing::makeShell(
        "laptop-internal-nvme-apfs.machine.json", {},
        [file = folder / "korvane" / "history.sqlite3"](AppEnvironment& environment) {
            // The path is copied into this inner function too, because it's kept in the
            // environment and called after the configuring function has returned.
            environment.historyFile = [file] { return std::optional<std::filesystem::path>(file); };
        });
    ASSERT_TRUE(testing::launchAndSettle(*shell));
    AppDelegate& delegate = *shell->delegate;
    ASSERT_NE(delegate.historyRecorder(), nullptr);
    EXPECT_EVENTUALLY(std::filesystem::exists(folder / "korvane" / "history.sqlite3"));

    HistoryEntryButton* entry = delegate.mainWindow()->view()->titleRow()->historyButton();
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(entry->text(), QStringLiteral("History"));
    entry->onClicked();
    ASSERT_NE(delegate.historyWindow(), nullptr);
    HistoryView* view = delegate.historyWindow()->view();
    EXPECT_TRUE(delegate.historyWindow()->isVisible());
    EXPECT_EVENTUALLY(view->temperaturePoints().size() == 1);
    // Right and then Left ends on the day span again, so the hover below runs on the chart that
    // showed the single point.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->span(), HistoryView::Span::week);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->span(), HistoryView::Span::day);

    // Hovering the temperature chart names the point's value and time.
    const QPoint inside(view->width() / 2, 120);
    // No button is pressed or held, which makes the move a hover. sendEvent delivers it before
    // returning, so the hover text can be read without waiting.
    QMouseEvent move(QEvent::MouseMove, inside, view->mapToGlobal(inside), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    EXPECT_TRUE(view->hoverText().contains(QStringLiteral("°C")))
        << view->hoverText().toStdString();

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
    // findChildren also returns labels that are hidden at the moment, so the visibility test keeps
    // text from another state of the sheet from counting as a match.
    const auto says = [&sheet](const QString& part) {
        for (const TextLabel* label : sheet->findChildren<TextLabel*>()) {
            if (label->isVisibleTo(sheet) && label->text().contains(part)) {
                return true;
            }
        }
        return false;
    };
    // The sentence is checked in two parts because the date and the size between them differ from
    // run to run.
    EXPECT_TRUE(says(QStringLiteral("The history of 1 disk, recorded since ")));
    EXPECT_TRUE(says(QStringLiteral(" MB)")));
    sheet->cancelClearButton()->click();
    EXPECT_FALSE(sheet->isConfirmingClearHistory());
    EXPECT_TRUE(sheet->clearHistoryButton()->isVisible());
    // A clear that was carried out in spite of the cancel might arrive late. The pause gives it
    // time to empty the chart before the point is counted.
    QTest::qWait(50);
    EXPECT_EQ(view->temperaturePoints().size(), 1u);

    sheet->clearHistoryButton()->click();
    EXPECT_EVENTUALLY(sheet->isConfirmingClearHistory());
    sheet->confirmClearButton()->click();
    EXPECT_FALSE(sheet->isConfirmingClearHistory());
    // The history window has stayed open since the start, so this also shows that an open chart
    // follows a clear made in the settings sheet.
    EXPECT_EVENTUALLY(view->temperaturePoints().empty());
    // With no toast yet, value_or supplies an empty text, which doesn't match, so polling goes on.
    // The size after the comma is left out of the comparison.
    EXPECT_EVENTUALLY(
        delegate.store()->toastMessage().value_or("").starts_with("History cleared: 1 disk, "));
}

}  // namespace
}  // namespace korvane
