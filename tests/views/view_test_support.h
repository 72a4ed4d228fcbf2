// Shared pieces of the view tests: one QApplication per process, a store
// over scripted disks on a manual scheduler, paint counting and colours.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "store/disk_monitor_store.h"
#include "store/main_window_controller_state.h"
#include "store/manual_scheduler.h"
#include "tests/store/store_fakes.h"
#include "tests/views/pixels.h"
#include "views/vell_theme.h"

namespace korvane::testing {

// A store over a scripted provider; the clock is fixed, so a refresh that
// finds the same disks changes nothing.
struct ViewWorld {
    ViewWorld();
    void setDisks(std::vector<PhysicalDisk> disks);
    // One refresh, run to its end.
    void refresh(bool showToast = false);
    // Runs what the scheduler has due now (toast dismissal waits for advance()).
    void settle();

    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    std::shared_ptr<AppSettings> settings;
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::shared_ptr<MainWindowControllerState> uiState =
        std::make_shared<MainWindowControllerState>();
    WallTime clock = WallTime{} + std::chrono::hours(24 * 365 * 54);
    std::shared_ptr<DiskMonitorStore> store;
};

// A disk with a SMART record: health 100 - percentUsed, temperature in kelvin.
PhysicalDisk smartDisk(const std::string& id, const std::string& model, int percentUsed = 2,
                       int kelvin = 314);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* widget);
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Delivers pending updates and paints.
void flushEvents();

// A palette that the theme reads as the given appearance.
QPalette paletteFor(ColorScheme scheme);

// The colour of the logical pixel `at` of a grabbed image, at any
// device-pixel ratio.

// `top` composited over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);
// Within `tolerance` per channel (alpha ignored).
bool near(const QColor& actual, const QColor& expected, int tolerance = 3);
std::string describe(const QColor& color);

}  // namespace korvane::testing
