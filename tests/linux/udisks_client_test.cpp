// The udisks client against a stand-in daemon on a private bus, and the
// decoding of answers of odd shapes.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>

#include "platform/linux/sd_bus_calls.h"
#include "platform/linux/udisks_client.h"
#include "tests/linux/fake_udisks.h"

namespace korvane::linux_platform {
namespace {

using testing::FakeInterface;
using testing::FakeObject;
using testing::FakeUDisks;

// Runs the udisks client against a fake daemon on a private bus and feeds its decoders values
// built by hand. machine() describes a small set of managed objects, the daemon's script writes
// them as its answer, and the client's results are compared with them, while the daemon's counters
// show which calls really arrived. The bus tests cover caching, self-test requests, stalled calls,
// failures and the reader that leaves out unneeded parts. The decoding tests need no bus: builders
// such as dict() and property() shape the values directly.
constexpr const char* kIdeDrive = "/org/freedesktop/UDisks2/drives/KORVANE_IDE_HD_KVIDE0001";
constexpr const char* kUsbDrive = "/org/freedesktop/UDisks2/drives/USB_STICK";

// Device is a byte string on the bus, not text, and Drive is an object path. The decoder tells
// these types apart, so a test that wants a wrong type builds its block without this helper.
FakeInterface block(const std::string& device, const std::string& drive) {
    return {kUDisksBlockInterface,
            {{"Device", testing::byteStringValue(device)},
             {"PreferredDevice", testing::byteStringValue(device)},
             {"Drive", testing::objectPathValue(drive)},
             {"Size", testing::uint64Value(33554432)}}};
}

// What udisks 2.9.4 gave for the VM's IDE disk, a partition of it and a USB
// stick (shared/tools/vm, udisks-ata-sample.txt), with the Ata values moved
// off QEMU's fixed ones.
std::vector<FakeObject> machine() {
    // sdb and its partition share one drive, so both names lead to kIdeDrive. The path "/" on
    // loop0 means no drive, which keeps loop0 out of the client's map. Of the two drives only the
    // IDE one has the Ata interface.
    return {
        {"/org/freedesktop/UDisks2/block_devices/sdb", {block("/dev/sdb", kIdeDrive)}},
        // Interfaces the client passes over on its way to the next block.
        {"/org/freedesktop/UDisks2/block_devices/sdb1",
         {{"org.freedesktop.UDisks2.Partition",
           {{"Number", testing::int32Value(1)}, {"Type", testing::stringValue("0x83")}}},
          block("/dev/sdb1", kIdeDrive),
          {"org.freedesktop.UDisks2.Filesystem",
           {{"MountPoints", testing::byteStringListValue({"/media/tester/KV", "/mnt"})},
            {"Size", testing::uint64Value(33553408)}}}}},
        {"/org/freedesktop/UDisks2/block_devices/sdc", {block("/dev/sdc", kUsbDrive)}},
        {"/org/freedesktop/UDisks2/block_devices/loop0", {block("/dev/loop0", "/")}},
        {kIdeDrive,
         {{kUDisksDriveInterface,
           {{"Model", testing::stringValue("KORVANE-IDE-HD")},
            {"ConnectionBus", testing::stringValue("")}}},
          {kUDisksAtaInterface,
           {{"SmartSupported", testing::boolValue(true)},
            {"SmartEnabled", testing::boolValue(true)},
            {"SmartFailing", testing::boolValue(true)},
            {"SmartUpdated", testing::uint64Value(1766100000)},
            {"SmartPowerOnSeconds", testing::uint64Value(3600)},
            {"SmartTemperature", testing::doubleValue(304.15)},
            {"SmartNumAttributesFailing", testing::int32Value(1)},
            {"SmartNumAttributesFailedInThePast", testing::int32Value(2)},
            {"SmartNumBadSectors", testing::int64Value(8)},
            {"SmartSelftestStatus", testing::stringValue("inprogress")},
            {"SmartSelftestPercentRemaining", testing::int32Value(60)}}}}},
        {kUsbDrive, {{kUDisksDriveInterface, {{"ConnectionBus", testing::stringValue("usb")}}}}},
    };
}

// GoogleTest makes a new fixture for each test, so each has a bus of its own and no daemon carries
// over. As a member, the bus also outlives the daemons and clients that are locals of the test
// bodies.
class UDisksOnAPrivateBus : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so the tests need not check
        // the bus again.
        ASSERT_FALSE(bus_.address().empty())
            << "dbus-daemon did not start (scripts/bootstrap installs it)";
    }
    // Two seconds leave room for a daemon that does answer. The tests that wait for a silent one
    // use shorter times, since they sit through the whole of it.
    UDisksOptions options(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        return UDisksOptions{bus_.address(), timeout};
    }
    testing::PrivateBus bus_;
};

TEST_F(UDisksOnAPrivateBus, MapsDisksToDrivesAndReadsTheCachedHealthOnce) {
    FakeUDisks::Script script;
    script.managedObjects = [](sd_bus_message* m) {
        return testing::writeManagedObjects(m, machine());
    };
    // The fields run id, name, flags, value, worst, threshold, pretty value and its unit.
    script.attributes[kIdeDrive] = [](sd_bus_message* m) {
        return testing::writeAttributes(
            m, {{5, "reallocated-sector-count", 0x0033, 100, 100, 36, 8, 3},
                {194, "temperature-celsius-2", 0x0022, 31, 45, 0, 304150, 4},
                {9, "power-on-hours", 0x0032, -1, -1, -1, 3600000, 0}});
    };
    FakeUDisks daemon(bus_.address(), script);
    // Checked before the client exists: with no daemon on the bus its calls would end as
    // noService, and the later checks would fail for a reason that has nothing to do with them.
    ASSERT_TRUE(daemon.ready());

    UDisksClient client(options());
    // Sent ahead (twice: the second does nothing), taken by objects().
    client.startObjects();
    client.startObjects();
    const auto& objects = client.objects();
    ASSERT_TRUE(objects.ok()) << objects.detail;
    EXPECT_EQ(objects.value->driveOfDevice,
              (std::map<std::string, std::string>{
                  {"sdb", kIdeDrive}, {"sdb1", kIdeDrive}, {"sdc", kUsbDrive}}));
    const UDisksDrive& ide = objects.value->drives.at(kIdeDrive);
    ASSERT_TRUE(ide.ata);
    // The numbers all differ, so two of them read into each other's fields would not compare
    // equal.
    UDisksAtaProperties expected;
    expected.smartSupported = true;
    expected.smartEnabled = true;
    expected.smartFailing = true;
    expected.smartUpdated = 1766100000;
    expected.smartPowerOnSeconds = 3600;
    expected.smartTemperature = 304.15;
    expected.smartNumAttributesFailing = 1;
    expected.smartNumAttributesFailedInThePast = 2;
    expected.smartNumBadSectors = 8;
    expected.smartSelftestStatus = "inprogress";
    expected.smartSelftestPercentRemaining = 60;
    EXPECT_EQ(*ide.ata, expected);
    EXPECT_EQ(objects.value->drives.at(kUsbDrive), (UDisksDrive{"usb", std::nullopt}));
    // The read drive's attributes came with the exchange, before anyone
    // asked; the USB drive, without Drive.Ata, was not asked.
    EXPECT_EQ(daemon.attributeCalls, 1);

    const auto& attributes = client.smartAttributes(kIdeDrive);
    ASSERT_TRUE(attributes.ok()) << attributes.detail;
    ASSERT_EQ(attributes.value->size(), 3u);
    EXPECT_EQ((*attributes.value)[0],
              (UDisksAttribute{5, "reallocated-sector-count", 0x0033, 100, 100, 36, 8, 3}));
    // The pretty value comes through as sent, 304150, without being turned into another unit.
    EXPECT_EQ((*attributes.value)[1].pretty, 304150);
    // -1 is udisks' "not known"; an unknown unit leaves the pretty value out.
    EXPECT_EQ((*attributes.value)[2],
              (UDisksAttribute{9, "power-on-hours", 0x0032, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, 0}));

    // Asking again within the refresh reuses the answers.
    client.objects();
    client.smartAttributes(kIdeDrive);
    EXPECT_EQ(daemon.managedObjectCalls, 1);
    EXPECT_EQ(daemon.attributeCalls, 1);
    // Other methods called on the daemon would be counted here, so the client gets by with the two
    // kinds of call above.
    EXPECT_EQ(daemon.otherCalls, 0);
}

TEST_F(UDisksOnAPrivateBus, ASelfTestIsStartedOrAbortedOnTheDiskDriveWithPolkitAllowedToAsk) {
    std::string answer;  // the error name of the next self-test call; empty: success
    FakeUDisks::Script script;
    script.managedObjects = [](sd_bus_message* m) {
        return testing::writeManagedObjects(m, machine());
    };
    // The reply is held by reference because the script goes to the daemon before the replies are
    // chosen. The test changes it only between requests.
    script.selfTest = [&answer](const std::string&, const std::string&) { return answer; };
    FakeUDisks daemon(bus_.address(), script);
    ASSERT_TRUE(daemon.ready());
    // A request names the disk by its kernel name, and the drive's path is found from the managed
    // objects. A type starts that test; no type aborts the running one.
    const auto request = [&](const std::string& disk, std::optional<std::string> type) {
        return requestSelfTest(disk, type, options(), std::chrono::milliseconds(2000));
    };

    EXPECT_EQ(request("sdb", "short").outcome, UDisksSelfTestOutcome::done);
    EXPECT_EQ(request("sdb", std::nullopt).outcome, UDisksSelfTestOutcome::done);
    // An entry is the method, the type, the drive and whether polkit may ask the user. An abort
    // has no type, hence the two spaces after its name.
    EXPECT_EQ(daemon.selfTestCalls(),
              (std::vector<std::string>{
                  "SmartSelftestStart short " + std::string(kIdeDrive) + " interactive",
                  "SmartSelftestAbort  " + std::string(kIdeDrive) + " interactive"}));
    // The plain NotAuthorized is also the beginning of the two longer names, so a match on the
    // beginning alone would mix them up. CanObtain stands apart because the right could be had by
    // authenticating, but nobody was there to ask.
    const struct {
        const char* error;
        UDisksSelfTestOutcome outcome;
    } refusals[] = {
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", UDisksSelfTestOutcome::noAgent},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedDismissed",
         UDisksSelfTestOutcome::notAuthorized},
        {"org.freedesktop.UDisks2.Error.NotAuthorized", UDisksSelfTestOutcome::notAuthorized},
        {"org.freedesktop.UDisks2.Error.Failed", UDisksSelfTestOutcome::failed},
    };
    for (const auto& r : refusals) {
        answer = r.error;
        const UDisksSelfTestResult result = request("sdb", "extended");
        EXPECT_EQ(result.outcome, r.outcome) << r.error;
        // The daemon's error name has to survive in the detail, since several errors share one
        // outcome.
        EXPECT_NE(result.detail.find(r.error), std::string::npos) << result.detail;
    }
    // A drive without Drive.Ata, a disk udisks does not know, no bus.
    EXPECT_EQ(request("sdc", "short").outcome, UDisksSelfTestOutcome::noDrive);
    EXPECT_EQ(request("sdz", "short").outcome, UDisksSelfTestOutcome::noDrive);
    // The disk is one udisks knows, but the bus cannot be reached: that is failed and not noDrive,
    // as nothing was learned about the disk.
    EXPECT_EQ(requestSelfTest("sdb", "short", UDisksOptions{"unix:path=/nonexistent/korvane"},
                              std::chrono::milliseconds(500))
                  .outcome,
              UDisksSelfTestOutcome::failed);
    // Two requests that succeeded and four that were refused make six. The unknown disk, the drive
    // without Ata and the unreachable bus never got as far as a self-test call.
    EXPECT_EQ(daemon.selfTestCalls().size(), 6u);
    EXPECT_EQ(daemon.otherCalls, 0);
}

TEST_F(UDisksOnAPrivateBus, AttributeCallsThatStallCostOneTimeoutAndAreNotRepeated) {
    constexpr const char* kSecondDrive = "/org/freedesktop/UDisks2/drives/KORVANE_SSD_KV0002";
    FakeUDisks::Script script;
    script.managedObjects = [=](sd_bus_message* m) {
        std::vector<FakeObject> objects = machine();
        objects.push_back(
            {"/org/freedesktop/UDisks2/block_devices/sdd", {block("/dev/sdd", kSecondDrive)}});
        // The Ata interface is what makes the client ask for a drive's attributes; one property in
        // it is enough. With this drive there are two calls that can stall.
        objects.push_back(
            {kSecondDrive,
             {{kUDisksDriveInterface, {{"ConnectionBus", testing::stringValue("")}}},
              {kUDisksAtaInterface, {{"SmartUpdated", testing::uint64Value(1766100000)}}}}});
        return testing::writeManagedObjects(m, objects);
    };
    // The daemon still answers for the managed objects and leaves only the attribute calls without
    // a reply.
    script.silentAttributes = true;
    FakeUDisks daemon(bus_.address(), script);
    ASSERT_TRUE(daemon.ready());

    UDisksClient client(options(std::chrono::milliseconds(500)));
    const auto started = std::chrono::steady_clock::now();
    // The objects count as read even though the attribute calls sent along with them go
    // unanswered.
    ASSERT_TRUE(client.objects().ok()) << client.objects().detail;
    for (const char* drive : {kIdeDrive, kSecondDrive}) {
        SCOPED_TRACE(drive);
        EXPECT_EQ(client.smartAttributes(drive).failure, UDisksFailure::timedOut);
    }
    // Both were asked at once, while the objects were read: one wait, not
    // one per drive, and nothing asked twice.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(daemon.attributeCalls, 2);
}

TEST_F(UDisksOnAPrivateBus, TheAnswerReadWithoutWhatNobodyLooksAtDecodesAsTheWholeAnswer) {
    // Odd shapes where they can hurt: kept properties of the wrong type, a
    // passed-over interface with nested containers, empty byte strings.
    const testing::ValueWriter configuration = [](sd_bus_message* m) {
        return sd_bus_message_append(m, "v", "a(sa{sv})", 1, "fstab", 1, "opts", "s", "defaults");
    };
    // A variant inside a variant. The 't' takes a 64-bit argument from the list, so the 7 must
    // have that width; a plain int would be read wrongly.
    const testing::ValueWriter nestedVariant = [](sd_bus_message* m) {
        return sd_bus_message_append(m, "v", "v", "t", UINT64_C(7));
    };
    std::vector<FakeObject> objects = machine();
    // Device is text here instead of bytes, so sdd must not get into the map although its Drive is
    // a proper path.
    objects.push_back({"/org/freedesktop/UDisks2/block_devices/sdd",
                       {{kUDisksBlockInterface,
                         {{"Device", testing::stringValue("/dev/sdd")},
                          {"Symlinks", testing::byteStringListValue({})},
                          {"Configuration", configuration},
                          {"Drive", testing::objectPathValue(kIdeDrive)}}},
                        {"org.freedesktop.UDisks2.Filesystem",
                         {{"MountPoints", testing::byteStringListValue({"", "/srv"})},
                          {"Configuration", configuration}}}}});
    // The Ata interface comes before the Drive one, and both hold values of the wrong type next to
    // good ones. The reader has to step over each unwanted value exactly to find the next.
    objects.push_back(
        {"/org/freedesktop/UDisks2/drives/ODD",
         {{kUDisksAtaInterface,
           {{"SmartUpdated", testing::stringValue("yesterday")},
            {"SmartTemperature", nestedVariant},
            {"SmartFailing", testing::boolValue(false)}}},
          {kUDisksDriveInterface,
           {{"ConnectionBus", testing::int32Value(3)}, {"Configuration", configuration}}}}});

    // A message belongs to a bus object, so a connection is opened although this message is never
    // sent. It is built, sealed and read back in place.
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_new(&bus), 0);
    ASSERT_GE(sd_bus_set_address(bus, bus_.address().c_str()), 0);
    // This makes sd-bus greet the daemon when it starts, as a message bus requires of its clients,
    // and so it has to come before the start.
    ASSERT_GE(sd_bus_set_bus_client(bus, 1), 0);
    ASSERT_GE(sd_bus_start(bus), 0);
    sd_bus_message* answer = nullptr;
    // A signal serves only as a carrier for the body: unlike a method reply, it needs no call that
    // it answers.
    ASSERT_GE(sd_bus_message_new_signal(bus, &answer, "/k", "io.korvane.Test", "Objects"), 0);
    ASSERT_GE(testing::writeManagedObjects(answer, objects), 0);
    // Sealing ends the writing and fixes the content; a message can be read only after that. The 1
    // is its serial number, and the 0 sets no timeout.
    ASSERT_GE(sd_bus_message_seal(answer, 1, 0), 0);

    // The readers call sd-bus through a table loaded at run time, while this test calls the linked
    // library. Both work on the same message.
    const auto sd = openSdBus();
    ASSERT_NE(sd, nullptr);
    std::vector<BusValue> whole;
    std::vector<BusValue> pruned;
    // Reading moves a position within the message, so each reader starts with a rewind. The 1
    // leaves all open containers and goes back to the very start; without it the second reader
    // would begin where the first one ended.
    ASSERT_GE(sd_bus_message_rewind(answer, 1), 0);
    ASSERT_GE(readBusValues(*sd, answer, whole), 0);
    ASSERT_GE(sd_bus_message_rewind(answer, 1), 0);
    ASSERT_GE(readManagedObjectsAnswer(*sd, answer, pruned), 0);
    // The values are decoded only after the message and the bus are gone, so they must hold copies
    // and not point into the message.
    sd_bus_message_unref(answer);
    sd_bus_flush_close_unref(bus);

    const auto fromWhole = decodeManagedObjects(whole);
    const auto fromPruned = decodeManagedObjects(pruned);
    ASSERT_TRUE(fromWhole && fromPruned);
    // The raw trees may differ, since one lacks what was passed over. What has to agree is the
    // decoded result.
    EXPECT_EQ(*fromPruned, *fromWhole);
    // And the comparison is about something: the plain disks are there, the
    // odd ones as their shapes allow.
    EXPECT_EQ(fromPruned->driveOfDevice.count("sdb"), 1u);
    EXPECT_EQ(fromPruned->driveOfDevice.count("sdd"), 0u);
    // One bad property does not cost the whole interface: SmartFailing is kept, while the text in
    // SmartUpdated leaves that field empty.
    ASSERT_TRUE(fromPruned->drives.at("/org/freedesktop/UDisks2/drives/ODD").ata);
    EXPECT_EQ(fromPruned->drives.at("/org/freedesktop/UDisks2/drives/ODD").ata->smartFailing,
              false);
    EXPECT_FALSE(fromPruned->drives.at("/org/freedesktop/UDisks2/drives/ODD").ata->smartUpdated);
}

TEST_F(UDisksOnAPrivateBus, EveryWayOfNotGettingAnAnswerIsAClearResult) {
    using std::chrono::milliseconds;
    FakeUDisks::Script wrongShape;
    wrongShape.managedObjects = [](sd_bus_message* m) {
        return sd_bus_message_append(m, "s", "not objects");
    };
    FakeUDisks::Script failing;
    // A negative errno from the writer stands for a daemon that cannot build its answer, which the
    // client has to report as callFailed.
    failing.managedObjects = [](sd_bus_message*) { return -EIO; };
    FakeUDisks::Script silent;
    silent.silent = true;

    // The rows go through the steps of a call: reaching the bus, finding the service on it,
    // getting a reply in time, and getting one that is no error and has the right shape.
    const struct {
        const char* name;
        const FakeUDisks::Script* script;  // no daemon when null
        std::string address;               // the private bus when empty
        UDisksFailure failure;
    } cases[] = {
        {"no bus", nullptr, "unix:path=/nonexistent/korvane-bus", UDisksFailure::noBus},
        {"nonsense address", nullptr, "no-such-transport:", UDisksFailure::noBus},
        {"no daemon", nullptr, "", UDisksFailure::noService},
        {"wrong shape", &wrongShape, "", UDisksFailure::malformedAnswer},
        {"error answer", &failing, "", UDisksFailure::callFailed},
        {"never answers", &silent, "", UDisksFailure::timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built only for rows with a script and destroyed at the end of each pass, so that the
        // next daemon finds the shared bus free.
        std::optional<FakeUDisks> daemon;
        if (c.script != nullptr) {
            daemon.emplace(bus_.address(), *c.script);
            ASSERT_TRUE(daemon->ready());
        }
        UDisksClient client(
            UDisksOptions{c.address.empty() ? bus_.address() : c.address, milliseconds(300)});
        const auto started = std::chrono::steady_clock::now();
        const auto& objects = client.objects();
        EXPECT_EQ(objects.failure, c.failure) << objects.detail;
        // A failure never comes with a value, and it always says why in the detail, whatever its
        // kind.
        EXPECT_FALSE(objects.value);
        EXPECT_FALSE(objects.detail.empty());
        // The drive's attributes fail the same way, without a second wait for
        // the connection.
        EXPECT_FALSE(client.smartAttributes(kIdeDrive).ok());
        // A loose limit beside the client's 300 ms, yet far below sd-bus's own default of 25
        // seconds. It fails if the client's timeout is not passed on.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

// A dict entry is a container of its own with type 'e' and exactly two items, the key first.
BusValue entry(BusValue key, BusValue value) {
    return BusValue::makeContainer('e', {std::move(key), std::move(value)});
}
BusValue text(std::string s) {
    return BusValue::makeText('s', std::move(s));
}
// An object path has the type 'o' even though its content is text. The decoding tests use text()
// and path() with the same string to show that the type counts.
BusValue path(std::string s) {
    return BusValue::makeText('o', std::move(s));
}
// Device names come as bytes with a NUL at the end; terminated leaves it off. The cast keeps a
// char above 127 from turning into a huge number where char is signed.
BusValue bytes(std::string s, bool terminated = true) {
    std::vector<BusValue> items;
    for (const char c : s) {
        items.push_back(BusValue::makeUnsigned('y', static_cast<unsigned char>(c)));
    }
    if (terminated) {
        items.push_back(BusValue::makeUnsigned('y', 0));
    }
    return BusValue::makeContainer('a', std::move(items));
}
// D-Bus has no dict type of its own: a dict is an array whose items are dict entries, hence the
// 'a'.
BusValue dict(std::vector<BusValue> entries) {
    return BusValue::makeContainer('a', std::move(entries));
}
// Builds one object with one interface, nested as in the daemon's answer: path to interfaces,
// interface name to properties.
BusValue object(std::string objectPath, std::string interface, std::vector<BusValue> properties) {
    return entry(path(std::move(objectPath)),
                 dict({entry(text(std::move(interface)), dict(std::move(properties)))}));
}
// Property values travel inside a variant. A test that wants a bare value uses entry() directly.
BusValue property(std::string name, BusValue value) {
    return entry(text(std::move(name)), BusValue::makeVariant(std::move(value)));
}

// Without libsystemd, or with a library that lacks a call, no table: the
// client then says the bus could not be reached, with why.
TEST(SdBusCalls, AMissingLibraryOrCallIsAClearResult) {
    std::string problem;
    EXPECT_EQ(openSdBus(&problem, "libkorvane-missing.so.0"), nullptr);
    EXPECT_NE(problem.find("libkorvane-missing.so.0"), std::string::npos) << problem;
    // This library loads but lacks the calls, so the lookup itself has to fail. The message names
    // the first call not found, which is why it is compared in full.
    EXPECT_EQ(openSdBus(&problem, "libc.so.6"), nullptr);
    EXPECT_EQ(problem, "libc.so.6 has no sd_bus_call");
    const auto calls = openSdBus(&problem);
    ASSERT_NE(calls, nullptr) << problem;
    // Calls through the table, to show that its pointers lead to real functions: sd-bus gives 1
    // for a well-formed path.
    EXPECT_EQ(calls->sd_bus_object_path_is_valid("/org/freedesktop/UDisks2"), 1);
}

TEST(UDisksDecoding, PropertiesOfAnotherTypeOrMissingStayEmpty) {
    // A number is taken only where the field can hold it: the unsigned 300 becomes a temperature
    // of 300.0, but 1.5 is no count of sectors and -5 fits no unsigned time. An object path is not
    // accepted as the text of a status either.
    const std::vector<BusValue> body = {dict({
        object("/d/a", kUDisksAtaInterface,
               {property("SmartSupported", text("yes")),  // not a boolean
                property("SmartFailing", BusValue::makeBool(false)),
                property("SmartUpdated", BusValue::makeSigned('x', -5)),  // negative
                property("SmartTemperature", BusValue::makeUnsigned('t', 300)),
                property("SmartNumBadSectors", BusValue::makeDouble(1.5)),
                property("SmartSelftestStatus", path("/x")),
                // A property not wrapped in a variant is still its value.
                entry(text("SmartEnabled"), BusValue::makeBool(true))}),
        // Not an object path, not a dict entry, an interface without a name:
        // skipped.
        entry(text("/d/b"), dict({})),
        BusValue::makeUnsigned('u', 7),
        entry(path("/d/c"), dict({entry(BusValue::makeUnsigned('u', 1), dict({}))})),
    })};
    std::string problem;
    const auto objects = decodeManagedObjects(body, &problem);
    ASSERT_TRUE(objects) << problem;
    // Only /d/a is left. The entries after it are dropped one by one without spoiling the whole
    // answer.
    ASSERT_EQ(objects->drives.size(), 1u);
    UDisksAtaProperties expected;
    expected.smartFailing = false;
    expected.smartTemperature = 300;
    expected.smartEnabled = true;
    EXPECT_EQ(objects->drives.at("/d/a").ata, expected);
}

TEST(UDisksDecoding, BlocksMapOnlyPlainDeviceNamesToRealDrives) {
    // The right text in the wrong type is refused, for the device as for the drive. What follows
    // /dev/ must be a single non-empty name, which rules out mapper/x.
    const struct {
        const char* name;
        BusValue device;
        BusValue drive;
        std::optional<std::string> kernelName;
    } cases[] = {
        {"whole disk", bytes("/dev/sda"), path("/d/a"), "sda"},
        {"without its NUL", bytes("/dev/sdb", false), path("/d/a"), "sdb"},
        {"no drive", bytes("/dev/loop0"), path("/"), std::nullopt},
        {"drive as a string", bytes("/dev/sdc"), text("/d/a"), std::nullopt},
        {"device as a string", text("/dev/sdd"), path("/d/a"), std::nullopt},
        {"outside /dev", bytes("/tmp/sde"), path("/d/a"), std::nullopt},
        {"below /dev", bytes("/dev/mapper/x"), path("/d/a"), std::nullopt},
        {"only /dev/", bytes("/dev/"), path("/d/a"), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::vector<BusValue> body = {
            dict({object("/b/x", kUDisksBlockInterface,
                         {property("Device", c.device), property("Drive", c.drive)})})};
        const auto objects = decodeManagedObjects(body);
        ASSERT_TRUE(objects) << c.name;
        if (c.kernelName) {
            // The whole map is compared, so an extra entry fails too.
            EXPECT_EQ(objects->driveOfDevice,
                      (std::map<std::string, std::string>{{*c.kernelName, "/d/a"}}))
                << c.name;
        } else {
            EXPECT_TRUE(objects->driveOfDevice.empty()) << c.name;
        }
    }
}

TEST(UDisksDecoding, AttributesOfTheWrongShapeAreSkippedAndAnswersOfTheWrongShapeRefused) {
    const auto attribute = [](std::vector<BusValue> fields) {
        return BusValue::makeContainer('r', std::move(fields));
    };
    const auto i = [](std::int64_t v) { return BusValue::makeSigned('i', v); };
    // All nine fields in order, the last an empty dict of further details. The variants below
    // start from this one and change a single field, so each shows the effect of that field alone.
    const std::vector<BusValue> good = {BusValue::makeUnsigned('y', 197),
                                        text("current-pending-sector"),
                                        BusValue::makeUnsigned('q', 0x0032),
                                        i(100),
                                        i(100),
                                        i(0),
                                        BusValue::makeSigned('x', 0),
                                        i(3),
                                        dict({})};
    std::vector<BusValue> idZero = good;
    idZero[0] = BusValue::makeUnsigned('y', 0);
    std::vector<BusValue> nameNotText = good;
    nameNotText[1] = i(1);
    // 70000 is more than the current value can hold. Unlike a bad id or name, this empties just
    // the one field and keeps the attribute.
    std::vector<BusValue> valueTooLarge = good;
    valueTooLarge[3] = i(70000);
    const std::vector<BusValue> body = {BusValue::makeContainer(
        'a', {attribute(good), attribute(idZero), attribute(nameNotText),
              attribute({BusValue::makeUnsigned('y', 5)}), attribute(valueTooLarge), text("x")})};
    const auto attributes = decodeSmartAttributes(body);
    ASSERT_TRUE(attributes);
    // Of six items two are left, the good one and the one with the value too large. The id of 0,
    // the name that is no text, the struct with one field and the bare text are skipped.
    ASSERT_EQ(attributes->size(), 2u);
    EXPECT_EQ((*attributes)[0],
              (UDisksAttribute{197, "current-pending-sector", 0x0032, 100, 100, 0, 0, 3}));
    EXPECT_EQ((*attributes)[1].current, std::nullopt);

    // An answer is exactly one array: no value, a value of another type and two arrays are all
    // refused, by both decoders.
    for (const std::vector<BusValue>& wrong :
         {std::vector<BusValue>{}, std::vector<BusValue>{text("x")},
          std::vector<BusValue>{dict({}), dict({})}}) {
        // Declared inside the loop, so that text left by an earlier pass cannot satisfy the check.
        std::string problem;
        EXPECT_FALSE(decodeSmartAttributes(wrong, &problem));
        EXPECT_FALSE(problem.empty());
        EXPECT_FALSE(decodeManagedObjects(wrong));
    }
}

}  // namespace
}  // namespace korvane::linux_platform
