// The device registry of the live Linux machine, read from sysfs (and, for
// the whole model and firmware revision of an ATA disk, udev's record).
//
// Shape of the tree (parents first):
//   sysfs device directories above a disk (PCI root, bridges and functions,
//   NVMe controller, USB devices and interfaces, SCSI host/target/device, ATA
//   port, virtio device, Thunderbolt domain and switches), each an entry whose
//   class says what it is;
//   one block-storage device per whole disk (conforming to IOBlockStorageDevice)
//   with "Device Characteristics" and "Protocol Characteristics";
//   below it the whole disk as IOMedia (Whole true, "BSD Name" = kernel name,
//   "Size" = size * 512) and its partitions as IOMedia (Whole false).
// A stacked device (device-mapper: LUKS, LVM; md) hangs below the IOMedia of
// its first underlying device through an entry that is no block-storage
// device, so that its volumes are found under the physical disk; what it
// stands on in all is kept for the walk down (blockDeviceRecord). Virtual
// devices without an underlying one (loop, zram, nbd, ram) would stand at the
// top with interconnect "Virtual Interface" (loop: location "File"); the
// probe skips them, so they are left out unless a stacked device sits on one.
//
// The tree is read once, when the registry is made: one registry per probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/sysfs.h"
#include "platform/linux/udev_database.h"
#include "probe/probe_platform.h"

namespace korvane::linux_platform {

// Where the NVMe SMART plug-in of a namespace talks to its controller.
struct NVMeControllerRef {
    std::string name;                // "nvme0": the character device /dev/nvme0
    std::uint64_t deviceNumber = 0;  // makedev of its "dev" attribute; 0 when unknown
};

// The version an NVMe controller supports ("1.4"), when it can be told.
using NVMeRevisionSource = std::function<std::optional<std::string>(const NVMeControllerRef&)>;

class LinuxRegistry final : public DeviceRegistry {
  public:
    // revisions answers "NVMe Revision Supported" of a PCIe NVMe controller
    // the first time the property is asked for (sysfs has no version file);
    // udev gives an ATA disk's model and firmware revision whole where sysfs
    // has them cut (none: the cut ones).
    explicit LinuxRegistry(const Sysfs& sysfs, NVMeRevisionSource revisions = {},
                           UdevPropertySource udev = {});

    RegistryIterator matchingServices(std::string_view className) override;
    RegistryIterator descendants(RegistryEntry entry) override;
    RegistryEntry next(RegistryIterator iterator) override;
    RegistryEntry parent(RegistryEntry entry) override;
    RegistryEntry entryForBSDName(std::string_view bsdName) override;
    bool conformsTo(RegistryEntry entry, std::string_view className) override;
    std::optional<std::string> className(RegistryEntry entry) override;
    std::optional<PropertyValue> property(RegistryEntry entry, std::string_view name) override;
    void releaseEntry(RegistryEntry entry) override;
    void releaseIterator(RegistryIterator iterator) override;

    // The controller behind a SMART-capable block-storage entry; nothing for
    // any other entry.
    std::optional<NVMeControllerRef> nvmeController(RegistryEntry entry) const;

    // What the registry made of a block device, for the walk down a stack.
    enum class BlockKind {
        disk,          // a whole disk on hardware (or without a device of its own)
        partition,     // a partition of a disk or of a stacked device
        deviceMapper,  // dm-N: LUKS, LVM, multipath...
        softwareRAID,  // mdN
        otherStacked,  // another virtual device that may stand on disks
        virtualDisk,   // loop, zram, nbd, ram: never on a disk
    };
    struct BlockDeviceRecord {
        BlockKind kind = BlockKind::disk;
        std::string wholeDisk;            // a partition's disk
        std::vector<std::string> slaves;  // what a stacked device stands on, as made
        // A device-mapper device's dm/name and dm/uuid.
        std::optional<std::string> mapperName;
        std::optional<std::string> mapperUUID;
    };
    // Nothing for a name the registry did not make (hidden, unreadable, or no
    // block device at all).
    const BlockDeviceRecord* blockDeviceRecord(std::string_view kernelName) const;
    // Every block device made, by kernel name.
    const std::map<std::string, BlockDeviceRecord, std::less<>>& blockDeviceRecords() const {
        return blocks_;
    }

    // Handles given out and not yet released (entries and iterators).
    std::size_t outstandingHandles() const { return entryHandles_.size() + iterators_.size(); }
    std::size_t entryCount() const { return nodes_.size(); }

  private:
    struct Node {
        std::string className;
        int parent = -1;
        std::vector<int> children;
        PropertyDictionary properties;
        // Device directories: where they are and what kind of bus they sit on.
        std::filesystem::path directory;
        std::string subsystem;
        std::string devType;
        std::optional<NVMeControllerRef> nvme;
        // A controller whose revision is still to be asked for.
        std::optional<NVMeControllerRef> pendingRevision;
    };
    struct Iterator {
        std::vector<int> nodes;
        std::size_t position = 0;
    };

    struct BlockPlace {
        std::filesystem::path directory;
        BlockKind kind = BlockKind::disk;
    };
    // What the ancestors of a disk say about how it is attached.
    struct Attachment {
        bool usb = false;
        bool ata = false;
        bool virtio = false;
        bool mmc = false;
        bool scsi = false;
        bool tunnelled = false;
        std::filesystem::path usbDevice;  // the nearest USB device
    };

    int addNode(Node node);
    int deviceNode(const std::filesystem::path& directory, int depth);
    // The media of a block device, made with everything it needs; -1 when it
    // is not made (hidden, unreadable, a loop in the tree).
    int blockDevice(const std::string& kernelName, int depth);
    // The kind of device, from its name and its folder alone.
    std::optional<BlockPlace> placeOf(const std::string& kernelName);
    // A partition's media, made with its whole disk.
    int partitionMedia(const std::string& kernelName, const std::filesystem::path& directory,
                       int depth);
    // A stacked device below the first device it stands on; -1 when none of
    // them can be made.
    int stackedDevice(const std::string& kernelName, const BlockPlace& place, int depth);
    // The block-storage device above a whole disk (or a virtual device).
    int storageDevice(const std::string& kernelName, const BlockPlace& place);
    void describeHardware(Node& storage, PropertyDictionary& device, PropertyDictionary& protocol,
                          const std::filesystem::path& blockDir,
                          const std::filesystem::path& deviceDir);
    // An ATA disk's model and firmware revision from udev, where it has them.
    void wholeATAIdentity(const std::string& kernelName, std::optional<std::string>& model,
                          std::optional<std::string>& revision);
    std::optional<std::filesystem::path> nvmeControllerDirectory(
        const std::filesystem::path& deviceDir);
    Attachment attachmentBelow(int node);
    std::optional<std::string> serialOf(const std::filesystem::path& identity,
                                        const std::filesystem::path& blockDir,
                                        const std::filesystem::path& deviceDir,
                                        const Attachment& attachment);
    int addMedia(int parent, const std::filesystem::path& blockDir, const std::string& kernelName,
                 bool whole, std::optional<std::uint64_t> sectors);
    void addPartitions(int wholeMedia, const std::filesystem::path& blockDir);
    // Each sysfs file is read, and each link followed, once per registry:
    // the answers are kept.
    const std::optional<std::string>& text(const std::filesystem::path& file);
    std::optional<std::uint64_t> unsignedAt(const std::filesystem::path& file);
    const std::optional<std::string>& uevent(const std::filesystem::path& directory);
    const std::optional<std::string>& linkName(const std::filesystem::path& link);
    const std::optional<std::filesystem::path>& resolved(const std::filesystem::path& link);
    int nodeOf(RegistryEntry entry) const;
    RegistryEntry issue(int node);
    RegistryIterator issueIterator(std::vector<int> nodes);

    const Sysfs& sysfs_;
    NVMeRevisionSource revisions_;
    UdevPropertySource udev_;
    std::vector<Node> nodes_;
    std::map<std::string, int, std::less<>> deviceNodes_;  // by directory
    std::map<std::string, int, std::less<>> mediaByName_;
    std::map<std::string, int, std::less<>> blockInProgress_;
    std::map<std::string, BlockDeviceRecord, std::less<>> blocks_;
    std::vector<std::string> blockNames_;  // class/block, sorted
    bool enumerable_ = true;               // /sys/block could be listed
    std::unordered_map<std::string, std::optional<std::string>> texts_;
    std::unordered_map<std::string, std::optional<std::string>> linkNames_;
    std::unordered_map<std::string, std::optional<std::filesystem::path>> resolvedLinks_;
    std::unordered_map<std::uint64_t, int> entryHandles_;
    std::unordered_map<std::uint64_t, Iterator> iterators_;
    std::uint64_t nextHandle_ = 1;
};

// Whether a kernel name is one of the disks that never stand on hardware
// (loop, zram, nbd, ram): the probe never lists them, nor their volumes.
bool isVirtualDiskName(std::string_view kernelName);

// The serial number in an ATA disk's wwid ("t10.ATA     <model 40><serial 20>").
std::optional<std::string> serialFromATAWWID(std::string_view wwid);
// The unit serial number of a SCSI VPD page 80 image.
std::optional<std::string> serialFromVPDPage80(const std::vector<std::uint8_t>& page);

}  // namespace korvane::linux_platform
