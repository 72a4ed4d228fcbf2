// How the probe and the provider grow with the machine: generated recorded
// machines with N disks and 10 N volumes (NVMe disks with an APFS-like
// container of ten volumes each, every fourth disk a USB disk with plain
// partitions), probed and converted as loadDisks does. And the live Linux
// probe over a generated sysfs tree of 20 disks and 10 arrays, with and
// without the walk down the storage stacks (scripts/measure-stacks counts
// its instructions).
//
//   korvane_bench_probe --benchmark_filter=Probe
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "platform/linux/linux_platform.h"
#include "probe/disk_provider.h"
#include "probe/physical_disk_probe.h"
#include "probe/recorded/recorded_machine.h"

namespace korvane {
namespace {

using Json = nlohmann::json;

// Shared by the generator and by the expected totals in BM_ProbeAndProvider, so changing it moves
// both together. The partition that carries the APFS container is extra and not counted here.
constexpr int kVolumesPerDisk = 10;

// Repeatable filler instead of random bytes, so every run parses the same text. Each byte becomes
// two lowercase hex digits and a space, also after the last one: seed 1 starts "1f 26 ". A count
// of 0 gives an empty string.
std::string hexBytes(std::size_t count, unsigned seed) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // The mask wraps the sum to one byte, which keeps both digit lookups below 16. With seed 8
        // the second byte is 248 + 7 = 255, "ff", and the third is 262, which wraps to "06".
        const unsigned value = (seed * 31U + static_cast<unsigned>(i) * 7U) & 0xFFU;
        static constexpr char kDigits[] = "0123456789abcdef";
        text += kDigits[value >> 4U];
        text += kDigits[value & 0xFU];
        text += ' ';
    }
    return text;
}

// One IOMedia entry, used for whole disks, partitions and APFS volumes alike; only `whole` and the
// BSD name tell them apart. `parent` is the id of another entry, and all media get the same size.
Json media(const std::string& id, const std::string& parent, const std::string& bsdName,
           bool whole) {
    // A braced list becomes a JSON object only when each element is a pair that starts with a
    // string; any other element would turn the whole list into an array.
    return {{"id", id},
            {"class", "IOMedia"},
            {"parent", parent},
            {"properties", {{"Whole", whole}, {"BSD Name", bsdName}, {"Size", 1'000'204'886'016}}}};
}

// A recorded machine of `disks` disks with ten volumes each, as JSON text.
std::string generateMachine(int disks) {
    Json entries = Json::array();
    Json volumes = Json::array();
    // The single top of the tree: its parent is JSON null, and each port below names it as parent.
    entries.push_back({{"id", "root"}, {"class", "IOPCIBridge"}, {"parent", nullptr}});
    for (int n = 0; n < disks; ++n) {
        const std::string d = std::to_string(n);
        const std::string disk = "disk" + d;
        // Disks 3, 7, 11 and so on are USB, so 20 disks make 15 NVMe and 5 USB.
        const bool usb = n % 4 == 3;
        const std::string port = "port" + d;
        entries.push_back({{"id", port},
                           {"class", usb ? "IOUSBHostDevice" : "IOPCI2PCIBridge"},
                           {"parent", "root"},
                           {"properties", {{"NVMe Revision Supported", "1.4"}}}});
        // The product name and the serial number carry padding spaces on purpose of shape: disk 0
        // has "Bench SSD 0   " and "  SN0  ".
        Json device = {{"Product Name", "Bench SSD " + d + "   "},
                       {"Vendor Name", "Bench"},
                       {"Serial Number", "  SN" + d + "  "},
                       {"Product Revision Level", "1.0"},
                       {"Medium Type", "Solid State"}};
        // Even disks are internal and odd ones external. The USB disks have the numbers 4k + 3,
        // which are odd, so they all come out external.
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
            // `block` already holds its own copy of `properties`, so the flag has to be set
            // through `block`; a change to `properties` here would be lost.
            block["properties"]["NVMe SMART Capable"] = true;
            // The seed makes neighbouring disks differ. Multiplying by 31 gives 256 different
            // starting bytes, after which the patterns repeat.
            block["nvme"] = {{"smartLog", hexBytes(512, static_cast<unsigned>(n))},
                             {"identifyData", hexBytes(600, static_cast<unsigned>(n) + 1U)}};
        }
        // Pushed only now because push_back copies: the NVMe part must be in `block` already.
        // Entries go in from the top down, each parent before its children.
        entries.push_back(block);
        entries.push_back(media("media" + d, "bsd" + d, disk, true));
        entries.push_back(
            {{"id", "scheme" + d}, {"class", "IOPartitionScheme"}, {"parent", "media" + d}});
        // This partition takes the name s1 on every disk, which is why the USB volumes below start
        // at s2.
        entries.push_back(media("part" + d, "scheme" + d, disk + "s1", false));
        const std::string container = "container" + d;
        // On NVMe disks the volumes hang below a container in s1; on USB disks they are partitions
        // beside s1, directly under the scheme, and no container is written.
        if (!usb) {
            entries.push_back({{"id", container},
                               {"class", "AppleAPFSContainer"},
                               {"parent", "part" + d},
                               {"properties", {{"UUID", "UUID-" + d}}}});
        }
        for (int v = 0; v < kVolumesPerDisk; ++v) {
            // The container's volumes use a disk number of their own, offset by 1000 to stay clear
            // of the physical names as long as there are at most 1000 disks. The first volume of
            // disk 2 is disk1002s1, that of USB disk 3 is disk3s2.
            const std::string bsdName =
                usb ? disk + "s" + std::to_string(v + 2)
                    : "disk" + std::to_string(1000 + n) + "s" + std::to_string(v + 1);
            entries.push_back(media("vol" + d + "-" + std::to_string(v),
                                    usb ? "scheme" + d : container, bsdName, false));
            // Exactly one volume of the machine is mounted at "/", the first one of disk 0; the
            // next is "/Volumes/Data 0-1".
            const bool root = n == 0 && v == 0;
            // The volume list refers to the entries by BSD name alone, so `bsdName` must be the
            // very string given to media() above.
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

// Turns the generated text into a machine through the same parser as BM_LoadMachine. A refusal is
// printed to stderr and comes back as null, which callers must check before they dereference it.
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
    // Built once, outside the timed loop; what repeats is loadDisks(). Releasing each result and
    // adding up its volumes happen inside the loop and count towards the time.
    const NVMeIOKitDiskProvider provider(makeRecordedProbe(machine));
    std::size_t listed = 0;
    std::size_t volumes = 0;
    for (auto _ : state) {
        const std::vector<PhysicalDisk> result = provider.loadDisks().disks;
        listed = result.size();
        // Reset in every iteration, so after the loop the total is that of the last run alone, 200
        // for 20 disks, and not a sum over the runs.
        volumes = 0;
        for (const PhysicalDisk& disk : result) {
            volumes += disk.mountedVolumes.size();
        }
        benchmark::DoNotOptimize(result.data());
    }
    // Guards the measurement: a probe that drops entries would look fast. For 50 disks it must
    // list 50 disks and 500 volumes, or the run is reported as an error.
    if (listed != static_cast<std::size_t>(disks) ||
        volumes != static_cast<std::size_t>(disks * kVolumesPerDisk)) {
        state.SkipWithError("the probe lost disks or volumes");
    }
    state.counters["disks"] = static_cast<double>(listed);
    state.counters["volumes"] = static_cast<double>(volumes);
    state.SetComplexityN(disks);
    // Gives the throughput in disks per second, which should stay level across the sizes if the
    // cost is linear.
    state.SetItemsProcessed(state.iterations() * disks);
}
// The sizes span a factor of 20, so the linear fit has enough spread to show growth that is
// steeper than linear.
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
        // Made inside the loop, so its construction is part of the measured time, unlike the
        // generated machine, which is only read.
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
    // The text is generated once, before timing; the loop covers parsing and the release of the
    // parsed result.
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

// ---------------------------------------------------------------------------
// The live Linux probe over a generated sysfs tree: 20 virtio disks with two
// partitions each; ten MD RAID 1 arrays over the first partitions of pairs,
// each holding LUKS and in it an LVM volume with a mounted file system; the
// second partition of every disk mounted as it is.

namespace fs = std::filesystem;

// The disk names append one letter to "vd", so this must not exceed 26; 20 disks run from vda to
// vdt.
constexpr int kTreeDisks = 20;
// Array k uses disks 2k and 2k + 1, so twice this number must not exceed kTreeDisks. The generated
// dm UUIDs end in k as one digit, which keeps their length constant only up to ten arrays.
constexpr int kTreeArrays = 10;

// Creates missing parent folders, replaces an existing file and ends the text with a newline, so
// "" leaves a file with just a newline. The temporary stream closes before the function returns,
// so the content can be read at once.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << text << '\n';
}

// The target is stored as given and may not exist yet; a relative one is resolved from the folder
// that holds the link. An existing link makes create_symlink throw, so each link may be written
// only once per tree.
void writeLink(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

// A block device's folder (relative to root), its attributes and the links
// that name it.
void writeBlock(const fs::path& root, const std::string& name, const std::string& folder,
                const std::string& dev, bool whole, std::uint64_t sectors) {
    const fs::path dir = root / folder;
    writeText(dir / "uevent",
              "MAJOR=0\nMINOR=0\nDEVNAME=" + name + "\nDEVTYPE=" + (whole ? "disk" : "partition"));
    writeText(dir / "dev", dev);
    // sysfs counts sizes in sectors of 512 bytes, whatever the disk's own block size:
    // 4,000,000,000 sectors are 2.048 TB.
    writeText(dir / "size", std::to_string(sectors));
    writeLink(dir / "subsystem", root / "class/block");
    // Both this link and the one below lie two folders under root, hence "../.."; the one in
    // block/ lies one folder down and needs a single "..".
    writeLink(root / "class/block" / name, fs::path("../..") / folder);
    writeLink(root / "dev/block" / dev, fs::path("../..") / folder);
    if (whole) {
        writeText(dir / "removable", "0");
        writeText(dir / "queue/rotational", "1");
        writeLink(root / "block" / name, fs::path("..") / folder);
    }
}

// Writes the tree below root and returns its mount table.
std::string writeArrayTree(const fs::path& root) {
    // The subsystem links written below point at these two folders, which nothing else creates.
    fs::create_directories(root / "class/pci");
    fs::create_directories(root / "class/virtio");
    std::string mounts;
    // Runs on through both loops so that no mount ID repeats: 30 to 49 for the plain partitions,
    // 50 to 59 for the array volumes.
    int mountID = 30;
    std::vector<std::string> disks;
    for (int n = 0; n < kTreeDisks; ++n) {
        const std::string name = std::string("vd") + static_cast<char>('a' + n);
        disks.push_back(name);
        char slot[8];
        // Two hex digits, from "08" for the first disk to "1b" for the twentieth.
        std::snprintf(slot, sizeof slot, "%02x", 8 + n);
        const std::string function = "devices/pci0000:00/0000:00:" + std::string(slot) + ".0";
        const std::string virtio = function + "/virtio" + std::to_string(n);
        writeText(root / "devices/pci0000:00/uevent", "");
        writeText(root / function / "uevent", "DRIVER=virtio-pci");
        writeText(root / function / "class", "0x010000");
        if (!fs::exists(root / function / "subsystem")) {
            writeLink(root / function / "subsystem", root / "class/pci");
        }
        writeText(root / virtio / "uevent", "DRIVER=virtio_blk");
        writeText(root / virtio / "vendor", "0x1af4");
        writeLink(root / virtio / "subsystem", root / "class/virtio");
        const std::string disk = virtio + "/block/" + name;
        // Sixteen minors per disk leave room for its partitions: disk 3 is 254:48 and its
        // partitions are 254:49 and 254:50.
        const int minor = 16 * n;
        writeBlock(root, name, disk, "254:" + std::to_string(minor), true, 4'000'000'000);
        writeText(root / disk / "serial", "KVBENCH" + std::to_string(n));
        // Resolved from the disk's folder, the three steps up lead through block and the virtio
        // folder to the PCI function, and the name leads back down to the virtio device.
        writeLink(root / disk / "device", "../../../virtio" + std::to_string(n));
        for (int p = 1; p <= 2; ++p) {
            const std::string partition = name + std::to_string(p);
            writeBlock(root, partition, disk + "/" + partition, "254:" + std::to_string(minor + p),
                       false, 2'000'000'000);
            writeText(root / disk / partition / "partition", std::to_string(p));
        }
        // One line in the mountinfo format, for vda "30 1 254:2 / /mnt/vda rw - ext4 /dev/vda2
        // rw". The device number must equal the one given to writeBlock. Partition 1 gets no mount
        // because it goes into an array.
        mounts += std::to_string(mountID++) + " 1 254:" + std::to_string(minor + 2) + " / /mnt/" +
                  name + " rw - ext4 /dev/" + name + "2 rw\n";
    }
    for (int k = 0; k < kTreeArrays; ++k) {
        const std::string md = "md" + std::to_string(k);
        const std::string folder = "devices/virtual/block/" + md;
        writeBlock(root, md, folder, "9:" + std::to_string(k), true, 1'999'000'000);
        const std::pair<const char*, const char*> state[] = {
            {"level", "raid1"},   {"raid_disks", "2"},     {"array_state", "clean"},
            {"degraded", "0"},    {"sync_action", "idle"}, {"sync_completed", "none"},
            {"mismatch_cnt", "0"}};
        for (const auto& [file, value] : state) {
            writeText(root / folder / "md" / file, value);
        }
        for (int m = 0; m < 2; ++m) {
            // Array 0 takes vda1 and vdb1, array 3 takes vdg1 and vdh1; no disk serves two arrays.
            const std::string member = disks[static_cast<std::size_t>(2 * k + m)] + "1";
            const fs::path target = root / "class/block" / member;
            // canonical() follows the class link to the real device folder and throws if it is
            // absent, so the disk loop has to run before this one.
            writeLink(root / folder / "slaves" / member, fs::canonical(target));
            const fs::path memberFolder = root / folder / "md" / ("dev-" + member);
            writeLink(memberFolder / "block", fs::canonical(target));
            writeText(memberFolder / "state", "in_sync");
            writeText(memberFolder / "slot", std::to_string(m));
            writeText(memberFolder / "errors", "0");
        }
        // Each array takes two consecutive dm numbers, even for the LUKS layer and odd for the LVM
        // volume on it: array 3 has dm-6 and dm-7. The minors of major 253 follow the same
        // numbers.
        const std::string crypt = "dm-" + std::to_string(2 * k);
        const std::string lvm = "dm-" + std::to_string(2 * k + 1);
        writeBlock(root, crypt, "devices/virtual/block/" + crypt, "253:" + std::to_string(2 * k),
                   true, 1'998'000'000);
        writeText(root / "devices/virtual/block" / crypt / "dm/name", md + "_crypt");
        writeText(root / "devices/virtual/block" / crypt / "dm/uuid",
                  "CRYPT-LUKS2-0ee2e9b0350f493585f3c3e846429fa" + std::to_string(k) + "-" + md +
                      "_crypt");
        // The slaves links build the stack from the top down: the LVM volume names the LUKS
        // device, which names the array, which names its two partitions. From the slaves folder,
        // "../.." is devices/virtual/block.
        writeLink(root / "devices/virtual/block" / crypt / "slaves" / md, "../../" + md);
        writeBlock(root, lvm, "devices/virtual/block/" + lvm, "253:" + std::to_string(2 * k + 1),
                   true, 1'990'000'000);
        writeText(root / "devices/virtual/block" / lvm / "dm/name",
                  "vg" + std::to_string(k) + "-home");
        writeText(root / "devices/virtual/block" / lvm / "dm/uuid",
                  "LVM-eWR5SF5L9UDjXXy2hTc35GJgEq04tBkPJ9T1mxK5y0qKBgtCiLF6waIlAojDv2c" +
                      std::to_string(k));
        writeLink(root / "devices/virtual/block" / lvm / "slaves" / crypt, "../../" + crypt);
        // Only the top layer is mounted, so the way from this file system to its disks exists
        // solely in the slaves links.
        mounts += std::to_string(mountID++) + " 1 253:" + std::to_string(2 * k + 1) + " / /srv/" +
                  md + " rw - ext4 /dev/mapper/vg" + std::to_string(k) + "-home rw\n";
    }
    return mounts;
}

// Owns a temporary folder with the generated tree and the options that point the platform into it.
// The options hold paths into that folder, so the object must outlive every probe made with them,
// and ready() has to be checked before they are used.
class ArrayTree {
  public:
    ArrayTree() {
        std::string pattern = (fs::temp_directory_path() / "korvane-bench-XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern` itself, so on success the string holds the
        // real folder name. An empty base_ marks failure.
        base_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
        if (base_.empty()) {
            return;
        }
        options_.sysfsRoot = base_ / "sys";
        options_.devRoot = base_ / "dev";
        options_.mountInfoPath = base_ / "mountinfo";
        // The inner call writes the whole tree first and returns the mount table, which then
        // becomes the mountinfo file.
        writeText(options_.mountInfoPath, writeArrayTree(options_.sysfsRoot));
        options_.labels = std::make_shared<linux_platform::FixedFileSystemLabels>(
            std::map<std::string, std::string, std::less<>>{});
        // Answers with the same figures for any path, since the mount points under /mnt and /srv
        // are named in the table but never created.
        options_.volumeSpace = [](const std::string&) {
            return std::optional(linux_platform::VolumeSpace{1'000'000'000'000, 400'000'000'000});
        };
        options_.nvmeHelper.reset();
    }
    ~ArrayTree() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // remove_all deletes symbolic links themselves and does not follow them.
        std::error_code error;
        fs::remove_all(base_, error);
    }
    // A copy would share the folder, and the first destructor to run would delete it under the
    // other object.
    ArrayTree(const ArrayTree&) = delete;
    ArrayTree& operator=(const ArrayTree&) = delete;
    bool ready() const { return !base_.empty(); }
    const LinuxPlatformOptions& options() const { return options_; }

  private:
    fs::path base_;
    LinuxPlatformOptions options_;
};

// One probe of the tree: the platform is made afresh, as each refresh
// does. Not inlined, so that an instruction count can be taken of it alone.
[[gnu::noinline]] std::vector<VellRawDiskSnapshot> probeArrayTree(
    const LinuxPlatformOptions& options, bool walkStacks) {
    // A tree that cannot be enumerated gives no disks, which the bench reports.
    LinuxPlatform platform(options);
    ProbePlatform probe = platform.probePlatform();
    if (!walkStacks) {
        // Without a stacks source the probe skips the walk, so the two benchmark arguments differ
        // in this one pointer.
        probe.stacks = nullptr;
    }
    // A failed probe becomes an empty list; the caller then counts 0 disks instead of 20 and
    // reports an error.
    return VellIOKitBridge::probeAllPhysicalDisks(probe).value_or(
        std::vector<VellRawDiskSnapshot>{});
}

void BM_LinuxProbeArrays(benchmark::State& state) {
    const bool walkStacks = state.range(0) != 0;
    // Written once before timing starts, so the loop measures reading the tree and not creating
    // it.
    const ArrayTree tree;
    if (!tree.ready()) {
        state.SkipWithError("no temporary folder for the tree");
        return;
    }
    std::size_t listed = 0;
    std::size_t volumes = 0;
    std::size_t arrays = 0;
    for (auto _ : state) {
        const std::vector<VellRawDiskSnapshot> disks = probeArrayTree(tree.options(), walkStacks);
        listed = disks.size();
        volumes = 0;
        arrays = 0;
        for (const VellRawDiskSnapshot& disk : disks) {
            volumes += disk.mountedVolumes.size();
            arrays += disk.arrays.size();
        }
        benchmark::DoNotOptimize(disks.data());
    }
    // With the walk each array's volume is under both its disks, and each
    // disk of a pair carries the array.
    const std::size_t expectedVolumes = kTreeDisks + kTreeArrays * (walkStacks ? 2 : 1);
    // With ten arrays the walk must give 20 + 20 = 40 volumes and 20 array records, two per array;
    // without it 30 volumes and no array record.
    const std::size_t expectedArrays = walkStacks ? 2 * kTreeArrays : 0;
    if (listed != kTreeDisks || volumes != expectedVolumes || arrays != expectedArrays) {
        state.SkipWithError("the probe did not see the tree as generated");
    }
    state.counters["disks"] = static_cast<double>(listed);
    state.counters["volumes"] = static_cast<double>(volumes);
    state.counters["arrays"] = static_cast<double>(arrays);
}
// Runs as stacks:0 and stacks:1, so the difference between the two times is the cost of the walk.
BENCHMARK(BM_LinuxProbeArrays)->ArgName("stacks")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

// Defines main(), so it has to stand outside the namespaces; it also handles the --benchmark_
// options.
BENCHMARK_MAIN();
