/*
 * Drives a store over in-memory services for view tests and supplies the disks, palettes, paint
 * counts and colour arithmetic those tests check with. Changes to disks take effect through a
 * refresh, which queues work on the scheduler that settle() then runs. Widget events are separate
 * and need flushEvents().
 */
#include "tests/views/view_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>

namespace korvane::testing {

ViewWorld::ViewWorld() {
    defaults->setObject("en", AppSettings::kLanguageKey);
    defaults->setInteger(0, AppSettings::kRefreshIntervalKey);  // manual: no timer
    settings = std::make_shared<AppSettings>(defaults);
    DiskMonitorStore::Services services;
    services.scheduler = scheduler;
    services.clipboard = clipboard;
    // Captures this and reads clock on each call, so a test can move time later, but the world
    // must stay at its address while the store uses it.
    services.wallClock = [this] { return clock; };
    store = DiskMonitorStore::create(settings, provider, std::move(services));
}

void ViewWorld::setDisks(std::vector<PhysicalDisk> disks) {
    provider->setDisks(std::move(disks));
    refresh();
}

void ViewWorld::refresh(bool showToast) {
    store->refresh(showToast);
    settle();
}

// Background jobs go first so that work they hand back can run in the same call.
void ViewWorld::settle() {
    scheduler->runBackground();
    scheduler->run();
}

PhysicalDisk smartDisk(const std::string& id, const std::string& model, int percentUsed,
                       int kelvin) {
    PhysicalDisk disk = diskNamed(id, model);
    disk.sizeBytes = 512'110'190'592;
    disk.location = DiskLocation::internal;
    NVMeSmartSnapshot smart;
    // The casts wrap silently: a percentUsed of 300 would be stored as 44.
    smart.temperatureKelvin = static_cast<std::uint16_t>(kelvin);
    smart.availableSpare = 100;
    smart.availableSpareThreshold = 10;
    smart.percentageUsed = static_cast<std::uint8_t>(percentUsed);
    disk.smart = smart;
    return disk;
}

// The widget becomes the parent, so a counter on the stack must be destroyed before its widget.
PaintCounter::PaintCounter(QWidget* widget) : QObject(widget) {
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        ++count;
    }
    // False passes the event on, so the widget still paints.
    return false;
}

void flushEvents() {
    // Handling one event can post another, hence several rounds.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QPalette paletteFor(ColorScheme scheme) {
    QPalette palette;
    const QColor window = scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(240, 240, 240);
    const QColor text = scheme == ColorScheme::dark ? QColor(240, 240, 240) : QColor(20, 20, 20);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    return palette;
}

QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    // Alpha 0.25 with 200 over 100 gives 50 + 75 = 125; bottom counts as opaque.
    auto mix = [a](int t, int b) { return static_cast<int>(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

// Alpha is ignored and the limit is inclusive.
bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

std::string describe(const QColor& color) {
    return color.name(QColor::HexRgb).toStdString();
}

}  // namespace korvane::testing
