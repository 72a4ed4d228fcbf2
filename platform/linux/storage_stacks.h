// Stacked storage on the live Linux machine, read from sysfs without any
// privilege and without a command to any device: the walk from a volume's
// device down its slaves (device-mapper, md, and their combinations, as the
// registry made them) to the physical disks, btrfs file systems on several
// devices (/sys/fs/btrfs/<uuid>), and the state of every array.
//
// MD RAID (/sys/block/mdN/md/): uuid (Linux 5.9 and later; udev's MD_UUID,
// from mdadm's rules, before), level, array_state, raid_disks, degraded,
// sync_action, sync_completed, mismatch_cnt and, per member (dev-NAME for each
// of its slaves), state, slot and errors. md's array_state keeps reading clean or active while a
// member has failed: degraded and the member's state say it.
//
// btrfs: devices/ names the present devices (links to their block devices),
// devinfo/<id>/ counts each device id's errors (error_stats) and says whether
// it is missing. Nothing in sysfs ties an id to a device name; the two are
// matched only where nothing else is possible (one device present, one id
// present), otherwise the counters stay with their ids.
//
// One instance serves one probe: each file is read once, when first needed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/linux_registry.h"
#include "platform/linux/sysfs.h"
#include "platform/linux/udev_database.h"
#include "probe/probe_platform.h"

namespace korvane::linux_platform {

class LinuxStorageStacks final : public StorageStacks {
  public:
    // udev gives an md array's UUID where the kernel has no md/uuid.
    LinuxStorageStacks(const Sysfs& sysfs, const LinuxRegistry& registry,
                       UdevPropertySource udev = {});

    VolumeStack stackOf(std::string_view bsdName) override;
    std::vector<DiskArray> arrays() override;

  private:
    struct BtrfsFileSystem {
        DiskArray array;
        std::vector<std::string> devices;  // present devices, by kernel name
    };
    struct Walk;

    void walkDevice(const std::string& name, int depth, Walk& walk);
    void walkFrom(const std::string& name, int depth, Walk& walk);
    // The first physical disk below a device; empty when there is none.
    std::string diskBelow(const std::string& name);
    std::optional<DiskArray> readSoftwareRAID(const std::string& name,
                                              const LinuxRegistry::BlockDeviceRecord& record);
    const std::map<std::string, BtrfsFileSystem, std::less<>>& btrfsFileSystems();
    std::optional<BtrfsFileSystem> readBtrfs(const std::string& uuid);

    const Sysfs& sysfs_;
    const LinuxRegistry& registry_;
    UdevPropertySource udev_;
    // Multi-device btrfs file systems by UUID, and which one each present
    // device belongs to.
    std::optional<std::map<std::string, BtrfsFileSystem, std::less<>>> btrfs_;
    std::map<std::string, std::string, std::less<>> btrfsOfDevice_;
};

// "vg0/home" from LVM's device-mapper name "vg0-home" (a hyphen inside a
// volume group or volume name is doubled there); nothing when the name has no
// single hyphen.
std::optional<std::string> lvmVolumeName(std::string_view mapperName);
// btrfs's error_stats ("write_errs 0\nread_errs 3\n..."); nothing when no
// counter line can be read.
std::optional<BtrfsDeviceErrors> parseBtrfsErrorStats(std::string_view text);
// An array's UUID as md/uuid writes it ("efc12832-c6e4-8d9e-a923-6f30e6406a54")
// from that form or mdadm's ("efc12832:c6e48d9e:a9236f30:e6406a54", the same
// bytes in the same order), in any letter case; nothing for anything else and
// for all zeros (md/uuid of an array whose metadata the kernel does not keep).
std::optional<std::string> arrayUUID(std::string_view text);
// md's sync_completed: done and total sectors of "1234 / 5678"; nothing for
// "none", "delayed" or anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parseSyncCompleted(std::string_view text);

}  // namespace korvane::linux_platform
