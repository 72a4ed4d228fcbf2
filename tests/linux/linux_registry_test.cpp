// The sysfs registry's shape: which entries stand above a disk, what class
// they have and where stacked devices hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/linux_registry.h"
#include "tests/linux/fake_sysfs.h"

namespace korvane::linux_platform {
namespace {

// The class names from an entry up to the top, releasing every handle.
std::vector<std::string> chainOfClasses(LinuxRegistry& registry, RegistryEntry entry) {
    // The walk takes over the handle it is given, so callers pass the result of entryForBSDName
    // straight in and must not release it themselves. An entry of none gives an empty list.
    std::vector<std::string> classes;
    // The cap ends the walk even if parent links formed a ring. The longest chain expected in
    // these tests has 11 entries, well below 32.
    while (entry != RegistryEntry::none && classes.size() < 32) {
        classes.push_back(registry.className(entry).value_or("?"));
        // The parent has to be looked up while the entry is still held. It comes back as a handle
        // of its own, which the next pass releases.
        const RegistryEntry parent = registry.parent(entry);
        registry.releaseEntry(entry);
        entry = parent;
    }
    return classes;
}

// Lists the block-storage devices in the order the registry yields them, so the expected lists
// below check order as well as content.
std::vector<std::string> blockStorageNames(LinuxRegistry& registry) {
    std::vector<std::string> names;
    const RegistryIterator it = registry.matchingServices("IOBlockStorageDevice");
    for (RegistryEntry entry = registry.next(it); entry != RegistryEntry::none;
         entry = registry.next(it)) {
        const auto name = registry.property(entry, "Linux Device Name");
        // Both the property and its text form must be present. Otherwise "?" goes into the list,
        // so a device without a name fails the comparison instead of vanishing from it.
        names.push_back(name && name->asText() ? *name->asText() : "?");
        registry.releaseEntry(entry);
    }
    registry.releaseIterator(it);
    return names;
}

// Each device-mapper layer adds a pair to the chain, its medium and then its device. Two layers
// give the first four entries, then come the partition's medium and the whole disk's, and only
// then the hardware.
TEST(LinuxRegistry, DeviceMapperVolumesHangBelowTheirPartition) {
    testing::FakeSysfs tree;
    tree.load("laptop-luks-lvm");
    // The tree, the sysfs view and the registry are each built on the one before. Locals are
    // destroyed in reverse, so the registry goes first and the tree last.
    Sysfs sysfs(tree.root());
    LinuxRegistry registry(sysfs);

    EXPECT_EQ(chainOfClasses(registry, registry.entryForBSDName("dm-1")),
              (std::vector<std::string>{"IOMedia", "LinuxDeviceMapperDevice", "IOMedia",
                                        "LinuxDeviceMapperDevice", "IOMedia", "IOMedia",
                                        "LinuxNVMeBlockStorageDevice", "LinuxNVMeController",
                                        "LinuxPCIDevice", "LinuxPCIBridge", "LinuxPCIRootBus"}));
    // dm devices are no block-storage devices of their own; the loop and zram
    // disks, which the probe skips, are left out. (dm-0 comes first by name
    // and brings its disk along.)
    EXPECT_EQ(blockStorageNames(registry), (std::vector<std::string>{"nvme0n1"}));
    EXPECT_EQ(registry.entryForBSDName("loop0"), RegistryEntry::none);
    EXPECT_EQ(registry.entryForBSDName("zram0"), RegistryEntry::none);
    // Every entry and iterator taken above must be back by now. Lookups that gave none add nothing
    // to the count and need no release.
    EXPECT_EQ(registry.outstandingHandles(), 0u);
}

TEST(LinuxRegistry, ALoopDiskUnderAStackedDeviceIsAVirtualFile) {
    // A LUKS container file: dm-0 sits on loop0, which comes along as the
    // virtual disk below it.
    testing::FakeSysfs tree;
    // The adjacent literals join into one script, so each entry needs its own closing newline. The
    // dm-1 disk line is split from its slave line only by a C++ comment, which is not part of the
    // script.
    tree.apply(
        "block loop0 devices/virtual/block/loop0 dev=7:0 size=4096\n"
        "block loop1 devices/virtual/block/loop1 dev=7:1 size=0\n"
        "block dm-0 devices/virtual/block/dm-0 dev=253:0 size=4000 dm/name=vault\n"
        "link devices/virtual/block/dm-0/slaves/loop0 ../../loop0\n"
        // and one that names a loop disk the tree does not have
        "block dm-1 devices/virtual/block/dm-1 dev=253:1 size=4000\n"
        "device devices/virtual/block/dm-1/slaves/loop9\n");
    Sysfs sysfs(tree.root());
    LinuxRegistry registry(sysfs);
    // dm-1 finds nothing below it and stands alone, as a virtual disk.
    EXPECT_EQ(blockStorageNames(registry), (std::vector<std::string>{"loop0", "dm-1"}));
    // The first pair is dm-0 itself, the second is loop0's medium and its virtual device. No
    // controller or bus follows, so the chain ends there.
    EXPECT_EQ(chainOfClasses(registry, registry.entryForBSDName("dm-0")),
              (std::vector<std::string>{"IOMedia", "LinuxDeviceMapperDevice", "IOMedia",
                                        "LinuxVirtualBlockStorageDevice"}));
    const RegistryEntry loop = registry.entryForBSDName("loop0");
    // The script gives the size in sectors of 512 bytes while the property is in bytes: 4096 * 512
    // = 2097152.
    EXPECT_EQ(registry.property(loop, "Size"), PropertyValue::number(4096 * 512));
    // The size sits on the medium, but the protocol dictionary is read from the device above it,
    // so both handles are held until the checks are done.
    const RegistryEntry loopDevice = registry.parent(loop);
    const auto protocol = registry.property(loopDevice, "Protocol Characteristics");
    // A fatal check, because the next lines dereference the dictionary.
    ASSERT_TRUE(protocol && protocol->asDictionary());
    EXPECT_EQ(*findProperty(*protocol->asDictionary(), "Physical Interconnect"),
              PropertyValue::text("Virtual Interface"));
    EXPECT_EQ(*findProperty(*protocol->asDictionary(), "Physical Interconnect Location"),
              PropertyValue::text("File"));
    registry.releaseEntry(loopDevice);
    registry.releaseEntry(loop);
    // Neither name becomes an entry: loop1 is in the tree but has size 0 and nothing stacked on
    // it, and loop9 is only named as a slave of dm-1.
    EXPECT_EQ(registry.entryForBSDName("loop1"), RegistryEntry::none);
    EXPECT_EQ(registry.entryForBSDName("loop9"), RegistryEntry::none);
    EXPECT_EQ(registry.outstandingHandles(), 0u);
}

TEST(LinuxRegistry, DisksCarryWholeMediaAndPartitionsInOrder) {
    testing::FakeSysfs tree;
    tree.load("qemu-vm");
    Sysfs sysfs(tree.root());
    LinuxRegistry registry(sysfs);

    const RegistryEntry media = registry.entryForBSDName("nvme0n1");
    const RegistryEntry storage = registry.parent(media);
    // The starting entry is not among its own descendants: the first one expected is the whole
    // medium, followed by its partitions.
    const RegistryIterator below = registry.descendants(storage);
    std::vector<std::string> seen;
    for (RegistryEntry entry = registry.next(below); entry != RegistryEntry::none;
         entry = registry.next(below)) {
        const auto name = registry.property(entry, "BSD Name");
        const auto whole = registry.property(entry, "Whole");
        const auto size = registry.property(entry, "Size");
        const std::string* text = name ? name->asText() : nullptr;
        std::string line = text != nullptr ? *text : std::string("?");
        // The && binds tighter than the ?:, so an entry counts as whole only if the property
        // exists and is true. A missing or non-boolean value reads as "part".
        line += whole && whole->asBoolean().value_or(false) ? " whole " : " part ";
        // A missing size shows as -1, which no expected line contains.
        line += std::to_string(size ? size->asNumber().value_or(-1) : -1);
        seen.push_back(std::move(line));
        registry.releaseEntry(entry);
    }
    registry.releaseIterator(below);
    // In MiB the disk is 256 and the partitions are 160 and 94, so 2 MiB of the disk lie outside
    // both partitions.
    EXPECT_EQ(seen, (std::vector<std::string>{"nvme0n1 whole 268435456", "nvme0n1p1 part 167772160",
                                              "nvme0n1p2 part 98566144"}));
    // conformsTo also accepts base classes: the medium's className is IOMedia, yet it conforms to
    // IOStorage. The storage device must not pass as a medium.
    EXPECT_TRUE(registry.conformsTo(storage, "IOBlockStorageDevice"));
    EXPECT_TRUE(registry.conformsTo(storage, "IOService"));
    EXPECT_FALSE(registry.conformsTo(storage, "IOMedia"));
    EXPECT_TRUE(registry.conformsTo(media, "IOStorage"));
    EXPECT_EQ(registry.property(storage, "NVMe SMART Capable"), PropertyValue::boolean(true));
    const std::optional<NVMeControllerRef> controller = registry.nvmeController(storage);
    ASSERT_TRUE(controller.has_value());
    EXPECT_EQ(controller->name, "nvme0");
    // The controller is found from the storage device only. Asking the medium below it gives
    // nothing, even though both belong to the same disk.
    EXPECT_EQ(registry.nvmeController(media), std::nullopt);

    // The USB disk: SCSI device, target, host, interface, the stick, root hub, xHCI.
    EXPECT_EQ(chainOfClasses(registry, registry.entryForBSDName("sdb1")),
              (std::vector<std::string>{"IOMedia", "IOMedia", "LinuxSCSIBlockStorageDevice",
                                        "LinuxSCSIDevice", "LinuxSCSITarget", "LinuxSCSIHost",
                                        "LinuxUSBInterface", "LinuxUSBDevice", "LinuxUSBRootHub",
                                        "LinuxPCIDevice", "LinuxPCIRootBus"}));
    // Asked for as a whole disk, sda has one IOMedia, where sdb1 has two because its whole disk
    // stands above it.
    EXPECT_EQ(chainOfClasses(registry, registry.entryForBSDName("sda")),
              (std::vector<std::string>{"IOMedia", "LinuxSCSIBlockStorageDevice", "LinuxSCSIDevice",
                                        "LinuxSCSITarget", "LinuxSCSIHost", "LinuxATAPort",
                                        "LinuxPCIDevice", "LinuxPCIRootBus"}));
    EXPECT_EQ(registry.entryForBSDName("sdz"), RegistryEntry::none);
    registry.releaseEntry(storage);
    registry.releaseEntry(media);
    EXPECT_EQ(registry.outstandingHandles(), 0u);
}

TEST(LinuxRegistry, TunnelledBridgesAreMarkedAndTheDomainIsNoAncestor) {
    testing::FakeSysfs tree;
    tree.load("thunderbolt-nvme");
    Sysfs sysfs(tree.root());
    LinuxRegistry registry(sysfs);
    std::vector<bool> marked;
    RegistryEntry entry = registry.entryForBSDName("nvme1n1");
    while (entry != RegistryEntry::none) {
        // rfind with position 0 can match only at the start, so this is a prefix test. It takes in
        // PCI devices, bridges and the root bus, and passes over the medium, the storage device
        // and the controller.
        if (registry.conformsTo(entry, "IOService") &&
            registry.className(entry)->rfind("LinuxPCI", 0) == 0) {
            // Only the presence of the property counts here, not its value.
            marked.push_back(registry.property(entry, "PCI-Thunderbolt").has_value());
        }
        const RegistryEntry parent = registry.parent(entry);
        registry.releaseEntry(entry);
        entry = parent;
    }
    // function, two switch ports, the external-facing root port, the root bus
    EXPECT_EQ(marked, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(registry.outstandingHandles(), 0u);
}

TEST(LinuxRegistry, BrokenTreesNeverLoop) {
    testing::FakeSysfs tree;
    // Two dm devices that name each other as slaves, and a disk whose device
    // link leads out of the tree.
    tree.apply(
        "block dm-0 devices/virtual/block/dm-0 dev=253:0 size=8\n"
        "block dm-1 devices/virtual/block/dm-1 dev=253:1 size=8\n"
        "link devices/virtual/block/dm-0/slaves/dm-1 ../../dm-1\n"
        "link devices/virtual/block/dm-1/slaves/dm-0 ../../dm-0\n"
        "block sdx devices/platform/host/block/sdx dev=8:0 size=8 device=/\n");
    Sysfs sysfs(tree.root());
    LinuxRegistry registry(sysfs);
    // The ring is cut with dm-0 on top of dm-1. Having nothing below it, dm-1 counts as a storage
    // device, while dm-0 does not. The disk with the stray device link is still listed.
    EXPECT_EQ(blockStorageNames(registry), (std::vector<std::string>{"dm-1", "sdx"}));
    EXPECT_EQ(registry.outstandingHandles(), 0u);
}

TEST(LinuxRegistry, OnlyKernelNamedControllersReachADevicePath) {
    testing::FakeSysfs tree;
    // A controller folder that is not named like one (a broken or hostile
    // tree): still a PCIe disk, but no SMART plug-in that would open "/dev/..".
    tree.apply(
        "device devices/pci0000:00/0000:01:00.0 subsystem=pci\n"
        "device devices/pci0000:00/0000:01:00.0/nvme/nvme-x subsystem=nvme transport=pcie\n"
        "block nvme9n1 devices/pci0000:00/0000:01:00.0/nvme/nvme-x/nvme9n1 device=../../nvme-x "
        "dev=259:9 size=8 queue/rotational=0\n");
    Sysfs sysfs(tree.root());
    LinuxRegistry registry(sysfs);
    const RegistryEntry media = registry.entryForBSDName("nvme9n1");
    const RegistryEntry storage = registry.parent(media);
    // className gives an optional, and comparing it directly makes a missing class fail the check
    // without a dereference.
    EXPECT_EQ(registry.className(storage), "LinuxNVMeBlockStorageDevice");
    EXPECT_EQ(registry.nvmeController(storage), std::nullopt);
    // The flag is absent, not false, when there is no usable controller. With nvme0 in the earlier
    // test it is present and true.
    EXPECT_EQ(registry.property(storage, "NVMe SMART Capable"), std::nullopt);
    // The odd folder name costs the disk only its controller and the SMART flag. Its class and
    // interconnect are reported as usual.
    const auto protocol = registry.property(storage, "Protocol Characteristics");
    ASSERT_TRUE(protocol && protocol->asDictionary());
    EXPECT_EQ(*findProperty(*protocol->asDictionary(), "Physical Interconnect"),
              PropertyValue::text("PCI-Express"));
    registry.releaseEntry(storage);
    registry.releaseEntry(media);
    EXPECT_EQ(registry.outstandingHandles(), 0u);
}

}  // namespace
}  // namespace korvane::linux_platform
