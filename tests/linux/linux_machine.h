// A fake Linux machine for the whole-probe tests: a fake sysfs tree, a mount
// table, file-system labels, udev records, volume sizes and a scripted NVMe
// transport.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "probe/raw_records.h"
#include "tests/linux/fake_nvme.h"
#include "tests/linux/fake_sysfs.h"
#include "tests/support/raw_disk_lookup.h"

namespace korvane::testing {

struct LinuxMachine {
    FakeSysfs tree;
    std::shared_ptr<FakeNVMeTransport> transport = std::make_shared<FakeNVMeTransport>();
    std::map<std::string, std::string, std::less<>> labels;
    // udev's records, by kernel name.
    std::map<std::string, linux_platform::UdevProperties, std::less<>> udev;
    std::map<std::string, linux_platform::VolumeSpace> spaces;  // by mount point
    std::string mountInfo;

    LinuxPlatformOptions options();
    // Runs the probe over a fresh platform; fails the test when a handle, a
    // session or a controller was left open.
    std::vector<VellRawDiskSnapshot> probe();
    // The controller at /dev/NAME of the fake device root.
    FakeController& controller(const std::string& name);
};

std::vector<std::uint8_t> fixtureBytes(const std::string& name);

}  // namespace korvane::testing
