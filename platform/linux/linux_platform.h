// The live Linux machine as the probe's platform: the sysfs registry, the NVMe
// admin passthrough as the SMART plug-in, the mount table as the volume list,
// the kernel device names as disk arbitration and sysfs's holders, slaves, md
// and btrfs folders as the storage stacks.
//
//   auto provider = korvane::makeLinuxDiskProvider();      // the real machine
//   std::vector<PhysicalDisk> disks = provider->loadDisks();
//
// Each probe reads a fresh snapshot: makeLinuxProbe builds one LinuxPlatform
// per call. The probe never opens a block device; only the SMART plug-in
// opens the NVMe controller's character device, which needs administrator
// rights (without them the SMART record carries the failure).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/file_system_labels.h"
#include "platform/linux/linux_ata_health.h"
#include "platform/linux/linux_registry.h"
#include "platform/linux/mountinfo.h"
#include "platform/linux/nvme_admin.h"
#include "platform/linux/nvme_helper_client.h"
#include "platform/linux/storage_stacks.h"
#include "platform/linux/sysfs.h"
#include "probe/disk_provider.h"
#include "probe/probe_platform.h"

namespace korvane {

namespace linux_platform {

struct VolumeSpace {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    // A bind-mounted file (a container's /etc/hosts, a sandbox's passwd) is
    // no volume.
    bool isDirectory = true;
};
// Sizes of the file system mounted at a path; nothing when they cannot be read.
using VolumeSpaceReader = std::function<std::optional<VolumeSpace>(const std::string& mountPoint)>;
// stat and statvfs: total = blocks * fragment size, available = blocks
// available to ordinary users * fragment size (products saturate rather than
// wrap).
std::optional<VolumeSpace> statvfsSpace(const std::string& mountPoint);
// The same arithmetic, for tests.
VolumeSpace volumeSpaceFrom(std::uint64_t blocks, std::uint64_t availableBlocks,
                            std::uint64_t fragmentSize);

// Identify-controller data read once per controller and probe: the registry
// takes the controller's revision from it, the SMART plug-in hands it out
// again instead of asking the controller twice.
class NVMeIdentifyCache {
  public:
    struct Entry {
        NVMeAdminResult result;
        std::vector<std::uint8_t> data;  // 4096 bytes when result is success
    };
    NVMeIdentifyCache(NVMeTransport& transport, std::filesystem::path devRoot);

    // The controller's identify data, read now if not yet; nothing when the
    // controller cannot be opened (then nothing is kept: the plug-in tries
    // again and reports why).
    const Entry* identify(const NVMeControllerRef& controller);
    // What was read before, if anything.
    const Entry* find(const std::string& controllerName) const;
    void store(const std::string& controllerName, Entry entry);
    // "/dev/nvme0" for nvme0 (below the configured device folder).
    std::string devicePath(const NVMeControllerRef& controller) const;
    NVMeTransport& transport() { return transport_; }

  private:
    NVMeTransport& transport_;
    std::filesystem::path devRoot_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The revision source of the registry: the VER field of the identify data.
NVMeRevisionSource identifyRevisions(NVMeIdentifyCache& cache);

// The NVMe admin passthrough behind the SMART plug-in operations.
class LinuxNVMeSmartPlugIns final : public NVMeSmartPlugIns {
  public:
    LinuxNVMeSmartPlugIns(LinuxRegistry& registry, NVMeIdentifyCache& identifyCache);

    PlatformStatus createPlugIn(RegistryEntry service, const PlugInUUID& pluginType,
                                const PlugInUUID& interfaceType, SmartPlugIn& plugIn) override;
    PlatformStatus queryInterface(SmartPlugIn plugIn, const PlugInUUID& interfaceID,
                                  SmartInterface& smartInterface) override;
    PlatformStatus readSmartData(SmartInterface smartInterface,
                                 std::span<std::uint8_t, kSmartLogSize> buffer) override;
    PlatformStatus getIdentifyData(SmartInterface smartInterface,
                                   std::span<std::uint8_t, kIdentifyDataSize> buffer,
                                   std::uint32_t namespaceID) override;
    PlatformStatus readLogPage(SmartInterface smartInterface, std::uint8_t logID,
                               std::span<std::uint8_t> buffer) override;
    void releaseInterface(SmartInterface smartInterface) override;
    void destroyPlugIn(SmartPlugIn plugIn) override;

    std::size_t outstandingHandles() const { return plugIns_.size() + interfaces_.size(); }

  private:
    struct OpenPlugIn {
        std::unique_ptr<NVMeController> controller;
        std::string name;
    };
    OpenPlugIn* plugInOf(SmartInterface smartInterface);

    LinuxRegistry& registry_;
    NVMeIdentifyCache& identifyCache_;
    std::unordered_map<std::uint64_t, OpenPlugIn> plugIns_;
    std::unordered_map<std::uint64_t, std::uint64_t> interfaces_;  // interface -> plug-in
    std::uint64_t nextHandle_ = 1;
};

// The block-device mounts of the mount table. A mount whose device numbers
// are no block device (proc, tmpfs, fuse, overlay) is a hidden volume.
class LinuxMountedVolumes final : public MountedVolumeList {
  public:
    LinuxMountedVolumes(const Sysfs& sysfs, std::filesystem::path mountInfoPath,
                        FileSystemLabels& labels, VolumeSpaceReader space);
    std::vector<MountedVolumeURL> mountedVolumeURLs() override;

    // Lines of the last table read that were skipped as malformed.
    std::size_t malformedLines() const { return malformedLines_; }

  private:
    std::optional<std::string> kernelNameOf(const MountInfoEntry& mount) const;

    const Sysfs& sysfs_;
    std::filesystem::path mountInfoPath_;
    FileSystemLabels& labels_;
    VolumeSpaceReader space_;
    std::size_t malformedLines_ = 0;
};

// A volume's disk is the kernel device the volume list found for it.
class LinuxDiskArbitration final : public DiskArbitration {
  public:
    DiskArbitrationSession createSession() override;
    std::optional<std::string> diskBSDName(DiskArbitrationSession session,
                                           const MountedVolumeURL& volume) override;
    void releaseSession(DiskArbitrationSession session) override;

    std::size_t outstandingSessions() const { return sessions_; }

  private:
    std::size_t sessions_ = 0;
    std::uint64_t nextSession_ = 1;
    std::map<std::uint64_t, bool> open_;
};

}  // namespace linux_platform

struct LinuxPlatformOptions {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    std::filesystem::path mountInfoPath = "/proc/self/mountinfo";
    // Unset: the kernel passthrough, udev labels, statvfs.
    std::shared_ptr<linux_platform::NVMeTransport> transport;
    std::shared_ptr<linux_platform::FileSystemLabels> labels;
    linux_platform::VolumeSpaceReader volumeSpace;
    // What udev's database says of a block device. Unset: libudev's on the
    // live /sys, none on another sysfs root (its names are not this
    // machine's).
    linux_platform::UdevPropertySource udev;
    // With the kernel passthrough on /dev: a controller this process may not
    // open is read through korvane-nvme-read when it is installed (once per
    // controller and probe). Nothing: never.
    std::optional<NVMeHelperOptions> nvmeHelper = NVMeHelperOptions{};
    // ATA health, on the live machine only (/sys and /dev): udisks on the
    // system bus unless unset, the direct pass-through when the process may
    // send it and ataDirect is set, the reader in its ATA mode when
    // nvmeHelper is set and the reader is installed.
    std::optional<linux_platform::UDisksOptions> udisks = linux_platform::UDisksOptions{};
    bool ataDirect = true;
    // Stands in for the live sources, on any machine (tests).
    std::shared_ptr<AtaHealthSource> ataHealth;
    // When each disk's logs were last read; unset: every probe reads them
    // (korvane-report), set: at most once per its minimum age (the window).
    std::shared_ptr<DiskLogCache> logCache;
    // False: no logs are read at all (to measure what reading them costs).
    bool readLogs = true;
};

// One snapshot of the machine; serves one probe.
class LinuxPlatform {
  public:
    explicit LinuxPlatform(LinuxPlatformOptions options = {});
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    ProbePlatform probePlatform();

    linux_platform::LinuxRegistry& registry() { return registry_; }
    linux_platform::LinuxNVMeSmartPlugIns& smartPlugIns() { return plugIns_; }
    linux_platform::LinuxDiskArbitration& diskArbitration() { return diskArbitration_; }
    linux_platform::LinuxMountedVolumes& volumes() { return volumes_; }
    linux_platform::LinuxStorageStacks& stacks() { return stacks_; }
    // What the SMART plug-in opens controllers with (the reader's fallback or not).
    linux_platform::NVMeTransport& nvmeTransport() { return *transport_; }

  private:
    LinuxPlatformOptions options_;
    // First: the udisks exchange runs while everything else is read.
    std::unique_ptr<linux_platform::UDisksClient> udisks_;
    linux_platform::Sysfs sysfs_;
    // Before the transport, which asks it whether the reader reads logs.
    DiskLogRound logRound_;
    std::shared_ptr<linux_platform::NVMeTransport> transport_;
    // Before the labels, which read the same database.
    std::unique_ptr<linux_platform::UdevDatabase> udevDatabase_;
    linux_platform::UdevPropertySource udev_;
    std::shared_ptr<linux_platform::FileSystemLabels> labels_;
    linux_platform::NVMeIdentifyCache identifyCache_;
    linux_platform::LinuxRegistry registry_;
    linux_platform::LinuxNVMeSmartPlugIns plugIns_;
    linux_platform::LinuxDiskArbitration diskArbitration_;
    linux_platform::LinuxMountedVolumes volumes_;
    linux_platform::LinuxStorageStacks stacks_;
    std::unique_ptr<NVMeHelperReads> ataReads_;
    std::shared_ptr<AtaHealthSource> ataHealth_;
};

// The probe of the live machine: each call builds a LinuxPlatform from the
// options and runs the physical disk probe over it.
ProbeFunction makeLinuxProbe(LinuxPlatformOptions options = {});
// The disk provider of the live machine (what the application and
// korvane-report use on Linux).
std::unique_ptr<NVMeIOKitDiskProvider> makeLinuxDiskProvider(LinuxPlatformOptions options = {},
                                                             DriveKnowledgeLookup knowledge = {});

}  // namespace korvane
