// The History view in a window of its own, for the selected disk. It reads
// the disk's history through the recorder (off the main thread) when shown,
// when the selection moves and after every refresh, and follows the
// appearance, the language and the temperature preferences.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "settings/observable.h"
#include "store/disk_monitor_store.h"
#include "store/history_recorder.h"

namespace korvane {

class HistoryView;

class HistoryWindow : public QWidget {
    Q_OBJECT
  public:
    HistoryWindow(std::shared_ptr<DiskMonitorStore> store,
                  std::shared_ptr<HistoryRecorder> recorder, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    HistoryView* view() const { return view_; }
    // Reads the selected disk's history again.
    void reload();

  protected:
    void changeEvent(QEvent* event) override;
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
