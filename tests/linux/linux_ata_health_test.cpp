// The Linux ATA health source: which source answers for which disk (udisks,
// then the direct pass-through, then the reader; nothing sent behind USB),
// and the records made from what each source gave.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/linux_ata_health.h"
#include "tests/linux/fake_udisks.h"
#include "tests/support/ata_page_builder.h"

namespace korvane {
namespace {

using linux_platform::UDisksAtaProperties;
using linux_platform::UDisksAttribute;
using linux_platform::UDisksResult;
using nvmeread::CommandStatus;

// The numbers have no meaning outside these tests: the interconnectOf that sourcesFor installs
// turns 1 into SATA, 2 into USB and any other entry into NVMe.
constexpr RegistryEntry kSataDisk{1};
constexpr RegistryEntry kUsbDisk{2};
constexpr RegistryEntry kNvmeDisk{3};
// Each path is used twice, as the drive object in the managed objects and as the key of
// Script::attributes, and the two must match for the drive to get its attribute body.
constexpr const char* kDriveA = "/org/freedesktop/UDisks2/drives/A";
constexpr const char* kDriveB = "/org/freedesktop/UDisks2/drives/B";

// An awake disk that passed, with one attribute.
AtaHelperAnswer awakeDisk() {
    // The baseline for the other answers: a test copies it and spoils one part, so whatever then
    // changes in the record comes from that part alone.
    AtaHelperAnswer answer;
    ata::Reading& r = answer.reading;
    // CHECK POWER MODE gives FFh for an active or idle disk; 00h, used for the sleeping disk
    // below, means standby.
    r.powerCount = 0xFF;
    r.ranCommands = true;
    const auto identify = testing::ataIdentifyPage({});
    // std::copy writes over bytes that already exist and does not grow its target, so r.identify
    // must be at least as long as the built page. The same holds for the two copies below.
    std::copy(identify.begin(), identify.end(), r.identify.begin());
    // One list feeds both the data page and the threshold page, so their ids agree. Attribute 5
    // has threshold 36 and attribute 194 has none; the record test looks for that 36 and for the
    // raw value 0x2A0023.
    const std::vector<testing::AtaTestAttribute> attributes = {
        {5, 0x0033, 100, 100, 8, 36}, {194, 0x0022, 35, 50, 0x2A0023, std::nullopt}};
    const auto data = testing::ataSmartDataPage(attributes);
    std::copy(data.begin(), data.end(), r.smartData.begin());
    const auto thresholds = testing::ataThresholdsPage(attributes);
    std::copy(thresholds.begin(), thresholds.end(), r.thresholds.begin());
    // 4Fh and C2h in LBA mid and high are the SMART RETURN STATUS answer for a disk within its
    // thresholds. The record test swaps them for F4h and 2Ch to get a failing one.
    r.returnRegisters = ata::Registers{0, 0, 0, 0x4F, 0xC2, 0, 0x50};
    return answer;
}

// The disk names each fake source was asked for, in order. The case tables use the same type for
// what they expect, so {} means that neither source may be asked.
struct Calls {
    std::vector<std::string> direct;
    std::vector<std::string> reader;
};

// Builds the sources for one case. A source that is switched off is left unset instead of being
// made to fail. The lambdas keep a reference to calls and the reader pointer, so both must outlive
// the health source made from the result.
LinuxAtaSources sourcesFor(Calls& calls, linux_platform::UDisksClient* udisks, bool direct,
                           const NVMeHelperResult* reader) {
    LinuxAtaSources sources;
    sources.interconnectOf = [](RegistryEntry entry) -> std::string {
        return entry == kSataDisk ? "SATA" : entry == kUsbDisk ? "USB" : "NVMe";
    };
    sources.udisks = udisks;
    if (direct) {
        // The flag is ignored and the answer is always awakeDisk(), which sets no logs; the "due,
        // as root" case below depends on that.
        sources.direct = [&calls](const std::string& name, bool) {
            calls.direct.push_back(name);
            return awakeDisk();
        };
    }
    if (reader != nullptr) {
        // The return type has to be written out: a deduced one would drop the reference and hand
        // back a copy instead of the caller's own object.
        sources.reader = [&calls, reader](const std::string& name,
                                          bool) -> const NVMeHelperResult& {
            calls.reader.push_back(name);
            return *reader;
        };
    }
    return sources;
}

// One fake daemon serves both case tables. Each case gets its own client and call record, then
// checks the record returned and also which of the direct and reader sources were asked.
TEST(LinuxAtaHealth, SourcesAreAskedInOrderAndNothingIsSentBehindUSB) {
    // Declared before the daemon and the clients, so it is destroyed after them and their
    // connections never outlast the bus.
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    // Drive A (sda) has Drive.Ata, read; drive B (sdb, a USB bridge) too;
    // sdc's drive has none; sdd's Drive.Ata was never read.
    testing::FakeUDisks::Script script;
    // A disk name leads to its ATA data in two steps: the block object holds the device path and
    // names a drive object, and that drive object may or may not carry Drive.Ata.
    script.managedObjects = [](sd_bus_message* m) {
        const auto block = [](const std::string& name, const std::string& drive) {
            return testing::FakeObject{"/org/freedesktop/UDisks2/block_devices/" + name,
                                       {{"org.freedesktop.UDisks2.Block",
                                         {{"Device", testing::byteStringValue("/dev/" + name)},
                                          {"Drive", testing::objectPathValue(drive)}}}}};
        };
        // The updated argument is what separates the drives: zero marks one whose SMART data the
        // daemon has not read yet, as for drive D.
        const auto ataDrive = [](const std::string& path, std::uint64_t updated) {
            return testing::FakeObject{path,
                                       {{"org.freedesktop.UDisks2.Drive", {}},
                                        {"org.freedesktop.UDisks2.Drive.Ata",
                                         {{"SmartSupported", testing::boolValue(true)},
                                          {"SmartEnabled", testing::boolValue(true)},
                                          {"SmartFailing", testing::boolValue(false)},
                                          {"SmartUpdated", testing::uint64Value(updated)}}}}};
        };
        // Drive C exists but has only the plain Drive interface, while sde has no block object at
        // all. The two give different messages: "no ATA data for this drive" and "no drive for
        // this disk".
        return testing::writeManagedObjects(
            m, {block("sda", kDriveA),
                block("sdb", kDriveB),
                block("sdc", "/drives/C"),
                block("sdd", "/drives/D"),
                ataDrive(kDriveA, 1766100000),
                ataDrive(kDriveB, 1766100000),
                ataDrive("/drives/D", 0),
                {"/drives/C", {{"org.freedesktop.UDisks2.Drive", {}}}}});
    };
    for (const char* drive : {kDriveA, kDriveB}) {
        script.attributes[drive] = [](sd_bus_message* m) {
            return testing::writeAttributes(m,
                                            {{9, "power-on-hours", 0x32, 99, 99, 0, 3600000, 2}});
        };
    }
    testing::FakeUDisks daemon(bus.address(), script);
    // Stops here if the daemon is not up; otherwise the cases below would fail one by one for a
    // reason that has nothing to do with the order of sources.
    ASSERT_TRUE(daemon.ready());

    // Each source's absence said, as the live platform says it.
    {
        // No socket exists at this path, so the client finds no bus and the fallback runs through
        // all three sources.
        linux_platform::UDisksClient client(
            linux_platform::UDisksOptions{"unix:path=/nonexistent/korvane-bus"});
        Calls calls;
        LinuxAtaSources sources = sourcesFor(calls, &client, false, nullptr);
        sources.directAbsent = "needs administrator rights";
        sources.readerAbsent = "korvane-nvme-read is not installed";
        const auto record =
            LinuxAtaHealthSource(std::move(sources)).readAtaHealth(kSataDisk, "sda", false);
        ASSERT_TRUE(record);
        // The record carries the name of the last source in the order, while its message joins the
        // reasons of all three in the order they were tried.
        EXPECT_EQ(record->source, "reader");
        EXPECT_FALSE(record->ok);
        EXPECT_EQ(record->errorMessage,
                  "udisks: no system bus; direct: needs administrator rights; reader: "
                  "korvane-nvme-read is not installed");
    }

    // Both reader answers stay in the scope of the test because the table holds pointers to them
    // and the fake reader returns references to them.
    NVMeHelperResult readerAnswer;
    readerAnswer.ataAnswer = awakeDisk();
    NVMeHelperResult readerRefused;
    readerRefused.failure = NVMeHelperFailure::refused;
    readerRefused.detail = "exit status 126";

    // Where source is empty no record may come back, and ok and message are not looked at. In
    // calls the direct names come first: {{"sdc"}, {}} means the direct source was asked once for
    // sdc and the reader not at all.
    const struct {
        const char* name;
        RegistryEntry entry;
        std::string disk;
        bool withUDisks;
        bool direct;
        const NVMeHelperResult* reader;
        std::optional<std::string> source;  // none: no record
        bool ok;
        Calls calls;
        std::string message;  // of a record that is not ok
    } cases[] = {
        {"udisks first", kSataDisk, "sda", true, true, &readerAnswer, "udisks", true, {}, ""},
        {"behind USB: udisks only",
         kUsbDisk,
         "sdb",
         true,
         true,
         &readerAnswer,
         "udisks",
         true,
         {},
         ""},
        // Not known to be an ATA disk: no record, so it is not one whose
        // health could not be read.
        {"behind USB without udisks",
         kUsbDisk,
         "sdb",
         false,
         true,
         &readerAnswer,
         std::nullopt,
         false,
         {},
         ""},
        {"behind USB, no Drive.Ata",
         kUsbDisk,
         "sdc",
         true,
         true,
         &readerAnswer,
         std::nullopt,
         false,
         {},
         ""},
        {"no Drive.Ata: direct",
         kSataDisk,
         "sdc",
         true,
         true,
         &readerAnswer,
         "direct",
         true,
         {{"sdc"}, {}},
         ""},
        {"no Drive.Ata: reader",
         kSataDisk,
         "sdc",
         true,
         false,
         &readerAnswer,
         "reader",
         true,
         {{}, {"sdc"}},
         ""},
        {"never read by udisks: direct",
         kSataDisk,
         "sdd",
         true,
         true,
         nullptr,
         "direct",
         true,
         {{"sdd"}, {}},
         ""},
        {"never read by udisks: not the reader",
         kSataDisk,
         "sdd",
         true,
         false,
         &readerAnswer,
         "udisks",
         false,
         {},
         "udisks has not read the disk yet"},
        {"reader refused",
         kSataDisk,
         "sdc",
         true,
         false,
         &readerRefused,
         "reader",
         false,
         {{}, {"sdc"}},
         "udisks: no ATA data for this drive; reader: korvane-nvme-read refused: exit status 126"},
        {"no drive, no other source",
         kSataDisk,
         "sde",
         true,
         false,
         nullptr,
         "udisks",
         false,
         {},
         "udisks: no drive for this disk"},
        {"NVMe disk", kNvmeDisk, "nvme0n1", true, true, &readerAnswer, std::nullopt, false, {}, ""},
        {"odd name", kSataDisk, "sd../x", false, true, &readerAnswer, std::nullopt, false, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linux_platform::UDisksClient client(linux_platform::UDisksOptions{bus.address()});
        Calls calls;
        // A null client stands for a machine without udisks, which is not the same as a client
        // whose bus cannot be reached.
        LinuxAtaHealthSource source(
            sourcesFor(calls, c.withUDisks ? &client : nullptr, c.direct, c.reader));
        const auto record = source.readAtaHealth(c.entry, c.disk, false);
        // Must be an ASSERT: once both sides agree, a record implies that c.source has a value, so
        // it can be dereferenced below.
        ASSERT_EQ(record.has_value(), c.source.has_value());
        if (record) {
            EXPECT_EQ(record->source, *c.source);
            EXPECT_EQ(record->ok, c.ok) << record->errorMessage.value_or("");
            if (!c.ok) {
                EXPECT_EQ(record->errorMessage, c.message);
            }
        }
        // Checked even when there is no record, since this is what shows that no command went to a
        // USB bridge, an NVMe disk or a name such as "sd../x".
        EXPECT_EQ(calls.direct, c.calls.direct);
        EXPECT_EQ(calls.reader, c.calls.reader);
    }

    // The logs of a disk udisks gives (it gives no entries) come from a read
    // of our own when they are due: directly as root, else the reader; never
    // behind USB.
    NVMeHelperResult readerWithLogs;
    readerWithLogs.ataAnswer = awakeDisk();
    // The reading holds log page 06h, the SMART self-test log, with nothing in it. It should come
    // out as a self-test log that is present, has no entries and reports no problem.
    readerWithLogs.ataAnswer->reading.readLogs = true;
    readerWithLogs.ataAnswer->reading.logs = {ata::LogPageRead{0x06, 0, {}, {}}};
    // Every case gets a reader that has logs, so an empty call list shows a decision not to ask.
    // In "due, as root" the direct source brings no logs and the reader is still not asked in its
    // place.
    const struct {
        const char* name;
        RegistryEntry entry;
        std::string disk;
        bool direct;
        bool readLogs;
        bool logs;
        Calls calls;
    } logCases[] = {
        {"due, the reader", kSataDisk, "sda", false, true, true, {{}, {"sda"}}},
        {"due, as root", kSataDisk, "sda", true, true, false, {{"sda"}, {}}},
        {"not due", kSataDisk, "sda", false, false, false, {}},
        {"behind USB", kUsbDisk, "sdb", true, true, false, {}},
    };
    for (const auto& c : logCases) {
        SCOPED_TRACE(c.name);
        linux_platform::UDisksClient client(linux_platform::UDisksOptions{bus.address()});
        Calls calls;
        LinuxAtaHealthSource source(sourcesFor(calls, &client, c.direct, &readerWithLogs));
        const auto record = source.readAtaHealth(c.entry, c.disk, c.readLogs);
        ASSERT_TRUE(record);
        // The record stays a udisks one even when its logs were fetched through another source.
        EXPECT_EQ(record->source, "udisks");
        EXPECT_TRUE(record->ok);
        // The direct fake reads no logs: asked, but nothing to keep.
        EXPECT_EQ(record->logs.has_value(), c.logs);
        if (c.logs) {
            ASSERT_TRUE(record->logs->selfTests);
            EXPECT_TRUE(record->logs->selfTests->entries.empty());
            EXPECT_FALSE(record->logs->selfTests->problem);
        }
        EXPECT_EQ(calls.direct, c.calls.direct);
        EXPECT_EQ(calls.reader, c.calls.reader);
    }
    // The counter belongs to the one daemon behind both tables, so a single check at the end
    // covers all their cases.
    EXPECT_EQ(daemon.otherCalls, 0);  // never SmartUpdate
}

// Calls ataRecordFromReading directly, with no bus or source behind it. Each answer breaks one
// step, to show which parts of the record must then be empty and which survive.
TEST(LinuxAtaHealth, AReadingBecomesARecordWithoutHalfTrustedData) {
    AtaHelperAnswer failing = awakeDisk();
    // F4h and 2Ch are the status answer for a threshold exceeded. The reading itself succeeded, so
    // the record is still ok and only overallFailing becomes true.
    failing.reading.returnRegisters->lbaMid = 0xF4;
    failing.reading.returnRegisters->lbaHigh = 0x2C;
    AtaHelperAnswer asleep;
    // This answer and the next two do not start from awakeDisk(), because a disk that is asleep,
    // refuses the power check or cannot be opened yields no pages.
    asleep.reading.powerCount = 0x00;
    AtaHelperAnswer noPower;
    // The error register is the high byte and the status register the low one: 0x0451 is printed
    // as "ATA error 04h, status 51h".
    noPower.reading.power = CommandStatus::deviceStatus(0x0451);
    AtaHelperAnswer notOpened;
    notOpened.open = CommandStatus::systemError(EACCES);
    AtaHelperAnswer dataRefused = awakeDisk();
    // The data page from awakeDisk() is still in the reading, but its command failed, so no
    // attributes may be made from it. The verdict came from a separate command and stays false.
    dataRefused.reading.smartStatus = CommandStatus::deviceStatus(0x0451);
    AtaHelperAnswer noThresholds = awakeDisk();
    // The threshold bytes are still there too, yet attribute 5 must lose its 36. Missing
    // thresholds alone do not make the record fail.
    noThresholds.reading.thresholdsStatus = CommandStatus::systemError(EIO);
    AtaHelperAnswer noStatus = awakeDisk();
    // Without the registers the verdict is unknown, so overallFailing must be empty and not false.
    noStatus.reading.returnRegisters.reset();

    const struct {
        const char* name;
        AtaHelperAnswer answer;
        bool ok;
        bool asleep;
        std::optional<bool> failing;
        std::optional<std::string> message;
        std::optional<std::uint8_t> threshold5;
    } cases[] = {
        {"passed", awakeDisk(), true, false, false, std::nullopt, 36},
        {"failing", failing, true, false, true, std::nullopt, 36},
        {"standby", asleep, false, true, std::nullopt, std::nullopt, std::nullopt},
        {"power mode refused", noPower, false, false, std::nullopt,
         "CHECK POWER MODE: ATA error 04h, status 51h", std::nullopt},
        {"not opened", notOpened, false, false, std::nullopt, "open: EACCES", std::nullopt},
        {"data refused", dataRefused, false, false, false,
         "SMART READ DATA: ATA error 04h, status 51h", std::nullopt},
        {"no thresholds", noThresholds, true, false, false, std::nullopt, std::nullopt},
        {"no status", noStatus, true, false, std::nullopt, std::nullopt, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VellRawAtaSmartData record = ataRecordFromReading("direct", c.answer);
        EXPECT_EQ(record.source, "direct");
        EXPECT_EQ(record.ok, c.ok);
        EXPECT_EQ(record.asleep, c.asleep);
        EXPECT_EQ(record.overallFailing, c.failing);
        EXPECT_EQ(record.errorMessage, c.message);
        // A record is ok exactly when it has attributes, so a failed one cannot carry leftovers
        // from pages that were not to be used.
        EXPECT_EQ(record.ok, !record.attributes.empty());
        if (record.ok) {
            EXPECT_EQ(record.attributes[0].id, 5);
            EXPECT_EQ(record.attributes[0].threshold, c.threshold5);
            EXPECT_EQ(record.attributes[1].raw, 0x2A0023u);
        }
        // The identify page is kept wherever it was read.
        EXPECT_EQ(record.identify.has_value(), c.answer.reading.ranCommands);
    }
}

// Feeds ataRecordFromUDisks with values made by hand: first a disk that was read, then copies of
// it with one thing wrong each.
TEST(LinuxAtaHealth, UDisksValuesAreTakenOnlyWhenTheDaemonHasReadTheDisk) {
    UDisksAtaProperties read;
    read.smartSupported = true;
    read.smartEnabled = true;
    read.smartFailing = true;
    read.smartUpdated = 1766100000;
    read.smartPowerOnSeconds = 7200;
    // In kelvin, and passed on unconverted: 310.15 K is 37 °C. The power-on time likewise stays in
    // seconds, 7200 being two hours.
    read.smartTemperature = 310.15;
    read.smartNumBadSectors = 3;
    read.smartNumAttributesFailing = 1;
    read.smartNumAttributesFailedInThePast = 0;
    read.smartSelftestStatus = "success";
    UDisksResult<std::vector<UDisksAttribute>> attributes;
    // The second attribute lacks its value, worst, threshold and pretty value, to show what each
    // becomes in the record.
    attributes.value = std::vector<UDisksAttribute>{
        {5, "reallocated-sector-count", 0x33, 1, 1, 36, 3, 3},
        {9, "power-on-hours", 0x32, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0}};

    const VellRawAtaSmartData record = ataRecordFromUDisks(read, attributes);
    EXPECT_TRUE(record.ok);
    EXPECT_EQ(record.updatedAt, 1766100000);
    EXPECT_EQ(record.overallFailing, true);
    EXPECT_EQ(record.udisksTemperatureKelvin, 310.15);
    EXPECT_EQ(record.udisksPowerOnSeconds, 7200u);
    EXPECT_EQ(record.udisksBadSectors, 3);
    EXPECT_EQ(record.udisksAttributesFailing, 1);
    EXPECT_EQ(record.udisksSelfTestStatus, "success");
    ASSERT_EQ(record.attributes.size(), 2u);
    // The pretty value 3 is kept, and the unit 3 after it becomes AtaValueUnit::sectors. The
    // attribute's name is not carried over.
    EXPECT_EQ(record.attributes[0],
              (AtaAttribute{5, 0x33, 1, 1, 36, std::nullopt, 3, AtaValueUnit::sectors}));
    // A missing value or worst turns into 0, whereas a missing threshold stays empty and so cannot
    // be mistaken for a threshold of 0.
    EXPECT_EQ(record.attributes[1],
              (AtaAttribute{9, 0x32, 0, 0, std::nullopt, std::nullopt, std::nullopt}));

    UDisksAtaProperties neverRead = read;
    neverRead.smartUpdated = 0;
    UDisksAtaProperties unsupported = read;
    unsupported.smartSupported = false;
    UDisksResult<std::vector<UDisksAttribute>> notCollected;
    notCollected.failure = linux_platform::UDisksFailure::callFailed;
    notCollected.detail = "org.freedesktop.UDisks2.Error.Failed: SMART data not collected";
    // The first two cases pass good attributes, so their message must come from the properties.
    // The last has good properties and a failed call, whose detail is put after "udisks: ".
    const struct {
        const char* name;
        UDisksAtaProperties properties;
        const UDisksResult<std::vector<UDisksAttribute>>* attributes;
        std::string message;
    } failures[] = {
        {"never read", neverRead, &attributes, "udisks has not read the disk yet"},
        {"unsupported", unsupported, &attributes, "udisks: SMART is not supported by the disk"},
        {"attributes failed", read, &notCollected,
         "udisks: org.freedesktop.UDisks2.Error.Failed: SMART data not collected"},
    };
    for (const auto& c : failures) {
        const VellRawAtaSmartData failed = ataRecordFromUDisks(c.properties, *c.attributes);
        EXPECT_FALSE(failed.ok) << c.name;
        EXPECT_EQ(failed.errorMessage, c.message) << c.name;
        EXPECT_TRUE(failed.attributes.empty()) << c.name;
    }
    // Values of a disk never read are not passed on as if they were current.
    const VellRawAtaSmartData never = ataRecordFromUDisks(neverRead, attributes);
    // neverRead still holds 7200 seconds and 3 bad sectors from the copy, so empty fields here
    // mean they were dropped on purpose.
    EXPECT_EQ(never.updatedAt, std::nullopt);
    EXPECT_EQ(never.udisksPowerOnSeconds, std::nullopt);
    EXPECT_EQ(never.udisksBadSectors, std::nullopt);
}

}  // namespace
}  // namespace korvane
