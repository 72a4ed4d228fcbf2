// The platform pieces the monitor store is given: a watcher of disk events, the
// system's wake from sleep and the clipboard. Each has a fake in the tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "store/scheduler.h"

namespace korvane {

// Calls its handler, without arguments, on the queue it was given for every
// disk that appears, goes away or changes (a volume mounted or unmounted, a
// partition added...), from start() until stop(). start() while started and
// stop() while stopped do nothing; destruction stops. Main thread only.
class DiskEventMonitor {
  public:
    DiskEventMonitor() = default;
    DiskEventMonitor(const DiskEventMonitor&) = delete;
    DiskEventMonitor& operator=(const DiskEventMonitor&) = delete;
    virtual ~DiskEventMonitor() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
};

// Builds a monitor that delivers on `queue`; nothing when no monitor can exist
// on this system.
using DiskEventMonitorFactory = std::function<std::unique_ptr<DiskEventMonitor>(
    std::shared_ptr<SerialQueue> queue, std::function<void()> onChange)>;

// A registration for the system's wake from sleep; destroying it ends the
// registration. The handler runs on the main thread.
class WakeRegistration {
  public:
    WakeRegistration() = default;
    WakeRegistration(const WakeRegistration&) = delete;
    WakeRegistration& operator=(const WakeRegistration&) = delete;
    virtual ~WakeRegistration() = default;
};

class WakeSource {
  public:
    WakeSource() = default;
    WakeSource(const WakeSource&) = delete;
    WakeSource& operator=(const WakeSource&) = delete;
    virtual ~WakeSource() = default;
    // Nothing when wake cannot be observed here (no system bus, say).
    virtual std::unique_ptr<WakeRegistration> observeWake(std::function<void()> onWake) = 0;
};

// The system clipboard: previous contents removed, then exactly one plain
// UTF-8 text offered. Main thread only.
class Clipboard {
  public:
    Clipboard() = default;
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    virtual ~Clipboard() = default;
    virtual void clear() = 0;
    virtual void setPlainText(const std::string& text) = 0;
};

}  // namespace korvane
