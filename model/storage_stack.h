// What a volume stands on between its file system and the physical disks
// (encryption, logical volumes, software RAID, btrfs across several devices),
// and the arrays among those layers with the state their drivers report. The
// probe fills these as the kernel says (texts and numbers as read); what they
// mean for a disk's health is decided elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class StackLayerKind {
    luks,          // dm-crypt with a LUKS header
    crypt,         // other dm-crypt mappings (plain, BitLocker, TrueCrypt)
    lvm,           // an LVM logical volume
    deviceMapper,  // any other device-mapper target (multipath, kpartx...)
    md,            // Linux software RAID
    btrfs,         // one btrfs file system across several devices
};
// "luks", "crypt", "lvm", "dm", "md", "btrfs".
std::string_view rawValue(StackLayerKind kind);
std::optional<StackLayerKind> stackLayerKindFromRaw(std::string_view raw);

// One layer of a stack.
struct StackLayer {
    StackLayerKind kind = StackLayerKind::deviceMapper;
    // The kernel name of the layer's device ("dm-1", "md0"); a btrfs file
    // system has no device of its own and is named by its UUID. An array's
    // layer carries the id of its DiskArray here.
    std::string device;
    // What the user named it: the mapping name ("md0_crypt"), "vg0/home" for
    // LVM, the array's name for md, the label for btrfs; may be empty.
    std::string name;

    bool operator==(const StackLayer&) const = default;
};

// How one block device stands on the disks: its layers from the top (the
// device itself) down, in the order a walk down finds them, each once; and
// every whole physical disk beneath them, in kernel-name order. Both are
// empty for a partition or a whole disk, which stand on one disk directly.
struct VolumeStack {
    std::vector<StackLayer> layers;
    std::vector<std::string> disks;

    bool operator==(const VolumeStack&) const = default;
};

enum class ArrayKind { md, btrfs };
// "md", "btrfs".
std::string_view rawValue(ArrayKind kind);
std::optional<ArrayKind> arrayKindFromRaw(std::string_view raw);

// btrfs's per-device error counters (devinfo/<id>/error_stats).
struct BtrfsDeviceErrors {
    std::uint64_t write = 0;
    std::uint64_t read = 0;
    std::uint64_t flush = 0;
    std::uint64_t corruption = 0;
    std::uint64_t generation = 0;

    std::uint64_t total() const;
    bool operator==(const BtrfsDeviceErrors&) const = default;
};

// One member of an array as its driver lists it.
struct ArrayMember {
    // The member's kernel name ("vdb1"); empty for a btrfs device that is
    // missing or whose name the kernel does not give.
    std::string device;
    // The whole physical disk the member lies on ("vdb"); empty when none is
    // known (a missing device, a member on a loop device).
    std::string disk;
    // md: the role (md/dev-*/slot), nothing for a spare or a failed member;
    // the words of md/dev-*/state ("in_sync", "faulty", "spare",
    // "write_mostly", "blocked"...), as read; corrected read errors
    // (md/dev-*/errors).
    std::optional<std::uint64_t> slot;
    std::vector<std::string> state;
    std::optional<std::uint64_t> errors;
    // btrfs: the device id (devinfo/<id>), whether btrfs misses it, and its
    // error counters where the kernel has them (5.14 and later).
    std::optional<std::uint64_t> deviceId;
    bool missing = false;
    std::optional<BtrfsDeviceErrors> errorStats;

    // Whether state holds that word.
    bool hasState(std::string_view word) const;
    bool operator==(const ArrayMember&) const = default;
};

// An MD RAID array or a btrfs file system on several devices.
struct DiskArray {
    ArrayKind kind = ArrayKind::md;
    // md: the kernel name ("md0"); btrfs: the file system's UUID.
    std::string id;
    // md: the kernel name; btrfs: the label (empty when it has none).
    std::string name;
    // What stays the array's across boots, where a kernel name does not
    // (md0 is assembled as md127 without mdadm.conf): md: the UUID of its
    // superblock; btrfs: the file system's UUID (the id). Lower case, 8-4-4-4-12
    // hex digits; empty when the system does not say.
    std::string uuid;
    // md/level ("raid1", "raid5", "linear"); btrfs: the data profile of
    // allocation/data ("raid1", "single"), profiles joined by "+" while a
    // conversion runs.
    std::string level;
    // md/array_state ("clean", "active", "inactive", "readonly"...); empty for btrfs.
    std::string arrayState;
    // md/raid_disks; btrfs: the devices the file system knows, missing ones
    // included.
    std::optional<std::uint64_t> raidDisks;
    // md/degraded: members the array lacks; btrfs: devices it misses.
    std::optional<std::uint64_t> degraded;
    // md/sync_action ("idle", "resync", "recover", "check", "repair",
    // "reshape", "frozen"); empty for btrfs.
    std::string syncAction;
    // md/sync_completed, in sectors: done of total while a sync runs.
    std::optional<std::uint64_t> syncDone;
    std::optional<std::uint64_t> syncTotal;
    // md/mismatch_cnt: sectors that differed in the last check or repair.
    std::optional<std::uint64_t> mismatchCount;
    // Members in the driver's order (md: by name; btrfs: the present devices
    // by name, then the missing ones by id).
    std::vector<ArrayMember> members;
    // btrfs: the error counters of present device ids that could not be given
    // to a member (sysfs names the devices and counts errors by id, without
    // tying the two), by id.
    struct IdErrors {
        std::uint64_t deviceId = 0;
        BtrfsDeviceErrors errors;
        bool operator==(const IdErrors&) const = default;
    };
    std::vector<IdErrors> unmatchedErrors;

    // Whether a member lies on that whole disk.
    bool hasMemberOn(std::string_view disk) const;
    bool operator==(const DiskArray&) const = default;
};

}  // namespace korvane
