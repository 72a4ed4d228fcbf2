#include "probe/disk_provider.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "model/text_rules.h"

namespace korvane {

namespace {

constexpr std::string_view kUnknownDisk = "Unknown Disk";
// From this many disks up the list is merge sorted; below, insertion sorted.
constexpr std::size_t kMergeSortThreshold = 64;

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

DiskInterconnect interconnectFromRaw(const std::string& raw, DiskLocation location,
                                     bool thunderboltOrUSB4) {
    if (raw == "Apple Fabric") {
        return DiskInterconnect::appleFabricNVMe();
    }
    if (raw == "PCI-Express") {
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
    if (!text.starts_with(prefix)) {
        return false;
    }
    if (text.size() == prefix.size()) {
        return true;
    }
    const auto following = static_cast<unsigned char>(text[prefix.size()]);
    // An ASCII character never extends the cluster before it, except LF after CR.
    if (following < 0x80 && !(following == '\n' && prefix.back() == '\r')) {
        return true;
    }
    return graphemePrefix(text, graphemeCount(prefix)) == prefix;
}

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
    std::string base;
    if (!raw.productName.empty()) {
        base = raw.productName;
    } else if (const VellRawNVMeIdentifyData* identify = identifyOf(raw)) {
        base = identify->modelNumber;
    } else if (const AtaIdentity* ata = ataIdentifyOf(raw)) {
        base = ata->modelNumber;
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
        s.criticalCompositeTempKelvin = raw.identify->criticalCompositeTemperatureKelvin;
    }
    return s;
}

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

// A disk with its disk number worked out once, for the sorts below.
struct SortItem {
    std::int64_t number;
    PhysicalDisk disk;
};

bool placedBefore(const SortItem& a, const SortItem& b) {
    if (a.disk.location != b.disk.location) {
        return a.disk.location == DiskLocation::internal;
    }
    if (a.number != b.number) {
        return a.number < b.number;
    }
    return localizedStandardCompare(a.disk.model, b.disk.model) < 0;
}

// Each item moves towards the front past every neighbour it is placed before
// and stops at the first one it is not placed before.
void insertionSort(std::vector<SortItem>& items) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        for (std::size_t j = i; j > 0 && placedBefore(items[j], items[j - 1]); --j) {
            std::swap(items[j], items[j - 1]);
        }
    }
}

// Top-down merge sort; an item of the right half goes first only when it is
// placed before the left one, so equal items keep their order.
void mergeSort(std::vector<SortItem>& items, std::size_t begin, std::size_t end,
               std::vector<SortItem>& scratch) {
    if (end - begin < 2) {
        return;
    }
    const std::size_t middle = begin + (end - begin) / 2;
    mergeSort(items, begin, middle, scratch);
    mergeSort(items, middle, end, scratch);
    scratch.clear();
    std::size_t left = begin;
    std::size_t right = middle;
    while (left < middle && right < end) {
        if (placedBefore(items[right], items[left])) {
            scratch.push_back(std::move(items[right++]));
        } else {
            scratch.push_back(std::move(items[left++]));
        }
    }
    while (left < middle) {
        scratch.push_back(std::move(items[left++]));
    }
    while (right < end) {
        scratch.push_back(std::move(items[right++]));
    }
    for (std::size_t k = 0; k < scratch.size(); ++k) {
        items[begin + k] = std::move(scratch[k]);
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
    disk.model = composeModel(raw);
    disk.vendor = raw.vendorName;

    const VellRawNVMeIdentifyData* identify = identifyOf(raw);
    const AtaIdentity* ataIdentify = ataIdentifyOf(raw);
    if (!raw.firmwareRevision.empty()) {
        disk.firmwareRevision = raw.firmwareRevision;
    } else if (identify != nullptr) {
        disk.firmwareRevision = identify->firmwareRevision;
    } else if (ataIdentify != nullptr) {
        disk.firmwareRevision = ataIdentify->firmwareRevision;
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
    return volume;
}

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
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return kNone;
    }
    // from_chars takes a leading minus but no plus.
    const std::string_view number = negative ? rest : digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) {
        return kNone;
    }
    return value;
}

bool diskPlacedBefore(const PhysicalDisk& a, const PhysicalDisk& b) {
    if (a.location != b.location) {
        return a.location == DiskLocation::internal;
    }
    const std::int64_t numberA = diskNumber(a.bsdName);
    const std::int64_t numberB = diskNumber(b.bsdName);
    if (numberA != numberB) {
        return numberA < numberB;
    }
    return localizedStandardCompare(a.model, b.model) < 0;
}

void sortDisks(std::vector<PhysicalDisk>& disks) {
    std::vector<SortItem> items;
    items.reserve(disks.size());
    for (PhysicalDisk& disk : disks) {
        const std::int64_t number = diskNumber(disk.bsdName);
        items.push_back({number, std::move(disk)});
    }
    if (items.size() >= kMergeSortThreshold) {
        std::vector<SortItem> scratch;
        scratch.reserve(items.size());
        mergeSort(items, 0, items.size(), scratch);
    } else {
        insertionSort(items);
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        disks[i] = std::move(items[i].disk);
    }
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
            load.disks.push_back(makePhysicalDisk(snapshot));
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
