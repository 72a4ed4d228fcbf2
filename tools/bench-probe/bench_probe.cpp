// How the probe and the provider grow with the machine: generated recorded
// machines with N disks and 10 N volumes (NVMe disks with an APFS-like
// container of ten volumes each, every fourth disk a USB disk with plain
// partitions), probed and converted as loadDisks does.
//
//   korvane_bench_probe --benchmark_filter=Probe
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "probe/disk_provider.h"
#include "probe/physical_disk_probe.h"
#include "probe/recorded/recorded_machine.h"

namespace korvane {
namespace {

using Json = nlohmann::json;

constexpr int kVolumesPerDisk = 10;

std::string hexBytes(std::size_t count, unsigned seed) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned value = (seed * 31U + static_cast<unsigned>(i) * 7U) & 0xFFU;
        static constexpr char kDigits[] = "0123456789abcdef";
        text += kDigits[value >> 4U];
        text += kDigits[value & 0xFU];
        text += ' ';
    }
    return text;
}

Json media(const std::string& id, const std::string& parent, const std::string& bsdName,
           bool whole) {
    return {{"id", id},
            {"class", "IOMedia"},
            {"parent", parent},
            {"properties", {{"Whole", whole}, {"BSD Name", bsdName}, {"Size", 1'000'204'886'016}}}};
}

// A recorded machine of `disks` disks with ten volumes each, as JSON text.
std::string generateMachine(int disks) {
    Json entries = Json::array();
    Json volumes = Json::array();
    entries.push_back({{"id", "root"}, {"class", "IOPCIBridge"}, {"parent", nullptr}});
    for (int n = 0; n < disks; ++n) {
        const std::string d = std::to_string(n);
        const std::string disk = "disk" + d;
        const bool usb = n % 4 == 3;
        const std::string port = "port" + d;
        entries.push_back({{"id", port},
                           {"class", usb ? "IOUSBHostDevice" : "IOPCI2PCIBridge"},
                           {"parent", "root"},
                           {"properties", {{"NVMe Revision Supported", "1.4"}}}});
        Json device = {{"Product Name", "Bench SSD " + d + "   "},
                       {"Vendor Name", "Bench"},
                       {"Serial Number", "  SN" + d + "  "},
                       {"Product Revision Level", "1.0"},
                       {"Medium Type", "Solid State"}};
        Json properties = {
            {"Protocol Characteristics",
             {{"Physical Interconnect", usb ? "USB" : "PCI-Express"},
              {"Physical Interconnect Location", n % 2 == 0 ? "Internal" : "External"}}},
            {"Device Characteristics", device}};
        Json block = {{"id", "bsd" + d},
                      {"class", "IOBlockStorageDevice"},
                      {"parent", port},
                      {"properties", properties}};
        if (!usb) {
            block["properties"]["NVMe SMART Capable"] = true;
            block["nvme"] = {{"smartLog", hexBytes(512, static_cast<unsigned>(n))},
                             {"identifyData", hexBytes(600, static_cast<unsigned>(n) + 1U)}};
        }
        entries.push_back(block);
        entries.push_back(media("media" + d, "bsd" + d, disk, true));
        entries.push_back(
            {{"id", "scheme" + d}, {"class", "IOPartitionScheme"}, {"parent", "media" + d}});
        entries.push_back(media("part" + d, "scheme" + d, disk + "s1", false));
        const std::string container = "container" + d;
        if (!usb) {
            entries.push_back({{"id", container},
                               {"class", "AppleAPFSContainer"},
                               {"parent", "part" + d},
                               {"properties", {{"UUID", "UUID-" + d}}}});
        }
        for (int v = 0; v < kVolumesPerDisk; ++v) {
            const std::string bsdName =
                usb ? disk + "s" + std::to_string(v + 2)
                    : "disk" + std::to_string(1000 + n) + "s" + std::to_string(v + 1);
            entries.push_back(media("vol" + d + "-" + std::to_string(v),
                                    usb ? "scheme" + d : container, bsdName, false));
            const bool root = n == 0 && v == 0;
            volumes.push_back(
                {{"path", root ? "/" : "/Volumes/Data " + d + "-" + std::to_string(v)},
                 {"name", "Data " + std::to_string(v)},
                 {"format", usb ? "ExFAT" : "APFS"},
                 {"total", 1'000'000'000'000},
                 {"available", 400'000'000'000},
                 {"availableImportant", 450'000'000'000},
                 {"bsdName", bsdName}});
        }
    }
    const Json document = {{"format", "korvane-machine/1"},
                           {"superclasses",
                            {{"IOPCIBridge", "IOService"},
                             {"IOPCI2PCIBridge", "IOPCIBridge"},
                             {"IOUSBHostDevice", "IOService"},
                             {"IOPartitionScheme", "IOService"}}},
                           {"entries", entries},
                           {"volumes", volumes}};
    return document.dump();
}

std::shared_ptr<const RecordedMachine> loadGenerated(int disks) {
    MachineLoadResult result = parseRecordedMachine(generateMachine(disks), "generated");
    if (const auto* error = std::get_if<MachineLoadError>(&result)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return nullptr;
    }
    return std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(result)));
}

// What a refresh costs on the probe queue: the probe and the provider.
void BM_ProbeAndProvider(benchmark::State& state) {
    const int disks = static_cast<int>(state.range(0));
    const auto machine = loadGenerated(disks);
    if (!machine) {
        state.SkipWithError("generated machine refused");
        return;
    }
    const NVMeIOKitDiskProvider provider(makeRecordedProbe(machine));
    std::size_t listed = 0;
    std::size_t volumes = 0;
    for (auto _ : state) {
        const std::vector<PhysicalDisk> result = provider.loadDisks().disks;
        listed = result.size();
        volumes = 0;
        for (const PhysicalDisk& disk : result) {
            volumes += disk.mountedVolumes.size();
        }
        benchmark::DoNotOptimize(result.data());
    }
    if (listed != static_cast<std::size_t>(disks) ||
        volumes != static_cast<std::size_t>(disks * kVolumesPerDisk)) {
        state.SkipWithError("the probe lost disks or volumes");
    }
    state.counters["disks"] = static_cast<double>(listed);
    state.counters["volumes"] = static_cast<double>(volumes);
    state.SetComplexityN(disks);
    state.SetItemsProcessed(state.iterations() * disks);
}
BENCHMARK(BM_ProbeAndProvider)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The probe alone, without conversion and sorting.
void BM_ProbeOnly(benchmark::State& state) {
    const int disks = static_cast<int>(state.range(0));
    const auto machine = loadGenerated(disks);
    if (!machine) {
        state.SkipWithError("generated machine refused");
        return;
    }
    for (auto _ : state) {
        RecordedPlatform platform(*machine);
        const auto raw = VellIOKitBridge::probeAllPhysicalDisks(platform.platform());
        benchmark::DoNotOptimize(&raw);
    }
    state.SetComplexityN(disks);
}
BENCHMARK(BM_ProbeOnly)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Loading the machine file (parse and checks), for comparison.
void BM_LoadMachine(benchmark::State& state) {
    const std::string text = generateMachine(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MachineLoadResult result = parseRecordedMachine(text, "generated");
        benchmark::DoNotOptimize(&result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadMachine)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace korvane

BENCHMARK_MAIN();
