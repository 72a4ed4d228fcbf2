/*
 * Plays a recorded machine back through the platform calls a disk probe makes. Each handle given
 * out is a number kept in a table for its kind until it is released, and calls that take a handle
 * look it up there first; an unknown one adds to misuses_ and gets an empty or unsupported answer.
 * NVMe access runs in a fixed order: an entry gives a plug-in, the plug-in an interface, the
 * interface the data, and the interface has to be released before its plug-in. The issued_
 * counters and the table sizes let a caller compare what was handed out with what is still held.
 */
#include <algorithm>
#include <charconv>
#include <utility>

#include "probe/physical_disk_probe.h"
#include "probe/recorded/recorded_machine.h"

namespace korvane {

namespace {

// The tables are keyed by plain integers, so each handle type has an overload that unwraps it; a
// new handle type needs its own.
std::uint64_t raw(RegistryEntry handle) {
    return static_cast<std::uint64_t>(handle);
}
std::uint64_t raw(RegistryIterator handle) {
    return static_cast<std::uint64_t>(handle);
}
std::uint64_t raw(SmartPlugIn handle) {
    return static_cast<std::uint64_t>(handle);
}
std::uint64_t raw(SmartInterface handle) {
    return static_cast<std::uint64_t>(handle);
}
std::uint64_t raw(DiskArbitrationSession handle) {
    return static_cast<std::uint64_t>(handle);
}

}  // namespace

// Walks up the superclass map from the entry's own class, so a class conforms to itself. With C
// under B and B under A, asking for A compares C, B and A and succeeds; asking for D stops at A,
// which has no superclass. An index past the end conforms to nothing.
bool RecordedMachine::conformsTo(std::size_t entry, std::string_view className) const {
    if (entry >= entries_.size()) {
        return false;
    }
    // The loader refused loops, so every chain ends.
    std::string_view current = entries_[entry].className;
    while (true) {
        if (current == className) {
            return true;
        }
        const auto found = superclasses_.find(current);
        if (found == superclasses_.end()) {
            return false;
        }
        current = found->second;
    }
}

std::optional<std::size_t> RecordedMachine::entryForBSDName(std::string_view bsdName) const {
    const auto found = bsdNames_.find(bsdName);
    if (found == bsdNames_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The values are positional and must stay in the field order of HandleCounts. A table shrinks only
// on release, so zeros mean that everything issued was given back.
RecordedPlatform::HandleCounts RecordedPlatform::outstanding() const {
    return {entries_.size(), iterators_.size(), plugIns_.size(), interfaces_.size(),
            sessions_.size()};
}

// The shared gate for calls that take a registry entry: a handle that was released or not issued
// here is counted as a misuse once, and callers only have to return their empty answer.
std::optional<std::size_t> RecordedPlatform::entryIndex(RegistryEntry entry) {
    const auto found = entries_.find(raw(entry));
    if (found == entries_.end()) {
        ++misuses_;
        return std::nullopt;
    }
    return found->second;
}

// Makes a new handle on every call, even for an index that already has one. Two handles to the
// same entry are therefore released separately, and a missed release shows up in outstanding().
RegistryEntry RecordedPlatform::issueEntry(std::size_t index) {
    const std::uint64_t handle = newHandle();
    entries_.emplace(handle, index);
    ++issued_.entries;
    return static_cast<RegistryEntry>(handle);
}

RegistryIterator RecordedPlatform::issueIterator(IteratorState state) {
    const std::uint64_t handle = newHandle();
    iterators_.emplace(handle, std::move(state));
    ++issued_.iterators;
    return static_cast<RegistryIterator>(handle);
}

// Without enumeration the answer is none, which differs from a valid iterator that has no matches:
// the latter is issued and has to be released.
RegistryIterator RecordedPlatform::matchingServices(std::string_view className) {
    if (!machine_.enumerationAvailable()) {
        return RegistryIterator::none;
    }
    IteratorState state;
    const std::size_t count = machine_.entries().size();
    // Filled from the last index down because next() takes from the back. If entries 0 and 2
    // match, pending is {2, 0} and the caller receives 0, then 2, in recorded order.
    for (std::size_t i = count; i > 0; --i) {
        if (machine_.conformsTo(i - 1, className)) {
            state.pending.push_back(i - 1);
        }
    }
    return issueIterator(std::move(state));
}

// Starts with the children only, so the entry itself is not among its descendants. The iterator
// holds indexes rather than the handle, so the entry may be released while iterating.
RegistryIterator RecordedPlatform::descendants(RegistryEntry entry) {
    const std::optional<std::size_t> index = entryIndex(entry);
    if (!index) {
        return RegistryIterator::none;
    }
    IteratorState state;
    state.descend = true;
    const std::vector<std::size_t>& children = machine_.entries()[*index].children;
    state.pending.assign(children.rbegin(), children.rend());
    return issueIterator(std::move(state));
}

// Returns none both for a finished iterator and for an unknown one, but only the unknown one
// counts as a misuse. Each entry returned is a new handle that the caller must release.
RegistryEntry RecordedPlatform::next(RegistryIterator iterator) {
    const auto found = iterators_.find(raw(iterator));
    if (found == iterators_.end()) {
        ++misuses_;
        return RegistryEntry::none;
    }
    IteratorState& state = found->second;
    if (state.pending.empty()) {
        return RegistryEntry::none;
    }
    const std::size_t index = state.pending.back();
    state.pending.pop_back();
    // Pushing the children in reverse gives a depth-first walk, parents first. With children 1 and
    // 4, and 2 and 3 below 1, pending goes from {4, 1} to {4, 3, 2} once 1 is taken, so the order
    // is 1, 2, 3, 4.
    if (state.descend) {
        const std::vector<std::size_t>& children = machine_.entries()[index].children;
        state.pending.insert(state.pending.end(), children.rbegin(), children.rend());
    }
    return issueEntry(index);
}

// The parent comes as a handle of its own, and the child's handle stays valid. A root gives none
// without counting a misuse.
RegistryEntry RecordedPlatform::parent(RegistryEntry entry) {
    const std::optional<std::size_t> index = entryIndex(entry);
    if (!index) {
        return RegistryEntry::none;
    }
    const std::optional<std::size_t> parentIndex = machine_.entries()[*index].parent;
    return parentIndex ? issueEntry(*parentIndex) : RegistryEntry::none;
}

RegistryEntry RecordedPlatform::entryForBSDName(std::string_view bsdName) {
    const std::optional<std::size_t> index = machine_.entryForBSDName(bsdName);
    return index ? issueEntry(*index) : RegistryEntry::none;
}

bool RecordedPlatform::conformsTo(RegistryEntry entry, std::string_view className) {
    const std::optional<std::size_t> index = entryIndex(entry);
    return index && machine_.conformsTo(*index, className);
}

std::optional<std::string> RecordedPlatform::className(RegistryEntry entry) {
    const std::optional<std::size_t> index = entryIndex(entry);
    if (!index) {
        return std::nullopt;
    }
    return machine_.entries()[*index].className;
}

// Hands back a copy, so the value stays usable after the entry is released. An unknown handle and
// a missing property both give nullopt; only the first is a misuse.
std::optional<PropertyValue> RecordedPlatform::property(RegistryEntry entry,
                                                        std::string_view name) {
    const std::optional<std::size_t> index = entryIndex(entry);
    if (!index) {
        return std::nullopt;
    }
    const PropertyValue* value = findProperty(machine_.entries()[*index].properties, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

// Releasing none does nothing, so callers can release the result of a failed lookup
// unconditionally. A second release of the same handle finds nothing to erase and is counted.
void RecordedPlatform::releaseEntry(RegistryEntry entry) {
    if (entry != RegistryEntry::none && entries_.erase(raw(entry)) == 0) {
        ++misuses_;
    }
}

void RecordedPlatform::releaseIterator(RegistryIterator iterator) {
    if (iterator != RegistryIterator::none && iterators_.erase(raw(iterator)) == 0) {
        ++misuses_;
    }
}

PlatformStatus RecordedPlatform::createPlugIn(RegistryEntry service, const PlugInUUID& pluginType,
                                              const PlugInUUID& interfaceType,
                                              SmartPlugIn& plugIn) {
    // Cleared before any check, so that every refusal leaves the caller with none instead of an
    // old handle.
    plugIn = SmartPlugIn::none;
    const std::optional<std::size_t> index = entryIndex(service);
    // The handle is looked up before the types are compared, so a stale entry counts as a misuse
    // even when the types are wrong too. Wrong types alone are just unsupported.
    if (!index || pluginType != kNVMeSmartUserClientTypeID || interfaceType != kPlugInInterfaceID) {
        return kPlatformUnsupported;
    }
    const std::shared_ptr<const RecordedNVMe>& nvme = machine_.entries()[*index].nvme;
    if (!nvme) {
        return kPlatformUnsupported;
    }
    // A recorded failure to open is replayed before a handle is made, so the caller has nothing to
    // destroy afterwards.
    if (nvme->openStatus != kPlatformSuccess) {
        return nvme->openStatus;
    }
    const std::uint64_t handle = newHandle();
    plugIns_.emplace(handle, *index);
    ++issued_.plugIns;
    plugIn = static_cast<SmartPlugIn>(handle);
    return kPlatformSuccess;
}

PlatformStatus RecordedPlatform::queryInterface(SmartPlugIn plugIn, const PlugInUUID& interfaceID,
                                                SmartInterface& smartInterface) {
    smartInterface = SmartInterface::none;
    const auto found = plugIns_.find(raw(plugIn));
    if (found == plugIns_.end()) {
        ++misuses_;
        return kPlatformUnsupported;
    }
    if (interfaceID != kNVMeSmartInterfaceID) {
        return kPlatformUnsupported;
    }
    // Dereferenced without a check because createPlugIn() stores only entries that have NVMe data.
    // Keep that condition there if either method changes.
    const RecordedNVMe& nvme = *machine_.entries()[found->second].nvme;
    if (nvme.queryStatus != kPlatformSuccess) {
        return nvme.queryStatus;
    }
    const std::uint64_t handle = newHandle();
    // Stores the plug-in's handle, not the entry index: reads go from interface to plug-in to
    // entry, and destroyPlugIn() searches these values for interfaces still open.
    interfaces_.emplace(handle, raw(plugIn));
    ++issued_.interfaces;
    smartInterface = static_cast<SmartInterface>(handle);
    return kPlatformSuccess;
}

// On any status but success the buffer is left as it was, so callers must check the status before
// reading it.
PlatformStatus RecordedPlatform::readSmartData(SmartInterface smartInterface,
                                               std::span<std::uint8_t, kSmartLogSize> buffer) {
    const auto found = interfaces_.find(raw(smartInterface));
    if (found == interfaces_.end()) {
        ++misuses_;
        return kPlatformUnsupported;
    }
    const RecordedNVMe& nvme = *machine_.entries()[plugIns_.at(found->second)].nvme;
    if (nvme.readStatus != kPlatformSuccess) {
        return nvme.readStatus;
    }
    std::copy(nvme.smartLog.begin(), nvme.smartLog.end(), buffer.begin());
    return kPlatformSuccess;
}

// The namespace is ignored: whichever one is asked for, the same recorded bytes or the same
// recorded failure come back.
PlatformStatus RecordedPlatform::getIdentifyData(SmartInterface smartInterface,
                                                 std::span<std::uint8_t, kIdentifyDataSize> buffer,
                                                 std::uint32_t /*namespaceID*/) {
    const auto found = interfaces_.find(raw(smartInterface));
    if (found == interfaces_.end()) {
        ++misuses_;
        return kPlatformUnsupported;
    }
    const RecordedNVMe& nvme = *machine_.entries()[plugIns_.at(found->second)].nvme;
    if (nvme.identifyStatus != kPlatformSuccess) {
        return nvme.identifyStatus;
    }
    std::copy(nvme.identifyData.begin(), nvme.identifyData.end(), buffer.begin());
    return kPlatformSuccess;
}

PlatformStatus RecordedPlatform::readLogPage(SmartInterface smartInterface, std::uint8_t logID,
                                             std::span<std::uint8_t> buffer) {
    const auto found = interfaces_.find(raw(smartInterface));
    if (found == interfaces_.end()) {
        ++misuses_;
        return kPlatformUnsupported;
    }
    const RecordedNVMe& nvme = *machine_.entries()[plugIns_.at(found->second)].nvme;
    const std::vector<std::uint8_t>* bytes = nullptr;
    if (logID == 0x06) {
        // A missing self-test log is refused, while an empty error log still succeeds and gives a
        // buffer of zeros. The two pages differ because only the self-test log is optional.
        if (!nvme.selfTestLog) {
            return kPlatformUnsupported;
        }
        bytes = &*nvme.selfTestLog;
    } else if (logID == 0x01) {
        bytes = &nvme.errorLog;
    } else {
        return kPlatformUnsupported;
    }
    // Zeroed first because the recording may be shorter than the buffer. With 4 recorded bytes and
    // a buffer of 8, the last 4 read as zero; with 12 recorded bytes, only the first 8 are copied.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    std::copy_n(bytes->begin(), std::min(bytes->size(), buffer.size()), buffer.begin());
    return kPlatformSuccess;
}

void RecordedPlatform::releaseInterface(SmartInterface smartInterface) {
    if (smartInterface != SmartInterface::none && interfaces_.erase(raw(smartInterface)) == 0) {
        ++misuses_;
    }
}

void RecordedPlatform::destroyPlugIn(SmartPlugIn plugIn) {
    if (plugIn == SmartPlugIn::none) {
        return;
    }
    // An interface still open on this plug-in is a release out of order.
    const bool interfaceOpen =
        std::any_of(interfaces_.begin(), interfaces_.end(),
                    [&plugIn](const auto& item) { return item.second == raw(plugIn); });
    // The erase runs in either case, so the plug-in is gone even when an interface was open. Both
    // conditions together still count as one misuse.
    if (plugIns_.erase(raw(plugIn)) == 0 || interfaceOpen) {
        ++misuses_;
    }
}

DiskArbitrationSession RecordedPlatform::createSession() {
    if (!machine_.diskArbitrationAvailable()) {
        return DiskArbitrationSession::none;
    }
    const std::uint64_t handle = newHandle();
    sessions_.insert(handle);
    ++issued_.sessions;
    return static_cast<DiskArbitrationSession>(handle);
}

// The volume's disk reference is read as a decimal index into the recorded volumes. An unknown
// session is a misuse; a reference that does not resolve is an ordinary nullopt.
std::optional<std::string> RecordedPlatform::diskBSDName(DiskArbitrationSession session,
                                                         const MountedVolumeURL& volume) {
    if (sessions_.count(raw(session)) == 0) {
        ++misuses_;
        return std::nullopt;
    }
    std::size_t index = 0;
    const std::string& reference = volume.diskReference;
    const auto [end, error] =
        std::from_chars(reference.data(), reference.data() + reference.size(), index);
    // The whole text must be a number in range. With two volumes, "1" gives the second; "1x"
    // leaves text over, an empty text or "-1" fails to parse, and "2" is past the end.
    if (error != std::errc{} || end != reference.data() + reference.size() ||
        index >= machine_.volumes().size()) {
        return std::nullopt;
    }
    return machine_.volumes()[index].bsdName;
}

void RecordedPlatform::releaseSession(DiskArbitrationSession session) {
    if (session != DiskArbitrationSession::none && sessions_.erase(raw(session)) == 0) {
        ++misuses_;
    }
}

std::vector<MountedVolumeURL> RecordedPlatform::mountedVolumeURLs() {
    std::vector<MountedVolumeURL> urls;
    urls.reserve(machine_.volumes().size());
    for (const RecordedVolume& volume : machine_.volumes()) {
        urls.push_back(volume.url);
    }
    return urls;
}

std::optional<VellRawAtaSmartData> RecordedPlatform::readAtaHealth(
    RegistryEntry blockStorageDevice, std::string_view /*wholeDiskBsdName*/, bool readLogs) {
    const std::optional<std::size_t> index = entryIndex(blockStorageDevice);
    if (!index || !machine_.entries()[*index].ata) {
        return std::nullopt;
    }
    // Works on a copy, so dropping the logs for this answer leaves them in the recording for a
    // later call that asks for them.
    VellRawAtaSmartData record = *machine_.entries()[*index].ata;
    // An asleep disk answers nothing, logs included.
    if (!readLogs || record.asleep) {
        record.logs.reset();
    }
    return record;
}

// A disk without a recorded stack gets a default-built VolumeStack, so the caller cannot tell it
// from one recorded that way.
VolumeStack RecordedPlatform::stackOf(std::string_view bsdName) {
    const auto found = machine_.stacks().find(bsdName);
    return found == machine_.stacks().end() ? VolumeStack{} : found->second;
}

// The returned function shares ownership of the machine, so it can be called repeatedly after the
// caller has dropped its own pointer.
ProbeFunction makeRecordedProbe(std::shared_ptr<const RecordedMachine> machine) {
    return [machine = std::move(machine)]() -> std::optional<std::vector<VellRawDiskSnapshot>> {
        if (!machine) {
            // No machine gives an empty list inside the optional, not nullopt, so the probe
            // reports no disks rather than no result.
            return std::vector<VellRawDiskSnapshot>{};
        }
        // Built anew for each call, so handles left over from one probe are not carried into the
        // next.
        RecordedPlatform platform(*machine);
        return VellIOKitBridge::probeAllPhysicalDisks(platform.platform());
    };
}

std::unique_ptr<DiskDataProvider> makeRecordedDiskProvider(
    std::shared_ptr<const RecordedMachine> machine, DriveKnowledgeLookup knowledge) {
    return std::make_unique<NVMeIOKitDiskProvider>(makeRecordedProbe(std::move(machine)),
                                                   std::move(knowledge));
}

}  // namespace korvane
