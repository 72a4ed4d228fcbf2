// The monitor store's platform pieces for the Qt application: the Qt
// scheduler, the Linux disk-event monitor, logind's wake signal on the system
// bus and the Qt clipboard.
#pragma once

#include <memory>

#include "store/disk_monitor_store.h"

namespace korvane {

class QtScheduler;

// Needs a QGuiApplication; call on its thread.
DiskMonitorStore::Services qtStoreServices(std::shared_ptr<QtScheduler> scheduler);

}  // namespace korvane
