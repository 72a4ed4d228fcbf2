/*
 * Works out which layers and physical disks lie under a block device, and collects the state of md
 * and btrfs arrays. stackOf has walkFrom and walkDevice fill one Walk, going down through the
 * registry's records until they reach whole disks. arrays reads md attributes from sysfs and adds
 * the btrfs file systems; members of both kinds get their disk from a walk of their own. The btrfs
 * data is read once and kept with an index from device to file system, so btrfsFileSystems has to
 * run before that index is used.
 */
#include "platform/linux/storage_stacks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

#include "model/text_rules.h"

namespace korvane::linux_platform {

namespace fs = std::filesystem;

namespace {

// LUKS on LVM on RAID on a partition is four layers; the limit only guards
// against a tree that loops.
constexpr int kMaxStackDepth = 16;

constexpr std::array<std::string_view, 9> kBtrfsProfiles = {
    "single", "dup", "raid0", "raid1", "raid1c3", "raid1c4", "raid10", "raid5", "raid6"};

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\n\r");
    return text.substr(first, last - first + 1);
}

// Takes the whole text or nothing: from_chars stops at the first character that is no digit, so
// "12x" leaves end short of the text's end and is refused. A sign, an empty text and a value
// beyond 64 bits are refused too.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
    text = trimmed(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The test for empty is needed because all_of is true for an empty range.
bool isNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty pieces are dropped, so "a, ,b" split at commas gives "a" and "b", and an empty text gives
// an empty list.
std::vector<std::string> words(std::string_view text, char separator) {
    std::vector<std::string> result;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        const std::string_view word = trimmed(text.substr(0, end));
        if (!word.empty()) {
            result.emplace_back(word);
        }
        // Without a separator left, the rest is used up whole; end + 1 would wrap around to 0 for
        // npos and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return result;
}

StackLayer mapperLayer(const std::string& device, const LinuxRegistry::BlockDeviceRecord& record) {
    const std::string name = record.mapperName ? std::string(trimmed(*record.mapperName)) : "";
    const std::string_view uuid = record.mapperUUID ? trimmed(*record.mapperUUID) : "";
    // This prefix has to be tested before the shorter "CRYPT-", which matches it as well and would
    // report LUKS as plain crypt.
    if (uuid.starts_with("CRYPT-LUKS")) {
        return {StackLayerKind::luks, device, name};
    }
    if (uuid.starts_with("CRYPT-")) {
        return {StackLayerKind::crypt, device, name};
    }
    if (uuid.starts_with("LVM-")) {
        // A name that does not split into group and volume is shown as it stands.
        return {StackLayerKind::lvm, device, lvmVolumeName(name).value_or(name)};
    }
    return {StackLayerKind::deviceMapper, device, name};
}

}  // namespace

// Undoubles the hyphens while it looks for the single one: "my--vg-data--old" collects "my-vg",
// splits at the next hyphen and gives "my-vg/data-old".
std::optional<std::string> lvmVolumeName(std::string_view mapperName) {
    // The first hyphen that is not doubled ends the volume group's name.
    std::string group;
    for (std::size_t i = 0; i < mapperName.size(); ++i) {
        if (mapperName[i] != '-') {
            group.push_back(mapperName[i]);
            continue;
        }
        if (i + 1 < mapperName.size() && mapperName[i + 1] == '-') {
            group.push_back('-');
            ++i;
            continue;
        }
        std::string volume;
        const std::string_view rest = mapperName.substr(i + 1);
        for (std::size_t j = 0; j < rest.size(); ++j) {
            volume.push_back(rest[j]);
            // The first hyphen of a pair is already stored, so only the second is skipped. A
            // single hyphen after the split stays part of the volume's name.
            if (rest[j] == '-' && j + 1 < rest.size() && rest[j + 1] == '-') {
                ++j;
            }
        }
        // A name such as "-home" or "vg0-" leaves one side empty and is no volume name.
        if (group.empty() || volume.empty()) {
            return std::nullopt;
        }
        return group + "/" + volume;
    }
    return std::nullopt;
}

std::optional<BtrfsDeviceErrors> parseBtrfsErrorStats(std::string_view text) {
    BtrfsDeviceErrors errors;
    bool any = false;
    // Lines without a blank, without a number or with an unknown key are passed over, so extra
    // counters do no harm. "read_errs 3" splits at the blank into the key and " 3", which
    // parseNumber trims.
    for (const std::string& line : words(text, '\n')) {
        const std::size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) {
            continue;
        }
        const std::string_view key = std::string_view(line).substr(0, blank);
        const std::optional<std::uint64_t> value =
            parseNumber(std::string_view(line).substr(blank));
        if (!value) {
            continue;
        }
        std::uint64_t* field = key == "write_errs"        ? &errors.write
                               : key == "read_errs"       ? &errors.read
                               : key == "flush_errs"      ? &errors.flush
                               : key == "corruption_errs" ? &errors.corruption
                               : key == "generation_errs" ? &errors.generation
                                                          : nullptr;
        // Only a known counter counts as a find; a text of nothing but other keys still gives
        // nothing.
        if (field != nullptr) {
            *field = *value;
            any = true;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return errors;
}

std::optional<std::string> arrayUUID(std::string_view text) {
    text = trimmed(text);
    // The length picks the form: 32 digits with four hyphens are 36 characters, with three colons
    // 35.
    const bool uuidForm = text.size() == 36;
    if (!uuidForm && text.size() != 35) {
        return std::nullopt;
    }
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Separators are expected at fixed places: after 8, 4, 4 and 4 digits in the hyphen form,
        // after every 8 digits in the colon form. One anywhere else fails as a hex digit.
        const bool isBreak =
            i == 8 || (uuidForm ? i == 13 || i == 18 || i == 23 : i == 17 || i == 26);
        if (isBreak) {
            if (text[i] != (uuidForm ? '-' : ':')) {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexDigitValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Writing the digit back from its value makes the result lower case, so the same UUID
        // compares equal whichever source it came from.
        digits.push_back("0123456789abcdef"[value]);
    }
    if (digits.find_first_not_of('0') == std::string::npos) {
        return std::nullopt;
    }
    // All 32 digits are present here, so each substr is within range; the groups are 8, 4, 4, 4
    // and 12 digits long.
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parseSyncCompleted(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // For "1234 / 5678" the halves are "1234 " and " 5678"; parseNumber trims the blanks around
    // the slash. The total may be 0, so a caller has to check before dividing by it.
    const std::optional<std::uint64_t> done = parseNumber(text.substr(0, slash));
    const std::optional<std::uint64_t> total = parseNumber(text.substr(slash + 1));
    if (!done || !total) {
        return std::nullopt;
    }
    return std::pair{*done, *total};
}

// What one descent collects. The layers run from the top down, in the order they are met; the set
// of disks removes duplicates, as when two partitions of one disk are members of the same array.
struct LinuxStorageStacks::Walk {
    std::vector<StackLayer> layers;
    std::set<std::string, std::less<>> seen;  // layers and devices already walked
    std::set<std::string, std::less<>> disks;
};

LinuxStorageStacks::LinuxStorageStacks(const Sysfs& sysfs, const LinuxRegistry& registry,
                                       UdevPropertySource udev)
    : sysfs_(sysfs), registry_(registry), udev_(std::move(udev)) {}

void LinuxStorageStacks::walkDevice(const std::string& name, int depth, Walk& walk) {
    // The name is marked before its slaves are followed, so a loop ends at its second visit and a
    // device shared by two branches is walked once.
    if (depth > kMaxStackDepth || !walk.seen.insert(name).second) {
        return;
    }
    const LinuxRegistry::BlockDeviceRecord* record = registry_.blockDeviceRecord(name);
    if (record == nullptr) {
        return;
    }
    using Kind = LinuxRegistry::BlockKind;
    switch (record->kind) {
        case Kind::disk:
            walk.disks.insert(name);
            return;
        case Kind::partition:
            // A partition adds no layer, only a step of depth: LUKS on md0 on sda1 and sdb1 gives
            // the layers luks and md, and the disks sda and sdb.
            walkDevice(record->wholeDisk, depth + 1, walk);
            return;
        case Kind::virtualDisk:
            return;  // a file, memory or the network: no disk of this machine
        case Kind::deviceMapper:
            walk.layers.push_back(mapperLayer(name, *record));
            break;
        case Kind::softwareRAID:
            walk.layers.push_back({StackLayerKind::md, name, name});
            break;
        case Kind::otherStacked:
            walk.layers.push_back({StackLayerKind::deviceMapper, name, name});
            break;
    }
    // Reached only by the stacked kinds, which have pushed their own layer by now; that keeps an
    // upper layer ahead of those below it.
    for (const std::string& slave : record->slaves) {
        walkDevice(slave, depth + 1, walk);
    }
}

void LinuxStorageStacks::walkFrom(const std::string& name, int depth, Walk& walk) {
    // Called for its side effect: it fills btrfsOfDevice_, which would be empty on the first
    // lookup without it.
    btrfsFileSystems();
    const auto owner = btrfsOfDevice_.find(name);
    if (owner == btrfsOfDevice_.end()) {
        walkDevice(name, depth, walk);
        return;
    }
    // The index gets its entries together with btrfs_, under the same UUID, so at() finds the file
    // system.
    const BtrfsFileSystem& fileSystem = btrfs_->at(owner->second);
    // A volume on any one device of the file system depends on all of them, so every present
    // device is walked, not just the one asked for. The seen set holds UUIDs here next to device
    // names.
    if (walk.seen.insert(fileSystem.array.id).second) {
        walk.layers.push_back({StackLayerKind::btrfs, fileSystem.array.id, fileSystem.array.name});
    }
    for (const std::string& device : fileSystem.devices) {
        walkDevice(device, depth + 1, walk);
    }
}

VolumeStack LinuxStorageStacks::stackOf(std::string_view bsdName) {
    Walk walk;
    walkFrom(std::string(bsdName), 0, walk);
    // Disks that were found are dropped along with the rest here: without a layer there is no
    // stack to describe.
    if (walk.layers.empty()) {
        return {};  // a partition or a disk: on one disk, as the registry says
    }
    // The disks come out of the set sorted by name, whatever order the slaves had.
    return VolumeStack{std::move(walk.layers), {walk.disks.begin(), walk.disks.end()}};
}

// Each call has a Walk of its own, so one member's visited names do not hide another's disk. Of
// several disks the first by name is given. It goes through walkDevice, not walkFrom, because
// readBtrfs calls it while the btrfs index is still being filled, and walkFrom would add the other
// members' disks.
std::string LinuxStorageStacks::diskBelow(const std::string& name) {
    Walk walk;
    walkDevice(name, 0, walk);
    return walk.disks.empty() ? std::string() : *walk.disks.begin();
}

std::optional<DiskArray> LinuxStorageStacks::readSoftwareRAID(
    const std::string& name, const LinuxRegistry::BlockDeviceRecord& record) {
    // A dozen attributes of one folder: their paths are written out, not
    // put together from components.
    const std::string md = (sysfs_.path("block") / name / "md").native() + "/";
    // The level doubles as the test that the array exists; the attributes after it may each be
    // absent without losing the array.
    const std::optional<std::string> level = sysfs_.readText(md + "level");
    if (!level) {
        return std::nullopt;  // no md folder: not an array after all
    }
    const auto textOf = [&](std::string_view file) {
        const std::optional<std::string> value = sysfs_.readText(md + std::string(file));
        return value ? std::string(trimmed(*value)) : std::string();
    };
    const auto numberOf = [&](std::string_view file) -> std::optional<std::uint64_t> {
        const std::optional<std::string> value = sysfs_.readText(md + std::string(file));
        return value ? parseNumber(*value) : std::nullopt;
    };
    DiskArray array;
    array.kind = ArrayKind::md;
    array.id = name;
    array.name = name;
    std::optional<std::string> uuid = arrayUUID(textOf("uuid"));
    // An all-zero UUID from the kernel also leads here, since arrayUUID refuses it. udev_ is
    // tested first because it is empty by default. Its value passes through arrayUUID too, which
    // turns the colon form into the hyphen form.
    if (!uuid && udev_) {
        const std::optional<std::string> fromUdev = udevValue(udev_(name), "MD_UUID");
        uuid = fromUdev ? arrayUUID(*fromUdev) : std::nullopt;
    }
    array.uuid = uuid.value_or("");
    array.level = std::string(trimmed(*level));
    array.arrayState = textOf("array_state");
    array.raidDisks = numberOf("raid_disks");
    array.degraded = numberOf("degraded");
    array.syncAction = textOf("sync_action");
    // "none" while idle.
    if (array.syncAction != "idle") {
        // A text without two numbers leaves both fields unset, so progress is reported as a pair
        // or not at all.
        if (const auto completed = parseSyncCompleted(textOf("sync_completed"))) {
            array.syncDone = completed->first;
            array.syncTotal = completed->second;
        }
    }
    array.mismatchCount = numberOf("mismatch_cnt");
    // md lists each member twice, as a slave and in its own folder dev-NAME
    // (spares and failed members too, until they are removed).
    for (const std::string& device : record.slaves) {
        const std::string folder = "dev-" + device + "/";
        ArrayMember member;
        member.device = device;
        member.disk = diskBelow(member.device);
        // A slot that is not a number, such as "none" for a spare, leaves the field empty.
        member.slot = numberOf(folder + "slot");
        // The state is a comma-separated list: "faulty,write_error" becomes two entries.
        member.state = words(textOf(folder + "state"), ',');
        member.errors = numberOf(folder + "errors");
        array.members.push_back(std::move(member));
    }
    return array;
}

std::optional<LinuxStorageStacks::BtrfsFileSystem> LinuxStorageStacks::readBtrfs(
    const std::string& uuid) {
    const fs::path root = sysfs_.path("fs/btrfs") / uuid;
    struct Id {
        std::uint64_t id = 0;
        bool missing = false;
        std::optional<BtrfsDeviceErrors> errors;
    };
    // One entry per device id, missing ones included, so a file system of two devices with one
    // gone still counts as an array.
    std::vector<Id> ids;
    for (const std::string& entry : sysfs_.list(root / "devinfo")) {
        if (!isNumber(entry)) {
            continue;
        }
        const fs::path folder = root / "devinfo" / entry;
        Id id;
        id.id = parseNumber(entry).value_or(0);
        id.missing = sysfs_.readUnsigned(folder / "missing").value_or(0) != 0;
        if (const std::optional<std::string> stats = sysfs_.readText(folder / "error_stats")) {
            id.errors = parseBtrfsErrorStats(*stats);
        }
        ids.push_back(std::move(id));
    }
    // One device is no array: its errors are the disk's own business.
    if (ids.size() < 2) {
        return std::nullopt;
    }
    // By number, not as text, which would put 10 before 2. The missing members and unmatched
    // errors below keep this order.
    std::sort(ids.begin(), ids.end(), [](const Id& a, const Id& b) { return a.id < b.id; });

    BtrfsFileSystem fileSystem;
    for (const std::string& device : sysfs_.list(root / "devices")) {
        if (isPlainDeviceName(device)) {
            fileSystem.devices.push_back(device);
        }
    }
    DiskArray& array = fileSystem.array;
    array.kind = ArrayKind::btrfs;
    // The folder's name is the fsid: what `btrfs filesystem show` and blkid
    // give as its UUID.
    array.id = uuid;
    array.uuid = arrayUUID(uuid).value_or("");
    if (const std::optional<std::string> label = sysfs_.readText(root / "label")) {
        array.name = std::string(trimmed(*label));
    }
    for (const std::string& entry : sysfs_.list(root / "allocation" / "data")) {
        // Only names of known profiles count, as the folder holds other entries too. Two profiles
        // side by side are joined, as in "raid1+single".
        if (std::find(kBtrfsProfiles.begin(), kBtrfsProfiles.end(), entry) !=
            kBtrfsProfiles.end()) {
            array.level += (array.level.empty() ? "" : "+") + entry;
        }
    }
    // The total includes missing devices: ids 1, 2 and 3 with 2 missing give raidDisks 3 and
    // degraded 1.
    array.raidDisks = ids.size();
    array.degraded = static_cast<std::uint64_t>(
        std::count_if(ids.begin(), ids.end(), [](const Id& id) { return id.missing; }));

    // Present devices go in before the missing ones; the match below relies on that when it takes
    // the front member.
    for (const std::string& device : fileSystem.devices) {
        ArrayMember member;
        member.device = device;
        member.disk = diskBelow(device);
        array.members.push_back(std::move(member));
    }
    // Points into ids, which must not grow or be reordered from here on.
    std::vector<const Id*> present;
    for (const Id& id : ids) {
        if (id.missing) {
            ArrayMember member;
            member.deviceId = id.id;
            member.missing = true;
            member.errorStats = id.errors;
            array.members.push_back(std::move(member));
        } else {
            present.push_back(&id);
        }
    }
    // The one case where an id can be told to belong to a device: one of each.
    if (present.size() == 1 && fileSystem.devices.size() == 1) {
        // The front member is the one present device. With ids 1 and 2 and 2 missing, it gets id 1
        // and its counters.
        array.members.front().deviceId = present.front()->id;
        array.members.front().errorStats = present.front()->errors;
    } else {
        // Ids whose error_stats gave no counters are left out; the others keep their counters
        // under the id alone.
        for (const Id* id : present) {
            if (id->errors) {
                array.unmatchedErrors.push_back({id->id, *id->errors});
            }
        }
    }
    return fileSystem;
}

const std::map<std::string, LinuxStorageStacks::BtrfsFileSystem, std::less<>>&
LinuxStorageStacks::btrfsFileSystems() {
    // An empty map counts as read as well, so a machine without btrfs arrays is not scanned again.
    if (btrfs_) {
        return *btrfs_;
    }
    btrfs_.emplace();
    for (const std::string& entry : sysfs_.list(sysfs_.path("fs/btrfs"))) {
        // The file systems are named by their UUID; "features" is the module's own.
        if (entry == "features" || !isPlainDeviceName(entry)) {
            continue;
        }
        if (std::optional<BtrfsFileSystem> fileSystem = readBtrfs(entry)) {
            // The index has to be filled before the file system is moved into the map, which would
            // leave its device list empty.
            for (const std::string& device : fileSystem->devices) {
                btrfsOfDevice_.emplace(device, entry);
            }
            btrfs_->emplace(entry, std::move(*fileSystem));
        }
    }
    return *btrfs_;
}

std::vector<DiskArray> LinuxStorageStacks::arrays() {
    std::vector<DiskArray> result;
    for (const auto& [name, record] : registry_.blockDeviceRecords()) {
        if (record.kind == LinuxRegistry::BlockKind::softwareRAID) {
            if (std::optional<DiskArray> array = readSoftwareRAID(name, record)) {
                result.push_back(std::move(*array));
            }
        }
    }
    // md arrays come first, then btrfs ones in order of UUID. The array is copied, since the
    // stored file system still serves later walks.
    for (const auto& [uuid, fileSystem] : btrfsFileSystems()) {
        result.push_back(fileSystem.array);
    }
    return result;
}

}  // namespace korvane::linux_platform
