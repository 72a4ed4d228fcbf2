// The root view of the main window: header with toolbar, disk strip, the
// selected disk's title, overview and attribute table (or the empty state),
// the report and settings sheets over the dimmed window, and the toast over
// everything.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "settings/app_settings.h"
#include "settings/observable.h"
#include "store/disk_monitor_store.h"
#include "store/main_window_controller_state.h"
#include "views/about_sheet_view.h"
#include "views/metrics.h"
#include "views/themed.h"

namespace korvane {

class AboutSheetView;
class ArrayCardView;
class DiskStripView;
class SelfTestController;
class DiskTitleRow;
class EmptyStateView;
class HistoryPage;
class OverviewGridView;
class ReportSheetView;
class SettingsView;
class SheetOverlay;
class SmartAttributesView;
class ToastView;
class WindowHeaderView;

class MainWindowView : public Themed<QWidget> {
    Q_OBJECT
  public:
    MainWindowView(std::shared_ptr<DiskMonitorStore> store, std::shared_ptr<AppSettings> settings,
                   std::shared_ptr<MainWindowControllerState> uiState, QWidget* parent = nullptr);
    ~MainWindowView() override;

    QRect headerRect() const;
    // On the header but not on a toolbar button or the application name:
    // where a press may start moving the window.
    bool isInHeaderDragArea(QPoint localPos) const;

    // Whether the desktop has a tray host; the settings sheet explains what
    // closing the window does without one.
    void setTrayAvailable(bool available);
    // Passed on to the settings sheet, now and whenever it opens.
    void setSaveProblem(const std::string& problem);
    // Without a notification service the settings sheet says so.
    void setNotificationServiceAvailable(bool available);
    // What the self-test buttons ask; null: they do nothing (a recorded machine).
    void setSelfTests(std::shared_ptr<SelfTestController> selfTests);
    SmartAttributesView* attributesView() const { return attributes_; }

    // The parts, for the window and for tests.
    WindowHeaderView* header() const { return header_; }
    DiskStripView* strip() const { return strip_; }
    DiskTitleRow* titleRow() const { return titleRow_; }
    EmptyStateView* emptyState() const { return emptyState_; }
    ToastView* toast() const { return toast_; }
    QWidget* detail() const { return detail_; }
    SheetOverlay* sheetOverlay() const { return sheetOverlay_; }
    // The sheet presented now, if it is that one.
    ReportSheetView* reportSheet() const;
    SettingsView* settingsSheet() const;
    AboutSheetView* aboutSheet() const;
    // The History page, given once by the application (it owns the
    // recorder): shown in place of the strip and the detail until its way
    // back is taken.
    void setHistoryPage(HistoryPage* page);
    HistoryPage* historyPage() const { return historyPage_; }
    void showHistory();
    void showDisks();
    bool isShowingHistory() const { return historyShown_; }

    // Shows the About sheet (closing the report or settings sheet first);
    // `openAddress` follows the project's link.
    void presentAboutSheet(const AboutFacts& facts,
                           std::function<void(const QString&)> openAddress);
    // Called with each settings sheet before it is shown, for the parts the
    // view does not own (the history's rows).
    std::function<void(SettingsView&)> onSettingsSheetPresented;

  signals:
    // The application name was clicked; `globalPos` is below the name's left
    // edge, where its menu belongs.
    void appNameClicked(QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // The time of the last refresh, in Unix seconds.
    std::int64_t now() const;
    void applyTexts();
    void applyToolbarState();
    void applyDisks();
    void applySelection();
    // The selected disk's arrays, whose members on other disks select them.
    void applyArrayCard(const PhysicalDisk& disk);
    void applyRefreshStatus();
    void applyEmptyState();
    void applyToast();
    // Presents the sheet whose flag is set: the one shown stays while its flag
    // holds; the other waits until it closes (the report first when both do).
    void applySheets();
    void presentReportSheet();
    void presentSettingsSheet();
    void applyReportDisk();

    std::shared_ptr<DiskMonitorStore> store_;
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<MainWindowControllerState> uiState_;

    WindowHeaderView* header_;
    DiskStripView* strip_;
    QWidget* detail_;
    DiskTitleRow* titleRow_;
    OverviewGridView* overview_;
    ArrayCardView* arrayCard_;
    SmartAttributesView* attributes_;
    EmptyStateView* emptyState_;
    ToastView* toast_;
    SheetOverlay* sheetOverlay_;
    QPointer<ReportSheetView> reportSheet_;
    QPointer<SettingsView> settingsSheet_;
    QPointer<AboutSheetView> aboutSheet_;
    HistoryPage* historyPage_ = nullptr;
    bool historyShown_ = false;
    bool reportSheetHasDisk_ = false;
    bool trayAvailable_ = true;
    std::string saveProblem_;
    bool notificationServiceAvailable_ = true;

    std::vector<Subscription> subscriptions_;
    bool firstShown_ = false;
};

}  // namespace korvane
