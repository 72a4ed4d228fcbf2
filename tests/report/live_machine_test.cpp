// korvane-report's view of this machine: never through the privileged reader.
#include <gtest/gtest.h>

#include "platform/linux/linux_platform.h"
#include "platform/linux/nvme_helper_transport.h"
#include "tools/korvane-report/live_machine.h"

namespace korvane {
namespace {

// Without rights the SMART plug-in of the default platform asks pkexec and
// korvane-nvme-read; the command's platform opens controllers directly only,
// on every run and every refresh of a watch.
TEST(LiveMachine, TheCommandNeverStartsThePrivilegedReader) {
    LinuxPlatform application;
    EXPECT_NE(dynamic_cast<NVMeHelperFallbackTransport*>(&application.nvmeTransport()), nullptr);

    const LinuxPlatformOptions options = cli::liveMachineOptions();
    EXPECT_EQ(options.devRoot, "/dev");
    EXPECT_EQ(options.sysfsRoot, "/sys");
    LinuxPlatform command(options);
    EXPECT_EQ(dynamic_cast<NVMeHelperFallbackTransport*>(&command.nvmeTransport()), nullptr);
}

}  // namespace
}  // namespace korvane
