// Stand-in for the main window view until the real one lands in views/: the
// same constructor, header geometry and signal, drawing only the header band.
// Remove when views/main_window_view.h is on main.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <memory>

#include "settings/app_settings.h"
#include "store/disk_monitor_store.h"
#include "store/main_window_controller_state.h"

namespace korvane {

class MainWindowView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHeaderHeight = 44;
    static constexpr int kWindowButtonRoom = 78;

    MainWindowView(std::shared_ptr<DiskMonitorStore> store, std::shared_ptr<AppSettings> settings,
                   std::shared_ptr<MainWindowControllerState> uiState, QWidget* parent = nullptr);

    QRect headerRect() const { return QRect(0, 0, width(), kHeaderHeight); }
    // Empty header: everything right of the window buttons' room.
    bool isInHeaderDragArea(QPoint localPos) const {
        return headerRect().contains(localPos) && localPos.x() >= kWindowButtonRoom;
    }

  signals:
    void appNameClicked(QPoint globalPos);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<DiskMonitorStore> store_;
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<MainWindowControllerState> uiState_;
};

}  // namespace korvane
