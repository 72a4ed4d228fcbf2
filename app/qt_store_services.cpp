/*
 * Fills the store's services with the given scheduler, a monitor factory and a new wake source and
 * clipboard per call; the caller may still clear a field, as the recorded-machine setup does with
 * makeMonitor.
 */
#include "app/qt_store_services.h"

#include <utility>

#include "app/qt_clipboard.h"
#include "app/qt_scheduler.h"
#include "app/qt_wake_source.h"
#include "probe/monitor/vell_disk_arbitration_monitor.h"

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
