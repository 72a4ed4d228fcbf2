// korvane-probe-dump [--sysfs DIR] [--dev DIR] [--mountinfo FILE] [--registry] [--repeat N]
//                    [--as-user UID]
//
// Runs the physical disk probe over the live Linux machine (or another sysfs
// root) and prints its raw records as one JSON object: "disks" (what the
// provider receives) and, with --registry, "registry" (every entry with its
// class, parent and properties; loop, zram, nbd and ram disks, which the
// probe skips, appear only below a stacked device that sits on one). --repeat N probes N times and
// prints only the last result, for timing. --as-user UID (when started as root) first gives up root
// for that user and group id, to see what an ordinary user's probe reads. Exit status 0, 2 for a
// bad argument, 1 when the user cannot be taken on.
#include <grp.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/linux_platform.h"
#include "probe/physical_disk_probe.h"

namespace {

using nlohmann::json;
using namespace korvane;

// Each byte becomes two lower-case digits, high half first, with no separator: the bytes 0x0a 0xf3
// give "0af3". Both indexes stay within 0 to 15, so they cannot leave the digit table. Empty data
// gives an empty string.
std::string hexOf(const PropertyData& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : data) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Asks the value for one type after another and returns at the first that fits. Raw bytes are
// wrapped as {"$data": "0af3"}, so that a reader can tell them from a text that happens to look
// like hexadecimal.
json valueJSON(const PropertyValue& value) {
    if (const std::string* text = value.asText()) {
        return json(*text);
    }
    if (const auto boolean = value.asBoolean()) {
        return json(*boolean);
    }
    if (const auto number = value.asNumber()) {
        return json(*number);
    }
    if (const PropertyData* data = value.asData()) {
        return json{{"$data", hexOf(*data)}};
    }
    // Both an empty dictionary and a value that none of the accessors recognised end up as {}.
    json object = json::object();
    if (const PropertyDictionary* dictionary = value.asDictionary()) {
        for (const auto& [key, item] : *dictionary) {
            // Dictionaries nest, so each item goes through the same function again; the recursion
            // is as deep as the nesting.
            object[key] = valueJSON(item);
        }
    }
    return object;
}

// The braces decide the JSON shape: a list made up of pairs that start with a text becomes an
// object, while a pair of two numbers becomes an array. So every Lo/Hi counter is printed as [Lo,
// Hi], low half first, and the halves are not added up here.
json smartJSON(const VellRawNVMeSmartData& smart) {
    json out = {
        {"ok", smart.ok},
        {"errorMessage", smart.errorMessage ? json(*smart.errorMessage) : json(nullptr)},
        {"criticalWarning", smart.criticalWarning},
        {"temperatureKelvin", smart.temperatureKelvin},
        {"availableSpare", smart.availableSpare},
        {"availableSpareThreshold", smart.availableSpareThreshold},
        {"percentageUsed", smart.percentageUsed},
        {"dataUnitsRead", {smart.dataUnitsReadLo, smart.dataUnitsReadHi}},
        {"dataUnitsWritten", {smart.dataUnitsWrittenLo, smart.dataUnitsWrittenHi}},
        {"hostReadCommands", {smart.hostReadCommandsLo, smart.hostReadCommandsHi}},
        {"hostWriteCommands", {smart.hostWriteCommandsLo, smart.hostWriteCommandsHi}},
        {"controllerBusyTime", {smart.controllerBusyTimeLo, smart.controllerBusyTimeHi}},
        {"powerCycles", {smart.powerCyclesLo, smart.powerCyclesHi}},
        {"powerOnHours", {smart.powerOnHoursLo, smart.powerOnHoursHi}},
        {"unsafeShutdowns", {smart.unsafeShutdownsLo, smart.unsafeShutdownsHi}},
        {"mediaErrors", {smart.mediaErrorsLo, smart.mediaErrorsHi}},
        {"errorLogEntries", {smart.errorLogEntriesLo, smart.errorLogEntriesHi}},
        {"warningCompositeTempTime", smart.warningCompositeTempTime},
        {"criticalCompositeTempTime", smart.criticalCompositeTempTime},
        {"identify", nullptr},
    };
    // "identify" was set to null above and is replaced only when the controller's identity was
    // read, so the key is present either way.
    if (smart.identify) {
        const VellRawNVMeIdentifyData& id = *smart.identify;
        out["identify"] = {{"pciVendorID", id.pciVendorID},
                           {"modelNumber", id.modelNumber},
                           {"serialNumber", id.serialNumber},
                           {"firmwareRevision", id.firmwareRevision},
                           {"supportsTRIM", id.supportsTRIM},
                           {"supportsVolatileWriteCache", id.supportsVolatileWriteCache},
                           {"supportsFormatNVM", id.supportsFormatNVM},
                           {"numberOfNamespaces", id.numberOfNamespaces}};
    }
    return out;
}

// Null stands for "not known", which keeps it apart from a real zero or false.
template <typename Value>
json optionalJSON(const std::optional<Value>& value) {
    return value ? json(*value) : json(nullptr);
}

// Follows the pattern of smartJSON: optional fields turn into null and "identify" is filled in
// afterwards. The unit of an interpreted value is printed as the number of its enumerator, and
// only together with such a value, since a unit alone would say nothing. Reordering that
// enumeration therefore changes this output.
json ataJSON(const VellRawAtaSmartData& ata) {
    json attributes = json::array();
    for (const AtaAttribute& a : ata.attributes) {
        attributes.push_back(
            {{"id", a.id},
             {"flags", a.flags},
             {"current", a.current},
             {"worst", a.worst},
             {"threshold", optionalJSON(a.threshold)},
             {"raw", optionalJSON(a.raw)},
             {"pretty", optionalJSON(a.interpreted)},
             {"prettyUnit",
              a.interpreted ? json(static_cast<int>(a.interpretedUnit)) : json(nullptr)}});
    }
    json out = {
        {"source", ata.source},
        {"ok", ata.ok},
        {"errorMessage", optionalJSON(ata.errorMessage)},
        {"asleep", ata.asleep},
        {"updatedAt", optionalJSON(ata.updatedAt)},
        {"overallFailing", optionalJSON(ata.overallFailing)},
        {"identify", nullptr},
        {"attributes", attributes},
        {"udisksTemperatureKelvin", optionalJSON(ata.udisksTemperatureKelvin)},
        {"udisksPowerOnSeconds", optionalJSON(ata.udisksPowerOnSeconds)},
        {"udisksBadSectors", optionalJSON(ata.udisksBadSectors)},
        {"udisksAttributesFailing", optionalJSON(ata.udisksAttributesFailing)},
        {"udisksAttributesFailedInThePast", optionalJSON(ata.udisksAttributesFailedInThePast)},
        {"udisksSelfTestStatus", optionalJSON(ata.udisksSelfTestStatus)}};
    if (ata.identify) {
        const AtaIdentity& id = *ata.identify;
        out["identify"] = {{"modelNumber", id.modelNumber},
                           {"serialNumber", id.serialNumber},
                           {"firmwareRevision", id.firmwareRevision},
                           {"rotationRate", id.rotationRate},
                           {"logicalSectorSize", id.logicalSectorSize},
                           {"physicalSectorSize", id.physicalSectorSize},
                           {"ataMajorVersion", id.ataMajorVersion},
                           {"sataVersion", id.sataVersion},
                           {"supportsTRIM", id.supportsTRIM},
                           {"supportsNCQ", id.supportsNCQ},
                           {"smartSupported", id.smartSupported},
                           {"smartEnabled", id.smartEnabled}};
    }
    return out;
}

// Builds the nested lists first (layers inside volumes, then array ids) and puts them into one
// object at the end. The json type keeps its keys sorted, so the output is in alphabetical order
// and not in the order written here.
json diskJSON(const VellRawDiskSnapshot& disk) {
    json volumes = json::array();
    for (const VellRawVolumeSnapshot& volume : disk.mountedVolumes) {
        json layers = json::array();
        // The layers keep the order they have in the stack, since a JSON array, unlike an object,
        // is not sorted.
        for (const StackLayer& layer : volume.stack.layers) {
            layers.push_back(
                {{"kind", rawValue(layer.kind)}, {"device", layer.device}, {"name", layer.name}});
        }
        volumes.push_back({{"name", volume.name},
                           {"mountPoint", volume.mountPoint},
                           {"formatDescription", volume.formatDescription},
                           {"containerKey", volume.containerKey},
                           {"totalBytes", volume.totalBytes},
                           {"availableBytes", volume.availableBytes},
                           {"isRootVolume", volume.isRootVolume},
                           {"stackLayers", layers},
                           {"stackDisks", volume.stack.disks}});
    }
    // The arrays by id; korvane-report --format json gives them in full.
    json arrays = json::array();
    for (const DiskArray& array : disk.arrays) {
        arrays.push_back(array.id);
    }
    return {{"bsdName", disk.bsdName},
            {"productName", disk.productName},
            {"vendorName", disk.vendorName},
            {"firmwareRevision", disk.firmwareRevision},
            {"serialNumber", disk.serialNumber},
            {"mediumType", disk.mediumType},
            {"interconnect", disk.interconnect},
            {"location", disk.location},
            {"nvmeRevision", disk.nvmeRevision ? json(*disk.nvmeRevision) : json(nullptr)},
            {"isThunderboltOrUSB4", disk.isThunderboltOrUSB4},
            {"sizeBytes", disk.sizeBytes},
            {"nvmeSmartCapable", disk.nvmeSmartCapable},
            {"mountedVolumes", volumes},
            {"nvmeSmart", disk.nvmeSmart ? smartJSON(*disk.nvmeSmart) : json(nullptr)},
            {"ataSmart", disk.ataSmart ? ataJSON(*disk.ataSmart) : json(nullptr)},
            {"arrays", arrays}};
}

// Every entry in registry order, with the name of its parent.
json registryJSON(LinuxPlatform& platform) {
    // Works in two passes: the first collects all entry handles, the second reads and releases
    // them. Every handle that next() or parent() gives out is released exactly once in this
    // function.
    DeviceRegistry& registry = platform.registry();
    json entries = json::array();
    const RegistryIterator all = registry.matchingServices("IOService");
    std::vector<RegistryEntry> everything;
    // RegistryEntry::none marks the end of the iteration; it is not a handle and is never stored
    // or released.
    for (RegistryEntry entry = registry.next(all); entry != RegistryEntry::none;
         entry = registry.next(all)) {
        everything.push_back(entry);
    }
    // The iterator is finished with here, before the entries are read; the handles collected from
    // it are still in use until the end of their own turn in the loop below.
    registry.releaseIterator(all);
    for (RegistryEntry entry : everything) {
        json item = {{"class", registry.className(entry).value_or("")}};
        json properties = json::object();
        // Only these keys are looked up, so a new registry property stays out of the dump until
        // its name is added. A key the entry does not have is left out rather than printed as
        // null.
        for (const char* key :
             {"BSD Name", "Whole", "Size", "Device Characteristics", "Protocol Characteristics",
              "NVMe SMART Capable", "NVMe Revision Supported", "PCI-Thunderbolt",
              "Linux Device Name", "Linux Subsystem", "Device Mapper Name", "Device Mapper UUID"}) {
            if (const auto value = registry.property(entry, key)) {
                properties[key] = valueJSON(*value);
            }
        }
        item["properties"] = properties;
        const RegistryEntry parent = registry.parent(entry);
        if (parent != RegistryEntry::none) {
            const auto parentName = registry.property(parent, "Linux Device Name");
            const auto parentBSD = registry.property(parent, "BSD Name");
            // The pointer refers into one of the two optionals above, so it must not be used after
            // this block. "BSD Name" wins over "Linux Device Name"; the second counts only when
            // the first is absent. A parent with neither, or whose chosen name is not a text, is
            // shown as "?".
            const PropertyValue* name = parentBSD    ? &*parentBSD
                                        : parentName ? &*parentName
                                                     : nullptr;
            item["parent"] = name != nullptr && name->asText() ? json(*name->asText()) : json("?");
            registry.releaseEntry(parent);
        } else {
            // Null means that the entry has no parent at all, unlike "?", which means a parent
            // without a usable name.
            item["parent"] = nullptr;
        }
        entries.push_back(item);
        registry.releaseEntry(entry);
    }
    return entries;
}

// Accepts a whole decimal number above zero. For "3x" the conversion stops at the x, so end is not
// the end of the text and the result is false; "0" and "-2" convert but fail the last test, and a
// number too large for int sets error. count may already be changed when false is returned, so the
// caller must not go on with it.
bool parseCount(std::string_view text, int& count) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    return error == std::errc() && end == text.data() + text.size() && count > 0;
}

}  // namespace

int main(int argc, char** argv) {
    LinuxPlatformOptions options;
    bool withRegistry = false;
    int repeat = 1;
    int asUser = -1;
    // The views point into argv, which lives as long as the process; a value is copied into a
    // std::string only where the options keep it.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Tested before every ++i below, so that an option at the very end of the line cannot read
        // past the list.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--sysfs" && hasValue) {
            options.sysfsRoot = std::string(args[++i]);
        } else if (arg == "--dev" && hasValue) {
            options.devRoot = std::string(args[++i]);
        } else if (arg == "--mountinfo" && hasValue) {
            options.mountInfoPath = std::string(args[++i]);
        } else if (arg == "--registry") {
            withRegistry = true;
        } else if (arg == "--repeat" && hasValue && parseCount(args[++i], repeat)) {
        } else if (arg == "--as-user" && hasValue && parseCount(args[++i], asUser)) {
        } else {
            // Reached by an unknown option, by an option without its value and by a bad number.
            // --repeat and --as-user do their parsing inside the condition and need no body; when
            // parseCount fails, the chain simply runs on to this branch.
            std::fputs(
                "usage: korvane-probe-dump [--sysfs DIR] [--dev DIR] [--mountinfo FILE]"
                " [--registry] [--repeat N] [--as-user UID]\n",
                stderr);
            return 2;
        }
    }
    // -1 means that the option was not given. parseCount lets only positive numbers through, so
    // user 0 cannot be asked for.
    if (asUser > 0) {
        const auto id = static_cast<uid_t>(asUser);
        // The order matters: dropping the supplementary groups and changing the group both need
        // the privileges that setuid() gives up, so setuid() comes after them. The last call tries
        // to become root again; if that succeeds, the privileges were not really dropped and the
        // run ends. All of this has to happen before the first probe, which would otherwise read
        // with root's rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(id)) != 0 ||
            ::setuid(id) != 0 || ::setuid(0) == 0) {
            std::perror("korvane-probe-dump: --as-user");
            return 1;
        }
    }
    std::vector<VellRawDiskSnapshot> disks;
    // repeat is at least 1, so the probe runs at least once. Each pass builds a probe from the
    // options and calls it, so the set-up is part of the time measured.
    for (int run = 0; run < repeat; ++run) {
        std::optional<std::vector<VellRawDiskSnapshot>> probed = makeLinuxProbe(options)();
        // No value means that the enumeration failed, and one failed pass ends the whole run. A
        // machine without disks gives an empty list instead, which is printed as "disks": [] with
        // status 0.
        if (!probed) {
            std::fputs("korvane-probe-dump: the disks could not be enumerated\n", stderr);
            return 1;
        }
        disks = std::move(*probed);
    }
    json out = {{"disks", json::array()}};
    for (const VellRawDiskSnapshot& disk : disks) {
        out["disks"].push_back(diskJSON(disk));
    }
    if (withRegistry) {
        // This is a second look at the machine through a platform object of its own, taken after
        // the probing. A disk plugged in or removed in between can therefore show up in only one
        // of "disks" and "registry".
        LinuxPlatform platform(options);
        out["registry"] = registryJSON(platform);
        out["volumeCount"] = platform.volumes().mountedVolumeURLs().size();
        out["malformedMountLines"] = platform.volumes().malformedLines();
    }
    // Texts from sysfs may be any bytes: replace what is not UTF-8.
    // stdio rather than iostreams: their set-up alone is a tenth of a run.
    const std::string text = out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    // Output to stdout is buffered, so a full disk may show only when the buffer is flushed.
    // Without the fflush() test such a run would still end with status 0.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::perror("korvane-probe-dump: writing the output");
        return 1;
    }
    return 0;
}
