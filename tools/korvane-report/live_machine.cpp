/*
 * Returns default Linux platform options with the NVMe helper setting emptied first.
 */
#include "tools/korvane-report/live_machine.h"

namespace korvane::cli {

LinuxPlatformOptions liveMachineOptions() {
    LinuxPlatformOptions options;
    options.nvmeHelper.reset();
    return options;
}

}  // namespace korvane::cli
