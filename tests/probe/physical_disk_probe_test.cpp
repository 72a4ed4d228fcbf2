/*
 * Checks the probe that turns a device registry and a list of mounted volumes into disk snapshots.
 * Recorded machines, loaded from fixtures or put together with MachineBuilder, are replayed
 * through probeMachine(), and the tests look at which devices are listed, what their properties
 * become and which disk a volume is attributed to. Some tests drive a RecordedPlatform directly,
 * because it counts the handles it gives out and their misuse and so shows leaks. The last test
 * takes a recording through the provider, which sorts the disks.
 */
#include "probe/physical_disk_probe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "probe/platform_handles.h"
#include "tests/probe/probe_test_support.h"

namespace korvane {
namespace {

using testing::findDisk;
using testing::loadFixture;
using testing::machineFromJSON;
using testing::probeMachine;
using Json = nlohmann::json;

// Keeps the order of the probe, so comparing the result checks the order of the disks as well as
// which ones are there.
std::vector<std::string> bsdNames(const std::vector<VellRawDiskSnapshot>& disks) {
    std::vector<std::string> names;
    for (const VellRawDiskSnapshot& disk : disks) {
        names.push_back(disk.bsdName);
    }
    return names;
}

// Takes a null pointer, so the result of findDisk() can be passed straight in: a disk that was not
// found gives an empty list, and the comparison fails with a readable message instead of a crash.
std::vector<std::string> volumeNames(const VellRawDiskSnapshot* disk) {
    std::vector<std::string> names;
    if (disk != nullptr) {
        for (const VellRawVolumeSnapshot& volume : disk->mountedVolumes) {
            names.push_back(volume.name);
        }
    }
    return names;
}

// A small machine written in code; entries keep the order they are added in.
class MachineBuilder {
  public:
    // An empty parent becomes JSON null and makes the entry a root of the registry. A parent has
    // to be added before its children.
    MachineBuilder& entry(const std::string& id, const std::string& className,
                          const std::string& parent, Json properties = Json::object()) {
        Json item = {{"id", id}, {"class", className}, {"properties", std::move(properties)}};
        item["parent"] = parent.empty() ? Json(nullptr) : Json(parent);
        entries_.push_back(std::move(item));
        return *this;
    }
    // A block-storage device with its whole media below it.
    MachineBuilder& disk(const std::string& id, const std::string& parent,
                         const std::string& bsdName, std::int64_t size, Json protocol,
                         Json device = Json::object(), bool smartCapable = false) {
        Json properties = {{"Protocol Characteristics", std::move(protocol)},
                           {"Device Characteristics", std::move(device)}};
        // The property is left out, not set to false, when the disk is not capable; a recorded
        // false is a case of its own and is covered by WhichDevicesAreListed.
        if (smartCapable) {
            properties["NVMe SMART Capable"] = true;
        }
        entry(id, "IOBlockStorageDevice", parent, std::move(properties));
        // The media is always called id + "-media", and tests use that name to hang containers
        // below it. Its BSD name and size are what the probe reports for the disk.
        return entry(id + "-media", "IOMedia", id,
                     {{"Whole", true}, {"BSD Name", bsdName}, {"Size", size}});
    }
    MachineBuilder& volume(Json volume) {
        volumes_.push_back(std::move(volume));
        return *this;
    }
    MachineBuilder& withoutDiskArbitration() {
        diskArbitration_ = false;
        return *this;
    }
    MachineBuilder& nvme(Json nvme) {
        entries_.back()["nvme"] = std::move(nvme);
        return *this;
    }
    // The machine is written out as JSON text and parsed again, so one built in code goes through
    // the parser of recordings too. The builder is not changed by this.
    RecordedMachine build() const {
        const Json document = {{"format", "korvane-machine/1"},
                               {"entries", entries_},
                               {"volumes", volumes_},
                               {"diskArbitration", diskArbitration_}};
        return machineFromJSON(document.dump());
    }

  private:
    Json entries_ = Json::array();
    Json volumes_ = Json::array();
    bool diskArbitration_ = true;
};

// The usual protocol dictionary for a disk that is neither virtual nor an image, for tests in
// which the connection is not the point.
Json internal(const std::string& interconnect = "SATA") {
    return {{"Physical Interconnect", interconnect},
            {"Physical Interconnect Location", "Internal"}};
}

TEST(ProbeFixtures, LaptopWithAPFSContainerOnInternalNVMe) {
    const auto disks = probeMachine(loadFixture("laptop-internal-nvme-apfs.machine.json"));
    ASSERT_EQ(bsdNames(disks), std::vector<std::string>{"disk0"});
    const VellRawDiskSnapshot& disk = disks[0];
    EXPECT_EQ(disk.productName, "APPLE SSD AP0512Q");
    EXPECT_EQ(disk.vendorName, "Apple");
    EXPECT_EQ(disk.serialNumber, "0ba02d1e4c3f9a10");
    EXPECT_EQ(disk.firmwareRevision, "387.100.7");
    EXPECT_EQ(disk.mediumType, "Solid State");
    EXPECT_EQ(disk.interconnect, "Apple Fabric");
    EXPECT_EQ(disk.location, "Internal");
    // The revision stays text: as a number, 1.10 would become the same as 1.1.
    EXPECT_EQ(disk.nvmeRevision, std::optional<std::string>("1.10"));
    EXPECT_FALSE(disk.isThunderboltOrUSB4);
    EXPECT_EQ(disk.sizeBytes, 500'277'790'720u);
    EXPECT_TRUE(disk.nvmeSmartCapable);

    ASSERT_TRUE(disk.nvmeSmart.has_value());
    const VellRawNVMeSmartData& smart = *disk.nvmeSmart;
    EXPECT_TRUE(smart.ok);
    EXPECT_FALSE(smart.errorMessage.has_value());
    EXPECT_EQ(smart.temperatureKelvin, 309);
    EXPECT_EQ(smart.availableSpareThreshold, 99);
    EXPECT_EQ(smart.dataUnitsReadLo, 41'235'678u);
    EXPECT_EQ(smart.powerOnHoursLo, 2'741u);
    EXPECT_EQ(smart.unsafeShutdownsLo, 31u);
    ASSERT_TRUE(smart.identify.has_value());
    EXPECT_EQ(smart.identify->pciVendorID, 0x106B);
    EXPECT_EQ(smart.identify->modelNumber, "APPLE SSD AP0512Q");
    // The identify data has room for eight characters of firmware revision, so "387.100.7" from
    // the registry appears here as "387.100.". The two fields are kept apart and neither corrects
    // the other.
    EXPECT_EQ(smart.identify->firmwareRevision, "387.100.");
    EXPECT_TRUE(smart.identify->supportsTRIM);
    EXPECT_TRUE(smart.identify->supportsVolatileWriteCache);
    EXPECT_TRUE(smart.identify->supportsFormatNVM);
    EXPECT_EQ(smart.identify->numberOfNamespaces, 1u);

    // Root first, then file-browser order; all four share the container.
    EXPECT_EQ(volumeNames(&disk),
              (std::vector<std::string>{"Macintosh HD", "Data", "Preboot", "Recovery"}));
    for (const VellRawVolumeSnapshot& volume : disk.mountedVolumes) {
        EXPECT_EQ(volume.containerKey, "apfs:5C1A63F2-3D0E-4C8B-9E5B-7A1F2D3C4B5A") << volume.name;
        EXPECT_EQ(volume.isRootVolume, volume.mountPoint == "/") << volume.name;
    }
    // Two figures are recorded for free space. The larger one, for important usage, is taken for
    // the root and for APFS volumes when it is above 0; Preboot lacks it and Recovery gives 0, so
    // both fall back on the plain figure.
    const auto& volumes = disk.mountedVolumes;
    EXPECT_EQ(volumes[0].availableBytes, 230'117'023'744u) << "root: important usage";
    EXPECT_EQ(volumes[1].availableBytes, 230'117'023'744u) << "APFS: important usage";
    EXPECT_EQ(volumes[2].availableBytes, 201'332'514'816u) << "no important usage reported";
    EXPECT_EQ(volumes[3].availableBytes, 201'332'514'816u) << "important usage 0";
    EXPECT_EQ(volumes[2].mountPoint, "/System/Volumes/Preboot");
}

TEST(ProbeFixtures, ThunderboltEnclosureExternalPCIeAndSATA) {
    const auto disks =
        probeMachine(loadFixture("external-pcie-thunderbolt-enclosure.machine.json"));
    // The probe does not sort: disk1 comes last here. Sorting is left to the provider, as the last
    // test in this file shows for the same recording.
    ASSERT_EQ(bsdNames(disks), (std::vector<std::string>{"disk4", "disk5", "disk1"}));

    const VellRawDiskSnapshot& enclosure = disks[0];
    EXPECT_TRUE(enclosure.isThunderboltOrUSB4);
    EXPECT_EQ(enclosure.nvmeRevision, std::optional<std::string>("1.4"));
    ASSERT_TRUE(enclosure.nvmeSmart.has_value());
    EXPECT_FALSE(enclosure.nvmeSmart->ok);
    EXPECT_EQ(enclosure.nvmeSmart->errorMessage,
              std::optional<std::string>("SMARTReadData failed (0xE00002D8)"));
    // The identify data and the SMART log are read separately, so a log that cannot be read does
    // not cost the model and serial number.
    ASSERT_TRUE(enclosure.nvmeSmart->identify.has_value()) << "identify is kept when the log fails";
    EXPECT_EQ(enclosure.nvmeSmart->identify->modelNumber, "Samsung SSD 980 PRO 2TB");
    EXPECT_EQ(enclosure.nvmeSmart->identify->serialNumber, "S6B0NL0T123456X");
    EXPECT_EQ(volumeNames(&enclosure), std::vector<std::string>{"Enclosure"});

    const VellRawDiskSnapshot& external = disks[1];
    EXPECT_FALSE(external.isThunderboltOrUSB4);
    EXPECT_TRUE(external.nvmeSmart && external.nvmeSmart->ok);

    const VellRawDiskSnapshot& sata = disks[2];
    EXPECT_FALSE(sata.nvmeSmart.has_value()) << "not SMART capable: no record at all";
    EXPECT_FALSE(sata.nvmeRevision.has_value());
    // Names are ordered as a file browser does it: case does not count, which puts "archive"
    // before "Data", and digits compare as numbers, which puts 2 before 10. A plain comparison of
    // bytes would reverse both.
    EXPECT_EQ(volumeNames(&sata), (std::vector<std::string>{"archive", "Data 2", "Data 10"}));
    EXPECT_EQ(sata.mountedVolumes[2].availableBytes, 400'000'000'000u)
        << "a non-APFS volume never reports important usage";
    // Outside an APFS container a volume's key is its own BSD name, so it shares its space with no
    // other volume.
    EXPECT_EQ(sata.mountedVolumes[1].containerKey, "disk1s1");
}

TEST(ProbeFixtures, SmallDevicesAndReadersWithoutMediumAreLeftOut) {
    const auto disks =
        probeMachine(loadFixture("usb-stick-card-reader-small-devices.machine.json"));
    // Left out: the reader (size 0), 64 MB, 99,999,999 bytes.
    EXPECT_EQ(bsdNames(disks), (std::vector<std::string>{"disk6", "disk9", "disk10"}));
    const VellRawDiskSnapshot* stick = findDisk(disks, "disk6");
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->productName, "Ultra Fit");
    EXPECT_EQ(stick->vendorName, "SanDisk");
    EXPECT_EQ(stick->interconnect, "USB");
    // The stick gives no medium type. The field stays empty, and the stick has to earn its place
    // in the list by its size.
    EXPECT_EQ(stick->mediumType, "");
    EXPECT_EQ(volumeNames(stick), std::vector<std::string>{"STICK"});
}

TEST(ProbeFixtures, DiskImagesAndVirtualDisksAreNotPhysicalDisks) {
    const auto disks = probeMachine(loadFixture("disk-image-and-virtual-disk.machine.json"));
    ASSERT_EQ(bsdNames(disks), std::vector<std::string>{"disk2"});
    ASSERT_EQ(disks[0].mountedVolumes.size(), 1u);
    EXPECT_EQ(disks[0].mountedVolumes[0].availableBytes, 650'000'000'000u)
        << "the root volume reports important usage whatever its format";
}

TEST(ProbeFixtures, EachSmartFailureIsRecordedWithItsCode) {
    const auto disks = probeMachine(loadFixture("nvme-smart-failures.machine.json"));
    ASSERT_EQ(disks.size(), 4u);
    // One message per disk, in the order of the probe, hence the check for four disks first. The
    // first two failures come before anything can be read from the drive. Codes are printed with
    // eight hex digits, so 13 becomes 0x0000000D.
    const std::vector<std::optional<std::string>> messages = {
        "IOCreatePlugInInterfaceForService failed (0xE00002C7)",
        "QueryInterface failed (0x80000004)",
        "SMARTReadData failed (0x0000000D)",
        std::nullopt,
    };
    for (std::size_t i = 0; i < disks.size(); ++i) {
        ASSERT_TRUE(disks[i].nvmeSmart.has_value()) << disks[i].bsdName;
        const VellRawNVMeSmartData& smart = *disks[i].nvmeSmart;
        EXPECT_EQ(smart.errorMessage, messages[i]) << disks[i].bsdName;
        EXPECT_EQ(smart.ok, !messages[i].has_value()) << disks[i].bsdName;
        if (!smart.ok) {
            // A fresh record given just the message and the identify data must equal the one
            // found. That covers each counter at once, including ones added later, and would show
            // values left over from a half-finished read.
            VellRawNVMeSmartData expected;
            expected.errorMessage = smart.errorMessage;
            expected.identify = smart.identify;
            EXPECT_EQ(smart, expected) << "counters of a failed read stay 0";
        }
    }
    EXPECT_FALSE(disks[0].nvmeSmart->identify.has_value());
    EXPECT_FALSE(disks[1].nvmeSmart->identify.has_value());
    ASSERT_TRUE(disks[2].nvmeSmart->identify.has_value());
    EXPECT_EQ(disks[2].nvmeSmart->identify->modelNumber, "SK hynix PC711");
    EXPECT_FALSE(disks[3].nvmeSmart->identify.has_value()) << "identify failure is silent";
    EXPECT_EQ(disks[3].nvmeSmart->temperatureKelvin, 335);
    EXPECT_EQ(disks[3].nvmeSmart->criticalWarning, 0x01);
}

TEST(ProbeRules, WhichDevicesAreListed) {
    struct Case {
        const char* what;
        Json protocol;
        Json device;
        Json smartCapable;  // null: property absent
        std::int64_t size;
        bool listed;
    };
    const Json ssd = {{"Medium Type", "Solid State"}};
    const Json none = Json::object();
    // Being virtual or an image rules a device out first, whatever else it offers: the first case
    // is an SSD, SMART capable and large, and still not listed. Otherwise one of three things is
    // enough: a capability that is a true boolean, a medium type that is text, or a size of at
    // least 100,000,000 bytes. The two excluding words must match in case.
    const std::vector<Case> cases = {
        {"virtual", internal("Virtual Interface"), ssd, true, 1'000'000'000'000, false},
        {"virtual, other case", internal("virtual interface"), ssd, nullptr, 1'000'000'000, true},
        {"disk image",
         {{"Physical Interconnect", "SATA"}, {"Physical Interconnect Location", "File"}},
         ssd,
         nullptr,
         1'000'000'000,
         false},
        {"file, other case",
         {{"Physical Interconnect", "SATA"}, {"Physical Interconnect Location", "file"}},
         ssd,
         nullptr,
         1'000'000'000,
         true},
        {"99,999,999 bytes", internal(), none, nullptr, 99'999'999, false},
        {"100,000,000 bytes", internal(), none, nullptr, 100'000'000, true},
        {"medium type, size 0", internal(), {{"Medium Type", "Rotational"}}, nullptr, 0, true},
        {"SMART capable, size 0", internal(), none, true, 0, true},
        {"SMART capable false", internal(), none, false, 0, false},
        {"SMART capable as a text", internal(), none, "true", 0, false},
        {"SMART capable as a number", internal(), none, 1, 0, false},
        {"medium type not a text", internal(), {{"Medium Type", 1}}, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        Json properties = {{"Protocol Characteristics", c.protocol},
                           {"Device Characteristics", c.device}};
        if (!c.smartCapable.is_null()) {
            properties["NVMe SMART Capable"] = c.smartCapable;
        }
        // The device has no parent and a single whole media, so the outcome depends on nothing but
        // the three values of the case.
        const RecordedMachine machine =
            MachineBuilder()
                .entry("bsd", "IOBlockStorageDevice", "", properties)
                .entry("media", "IOMedia", "bsd",
                       {{"Whole", true}, {"BSD Name", "disk1"}, {"Size", c.size}})
                .build();
        EXPECT_EQ(probeMachine(machine).size(), c.listed ? 1u : 0u) << c.what;
    }
}

TEST(ProbeRules, MissingPropertiesGiveTheDefaults) {
    // A property of the wrong type counts as absent: the protocol text gives "Unknown" twice and
    // the number 42 gives an empty product name. The size of 200,000,000 is what gets this device
    // listed at all.
    const RecordedMachine machine =
        MachineBuilder()
            .entry("bsd", "IOBlockStorageDevice", "",
                   {{"Protocol Characteristics", "not a dictionary"},
                    {"Device Characteristics",
                     {{"Product Name", 42}, {"Serial Number", " \u00a0S1\u3000"}}}})
            .entry("media", "IOMedia", "bsd", {{"Whole", true}, {"Size", 200'000'000}})
            .build();
    const auto disks = probeMachine(machine);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].bsdName, "");
    EXPECT_EQ(disks[0].interconnect, "Unknown");
    EXPECT_EQ(disks[0].location, "Unknown");
    EXPECT_EQ(disks[0].productName, "");
    EXPECT_EQ(disks[0].serialNumber, "S1") << "Unicode white space is trimmed";
    EXPECT_FALSE(disks[0].nvmeSmart.has_value());
}

TEST(ProbeRules, WholeMediaIsTheFirstWholeMediaDepthFirst) {
    // From "bsd" the walk goes down through "scheme" and "not-whole" to "deep" before it turns to
    // any sibling, so disk7 is found first. A search level by level would meet "later" first and
    // give disk8. "whole-text" could not match anyway, since its Whole is text and not a boolean.
    const RecordedMachine machine =
        MachineBuilder()
            .entry("bsd", "IOBlockStorageDevice", "")
            .entry("scheme", "IOPartitionScheme", "bsd")
            .entry("not-whole", "IOMedia", "scheme", {{"Whole", false}, {"BSD Name", "diskP"}})
            .entry("whole-text", "IOMedia", "scheme", {{"Whole", "true"}, {"BSD Name", "diskT"}})
            .entry("deep", "IOMedia", "not-whole",
                   {{"Whole", true}, {"BSD Name", "disk7"}, {"Size", 123}})
            .entry("later", "IOMedia", "bsd", {{"Whole", true}, {"BSD Name", "disk8"}})
            .entry("negative", "IOBlockStorageDevice", "")
            .entry("negative-media", "IOMedia", "negative",
                   {{"Whole", true}, {"BSD Name", "disk9"}, {"Size", -5}})
            .entry("alone", "IOBlockStorageDevice", "")
            .build();
    RecordedPlatform platform(machine);
    std::vector<VellIOKitBridge::WholeMedia> found;
    {
        // The iterator is owned by this inner block and is released at its end, before
        // outstanding() is read below. Each service is released at the end of its turn of the
        // loop, which stops when next() has no more entries.
        OwnedIterator services(platform, platform.matchingServices("IOBlockStorageDevice"));
        while (OwnedEntry service{platform, platform.next(services.get())}) {
            found.push_back(VellIOKitBridge::wholeMediaForDevice(platform, service.get()));
        }
    }
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].bsdName, std::optional<std::string>("disk7"));
    EXPECT_EQ(found[0].sizeBytes, 123u);
    EXPECT_EQ(found[1].bsdName, std::optional<std::string>("disk9"));
    EXPECT_EQ(found[1].sizeBytes, 0u) << "a negative size is not a size";
    // A device with no media below it gives no name and size 0 instead of being an error.
    EXPECT_FALSE(found[2].bsdName.has_value());
    EXPECT_EQ(found[2].sizeBytes, 0u);
    EXPECT_EQ(platform.outstanding().total(), 0u);
    EXPECT_EQ(platform.misuses(), 0u);
}

// Volumes whose registry chain does not name their disk are grouped by the
// BSD name cut before the first "s" at position 4 or later.
TEST(ProbeRules, GroupingKeyFromTheNameWhenTheRegistryDoesNotSay) {
    MachineBuilder builder;
    // An orphan media entry: in the registry, but with no block device above.
    builder.entry("orphan", "IOMedia", "", {{"Whole", false}, {"BSD Name", "sdb1"}});
    for (const char* name : {"disk3", "disk30", "disk", "sdb1", "mmcs2"}) {
        builder.disk(std::string("bsd-") + name, "", name, 1'000'000'000, internal());
    }
    // In "disk3s1s1" the "s" at position 2 is passed over and the one at 5 ends the name, giving
    // disk3. "disks9" is cut at position 4, giving disk. "mmcs2s1" passes over position 3 and is
    // cut at 5, giving mmcs2. "disk30s2" gives disk30 and must not land on disk3.
    const std::vector<std::pair<std::string, std::string>> volumes = {
        {"disk3s1s1", "A"},
        {"disk30s2", "B"},
        {"disks9", "C"},
        {"sdb1", "E"},
        {"disk4s1", "G"},
        {"mmcs2s1", "H"},  // an "s" before position 4 does not count
        // Found through the registry: the whole media of a disk.
        {"disk", "D"},
        {"disk3", "F"},
    };
    for (const auto& [bsdName, name] : volumes) {
        builder.volume({{"path", "/mnt/" + name}, {"name", name}, {"bsdName", bsdName}});
    }
    const auto disks = probeMachine(builder.build());
    EXPECT_EQ(volumeNames(findDisk(disks, "disk3")), (std::vector<std::string>{"A", "F"}));
    EXPECT_EQ(volumeNames(findDisk(disks, "disk30")), std::vector<std::string>{"B"});
    EXPECT_EQ(volumeNames(findDisk(disks, "disk")), (std::vector<std::string>{"C", "D"}));
    // Shorter than 5 characters: the name is taken whole.
    EXPECT_EQ(volumeNames(findDisk(disks, "sdb1")), std::vector<std::string>{"E"});
    EXPECT_EQ(volumeNames(findDisk(disks, "mmcs2")), std::vector<std::string>{"H"});
    for (const VellRawDiskSnapshot& disk : disks) {
        for (const VellRawVolumeSnapshot& volume : disk.mountedVolumes) {
            EXPECT_NE(volume.name, "G") << "disk4 does not exist";
        }
    }
}

// The volume walk looks at the service and at most 13 ancestors.
TEST(ProbeRules, VolumeWalkIsBoundedToFourteenEntries) {
    for (const int between : {12, 13}) {
        MachineBuilder builder;
        builder.disk("bsd", "", "nvme0n1", 1'000'000'000, internal());
        std::string parent = "bsd";
        for (int i = 0; i < between; ++i) {
            const std::string id = "layer" + std::to_string(i);
            builder.entry(id, "IOService", parent);
            parent = id;
        }
        // The partition is the first entry examined, the layers follow and the device comes last.
        // Its name has no "s" in it, so cutting the name cannot lead to nvme0n1 when the walk
        // gives up, and the volume is then dropped.
        builder.entry("partition", "IOMedia", parent,
                      {{"Whole", false}, {"BSD Name", "nvme0n1p1"}});
        builder.volume({{"path", "/data"}, {"name", "data"}, {"bsdName", "nvme0n1p1"}});
        const auto disks = probeMachine(builder.build());
        ASSERT_EQ(disks.size(), 1u);
        // With 12 layers the device is the 14th entry examined; with 13 it
        // is beyond reach and the name "nvme0n1p1" names no disk.
        EXPECT_EQ(disks[0].mountedVolumes.size(), between == 12 ? 1u : 0u) << between;
    }
}

TEST(ProbeRules, ContainerKeyFromTheAPFSContainerOnTheWayUp) {
    // The volumes are called disk3s1s1 and disk3s5 but are on disk0, and no disk3 is listed. Going
    // by the name would lose them; the chain from the volume through the container to disk0 is
    // what attributes them. The snapshot reaches the container through "sys", one step further
    // than "data" does, and gets the same key.
    const RecordedMachine machine =
        MachineBuilder()
            .disk("bsd", "", "disk0", 1'000'000'000, internal("Apple Fabric"))
            .entry("container", "AppleAPFSContainer", "bsd-media", {{"UUID", "U-1"}})
            .entry("sys", "IOMedia", "container", {{"Whole", false}, {"BSD Name", "disk3s1"}})
            .entry("snap", "IOMedia", "sys", {{"Whole", false}, {"BSD Name", "disk3s1s1"}})
            .entry("data", "IOMedia", "container", {{"Whole", false}, {"BSD Name", "disk3s5"}})
            .entry("no-uuid", "AppleAPFSContainer", "bsd-media", {{"UUID", 7}})
            .entry("other", "IOMedia", "no-uuid", {{"Whole", false}, {"BSD Name", "disk0s9"}})
            .volume({{"path", "/"}, {"name", "System"}, {"bsdName", "disk3s1s1"}})
            .volume({{"path", "/data"}, {"name", "Data"}, {"bsdName", "disk3s5"}})
            .volume({{"path", "/other"}, {"name", "Other"}, {"bsdName", "disk0s9"}})
            .build();
    const auto disks = probeMachine(machine);
    ASSERT_EQ(disks.size(), 1u);
    ASSERT_EQ(volumeNames(&disks[0]), (std::vector<std::string>{"System", "Data", "Other"}));
    EXPECT_EQ(disks[0].mountedVolumes[0].containerKey, "apfs:U-1");
    EXPECT_EQ(disks[0].mountedVolumes[1].containerKey, "apfs:U-1");
    EXPECT_EQ(disks[0].mountedVolumes[2].containerKey, "disk0s9") << "UUID not a text";
}

TEST(ProbeRules, DiskWalkFindsNearestRevisionAndThunderboltWithinFourteenParents) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Json>> parents;  // nearest first: class, properties
        std::optional<std::string> revision;
        bool thunderbolt;
    };
    // Thirteen plain parents put the revision on the 14th, the last one looked at. tooDeep adds
    // one more at the near end, which pushes it to the 15th. deepThunderbolt has fourteen plain
    // parents, so its port is also the 15th and must go unseen.
    std::vector<std::pair<std::string, Json>> deepRevision(13, {"IOService", Json::object()});
    deepRevision.push_back({"IONVMeController", {{"NVMe Revision Supported", "2.0"}}});
    std::vector<std::pair<std::string, Json>> tooDeep = deepRevision;
    tooDeep.insert(tooDeep.begin(), {"IOService", Json::object()});
    std::vector<std::pair<std::string, Json>> deepThunderbolt(14, {"IOService", Json::object()});
    deepThunderbolt.push_back({"IOThunderboltPort", Json::object()});

    // The revision and the Thunderbolt mark are looked for independently. A revision that is not
    // text does not end the search, which goes on to the next parent. For PCI-Thunderbolt the
    // presence of the property is enough, so even a value of false marks the disk.
    const std::vector<Case> cases = {
        {"nearest wins",
         {{"IOService", {{"NVMe Revision Supported", "1.4"}}},
          {"IOService", {{"NVMe Revision Supported", "2.0"}}}},
         "1.4",
         false},
        {"not a text is skipped",
         {{"IOService", {{"NVMe Revision Supported", 14}}},
          {"IOService", {{"NVMe Revision Supported", "1.3"}}}},
         "1.3",
         false},
        {"14th parent", deepRevision, "2.0", false},
        {"15th parent", tooDeep, std::nullopt, false},
        {"Thunderbolt 15th parent", deepThunderbolt, std::nullopt, false},
        {"class name, any case", {{"AppleThunderBOLTHAL", Json::object()}}, std::nullopt, true},
        {"USB4 class",
         {{"IOService", Json::object()}, {"AppleUsb4Router", Json::object()}},
         std::nullopt,
         true},
        {"PCI-Thunderbolt of any value",
         {{"IOPCIDevice", {{"PCI-Thunderbolt", false}}}},
         std::nullopt,
         true},
        {"no ancestors", {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        MachineBuilder builder;
        // Entries must come parent first: the farthest ancestor is added first.
        std::string parent;
        // The index runs from the size down to 1 and is used as i - 1, because an unsigned index
        // could not go below 0 to end the loop. With no ancestors the loop does nothing, parent
        // stays empty and the device becomes a root.
        for (std::size_t i = c.parents.size(); i > 0; --i) {
            const std::string id = "p" + std::to_string(i);
            builder.entry(id, c.parents[i - 1].first, parent, c.parents[i - 1].second);
            parent = id;
        }
        builder.disk("bsd", parent, "disk0", 1'000'000'000, internal("PCI-Express"));
        const auto disks = probeMachine(builder.build());
        ASSERT_EQ(disks.size(), 1u) << c.what;
        EXPECT_EQ(disks[0].nvmeRevision, c.revision) << c.what;
        EXPECT_EQ(disks[0].isThunderboltOrUSB4, c.thunderbolt) << c.what;
    }
}

TEST(ProbeRules, AvailableCapacity) {
    struct Case {
        const char* path;
        Json format;     // null: missing
        Json available;  // null: missing
        Json important;  // null: missing
        std::uint64_t expected;
    };
    // The important figure is used when it is above 0 and the volume is the root or has "apfs" in
    // its format in any case; otherwise the plain one is. So "/" with 5 and -1 gives 5, and HFS
    // with 5 and 9 gives 5. A plain figure that is negative or absent gives 0, never a huge
    // unsigned number.
    const std::vector<Case> cases = {
        {"/", "ext4", 5, 9, 9},
        {"/x", "APFS", 5, 9, 9},
        {"/x", "apfs", 5, 9, 9},
        {"/x", "Encrypted ApFs volume", 5, 9, 9},
        {"/x", "HFS", 5, 9, 5},
        {"/x", nullptr, 5, 9, 5},
        {"/", "ext4", 5, 0, 5},
        {"/", "ext4", 5, -1, 5},
        {"/", "ext4", 5, nullptr, 5},
        {"/x", "HFS", -5, nullptr, 0},
        {"/x", "HFS", nullptr, nullptr, 0},
        {"/", nullptr, nullptr, -3, 0},
    };
    for (const Case& c : cases) {
        // Starts with what each case has in common; a null in the case then leaves its key out, so
        // that a missing value is tested and not a recorded null.
        Json volume = {{"path", c.path}, {"name", "V"}, {"bsdName", "disk1s1"}, {"total", 100}};
        if (!c.format.is_null()) {
            volume["format"] = c.format;
        }
        if (!c.available.is_null()) {
            volume["available"] = c.available;
        }
        if (!c.important.is_null()) {
            volume["availableImportant"] = c.important;
        }
        const auto disks = probeMachine(MachineBuilder()
                                            .disk("bsd", "", "disk1", 1'000'000'000, internal())
                                            .volume(volume)
                                            .build());
        ASSERT_EQ(disks.size(), 1u);
        ASSERT_EQ(disks[0].mountedVolumes.size(), 1u);
        EXPECT_EQ(disks[0].mountedVolumes[0].availableBytes, c.expected)
            << c.path << " " << c.format << " " << c.available << " " << c.important;
        // The total is reported as recorded, whichever of the two free figures was chosen.
        EXPECT_EQ(disks[0].mountedVolumes[0].totalBytes, 100u);
    }
}

TEST(ProbeRules, VolumeNamesAndDroppedVolumes) {
    // Seven volumes go in and five come out. NoDisk has no BSD name and Empty has an empty one, so
    // neither can be tied to a disk. Without a name of its own a volume is called after the last
    // part of its path, "USB" for "/Volumes/USB/", while the root keeps "/".
    const RecordedMachine machine =
        MachineBuilder()
            .disk("bsd", "", "disk1", 1'000'000'000, internal())
            .volume({{"path", "/Volumes/USB/"}, {"bsdName", "disk1s1"}})
            .volume({{"path", "/"}, {"bsdName", "disk1s2"}})
            .volume({{"bsdName", "disk1s3"}, {"total", 7}})
            .volume({{"path", "/Volumes/NoDisk"}, {"name", "NoDisk"}})
            .volume({{"path", "/Volumes/Empty"}, {"name", "Empty"}, {"bsdName", ""}})
            .volume({{"path", "/Volumes/b"}, {"name", "b"}, {"bsdName", "disk1s4"}})
            .volume({{"path", "/Volumes/B"}, {"name", "B"}, {"bsdName", "disk1s5"}})
            .build();
    const auto disks = probeMachine(machine);
    ASSERT_EQ(disks.size(), 1u);
    // "/" first; the volume without a path has an empty name; equal names in
    // any case keep a fixed order.
    EXPECT_EQ(volumeNames(&disks[0]), (std::vector<std::string>{"/", "", "B", "b", "USB"}));
    EXPECT_EQ(disks[0].mountedVolumes[1].mountPoint, "");
    EXPECT_EQ(disks[0].mountedVolumes[1].totalBytes, 7u);
    EXPECT_EQ(disks[0].mountedVolumes[1].containerKey, "disk1s3");
}

TEST(ProbeRules, WithoutDiskArbitrationNoVolumeIsAttributed) {
    // The volume's name, disk1s1, would lead to disk1 in any other test. Here the disk is still
    // listed, just without volumes, so losing this source is not a failure of the probe.
    const RecordedMachine machine =
        MachineBuilder()
            .disk("bsd", "", "disk1", 1'000'000'000, internal())
            .volume({{"path", "/"}, {"name", "System"}, {"bsdName", "disk1s1"}})
            .withoutDiskArbitration()
            .build();
    const auto disks = probeMachine(machine);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_TRUE(disks[0].mountedVolumes.empty());
}

TEST(ProbeRules, NoEnumerationNoDisks) {
    const RecordedMachine machine =
        MachineBuilder().disk("bsd", "", "disk1", 1'000'000'000, internal()).build();
    // A registry whose enumeration cannot be created.
    class NoEnumeration : public DeviceRegistry {
      public:
        // Keeps a reference, so the wrapped registry must live longer; in the test, recorded is
        // declared before registry and is therefore destroyed after it.
        explicit NoEnumeration(DeviceRegistry& inner) : inner_(inner) {}
        // This is the one call that is changed. The others are passed on, so the failed probe
        // below can come from nothing but the enumeration.
        RegistryIterator matchingServices(std::string_view) override {
            return RegistryIterator::none;
        }
        RegistryIterator descendants(RegistryEntry e) override { return inner_.descendants(e); }
        RegistryEntry next(RegistryIterator i) override { return inner_.next(i); }
        RegistryEntry parent(RegistryEntry e) override { return inner_.parent(e); }
        RegistryEntry entryForBSDName(std::string_view n) override {
            return inner_.entryForBSDName(n);
        }
        bool conformsTo(RegistryEntry e, std::string_view c) override {
            return inner_.conformsTo(e, c);
        }
        std::optional<std::string> className(RegistryEntry e) override {
            return inner_.className(e);
        }
        std::optional<PropertyValue> property(RegistryEntry e, std::string_view n) override {
            return inner_.property(e, n);
        }
        void releaseEntry(RegistryEntry e) override { inner_.releaseEntry(e); }
        void releaseIterator(RegistryIterator i) override { inner_.releaseIterator(i); }

      private:
        DeviceRegistry& inner_;
    };
    RecordedPlatform recorded(machine);
    NoEnumeration registry(recorded);
    // Only the registry is replaced; the recorded platform serves in the other three roles. Its
    // handle counts stay meaningful because the wrapper passes releases on to it.
    const ProbePlatform platform{registry, recorded, recorded, recorded};
    // A caller can tell nullopt from an empty list, and must: an empty list would say that the
    // machine has no disks.
    EXPECT_EQ(VellIOKitBridge::probeAllPhysicalDisks(platform), std::nullopt)
        << "no enumeration is a failed probe, not a machine without disks";
    EXPECT_EQ(recorded.outstanding().total(), 0u);
}

// The leak checks above can fail: the recorded platform sees what is kept.
TEST(RecordedPlatformAccounting, CountsOutstandingHandlesAndMisuse) {
    const RecordedMachine machine = loadFixture("laptop-internal-nvme-apfs.machine.json");
    RecordedPlatform platform(machine);
    const RegistryEntry kept = platform.entryForBSDName("disk0");
    ASSERT_NE(kept, RegistryEntry::none);
    const RegistryEntry parent = platform.parent(kept);
    // Two handles are out at this point: the one looked up by name and its parent. Asking for a
    // parent gives a new handle that has to be released separately.
    EXPECT_EQ(platform.outstanding().entries, 2u);
    platform.releaseEntry(parent);
    // Released a second time on purpose, to show that this is counted as misuse; the use of the
    // dead handle just below is counted too.
    platform.releaseEntry(parent);
    EXPECT_EQ(platform.misuses(), 1u) << "second release";
    EXPECT_FALSE(platform.className(parent).has_value()) << "released handles are dead";
    EXPECT_EQ(platform.misuses(), 2u);

    // The first handle to this parent is gone, so it is asked for again. This is the third entry
    // handed out, which the last check of the test counts.
    RegistryEntry service = platform.parent(kept);
    SmartPlugIn plugIn = SmartPlugIn::none;
    ASSERT_EQ(
        platform.createPlugIn(service, kNVMeSmartUserClientTypeID, kPlugInInterfaceID, plugIn),
        kPlatformSuccess);
    SmartInterface smartInterface = SmartInterface::none;
    ASSERT_EQ(platform.queryInterface(plugIn, kNVMeSmartInterfaceID, smartInterface),
              kPlatformSuccess);
    // The right order is the interface first and then its plug-in. Destroying the plug-in early is
    // counted as misuse, but the interface can still be released afterwards.
    platform.destroyPlugIn(plugIn);
    EXPECT_EQ(platform.misuses(), 3u) << "plug-in destroyed before its interface";
    platform.releaseInterface(smartInterface);
    platform.releaseEntry(service);
    platform.releaseEntry(kept);
    // Nothing is outstanding although there were three misuses: the two counts are independent,
    // which is why the tests above check both where they can. issued() does not go down on release
    // and so still says 3.
    EXPECT_EQ(platform.outstanding().total(), 0u);
    EXPECT_EQ(platform.issued().entries, 3u);
}

TEST(RecordedProvider, SortsTheRecordedDisks) {
    auto loaded = loadRecordedMachine(
        testing::fixturePath("external-pcie-thunderbolt-enclosure.machine.json"));
    // Loading gives either a machine or something else, so this is asserted before std::get, which
    // would throw on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<RecordedMachine>(loaded));
    const auto provider = makeRecordedDiskProvider(
        std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(loaded))));
    const std::vector<PhysicalDisk> disks = provider->loadDisks().disks;
    ASSERT_EQ(disks.size(), 3u);
    // The probe found these as disk4, disk5 and disk1; the provider puts disk1 first.
    EXPECT_EQ(disks[0].id, "disk1");
    EXPECT_EQ(disks[0].interconnect, DiskInterconnect::other("SATA"));
    EXPECT_EQ(disks[1].id, "disk4");
    EXPECT_EQ(disks[1].interconnect, DiskInterconnect::pcieThunderbolt());
    EXPECT_EQ(disks[1].model, "Samsung SSD 980 PRO 2TB");
    EXPECT_EQ(disks[1].serialNumber, "S6B0NL0T123456X");
    // The SMART log of this disk could not be read, so it has no SMART values, yet it stays in the
    // list with its model and serial number.
    EXPECT_FALSE(disks[1].smart.has_value());
    EXPECT_EQ(disks[2].id, "disk5");
    // disk4 and disk5 are both external PCIe disks; what separates them is the Thunderbolt mark
    // the probe set on disk4 alone.
    EXPECT_EQ(disks[2].interconnect, DiskInterconnect::pcieExternal());
    EXPECT_TRUE(disks[2].smart.has_value());
    EXPECT_FALSE(disks[2].smart->supportsVolatileWriteCache);
    EXPECT_TRUE(disks[2].smart->supportsTRIM);
}

}  // namespace
}  // namespace korvane
