// Renders a view of the application for a recorded machine, the same input
// giving the same picture: a fixed update time, no live devices, no desktop.
// Used by korvane-screenshot, the widget tests and the README's pictures.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "settings/preferences.h"
#include "views/vell_theme.h"

namespace korvane {

enum class ScreenshotView { main, popover, report, settings, history, about };

struct ScreenshotOptions {
    QString machine;
    QString out;
    std::optional<std::string> disk;
    ColorScheme appearance = ColorScheme::light;
    AppLanguage language = AppLanguage::en;
    TemperatureUnit unit = TemperatureUnit::celsius;
    RawValueFormat raw = RawValueFormat::hex;
    bool maskSerial = false;
    // None: as on a first launch, each disk's own where it gives one.
    std::optional<int> warn;
    int scale = 1;
    // The desktop's font size against Qt's 9 points: 1, 1.25 or 1.5.
    qreal fontScale = 1;
    // Empty: the window's first size for the main view, the view's own size
    // for the others.
    QSize size;
    ScreenshotView view = ScreenshotView::main;
    // The main view's table card: 0 the attributes, 1 the self-tests, 2 the
    // error log (where the disk has them).
    int table = 0;
    // Why the preferences cannot be saved, for the settings sheet's note;
    // empty when they can.
    std::string saveProblem;
    // The history file the history view reads (never writes); --disk picks
    // a disk of it by serial number or id, else the first one.
    QString history;
    // The temperature span of the history view: 0, 1, 2 for 24 h, 7 d, 30 d.
    int span = 1;
    // The drive database the ATA disks are read with (no cache file); empty:
    // none, Korvane's own table and libatasmart's facts.
    std::string driveDatabase;
};

struct ScreenshotUsage {
    std::string message;
};

std::variant<ScreenshotOptions, ScreenshotUsage> parseScreenshotArguments(
    std::span<const std::string> arguments);

// The palette a desktop in that appearance would hand the application.
QPalette screenshotPalette(ColorScheme scheme);

// Needs a QApplication. The error text names the file and the problem.
std::variant<QImage, std::string> renderScreenshot(const ScreenshotOptions& options);

}  // namespace korvane
