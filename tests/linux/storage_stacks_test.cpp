// Stacked storage over the fake sysfs trees of tests/fixtures/sysfs: the walk
// from each volume's device down to every disk beneath, and the state of the
// MD and btrfs arrays, through the whole probe.
#include "platform/linux/storage_stacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "probe/physical_disk_probe.h"
#include "tests/linux/linux_machine.h"

namespace korvane::testing {
namespace {

using linux_platform::arrayUUID;
using linux_platform::lvmVolumeName;
using linux_platform::parseBtrfsErrorStats;
using linux_platform::parseSyncCompleted;

// Loads fixture trees into a fake machine, runs the disk probe over them and compares what each
// disk reports about its volumes, stacks and arrays. The two small text helpers feed describe(),
// which flattens a disk into lines, so that the table test can compare whole machines as lists of
// strings. The tests for broken trees, UUIDs and repeated reads look at the fields directly
// instead. The last test calls the text parsers alone, without a machine.
std::string optionalNumber(const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : "-";
}

// The letters run write, read, flush, corruption, generation: 17 read and 2 corruption errors give
// "w0 r17 f0 c2 g0", as in the btrfs-raid1 case.
std::string errorsText(const BtrfsDeviceErrors& e) {
    return "w" + std::to_string(e.write) + " r" + std::to_string(e.read) + " f" +
           std::to_string(e.flush) + " c" + std::to_string(e.corruption) + " g" +
           std::to_string(e.generation);
}

// One line per volume and one per array: what a disk shows of its stacks.
std::vector<std::string> describe(const VellRawDiskSnapshot& disk) {
    // Volumes come first and arrays after them, both in the snapshot's own order, and the lists
    // are compared element by element. A change of order in the probe therefore fails the test as
    // well.
    std::vector<std::string> lines;
    for (const VellRawVolumeSnapshot& volume : disk.mountedVolumes) {
        std::string line = "volume " + volume.mountPoint + " key " + volume.containerKey;
        // Layers are written from the mounted device downwards: for luks-lvm-raid1 that is luks
        // dm-1, then lvm dm-0, then md md0, with the disks last.
        for (const StackLayer& layer : volume.stack.layers) {
            line +=
                " | " + std::string(rawValue(layer.kind)) + " " + layer.device + " " + layer.name;
        }
        // A volume directly on a partition has no disks in its stack, so its line ends after the
        // key, as in "volume /scratch key vdc2".
        if (!volume.stack.disks.empty()) {
            line += " | on";
            for (const std::string& name : volume.stack.disks) {
                line += " " + name;
            }
        }
        lines.push_back(line);
    }
    for (const DiskArray& array : disk.arrays) {
        // An unknown number shows as "-" and stays apart from a real 0: a healthy idle array reads
        // "degraded 0" but "sync 'idle' -/-".
        std::string line = std::string(rawValue(array.kind)) + " " + array.id + " '" + array.name +
                           "' " + array.level + " state '" + array.arrayState + "' disks " +
                           optionalNumber(array.raidDisks) + " degraded " +
                           optionalNumber(array.degraded) + " sync '" + array.syncAction + "' " +
                           optionalNumber(array.syncDone) + "/" + optionalNumber(array.syncTotal) +
                           " mismatches " + optionalNumber(array.mismatchCount);
        for (const ArrayMember& member : array.members) {
            // A member that is gone has neither a device nor a disk name. It shows as "? on ?",
            // which is how id 2 of btrfs-missing appears.
            line += " | " + (member.device.empty() ? "?" : member.device) + " on " +
                    (member.disk.empty() ? "?" : member.disk);
            for (const std::string& word : member.state) {
                line += " " + word;
            }
            // The two kinds know their members by different things: md by slot and one error
            // count, btrfs by device id and five counters. Printing both for either kind would
            // fill the lines with "-".
            if (array.kind == ArrayKind::md) {
                line += " slot " + optionalNumber(member.slot) + " errors " +
                        optionalNumber(member.errors);
            } else {
                // Counters are printed only if they were tied to this member. "vda on vda id -"
                // thus says that neither the id nor the counters of vda are known.
                line += " id " + optionalNumber(member.deviceId) +
                        (member.missing ? " missing" : "") +
                        (member.errorStats ? " " + errorsText(*member.errorStats) : "");
            }
        }
        // These counters have an id but no device to go with it. In btrfs-raid1 the 17 read errors
        // of id 2 end up here rather than on vda or vdb.
        for (const DiskArray::IdErrors& unmatched : array.unmatchedErrors) {
            line +=
                " | id " + std::to_string(unmatched.deviceId) + " " + errorsText(unmatched.errors);
        }
        lines.push_back(line);
    }
    return lines;
}

// Each case pairs a fixture tree with the mountinfo text that mounts its volumes. The array lines
// come from the tree alone, the volume lines need both.
TEST(StorageStacks, EachTreeListsItsStackedVolumesUnderEveryDiskAndItsArrays) {
    struct Case {
        const char* tree;
        std::string mountInfo;
        std::map<std::string, std::vector<std::string>> disks;  // every disk listed
    };
    // Each disk of an array reports the whole array, members on the other disks included. One text
    // therefore serves vda and vdb alike, and again the luks-lvm-raid1 tree, which has the same
    // array at its bottom.
    const std::string md0Healthy =
        "md md0 'md0' raid1 state 'clean' disks 2 degraded 0 sync 'idle' -/- mismatches 0"
        " | vda on vda in_sync slot 0 errors 0 | vdb on vdb in_sync slot 1 errors 0";
    // The key is a kernel name even where the mount source is not: /home comes from
    // /dev/mapper/home_crypt with number 252:1, and its key is dm-1. A btrfs mount has a number of
    // no block device, such as 0:33, and there the key is the device its source names, vdb.
    const std::string onMd0 = "volume /srv key md0 | md md0 md0 | on vda vdb";
    // Slots tell a failed member from one being rebuilt: the faulty vdb has none left, while the
    // spare in md-raid1-recovering already holds slot 1. Its sync counts are sectors, and 51610 of
    // 129024 is about 40 percent.
    const Case cases[] = {
        {"md-raid1",
         "30 1 9:0 / /srv rw,relatime - ext4 /dev/md0 rw\n",
         {{"vda", {onMd0, md0Healthy}}, {"vdb", {onMd0, md0Healthy}}}},
        {"md-raid1-degraded",
         "30 1 9:0 / /srv rw,relatime - ext4 /dev/md0 rw\n",
         {{"vda",
           {onMd0,
            "md md0 'md0' raid1 state 'clean' disks 2 degraded 1 sync 'idle' -/- mismatches 0"
            " | vda on vda in_sync slot 0 errors 0 | vdb on vdb faulty slot - errors 0"}},
          {"vdb",
           {onMd0,
            "md md0 'md0' raid1 state 'clean' disks 2 degraded 1 sync 'idle' -/- mismatches 0"
            " | vda on vda in_sync slot 0 errors 0 | vdb on vdb faulty slot - errors 0"}}}},
        {"md-raid1-recovering",
         "30 1 9:0 / /srv rw,relatime - ext4 /dev/md0 rw\n",
         {{"vda",
           {onMd0,
            "md md0 'md0' raid1 state 'clean' disks 2 degraded 1 sync 'recover' "
            "51610/129024 mismatches 0"
            " | vda on vda in_sync slot 0 errors 0 | vdb on vdb spare slot 1 errors 0"}},
          {"vdb",
           {onMd0,
            "md md0 'md0' raid1 state 'clean' disks 2 degraded 1 sync 'recover' "
            "51610/129024 mismatches 0"
            " | vda on vda in_sync slot 0 errors 0 | vdb on vdb spare slot 1 errors 0"}}}},
        // Members on partitions; a plain partition beside them stays on its
        // disk alone, without a stack.
        {"md-raid5-faulty",
         "30 1 9:1 / /data rw - xfs /dev/md1 rw\n31 1 254:34 / /scratch rw - ext4 /dev/vdc2 rw\n",
         {{"vda",
           {"volume /data key md1 | md md1 md1 | on vda vdb vdc",
            "md md1 'md1' raid5 state 'active' disks 3 degraded 1 sync 'idle' -/- mismatches 0"
            " | vda1 on vda in_sync slot 0 errors 0 | vdb1 on vdb faulty slot - errors 20"
            " | vdc1 on vdc in_sync write_mostly slot 2 errors 0"}},
          {"vdb",
           {"volume /data key md1 | md md1 md1 | on vda vdb vdc",
            "md md1 'md1' raid5 state 'active' disks 3 degraded 1 sync 'idle' -/- mismatches 0"
            " | vda1 on vda in_sync slot 0 errors 0 | vdb1 on vdb faulty slot - errors 20"
            " | vdc1 on vdc in_sync write_mostly slot 2 errors 0"}},
          {"vdc",
           {"volume /data key md1 | md md1 md1 | on vda vdb vdc", "volume /scratch key vdc2",
            "md md1 'md1' raid5 state 'active' disks 3 degraded 1 sync 'idle' -/- mismatches 0"
            " | vda1 on vda in_sync slot 0 errors 0 | vdb1 on vdb faulty slot - errors 20"
            " | vdc1 on vdc in_sync write_mostly slot 2 errors 0"}}}},
        {"luks-lvm-raid1",
         "30 1 252:1 / /home rw - ext4 /dev/mapper/home_crypt rw\n",
         {{"vda",
           {"volume /home key dm-1 | luks dm-1 home_crypt | lvm dm-0 vg0/home | md md0 md0 | on "
            "vda vdb",
            md0Healthy}},
          {"vdb",
           {"volume /home key dm-1 | luks dm-1 home_crypt | lvm dm-0 vg0/home | md md0 md0 | on "
            "vda vdb",
            md0Healthy}}}},
        // Two devices present, two ids counted: which id is which disk is not
        // told, so the counters stay with their ids.
        {"btrfs-raid1",
         "30 1 0:33 / /data rw - btrfs /dev/vdb rw,space_cache=v2,subvolid=5,subvol=/\n",
         {{"vda",
           {"volume /data key vdb | btrfs 2c37c208-d691-4528-80ba-4604d215e1c7 kvbtrfs | on vda "
            "vdb",
            "btrfs 2c37c208-d691-4528-80ba-4604d215e1c7 'kvbtrfs' raid1 state '' disks 2 degraded "
            "0 sync '' -/- mismatches - | vda on vda id - | vdb on vdb id -"
            " | id 1 w0 r0 f0 c0 g0 | id 2 w0 r17 f0 c2 g0"}},
          {"vdb",
           {"volume /data key vdb | btrfs 2c37c208-d691-4528-80ba-4604d215e1c7 kvbtrfs | on vda "
            "vdb",
            "btrfs 2c37c208-d691-4528-80ba-4604d215e1c7 'kvbtrfs' raid1 state '' disks 2 degraded "
            "0 sync '' -/- mismatches - | vda on vda id - | vdb on vdb id -"
            " | id 1 w0 r0 f0 c0 g0 | id 2 w0 r17 f0 c2 g0"}}}},
        // One device present and one id present: they are the same.
        {"btrfs-missing",
         "30 1 0:26 / /mnt/b rw - btrfs /dev/vda rw,degraded,subvolid=5,subvol=/\n",
         {{"vda",
           {"volume /mnt/b key vda | btrfs 5f6b4f18-ac3e-4445-aec4-0bc528f5f7b9 kv | on vda",
            "btrfs 5f6b4f18-ac3e-4445-aec4-0bc528f5f7b9 'kv' raid1 state '' disks 2 degraded 1 "
            "sync '' -/- mismatches - | vda on vda id 1 w0 r0 f0 c0 g0 | ? on ? id 2 missing w0 "
            "r0 f0 c0 g0"}},
          {"vdb", {}}}},
        // LVM on LUKS on a partition: one disk, and no array.
        {"laptop-luks-lvm",
         "25 1 253:1 / / rw - ext4 /dev/mapper/vg-root rw\n",
         {{"nvme0n1",
           {"volume / key dm-1 | lvm dm-1 vg/root | luks dm-0 luks-0b5c1f4e | on nvme0n1"}}}},
    };
    for (const Case& c : cases) {
        // load() adds to the tree it is given, as the test with two arrays below relies on. A
        // fresh machine for each case keeps one tree's vda and md0 from mixing with those of the
        // next.
        LinuxMachine machine;
        machine.tree.load(c.tree);
        machine.mountInfo = c.mountInfo;
        const std::vector<VellRawDiskSnapshot> disks = machine.probe();
        std::map<std::string, std::vector<std::string>> described;
        for (const VellRawDiskSnapshot& disk : disks) {
            // With the kernel name as key, the order in which the probe returns the disks does not
            // matter here.
            described[disk.bsdName] = describe(disk);
        }
        // Whole maps are compared, so a disk too many or too few fails too. This is why
        // btrfs-missing lists vdb with no lines: the disk is still probed, though it carries
        // nothing.
        EXPECT_EQ(described, c.disks) << c.tree;
    }
}

// The walk has to end although dm-0 and dm-1 are each other's slaves, and it has to name each
// device once: three layers, not an endless row of two.
TEST(StorageStacks, LoopsAndUnreadableFilesGiveMissingValuesNotFailures) {
    // dm-0 and dm-1 stand on each other and on md0 (a broken tree); md0's
    // state files cannot be read, one member's folder is missing, and a
    // btrfs folder has a single device (no array) or nothing at all.
    LinuxMachine machine;
    machine.tree.load("md-raid1");
    const std::filesystem::path md = machine.tree.root() / "devices/virtual/block/md0/md";
    // Both files come back in apply() below as unreadable ones, so that they exist but give no
    // text.
    for (const char* file : {"array_state", "degraded"}) {
        std::filesystem::remove(md / file);
    }
    // Only md's own folder for the member goes, with its state, slot and error count. The checks
    // at the end still expect vdb by name, so the name must not depend on this folder.
    std::filesystem::remove_all(md / "dev-vdb");
    // dm-0 has a dm uuid that begins with LVM- and is expected as an lvm layer; dm-1 has no uuid
    // and stays a plain device-mapper layer. The word in sync_completed holds no numbers, so no
    // progress may come of it.
    machine.tree.apply(
        "block dm-0 devices/virtual/block/dm-0 dev=252:0 size=100 dm/name=a dm/uuid=LVM-x\n"
        "block dm-1 devices/virtual/block/dm-1 dev=252:1 size=100 dm/name=b\n"
        "link devices/virtual/block/dm-0/slaves/dm-1 ../../dm-1\n"
        "link devices/virtual/block/dm-1/slaves/dm-0 ../../dm-0\n"
        "link devices/virtual/block/dm-1/slaves/md0 ../../md0\n"
        "unreadable devices/virtual/block/md0/md/array_state\n"
        "unreadable devices/virtual/block/md0/md/degraded\n"
        "file devices/virtual/block/md0/md/sync_completed delayed\n"

        "file fs/btrfs/11111111-2222-3333-4444-555555555555/devinfo/1/missing 0\n"
        "file fs/btrfs/66666666-2222-3333-4444-555555555555/label empty\n");
    machine.mountInfo = "30 1 252:0 / /x rw - ext4 /dev/mapper/a rw\n";
    const std::vector<VellRawDiskSnapshot> disks = machine.probe();
    const VellRawDiskSnapshot* vda = findDisk(disks, "vda");
    // The fatal checks guard what follows: the test stops here rather than read through a null
    // pointer or past the end of a list.
    ASSERT_NE(vda, nullptr);
    ASSERT_EQ(vda->mountedVolumes.size(), 1u);
    const VolumeStack& stack = vda->mountedVolumes[0].stack;
    ASSERT_EQ(stack.layers.size(), 3u);
    EXPECT_EQ(stack.layers[0].device, "dm-0");
    EXPECT_EQ(stack.layers[0].kind, StackLayerKind::lvm);
    EXPECT_EQ(stack.layers[0].name, "a");  // no volume group to tell
    EXPECT_EQ(stack.layers[1].device, "dm-1");
    EXPECT_EQ(stack.layers[1].kind, StackLayerKind::deviceMapper);
    EXPECT_EQ(stack.layers[2].device, "md0");
    // Both disks are reached through dm-1's link to md0, the one way out of the loop. A walk that
    // gave up on meeting dm-0 again would lose them.
    EXPECT_EQ(stack.disks, (std::vector<std::string>{"vda", "vdb"}));
    ASSERT_EQ(vda->arrays.size(), 1u);
    const DiskArray& md0 = vda->arrays[0];
    EXPECT_EQ(md0.arrayState, "");
    EXPECT_EQ(md0.degraded, std::nullopt);
    EXPECT_EQ(md0.syncDone, std::nullopt);
    // This file was left alone and is still read: an unreadable neighbour costs its own value, not
    // the whole array.
    EXPECT_EQ(md0.raidDisks, 2u);
    // vdb's member folder is gone: the member stays, without what it held.
    ASSERT_EQ(md0.members.size(), 2u);
    EXPECT_EQ(md0.members[1].device, "vdb");
    EXPECT_EQ(md0.members[1].disk, "vdb");
    EXPECT_TRUE(md0.members[1].state.empty());
    EXPECT_EQ(md0.members[1].slot, std::nullopt);
    EXPECT_EQ(md0.members[1].errors, std::nullopt);
}

// Each row sets up md/uuid and udev's properties so that the result shows which source was taken.
TEST(StorageStacks, AnArrayIsKnownByItsUUID) {
    // md/uuid since Linux 5.9 (the VM's 6.1 has it), else udev's MD_UUID from
    // mdadm's rules, written mdadm's way; btrfs's folder is its UUID.
    const std::string uuid = "5055acb4-1f32-097d-e4d1-c345183be7d0";
    struct Case {
        const char* what;
        const char* tree;
        std::optional<std::string> mdUUID;  // replaces md/uuid; empty: none
        linux_platform::UdevProperties udev;
        std::string expected;
    };
    // In the first row udev's UUID differs in its first group, ffffffff, so the expected value can
    // only come from md/uuid. The second has capitals and colons and must still come out in the
    // usual form. Zeros in md/uuid count as no UUID and let udev's value through, and a file
    // system's UUID is never taken for the array's.
    const Case cases[] = {
        {"md/uuid",
         "md-raid1",
         std::nullopt,
         {{"MD_UUID", "ffffffff:1f32097d:e4d1c345:183be7d0"}},
         uuid},
        {"udev's MD_UUID",
         "md-raid1",
         "",
         {{"MD_UUID", "5055ACB4:1F32097D:E4D1C345:183BE7D0"}},
         uuid},
        // An array whose metadata the kernel does not keep (external, mdmon's).
        {"md/uuid of zeros",
         "md-raid1",
         "00000000-0000-0000-0000-000000000000",
         {{"MD_UUID", "5055acb4:1f32097d:e4d1c345:183be7d0"}},
         uuid},
        {"neither", "md-raid1", "", {{"ID_FS_UUID", "0ee2e9b0-350f-4935-85f3-c3e846429fa1"}}, ""},
        {"btrfs", "btrfs-raid1", std::nullopt, {}, "2c37c208-d691-4528-80ba-4604d215e1c7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxMachine machine;
        machine.tree.load(c.tree);
        const std::filesystem::path file =
            machine.tree.root() / "devices/virtual/block/md0/md/uuid";
        // Three cases in one optional: unset keeps the tree's own file, an empty text removes it,
        // and other text replaces it. The empty text is tested first because it is a set value too
        // and would otherwise be written as a blank line.
        if (c.mdUUID && c.mdUUID->empty()) {
            std::filesystem::remove(file);
        } else if (c.mdUUID) {
            std::ofstream(file, std::ios::trunc) << *c.mdUUID << "\n";
        }
        machine.udev["md0"] = c.udev;
        const std::vector<VellRawDiskSnapshot> disks = machine.probe();
        const VellRawDiskSnapshot* vda = findDisk(disks, "vda");
        ASSERT_NE(vda, nullptr);
        ASSERT_EQ(vda->arrays.size(), 1u);
        EXPECT_EQ(vda->arrays[0].uuid, c.expected);
    }
}

TEST(StorageStacks, OneProbeReadsEachStackFileOnce) {
    // Both kinds of array on the same two disks (a tree no machine has: the
    // counts are what matter), three volumes asking for their stacks.
    LinuxMachine machine;
    machine.tree.load("luks-lvm-raid1");
    machine.tree.load("btrfs-raid1");
    // The last two lines mount two subvolumes of one btrfs, so the same stack is asked for twice
    // within a single probe.
    machine.mountInfo =
        "30 1 252:1 / /home rw - ext4 /dev/mapper/home_crypt rw\n"
        "31 1 0:33 / /data rw - btrfs /dev/vdb rw,subvolid=5\n"
        "32 1 0:33 /srv /srv rw - btrfs /dev/vdb rw,subvolid=256\n";
    const LinuxPlatformOptions options = machine.options();
    std::map<std::string, int> touched;
    // The callback keeps references to the counts and the machine, so both are declared before the
    // Sysfs that holds it.
    const linux_platform::Sysfs sysfs(options.sysfsRoot, [&](const std::filesystem::path& path) {
        ++touched[path.lexically_relative(machine.tree.root()).string()];
    });
    // Only the stacks read through the counting Sysfs. The registry and the mounted volumes get
    // this one, so that their own reads of the same tree are not counted against the stacks.
    const linux_platform::Sysfs plain(options.sysfsRoot);
    linux_platform::LinuxRegistry registry(plain);
    linux_platform::LinuxStorageStacks stacks(sysfs, registry);
    linux_platform::NVMeIdentifyCache identify(*machine.transport, options.devRoot);
    linux_platform::LinuxNVMeSmartPlugIns plugIns(registry, identify);
    linux_platform::LinuxDiskArbitration arbitration;
    linux_platform::FixedFileSystemLabels labels({});
    // The mount points exist only in the mountinfo text, so the space of a volume is a fixed
    // answer instead of a question to the real file system.
    linux_platform::LinuxMountedVolumes volumes(
        plain, options.mountInfoPath, labels, [](const std::string&) {
            return std::optional(linux_platform::VolumeSpace{100, 40});
        });
    // The platform is put together by hand, not through machine.probe(), because the counting
    // Sysfs has to go in beneath the stacks.
    const std::vector<VellRawDiskSnapshot> disks =
        VellIOKitBridge::probeAllPhysicalDisks(
            ProbePlatform{registry, plugIns, arbitration, volumes, nullptr, &stacks})
            .value_or(std::vector<VellRawDiskSnapshot>{});
    // A failed probe becomes an empty list through value_or() and stops here, before the list is
    // indexed.
    ASSERT_EQ(disks.size(), 2u);
    // These counts show that the stacks and arrays were really asked for; without them, a probe
    // that read nothing would pass the check below.
    EXPECT_EQ(disks[0].mountedVolumes.size(), 3u);
    EXPECT_EQ(disks[0].arrays.size(), 2u);
    // Repeated paths are collected first, so that a failure prints all of them with their counts,
    // such as "x2", and not just the first.
    std::vector<std::string> twice;
    for (const auto& [path, count] : touched) {
        if (count > 1) {
            twice.push_back(path + " x" + std::to_string(count));
        }
    }
    EXPECT_EQ(twice, std::vector<std::string>{});
}

TEST(StorageStacks, ParsesTheKernelsTexts) {
    struct LvmCase {
        std::string_view mapper;
        std::optional<std::string> volume;
    };
    // Device mapper doubles a hyphen inside a name and joins group and volume with a single one.
    // "my--vg-lv--a" therefore splits after "my--vg" and gives my-vg/lv-a. Later single hyphens
    // stay in the volume's name, as in vg/lv-with-hyphen. Without a single hyphen, as in "a--b",
    // or with an empty side, there is no volume.
    for (const LvmCase& c : {LvmCase{"vg0-home", "vg0/home"}, LvmCase{"my--vg-lv--a", "my-vg/lv-a"},
                             LvmCase{"vg-lv-with-hyphen", "vg/lv-with-hyphen"},
                             LvmCase{"nohyphen", std::nullopt}, LvmCase{"-lv", std::nullopt},
                             LvmCase{"vg-", std::nullopt}, LvmCase{"a--b", std::nullopt}}) {
        EXPECT_EQ(lvmVolumeName(c.mapper), c.volume) << c.mapper;
    }

    const auto stats = parseBtrfsErrorStats(
        "write_errs 1\nread_errs 22\nflush_errs 3\ncorruption_errs 4\ngeneration_errs 5\n");
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(*stats, (BtrfsDeviceErrors{1, 22, 3, 4, 5}));
    EXPECT_EQ(stats->total(), 35u);
    // A counter this kernel does not have is left at 0; text without any
    // counter is no record at all.
    EXPECT_EQ(parseBtrfsErrorStats("read_errs 7\nfuture_errs 9"),
              (BtrfsDeviceErrors{0, 7, 0, 0, 0}));
    // A counter whose value is not a number does not count as found, and here no other is left.
    EXPECT_EQ(parseBtrfsErrorStats("read_errs x\n\n"), std::nullopt);
    EXPECT_EQ(parseBtrfsErrorStats(""), std::nullopt);
    // The total stops at the largest value. A sum that wrapped round would give 0 here, and the
    // device would seem free of errors.
    EXPECT_EQ((BtrfsDeviceErrors{UINT64_MAX, 1, 0, 0, 0}.total()), UINT64_MAX);

    using Text = std::optional<std::string>;
    const Text uuid = "efc12832-c6e4-8d9e-a923-6f30e6406a54";
    // Sysfs texts end in a newline, which must not spoil the match.
    EXPECT_EQ(arrayUUID("efc12832-c6e4-8d9e-a923-6f30e6406a54\n"), uuid);
    EXPECT_EQ(arrayUUID("EFC12832:C6E48D9E:A9236F30:E6406A54"), uuid);
    // Just two layouts pass: 8-4-4-4-12 digits with hyphens, or four groups of eight with colons.
    // The bad ones have merged groups, the wrong or mixed separators, a digit too few, a letter
    // that is no hex digit, or nothing but zeros.
    for (const char* bad :
         {"", "none", "efc12832-c6e48d9e-a923-6f30e6406a54", "efc12832:c6e4:8d9e:a923:6f30e6406a54",
          "efc12832-c6e4-8d9e-a923-6f30e6406a5", "efc12832-c6e4-8d9e-a923-6f30e6406a5g",
          "efc12832:c6e48d9e:a9236f30-e6406a54", "00000000:00000000:00000000:00000000"}) {
        EXPECT_EQ(arrayUUID(bad), std::nullopt) << bad;
    }

    using Sync = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // Spaces round the slash are optional. A word, or a half that is missing or not a number,
    // gives no pair at all rather than a half-filled one.
    EXPECT_EQ(parseSyncCompleted("51610 / 129024"), (Sync{{51610, 129024}}));
    EXPECT_EQ(parseSyncCompleted("1/2"), (Sync{{1, 2}}));
    EXPECT_EQ(parseSyncCompleted("none"), Sync{});
    EXPECT_EQ(parseSyncCompleted("delayed"), Sync{});
    EXPECT_EQ(parseSyncCompleted("x / 2"), Sync{});
    EXPECT_EQ(parseSyncCompleted("1 / "), Sync{});
}

}  // namespace
}  // namespace korvane::testing
