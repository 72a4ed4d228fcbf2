#include "probe/disk_provider.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ata_health.h"
#include "model/text_rules.h"

namespace korvane {

namespace {

constexpr std::string_view kUnknownDisk = "Unknown Disk";
// From this many disks up the list is sorted by std::stable_sort; below, by
// the insertion sort the order is written for.
constexpr std::size_t kStableSortThreshold = 64;

// Letter case does not matter here; an empty or unlisted text gives unknown.
DiskLocation locationFromRaw(std::string_view raw) {
    const std::string lower = lowercased(raw);
    if (lower == "internal") {
        return DiskLocation::internal;
    }
    if (lower == "external") {
        return DiskLocation::external;
    }
    return DiskLocation::unknown;
}

// Unlike the location, the raw text must match exactly, case included. A text that matches none of
// the three is handed on to other() unchanged.
DiskInterconnect interconnectFromRaw(const std::string& raw, DiskLocation location,
                                     bool thunderboltOrUSB4) {
    if (raw == "Apple Fabric") {
        return DiskInterconnect::appleFabricNVMe();
    }
    if (raw == "PCI-Express") {
        // An unknown location counts as internal here. The Thunderbolt flag is looked at only for
        // external PCI-Express disks.
        if (location != DiskLocation::external) {
            return DiskInterconnect::pcieInternal();
        }
        return thunderboltOrUSB4 ? DiskInterconnect::pcieThunderbolt()
                                 : DiskInterconnect::pcieExternal();
    }
    if (raw == "USB") {
        return DiskInterconnect::usb();
    }
    return DiskInterconnect::other(raw);
}

// Whether text begins with prefix as whole user-perceived characters, so that
// "e" is not a prefix of "e" + combining accent.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix) {
    // The prefix must not be empty, since its last byte is read below; composeModel tests the
    // vendor name first. The byte comparison comes before the costlier character count.
    if (!text.starts_with(prefix)) {
        return false;
    }
    if (text.size() == prefix.size()) {
        return true;
    }
    // The text is longer than the prefix at this point, so this index is valid.
    const auto following = static_cast<unsigned char>(text[prefix.size()]);
    // An ASCII character never extends the cluster before it, except LF after CR.
    if (following < 0x80 && !(following == '\n' && prefix.back() == '\r')) {
        return true;
    }
    // For "e" against "e" + U+0301 the count is 1, but the first character of the text is both
    // code points together, so the comparison fails.
    return graphemePrefix(text, graphemeCount(prefix)) == prefix;
}

// The pointer leads into raw and is valid only as long as raw is. The ok flag is not asked, so
// identify data serves even when the SMART values could not be read.
const VellRawNVMeIdentifyData* identifyOf(const VellRawDiskSnapshot& raw) {
    if (raw.nvmeSmart && raw.nvmeSmart->identify) {
        return &*raw.nvmeSmart->identify;
    }
    return nullptr;
}

const AtaIdentity* ataIdentifyOf(const VellRawDiskSnapshot& raw) {
    if (raw.ataSmart && raw.ataSmart->identify) {
        return &*raw.ataSmart->identify;
    }
    return nullptr;
}

std::string composeModel(const VellRawDiskSnapshot& raw) {
    // An ATA disk's own IDENTIFY text is whole and names its maker (ATA has
    // no vendor field), where the registry's may be an INQUIRY answer's first
    // 16 bytes behind a translator's vendor.
    const AtaIdentity* ata = ataIdentifyOf(raw);
    if (ata != nullptr && !ata->modelNumber.empty()) {
        return ata->modelNumber;
    }
    std::string base;
    if (!raw.productName.empty()) {
        base = raw.productName;
    } else if (const VellRawNVMeIdentifyData* identify = identifyOf(raw)) {
        base = identify->modelNumber;
    }
    if (!base.empty()) {
        if (raw.vendorName.empty() ||
            hasCharacterPrefix(lowercased(base), lowercased(raw.vendorName))) {
            return base;
        }
        return raw.vendorName + " " + base;
    }
    if (!raw.vendorName.empty()) {
        return raw.vendorName;
    }
    if (!raw.bsdName.empty()) {
        return raw.bsdName;
    }
    return std::string(kUnknownDisk);
}

NVMeSmartSnapshot smartSnapshot(const VellRawNVMeSmartData& raw) {
    NVMeSmartSnapshot s;
    static_cast<NVMeSmartLog&>(s) = raw;
    if (raw.identify) {
        s.supportsTRIM = raw.identify->supportsTRIM;
        s.supportsVolatileWriteCache = raw.identify->supportsVolatileWriteCache;
        s.supportsFormatNVM = raw.identify->supportsFormatNVM;
        s.warningCompositeTempKelvin = raw.identify->warningCompositeTemperatureKelvin;
        s.criticalCompositeTempKelvin = raw.identify->criticalCompositeTemperatureKelvin;
    }
    return s;
}

// Any name other than these two counts as direct, so a new source needs its own case here.
AtaSource ataSourceFromRaw(std::string_view source) {
    if (source == "udisks") {
        return AtaSource::udisks;
    }
    if (source == "reader") {
        return AtaSource::reader;
    }
    return AtaSource::direct;
}

AtaHealthSnapshot ataSnapshot(const VellRawAtaSmartData& raw) {
    AtaHealthSnapshot ata;
    ata.source = ataSourceFromRaw(raw.source);
    ata.dataAvailable = raw.ok;
    ata.errorMessage = raw.errorMessage;
    ata.asleep = raw.asleep;
    ata.updatedAt = raw.updatedAt;
    ata.overallFailing = raw.overallFailing;
    ata.dataPageProblem = raw.dataPageProblem;
    ata.thresholdsPageProblem = raw.thresholdsPageProblem;
    ata.identity = raw.identify;
    if (raw.ok) {
        ata.attributes = raw.attributes;
        ata.udisksTemperatureKelvin = raw.udisksTemperatureKelvin;
        ata.udisksPowerOnSeconds = raw.udisksPowerOnSeconds;
        ata.udisksBadSectors = raw.udisksBadSectors;
        ata.udisksSelfTestStatus = raw.udisksSelfTestStatus;
    }
    return ata;
}

// udisks' SmartSelftestStatus words, in the order of the ATA status nibble
// they stand for (libatasmart's names); "inprogress" is Fh.
std::optional<std::uint8_t> udisksSelfTestCode(std::string_view status) {
    static constexpr std::array<std::string_view, 9> kWords = {
        "success",          "aborted",     "interrupted", "fatal",         "error_unknown",
        "error_electrical", "error_servo", "error_read",  "error_handling"};
    for (std::size_t code = 0; code < kWords.size(); ++code) {
        if (status == kWords[code]) {
            return static_cast<std::uint8_t>(code);
        }
    }
    if (status == "inprogress") {
        return std::uint8_t{0x0F};
    }
    return std::nullopt;
}

SelfTestEntry statusEntry(std::uint8_t code) {
    SelfTestEntry entry;
    entry.protocol = LogProtocol::ata;
    entry.resultCode = code;
    entry.result = selfTestResult(LogProtocol::ata, code);
    return entry;
}

// An NVMe controller with OACS bit 4 runs the short and the extended test;
// a short test takes at most two minutes by the NVMe specification, the
// extended one as long as EDSTT says.
std::optional<DiskSelfTests> nvmeSelfTests(const VellRawNVMeSmartData& raw) {
    DiskSelfTests tests;
    tests.protocol = LogProtocol::nvme;
    if (raw.identify && raw.identify->supportsSelfTest) {
        tests.capabilities.shortTest = true;
        tests.capabilities.extended = true;
        tests.capabilities.shortMinutes = 2;
        if (raw.identify->extendedSelfTestMinutes != 0) {
            tests.capabilities.extendedMinutes = raw.identify->extendedSelfTestMinutes;
        }
        tests.starter = SelfTestStarter::reader;
    }
    if (raw.logs && raw.logs->selfTests) {
        tests.log = raw.logs->selfTests;
        tests.running = tests.log->running;
    }
    if (!tests.capabilities.any() && !tests.log) {
        return std::nullopt;
    }
    return tests;
}

std::optional<DiskSelfTests> ataSelfTests(const VellRawAtaSmartData& raw) {
    DiskSelfTests tests;
    tests.protocol = LogProtocol::ata;
    const bool udisks = raw.source == "udisks";
    if (raw.selfTestCapabilities) {
        tests.capabilities = *raw.selfTestCapabilities;
    } else if (raw.logs && raw.logs->capabilities) {
        tests.capabilities = *raw.logs->capabilities;
    } else if (udisks && raw.ok) {
        // udisks does not pass the disk's offer on; every ATA disk that runs
        // self-tests runs the short and the extended one.
        tests.capabilities.shortTest = true;
        tests.capabilities.extended = true;
    }
    if (udisks && raw.ok) {
        tests.starter = SelfTestStarter::udisks;
    }
    if (raw.logs && raw.logs->selfTests) {
        tests.log = raw.logs->selfTests;
    }
    std::optional<std::uint8_t> status;
    if (raw.selfTestStatus) {
        status = static_cast<std::uint8_t>(*raw.selfTestStatus >> 4);
    } else if (raw.udisksSelfTestStatus) {
        status = udisksSelfTestCode(*raw.udisksSelfTestStatus);
        tests.statusFromUdisks = status.has_value();
    }
    if (status == 0x0F) {
        SelfTestRun run;
        std::optional<int> remaining;
        if (raw.selfTestStatus) {
            remaining = std::min(100, (*raw.selfTestStatus & 0x0F) * 10);
        } else if (raw.udisksSelfTestPercentRemaining && *raw.udisksSelfTestPercentRemaining >= 0 &&
                   *raw.udisksSelfTestPercentRemaining <= 100) {
            remaining = *raw.udisksSelfTestPercentRemaining;
        }
        if (remaining) {
            run.percentComplete = 100 - *remaining;
        }
        tests.running = run;
    }
    if (status && !tests.log) {
        tests.lastStatus = statusEntry(*status);
    }
    if (!tests.capabilities.any() && !tests.log && !tests.lastStatus) {
        return std::nullopt;
    }
    return tests;
}

// A kernel name in pieces for its natural order: runs of digits count by
// value (nvme2n1 before nvme10n1), and so do the letters that number the
// disks of the sd, vd, hd and xvd drivers (sda ... sdz, sdaa: the kernel's own
// order, shorter first).
struct NamePiece {
    bool counted = false;
    std::string text;  // a count without its leading zeros
};
using NameKey = std::vector<NamePiece>;

constexpr std::array<std::string_view, 4> kLetterNumberedDrivers = {"xvd", "sd", "vd", "hd"};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

NamePiece countedPiece(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return {true, std::string(first == std::string_view::npos ? digits.substr(digits.size() - 1)
                                                              : digits.substr(first))};
}

NameKey nameKey(std::string_view name) {
    for (const std::string_view driver : kLetterNumberedDrivers) {
        const std::string_view rest = name.substr(std::min(driver.size(), name.size()));
        if (name.starts_with(driver) && !rest.empty() &&
            std::all_of(rest.begin(), rest.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            return {{false, std::string(driver)}, {true, std::string(rest)}};
        }
    }
    NameKey key;
    std::size_t start = 0;
    while (start < name.size()) {
        const bool digits = isDigit(name[start]);
        std::size_t end = start;
        while (end < name.size() && isDigit(name[end]) == digits) {
            ++end;
        }
        const std::string_view run = name.substr(start, end - start);
        key.push_back(digits ? countedPiece(run) : NamePiece{false, lowercased(run)});
        start = end;
    }
    return key;
}

// Counts by length, then digit by digit (or letter by letter); a count comes
// before a text, as a digit before a letter.
int compareNameKeys(const NameKey& a, const NameKey& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const NamePiece& x = a[i];
        const NamePiece& y = b[i];
        if (x.counted != y.counted) {
            return x.counted ? -1 : 1;
        }
        if (x.counted && x.text.size() != y.text.size()) {
            return x.text.size() < y.text.size() ? -1 : 1;
        }
        if (const int order = x.text.compare(y.text); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// What a disk's place depends on besides its location and model, worked out
// once per disk for the sorts below.
struct SortKey {
    std::int64_t number;
    NameKey name;  // empty without a kernel name
};

SortKey sortKey(const PhysicalDisk& disk) {
    return {diskNumber(disk.bsdName), nameKey(disk.bsdName)};
}

struct SortItem {
    SortKey key;
    PhysicalDisk disk;
};

// Same location (or rank): the disk number, then the kernel name (a disk with
// one before a disk without), then the model.
bool placedBeforeWithin(const SortKey& ka, const PhysicalDisk& a, const SortKey& kb,
                        const PhysicalDisk& b) {
    if (ka.number != kb.number) {
        return ka.number < kb.number;
    }
    if (ka.name.empty() != kb.name.empty()) {
        return kb.name.empty();
    }
    if (const int order = compareNameKeys(ka.name, kb.name); order != 0) {
        return order < 0;
    }
    return localizedStandardCompare(a.model, b.model) < 0;
}

bool placedBefore(const SortKey& ka, const PhysicalDisk& a, const SortKey& kb,
                  const PhysicalDisk& b) {
    if (a.location != b.location) {
        return a.location == DiskLocation::internal;
    }
    return placedBeforeWithin(ka, a, kb, b);
}

bool placedBefore(const SortItem& a, const SortItem& b) {
    return placedBefore(a.key, a.disk, b.key, b.disk);
}

// Each item moves towards the front past every neighbour it is placed before
// and stops at the first one it is not placed before.
void insertionSort(std::vector<SortItem>& items) {
    // Items before i are already in order. Starting at 1 leaves an empty or one-item list alone,
    // and since equal neighbours stop the walk, they keep their order.
    for (std::size_t i = 1; i < items.size(); ++i) {
        for (std::size_t j = i; j > 0 && placedBefore(items[j], items[j - 1]); --j) {
            std::swap(items[j], items[j - 1]);
        }
    }
}

}  // namespace

PhysicalDisk makePhysicalDisk(const VellRawDiskSnapshot& raw) {
    PhysicalDisk disk;
    disk.location = locationFromRaw(raw.location);
    disk.interconnect =
        interconnectFromRaw(raw.interconnect, disk.location, raw.isThunderboltOrUSB4);
    disk.mountedVolumes.reserve(raw.mountedVolumes.size());
    for (const VellRawVolumeSnapshot& volume : raw.mountedVolumes) {
        disk.mountedVolumes.push_back(makeMountedVolume(volume));
    }
    if (raw.nvmeSmart && raw.nvmeSmart->ok) {
        disk.smart = smartSnapshot(*raw.nvmeSmart);
        disk.selfTests = nvmeSelfTests(*raw.nvmeSmart);
        if (raw.nvmeSmart->logs) {
            disk.errorLog = raw.nvmeSmart->logs->errors;
        }
    }
    if (raw.ataSmart) {
        disk.ata = ataSnapshot(*raw.ataSmart);
        // Not what an asleep disk says now, but its logs as last read.
        disk.selfTests = ataSelfTests(*raw.ataSmart);
        if (raw.ataSmart->logs) {
            disk.errorLog = raw.ataSmart->logs->errors;
        }
    }
    disk.emmc = raw.emmc;
    disk.model = composeModel(raw);
    disk.vendor = raw.vendorName;

    const VellRawNVMeIdentifyData* identify = identifyOf(raw);
    const AtaIdentity* ataIdentify = ataIdentifyOf(raw);
    // The same for the firmware revision, of which an INQUIRY answer holds 4
    // bytes of 8. The serial stays the registry's: it is whole, and the
    // notifications know the disk by it.
    if (ataIdentify != nullptr && !ataIdentify->firmwareRevision.empty()) {
        disk.firmwareRevision = ataIdentify->firmwareRevision;
    } else if (!raw.firmwareRevision.empty()) {
        disk.firmwareRevision = raw.firmwareRevision;
    } else if (identify != nullptr) {
        disk.firmwareRevision = identify->firmwareRevision;
    }
    if (!raw.serialNumber.empty()) {
        disk.serialNumber = raw.serialNumber;
    } else if (identify != nullptr) {
        disk.serialNumber = identify->serialNumber;
    } else if (ataIdentify != nullptr) {
        disk.serialNumber = ataIdentify->serialNumber;
    }

    disk.id = !raw.bsdName.empty() ? raw.bsdName : disk.model + "-" + std::to_string(raw.sizeBytes);
    disk.bsdName = raw.bsdName;
    disk.sizeBytes = raw.sizeBytes;
    disk.mediumType = raw.mediumType;
    disk.nvmeRevision = raw.nvmeRevision;
    disk.arrays = raw.arrays;
    return disk;
}

MountedVolume makeMountedVolume(const VellRawVolumeSnapshot& raw) {
    MountedVolume volume;
    volume.id = !raw.mountPoint.empty() ? raw.mountPoint : raw.name;
    volume.name = raw.name;
    volume.mountPoint = raw.mountPoint;
    volume.formatDescription = raw.formatDescription;
    volume.containerKey = raw.containerKey;
    volume.totalBytes = raw.totalBytes;
    volume.availableBytes = raw.availableBytes;
    volume.isRootVolume = raw.isRootVolume;
    volume.stack = raw.stack;
    return volume;
}

// "disk12" gives 12, "disk+3" gives 3 and "disk-3" gives -3. "disk", "disk2s1" and "sda" give
// INT64_MAX, so such names tie and the model decides between them.
std::int64_t diskNumber(std::string_view bsdName) {
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    constexpr std::string_view kPrefix = "disk";
    if (!bsdName.starts_with(kPrefix)) {
        return kNone;
    }
    const std::string_view rest = bsdName.substr(kPrefix.size());
    std::string_view digits = rest;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) {
        digits.remove_prefix(1);
    }
    // Checks the part after the one sign taken off, so "disk+-3" is refused here, although
    // from_chars would accept the "-3".
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return kNone;
    }
    // from_chars takes a leading minus but no plus.
    const std::string_view number = negative ? rest : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits too large for 64 bits make from_chars report an error, and the name then counts as
    // having no number.
    if (error != std::errc{} || end != number.data() + number.size()) {
        return kNone;
    }
    return value;
}

bool diskPlacedBefore(const PhysicalDisk& a, const PhysicalDisk& b) {
    return placedBefore(sortKey(a), a, sortKey(b), b);
}

void sortDisks(std::vector<PhysicalDisk>& disks) {
    std::vector<SortItem> items;
    items.reserve(disks.size());
    for (PhysicalDisk& disk : disks) {
        SortKey key = sortKey(disk);
        items.push_back({std::move(key), std::move(disk)});
    }
    if (items.size() >= kStableSortThreshold) {
        // A sort needs a proper order, which the location rule is not
        // (external and unknown disks are not ranked against each other, yet
        // each is against its own kind): here they share one rank after the
        // internal disks and are ordered by the rest.
        std::stable_sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) {
            const bool internalA = a.disk.location == DiskLocation::internal;
            const bool internalB = b.disk.location == DiskLocation::internal;
            if (internalA != internalB) {
                return internalA;
            }
            return placedBeforeWithin(a.key, a.disk, b.key, b.disk);
        });
    } else {
        insertionSort(items);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        disks[i] = std::move(items[i].disk);
    }
}

PhysicalDisk makePhysicalDisk(const VellRawDiskSnapshot& raw,
                              const DriveKnowledgeLookup& knowledge) {
    PhysicalDisk disk = makePhysicalDisk(raw);
    if (!disk.ata) {
        return disk;
    }
    // The texts smartctl matches the database with: the identify data's.
    const std::optional<AtaIdentity>& identity = disk.ata->identity;
    const std::string& model = identity ? identity->modelNumber : raw.productName;
    const std::string& firmware = identity ? identity->firmwareRevision : raw.firmwareRevision;
    AtaDriveKind kind = ataDriveKind(*disk.ata);
    if (kind == AtaDriveKind::unknown && !identity) {
        kind = raw.mediumType == "Solid State"  ? AtaDriveKind::ssd
               : raw.mediumType == "Rotational" ? AtaDriveKind::hdd
                                                : AtaDriveKind::unknown;
    }
    disk.ata->drive = knowledge
                          ? knowledge(model, firmware, kind)
                          : resolveDriveKnowledge(ataBuiltInDefinitions(), nullptr, std::nullopt,
                                                  lookupAtaFacts(model, firmware), kind);
    return disk;
}

DiskListLoad NVMeIOKitDiskProvider::loadDisks() const {
    // A probe that cannot run or throws is a failure, not an empty machine:
    // the store keeps the list it has.
    if (!probe_) {
        return {{}, "no probe"};
    }
    try {
        const std::optional<std::vector<VellRawDiskSnapshot>> raw = probe_();
        if (!raw) {
            return {{}, std::string(kEnumerationFailed)};
        }
        DiskListLoad load;
        load.disks.reserve(raw->size());
        for (const VellRawDiskSnapshot& snapshot : *raw) {
            load.disks.push_back(makePhysicalDisk(snapshot, knowledge_));
        }
        sortDisks(load.disks);
        return load;
    } catch (const std::exception& error) {
        return {{}, std::string("the probe failed: ") + error.what()};
    } catch (...) {
        return {{}, "the probe failed"};
    }
}

}  // namespace korvane
