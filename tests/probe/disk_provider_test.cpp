/*
 * Pins how raw probe records turn into the disks the program works with, how those disks are
 * ordered, and how a probe's failure is reported. The conversion tests build a
 * VellRawDiskSnapshot, run it through makePhysicalDisk or makeMountedVolume and compare fields or
 * whole values. The ordering tests go from diskNumber to diskPlacedBefore to sortDisks, and the
 * provider tests join both halves by handing loadDisks a fake probe. Most cases sit in tables of
 * input and expected result, so a changed rule shows up as one failing row. The tests share
 * helpers but no state, and can run in any order.
 */
#include "probe/disk_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

// The value diskNumber gives for a name without a usable number. As the largest 64-bit value it
// sorts such disks behind the numbered ones with no extra test. A disk numbered
// 9223372036854775807 could not be told apart from it, so the largest number tried below is one
// less.
constexpr std::int64_t kNoNumber = std::numeric_limits<std::int64_t>::max();

// Fills only the name, location and interconnect; the other fields keep their defaults, so each
// test sets just what it checks.
VellRawDiskSnapshot rawDisk(std::string bsdName, std::string location = "Internal") {
    VellRawDiskSnapshot raw;
    raw.bsdName = std::move(bsdName);
    raw.location = std::move(location);
    raw.interconnect = "PCI-Express";
    return raw;
}

// The "ID-" texts differ from anything the tests put in the registry fields, so a result shows
// which source it came from.
VellRawNVMeIdentifyData identifyNamed(std::string model) {
    VellRawNVMeIdentifyData identify;
    identify.modelNumber = std::move(model);
    identify.serialNumber = "ID-SERIAL";
    identify.firmwareRevision = "ID-FW";
    return identify;
}

TEST(MakePhysicalDisk, NewRawRecordGivesEmptyUnknownDisk) {
    const PhysicalDisk disk = makePhysicalDisk(VellRawDiskSnapshot{});
    EXPECT_EQ(disk.bsdName, "");
    EXPECT_EQ(disk.model, "Unknown Disk");
    // Without a BSD name the id is the model, a dash and the size in bytes. Here both parts are
    // fallbacks: "Unknown Disk" and 0.
    EXPECT_EQ(disk.id, "Unknown Disk-0");
    EXPECT_EQ(disk.sizeBytes, 0u);
    EXPECT_EQ(disk.location, DiskLocation::unknown);
    // An interconnect that is not recognised keeps its raw text, even when that text is empty.
    EXPECT_EQ(disk.interconnect, DiskInterconnect::other(""));
    EXPECT_TRUE(disk.mountedVolumes.empty());
    EXPECT_FALSE(disk.smart.has_value());
    EXPECT_FALSE(disk.nvmeRevision.has_value());
}

// The whole text has to match apart from case. The trailing space in "Internal " is enough to make
// the location unknown, and so is a word outside the known ones, such as "File".
TEST(MakePhysicalDisk, LocationIgnoresCaseOnly) {
    const std::vector<std::pair<std::string, DiskLocation>> cases = {
        {"Internal", DiskLocation::internal}, {"INTERNAL", DiskLocation::internal},
        {"Internal ", DiskLocation::unknown}, {"external", DiskLocation::external},
        {"External", DiskLocation::external}, {"Unknown", DiskLocation::unknown},
        {"", DiskLocation::unknown},          {"File", DiskLocation::unknown},
    };
    for (const auto& [text, expected] : cases) {
        VellRawDiskSnapshot raw;
        raw.location = text;
        // The quotes in the message make a trailing space or an empty text visible when a row
        // fails.
        EXPECT_EQ(makePhysicalDisk(raw).location, expected) << '"' << text << '"';
    }
}

// Unlike the location, the interconnect text is matched with case, so "usb" stays other("usb").
// Only PCI-Express looks further: an external disk is Thunderbolt or plain external depending on
// the flag, and any other location counts as internal even with the flag set. USB ignores both the
// location and the flag.
TEST(MakePhysicalDisk, InterconnectClassification) {
    struct Case {
        std::string interconnect;
        std::string location;
        bool thunderbolt;
        DiskInterconnect expected;
    };
    const std::vector<Case> cases = {
        {"Apple Fabric", "Internal", false, DiskInterconnect::appleFabricNVMe()},
        {"apple fabric", "Internal", false, DiskInterconnect::other("apple fabric")},
        {"PCI-Express", "External", true, DiskInterconnect::pcieThunderbolt()},
        {"PCI-Express", "EXTERNAL", true, DiskInterconnect::pcieThunderbolt()},
        {"PCI-Express", "External", false, DiskInterconnect::pcieExternal()},
        {"PCI-Express", "Internal", true, DiskInterconnect::pcieInternal()},
        {"PCI-Express", "Unknown", true, DiskInterconnect::pcieInternal()},
        {"USB", "Internal", false, DiskInterconnect::usb()},
        {"USB", "External", true, DiskInterconnect::usb()},
        {"usb", "External", false, DiskInterconnect::other("usb")},
        {"SATA", "Internal", false, DiskInterconnect::other("SATA")},
        {"", "", false, DiskInterconnect::other("")},
    };
    for (const Case& c : cases) {
        VellRawDiskSnapshot raw;
        raw.interconnect = c.interconnect;
        raw.location = c.location;
        raw.isThunderboltOrUSB4 = c.thunderbolt;
        EXPECT_EQ(makePhysicalDisk(raw).interconnect, c.expected)
            << c.interconnect << " / " << c.location << " / " << c.thunderbolt;
    }
}

// The base name is the product, or the identify model if the product is empty. The vendor goes in
// front unless the base already begins with it, ignoring case: "X1" from "Acme" becomes "Acme X1",
// while "AcmeCorp X1" stays, since the prefix need not end at a word. With no base the vendor
// stands alone, then the BSD name, then "Unknown Disk".
TEST(MakePhysicalDisk, ModelComposition) {
    struct Case {
        std::string product;
        std::optional<std::string> identifyModel;  // in a SMART record whose ok is false
        std::string vendor;
        std::string bsdName;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Acme X1", std::nullopt, "ACME", "disk0", "Acme X1"},
        {"X1", std::nullopt, "Acme", "disk0", "Acme X1"},
        {"AcmeCorp X1", std::nullopt, "Acme", "disk0", "AcmeCorp X1"},
        {"", std::nullopt, "Acme", "disk0", "Acme"},
        {"", "", "Acme", "disk0", "Acme"},
        {"", "Model N", "Acme", "disk0", "Acme Model N"},
        {"", "ACME Model N", "acme", "disk0", "ACME Model N"},
        {"Product", "Model N", "", "disk0", "Product"},
        {"", "Model N", "", "disk0", "Model N"},
        {"", std::nullopt, "", "disk5", "disk5"},
        {"", std::nullopt, "", "", "Unknown Disk"},
        // The prefix test compares whole characters: "e" does not begin "é".
        {"e\u0301 drive", std::nullopt, "e", "", "e e\u0301 drive"},
        {"ÄCME Drive", std::nullopt, "äcme", "", "ÄCME Drive"},
        // Nothing is trimmed here.
        {" X1", std::nullopt, "Acme", "", "Acme  X1"},
    };
    for (const Case& c : cases) {
        VellRawDiskSnapshot raw;
        raw.productName = c.product;
        raw.vendorName = c.vendor;
        raw.bsdName = c.bsdName;
        // No value means no SMART record at all, while an empty text means an identify whose model
        // is blank. Both rows must fall through to the vendor in the same way.
        if (c.identifyModel) {
            VellRawNVMeSmartData smart;
            smart.ok = false;
            smart.identify = identifyNamed(*c.identifyModel);
            raw.nvmeSmart = smart;
        }
        EXPECT_EQ(makePhysicalDisk(raw).model, c.expected)
            << "product '" << c.product << "' vendor '" << c.vendor << "'";
    }
}

// For ATA the order of sources is turned round: a model or firmware text from identify wins over
// the registry's. The identify model is also used without the vendor, or the first row would read
// "ATA Samsung SSD 870 EVO 1TB". An empty identify text falls back to the registry, and there the
// vendor is put in front again.
TEST(MakePhysicalDisk, AnAtaDisksOwnIdentifyTextsComeBeforeTheRegistrys) {
    // A SCSI-to-ATA translator's INQUIRY texts in the registry: vendor "ATA",
    // 16 bytes of the model, 4 of the firmware.
    struct Case {
        const char* what;
        std::optional<AtaIdentity> identify;
        const char* model;
        const char* firmware;
    };
    const std::vector<Case> cases = {
        {"identify read", AtaIdentity{"Samsung SSD 870 EVO 1TB", "S6PUNX0R123456A", "SVT02B6Q"},
         "Samsung SSD 870 EVO 1TB", "SVT02B6Q"},
        // Texts that were not printable parse as empty.
        {"identify without texts", AtaIdentity{}, "ATA Samsung SSD 870", "2B6Q"},
        {"no identify", std::nullopt, "ATA Samsung SSD 870", "2B6Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VellRawDiskSnapshot raw = rawDisk("sda");
        raw.productName = "Samsung SSD 870";
        raw.vendorName = "ATA";
        raw.firmwareRevision = "2B6Q";
        raw.serialNumber = "S6PUNX0R123456A";
        raw.ataSmart = VellRawAtaSmartData{};
        raw.ataSmart->source = "direct";
        raw.ataSmart->identify = c.identify;
        // The row without identify has nothing to write to, and writing through an empty optional
        // is undefined. In the other rows the differing serial would show if identify were used
        // for it.
        if (c.identify) {
            // The serial is the registry's: notifications know the disk by it.
            raw.ataSmart->identify->serialNumber = "OTHER";
        }
        const PhysicalDisk disk = makePhysicalDisk(raw);
        EXPECT_EQ(disk.model, c.model);
        EXPECT_EQ(disk.firmwareRevision, c.firmware);
        EXPECT_EQ(disk.serialNumber, "S6PUNX0R123456A");
        EXPECT_EQ(disk.vendor, "ATA");
    }
}

// A BSD name is the id by itself, whatever the size. Without one, the model and size stand in.
TEST(MakePhysicalDisk, IdentityFromBSDNameOrModelAndSize) {
    VellRawDiskSnapshot named = rawDisk("disk2");
    named.sizeBytes = 5;
    EXPECT_EQ(makePhysicalDisk(named).id, "disk2");

    VellRawDiskSnapshot unnamed;
    unnamed.vendorName = "Acme";
    // The largest unsigned 64-bit value: if the size passed through a signed type on its way into
    // the text, the id would end in "-1" instead.
    unnamed.sizeBytes = 18446744073709551615ULL;
    EXPECT_EQ(makePhysicalDisk(unnamed).id, "Acme-18446744073709551615");
}

// Runs one record through three stages: registry texts missing, registry texts present, and
// neither source left. For NVMe the registry comes first and identify only fills gaps, so the
// firmware ends as "RAW-FW"; the ATA test above expects the opposite for firmware.
TEST(MakePhysicalDisk, FirmwareAndSerialFallBackToIdentifyWhateverOkSays) {
    VellRawDiskSnapshot raw = rawDisk("disk1");
    VellRawNVMeSmartData smart;
    smart.ok = false;
    smart.errorMessage = "SMARTReadData failed (0xE00002BC)";
    smart.identify = identifyNamed("M");
    raw.nvmeSmart = smart;

    PhysicalDisk disk = makePhysicalDisk(raw);
    EXPECT_EQ(disk.serialNumber, "ID-SERIAL");
    EXPECT_EQ(disk.firmwareRevision, "ID-FW");
    // The identify texts are used although the read failed, but the failed read must still not
    // yield a SMART snapshot.
    EXPECT_FALSE(disk.smart.has_value());

    raw.serialNumber = "RAW-SERIAL";
    raw.firmwareRevision = "RAW-FW";
    disk = makePhysicalDisk(raw);
    EXPECT_EQ(disk.serialNumber, "RAW-SERIAL");
    EXPECT_EQ(disk.firmwareRevision, "RAW-FW");

    // With both sources gone the serial is an empty string; no placeholder is made up as there is
    // for the model.
    raw.nvmeSmart->identify.reset();
    raw.serialNumber.clear();
    EXPECT_EQ(makePhysicalDisk(raw).serialNumber, "");
}

// The record's ok flag alone decides whether there is a snapshot. The capable flag is set while no
// snapshot is expected and cleared while one is, so a conversion that relied on it would fail
// here.
TEST(MakePhysicalDisk, SmartOnlyFromASuccessfulRead) {
    VellRawDiskSnapshot raw = rawDisk("disk0");
    raw.nvmeSmartCapable = true;
    EXPECT_FALSE(makePhysicalDisk(raw).smart.has_value()) << "no record";

    // The counters are not zero, so values taken from a failed read could not pass for an empty
    // result.
    VellRawNVMeSmartData failed;
    failed.ok = false;
    failed.temperatureKelvin = 300;
    failed.powerOnHoursLo = 77;
    raw.nvmeSmart = failed;
    EXPECT_FALSE(makePhysicalDisk(raw).smart.has_value()) << "a failed read's counters are ignored";

    // The paired counters run from 1 to 20 and the two temperature times are 21 and 22. With no
    // number repeated among them, swapped Lo and Hi halves or two mixed-up counters break the
    // comparison. A percentageUsed of 101 checks that the value is not cut to 100.
    VellRawNVMeSmartData good;
    good.ok = true;
    good.criticalWarning = 0x04;
    good.temperatureKelvin = 310;
    good.availableSpare = 100;
    good.availableSpareThreshold = 10;
    good.percentageUsed = 101;
    good.dataUnitsReadLo = 1;
    good.dataUnitsReadHi = 2;
    good.dataUnitsWrittenLo = 3;
    good.dataUnitsWrittenHi = 4;
    good.hostReadCommandsLo = 5;
    good.hostReadCommandsHi = 6;
    good.hostWriteCommandsLo = 7;
    good.hostWriteCommandsHi = 8;
    good.controllerBusyTimeLo = 9;
    good.controllerBusyTimeHi = 10;
    good.powerCyclesLo = 11;
    good.powerCyclesHi = 12;
    good.powerOnHoursLo = 13;
    good.powerOnHoursHi = 14;
    good.unsafeShutdownsLo = 15;
    good.unsafeShutdownsHi = 16;
    good.mediaErrorsLo = 17;
    good.mediaErrorsHi = 18;
    good.errorLogEntriesLo = 19;
    good.errorLogEntriesHi = 20;
    good.warningCompositeTempTime = 21;
    good.criticalCompositeTempTime = 22;
    raw.nvmeSmart = good;
    raw.nvmeSmartCapable = false;  // plays no part

    // Written out by hand instead of being derived from the raw record, so a field missed in the
    // conversion shows. A new counter needs a line in both lists, or its default would match its
    // default and prove nothing.
    NVMeSmartSnapshot expected;
    expected.criticalWarning = 0x04;
    expected.temperatureKelvin = 310;
    expected.availableSpare = 100;
    expected.availableSpareThreshold = 10;
    expected.percentageUsed = 101;
    expected.dataUnitsReadLo = 1;
    expected.dataUnitsReadHi = 2;
    expected.dataUnitsWrittenLo = 3;
    expected.dataUnitsWrittenHi = 4;
    expected.hostReadCommandsLo = 5;
    expected.hostReadCommandsHi = 6;
    expected.hostWriteCommandsLo = 7;
    expected.hostWriteCommandsHi = 8;
    expected.controllerBusyTimeLo = 9;
    expected.controllerBusyTimeHi = 10;
    expected.powerCyclesLo = 11;
    expected.powerCyclesHi = 12;
    expected.powerOnHoursLo = 13;
    expected.powerOnHoursHi = 14;
    expected.unsafeShutdownsLo = 15;
    expected.unsafeShutdownsHi = 16;
    expected.mediaErrorsLo = 17;
    expected.mediaErrorsHi = 18;
    expected.errorLogEntriesLo = 19;
    expected.errorLogEntriesHi = 20;
    expected.warningCompositeTempTime = 21;
    expected.criticalCompositeTempTime = 22;
    // Comparing the optional with a plain value also covers presence: an empty optional is never
    // equal to a value.
    EXPECT_EQ(makePhysicalDisk(raw).smart, expected) << "without identify the flags are false";

    // Two flags are set and one is left false, so a conversion that turned on all three whenever
    // identify exists would fail.
    VellRawNVMeIdentifyData identify;
    identify.supportsTRIM = true;
    identify.supportsVolatileWriteCache = false;
    identify.supportsFormatNVM = true;
    raw.nvmeSmart->identify = identify;
    expected.supportsTRIM = true;
    expected.supportsFormatNVM = true;
    EXPECT_EQ(makePhysicalDisk(raw).smart, expected);
}

// The ATA record becomes the disk's ATA snapshot; identify fills in what the
// registry left empty; a record without data keeps why, not its attributes.
TEST(MakePhysicalDisk, AtaRecordWithIdentifyFallbacks) {
    // The product, serial and firmware are left empty on purpose, so those texts can come only
    // from identify.
    VellRawDiskSnapshot raw;
    raw.bsdName = "sda";
    raw.ataSmart = VellRawAtaSmartData{};
    // A reference into the optional inside raw, so the later changes to record are seen by the
    // second conversion. Resetting raw.ataSmart would leave it dangling.
    VellRawAtaSmartData& record = *raw.ataSmart;
    record.source = "udisks";
    record.ok = true;
    record.asleep = true;
    record.updatedAt = 1797595200;
    record.overallFailing = false;
    record.identify = AtaIdentity{};
    record.identify->modelNumber = "WDC WD40EFZX";
    record.identify->serialNumber = "WD-1";
    record.identify->firmwareRevision = "81.00B81";
    record.identify->rotationRate = 5400;
    record.identify->logicalSectorSize = 512;
    record.identify->supportsNCQ = true;
    AtaAttribute attribute;
    attribute.id = 9;
    attribute.flags = 0x0032;
    attribute.current = 71;
    attribute.worst = 70;
    attribute.threshold = 0;
    // 7,200,000 milliseconds are 7,200 seconds, or two hours. The number and its unit must be
    // carried over together.
    attribute.interpreted = 7'200'000;
    attribute.interpretedUnit = AtaValueUnit::milliseconds;
    record.attributes = {attribute};
    record.udisksTemperatureKelvin = 311.15;
    record.udisksSelfTestStatus = "success";

    PhysicalDisk disk = makePhysicalDisk(raw);
    EXPECT_EQ(disk.model, "WDC WD40EFZX");
    EXPECT_EQ(disk.serialNumber, "WD-1");
    EXPECT_EQ(disk.firmwareRevision, "81.00B81");
    // ATA data counts as health data but not as SMART data here, and the asleep mark does not take
    // that away.
    EXPECT_FALSE(disk.hasSmartData());
    EXPECT_TRUE(disk.hasHealthData());
    ASSERT_TRUE(disk.ata);
    AtaHealthSnapshot expected;
    expected.source = AtaSource::udisks;
    expected.dataAvailable = true;
    expected.asleep = true;
    expected.updatedAt = 1797595200;
    expected.overallFailing = false;
    // Filled by position: 5400 is the rotation rate, 512 the logical sector size, and the one true
    // among the flags is supportsNCQ. Reordering the fields of AtaIdentity would change what this
    // line means, perhaps without a compile error.
    expected.identity = AtaIdentity{"WDC WD40EFZX", "WD-1", "81.00B81", 5400, 512, 0, 0, 0,
                                    false,          true,   false,      false};
    expected.attributes = {
        AtaAttribute{9, 0x0032, 71, 70, 0, std::nullopt, 7'200'000, AtaValueUnit::milliseconds}};
    expected.udisksTemperatureKelvin = 311.15;
    expected.udisksSelfTestStatus = "success";
    EXPECT_EQ(*disk.ata, expected);

    // The second stage turns things round: registry names are present, the record has no data and
    // identify is gone. The attribute and the temperature are still in the raw record, so their
    // absence from the result shows that the conversion drops them, while the error message stays.
    raw.productName = "Registry Name";
    raw.serialNumber = "REG-1";
    record.ok = false;
    record.errorMessage = "udisks has no SMART data";
    record.identify.reset();
    disk = makePhysicalDisk(raw);
    EXPECT_EQ(disk.model, "Registry Name");
    EXPECT_EQ(disk.serialNumber, "REG-1");
    EXPECT_FALSE(disk.hasHealthData());
    EXPECT_TRUE(disk.ata->attributes.empty());
    EXPECT_EQ(disk.ata->errorMessage, "udisks has no SMART data");
    EXPECT_EQ(disk.ata->udisksTemperatureKelvin, std::nullopt);
}

// The odd values are deliberate: spaces around the medium type must survive, and an empty NVMe
// revision must stay a present, empty text instead of becoming no value.
TEST(MakePhysicalDisk, CopiesTheRestUnchanged) {
    VellRawDiskSnapshot raw = rawDisk("disk7");
    raw.sizeBytes = 1234;
    raw.mediumType = " Solid State ";
    raw.nvmeRevision = "";
    VellRawVolumeSnapshot first;
    first.name = "B";
    first.mountPoint = "/b";
    VellRawVolumeSnapshot second;
    second.name = "A";
    raw.mountedVolumes = {first, second};

    const PhysicalDisk disk = makePhysicalDisk(raw);
    EXPECT_EQ(disk.sizeBytes, 1234u);
    EXPECT_EQ(disk.mediumType, " Solid State ");
    EXPECT_EQ(disk.nvmeRevision, std::optional<std::string>(""));
    // An assertion that stops the test, because the next lines index the vector and would read
    // past its end if volumes were missing.
    ASSERT_EQ(disk.mountedVolumes.size(), 2u);
    // The first volume is known by its mount point; the second has none, so its name serves as the
    // id.
    EXPECT_EQ(disk.mountedVolumes[0].id, "/b");
    EXPECT_EQ(disk.mountedVolumes[1].id, "A");  // probe order kept
}

// The id is the mount point, then the name, then empty. More bytes available than in total checks
// that the sizes are passed on as they are, without being limited to each other.
TEST(MakeMountedVolume, IdentityAndFields) {
    VellRawVolumeSnapshot raw;
    raw.name = "Data";
    raw.mountPoint = "/System/Volumes/Data";
    raw.formatDescription = "APFS";
    raw.containerKey = "apfs:ABC";
    raw.totalBytes = 100;
    raw.availableBytes = 200;
    raw.isRootVolume = true;
    const MountedVolume volume = makeMountedVolume(raw);
    // The parentheses around the braced value are needed: the preprocessor does not treat braces
    // as grouping, so the commas would otherwise split it into several macro arguments.
    EXPECT_EQ(volume, (MountedVolume{"/System/Volumes/Data", "Data", "/System/Volumes/Data", "APFS",
                                     "apfs:ABC", 100, 200, true}));
    raw.mountPoint.clear();
    EXPECT_EQ(makeMountedVolume(raw).id, "Data");
    raw.name.clear();
    EXPECT_EQ(makeMountedVolume(raw).id, "");
}

// The name must be "disk" in lower case, at most one sign, then ASCII digits up to the end. Text
// after the digits voids the whole number, so "disk4s1" gives no number instead of 4. The lowest
// 64-bit value still parses, while 9223372036854775808 is one too large and gives kNoNumber
// instead of wrapping round.
TEST(DiskNumber, DecimalAfterDiskOrLargest) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"disk0", 0},
        {"disk10", 10},
        {"disk007", 7},
        {"disk+5", 5},
        {"disk-3", -3},
        {"disk9223372036854775806", 9223372036854775806},
        {"disk-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"disk9223372036854775808", kNoNumber},
        {"disk", kNoNumber},
        {"disk4s1", kNoNumber},
        {"disk 1", kNoNumber},
        {"disk1 ", kNoNumber},
        {"disk+-1", kNoNumber},
        {"disk-+1", kNoNumber},
        {"disk-", kNoNumber},
        {"disk+", kNoNumber},
        {"Disk1", kNoNumber},
        {"nvme0n1", kNoNumber},
        {"", kNoNumber},
        {"disk\u0661", kNoNumber},  // only ASCII digits
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(diskNumber(name), expected) << name;
    }
}

// Builds a finished disk without the conversion, so the ordering tests do not depend on it. A
// nameless disk gets the bare model as its id, without the size, which keeps the expected lists
// readable.
PhysicalDisk disk(std::string bsdName, DiskLocation location, std::string model = "M") {
    PhysicalDisk d;
    // Has to come before the moves below, which leave bsdName and model in an unspecified state.
    d.id = bsdName.empty() ? model : bsdName;
    d.bsdName = std::move(bsdName);
    d.location = location;
    d.model = std::move(model);
    return d;
}

std::vector<std::string> ids(const std::vector<PhysicalDisk>& disks) {
    std::vector<std::string> out;
    for (const PhysicalDisk& d : disks) {
        out.push_back(d.id);
    }
    return out;
}

// Covers the order rule by rule: internal disks first, then the disk number, then the kernel name,
// then the model.
TEST(DiskOrder, Rules) {
    using L = DiskLocation;
    struct Case {
        std::vector<PhysicalDisk> input;
        std::vector<std::string> expected;
    };
    // In the row with disk5, disk3 and disk2, disk2 would go before disk5, as both are external.
    // It is compared with its neighbour disk3 first, though, and as neither of those is placed
    // before the other it stops there. Among kernel names, digits compare by value and a shorter
    // run of letters comes first, so "sdz" precedes "sdab".
    const std::vector<Case> cases = {
        {{}, {}},
        {{disk("disk2", L::external), disk("disk3", L::internal)}, {"disk3", "disk2"}},
        {{disk("disk10", L::internal), disk("disk2", L::internal)}, {"disk2", "disk10"}},
        {{disk("", L::internal, "Zeta"), disk("", L::internal, "alpha")}, {"alpha", "Zeta"}},
        {{disk("disk4s1", L::internal), disk("disk9", L::internal), disk("disk1", L::internal)},
         {"disk1", "disk9", "disk4s1"}},
        // external and unknown are not ranked against each other: nothing moves.
        {{disk("disk5", L::external), disk("disk3", L::unknown), disk("disk2", L::external)},
         {"disk5", "disk3", "disk2"}},
        // ... but the insertion sort still passes disks that are placed before.
        {{disk("disk5", L::external), disk("disk3", L::unknown), disk("disk1", L::unknown)},
         {"disk5", "disk1", "disk3"}},
        {{disk("disk5", L::unknown), disk("disk4", L::external), disk("disk0", L::internal)},
         {"disk0", "disk5", "disk4"}},
        // Linux names: no disk number, so the kernel names decide, in natural
        // order, before the model.
        {{disk("nvme10n1", L::internal, "A"), disk("nvme1n1", L::internal, "B"),
          disk("nvme0n1", L::internal, "C")},
         {"nvme0n1", "nvme1n1", "nvme10n1"}},
        {{disk("sdaa", L::internal), disk("sdb", L::internal), disk("sda", L::internal)},
         {"sda", "sdb", "sdaa"}},
        {{disk("vdb", L::internal), disk("sdz", L::internal), disk("xvda", L::internal),
          disk("sdab", L::internal), disk("mmcblk0", L::internal), disk("nvme0n2", L::internal),
          disk("nvme0n1", L::internal), disk("hda", L::internal)},
         {"hda", "mmcblk0", "nvme0n1", "nvme0n2", "sdz", "sdab", "vdb", "xvda"}},
        // Leading zeros count by value; a disk without a name goes after those with one.
        {{disk("", L::internal, "A"), disk("md010", L::internal), disk("md9", L::internal)},
         {"md9", "md010", "A"}},
        // The location still comes first, and diskN numbers before names.
        {{disk("sda", L::external), disk("sdb", L::internal), disk("disk7", L::internal)},
         {"disk7", "sdb", "sda"}},
    };
    for (const Case& c : cases) {
        // sortDisks works in place and the table is const, so each row is sorted as a copy.
        std::vector<PhysicalDisk> sorted = c.input;
        sortDisks(sorted);
        EXPECT_EQ(ids(sorted), c.expected);
    }
}

TEST(DiskOrder, SameNumberOrderedByFileBrowserModel) {
    // With case ignored, a plain text comparison would put "drive 10" ahead of "Drive 2", as "1"
    // sorts before "2". The digits have to be compared as numbers.
    EXPECT_TRUE(diskPlacedBefore(disk("", DiskLocation::internal, "Drive 2"),
                                 disk("", DiskLocation::internal, "drive 10")));
    // This check and the next ask the same kind of pair both ways round. Neither disk goes first,
    // even though their numbers differ.
    EXPECT_FALSE(diskPlacedBefore(disk("disk1", DiskLocation::external),
                                  disk("disk2", DiskLocation::unknown)));
    EXPECT_FALSE(diskPlacedBefore(disk("disk2", DiskLocation::unknown),
                                  disk("disk1", DiskLocation::external)));
    // A disk is not placed before its equal. Standard sorts require this of a comparison, and
    // diskPlacedBefore is handed to std::stable_sort below.
    EXPECT_FALSE(diskPlacedBefore(disk("disk1", DiskLocation::internal),
                                  disk("disk1", DiskLocation::internal)));
}

// From 64 disks up the merge sort must give what any stable sort by the same
// order gives, as long as the order is a proper one (no unknown disks mixed
// with external ones).
TEST(DiskOrder, LongListsSortStablyByTheSameOrder) {
    // The sizes sit just below, at and just above 64, where the method changes, plus one well
    // beyond it.
    for (const std::size_t count : {63u, 64u, 65u, 200u}) {
        std::vector<PhysicalDisk> disks;
        for (std::size_t i = 0; i < count; ++i) {
            // 37 shares no factor with 63, 64, 65 or 200, so every value below count turns up
            // exactly once and the input is a true shuffle. With 64 disks it starts 11, 48, 21.
            const std::size_t scrambled = (i * 37 + 11) % count;
            const DiskLocation location =
                scrambled % 3 == 0 ? DiskLocation::internal : DiskLocation::external;
            // Repeated numbers and models so that stability shows.
            PhysicalDisk d = disk(scrambled % 5 == 0 ? "" : "disk" + std::to_string(scrambled % 17),
                                  location, "Model " + std::to_string(scrambled % 4));
            // The id becomes the input position, so disks that are equal in the order can still be
            // told apart in the result.
            d.id = "d" + std::to_string(i);
            disks.push_back(d);
        }
        std::vector<PhysicalDisk> expected = disks;
        std::stable_sort(expected.begin(), expected.end(), diskPlacedBefore);
        sortDisks(disks);
        EXPECT_EQ(ids(disks), ids(expected)) << count << " disks";
    }
}

// With external and unknown disks mixed the order is not a proper one, which a
// sort needs: from 64 disks up external and unknown disks share one rank
// after the internal ones and follow the rest of the order, equal ones in
// the order they came.
TEST(DiskOrder, FromSixtyFourDisksExternalAndUnknownShareOneRank) {
    std::vector<PhysicalDisk> disks;
    for (int i = 0; i < 70; ++i) {
        // The internal test comes first and wins: 22 would fit the unknown rule too but is
        // internal. Otherwise 2 and 3 are unknown, 4 to 6 external, and so on in steps of five,
        // which mixes the two kinds throughout the list.
        const DiskLocation location = i % 11 == 0       ? DiskLocation::internal
                                      : (i + 3) % 5 < 2 ? DiskLocation::unknown
                                                        : DiskLocation::external;
        PhysicalDisk d =
            disk("sd" + std::string(1, static_cast<char>('a' + (i * 3 + 5) % 23)), location);
        // Names repeat every 23 disks, so 0, 23, 46 and 69 are all "sdf". The position as id keeps
        // them apart.
        d.id = std::to_string(i);
        disks.push_back(d);
    }
    // Internal ones first; within each group by the letter, then as they came.
    std::vector<std::string> expected;
    // The expected list is built by counting instead of sorting, so it does not lean on the
    // comparison under test. The internal part comes out as 22, 0, 55, 33, 11, 66, 44. In the
    // second group, 23 is unknown while 46 and 69 are external; all share one letter and must stay
    // in that order.
    for (const bool internal : {true, false}) {
        for (int letter = 0; letter < 23; ++letter) {
            for (int i = 0; i < 70; ++i) {
                if ((i % 11 == 0) == internal && (i * 3 + 5) % 23 == letter) {
                    expected.push_back(std::to_string(i));
                }
            }
        }
    }
    sortDisks(disks);
    EXPECT_EQ(ids(disks), expected);
}

// Runs the whole path: probe, conversion, sorting. The fake probe returns the disks out of order,
// and a successful load carries no failure text.
TEST(NVMeIOKitDiskProvider, ConvertsAndSortsTheProbeResult) {
    NVMeIOKitDiskProvider provider([] {
        std::vector<VellRawDiskSnapshot> raw = {rawDisk("disk4", "External"), rawDisk("disk2"),
                                                rawDisk("disk0")};
        return std::optional(raw);
    });
    const DiskListLoad load = provider.loadDisks();
    EXPECT_EQ(ids(load.disks), (std::vector<std::string>{"disk0", "disk2", "disk4"}));
    EXPECT_EQ(load.failure, std::nullopt);

    // An optional that holds an empty list means the probe worked and found nothing. An optional
    // without a value is the failure tested next.
    const DiskListLoad none = NVMeIOKitDiskProvider([] {
                                  return std::optional(std::vector<VellRawDiskSnapshot>{});
                              }).loadDisks();
    EXPECT_EQ(none, DiskListLoad{}) << "a machine without disks is a list, not a failure";
}

// No failing probe may let an exception out of loadDisks; each one comes back as an empty list
// with a text saying what went wrong.
TEST(NVMeIOKitDiskProvider, AProbeThatFailsSaysSoInsteadOfGivingNoDisks) {
    struct Case {
        const char* name;
        ProbeFunction probe;
        std::string failure;
    };
    // The text of a standard exception is added after "the probe failed: ". The thrown 7 carries
    // no text, so only the general part remains, and that row also shows that types outside
    // std::exception are caught.
    const std::vector<Case> cases = {
        {"no probe", ProbeFunction{}, "no probe"},
        {"no enumeration", [] { return std::optional<std::vector<VellRawDiskSnapshot>>(); },
         "the disks could not be enumerated"},
        {"throws",
         []() -> std::optional<std::vector<VellRawDiskSnapshot>> {
             throw std::runtime_error("registry gone");
         },
         "the probe failed: registry gone"},
        {"throws something else",
         []() -> std::optional<std::vector<VellRawDiskSnapshot>> { throw 7; }, "the probe failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiskListLoad load = NVMeIOKitDiskProvider(c.probe).loadDisks();
        EXPECT_TRUE(load.disks.empty());
        EXPECT_EQ(load.failure, c.failure);
    }
}

}  // namespace
}  // namespace korvane
