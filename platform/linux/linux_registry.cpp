/*
 * Builds an in-memory tree of the machine's block devices from sysfs and answers registry queries
 * on it. The constructor makes the disks, and making one device also makes what it stands on: its
 * hardware ancestors, its partitions, or the lower devices of a stack. Nodes refer to each other
 * by index into nodes_, a parent being added before its children. Attribute texts and links go
 * through caches, so one object keeps showing what it read first. Callers hold numbered handles,
 * which they release; the NVMe revision is the one property fetched only when asked for.
 */
#include "platform/linux/linux_registry.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace korvane::linux_platform {

namespace fs = std::filesystem;

namespace {

// The Linux storage classes below lead to this name through superclassOf, so a search for it finds
// them whatever their bus.
constexpr std::string_view kBlockStorageDevice = "IOBlockStorageDevice";
constexpr std::string_view kMedia = "IOMedia";
// Stacked devices reach down through at most this many layers (LVM on LUKS on
// a partition is three); a deeper chain is a loop in a broken tree.
constexpr int kMaxStackDepth = 8;
// sysfs device directories are rarely more than a dozen levels deep; the limit
// only guards against a tree that is not what sysfs looks like.
constexpr int kMaxDeviceDepth = 64;

// Gives the next class up, or an empty view after IOService, which ends the walk in
// classConformsTo. LinuxNVMeBlockStorageDevice leads to IOBlockStorageDevice, then IOService, then
// nothing. A storage class missing from the table would conform only to itself and IOService, and
// a search for block storage devices would pass it by.
std::string_view superclassOf(std::string_view className) {
    static constexpr std::pair<std::string_view, std::string_view> kSuperclasses[] = {
        {"IOMedia", "IOStorage"},
        {"IOStorage", "IOService"},
        {"IOBlockStorageDevice", "IOService"},
        {"LinuxNVMeBlockStorageDevice", kBlockStorageDevice},
        {"LinuxSCSIBlockStorageDevice", kBlockStorageDevice},
        {"LinuxVirtioBlockStorageDevice", kBlockStorageDevice},
        {"LinuxMMCBlockStorageDevice", kBlockStorageDevice},
        {"LinuxVirtualBlockStorageDevice", kBlockStorageDevice},
        {"LinuxBlockStorageDevice", kBlockStorageDevice},
    };
    for (const auto& [name, superclass] : kSuperclasses) {
        if (name == className) {
            return superclass;
        }
    }
    // Every other class (the device directories, stacked devices) is a plain service.
    return className == "IOService" ? std::string_view() : std::string_view("IOService");
}

// Climbs from the class itself, so a class conforms to its own name. The longest chain in the
// table has three names; the step limit only keeps a circular table entry from looping for good.
// An empty class name conforms to nothing.
bool classConformsTo(std::string_view className, std::string_view wanted) {
    for (int step = 0; step < 8 && !className.empty(); ++step) {
        if (className == wanted) {
            return true;
        }
        className = superclassOf(className);
    }
    return false;
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of failing.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The prefix must be followed by digits alone, and by at least one. With the prefix "nvme",
// "nvme0" passes, while "nvme" and the namespace "nvme0n1" do not.
bool isNumberedName(std::string_view name, std::string_view prefix) {
    if (!startsWith(name, prefix) || name.size() == prefix.size()) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// "0x1af4": a numeric vendor id, as virtio devices report in place of a name.
bool isHexVendorId(std::string_view text) {
    if (!startsWith(text, "0x") || text.size() == 2) {
        return false;
    }
    return std::all_of(text.begin() + 2, text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The name must be at least prefixLength long, or substr throws. "nvme12" with 4 gives 12; without
// digits, or with a number too large for 64 bits, from_chars leaves the value at 0.
std::uint64_t numberAfter(std::string_view name, std::size_t prefixLength) {
    std::uint64_t value = 0;
    const std::string_view digits = name.substr(prefixLength);
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Reads the "major:minor" text of a dev attribute: "259:3" becomes makedev(259, 3). A missing
// attribute, a missing colon or an empty half gives nothing.
std::optional<std::uint64_t> parseDeviceNumber(const std::optional<std::string>& dev) {
    if (!dev) {
        return std::nullopt;
    }
    const std::size_t colon = dev->find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    unsigned int major = 0;
    unsigned int minor = 0;
    const char* begin = dev->data();
    const auto majorResult = std::from_chars(begin, begin + colon, major);
    const auto minorResult = std::from_chars(begin + colon + 1, begin + dev->size(), minor);
    // The end pointers are compared too, because from_chars succeeds on leading digits alone:
    // "8:0x" would otherwise pass as 8:0.
    if (majorResult.ec != std::errc() || minorResult.ec != std::errc() ||
        majorResult.ptr != begin + colon || minorResult.ptr != begin + dev->size()) {
        return std::nullopt;
    }
    return makedev(major, minor);
}

std::string trimmedBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\n\r");
    return std::string(text.substr(first, last - first + 1));
}

// A missing value leaves the key out altogether, so a reader of the dictionary can tell an unknown
// attribute from an empty one.
void setText(PropertyDictionary& dictionary, std::string_view key,
             const std::optional<std::string>& value) {
    if (value) {
        dictionary.insert_or_assign(std::string(key), PropertyValue::text(*value));
    }
}

// What a kernel name alone tells of a device. The value none means that the name settles nothing
// and placeOf has to look at the attributes.
enum class VirtualKind { none, loop, deviceMapper, softwareRAID, other };

// Only prefix and digits count: "md127" is software RAID, but an array with a named node such as
// "md_home" gives none, and placeOf then sorts it by its place below /devices/virtual/.
VirtualKind virtualKindByName(std::string_view name) {
    if (isNumberedName(name, "loop")) {
        return VirtualKind::loop;
    }
    if (isNumberedName(name, "dm-")) {
        return VirtualKind::deviceMapper;
    }
    if (isNumberedName(name, "md")) {
        return VirtualKind::softwareRAID;
    }
    if (isNumberedName(name, "zram") || isNumberedName(name, "nbd") ||
        isNumberedName(name, "ram")) {
        return VirtualKind::other;
    }
    return VirtualKind::none;
}

}  // namespace

// Device mapper and md names are left out on purpose: they stand on other disks, so their slaves
// have to be followed.
bool isVirtualDiskName(std::string_view kernelName) {
    const VirtualKind kind = virtualKindByName(kernelName);
    return kind == VirtualKind::loop || kind == VirtualKind::other;
}

std::optional<std::string> serialFromATAWWID(std::string_view wwid) {
    // libata's T10 designator: "ATA" padded to 8, the 40-byte model, the
    // 20-byte serial; sysfs prefixes "t10.".
    constexpr std::string_view kPrefix = "t10.ATA     ";
    constexpr std::size_t kModelLength = 40;
    // The prefix has 12 characters and the model 40, so the serial starts at offset 52. A text of
    // 52 characters or fewer holds no serial and is turned away before substr.
    if (!startsWith(wwid, kPrefix) || wwid.size() <= kPrefix.size() + kModelLength) {
        return std::nullopt;
    }
    std::string serial = trimmedBlanks(wwid.substr(kPrefix.size() + kModelLength));
    if (serial.empty()) {
        return std::nullopt;
    }
    return serial;
}

// Takes the serial out of the raw unit serial number page. A page that is too short, has another
// page code or holds only blanks gives nothing, so that serialOf goes on to its next source.
std::optional<std::string> serialFromVPDPage80(const std::vector<std::uint8_t>& page) {
    // Byte 1 is the page code, bytes 2-3 the big-endian length of the serial.
    if (page.size() < 4 || page[1] != 0x80) {
        return std::nullopt;
    }
    // Bytes 0x00 0x14 give 20, so the serial fills bytes 4 to 23. The cast widens the high byte
    // before it is shifted.
    const std::size_t length = (std::size_t{page[2]} << 8) | page[3];
    // The length is the device's own claim; a page cut short yields the bytes that are there. The
    // size check above keeps the subtraction from wrapping.
    const std::size_t available = std::min(length, page.size() - 4);
    std::string serial;
    for (std::size_t i = 0; i < available; ++i) {
        const std::uint8_t byte = page[4 + i];
        // Some devices pad with zero bytes; the text ends at the first one.
        if (byte == 0) {
            break;
        }
        serial.push_back(static_cast<char>(byte));
    }
    serial = trimmedBlanks(serial);
    if (serial.empty()) {
        return std::nullopt;
    }
    return serial;
}

LinuxRegistry::LinuxRegistry(const Sysfs& sysfs, NVMeRevisionSource revisions,
                             UdevPropertySource udev)
    : sysfs_(sysfs), revisions_(std::move(revisions)), udev_(std::move(udev)) {
    // Every block device, partitions included: a disk's partitions are found
    // among these names instead of in a listing of each disk's folder.
    blockNames_ = sysfs_.list(sysfs_.path("class/block"));
    // Loop, zram, nbd and ram disks are decided by their name alone: the
    // probe skips every one of them, so they cost nothing unless a stacked
    // device sits on one (a LUKS container file), which brings it along.
    // Without /sys/block (sysfs not mounted, a sandbox hiding it) the disks
    // cannot be enumerated: that is a failed probe, not a machine without disks.
    const std::optional<std::vector<std::string>> disks = sysfs_.listing(sysfs_.path("block"));
    // Kept for matchingServices, which answers with no iterator at all when this is false, instead
    // of an empty one.
    enumerable_ = disks.has_value();
    for (const std::string& name : disks.value_or(std::vector<std::string>{})) {
        if (isPlainDeviceName(name) && !isVirtualDiskName(name)) {
            // A disk that an earlier stacked device already brought along is found in mediaByName_
            // and not made a second time.
            blockDevice(name, 0);
        }
    }
}

// Appends a node and enters it in its parent's children, in order of creation, which is the order
// descendants reports. The vector may move its elements here, so code keeps indexes across this
// call, not references into nodes_. A parent of -1 makes a root.
int LinuxRegistry::addNode(Node node) {
    const int index = static_cast<int>(nodes_.size());
    const int parentIndex = node.parent;
    nodes_.push_back(std::move(node));
    if (parentIndex >= 0) {
        nodes_[static_cast<std::size_t>(parentIndex)].children.push_back(index);
    }
    return index;
}

// Returns the node of a device directory, making it and its missing ancestors first, or -1 at the
// top of the tree. For ".../0000:3d:00.0/nvme/nvme0" the climb passes over the "nvme" folder,
// which has no uevent, and the parent becomes the PCI device 0000:3d:00.0.
int LinuxRegistry::deviceNode(const fs::path& directory, int depth) {
    const fs::path devicesRoot = sysfs_.path("devices");
    // Ends the climb at the devices folder, outside the sysfs tree, or at a path no longer than
    // the devices folder. As each parent_path is shorter, the loop below ends even for a directory
    // that lies elsewhere.
    const auto isTop = [&](const fs::path& path) {
        return path.native() == devicesRoot.native() || !sysfs_.contains(path) ||
               !path.has_filename() || path.native().size() <= devicesRoot.native().size();
    };
    if (depth > kMaxDeviceDepth || isTop(directory)) {
        return -1;
    }
    // Disks behind the same controller or hub meet here and share one chain of ancestors.
    if (const auto found = deviceNodes_.find(directory.native()); found != deviceNodes_.end()) {
        return found->second;
    }
    // Directories without a uevent file (".../nvme", ".../block") are only
    // glue between devices, not devices of their own.
    fs::path above = directory.parent_path();
    while (!isTop(above) && !uevent(above)) {
        above = above.parent_path();
    }
    const int parentIndex = isTop(above) ? -1 : deviceNode(above, depth + 1);

    Node node;
    node.parent = parentIndex;
    node.directory = directory;
    node.subsystem = linkName(directory / "subsystem").value_or("");
    node.devType = ueventValue(uevent(directory).value_or(""), "DEVTYPE").value_or("");
    const std::string name = directory.filename().string();
    // These two refer into node, so they must not be used once it has been moved into addNode.
    const std::string& subsystem = node.subsystem;
    const std::string& devType = node.devType;

    if (subsystem == "nvme") {
        node.className = "LinuxNVMeController";
    } else if (subsystem == "nvme-subsystem") {
        node.className = "LinuxNVMeSubsystem";
    } else if (subsystem == "pci") {
        const std::string pciClass = text(directory / "class").value_or("");
        // Only the base class and subclass are compared, so a bridge counts whatever its
        // programming interface: "0x060400" and "0x060401" both match.
        node.className = startsWith(pciClass, "0x0604") ? "LinuxPCIBridge" : "LinuxPCIDevice";
        // The kernel marks everything below an external-facing port (the
        // Thunderbolt / USB4 ports of the machine) removable: PCIe tunnelled
        // out of the machine.
        if (text(directory / "removable") == "removable") {
            // attachmentBelow looks for this key on every ancestor, so one marked port makes a
            // disk anywhere below it external.
            node.properties.insert_or_assign("PCI-Thunderbolt", PropertyValue::boolean(true));
        }
    } else if (subsystem == "usb") {
        if (devType == "usb_interface") {
            node.className = "LinuxUSBInterface";
        } else if (isNumberedName(name, "usb")) {
            // Root hubs are named "usb1", other devices by their port, such as "1-2". The separate
            // class matters: attachmentBelow counts only LinuxUSBDevice, so a root hub is not
            // taken for the disk's own USB device.
            node.className = "LinuxUSBRootHub";
        } else {
            node.className = "LinuxUSBDevice";
        }
    } else if (subsystem == "scsi") {
        node.className = devType == "scsi_host"     ? "LinuxSCSIHost"
                         : devType == "scsi_target" ? "LinuxSCSITarget"
                                                    : "LinuxSCSIDevice";
    } else if (subsystem == "virtio") {
        node.className = "LinuxVirtioDevice";
    } else if (subsystem == "thunderbolt") {
        if (devType == "thunderbolt_domain") {
            node.className = "LinuxThunderboltDomain";
        } else if (devType == "thunderbolt_device") {
            // An absent or unreadable generation falls back to the Thunderbolt class.
            const auto generation = unsignedAt(directory / "generation");
            node.className =
                generation && *generation >= 4 ? "LinuxUSB4Router" : "LinuxThunderboltSwitch";
        } else {
            node.className = "LinuxThunderboltService";
        }
    } else if (subsystem == "mmc") {
        node.className = "LinuxMMCCard";
    } else if (subsystem.empty() && isNumberedName(name, "ata")) {
        // A libata port directory has no subsystem link, so its name decides. attachmentBelow
        // recognises SATA disks by this class name.
        node.className = "LinuxATAPort";
    } else if (subsystem.empty() && startsWith(name, "pci")) {
        node.className = "LinuxPCIRootBus";
    } else {
        node.className = "LinuxDevice";
    }
    node.properties.insert_or_assign("Linux Device Name", PropertyValue::text(name));
    if (!subsystem.empty()) {
        node.properties.insert_or_assign("Linux Subsystem", PropertyValue::text(subsystem));
    }
    const int index = addNode(std::move(node));
    deviceNodes_.emplace(directory.native(), index);
    return index;
}

// Adds the media node below its storage device, stacked device or whole disk, and enters it in
// mediaByName_. That entry is what marks a device as made for blockDevice and what entryForBSDName
// finds.
int LinuxRegistry::addMedia(int parent, const fs::path& blockDir, const std::string& kernelName,
                            bool whole, std::optional<std::uint64_t> sectors) {
    Node media;
    media.className = std::string(kMedia);
    media.parent = parent;
    media.directory = blockDir;
    media.properties.insert_or_assign("Whole", PropertyValue::boolean(whole));
    media.properties.insert_or_assign("BSD Name", PropertyValue::text(kernelName));
    if (sectors) {
        // sysfs counts 512-byte sectors whatever the device's block size.
        constexpr std::uint64_t kMaxSectors =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 512;
        // The size is stored as a signed 64-bit number of bytes; a sector count whose product
        // would not fit leaves "Size" out. An ordinary 500118192 sectors become 256060514304
        // bytes.
        if (*sectors <= kMaxSectors) {
            media.properties.insert_or_assign(
                "Size", PropertyValue::number(static_cast<std::int64_t>(*sectors * 512)));
        }
    }
    const int index = addNode(std::move(media));
    mediaByName_.insert_or_assign(kernelName, index);
    return index;
}

// Adds the partitions as children of the whole disk's media, ordered by partition number. By name
// alone "nvme0n1p10" would come before "nvme0n1p2". The whole disk's media must exist already,
// since its index is the parent.
void LinuxRegistry::addPartitions(int wholeMedia, const fs::path& blockDir) {
    std::vector<std::pair<std::uint64_t, std::string>> partitions;
    // Partitions are named after their disk (sda1, nvme0n1p2, mmcblk0p1); the
    // other names of the folder are attributes, not worth a look each.
    const std::string disk = blockDir.filename().string();
    std::vector<std::string> listed;
    // Without the list from class/block, the disk's own folder is listed instead; its attribute
    // files then drop out for want of a "partition" file below them.
    if (blockNames_.empty()) {
        listed = sysfs_.list(blockDir);
    }
    const std::vector<std::string>& names = blockNames_.empty() ? listed : blockNames_;
    // The binary search and the early break both need the names in sorted order: the names that
    // start with the disk's lie next to each other, beginning with the disk itself.
    for (auto it = std::lower_bound(names.begin(), names.end(), disk); it != names.end(); ++it) {
        const std::string& child = *it;
        if (child.compare(0, disk.size(), disk) != 0) {
            break;  // sorted: past the names that start with the disk's
        }
        if (child.size() == disk.size() || !isPlainDeviceName(child)) {
            continue;
        }
        const std::optional<std::string>& number = text(blockDir / child / "partition");
        if (!number) {
            continue;  // another disk (sda beside sdaa) or an attribute
        }
        // A partition number that does not parse gets the largest value and sorts last, so the
        // partition is kept rather than lost.
        partitions.emplace_back(
            Sysfs::parseUnsigned(*number).value_or(std::numeric_limits<std::uint64_t>::max()),
            child);
    }
    std::sort(partitions.begin(), partitions.end());
    for (const auto& [number, child] : partitions) {
        // The record carries the disk's name, so a partition can be traced back to its whole disk
        // without walking the tree.
        addMedia(wholeMedia, blockDir / child, child, false, unsignedAt(blockDir / child / "size"));
        blocks_.insert_or_assign(
            child, BlockDeviceRecord{BlockKind::partition, disk, {}, std::nullopt, std::nullopt});
    }
}

// ---------------------------------------------------------------------------
// Block devices: what each one is, which disk a partition belongs to, what a
// stacked device stands on, and the hardware of a disk.

std::optional<LinuxRegistry::BlockPlace> LinuxRegistry::placeOf(const std::string& kernelName) {
    // Loop, zram, nbd and ram disks stand on a file, memory or the network,
    // never on another disk, and the probe skips them for their interconnect:
    // their name says as much as their attributes would (they are whole disks,
    // never hidden, never stacked), so only their size is read, through the
    // kernel's own link.
    if (isVirtualDiskName(kernelName)) {
        fs::path directory = sysfs_.path("block") / kernelName;
        // The size read doubles as the test for existence: no such file means no such device.
        if (!text(directory / "size")) {
            return std::nullopt;
        }
        return BlockPlace{std::move(directory), BlockKind::virtualDisk};
    }
    // class/block lists partitions as well as disks, while block holds only whole disks and serves
    // as the fallback.
    std::optional<fs::path> directory = resolved(sysfs_.path("class/block") / kernelName);
    if (!directory) {
        directory = resolved(sysfs_.path("block") / kernelName);
    }
    if (!directory) {
        return std::nullopt;
    }
    // This has to come before the tests below: a partition of md0 lies below /devices/virtual/
    // without a device link and would otherwise pass for a stacked device.
    if (text(*directory / "partition")) {
        return BlockPlace{std::move(*directory), BlockKind::partition};
    }
    // Hidden disks (the per-path devices of NVMe multipath) have no device node
    // and are reached through the visible one.
    if (unsignedAt(*directory / "hidden") == 1u || !sysfs_.exists(*directory / "dev")) {
        return std::nullopt;
    }
    // Only these two kinds can still turn up here: loop, zram, nbd and ram names were dealt with
    // at the top.
    switch (virtualKindByName(kernelName)) {
        case VirtualKind::deviceMapper:
            return BlockPlace{std::move(*directory), BlockKind::deviceMapper};
        case VirtualKind::softwareRAID:
            return BlockPlace{std::move(*directory), BlockKind::softwareRAID};
        default:
            break;
    }
    // Other disks below /sys/devices/virtual without a device of their own
    // (the NVMe multipath namespace has one: the subsystem).
    if (!resolved(*directory / "device") &&
        directory->generic_string().find("/devices/virtual/") != std::string::npos) {
        return BlockPlace{std::move(*directory), BlockKind::otherStacked};
    }
    return BlockPlace{std::move(*directory), BlockKind::disk};
}

// Returns the index of the device's media node, making the device on first request, or -1 when it
// cannot be made. It calls itself through stackedDevice and partitionMedia. With LVM on LUKS on a
// partition, depth 0 is the logical volume, 1 the LUKS device, 2 the partition and 3 the disk.
int LinuxRegistry::blockDevice(const std::string& kernelName, int depth) {
    if (const auto found = mediaByName_.find(kernelName); found != mediaByName_.end()) {
        return found->second;
    }
    // mediaByName_ knows a device only once it is finished, so a chain of slaves that leads back
    // to a device still being made is caught by blockInProgress_ instead.
    if (depth > kMaxStackDepth || blockInProgress_.contains(kernelName)) {
        return -1;
    }
    const std::optional<BlockPlace> place = placeOf(kernelName);
    if (!place) {
        return -1;
    }
    // The partition itself is not marked as in progress; its whole disk is, when partitionMedia
    // asks for it.
    if (place->kind == BlockKind::partition) {
        return partitionMedia(kernelName, place->directory, depth);
    }
    blockInProgress_.emplace(kernelName, depth);
    int media = -1;
    if (place->kind != BlockKind::disk && place->kind != BlockKind::virtualDisk) {
        media = stackedDevice(kernelName, *place, depth);
    }
    // A stacked device with nothing usable below it, such as a device mapper target without
    // slaves, still gets a media node, as a virtual storage device.
    if (media < 0) {
        media = storageDevice(kernelName, *place);
    }
    // There must be no return between the emplace above and this line, or the name would stay
    // marked and later requests for the device would get -1.
    blockInProgress_.erase(kernelName);
    return media;
}

int LinuxRegistry::partitionMedia(const std::string& kernelName, const fs::path& directory,
                                  int depth) {
    // A partition is made with its whole disk: its folder is inside the disk's.
    const std::string whole = directory.parent_path().filename().string();
    if (whole == kernelName || !isPlainDeviceName(whole)) {
        return -1;
    }
    // The returned whole disk is not needed: making it runs addPartitions, which enters this
    // partition in mediaByName_ for the lookup below. If the whole disk was made before, the call
    // changes nothing.
    blockDevice(whole, depth + 1);
    const auto found = mediaByName_.find(kernelName);
    return found == mediaByName_.end() ? -1 : found->second;
}

int LinuxRegistry::stackedDevice(const std::string& kernelName, const BlockPlace& place,
                                 int depth) {
    // Every device below is made (the walk down follows them all); the
    // stacked device hangs below the media of the first, so that its volumes
    // are found under a physical disk.
    std::vector<std::string> slaves;
    int below = -1;
    // A mirror md0 on sda1 and sdb1 makes both, records both as slaves and hangs md0 below the
    // media of sda1, the first in the listing.
    for (const std::string& slave : sysfs_.list(place.directory / "slaves")) {
        if (!isPlainDeviceName(slave)) {
            continue;
        }
        const int media = blockDevice(slave, depth + 1);
        if (media < 0) {
            continue;
        }
        // A slave that could not be made is left out of the record, so every name recorded here
        // has a media node.
        slaves.push_back(slave);
        if (below < 0) {
            below = media;
        }
    }
    if (below < 0) {
        return -1;  // a virtual device of its own, made as such
    }
    Node stacked;
    stacked.className = place.kind == BlockKind::deviceMapper   ? "LinuxDeviceMapperDevice"
                        : place.kind == BlockKind::softwareRAID ? "LinuxSoftwareRAIDDevice"
                                                                : "LinuxStackedBlockDevice";
    stacked.parent = below;
    stacked.directory = place.directory;
    stacked.properties.insert_or_assign("Linux Device Name", PropertyValue::text(kernelName));
    BlockDeviceRecord record{place.kind, {}, std::move(slaves), std::nullopt, std::nullopt};
    if (place.kind == BlockKind::deviceMapper) {
        record.mapperName = text(place.directory / "dm" / "name");
        record.mapperUUID = text(place.directory / "dm" / "uuid");
        setText(stacked.properties, "Device Mapper Name", record.mapperName);
        setText(stacked.properties, "Device Mapper UUID", record.mapperUUID);
    }
    // Two nodes are made: the stacked service, which carries the mapper name and UUID, and its
    // media below it, which carries size and name. Both come after the slaves, whose indexes they
    // need.
    const int stackedIndex = addNode(std::move(stacked));
    const int media = addMedia(stackedIndex, place.directory, kernelName, true,
                               unsignedAt(place.directory / "size"));
    blocks_.insert_or_assign(kernelName, std::move(record));
    // Stacked devices can carry a partition table too, as md0 with md0p1.
    addPartitions(media, place.directory);
    return media;
}

// Makes the storage device node with its characteristics and hangs the whole-disk media below it.
// Real disks come here, and so do virtual disks and stacked devices without a usable slave; those
// get fixed properties and no hardware parent.
int LinuxRegistry::storageDevice(const std::string& kernelName, const BlockPlace& place) {
    const fs::path& blockDir = place.directory;
    const std::optional<std::uint64_t> sectors = unsignedAt(blockDir / "size");
    Node storage;
    storage.directory = blockDir;
    PropertyDictionary device;
    PropertyDictionary protocol;
    // Only a real disk is traced to its hardware; for the other kinds the link is not even looked
    // up.
    const std::optional<fs::path> deviceDir =
        place.kind == BlockKind::disk ? resolved(blockDir / "device") : std::nullopt;
    if (place.kind != BlockKind::disk) {
        storage.className = "LinuxVirtualBlockStorageDevice";
        protocol.insert_or_assign("Physical Interconnect",
                                  PropertyValue::text("Virtual Interface"));
        if (virtualKindByName(kernelName) == VirtualKind::loop) {
            protocol.insert_or_assign("Physical Interconnect Location",
                                      PropertyValue::text("File"));
        }
    } else if (!deviceDir) {
        // A disk without a device link gets no interconnect entry: nothing is known about its bus.
        storage.className = "LinuxBlockStorageDevice";
    } else {
        describeHardware(storage, device, protocol, blockDir, *deviceDir);
    }
    // A device without medium (an empty card reader) reports size 0 and has
    // no medium to type.
    if (sectors.value_or(0) > 0 && place.kind == BlockKind::disk) {
        if (const auto rotational = unsignedAt(blockDir / "queue" / "rotational")) {
            device.insert_or_assign(
                "Medium Type",
                PropertyValue::text(*rotational == 0 ? "Solid State" : "Rotational"));
        }
    }
    storage.properties.insert_or_assign("Device Characteristics",
                                        PropertyValue::dictionary(std::move(device)));
    storage.properties.insert_or_assign("Protocol Characteristics",
                                        PropertyValue::dictionary(std::move(protocol)));
    storage.properties.insert_or_assign("Linux Device Name", PropertyValue::text(kernelName));
    const int storageIndex = addNode(std::move(storage));
    const int media = addMedia(storageIndex, blockDir, kernelName, true, sectors);
    // A stacked device made here stands on nothing that could be made.
    blocks_.insert_or_assign(kernelName,
                             BlockDeviceRecord{place.kind, {}, {}, std::nullopt, std::nullopt});
    addPartitions(media, blockDir);
    return media;
}

// Finds the controller that leads to the hardware, or nothing when the device is not NVMe;
// describeHardware uses that answer to tell NVMe disks from the rest.
std::optional<fs::path> LinuxRegistry::nvmeControllerDirectory(const fs::path& deviceDir) {
    const std::string subsystem = linkName(deviceDir / "subsystem").value_or("");
    if (subsystem == "nvme") {
        return deviceDir;
    }
    if (subsystem != "nvme-subsystem") {
        return std::nullopt;
    }
    // Native multipath: the namespace hangs below the virtual subsystem, which
    // links to its controllers; a live one is the way to the hardware.
    std::vector<std::pair<std::uint64_t, fs::path>> controllers;
    for (const std::string& name : sysfs_.list(deviceDir)) {
        // The subsystem folder also holds namespaces such as "nvme0n1", which this passes over.
        if (!isNumberedName(name, "nvme")) {
            continue;
        }
        if (const std::optional<fs::path> controller = resolved(deviceDir / name)) {
            const bool live = text(*controller / "state") == "live";
            // The top bit sorts controllers that are not live behind the live ones, and the number
            // decides within each group. With nvme0 dead and nvme1 live the keys are 2^63 and 1,
            // so nvme1 is chosen; if none is live, the lowest number still gives a way to the
            // hardware.
            controllers.emplace_back((live ? 0 : 1ull << 63) + numberAfter(name, 4), *controller);
        }
    }
    std::sort(controllers.begin(), controllers.end());
    if (controllers.empty()) {
        return std::nullopt;
    }
    return controllers.front().second;
}

// Climbs from the given node to the root and gathers which buses lie on the way. Several flags can
// be set at once, since a USB or SATA disk also has SCSI ancestors; describeHardware settles which
// one counts. A node of -1 leaves all flags unset.
LinuxRegistry::Attachment LinuxRegistry::attachmentBelow(int node) {
    Attachment found;
    for (int at = node, steps = 0; at >= 0 && steps < kMaxDeviceDepth;
         at = nodes_[static_cast<std::size_t>(at)].parent, ++steps) {
        const Node& ancestor = nodes_[static_cast<std::size_t>(at)];
        if (ancestor.subsystem == "usb" && ancestor.className == "LinuxUSBDevice") {
            // The nearest USB device is kept, as its descriptor holds the disk's serial; hubs
            // further up have the same class and must not replace it.
            if (!found.usb) {
                found.usbDevice = ancestor.directory;
            }
            found.usb = true;
        }
        found.ata = found.ata || ancestor.className == "LinuxATAPort";
        found.virtio = found.virtio || ancestor.subsystem == "virtio";
        found.mmc = found.mmc || ancestor.subsystem == "mmc";
        found.scsi = found.scsi || ancestor.subsystem == "scsi";
        found.tunnelled = found.tunnelled || ancestor.properties.contains("PCI-Thunderbolt") ||
                          ancestor.subsystem == "thunderbolt";
    }
    return found;
}

std::optional<std::string> LinuxRegistry::serialOf(const fs::path& identity,
                                                   const fs::path& blockDir,
                                                   const fs::path& deviceDir,
                                                   const Attachment& attachment) {
    // The device's own attribute (NVMe, MMC), the disk's (virtio), the SCSI
    // unit serial, the ATA serial inside the wwid, and last the USB device's
    // serial descriptor.
    std::optional<std::string> serial = text(identity / "serial");
    // A serial of blanks counts as missing here, so an attribute that exists but is empty does not
    // hide a better source.
    if (!serial || trimmedBlanks(*serial).empty()) {
        serial = text(blockDir / "serial");
    }
    if (!serial || trimmedBlanks(*serial).empty()) {
        // Drops a blank text, so that the tests below see a missing serial and go on.
        serial.reset();
        if (const auto page = sysfs_.readBytes(deviceDir / "vpd_pg80")) {
            serial = serialFromVPDPage80(*page);
        }
    }
    if (!serial) {
        if (const auto wwid = text(deviceDir / "wwid")) {
            serial = serialFromATAWWID(*wwid);
        }
    }
    if (!serial && attachment.usb) {
        serial = text(attachment.usbDevice / "serial");
    }
    return serial;
}

// Replaces model and revision in place, each only when udev has a value for it. Without a udev
// source, or without these properties, the shortened SCSI texts stay.
void LinuxRegistry::wholeATAIdentity(const std::string& kernelName,
                                     std::optional<std::string>& model,
                                     std::optional<std::string>& revision) {
    if (!udev_) {
        return;
    }
    // udev's ata_id reads the drive's IDENTIFY data. ID_MODEL has its blanks
    // replaced by underscores ("WD_BLACK" has its own): the encoded one is
    // the drive's text.
    const UdevProperties properties = udev_(kernelName);
    if (const std::optional<std::string> encoded = udevValue(properties, "ID_MODEL_ENC")) {
        std::optional<std::string> decoded = decodeUdevEncoded(*encoded);
        // A text that does not decode, or decodes to blanks, must not overwrite the model already
        // read.
        if (decoded && !trimmedBlanks(*decoded).empty()) {
            model = std::move(decoded);
        }
    }
    if (std::optional<std::string> firmware = udevValue(properties, "ID_REVISION")) {
        revision = std::move(firmware);
    }
}

// Fills the storage node and the two dictionaries from the hardware behind a disk; storageDevice
// then puts the dictionaries into the node and adds it. The ancestors come first, because the bus
// is read from their nodes.
void LinuxRegistry::describeHardware(Node& storage, PropertyDictionary& device,
                                     PropertyDictionary& protocol, const fs::path& blockDir,
                                     const fs::path& deviceDir) {
    const std::optional<fs::path> controllerDir = nvmeControllerDirectory(deviceDir);
    storage.parent = deviceNode(controllerDir.value_or(deviceDir), 0);
    const Attachment attachment = attachmentBelow(storage.parent);
    // MMC cards name their model and firmware attributes differently, hence the flag. An NVMe
    // controller takes precedence over it.
    const bool mmcCard = attachment.mmc && !controllerDir;

    const fs::path identity = controllerDir.value_or(deviceDir);
    std::optional<std::string> product = text(identity / (mmcCard ? "name" : "model"));
    // A virtio disk's "vendor" is the PCI id of the virtio vendor, not a
    // name: as the start of a model it would read "0x1af4 (274.9 GB)".
    std::optional<std::string> vendor = text(identity / "vendor");
    if (attachment.virtio && vendor && isHexVendorId(trimmedBlanks(*vendor))) {
        vendor.reset();
    }
    std::optional<std::string> revision = text(identity / "firmware_rev");
    if (!revision) {
        revision = text(identity / (mmcCard ? "fwrev" : "rev"));
    }
    // A SCSI-to-ATA translation (libata, a SAS adapter) gives "ATA" as the
    // vendor and only what an INQUIRY answer holds: the first 16 bytes of the
    // drive's model, 4 of its firmware revision. The model names the maker.
    if (vendor && trimmedBlanks(*vendor) == "ATA") {
        vendor.reset();
        wholeATAIdentity(blockDir.filename().string(), product, revision);
    }
    setText(device, "Product Name", product);
    setText(device, "Vendor Name", vendor);
    setText(device, "Product Revision Level", revision);
    setText(device, "Serial Number", serialOf(identity, blockDir, deviceDir, attachment));

    std::string interconnect;
    // USB and tunnelled PCIe both mean a disk outside the machine; an NVMe disk in a Thunderbolt
    // enclosure keeps "PCI-Express" but becomes "External".
    bool external = attachment.usb || attachment.tunnelled;
    if (controllerDir) {
        storage.className = "LinuxNVMeBlockStorageDevice";
        const std::string transport = text(*controllerDir / "transport").value_or("");
        if (transport == "pcie") {
            interconnect = "PCI-Express";
            // Only a controller named as the kernel names them ("nvme" and
            // digits) becomes part of a device path.
            const std::string name = controllerDir->filename().string();
            if (isNumberedName(name, "nvme")) {
                storage.properties.insert_or_assign("NVMe SMART Capable",
                                                    PropertyValue::boolean(true));
                NVMeControllerRef ref;
                ref.name = name;
                // A dev attribute that is missing or malformed leaves the device number at 0.
                ref.deviceNumber = parseDeviceNumber(text(*controllerDir / "dev")).value_or(0);
                if (storage.parent >= 0) {
                    // The controller's own node gets the reference, so the revision is looked up
                    // there on first request. It is a copy: ref itself is moved into the storage
                    // node afterwards.
                    nodes_[static_cast<std::size_t>(storage.parent)].pendingRevision = ref;
                }
                storage.nvme = std::move(ref);
            }
        } else if (transport == "loop") {
            interconnect = "Virtual Interface";
        } else {
            // Any transport other than pcie and loop, such as tcp or rdma, is a drive reached over
            // a network and so external.
            interconnect = "NVMe over Fabrics";
            external = true;
        }
    } else if (attachment.usb) {
        storage.className = "LinuxSCSIBlockStorageDevice";
        interconnect = "USB";
    } else if (attachment.ata) {
        storage.className = "LinuxSCSIBlockStorageDevice";
        interconnect = "SATA";
    } else if (attachment.virtio && !attachment.scsi) {
        storage.className = "LinuxVirtioBlockStorageDevice";
        interconnect = "Virtio";
    } else if (attachment.mmc) {
        storage.className = "LinuxMMCBlockStorageDevice";
        interconnect = "Secure Digital";
        // An eMMC's wear estimates, readable by everyone: life_time holds
        // types A and B, pre_eol_info the reserved blocks' state.
        PropertyDictionary wear;
        const auto lifeTime = text(deviceDir / "life_time");
        const auto estimates = lifeTime ? parseHexBytes(*lifeTime) : std::nullopt;
        // Both estimates are wanted together: "0x01 0x02" gives A = 1 and B = 2, and any other
        // count of values records neither.
        if (estimates && estimates->size() == 2) {
            wear.insert_or_assign("Life Time Estimate A", PropertyValue::number((*estimates)[0]));
            wear.insert_or_assign("Life Time Estimate B", PropertyValue::number((*estimates)[1]));
        }
        const auto preEolText = text(deviceDir / "pre_eol_info");
        const auto preEol = preEolText ? parseHexBytes(*preEolText) : std::nullopt;
        if (preEol && preEol->size() == 1) {
            wear.insert_or_assign("Pre EOL Info", PropertyValue::number(preEol->front()));
        }
        if (!wear.empty()) {
            storage.properties.insert_or_assign("eMMC Health",
                                                PropertyValue::dictionary(std::move(wear)));
        }
    } else if (attachment.scsi) {
        storage.className = "LinuxSCSIBlockStorageDevice";
        interconnect = "SCSI";
    } else {
        // No bus was recognised, so interconnect stays empty and neither protocol entry is
        // written.
        storage.className = "LinuxBlockStorageDevice";
    }
    if (!interconnect.empty()) {
        protocol.insert_or_assign("Physical Interconnect", PropertyValue::text(interconnect));
        protocol.insert_or_assign("Physical Interconnect Location",
                                  PropertyValue::text(external ? "External" : "Internal"));
    }
}

// Gives null for a name that was not made, for example a loop device no stacked device sits on.
// The pointer refers into blocks_, so it must not outlive the registry.
const LinuxRegistry::BlockDeviceRecord* LinuxRegistry::blockDeviceRecord(
    std::string_view kernelName) const {
    const auto found = blocks_.find(kernelName);
    return found == blocks_.end() ? nullptr : &found->second;
}

// Reads a file at most once. A failed read is cached as well, as an empty optional, so a missing
// attribute costs one attempt and an attribute that appears later goes unseen by this object.
const std::optional<std::string>& LinuxRegistry::text(const fs::path& file) {
    const auto found = texts_.find(file.native());
    if (found != texts_.end()) {
        return found->second;
    }
    return texts_.emplace(file.native(), sysfs_.readText(file)).first->second;
}

// A missing file and a text that is not a number both come out as nothing.
std::optional<std::uint64_t> LinuxRegistry::unsignedAt(const fs::path& file) {
    const std::optional<std::string>& value = text(file);
    return value ? Sysfs::parseUnsigned(*value) : std::nullopt;
}

const std::optional<std::string>& LinuxRegistry::uevent(const fs::path& directory) {
    return text(directory / "uevent");
}

// Keeps only the last part of the link's target, such as "nvme" for a subsystem link; resolved
// keeps the whole path and needs its own cache.
const std::optional<std::string>& LinuxRegistry::linkName(const fs::path& link) {
    const auto found = linkNames_.find(link.native());
    if (found != linkNames_.end()) {
        return found->second;
    }
    return linkNames_.emplace(link.native(), sysfs_.linkTargetName(link)).first->second;
}

const std::optional<fs::path>& LinuxRegistry::resolved(const fs::path& link) {
    const auto found = resolvedLinks_.find(link.native());
    if (found != resolvedLinks_.end()) {
        return found->second;
    }
    return resolvedLinks_.emplace(link.native(), sysfs_.resolveLink(link)).first->second;
}

// Unknown, released and none handles all end up as -1, which the queries below answer with an
// empty result.
int LinuxRegistry::nodeOf(RegistryEntry entry) const {
    const auto found = entryHandles_.find(static_cast<std::uint64_t>(entry));
    return found == entryHandles_.end() ? -1 : found->second;
}

// Each call hands out a new number, even for a node issued before, so every entry is released on
// its own. Entries and iterators draw from the same counter, so their numbers do not coincide.
RegistryEntry LinuxRegistry::issue(int node) {
    if (node < 0) {
        return RegistryEntry::none;
    }
    const std::uint64_t handle = nextHandle_++;
    entryHandles_.emplace(handle, node);
    return static_cast<RegistryEntry>(handle);
}

RegistryIterator LinuxRegistry::issueIterator(std::vector<int> nodes) {
    const std::uint64_t handle = nextHandle_++;
    iterators_.emplace(handle, Iterator{std::move(nodes), 0});
    return static_cast<RegistryIterator>(handle);
}

// Returns none only when the disks could not be enumerated. A class without any match gives a
// valid, empty iterator, so callers can tell a failed probe from a machine without such devices.
// Matches come in order of creation.
RegistryIterator LinuxRegistry::matchingServices(std::string_view className) {
    if (!enumerable_) {
        return RegistryIterator::none;
    }
    std::vector<int> matching;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (classConformsTo(nodes_[i].className, className)) {
            matching.push_back(static_cast<int>(i));
        }
    }
    return issueIterator(std::move(matching));
}

// Lists everything below an entry, depth first and without the entry itself. The whole list is
// made now, so next only steps through it.
RegistryIterator LinuxRegistry::descendants(RegistryEntry entry) {
    const int root = nodeOf(entry);
    if (root < 0) {
        return RegistryIterator::none;
    }
    std::vector<int> order;
    std::vector<int> stack(nodes_[static_cast<std::size_t>(root)].children.rbegin(),
                           nodes_[static_cast<std::size_t>(root)].children.rend());
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        order.push_back(node);
        const std::vector<int>& children = nodes_[static_cast<std::size_t>(node)].children;
        // Children are pushed in reverse so that the first is popped first: with children a and b,
        // and c below a, the order is a, c, b.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return issueIterator(std::move(order));
}

RegistryEntry LinuxRegistry::next(RegistryIterator iterator) {
    const auto found = iterators_.find(static_cast<std::uint64_t>(iterator));
    if (found == iterators_.end() || found->second.position >= found->second.nodes.size()) {
        return RegistryEntry::none;
    }
    // The position moves on with each call, and the returned entry is a handle of its own that
    // stays valid after the iterator is released.
    return issue(found->second.nodes[found->second.position++]);
}

RegistryEntry LinuxRegistry::parent(RegistryEntry entry) {
    const int node = nodeOf(entry);
    // A root's parent is -1, which issue turns into none; climbing callers stop there.
    return node < 0 ? RegistryEntry::none : issue(nodes_[static_cast<std::size_t>(node)].parent);
}

RegistryEntry LinuxRegistry::entryForBSDName(std::string_view bsdName) {
    const auto found = mediaByName_.find(bsdName);
    return found == mediaByName_.end() ? RegistryEntry::none : issue(found->second);
}

bool LinuxRegistry::conformsTo(RegistryEntry entry, std::string_view className) {
    const int node = nodeOf(entry);
    return node >= 0 &&
           classConformsTo(nodes_[static_cast<std::size_t>(node)].className, className);
}

std::optional<std::string> LinuxRegistry::className(RegistryEntry entry) {
    const int node = nodeOf(entry);
    if (node < 0) {
        return std::nullopt;
    }
    return nodes_[static_cast<std::size_t>(node)].className;
}

// Returns a copy of the value, so it stays good after the entry is released. Asking for the NVMe
// revision may call the revision source, the one query here that can reach beyond the nodes
// already built.
std::optional<PropertyValue> LinuxRegistry::property(RegistryEntry entry, std::string_view name) {
    const int node = nodeOf(entry);
    if (node < 0) {
        return std::nullopt;
    }
    Node& item = nodes_[static_cast<std::size_t>(node)];
    if (name == "NVMe Revision Supported" && item.pendingRevision) {
        const NVMeControllerRef controller = std::move(*item.pendingRevision);
        // Cleared before the source is asked, so a controller that gives no revision is not asked
        // again; the property then stays absent.
        item.pendingRevision.reset();
        if (revisions_) {
            if (std::optional<std::string> revision = revisions_(controller)) {
                item.properties.insert_or_assign("NVMe Revision Supported",
                                                 PropertyValue::text(std::move(*revision)));
            }
        }
    }
    const PropertyValue* value =
        findProperty(nodes_[static_cast<std::size_t>(node)].properties, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

// Only the handle goes; the node stays, along with other handles to it. Releasing an unknown
// handle does nothing.
void LinuxRegistry::releaseEntry(RegistryEntry entry) {
    entryHandles_.erase(static_cast<std::uint64_t>(entry));
}

void LinuxRegistry::releaseIterator(RegistryIterator iterator) {
    iterators_.erase(static_cast<std::uint64_t>(iterator));
}

// Only the storage node of an NVMe disk on PCI Express carries the reference. Its media and its
// controller's node give nothing, so callers have to ask with the storage device's entry.
std::optional<NVMeControllerRef> LinuxRegistry::nvmeController(RegistryEntry entry) const {
    const int node = nodeOf(entry);
    if (node < 0) {
        return std::nullopt;
    }
    return nodes_[static_cast<std::size_t>(node)].nvme;
}

}  // namespace korvane::linux_platform
