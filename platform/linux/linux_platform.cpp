/*
 * Supplies a disk probe on Linux with its NVMe reads, mounted volumes, disk references and ATA
 * health source. The probe function builds one platform object for each run, so Identify answers
 * and plug-in handles are shared within a run and gone after it. A plug-in has to be created
 * before an interface is queried from it, and SMART, Identify and log reads go through that
 * interface to the controller opened with the plug-in. Volumes come from the mount table, reduced
 * to one entry for each file system, and carry the kernel's device name that the disk arbitration
 * class later hands back. Sources given in the options take the place of the live ones.
 */
#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/linux/nvme_helper_transport.h"
#include "probe/physical_disk_probe.h"

namespace korvane {

namespace linux_platform {

namespace fs = std::filesystem;

namespace {

// QueryInterface's answer for an interface the plug-in does not have.
constexpr PlatformStatus kNoInterface = 0x80000004;
// A mount table is larger than one attribute: thousands of container mounts.
constexpr std::size_t kMaxMountTableSize = 16 * 1024 * 1024;

// The limit is tested by division before multiplying, since the product itself would wrap
// unnoticed; a zero first factor skips the division. With a = 2^33 the quotient is 2^31 - 1, so b
// = 2^31 gives the maximum while b = 2^31 - 1 is still multiplied.
std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

// A plain cast of a value above 2^63 - 1 would come out negative, so such a value becomes 2^63 -
// 1. That includes the 2^64 - 1 saturatingProduct returns for an overflow.
std::int64_t clampedSigned(std::uint64_t value) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > kMax ? kMax : value);
}

// Gives nothing only when the open fails; an empty table is an empty string. A read error ends the
// loop just as the end of the file does, and what was read until then is returned. O_NONBLOCK
// keeps the open from waiting should the path name a FIFO.
std::optional<std::string> readMountTable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[16384];
    // The size is tested before a read, not after, so the text can pass the limit by less than one
    // buffer.
    while (contents.size() < kMaxMountTableSize) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return contents;
}

// What tells one mounted file system from another: the device number the
// kernel gives its files and, for btrfs, the subvolume, which is a volume
// of its own as in any pool of volumes. Bind mounts share both.
using FileSystemIdentity = std::tuple<std::uint32_t, std::uint32_t, std::string>;

// For btrfs the subvolume is the value of the subvolid option: "rw,subvolid=256,subvol=/home"
// gives "256". Without that option, and for other file systems, the text stays empty and the
// device number alone decides.
FileSystemIdentity fileSystemIdentity(const MountInfoEntry& mount) {
    std::string subvolume;
    if (mount.fsType == "btrfs") {
        constexpr std::string_view kOption = "subvolid=";
        std::string_view options = mount.superOptions;
        while (!options.empty()) {
            const std::size_t comma = options.find(',');
            const std::string_view option = options.substr(0, comma);
            if (option.starts_with(kOption)) {
                subvolume = std::string(option.substr(kOption.size()));
                break;
            }
            // The last option has no comma after it, so the rest is dropped whole. Adding 1 to
            // npos would wrap to 0, remove nothing and keep the loop running for ever.
            options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
        }
    }
    return {mount.major, mount.minor, std::move(subvolume)};
}

// Names a volume that has no label after its mount point: "/mnt/data/" loses its trailing slash
// and gives "data". The root has no component to take, so it keeps "/".
std::string lastPathComponent(const std::string& path) {
    if (path == "/") {
        return "/";
    }
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

}  // namespace

// Both counts must be in units of fragmentSize: 1000 blocks with 400 available at 4096 bytes give
// 4,096,000 and 1,638,400 bytes. Each product saturates by itself.
VolumeSpace volumeSpaceFrom(std::uint64_t blocks, std::uint64_t availableBlocks,
                            std::uint64_t fragmentSize) {
    return VolumeSpace{saturatingProduct(blocks, fragmentSize),
                       saturatingProduct(availableBlocks, fragmentSize)};
}

// An empty result means the space is unknown, which is different from a result with isDirectory
// false: mountedVolumeURLs still shows the first as a volume without sizes, but passes over the
// second.
std::optional<VolumeSpace> statvfsSpace(const std::string& mountPoint) {
    struct stat node;
    // This comes before statvfs, which for a file mounted on its own would report the whole file
    // system holding it. A failed stat decides nothing; statvfs then has the last word.
    if (::stat(mountPoint.c_str(), &node) == 0 && !S_ISDIR(node.st_mode)) {
        VolumeSpace file;
        file.isDirectory = false;
        return file;
    }
    struct statvfs status;
    if (::statvfs(mountPoint.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // statvfs counts its blocks in f_frsize units, which may be smaller than f_bsize; the latter
    // serves only where the fragment size is reported as 0. f_bavail leaves out the blocks
    // reserved for root.
    const std::uint64_t fragment = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    return volumeSpaceFrom(status.f_blocks, status.f_bavail, fragment);
}

// ---------------------------------------------------------------------------

NVMeIdentifyCache::NVMeIdentifyCache(NVMeTransport& transport, fs::path devRoot)
    : transport_(transport), devRoot_(std::move(devRoot)) {}

// The name is joined as it stands, so a caller has to pass it through isPlainDeviceName first, as
// identify and createPlugIn do.
std::string NVMeIdentifyCache::devicePath(const NVMeControllerRef& controller) const {
    return (devRoot_ / controller.name).string();
}

// An entry found here may hold a failed command, so callers have to look at its result before
// using the data. The pointer is into the cache: a later store under the same name changes what it
// shows.
const NVMeIdentifyCache::Entry* NVMeIdentifyCache::find(const std::string& controllerName) const {
    const auto found = entries_.find(controllerName);
    return found == entries_.end() ? nullptr : &found->second;
}

void NVMeIdentifyCache::store(const std::string& controllerName, Entry entry) {
    entries_.insert_or_assign(controllerName, std::move(entry));
}

// Sends Identify Controller at most once for a controller whose command got an answer, good or
// bad, because a failed result is stored as well. A refused name or a failed open stores nothing
// and returns null, so the next call tries again.
const NVMeIdentifyCache::Entry* NVMeIdentifyCache::identify(const NVMeControllerRef& controller) {
    if (const Entry* known = find(controller.name)) {
        return known;
    }
    if (!isPlainDeviceName(controller.name)) {
        return nullptr;
    }
    NVMeTransport::Opened opened = transport_.open(devicePath(controller), controller.deviceNumber);
    if (!opened.controller) {
        return nullptr;
    }
    Entry entry;
    // The command writes into this buffer in place, so it needs its full size beforehand;
    // getIdentifyData later copies kIdentifyDataSize bytes out of it.
    entry.data.assign(kIdentifyDataSize, 0);
    entry.result = opened.controller->run(identifyCommand(kNVMeIdentifyController, 0), entry.data);
    store(controller.name, std::move(entry));
    // The local entry has been moved from, so the pointer returned has to come from the cache.
    return find(controller.name);
}

// The function returned holds the cache by reference and must not outlive it. Its first call for a
// controller may send the Identify command; getIdentifyData then answers from the same entry. No
// entry and a failed command both give no revision.
NVMeRevisionSource identifyRevisions(NVMeIdentifyCache& cache) {
    return [&cache](const NVMeControllerRef& controller) -> std::optional<std::string> {
        const NVMeIdentifyCache::Entry* entry = cache.identify(controller);
        if (entry == nullptr || !entry->result.ok()) {
            return std::nullopt;
        }
        return nvmeVersionText(entry->data);
    };
}

LinuxNVMeSmartPlugIns::LinuxNVMeSmartPlugIns(LinuxRegistry& registry,
                                             NVMeIdentifyCache& identifyCache)
    : registry_(registry), identifyCache_(identifyCache) {}

// Everything that can be refused without touching the device is checked first: both UUIDs, a
// controller behind the service, and a plain name. Only then is the controller opened, and it
// stays open until destroyPlugIn. An open error is returned as the status code of an NVMe system
// error.
PlatformStatus LinuxNVMeSmartPlugIns::createPlugIn(RegistryEntry service,
                                                   const PlugInUUID& pluginType,
                                                   const PlugInUUID& interfaceType,
                                                   SmartPlugIn& plugIn) {
    // Set before the first return, so the caller holds no stale handle after a failure.
    plugIn = SmartPlugIn::none;
    const std::optional<NVMeControllerRef> controller = registry_.nvmeController(service);
    if (pluginType != kNVMeSmartUserClientTypeID || interfaceType != kPlugInInterfaceID ||
        !controller || !isPlainDeviceName(controller->name)) {
        return kPlatformUnsupported;
    }
    NVMeTransport::Opened opened = identifyCache_.transport().open(
        identifyCache_.devicePath(*controller), controller->deviceNumber);
    if (!opened.controller) {
        return NVMeAdminResult::systemError(opened.error).code;
    }
    // Plug-ins and interfaces draw from one counter, so a number is never a handle of both kinds:
    // if a plug-in gets 5, the interface queried next gets 6.
    const std::uint64_t handle = nextHandle_++;
    plugIns_.emplace(handle, OpenPlugIn{std::move(opened.controller), controller->name});
    plugIn = static_cast<SmartPlugIn>(handle);
    return kPlatformSuccess;
}

// Stores only a link from a new interface handle to the plug-in's handle; no command is sent. An
// unknown plug-in is unsupported, while a known one asked for another interface answers
// kNoInterface. Repeated queries give separate handles to the same plug-in.
PlatformStatus LinuxNVMeSmartPlugIns::queryInterface(SmartPlugIn plugIn,
                                                     const PlugInUUID& interfaceID,
                                                     SmartInterface& smartInterface) {
    smartInterface = SmartInterface::none;
    const auto plugInHandle = static_cast<std::uint64_t>(plugIn);
    if (!plugIns_.contains(plugInHandle)) {
        return kPlatformUnsupported;
    }
    if (interfaceID != kNVMeSmartInterfaceID) {
        return kNoInterface;
    }
    const std::uint64_t handle = nextHandle_++;
    interfaces_.emplace(handle, plugInHandle);
    smartInterface = static_cast<SmartInterface>(handle);
    return kPlatformSuccess;
}

// Looks up the plug-in's handle and then the plug-in, instead of keeping a pointer in the
// interface. An interface left over after destroyPlugIn therefore fails the second lookup and
// gives null, and as the counter only rises, it cannot reach a plug-in created later.
LinuxNVMeSmartPlugIns::OpenPlugIn* LinuxNVMeSmartPlugIns::plugInOf(SmartInterface smartInterface) {
    const auto found = interfaces_.find(static_cast<std::uint64_t>(smartInterface));
    if (found == interfaces_.end()) {
        return nullptr;
    }
    const auto plugIn = plugIns_.find(found->second);
    return plugIn == plugIns_.end() ? nullptr : &plugIn->second;
}

// The log is asked for with the all-namespaces ID, so the answer is the controller's as a whole.
// The span's fixed size matches the length put in the command.
PlatformStatus LinuxNVMeSmartPlugIns::readSmartData(SmartInterface smartInterface,
                                                    std::span<std::uint8_t, kSmartLogSize> buffer) {
    OpenPlugIn* plugIn = plugInOf(smartInterface);
    if (plugIn == nullptr) {
        return kPlatformUnsupported;
    }
    const NVMeAdminCommand command =
        getLogPageCommand(kNVMeLogSmartHealth, kNVMeAllNamespaces, kSmartLogSize);
    return plugIn->controller->run(command, buffer).code;
}

// With namespace 0 the answer comes from the cache when identify or an earlier call has left one
// there; with another ID the command is sent each time and its answer is not kept.
PlatformStatus LinuxNVMeSmartPlugIns::getIdentifyData(
    SmartInterface smartInterface, std::span<std::uint8_t, kIdentifyDataSize> buffer,
    std::uint32_t namespaceID) {
    OpenPlugIn* plugIn = plugInOf(smartInterface);
    if (plugIn == nullptr) {
        return kPlatformUnsupported;
    }
    // The controller data does not depend on the namespace asked with (0 is
    // what the probe asks); read once per probe.
    if (const NVMeIdentifyCache::Entry* known = identifyCache_.find(plugIn->name);
        known != nullptr && namespaceID == 0) {
        // A remembered failure returns its code and leaves the caller's buffer untouched.
        if (known->result.ok()) {
            std::copy_n(known->data.begin(), kIdentifyDataSize, buffer.begin());
        }
        return known->result.code;
    }
    const NVMeAdminResult result =
        plugIn->controller->run(identifyCommand(kNVMeIdentifyController, namespaceID), buffer);
    // Only the answer for namespace 0 may be stored, since the lookup above and identify take the
    // entry as the one for that ID. A failure is stored too, which spares the controller a second
    // try.
    if (namespaceID == 0) {
        identifyCache_.store(plugIn->name,
                             {result, std::vector<std::uint8_t>(buffer.begin(), buffer.end())});
    }
    return result.code;
}

// NVMe counts the length of a log page in units of four bytes, so a size it cannot express is
// refused before a command is built: 512 passes, 510 and 0 do not.
PlatformStatus LinuxNVMeSmartPlugIns::readLogPage(SmartInterface smartInterface, std::uint8_t logID,
                                                  std::span<std::uint8_t> buffer) {
    OpenPlugIn* plugIn = plugInOf(smartInterface);
    if (plugIn == nullptr || buffer.size() < 4 || buffer.size() % 4 != 0) {
        return kPlatformUnsupported;
    }
    const NVMeAdminCommand command =
        getLogPageCommand(logID, kNVMeAllNamespaces, static_cast<std::uint32_t>(buffer.size()));
    return plugIn->controller->run(command, buffer).code;
}

// Drops the handle alone; the controller stays open until destroyPlugIn. An unknown handle changes
// nothing.
void LinuxNVMeSmartPlugIns::releaseInterface(SmartInterface smartInterface) {
    interfaces_.erase(static_cast<std::uint64_t>(smartInterface));
}

void LinuxNVMeSmartPlugIns::destroyPlugIn(SmartPlugIn plugIn) {
    // Closing the controller's descriptor.
    plugIns_.erase(static_cast<std::uint64_t>(plugIn));
}

// ---------------------------------------------------------------------------

LinuxMountedVolumes::LinuxMountedVolumes(const Sysfs& sysfs, fs::path mountInfoPath,
                                         FileSystemLabels& labels, VolumeSpaceReader space)
    : sysfs_(sysfs),
      mountInfoPath_(std::move(mountInfoPath)),
      labels_(labels),
      space_(std::move(space)) {}

// Finds the kernel's name of the device under a mount, which may be a partition: for 8:1 the link
// dev/block/8:1 may end in "sda1". No name means no block device was found, and mountedVolumeURLs
// then leaves the mount out.
std::optional<std::string> LinuxMountedVolumes::kernelNameOf(const MountInfoEntry& mount) const {
    if (mount.major != 0) {
        const fs::path link = sysfs_.path("dev/block") /
                              (std::to_string(mount.major) + ":" + std::to_string(mount.minor));
        // One resolution names the device: sysfs links end in the kernel name.
        const std::optional<fs::path> device = sysfs_.resolveLink(link);
        if (!device) {
            return std::nullopt;
        }
        std::string name = device->filename().string();
        if (!isPlainDeviceName(name)) {
            return std::nullopt;
        }
        return name;
    }
    // btrfs gives every subvolume an anonymous device number (major 0); its
    // device is named only by the mount source. Other file systems with major
    // 0 (tmpfs, proc, fuse, overlay) are no block devices, whatever their
    // source text says.
    if (mount.fsType != "btrfs") {
        return std::nullopt;
    }
    constexpr std::string_view kDev = "/dev/";
    constexpr std::string_view kMapper = "mapper/";
    std::string_view source = mount.source;
    if (source.substr(0, kDev.size()) != kDev) {
        return std::nullopt;
    }
    source.remove_prefix(kDev.size());
    // A mapper name is not the kernel's name, so it is matched against the dm/name text of each
    // dm- device: for "/dev/mapper/vg-home" the result is "dm-3" if that device's text reads
    // "vg-home".
    if (source.substr(0, kMapper.size()) == kMapper) {
        source.remove_prefix(kMapper.size());
        for (const std::string& name : sysfs_.list(sysfs_.path("block"))) {
            if (name.rfind("dm-", 0) == 0 &&
                sysfs_.readText(sysfs_.path("block") / name / "dm" / "name") == source) {
                return name;
            }
        }
        return std::nullopt;
    }
    // The source is only text, so the name counts only if sysfs knows it. The lookup uses
    // class/block because that folder has partitions beside whole disks.
    if (isPlainDeviceName(source) && sysfs_.resolveLink(sysfs_.path("class/block") / source)) {
        return std::string(source);
    }
    return std::nullopt;
}

// Works in passes over the mount table: find each mount's device, mark the hidden mounts, choose
// one mount for each file system, then fill in names and sizes. A table that cannot be opened
// gives an empty list.
std::vector<MountedVolumeURL> LinuxMountedVolumes::mountedVolumeURLs() {
    std::vector<MountedVolumeURL> volumes;
    const std::optional<std::string> table = readMountTable(mountInfoPath_);
    if (!table) {
        return volumes;
    }
    const MountInfo info = parseMountInfo(*table);
    malformedLines_ = info.malformedLines;
    // A device mounted more than once (bind mounts, subvolumes) is looked up
    // once: its name by device number, its label by name.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::optional<std::string>> namesByNumber;
    // Keyed by source because the anonymous number differs between subvolumes: 0:35 and 0:36, both
    // from /dev/sda2, need one lookup here.
    std::map<std::string, std::optional<std::string>, std::less<>> namesBySource;  // btrfs
    std::map<std::string, std::optional<std::string>, std::less<>> labelsByName;
    // A volume is a mounted file system, however often it is mounted: the
    // mounts of each, in the kernel's order, with the device they are on.
    std::map<FileSystemIdentity, std::vector<std::size_t>> mountsByFileSystem;
    // Runs parallel to info.entries, as does the hidden list below; the later passes work with
    // indexes, so the entries must keep their order. An empty name marks a mount without a block
    // device, whose index enters no group.
    std::vector<std::string> kernelNames(info.entries.size());
    for (std::size_t index = 0; index < info.entries.size(); ++index) {
        const MountInfoEntry& mount = info.entries[index];
        std::optional<std::string> kernelName;
        if (mount.major != 0) {
            const std::pair<std::uint64_t, std::uint64_t> number{mount.major, mount.minor};
            auto found = namesByNumber.find(number);
            if (found == namesByNumber.end()) {
                // An empty answer is stored as well, so a number that resolves to no device is not
                // looked up again.
                found = namesByNumber.emplace(number, kernelNameOf(mount)).first;
            }
            kernelName = found->second;
        } else if (mount.fsType == "btrfs") {
            auto found = namesBySource.find(mount.source);
            if (found == namesBySource.end()) {
                found = namesBySource.emplace(mount.source, kernelNameOf(mount)).first;
            }
            kernelName = found->second;
        } else {
            kernelName = kernelNameOf(mount);  // no block device: nothing is read
        }
        if (kernelName) {
            kernelNames[index] = std::move(*kernelName);
            mountsByFileSystem[fileSystemIdentity(mount)].push_back(index);
        }
    }

    // A mount with another mounted over the same place is hidden: its path
    // reaches the one on top (a sandbox's empty /home), so its space is
    // not known from there.
    std::map<std::uint32_t, std::size_t> indexByMountID;
    for (std::size_t index = 0; index < info.entries.size(); ++index) {
        indexByMountID.emplace(info.entries[index].mountID, index);
    }
    std::vector<bool> hidden(info.entries.size(), false);
    for (const MountInfoEntry& mount : info.entries) {
        const auto below = indexByMountID.find(mount.parentID);
        // Only a child at the very same path hides its parent. If mount 30 is at /home and mount
        // 45 has parent 30 and is also at /home, 30 is hidden; a child of 30 at /home/x hides
        // nothing.
        if (below != indexByMountID.end() &&
            info.entries[below->second].mountPoint == mount.mountPoint) {
            hidden[below->second] = true;
        }
    }

    // Each file system once, at its most telling mount: one in sight, the
    // root volume, else the one that shows most of it (a bind mount shows a
    // folder or a file of it), else the first. A mounted file is no volume.
    std::vector<std::pair<std::size_t, std::optional<VolumeSpace>>> shown;
    for (auto& [identity, mounts] : mountsByFileSystem) {
        // The tests run from strongest to weakest: visible before hidden, then "/", then the
        // shorter root within the file system, so root "/" (1 character) goes before "/data" (5).
        // The sort has to be stable, because ties are to stay in the kernel's order.
        std::stable_sort(mounts.begin(), mounts.end(), [&](std::size_t a, std::size_t b) {
            const MountInfoEntry& x = info.entries[a];
            const MountInfoEntry& y = info.entries[b];
            if (hidden[a] != hidden[b]) {
                return !hidden[a];
            }
            if ((x.mountPoint == "/") != (y.mountPoint == "/")) {
                return x.mountPoint == "/";
            }
            return x.root.size() < y.root.size();
        });
        for (const std::size_t index : mounts) {
            // Hidden mounts are sorted last, so coming to one means that no visible mount of this
            // file system was a directory. It is still shown, without sizes, as its path would
            // give those of the mount on top.
            if (hidden[index]) {
                shown.emplace_back(index, std::nullopt);
                break;
            }
            std::optional<VolumeSpace> space = space_(info.entries[index].mountPoint);
            // Unknown space does not rule a mount out; only a mounted file sends the loop on to
            // the next one. A file system whose mounts are all files in plain sight adds nothing
            // to the list.
            if (!space || space->isDirectory) {
                shown.emplace_back(index, std::move(space));
                break;
            }
        }
    }
    // The groups were walked in order of device number; sorting by index brings back the order of
    // the mount table. No index occurs twice, so the order is fully determined.
    std::sort(shown.begin(), shown.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [index, space] : shown) {
        const MountInfoEntry& mount = info.entries[index];
        const std::string& kernelName = kernelNames[index];
        MountedVolumeURL volume;
        volume.path = mount.mountPoint;
        volume.diskReference = kernelName;
        // A label lookup costs dozens of system calls; the volumes of loop
        // and other virtual disks are never shown, so they go without.
        if (!isVirtualDiskName(kernelName)) {
            // Volumes on one device, such as two btrfs subvolumes, share a lookup, and a missing
            // label is remembered too.
            auto label = labelsByName.find(kernelName);
            if (label == labelsByName.end()) {
                label = labelsByName.emplace(kernelName, labels_.label(kernelName)).first;
            }
            volume.name = label->second;
        }
        if (!volume.name) {
            volume.name = lastPathComponent(mount.mountPoint);
        }
        volume.localizedFormatDescription = mount.fsType;
        // Without a reading the capacity fields stay as they were initialised, so unknown space is
        // not filled in from a guess.
        if (space) {
            volume.totalCapacity = space->totalBytes;
            volume.availableCapacity = clampedSigned(space->availableBytes);
            // Linux has no separate figure for important usage.
            volume.availableCapacityForImportantUsage = clampedSigned(space->availableBytes);
        }
        volumes.push_back(std::move(volume));
    }
    return volumes;
}

// ---------------------------------------------------------------------------

DiskArbitrationSession LinuxDiskArbitration::createSession() {
    // Numbers are not used again, so a released session does not become valid through a later one.
    const std::uint64_t handle = nextSession_++;
    open_.emplace(handle, true);
    ++sessions_;
    return static_cast<DiskArbitrationSession>(handle);
}

// Needs no lookup of its own: the reference is the kernel name mountedVolumeURLs put into the
// volume. A closed or unknown session gives nothing, as does a volume without a reference.
std::optional<std::string> LinuxDiskArbitration::diskBSDName(DiskArbitrationSession session,
                                                             const MountedVolumeURL& volume) {
    if (!open_.contains(static_cast<std::uint64_t>(session)) || volume.diskReference.empty()) {
        return std::nullopt;
    }
    return volume.diskReference;
}

void LinuxDiskArbitration::releaseSession(DiskArbitrationSession session) {
    // erase returns 0 for a session already released or never opened, so the count drops once for
    // each session at most.
    if (open_.erase(static_cast<std::uint64_t>(session)) > 0) {
        --sessions_;
    }
}

}  // namespace linux_platform

// ---------------------------------------------------------------------------

namespace {

// A transport from the options comes first and is used as it is, in which case logsWanted is
// dropped. Otherwise the kernel's transport is used, wrapped with the helper as fallback where one
// is configured.
std::shared_ptr<linux_platform::NVMeTransport> transportOf(
    const LinuxPlatformOptions& options, std::function<bool(std::string_view)> logsWanted) {
    if (options.transport) {
        return options.transport;
    }
    auto kernel = std::make_shared<linux_platform::KernelNVMeTransport>();
    // The reader opens /dev/nvmeN itself, so it stands in for that folder only.
    if (options.nvmeHelper && options.devRoot == "/dev") {
        return std::make_shared<NVMeHelperFallbackTransport>(kernel, *options.nvmeHelper,
                                                             std::move(logsWanted));
    }
    return kernel;
}

// Whether the logs of a controller are due: those of any of its namespaces
// (nvme0 has nvme0n1, nvme0n2, ...). A controller whose namespaces carry the
// subsystem's number instead (native multipath) has them read every time.
bool controllerLogsDue(const linux_platform::Sysfs& sysfs, DiskLogRound& round,
                       std::string_view controller) {
    // The added "n" keeps controllers with longer numbers apart: "nvme1n" matches nvme1n1 but not
    // nvme10n1.
    const std::string prefix = std::string(controller) + "n";
    bool any = false;
    bool due = false;
    for (const std::string& name : sysfs.list(sysfs.path("block"))) {
        // A "p" after the prefix marks a partition, so nvme0n1 counts and nvme0n1p2 does not. A
        // bare prefix without a namespace number is passed over too.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find('p', prefix.size()) == std::string::npos) {
            any = true;
            // The call stands on the left so that the round is asked about each matching
            // namespace; with the operands swapped, || would skip the rest after the first one
            // due.
            due = round.due(name) || due;
        }
    }
    return due || !any;
}

// The labels from the udev database the registry reads, where it reads the
// running system's; otherwise from a reader of their own, as before.
std::shared_ptr<linux_platform::FileSystemLabels> labelsOf(const LinuxPlatformOptions& options,
                                                           linux_platform::UdevDatabase* database) {
    if (options.labels) {
        return options.labels;
    }
    if (database != nullptr) {
        // The function keeps a plain pointer, so the database has to outlive the labels made here.
        return std::make_shared<linux_platform::UdevFileSystemLabels>(
            [database](std::string_view name) { return database->properties(name); });
    }
    // Here the function shares ownership, which keeps the database alive as long as the labels use
    // it.
    auto own = std::make_shared<linux_platform::UdevDatabase>();
    return std::make_shared<linux_platform::UdevFileSystemLabels>(
        [own](std::string_view name) { return own->properties(name); });
}

// Without a database the caller's own source is passed on, which may be empty. With one, the
// function returned holds a plain pointer to it.
linux_platform::UdevPropertySource udevOf(const LinuxPlatformOptions& options,
                                          linux_platform::UdevDatabase* database) {
    if (database == nullptr) {
        return options.udev;
    }
    return [database](std::string_view name) { return database->properties(name); };
}

linux_platform::VolumeSpaceReader spaceOf(const LinuxPlatformOptions& options) {
    if (options.volumeSpace) {
        return options.volumeSpace;
    }
    return &linux_platform::statvfsSpace;
}

// Both roots must be the real ones, since ATA reads and udisks go by disk name: "sda" in a copied
// tree would otherwise reach this machine's sda. A health source from the options also counts as
// not live, so no udisks client is started beside it.
bool isLiveMachine(const LinuxPlatformOptions& options) {
    return !options.ataHealth && options.sysfsRoot == "/sys" && options.devRoot == "/dev";
}

// The udisks client of a live machine with a SCSI disk name (the ATA and USB
// disks), its exchange already under way; nothing otherwise.
std::unique_ptr<linux_platform::UDisksClient> udisksOf(const LinuxPlatformOptions& options) {
    if (!isLiveMachine(options) || !options.udisks) {
        return nullptr;
    }
    std::error_code error;
    bool scsiDisk = false;
    // The error-code forms do not throw: a missing or unreadable folder ends the loop with no disk
    // found, and so no client. The first name starting with "sd" is enough.
    for (std::filesystem::directory_iterator it(options.sysfsRoot / "class/block", error), end;
         !error && it != end && !scsiDisk; it.increment(error)) {
        scsiDisk = it->path().filename().string().starts_with("sd");
    }
    if (!scsiDisk) {
        return nullptr;
    }
    auto client = std::make_unique<linux_platform::UDisksClient>(*options.udisks);
    client->startObjects();
    return client;
}

}  // namespace

// The members are built from one another, and C++ initialises them in the order the class declares
// them, not the order written here; moving a declaration can hand a constructor a member that does
// not exist yet. The options are moved first, so everything after reads options_ and not the
// parameter.
LinuxPlatform::LinuxPlatform(LinuxPlatformOptions options)
    : options_(std::move(options)),
      udisks_(udisksOf(options_)),
      sysfs_(options_.sysfsRoot),
      logRound_(!options_.readLogs  ? DiskLogRound::never()
                : options_.logCache ? options_.logCache->beginRound()
                                    : DiskLogRound()),
      transport_(transportOf(options_,
                             [this](std::string_view controller) {
                                 // Runs later, when the transport asks whether logs are wanted,
                                 // and reads members through this; the object must therefore stay
                                 // at its address while the transport may call it.
                                 return controllerLogsDue(sysfs_, logRound_, controller);
                             })),
      udevDatabase_(options_.udev || options_.sysfsRoot != "/sys"
                        ? nullptr
                        : std::make_unique<linux_platform::UdevDatabase>()),
      udev_(udevOf(options_, udevDatabase_.get())),
      labels_(labelsOf(options_, udevDatabase_.get())),
      identifyCache_(*transport_, options_.devRoot),
      registry_(sysfs_, linux_platform::identifyRevisions(identifyCache_), udev_),
      plugIns_(registry_, identifyCache_),
      volumes_(sysfs_, options_.mountInfoPath, *labels_, spaceOf(options_)),
      stacks_(sysfs_, registry_, udev_) {
    if (options_.ataHealth) {
        ataHealth_ = options_.ataHealth;
        return;
    }
    // A fake tree's disk names are not this machine's: nothing live is asked.
    if (!isLiveMachine(options_)) {
        return;
    }
    LinuxAtaSources sources;
    // Each step gives null when the property is missing or of another type, and the chain then
    // ends in an empty text, which the health source takes as no interconnect. The text is copied,
    // as it belongs to the local property.
    sources.interconnectOf = [this](RegistryEntry entry) -> std::string {
        const auto protocol = registry_.property(entry, "Protocol Characteristics");
        const PropertyDictionary* dictionary = protocol ? protocol->asDictionary() : nullptr;
        const PropertyValue* interconnect =
            dictionary != nullptr ? findProperty(*dictionary, "Physical Interconnect") : nullptr;
        const std::string* text = interconnect != nullptr ? interconnect->asText() : nullptr;
        return text != nullptr ? *text : std::string();
    };
    sources.udisks = udisks_.get();
    // Direct reads and the reader exclude each other: where this process may send commands itself,
    // the helper is not even set up. Without a configured helper both reader and readerAbsent stay
    // empty, so the record does not mention it.
    if (options_.ataDirect && ata::processMaySendRawCommands()) {
        sources.direct = [](const std::string& name, bool logs) {
            return readAtaDirect("/dev/" + name, logs);
        };
    } else {
        sources.directAbsent = "needs administrator rights (root or CAP_SYS_RAWIO)";
        if (options_.nvmeHelper) {
            ataReads_ = std::make_unique<NVMeHelperReads>(*options_.nvmeHelper);
            if (ataReads_->available()) {
                // The return type has to be written out: a deduced one would return a copy, and
                // the reference the source expects would point to a temporary. The function holds
                // a plain pointer to the reads, which ataReads_ keeps alive.
                sources.reader = [reads = ataReads_.get()](const std::string& name,
                                                           bool logs) -> const NVMeHelperResult& {
                    return reads->read(name, logs);
                };
            } else {
                sources.readerAbsent = "korvane-nvme-read is not installed";
            }
        }
    }
    ataHealth_ = std::make_shared<LinuxAtaHealthSource>(std::move(sources));
}

// Hands out pointers into this object, so the result is usable only while the platform exists. The
// ATA source is null for a tree that is not the live machine's, unless the options supplied one.
ProbePlatform LinuxPlatform::probePlatform() {
    return ProbePlatform{registry_,        plugIns_, diskArbitration_, volumes_,
                         ataHealth_.get(), &stacks_, &logRound_};
}

// Each call builds a new platform from a copy of the options and destroys it after the probe, so
// disks and mounts are read afresh. Only what the options themselves share, such as a transport or
// the log cache, carries over to the next call.
ProbeFunction makeLinuxProbe(LinuxPlatformOptions options) {
    return [options = std::move(options)]() {
        LinuxPlatform platform(options);
        return VellIOKitBridge::probeAllPhysicalDisks(platform.probePlatform());
    };
}

std::unique_ptr<NVMeIOKitDiskProvider> makeLinuxDiskProvider(LinuxPlatformOptions options,
                                                             DriveKnowledgeLookup knowledge) {
    return std::make_unique<NVMeIOKitDiskProvider>(makeLinuxProbe(std::move(options)),
                                                   std::move(knowledge));
}

}  // namespace korvane
