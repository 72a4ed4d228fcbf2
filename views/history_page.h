// The History view as a page of the main window, for the selected disk: it
// takes the place of the disk strip and the detail below the header. It
// reads the disk's history through the recorder (off the main thread) when
// shown, when the selection moves and after every refresh, and follows the
// language and the temperature preferences.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "settings/observable.h"
#include "store/disk_monitor_store.h"
#include "store/history_recorder.h"
#include "views/themed.h"

namespace korvane {

class HistoryView;

class HistoryPage : public Themed<QWidget> {
    Q_OBJECT
  public:
    HistoryPage(std::shared_ptr<DiskMonitorStore> store, std::shared_ptr<HistoryRecorder> recorder,
                QWidget* parent = nullptr);
    ~HistoryPage() override;

    HistoryView* view() const { return view_; }
    // Reads the selected disk's history again.
    void reload();

    // The back button or Escape: the main window shows its disks again.
    std::function<void()> onBack;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void applyPreferences();

    std::shared_ptr<DiskMonitorStore> store_;
    std::shared_ptr<HistoryRecorder> recorder_;
    HistoryView* view_;
    // Answers to an older request are dropped.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    std::vector<Subscription> subscriptions_;
};

}  // namespace korvane
