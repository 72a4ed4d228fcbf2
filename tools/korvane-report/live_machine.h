// The live machine as korvane-report reads it.
#pragma once

#include "platform/linux/linux_platform.h"

namespace korvane::cli {

// The Linux platform without the privileged reader: the command never starts
// pkexec or korvane-nvme-read, so an ordinary user gets no password prompt
// and its disks come without SMART data (see smartAccessNote).
LinuxPlatformOptions liveMachineOptions();

}  // namespace korvane::cli
