/*
 * Turns the fields of a fake machine into platform options, runs the whole disk probe over them
 * and checks that nothing was left open. A test fills the fields first: options() copies udev and
 * spaces when it is called, so later changes do not reach a platform already built, while the
 * transport is shared.
 */
#include "tests/linux/linux_machine.h"

#include <gtest/gtest.h>

#include <fstream>

#include "probe/physical_disk_probe.h"
#include "settings/bounded_file.h"

namespace korvane::testing {

LinuxPlatformOptions LinuxMachine::options() {
    const std::filesystem::path mountInfoPath = tree.scratch() / "mountinfo";
    // The temporary stream closes at the end of the statement, so the mount table is on disk
    // before the platform reads it.
    std::ofstream(mountInfoPath, std::ios::trunc) << mountInfo;
    LinuxPlatformOptions options;
    options.sysfsRoot = tree.root();
    options.devRoot = tree.scratch() / "dev";
    options.mountInfoPath = mountInfoPath;
    options.transport = transport;
    options.labels = std::make_shared<linux_platform::FixedFileSystemLabels>(labels);
    options.udev = [udev = udev](std::string_view name) {
        const auto found = udev.find(name);
        return found == udev.end() ? linux_platform::UdevProperties{} : found->second;
    };
    options.volumeSpace = [spaces = spaces](const std::string& mountPoint) {
        const auto found = spaces.find(mountPoint);
        return found == spaces.end() ? std::nullopt
                                     : std::optional<linux_platform::VolumeSpace>(found->second);
    };
    return options;
}

std::vector<VellRawDiskSnapshot> LinuxMachine::probe() {
    LinuxPlatform platform(options());
    std::optional<std::vector<VellRawDiskSnapshot>> probed =
        VellIOKitBridge::probeAllPhysicalDisks(platform.probePlatform());
    EXPECT_TRUE(probed.has_value()) << "the probe failed as a whole";
    // A failed probe becomes an empty list, so the checks for open handles below still run.
    std::vector<VellRawDiskSnapshot> disks = probed.value_or(std::vector<VellRawDiskSnapshot>{});
    // Asked while the platform is still alive, since the counts belong to it.
    EXPECT_EQ(platform.registry().outstandingHandles(), 0u);
    EXPECT_EQ(platform.smartPlugIns().outstandingHandles(), 0u);
    EXPECT_EQ(platform.diskArbitration().outstandingSessions(), 0u);
    EXPECT_EQ(transport->openControllers, 0);
    return disks;
}

FakeController& LinuxMachine::controller(const std::string& name) {
    // The key must be spelled exactly like the device path under the devRoot that options() sets.
    return transport->controllers[(tree.scratch() / "dev" / name).string()];
}

std::vector<std::uint8_t> fixtureBytes(const std::string& name) {
    const BoundedFileRead read =
        readBoundedFile(sourceDir() / "tests/fixtures/nvme" / name, std::size_t{1} << 20);
    EXPECT_EQ(read.outcome, BoundedFileRead::Outcome::read) << name;
    return std::vector<std::uint8_t>(read.text.begin(), read.text.end());
}

}  // namespace korvane::testing
