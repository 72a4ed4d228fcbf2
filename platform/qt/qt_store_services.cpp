/*
 * Fills the bundle of services the monitor store runs on; the scheduler comes from the caller, and
 * the disk monitor goes in as a factory, so none is built here.
 */
#include "platform/qt/qt_store_services.h"

#include <utility>

#include "platform/linux/vell_disk_arbitration_monitor.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_scheduler.h"
#include "platform/qt/qt_wake_source.h"

namespace korvane {

DiskMonitorStore::Services qtStoreServices(std::shared_ptr<QtScheduler> scheduler) {
    DiskMonitorStore::Services services;
    services.scheduler = std::move(scheduler);
    services.makeMonitor = VellDiskArbitrationMonitor::factory();
    services.wakeSource = std::make_shared<QtWakeSource>();
    services.clipboard = std::make_shared<QtClipboard>();
    return services;
}

}  // namespace korvane
