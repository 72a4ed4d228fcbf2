// The platform services the physical disk probe is written against: a device
// registry, the NVMe SMART plug-in, a disk-arbitration session, the list of
// mounted volumes, the ATA health sources, the storage stacks and which disks' logs are due. The
// probe (probe/physical_disk_probe.h) needs only these operations with the results stated here, so
// it runs unchanged over a recorded machine (probe/recorded/) or the live Linux machine
// (platform/linux/).
//
// Handles. Registry entries, iterators, plug-ins, SMART interfaces and
// sessions are counted handles: every handle an operation returns (other than
// `none`) belongs to the caller and is released exactly once with the matching
// release operation. Releasing `none` does nothing. Handles are only
// meaningful to the object that issued them. The probe wraps each handle in an
// owner that releases it on every path; implementations may count outstanding
// handles to prove that.
//
// Threads. One instance serves one probe at a time and need not be
// thread-safe. No operation throws: failures are results.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "probe/disk_log_cache.h"
#include "probe/raw_records.h"

namespace korvane {

// A 32-bit result code, 0 on success. Messages print it as "0x%08X". The Linux
// side returns errno values or NVMe status values here.
using PlatformStatus = std::uint32_t;
inline constexpr PlatformStatus kPlatformSuccess = 0;
// "The device does not offer this" (the registry's kIOReturnUnsupported).
inline constexpr PlatformStatus kPlatformUnsupported = 0xE00002C7;

// ---------------------------------------------------------------------------
// Property values

class PropertyValue;
using PropertyData = std::vector<std::uint8_t>;
// Keys are compared by bytes; lookups take a string_view.
using PropertyDictionary = std::map<std::string, PropertyValue, std::less<>>;

// A registry property: text, Boolean, number (signed 64-bit), data (bytes) or
// a dictionary of further properties. Immutable once made; cheap to copy.
class PropertyValue {
  public:
    static PropertyValue text(std::string value) {
        return PropertyValue(Storage(std::move(value)));
    }
    static PropertyValue boolean(bool value) { return PropertyValue(Storage(value)); }
    static PropertyValue number(std::int64_t value) { return PropertyValue(Storage(value)); }
    static PropertyValue data(PropertyData value) {
        return PropertyValue(Storage(std::move(value)));
    }
    static PropertyValue dictionary(PropertyDictionary value);

    // Each accessor gives the value when it is of that kind, nothing otherwise.
    const std::string* asText() const { return std::get_if<std::string>(&value_); }
    std::optional<bool> asBoolean() const;
    std::optional<std::int64_t> asNumber() const;
    const PropertyData* asData() const { return std::get_if<PropertyData>(&value_); }
    const PropertyDictionary* asDictionary() const;

    // Same kind and same content (dictionaries compared entry by entry).
    friend bool operator==(const PropertyValue& a, const PropertyValue& b);

  private:
    using Storage = std::variant<std::string, bool, std::int64_t, PropertyData,
                                 std::shared_ptr<const PropertyDictionary>>;
    explicit PropertyValue(Storage value) : value_(std::move(value)) {}

    Storage value_;
};

// The value stored under key in a dictionary, or nothing.
const PropertyValue* findProperty(const PropertyDictionary& dictionary, std::string_view key);

// ---------------------------------------------------------------------------
// Device registry

// A registry entry (a service in the service plane). `none` = no entry.
enum class RegistryEntry : std::uint64_t { none = 0 };
// An iterator over registry entries. `none` = no iterator.
enum class RegistryIterator : std::uint64_t { none = 0 };

class DeviceRegistry {
  public:
    virtual ~DeviceRegistry() = default;

    // Every registered entry whose class is className or derives from it, in
    // the registry's enumeration order. `none` when the enumeration cannot be
    // created (a probe then finds no disks).
    virtual RegistryIterator matchingServices(std::string_view className) = 0;
    // Every descendant of entry in the service plane, depth first (children in
    // registry order, each child followed by its own descendants), entry itself
    // excluded. `none` when it cannot be created.
    virtual RegistryIterator descendants(RegistryEntry entry) = 0;
    // The next entry of the iterator, `none` at the end. The returned entry is
    // the caller's to release; the iterator stays the caller's too.
    virtual RegistryEntry next(RegistryIterator iterator) = 0;

    // The parent of entry in the service plane, `none` when it has none.
    virtual RegistryEntry parent(RegistryEntry entry) = 0;
    // The entry whose whole-disk or partition "BSD Name" is bsdName, `none`
    // when there is none.
    virtual RegistryEntry entryForBSDName(std::string_view bsdName) = 0;

    // Whether the entry's class is className or derives from it.
    virtual bool conformsTo(RegistryEntry entry, std::string_view className) = 0;
    // The entry's own class name; nothing when it cannot be told.
    virtual std::optional<std::string> className(RegistryEntry entry) = 0;
    // The entry's property of that name; nothing when it has none.
    virtual std::optional<PropertyValue> property(RegistryEntry entry, std::string_view name) = 0;

    virtual void releaseEntry(RegistryEntry entry) = 0;
    virtual void releaseIterator(RegistryIterator iterator) = 0;
};

// ---------------------------------------------------------------------------
// NVMe SMART plug-in

using PlugInUUID = std::array<std::uint8_t, 16>;

// The published identifiers of the NVMe SMART plug-in, as passed to the platform.
inline constexpr PlugInUUID kNVMeSmartUserClientTypeID = {
    0xAA, 0x0F, 0xA6, 0xF9, 0xC2, 0xD6, 0x45, 0x7F, 0xB1, 0x0B, 0x59, 0xA1, 0x32, 0x53, 0x29, 0x2F};
inline constexpr PlugInUUID kPlugInInterfaceID = {0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4,
                                                  0x91, 0xD4, 0x00, 0x50, 0xE4, 0xC6, 0x42, 0x6F};
inline constexpr PlugInUUID kNVMeSmartInterfaceID = {
    0xCC, 0xD1, 0xDB, 0x19, 0xFD, 0x9A, 0x4D, 0xAF, 0xBF, 0x95, 0x12, 0x45, 0x4B, 0x23, 0x0A, 0xB6};

inline constexpr std::size_t kSmartLogSize = 512;
inline constexpr std::size_t kIdentifyDataSize = 4096;

// A created plug-in of a service. `none` = no plug-in.
enum class SmartPlugIn : std::uint64_t { none = 0 };
// The NVMe SMART interface obtained from a plug-in. `none` = no interface.
enum class SmartInterface : std::uint64_t { none = 0 };

class NVMeSmartPlugIns {
  public:
    virtual ~NVMeSmartPlugIns() = default;

    // Creates the plug-in of pluginType for service, seen through
    // interfaceType. On success returns 0 and sets plugIn (which may still be
    // `none`: the caller then treats it as a failure with status 0). On Linux
    // this opens the controller's character device (failure: errno).
    virtual PlatformStatus createPlugIn(RegistryEntry service, const PlugInUUID& pluginType,
                                        const PlugInUUID& interfaceType, SmartPlugIn& plugIn) = 0;
    // Asks the plug-in for the interface interfaceID. Same convention as above.
    virtual PlatformStatus queryInterface(SmartPlugIn plugIn, const PlugInUUID& interfaceID,
                                          SmartInterface& smartInterface) = 0;
    // Reads the SMART / health information log (log page 02h) into buffer.
    virtual PlatformStatus readSmartData(SmartInterface smartInterface,
                                         std::span<std::uint8_t, kSmartLogSize> buffer) = 0;
    // Reads the identify-controller data (CNS 01h) into buffer.
    virtual PlatformStatus getIdentifyData(SmartInterface smartInterface,
                                           std::span<std::uint8_t, kIdentifyDataSize> buffer,
                                           std::uint32_t namespaceID) = 0;
    // Reads buffer.size() bytes of log page logID (06h device self-test, 01h
    // error information) for all namespaces, keeping pending asynchronous
    // events as the SMART read does.
    virtual PlatformStatus readLogPage(SmartInterface smartInterface, std::uint8_t logID,
                                       std::span<std::uint8_t> buffer) = 0;

    // The interface is released before its plug-in is destroyed.
    virtual void releaseInterface(SmartInterface smartInterface) = 0;
    virtual void destroyPlugIn(SmartPlugIn plugIn) = 0;
};

// ---------------------------------------------------------------------------
// Mounted volumes and disk arbitration

// One mounted volume's URL with the resource values the probe asks for; each
// value is nothing when the volume does not report it.
struct MountedVolumeURL {
    // The URL's file-system path; empty when it has none.
    std::string path;
    // The implementation's own reference to the mounted volume, handed back
    // to DiskArbitration::diskBSDName (the recorded machine keeps the
    // volume's index here, Linux what it needs to name the kernel device).
    // The probe never reads it.
    std::string diskReference;

    std::optional<std::string> name;
    std::optional<std::uint64_t> totalCapacity;
    std::optional<std::int64_t> availableCapacity;
    std::optional<std::int64_t> availableCapacityForImportantUsage;
    std::optional<std::string> localizedFormatDescription;

    bool operator==(const MountedVolumeURL&) const = default;
};

class MountedVolumeList {
  public:
    virtual ~MountedVolumeList() = default;
    // The mounted volumes, hidden ones left out, in the platform's order.
    virtual std::vector<MountedVolumeURL> mountedVolumeURLs() = 0;
};

// A disk-arbitration session. `none` = no session.
enum class DiskArbitrationSession : std::uint64_t { none = 0 };

class DiskArbitration {
  public:
    virtual ~DiskArbitration() = default;
    // A new session, `none` when none can be created.
    virtual DiskArbitrationSession createSession() = 0;
    // The BSD name of the disk object of the volume (for example disk3s1s1 or
    // nvme0n1p2); nothing when the volume has no disk object or the object
    // has no BSD name.
    virtual std::optional<std::string> diskBSDName(DiskArbitrationSession session,
                                                   const MountedVolumeURL& volume) = 0;
    virtual void releaseSession(DiskArbitrationSession session) = 0;
};

// ---------------------------------------------------------------------------
// ATA health

class AtaHealthSource {
  public:
    virtual ~AtaHealthSource() = default;
    // The health record of the disk of blockStorageDevice (whose whole-disk
    // name is wholeDiskBsdName, possibly empty) from the first source that
    // answers. Nothing when the disk is not an ATA disk or no source offers
    // anything for it. Where sources were asked about an ATA disk and none
    // gave data, a record that is not ok, of the last source asked, whose
    // errorMessage says what each one answered ("udisks: no ATA data for
    // this drive; reader: not installed"), so that the disk can say which
    // source did not answer. Never wakes a disk in standby (the record then
    // says asleep) and never throws. With readLogs the source also reads the
    // disk's self-test and error logs where it can, and the record's logs
    // say what it found (left out when no source could try).
    virtual std::optional<VellRawAtaSmartData> readAtaHealth(RegistryEntry blockStorageDevice,
                                                             std::string_view wholeDiskBsdName,
                                                             bool readLogs) = 0;
};

// ---------------------------------------------------------------------------
// Stacked volumes and arrays

class StorageStacks {
  public:
    virtual ~StorageStacks() = default;
    // What the device of that BSD name (a volume's device) stands on: its
    // layers and the whole physical disks beneath them. Empty for a partition
    // or a whole disk, and for a name it does not know.
    virtual VolumeStack stackOf(std::string_view bsdName) = 0;
    // Every array of the machine (MD RAID, btrfs on several devices) with the
    // state its driver reports, also those with no member on a listed disk.
    virtual std::vector<DiskArray> arrays() = 0;
};

// ---------------------------------------------------------------------------

// Everything one probe uses, by reference; the caller keeps the objects alive
// for the duration of the probe.
struct ProbePlatform {
    DeviceRegistry& registry;
    NVMeSmartPlugIns& smartPlugIns;
    DiskArbitration& diskArbitration;
    MountedVolumeList& volumes;
    // Asked for every disk without NVMe SMART; none: no ATA source.
    AtaHealthSource* ataHealth = nullptr;
    // None: every volume is listed under the disk its registry entry hangs
    // below, and no disk is part of an array.
    StorageStacks* stacks = nullptr;
    // Which disks' logs this probe reads and what earlier reads kept; none:
    // every disk's logs are read.
    DiskLogRound* logs = nullptr;
};

}  // namespace korvane
