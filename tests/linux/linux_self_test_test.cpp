// The Linux self-test port's choice of controller, and what it does for a
// disk it cannot start a test on.
#include "platform/linux/linux_self_test.h"

#include <gtest/gtest.h>

#include "tests/linux/fake_sysfs.h"

namespace korvane {
namespace {

// Lays out a fake sysfs with a plain NVMe disk, a multipath namespace and a SATA disk, then checks
// which controller each name resolves to and that the port answers failed when asked to start a
// test on the SATA disk, whichever starter the request names.
TEST(LinuxSelfTest, TheControllerOfANamespaceComesFromSysfs) {
    testing::FakeSysfs sysfs;
    sysfs.apply(R"(
device devices/pci0000:00/0000:01:00.0/nvme/nvme0
block nvme0n1 devices/pci0000:00/0000:01:00.0/nvme/nvme0/nvme0n1 device=../../nvme0
device devices/virtual/nvme-subsystem/nvme-subsys1
link devices/virtual/nvme-subsystem/nvme-subsys1/nvme3 ../../../pci0000:00/0000:01:00.0/nvme/nvme0
link devices/virtual/nvme-subsystem/nvme-subsys1/nvme2 ../../../pci0000:00/0000:01:00.0/nvme/nvme0
block nvme1n1 devices/virtual/nvme-subsystem/nvme-subsys1/nvme1n1 device=..
block sda devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda
)");
    EXPECT_EQ(nvmeControllerOf(sysfs.root(), "nvme0n1"), "nvme0");
    // Native multipath: the subsystem's first controller.
    EXPECT_EQ(nvmeControllerOf(sysfs.root(), "nvme1n1"), "nvme2");
    EXPECT_EQ(nvmeControllerOf(sysfs.root(), "sda"), std::nullopt);
    // The name itself is checked: with the leading ../ it gives nothing although nvme0n1 exists,
    // just as the absent nvme9n1 does.
    EXPECT_EQ(nvmeControllerOf(sysfs.root(), "../nvme0n1"), std::nullopt);
    EXPECT_EQ(nvmeControllerOf(sysfs.root(), "nvme9n1"), std::nullopt);

    LinuxSelfTestPort::Options options;
    options.sysfsRoot = sysfs.root();
    LinuxSelfTestPort port(options);
    EXPECT_EQ(port.perform({"sda", SelfTestStarter::reader, SelfTestCommand::startShort}).kind,
              SelfTestResponse::Kind::failed);
    // With no starter at all the answer is still an ordinary failed response, so a caller needs no
    // separate path for it.
    EXPECT_EQ(port.perform({"sda", SelfTestStarter::none, SelfTestCommand::startShort}).kind,
              SelfTestResponse::Kind::failed);
}

}  // namespace
}  // namespace korvane
