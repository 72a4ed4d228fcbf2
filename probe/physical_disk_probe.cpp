/*
 * Builds one snapshot for each physical disk in the device registry, with its identity, mounted
 * volumes, health data and logs. The probe first groups the mounted volumes by whole-disk name,
 * then goes through the block storage services, drops virtual and insignificant ones, and attaches
 * volumes and arrays by that same name. SMART access goes through a plug-in and an interface
 * obtained from it, and the logs are read last, once the SMART and identify reads have succeeded.
 * Registry entries, iterators and sessions sit in owning wrappers, so early returns release them.
 * Failures on a single disk are recorded in its snapshot, while a failed service lookup ends the
 * probe without a result.
 */
#include "probe/physical_disk_probe.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "model/text_rules.h"
#include "probe/log_pages.h"
#include "probe/platform_handles.h"

namespace korvane {

namespace {

// These are class names in the device registry. This one is used both to list the disks and to
// recognise where the walk up from a volume has reached its device.
constexpr std::string_view kBlockStorageDevice = "IOBlockStorageDevice";
constexpr std::string_view kMedia = "IOMedia";
constexpr std::string_view kAPFSContainer = "AppleAPFSContainer";
constexpr std::string_view kUnknown = "Unknown";

// Walks up the registry are bounded so that a deep or looping tree cannot
// hold the probe: a volume looks at its service and 13 ancestors, a disk at
// 14 ancestors.
constexpr int kVolumeWalkEntries = 14;
// Unlike the volume walk, this one starts at the parent, so the service itself is not among the
// 14.
constexpr int kDiskWalkParents = 14;

// Devices this small without a medium type are card readers and the like.
constexpr std::uint64_t kSmallestListedSize = 99'999'999;

using VolumeMap = std::unordered_map<std::string, std::vector<VellRawVolumeSnapshot>>;

// Writes the lowest hex digit to position 9 and works back to position 2, so the 0x prefix stays
// untouched and leading zeros are kept: 2Ch becomes 0x0000002C.
std::string hex32(PlatformStatus status) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::string text = "0x00000000";
    for (std::size_t i = 0; i < 8; ++i) {
        text[9 - i] = kDigits[(status >> (4 * i)) & 0xFU];
    }
    return text;
}

// Gives the platform errors below one form, such as "SMARTReadData failed (0x0000002C)".
std::string failure(std::string_view operation, PlatformStatus status) {
    std::string message(operation);
    message += " failed (";
    message += hex32(status);
    message += ")";
    return message;
}

// Only the text is lowered, so the needle must already be in lower case or it is not found.
bool containsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
    return lowercased(text).find(lowerNeedle) != std::string::npos;
}

// Returns a copy, because the property value holding the text ends with this call. A missing
// property and one that is not text both give an empty result.
std::optional<std::string> textProperty(DeviceRegistry& registry, RegistryEntry entry,
                                        std::string_view name) {
    const std::optional<PropertyValue> value = registry.property(entry, name);
    if (value) {
        if (const std::string* text = value->asText()) {
            return *text;
        }
    }
    return std::nullopt;
}

// Null covers a missing dictionary, a missing key and a value that is not text, so callers need
// one check. The result is a pointer and not a copy, so use it while the dictionary exists.
const std::string* textIn(const PropertyDictionary* dictionary, std::string_view key) {
    if (dictionary == nullptr) {
        return nullptr;
    }
    const PropertyValue* value = findProperty(*dictionary, key);
    return value != nullptr ? value->asText() : nullptr;
}

// For fields where absent and blank mean the same: both come back as an empty string.
std::string trimmedTextIn(const PropertyDictionary* dictionary, std::string_view key) {
    const std::string* text = textIn(dictionary, key);
    return text != nullptr ? trimWhitespace(*text) : std::string();
}

// The last component of a path as a file browser names it: "/" for the root,
// trailing separators ignored, empty for an empty path.
std::string lastPathComponent(std::string_view path) {
    // For "/Volumes/Data/" the end is the last letter, the trimmed path is "/Volumes/Data" and the
    // result is "Data". If nothing but separators is found, the path is either empty or the root.
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? std::string() : std::string("/");
    }
    const std::string_view trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// The whole disk a volume name belongs to when the registry does not say:
// cut before the first "s" at position 4 or later (disk3s1s1 -> disk3).
std::string groupingKeyFromName(std::string_view bsdName) {
    // Starting at position 4 steps over the "s" inside "disk" itself. For disk3s1s1 the first
    // match is at 5, which leaves disk3; disk12 has no match and stays whole.
    const std::size_t cut = bsdName.size() < 5 ? std::string_view::npos : bsdName.find('s', 4);
    return std::string(cut == std::string_view::npos ? bsdName : bsdName.substr(0, cut));
}

// Chooses the free space to show for a volume. The root volume and APFS volumes prefer the
// capacity for important usage; others, and those where that figure is missing or not positive,
// use the plain capacity.
std::uint64_t volumeAvailable(const MountedVolumeURL& url, std::string_view path) {
    const bool importantUsage =
        path == "/" || (url.localizedFormatDescription &&
                        containsIgnoringCase(*url.localizedFormatDescription, "apfs"));
    // Zero is refused here but accepted below, so a zero for important usage leads to the plain
    // figure instead of showing a full disk.
    if (importantUsage && url.availableCapacityForImportantUsage &&
        *url.availableCapacityForImportantUsage > 0) {
        return static_cast<std::uint64_t>(*url.availableCapacityForImportantUsage);
    }
    // A negative capacity would become a huge number in the unsigned result, so it falls through
    // to 0.
    if (url.availableCapacity && *url.availableCapacity >= 0) {
        return static_cast<std::uint64_t>(*url.availableCapacity);
    }
    return 0;
}

// containerKey tells which volumes share an APFS container; groupingKey names the whole disk they
// are listed under.
struct VolumeKeys {
    std::string containerKey;
    std::string groupingKey;
};

// Container and grouping keys of a volume from its BSD name and the registry
// chain above the service of that name.
VolumeKeys volumeKeys(DeviceRegistry& registry, const std::string& bsdName) {
    // The volume's own name is the starting container key, so a volume outside an APFS container
    // forms a group of its own.
    VolumeKeys keys{bsdName, {}};
    std::optional<std::string> grouping;
    OwnedEntry current(registry, registry.entryForBSDName(bsdName));
    for (int examined = 0; current && examined < kVolumeWalkEntries; ++examined) {
        // The walk goes on after a container is found, because the device lies further up. Should
        // another container with a UUID follow, its key replaces the earlier one.
        if (registry.conformsTo(current.get(), kAPFSContainer)) {
            if (std::optional<std::string> uuid = textProperty(registry, current.get(), "UUID")) {
                keys.containerKey = "apfs:" + *uuid;
            }
        }
        if (registry.conformsTo(current.get(), kBlockStorageDevice)) {
            // The name is taken from the device's whole medium, in the same way as examineService
            // names the disk, so the two keys match. For APFS this can be another disk than the
            // one in the volume's name.
            grouping = VellIOKitBridge::wholeMediaForDevice(registry, current.get()).bsdName;
            break;
        }
        // The last round does not fetch a parent that would not be looked at. In the other rounds
        // the parent is looked up while the current entry is still held, and the assignment then
        // replaces it.
        if (examined + 1 < kVolumeWalkEntries) {
            current = OwnedEntry(registry, registry.parent(current.get()));
        } else {
            current.reset();
        }
    }
    // The name rule applies when no device was reached within the limit, and also when the device
    // was found but its medium has no BSD name.
    keys.groupingKey = grouping ? std::move(*grouping) : groupingKeyFromName(bsdName);
    return keys;
}

// Maps each whole-disk name to the volumes on it, in display order. Volumes that cannot be tied to
// a disk are left out.
VolumeMap collectVolumes(const ProbePlatform& platform) {
    VolumeMap map;
    OwnedSession session(platform.diskArbitration, platform.diskArbitration.createSession());
    for (const MountedVolumeURL& url : platform.volumes.mountedVolumeURLs()) {
        const std::string& path = url.path;
        const std::uint64_t total = url.totalCapacity.value_or(0);
        const std::uint64_t available = volumeAvailable(url, path);
        // Without a session no BSD name can be found, so every volume is skipped and the map stays
        // empty; the disks are still listed.
        if (!session) {
            continue;
        }
        const std::optional<std::string> bsdName =
            platform.diskArbitration.diskBSDName(session.get(), url);
        if (!bsdName) {
            continue;
        }
        VolumeKeys keys = volumeKeys(platform.registry, *bsdName);
        // A disk without a BSD name is looked up under the empty string, so a volume stored under
        // an empty key could appear on an unrelated disk.
        if (keys.groupingKey.empty()) {
            continue;
        }
        VolumeStack stack;
        if (platform.stacks != nullptr) {
            stack = platform.stacks->stackOf(*bsdName);
        }
        VellRawVolumeSnapshot volume;
        // A volume without a name of its own is shown by the last part of its mount point:
        // /Volumes/Data gives Data.
        volume.name = url.name ? *url.name : lastPathComponent(path);
        volume.mountPoint = path;
        volume.formatDescription = url.localizedFormatDescription.value_or(std::string());
        volume.containerKey = std::move(keys.containerKey);
        volume.totalBytes = total;
        volume.availableBytes = available;
        volume.isRootVolume = path == "/";
        // A stacked volume lives on every disk beneath it, and is listed
        // under each; the registry knows only the first.
        std::vector<std::string> disks = stack.disks;
        // Without a stack the registry's disk is the only one, so the loop below handles both
        // cases.
        if (disks.empty()) {
            disks.push_back(std::move(keys.groupingKey));
        }
        // The stack may be moved now because disks already holds its own copy of the names.
        volume.stack = std::move(stack);
        for (std::string& disk : disks) {
            // The snapshot is copied for each disk, so a volume over two disks appears in both
            // lists. Only the key is moved.
            map[std::move(disk)].push_back(volume);
        }
    }
    session.reset();
    for (auto& [key, volumes] : map) {
        // A stable sort keeps volumes that compare equal in the order the system listed them.
        std::stable_sort(volumes.begin(), volumes.end(), VellIOKitBridge::volumeOrder);
    }
    return map;
}

// The self-test log (where the controller supports self-tests) and the
// error information log (as many entries as it keeps, capped); a read that
// fails is a log with a problem.
VellRawDiskLogs readNVMeLogs(NVMeSmartPlugIns& plugIns, SmartInterface smartInterface,
                             const VellRawNVMeIdentifyData& identify) {
    // The page parsed, or the log with the read's failure as its problem.
    const auto read = [&](std::uint8_t logID, std::span<std::uint8_t> page, auto parse) {
        using Log = decltype(parse(page));
        // The page buffer is filled in place and parsed only after a successful read; on failure
        // its contents are ignored.
        const PlatformStatus status = plugIns.readLogPage(smartInterface, logID, page);
        if (status == kPlatformSuccess) {
            return parse(page);
        }
        // Log is whatever type the parser returns, so one helper serves both logs. The message
        // tells only 06h from everything else, so reading a third log needs a new text here.
        Log log;
        log.logAddress = logID;
        log.problem = failure(logID == 0x06 ? "GetLogPage 06h" : "GetLogPage 01h", status);
        return log;
    };
    VellRawDiskLogs logs;
    // Without self-test support selfTests stays unset, which differs from a log that was read and
    // is empty.
    if (identify.supportsSelfTest) {
        std::array<std::uint8_t, kNVMeSelfTestLogSize> page{};
        logs.selfTests = read(0x06, page, [](std::span<std::uint8_t> bytes) {
            return parseNVMeSelfTestLog(bytes.first<kNVMeSelfTestLogSize>());
        });
    }
    // Keeps the entry count between 1 and kMaxErrorLogEntries: a count of 0 still asks for one
    // entry, and a large one does not grow the buffer past what the parser would keep.
    const std::size_t entries = std::min<std::size_t>(
        std::max<std::uint32_t>(identify.errorLogEntries, 1), kMaxErrorLogEntries);
    // Entries are 64 bytes each, so the buffer is a whole number of them and the parser has no
    // remainder to drop.
    std::vector<std::uint8_t> page(entries * kNVMeErrorEntrySize);
    logs.errors =
        read(0x01, page, [](std::span<std::uint8_t> bytes) { return parseNVMeErrorLog(bytes); });
    return logs;
}

// The SMART log and identify summary of a SMART-capable service (with its
// logs when they are due); failures are recorded in the result.
VellRawNVMeSmartData readSmartRecord(NVMeSmartPlugIns& plugIns, RegistryEntry service,
                                     bool readLogs) {
    // The record starts without ok set and is returned at each point of failure, so callers must
    // look at ok before using the SMART fields.
    VellRawNVMeSmartData record;

    SmartPlugIn rawPlugIn = SmartPlugIn::none;
    const PlatformStatus created =
        plugIns.createPlugIn(service, kNVMeSmartUserClientTypeID, kPlugInInterfaceID, rawPlugIn);
    OwnedPlugIn plugIn(plugIns, rawPlugIn);  // owned even when the call said it failed
    // Both the status and the handle are checked, since either alone can show that there is no
    // usable plug-in.
    if (created != kPlatformSuccess || !plugIn) {
        record.errorMessage = failure("IOCreatePlugInInterfaceForService", created);
        return record;
    }

    SmartInterface rawInterface = SmartInterface::none;
    const PlatformStatus queried =
        plugIns.queryInterface(plugIn.get(), kNVMeSmartInterfaceID, rawInterface);
    // Owned before the status is looked at, like the plug-in above, so a handle that came with an
    // error is still released.
    OwnedSmartInterface smartInterface(plugIns, rawInterface);
    if (queried != kPlatformSuccess || !smartInterface) {
        // Releases the interface explicitly ahead of the plug-in, which goes when the function
        // returns.
        smartInterface.reset();
        record.errorMessage = failure("QueryInterface", queried);
        return record;
    }

    std::array<std::uint8_t, kSmartLogSize> log{};
    const PlatformStatus read = plugIns.readSmartData(smartInterface.get(), log);
    if (read != kPlatformSuccess) {
        record.errorMessage = failure("SMARTReadData", read);
    } else {
        // From here on ok refers to the SMART log alone; a failed identify leaves it set and only
        // leaves identify empty.
        record.ok = true;
        parseSmartLog(log, record);
    }

    // Identify is asked for even when the log failed: it still names the disk.
    std::array<std::uint8_t, kIdentifyDataSize> identify{};
    // A failure here is not given a message, so an earlier SMART error text is not overwritten.
    if (plugIns.getIdentifyData(smartInterface.get(), identify, 0) == kPlatformSuccess) {
        record.identify = parseIdentifyData(identify);
    }
    // Without the SMART log the logs would fail the same way.
    if (readLogs && record.ok && record.identify) {
        record.logs = readNVMeLogs(plugIns, smartInterface.get(), *record.identify);
    }

    smartInterface.reset();  // the interface goes before its plug-in
    plugIn.reset();
    return record;
}

// The wear estimates of an eMMC device, where the registry has them: a
// dictionary of numbers, each 0 (not defined) when missing or out of range.
std::optional<EmmcHealth> emmcHealth(DeviceRegistry& registry, RegistryEntry service) {
    // No dictionary gives no result at all, which is different from a dictionary whose three
    // values are 0.
    const std::optional<PropertyValue> value = registry.property(service, "eMMC Health");
    const PropertyDictionary* dictionary = value ? value->asDictionary() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    const auto byte = [dictionary](std::string_view key) -> std::uint8_t {
        const PropertyValue* item = findProperty(*dictionary, key);
        const std::optional<std::int64_t> number =
            item != nullptr ? item->asNumber() : std::nullopt;
        // The range check comes before the narrowing: a value of 300 gives 0, where the cast alone
        // would give 44.
        return number && *number >= 0 && *number <= 0xFF ? static_cast<std::uint8_t>(*number) : 0;
    };
    return EmmcHealth{byte("Life Time Estimate A"), byte("Life Time Estimate B"),
                      byte("Pre EOL Info")};
}

// The serial number the logs of a disk are kept under: the registry's, else
// the one its identify data gives.
std::string logSerial(const VellRawDiskSnapshot& disk) {
    // The registry's serial comes first, so the key does not change when an identify read fails on
    // one round. If no source has a serial the result is empty.
    if (!disk.serialNumber.empty()) {
        return disk.serialNumber;
    }
    if (disk.nvmeSmart && disk.nvmeSmart->identify) {
        return disk.nvmeSmart->identify->serialNumber;
    }
    if (disk.ataSmart && disk.ataSmart->identify) {
        return disk.ataSmart->identify->serialNumber;
    }
    return {};
}

// Logs just read are kept (stamped with the round's time); a disk whose
// logs were not read now shows those of the last read. A disk running a
// self-test is read again next time.
void settleLogs(DiskLogRound* round, VellRawDiskSnapshot& disk) {
    // Points at the optional inside the disk, so filling it below changes the snapshot. A disk
    // with neither NVMe nor ATA data has no place for logs and returns early.
    std::optional<VellRawDiskLogs>* logs = nullptr;
    bool running = false;
    if (disk.nvmeSmart) {
        logs = &disk.nvmeSmart->logs;
    } else if (disk.ataSmart) {
        // A status byte of F3h has the upper nibble Fh and counts as running. A missing status is
        // read as 0, which does not, and the text reported by udisks is a second way to find out.
        logs = &disk.ataSmart->logs;
        // The status byte's upper nibble Fh: a test under way.
        running = (disk.ataSmart->selfTestStatus.value_or(0) >> 4) == 0x0F ||
                  disk.ataSmart->udisksSelfTestStatus == "inprogress";
    } else {
        return;
    }
    // With no round given, a local one takes the calls, so the code below needs no null checks; it
    // is gone when the function returns.
    DiskLogRound none;
    DiskLogRound& use = round != nullptr ? *round : none;
    const std::string serial = logSerial(disk);
    // Fresh logs are kept for later rounds; otherwise the optional is filled from what was kept
    // under the same name and serial.
    if (*logs) {
        use.keep(disk.bsdName, serial, **logs);
    } else {
        *logs = use.kept(disk.bsdName, serial);
    }
    // Checked after the logs are settled, so a test noted in the kept logs also marks the disk as
    // running. For NVMe this is the only sign of a running test.
    if (*logs && (*logs)->selfTests && (*logs)->selfTests->running) {
        running = true;
    }
    use.noteRunning(disk.bsdName, running);
}

// What the registry chain above a disk tells about its connection; both findings keep their
// defaults when no ancestor has them.
struct AncestorFindings {
    std::optional<std::string> nvmeRevision;
    bool thunderboltOrUSB4 = false;
};

AncestorFindings examineAncestors(DeviceRegistry& registry, RegistryEntry service) {
    AncestorFindings found;
    OwnedEntry current(registry, registry.parent(service));
    for (int parents = 0; current && parents < kDiskWalkParents; ++parents) {
        // The nearest ancestor with the property wins, because the search stops asking once a text
        // was found.
        if (!found.nvmeRevision) {
            found.nvmeRevision = textProperty(registry, current.get(), "NVMe Revision Supported");
        }
        // One match anywhere in the chain is enough and is not undone further up. For the PCI
        // property only its presence counts, not its value.
        if (!found.thunderboltOrUSB4) {
            const std::optional<std::string> className = registry.className(current.get());
            const std::string lower = className ? lowercased(*className) : std::string();
            found.thunderboltOrUSB4 =
                lower.find("thunderbolt") != std::string::npos ||
                lower.find("usb4") != std::string::npos ||
                registry.property(current.get(), "PCI-Thunderbolt").has_value();
        }
        // As in volumeKeys, the parent beyond the limit is not fetched; the loop then ends by its
        // counter.
        if (parents + 1 < kDiskWalkParents) {
            current = OwnedEntry(registry, registry.parent(current.get()));
        }
    }
    return found;
}

std::optional<VellRawDiskSnapshot> examineService(const ProbePlatform& platform,
                                                  RegistryEntry service, const VolumeMap& volumes) {
    DeviceRegistry& registry = platform.registry;
    const std::optional<PropertyValue> protocolValue =
        registry.property(service, "Protocol Characteristics");
    const std::optional<PropertyValue> deviceValue =
        registry.property(service, "Device Characteristics");
    const std::optional<PropertyValue> smartValue =
        registry.property(service, "NVMe SMART Capable");
    // These pointers lead into the property values above, which must stay in scope until the last
    // text has been copied from them.
    const PropertyDictionary* protocol = protocolValue ? protocolValue->asDictionary() : nullptr;
    const PropertyDictionary* device = deviceValue ? deviceValue->asDictionary() : nullptr;
    // The comparison with true also covers a property that is not a boolean, which then counts as
    // not capable.
    const bool smartCapable = smartValue && smartValue->asBoolean() == true;

    const std::string* interconnectText = textIn(protocol, "Physical Interconnect");
    const std::string* locationText = textIn(protocol, "Physical Interconnect Location");
    // Missing texts become "Unknown", so a device without these properties passes the test for
    // virtual disks below.
    std::string interconnect = interconnectText ? *interconnectText : std::string(kUnknown);
    std::string location = locationText ? *locationText : std::string(kUnknown);
    // Disk images and other virtual disks are not physical disks.
    if (interconnect == "Virtual Interface" || location == "File") {
        return std::nullopt;
    }

    VellIOKitBridge::WholeMedia media = VellIOKitBridge::wholeMediaForDevice(registry, service);
    const std::string* mediumText = textIn(device, "Medium Type");
    std::string mediumType = mediumText ? *mediumText : std::string();
    // All three conditions must hold to drop a device. At 99,999,999 bytes it is dropped and at
    // 100,000,000 it is listed; a medium type or SMART support keeps it whatever the size, even
    // with no medium found and a size of 0.
    if (!smartCapable && mediumType.empty() && media.sizeBytes <= kSmallestListedSize) {
        return std::nullopt;
    }

    // Done after the filters, so dropped devices do not cost a walk up the registry.
    AncestorFindings ancestors = examineAncestors(registry, service);

    VellRawDiskSnapshot disk;
    disk.bsdName = media.bsdName ? std::move(*media.bsdName) : std::string();
    disk.productName = trimmedTextIn(device, "Product Name");
    disk.vendorName = trimmedTextIn(device, "Vendor Name");
    disk.firmwareRevision = trimmedTextIn(device, "Product Revision Level");
    disk.serialNumber = trimmedTextIn(device, "Serial Number");
    // mediumType, interconnect and location were needed by the filters above; from here the
    // snapshot owns them and the locals are no longer used.
    disk.mediumType = std::move(mediumType);
    disk.interconnect = std::move(interconnect);
    disk.location = std::move(location);
    disk.nvmeRevision = std::move(ancestors.nvmeRevision);
    disk.isThunderboltOrUSB4 = ancestors.thunderboltOrUSB4;
    disk.sizeBytes = media.sizeBytes;
    disk.nvmeSmartCapable = smartCapable;
    // The name is the key that collectVolumes stored the volumes under; a disk with no mounted
    // volumes has no entry and keeps an empty list.
    if (const auto found = volumes.find(disk.bsdName); found != volumes.end()) {
        disk.mountedVolumes = found->second;
    }
    // Without a log round the logs are read on every probe. This decides about the logs only; the
    // health data is read either way.
    const bool logsDue = platform.logs == nullptr || platform.logs->due(disk.bsdName);
    if (smartCapable) {
        disk.nvmeSmart = readSmartRecord(platform.smartPlugIns, service, logsDue);
    } else if (platform.ataHealth != nullptr) {
        // The ATA path is tried only for disks not marked as NVMe SMART capable, so a snapshot
        // gets one kind of health data at most.
        disk.ataSmart = platform.ataHealth->readAtaHealth(service, disk.bsdName, logsDue);
    }
    disk.emmc = emmcHealth(registry, service);
    // Has to come after the health reads and the serial number, as it uses both to keep the logs
    // or to fill them in.
    settleLogs(platform.logs, disk);
    return disk;
}

}  // namespace

// Collects the volumes and arrays once, then examines each storage service against them. No result
// means that the services could not be listed; an empty vector means that the listing worked and
// no disk qualified.
std::optional<std::vector<VellRawDiskSnapshot>> VellIOKitBridge::probeAllPhysicalDisks(
    const ProbePlatform& platform) {
    const VolumeMap volumes = collectVolumes(platform);
    const std::vector<DiskArray> arrays =
        platform.stacks != nullptr ? platform.stacks->arrays() : std::vector<DiskArray>();

    std::vector<VellRawDiskSnapshot> disks;
    DeviceRegistry& registry = platform.registry;
    OwnedIterator services(registry, registry.matchingServices(kBlockStorageDevice));
    if (!services) {
        return std::nullopt;
    }
    while (true) {
        // Each service is owned for one round of the loop, so it is released before the next one
        // is examined, also when it is filtered out.
        OwnedEntry service(registry, registry.next(services.get()));
        if (!service) {
            break;
        }
        if (std::optional<VellRawDiskSnapshot> disk =
                examineService(platform, service.get(), volumes)) {
            for (const DiskArray& array : arrays) {
                // An array is added to every disk it has a member on, so an array over two disks
                // appears in both snapshots.
                if (array.hasMemberOn(disk->bsdName)) {
                    disk->arrays.push_back(array);
                }
            }
            disks.push_back(std::move(*disk));
        }
    }
    return disks;
}

// Searches below an entry for the first medium marked as whole and returns its BSD name and size.
// Both volumeKeys and examineService call it, which is what makes volume keys and disk names
// agree. When nothing is found the result keeps its defaults.
VellIOKitBridge::WholeMedia VellIOKitBridge::wholeMediaForDevice(DeviceRegistry& registry,
                                                                 RegistryEntry entry) {
    WholeMedia media;
    OwnedIterator descendants(registry, registry.descendants(entry));
    if (!descendants) {
        return media;
    }
    while (true) {
        OwnedEntry candidate(registry, registry.next(descendants.get()));
        if (!candidate) {
            break;
        }
        if (!registry.conformsTo(candidate.get(), kMedia)) {
            continue;
        }
        const std::optional<PropertyValue> whole = registry.property(candidate.get(), "Whole");
        // Partitions are media too, but not whole ones; without this test a partition's name and
        // size could stand for the disk.
        if (!whole || whole->asBoolean() != true) {
            continue;
        }
        // The name may be missing while the size is known, so callers have to handle an empty
        // bsdName.
        media.bsdName = textProperty(registry, candidate.get(), "BSD Name");
        const std::optional<PropertyValue> size = registry.property(candidate.get(), "Size");
        const std::optional<std::int64_t> bytes = size ? size->asNumber() : std::nullopt;
        // A negative size is malformed device data, not 16 exabytes.
        media.sizeBytes = bytes && *bytes > 0 ? static_cast<std::uint64_t>(*bytes) : 0;
        // The first whole medium decides. Going on could replace it with another whole medium
        // found deeper below the same device.
        break;
    }
    return media;
}

// Strips white space from both ends and keeps it inside: "  AB 1 " becomes "AB 1". NUL does not
// count as white space, so callers with NUL-padded fields must cut them first.
std::string VellIOKitBridge::trimmedASCIIString(std::span<const std::uint8_t> bytes) {
    const auto isSpace = [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // One byte outside ASCII rejects the whole text, so no partly readable name is returned.
    if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c >= 0x80; })) {
        return {};
    }
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    // For a blank field begin runs up to end, the second loop does not start, and the result is
    // empty.
    while (begin < end && isSpace(bytes[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(bytes[end - 1])) {
        --end;
    }
    std::string text;
    text.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

// The sort order for the volumes of one disk: the root volume first, then by name. Equal names
// give false in both directions, as std::stable_sort requires of its comparison.
bool VellIOKitBridge::volumeOrder(const VellRawVolumeSnapshot& a, const VellRawVolumeSnapshot& b) {
    if (a.isRootVolume != b.isRootVolume) {
        return a.isRootVolume;
    }
    return localizedStandardCompare(a.name, b.name) < 0;
}

}  // namespace korvane
