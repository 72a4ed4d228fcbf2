// Recorded machines: a `*.machine.json` file stands in for the device
// registry, the NVMe SMART plug-in, disk arbitration, the volume list, the
// ATA health sources and the storage stacks at once, so the probe runs over a
// described machine in tests, in `korvane-report --machine FILE` and for
// screenshots.
//
//   std::variant<RecordedMachine, MachineLoadError> loaded = loadRecordedMachine(path);
//   RecordedPlatform platform(std::get<RecordedMachine>(loaded));
//   auto disks = VellIOKitBridge::probeAllPhysicalDisks(platform.platform());
//   EXPECT_EQ(platform.outstanding().total(), 0u);
//
// The file format is described in tests/fixtures/README.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "probe/disk_provider.h"
#include "probe/probe_platform.h"

namespace korvane {

// The one format this loader reads.
inline constexpr std::string_view kMachineFormat = "korvane-machine/1";

struct RecordedNVMe {
    // A non-zero status is the code with which that step fails.
    PlatformStatus openStatus = kPlatformSuccess;
    PlatformStatus queryStatus = kPlatformSuccess;
    PlatformStatus readStatus = kPlatformSuccess;
    PlatformStatus identifyStatus = kPlatformSuccess;
    std::array<std::uint8_t, kSmartLogSize> smartLog{};          // zero-padded
    std::array<std::uint8_t, kIdentifyDataSize> identifyData{};  // zero-padded
    // Log pages 06h (nothing: the read fails as unsupported) and 01h (bytes
    // beyond the recording read as unused entries).
    std::optional<std::vector<std::uint8_t>> selfTestLog;  // zero-padded to 564 bytes
    std::vector<std::uint8_t> errorLog;
};

struct RecordedEntry {
    std::string id;
    std::string className;
    std::optional<std::size_t> parent;  // index into entries(), always smaller than own
    std::vector<std::size_t> children;  // in file order
    PropertyDictionary properties;
    std::shared_ptr<const RecordedNVMe> nvme;  // null: the entry offers no SMART plug-in
    // What the ATA health sources answer for this entry; null: nothing.
    std::shared_ptr<const VellRawAtaSmartData> ata;
};

struct RecordedVolume {
    MountedVolumeURL url;                // diskReference holds the volume's index
    std::optional<std::string> bsdName;  // nothing: the volume has no disk object
};

// Lets the maps below be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// A loaded machine; immutable, so one machine can serve any number of probes
// (each through its own RecordedPlatform), also from several threads.
class RecordedMachine {
  public:
    // The file it was loaded from (or the name given to parseRecordedMachine).
    const std::string& sourceName() const { return sourceName_; }
    const std::vector<RecordedEntry>& entries() const { return entries_; }
    const std::vector<RecordedVolume>& volumes() const { return volumes_; }
    // False: the registry cannot enumerate its entries (a probe that fails).
    bool enumerationAvailable() const { return enumeration_; }
    bool diskArbitrationAvailable() const { return diskArbitration_; }
    // What the storage stacks answer: stacks by BSD name, and the arrays.
    const TextMap<VolumeStack>& stacks() const { return stacks_; }
    const std::vector<DiskArray>& arrays() const { return arrays_; }
    // When the disks' logs count as read (Unix seconds); nothing: the
    // machine records no logs, and none are read.
    const std::optional<std::int64_t>& logsReadAt() const { return logsReadAt_; }

    // Whether className is the class of the entry or one of its superclasses.
    bool conformsTo(std::size_t entry, std::string_view className) const;
    // The first entry (in file order) whose "BSD Name" is bsdName.
    std::optional<std::size_t> entryForBSDName(std::string_view bsdName) const;

  private:
    friend class MachineReader;
    RecordedMachine() = default;

    std::string sourceName_;
    std::vector<RecordedEntry> entries_;
    std::vector<RecordedVolume> volumes_;
    bool enumeration_ = true;
    bool diskArbitration_ = true;
    TextMap<VolumeStack> stacks_;
    std::vector<DiskArray> arrays_;
    std::optional<std::int64_t> logsReadAt_;
    // class -> superclass, built-in hierarchy with the file's additions.
    TextMap<std::string> superclasses_;
    TextMap<std::size_t> bsdNames_;
};

// Why a file was refused: names the file, the problem and, where there is
// one, the JSON position (a byte offset or a JSON pointer).
struct MachineLoadError {
    std::string message;
};

using MachineLoadResult = std::variant<RecordedMachine, MachineLoadError>;

// Machine files are small; a larger one is refused rather than read.
inline constexpr std::size_t kMaxMachineFileBytes = std::size_t{64} << 20;

// Reads and checks a machine file; nothing half-loaded is ever returned.
// Only a regular file is read (never a FIFO or a device). Never throws.
MachineLoadResult loadRecordedMachine(const std::filesystem::path& file);
// The same for text already in memory; sourceName is used in messages.
MachineLoadResult parseRecordedMachine(std::string_view json, std::string_view sourceName);

// One probe's view of a recorded machine through the four platform
// interfaces. Counts the handles it issues so tests can prove that every one
// was released exactly once, and counts misuse (releasing or using an unknown
// or already released handle, destroying a plug-in before its interface).
class RecordedPlatform final : public DeviceRegistry,
                               public NVMeSmartPlugIns,
                               public DiskArbitration,
                               public MountedVolumeList,
                               public AtaHealthSource,
                               public StorageStacks {
  public:
    explicit RecordedPlatform(const RecordedMachine& machine)
        : machine_(machine),
          logs_(machine.logsReadAt() ? DiskLogRound(*machine.logsReadAt())
                                     : DiskLogRound::never()) {}
    RecordedPlatform(const RecordedPlatform&) = delete;
    RecordedPlatform& operator=(const RecordedPlatform&) = delete;

    ProbePlatform platform() { return {*this, *this, *this, *this, this, this, &logs_}; }

    struct HandleCounts {
        std::size_t entries = 0;
        std::size_t iterators = 0;
        std::size_t plugIns = 0;
        std::size_t interfaces = 0;
        std::size_t sessions = 0;
        std::size_t total() const { return entries + iterators + plugIns + interfaces + sessions; }
    };
    // Handles issued and not yet released.
    HandleCounts outstanding() const;
    // Handles issued since construction, by kind.
    const HandleCounts& issued() const { return issued_; }
    std::size_t misuses() const { return misuses_; }

    // DeviceRegistry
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

    // NVMeSmartPlugIns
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

    // DiskArbitration
    DiskArbitrationSession createSession() override;
    std::optional<std::string> diskBSDName(DiskArbitrationSession session,
                                           const MountedVolumeURL& volume) override;
    void releaseSession(DiskArbitrationSession session) override;

    // MountedVolumeList
    std::vector<MountedVolumeURL> mountedVolumeURLs() override;

    // AtaHealthSource
    std::optional<VellRawAtaSmartData> readAtaHealth(RegistryEntry blockStorageDevice,
                                                     std::string_view wholeDiskBsdName,
                                                     bool readLogs) override;

    // StorageStacks
    VolumeStack stackOf(std::string_view bsdName) override;
    std::vector<DiskArray> arrays() override { return machine_.arrays(); }

  private:
    struct IteratorState {
        std::vector<std::size_t> pending;  // a stack: the next entry is at the back
        bool descend = false;              // push the children of each entry taken
    };

    std::uint64_t newHandle() { return ++lastHandle_; }
    std::optional<std::size_t> entryIndex(RegistryEntry entry);
    RegistryEntry issueEntry(std::size_t index);
    RegistryIterator issueIterator(IteratorState state);

    const RecordedMachine& machine_;
    DiskLogRound logs_;  // every disk's logs read, at the machine's time
    std::uint64_t lastHandle_ = 0;
    std::unordered_map<std::uint64_t, std::size_t> entries_;
    std::unordered_map<std::uint64_t, IteratorState> iterators_;
    std::unordered_map<std::uint64_t, std::size_t> plugIns_;       // -> entry index
    std::unordered_map<std::uint64_t, std::uint64_t> interfaces_;  // -> plug-in handle
    std::unordered_set<std::uint64_t> sessions_;
    HandleCounts issued_;
    std::size_t misuses_ = 0;
};

// The probe over a loaded machine, a fresh RecordedPlatform for every call.
ProbeFunction makeRecordedProbe(std::shared_ptr<const RecordedMachine> machine);
// An NVMeIOKitDiskProvider over a loaded machine.
std::unique_ptr<DiskDataProvider> makeRecordedDiskProvider(
    std::shared_ptr<const RecordedMachine> machine, DriveKnowledgeLookup knowledge = {});

}  // namespace korvane
