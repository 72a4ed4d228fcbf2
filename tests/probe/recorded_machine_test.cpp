/*
 * Checks how recorded machines are read from JSON, what the probe makes of them, and how a
 * provider backed by a file reloads them. The refusal tests feed broken text or files to the
 * loader and compare its message, position included. Accepted machines are inspected directly, or
 * passed on to the probe to see which volumes and arrays end up under which disk. The provider
 * tests rewrite one temporary file between loads, so the order of their writes and loads is itself
 * what they test.
 */
#include "probe/recorded/recorded_machine.h"

#include "probe/recorded/recorded_file_provider.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/probe/probe_test_support.h"

namespace korvane {
namespace {

using testing::fixturePath;
using testing::machineFromJSON;

// A machine with one entry whose fields are the given JSON members.
std::string oneEntry(const std::string& members) {
    // The entry is the first and only one, so an error in the given members is reported below
    // /entries/0. The members come without a leading comma, which is added here only when there
    // are some.
    return R"({"format": "korvane-machine/1", "entries": [{"id": "a", "class": "IOService")" +
           (members.empty() ? std::string() : ", " + members) + "}]}";
}

// Returns the loader's message, or a fixed text when the machine was accepted. A case that is
// wrongly accepted thus fails as an ordinary string mismatch instead of throwing from std::get.
std::string refusal(const std::string& json) {
    const MachineLoadResult result = parseRecordedMachine(json, "inline.machine.json");
    if (const auto* error = std::get_if<MachineLoadError>(&result)) {
        return error->message;
    }
    return "(accepted)";
}

TEST(RecordedMachineLoader, RefusesBrokenFilesNamingFileProblemAndPosition) {
    // A byte takes two hex digits, so 513 bytes are 1026 characters. The two longer texts are each
    // one byte over the limit of their field, 512 for smartLog and 4096 for identifyData.
    const std::string hex512(512 * 2, '0');
    const std::string hex513(513 * 2, '0');
    const std::string hex4097(4097 * 2, '1');
    // Wraps the number 1 in 40 objects, from the inside out, which is well past the 32 levels
    // allowed.
    std::string deep = "1";
    for (int i = 0; i < 40; ++i) {
        deep = R"({"k": )" + deep + "}";
    }
    struct Case {
        std::string json;
        std::string message;  // the whole message after "inline.machine.json: "
    };
    // Positions are JSON pointers. A missing field is reported at the object that lacks it, and at
    // the top level without a position, while an unknown field is reported at itself. In a pointer
    // "/" is written ~1 and "~" is written ~0, so the key a/b~c becomes a~1b~0c. Characters of a
    // hex text count from 0: "0g" fails at 1, and "abc" at 3, the end, where the second digit is
    // missing. The numeric cases lie just outside their ranges: 4294967296 is 2^32, -2147483649 is
    // one below -2^31, and 9223372036854775808 is 2^63.
    const std::vector<Case> cases = {
        {"[]", "expected an object, found an array"},
        {R"({"entries": []})", R"(no "format" field (expected "korvane-machine/1"))"},
        {R"({"format": "korvane-machine/2", "entries": []})",
         R"(unknown format "korvane-machine/2" (expected "korvane-machine/1") (at /format))"},
        {R"({"format": 1, "entries": []})", "expected a text, found an integer (at /format)"},
        {R"({"format": "korvane-machine/1"})", R"(no "entries" field)"},
        {R"({"format": "korvane-machine/1", "entries": {}})",
         "expected an array, found an object (at /entries)"},
        {R"({"format": "korvane-machine/1", "entries": [], "entrys": []})",
         R"(unknown field "entrys" (at /entrys))"},
        {R"({"format": "korvane-machine/1", "entries": [], "diskArbitration": "yes"})",
         "expected a Boolean, found a text (at /diskArbitration)"},
        {R"({"format": "korvane-machine/1", "entries": [{"class": "X"}]})",
         R"(entry without "id" (at /entries/0))"},
        {R"({"format": "korvane-machine/1", "entries": [{"id": "", "class": "X"}]})",
         "empty id (at /entries/0/id)"},
        {R"({"format": "korvane-machine/1", "entries": [{"id": 3, "class": "X"}]})",
         "expected a text, found an integer (at /entries/0/id)"},
        {R"({"format": "korvane-machine/1", "entries": [{"id": "a"}]})",
         R"(entry without "class" (at /entries/0))"},
        {R"({"format": "korvane-machine/1", "entries": [{"id": "a", "class": "X"},
                                                        {"id": "a", "class": "Y"}]})",
         R"(duplicate id "a" (first at /entries/0) (at /entries/1/id))"},
        {oneEntry(R"("parent": "zz")"), R"(unknown parent id "zz" (at /entries/0/parent))"},
        {oneEntry(R"("parent": "a")"),
         R"(parent "a" is not listed before its child (at /entries/0/parent))"},
        {R"({"format": "korvane-machine/1", "entries": [{"id": "a", "class": "X", "parent": "b"},
                                                        {"id": "b", "class": "Y"}]})",
         R"(parent "b" is not listed before its child (at /entries/0/parent))"},
        {oneEntry(R"("parent": 5)"), "expected a text, found an integer (at /entries/0/parent)"},
        {oneEntry(R"("colour": "red")"), R"(unknown field "colour" (at /entries/0/colour))"},
        {oneEntry(R"("nvme": {"smartLog": "0g"})"),
         R"(bad hex digit "g" at character 1 of the text (at /entries/0/nvme/smartLog))"},
        {oneEntry(R"("nvme": {"smartLog": "abc"})"),
         "a hex byte needs two digits at character 3 of the text (at /entries/0/nvme/smartLog)"},
        {oneEntry(R"("nvme": {"smartLog": "0 0"})"),
         R"(bad hex digit " " at character 1 of the text (at /entries/0/nvme/smartLog))"},
        {oneEntry(R"("nvme": {"smartLog": ")" + hex513 + "\"}"),
         "513 bytes, at most 512 allowed (at /entries/0/nvme/smartLog)"},
        {oneEntry(R"("nvme": {"identifyData": ")" + hex4097 + "\"}"),
         "4097 bytes, at most 4096 allowed (at /entries/0/nvme/identifyData)"},
        {oneEntry(R"("nvme": {"smartLog": 12})"),
         "expected a text, found an integer (at /entries/0/nvme/smartLog)"},
        {oneEntry(R"("nvme": {"read": 4294967296})"),
         "status code out of the 32-bit range (at /entries/0/nvme/read)"},
        {oneEntry(R"("nvme": {"open": -2147483649})"),
         "status code out of the 32-bit range (at /entries/0/nvme/open)"},
        {oneEntry(R"("nvme": {"query": 1.5})"),
         "expected an integer, found a number with a fraction (at /entries/0/nvme/query)"},
        {oneEntry(R"("nvme": {"smartlog": ""})"),
         R"(unknown field "smartlog" (at /entries/0/nvme/smartlog))"},
        {oneEntry(R"("nvme": [])"), "expected an object, found an array (at /entries/0/nvme)"},
        {oneEntry(R"("properties": {"Size": 1.5})"),
         R"(expected a text, Boolean, integer, object or {"$data": hex}, found a number with a )"
         R"(fraction (at /entries/0/properties/Size))"},
        {oneEntry(R"("properties": {"a/b~c": [1]})"),
         R"(expected a text, Boolean, integer, object or {"$data": hex}, found an array )"
         R"((at /entries/0/properties/a~1b~0c))"},
        {oneEntry(R"("properties": {"P": {"Q": null}})"),
         R"(expected a text, Boolean, integer, object or {"$data": hex}, found null )"
         R"((at /entries/0/properties/P/Q))"},
        {oneEntry(R"("properties": {"Size": 9223372036854775808})"),
         "integer out of the signed 64-bit range (at /entries/0/properties/Size)"},
        {oneEntry(R"("properties": {"D": {"$data": "zz"}})"),
         R"(bad hex digit "z" at character 0 of the text (at /entries/0/properties/D/$data))"},
        {oneEntry(R"("properties": {"D": {"$data": "00", "more": 1}})"),
         R"(a {"$data": ...} value has no other fields (at /entries/0/properties/D))"},
        {oneEntry(R"("properties": {"D": )" + deep + "}"), "dictionaries nested more than 32 deep"},
        {R"({"format": "korvane-machine/1", "entries": [],
             "superclasses": {"A": "B", "B": "A"}})",
         R"(the class hierarchy loops through "A" (at /superclasses/A))"},
        {R"({"format": "korvane-machine/1", "entries": [], "superclasses": {"A": 1}})",
         "expected a text, found an integer (at /superclasses/A)"},
        {R"({"format": "korvane-machine/1", "entries": [], "volumes": [{"total": -1}]})",
         "a negative integer where none is allowed (at /volumes/0/total)"},
        {R"({"format": "korvane-machine/1", "entries": [], "volumes": [{"available": "1"}]})",
         "expected an integer, found a text (at /volumes/0/available)"},
        {R"({"format": "korvane-machine/1", "entries": [], "volumes": [{"bsdname": "disk1"}]})",
         R"(unknown field "bsdname" (at /volumes/0/bsdname))"},
        {R"({"format": "korvane-machine/1", "entries": [], "volumes": [3]})",
         "expected an object, found an integer (at /volumes/0)"},
        {R"({"format": "korvane-machine/1", "entries": [],
             "stacks": {"dm-1": {"layers": [{"kind": "zfs"}]}}})",
         R"(unknown layer kind "zfs" (expected luks, crypt, lvm, dm, md or btrfs) )"
         R"((at /stacks/dm-1/layers/0/kind))"},
        {R"({"format": "korvane-machine/1", "entries": [], "stacks": {"md0": {"disks": "a"}}})",
         "expected an array, found a text (at /stacks/md0/disks)"},
        {R"({"format": "korvane-machine/1", "entries": [], "arrays": [{"kind": "zfs"}]})",
         R"(unknown array kind "zfs" (expected md or btrfs) (at /arrays/0/kind))"},
        {R"({"format": "korvane-machine/1", "entries": [], "arrays": [{"kind": "md"}]})",
         R"(an array needs an "id" (at /arrays/0))"},
        {R"({"format": "korvane-machine/1", "entries": [],
             "arrays": [{"kind": "md", "id": "md0", "members": [{"slot": -1}]}]})",
         "a negative integer where none is allowed (at /arrays/0/members/0/slot)"},
        {R"({"format": "korvane-machine/1", "entries": [],
             "arrays": [{"kind": "btrfs", "id": "u", "members": [{"errorStats": {"reads": 1}}]}]})",
         R"(unknown field "reads" (at /arrays/0/members/0/errorStats/reads))"},
    };
    for (const Case& c : cases) {
        std::string expected = "inline.machine.json: " + c.message;
        // The table holds only the start of this message, because its pointer is too long to write
        // out. The full text is built here and replaces the expected one.
        if (c.message.find("nested more than") != std::string::npos) {
            // The pointer of the 33rd level: /entries/0/properties/D/k/k/...
            std::string pointer = "/entries/0/properties/D";
            // The value of D is itself the first level, so 32 further steps lead to the 33rd, the
            // first one refused.
            for (int i = 0; i < 32; ++i) {
                pointer += "/k";
            }
            expected =
                "inline.machine.json: dictionaries nested more than 32 deep (at " + pointer + ")";
        }
        // The JSON is cut to 200 characters because the oversized hex cases would otherwise print
        // thousands of digits on a failure.
        EXPECT_EQ(refusal(c.json), expected) << c.json.substr(0, 200);
    }
    // Exactly 512 bytes are accepted. Together with the refused 513 this fixes the limit as
    // inclusive.
    EXPECT_EQ(refusal(oneEntry(R"("nvme": {"smartLog": ")" + hex512 + "\"}")), "(accepted)");
}

TEST(RecordedMachineLoader, RefusesTextThatIsNotJSONWithItsByteOffset) {
    // Offsets count from 1. In the first case the opening bracket is byte 44 and the brace that
    // wrongly follows it is byte 45; empty text fails at byte 1. In the last case byte 47 is the
    // space and byte 50 the "a" of "trailing", the first letter that departs from the literal
    // true.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"format": "korvane-machine/1", "entries": [})", "(at byte 45)"},
        {"", "(at byte 1)"},
        {"{\"format\": \"\xff\"}", "(at byte 13)"},  // not UTF-8
        {R"({"format": "korvane-machine/1", "entries": []} trailing)", "(at byte 50)"},
    };
    for (const auto& [json, position] : cases) {
        const std::string message = refusal(json);
        // A search with rfind limited to position 0 is a prefix test. What follows the offset is
        // left open, so the wording of the JSON parser's own explanation is not fixed by this
        // test.
        EXPECT_EQ(message.rfind("inline.machine.json: not JSON " + position + ": ", 0), 0u)
            << message;
    }
}

TEST(RecordedMachineLoader, RefusesFilesThatCannotBeRead) {
    const std::filesystem::path missing = fixturePath("no-such-machine.machine.json");
    const MachineLoadResult absent = loadRecordedMachine(missing);
    ASSERT_TRUE(std::holds_alternative<MachineLoadError>(absent));
    EXPECT_EQ(std::get<MachineLoadError>(absent).message,
              missing.string() + ": cannot be opened: no such file");

    // An empty name gives the fixtures folder itself, a path that exists and can be opened but is
    // not a file.
    const std::filesystem::path folder = fixturePath("");
    const MachineLoadResult directory = loadRecordedMachine(folder);
    ASSERT_TRUE(std::holds_alternative<MachineLoadError>(directory));
    EXPECT_EQ(std::get<MachineLoadError>(directory).message,
              folder.string() + ": cannot be read: it is a directory");
}

// Each case puts a different unreadable thing at the same path and expects a prompt refusal. The
// load runs on another thread, so that a loader that blocks becomes a reported failure rather than
// a hanging test run.
TEST(RecordedMachineLoader, ReportsWhatIsNotAReadableFileAsAReadError) {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise the folder would be created
    // relative to the working directory.
    std::string pattern =
        (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "korvane-machine-XXXXXX")
            .string();
    // mkdtemp replaces the X characters inside the string, so the folder path may be taken from it
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    struct Case {
        std::string name;
        // Returns void because ASSERT macros need that. A failed ASSERT in it leaves only the
        // lambda, and the loop still goes on to the load.
        std::function<void(const fs::path&)> make;
        std::string message;  // after "<file>: "
        bool skipAsRoot = false;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "cannot be read: it is a FIFO"},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "cannot be read: it is a device"},
        {"over 64 MiB",
         [](const fs::path& file) {
             // The temporary stream is closed at the end of this statement, so the brace is on
             // disk before the size is changed.
             std::ofstream(file) << "{";
             // Extends the file to 67108865 bytes, one more than 64 MiB, without writing that much
             // data from here.
             fs::resize_file(file, (std::uintmax_t{64} << 20) + 1);
         },
         "cannot be read: larger than 64 MiB"},
        {"without read permission",
         [](const fs::path& file) {
             // The content is a valid machine, so the permissions are the only reason left to
             // refuse the file.
             std::ofstream(file) << R"({"format": "korvane-machine/1", "entries": []})";
             fs::permissions(file, fs::perms::none);
         },
         "cannot be opened: permission denied", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipAsRoot && ::geteuid() == 0) {
            continue;  // root reads every file
        }
        const fs::path file = folder / "test.machine.json";
        // The cases share one path, and neither mkfifo nor create_symlink replaces something that
        // exists. Removing a link leaves its target alone, a file without permissions can still go
        // because deletion depends on the folder, and on the first pass a missing file is no
        // error.
        fs::remove(file);
        c.make(file);
        // Should the load block on the FIFO, opening its other end releases it.
        auto loading =
            std::async(std::launch::async, [&file] { return loadRecordedMachine(file); });
        // Ten seconds is far more than a refusal needs, so a load still running by then is taken
        // as blocked.
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked on " << file;
            // The loop must run until the load ends, because the future returned by std::async
            // waits for its thread when destroyed. Leaving early would only move the hang there,
            // and the thread still uses the local path by reference.
            while (loading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
                // Opening a FIFO for writing with O_NONBLOCK fails while no reader has it open,
                // hence the repeated tries. Once an open succeeds, closing the descriptor again
                // gives the reader an end of file.
                if (const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    fd >= 0) {
                    ::close(fd);
                }
            }
        }
        const MachineLoadResult result = loading.get();
        ASSERT_TRUE(std::holds_alternative<MachineLoadError>(result));
        EXPECT_EQ(std::get<MachineLoadError>(result).message, file.string() + ": " + c.message);
    }
    // With an error code the removal does not throw, so a failed cleanup does not fail the test.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST(RecordedMachineLoader, EveryFixtureLoads) {
    std::size_t machines = 0;
    for (const auto& item : std::filesystem::directory_iterator(fixturePath(""))) {
        const std::string name = item.path().filename().string();
        // The suffix is 13 characters long, so the size check asks for at least one character in
        // front of it. Other files in the folder are passed over.
        if (name.size() > 13 && name.ends_with(".machine.json")) {
            // The loader is called directly so that a refused fixture is reported with its own
            // message and the loop goes on to the next one.
            const MachineLoadResult result = loadRecordedMachine(item.path());
            const auto* error = std::get_if<MachineLoadError>(&result);
            EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
            ++machines;
        }
    }
    // Without a minimum, a wrong or empty folder would pass, since the loop would have nothing to
    // check.
    EXPECT_GE(machines, 5u);
}

TEST(RecordedMachineLoader, ReadsValuesHierarchyAndDefaults) {
    // The raw string passes \n on as a JSON escape, so the hex text holds a real line break once
    // parsed. Blanks and line breaks may stand between bytes, though not between the two digits of
    // one. The description fields show that this name is accepted at the top level and in an
    // entry, where other unknown names are refused.
    const RecordedMachine machine = machineFromJSON(R"({
      "format": "korvane-machine/1",
      "description": "ignored",
      "superclasses": {"MyDevice": "IONVMeBlockStorageDevice", "IOMedia": "IOService"},
      "entries": [
        {"id": "root", "class": "MyDevice", "description": "ignored too",
         "properties": {"Text": "t", "Flag": false, "Count": -7, "Blob": {"$data": "00 ff\n10"},
                        "Dict": {"Inner": {"Deep": 1}}},
         "nvme": {"open": -536870201, "read": 3758097095, "smartLog": "01",
                  "identifyData": "4d 14"}},
        {"id": "child", "class": "IOMedia", "parent": "root",
         "properties": {"BSD Name": "disk1"}},
        {"id": "twin", "class": "IOMedia", "parent": null, "properties": {"BSD Name": "disk1"}}
      ],
      "volumes": [{}, {"path": "/", "bsdName": "disk1s1", "total": 18446744073709551615,
                       "available": -2, "availableImportant": 5}]
    })");
    ASSERT_EQ(machine.entries().size(), 3u);
    EXPECT_TRUE(machine.diskArbitrationAvailable()) << "the default";
    EXPECT_TRUE(machine.conformsTo(0, "MyDevice"));
    // The file gives only the first step, from MyDevice to IONVMeBlockStorageDevice. The steps
    // from there to IOBlockStorageDevice and IOService come from the built-in hierarchy, so the
    // two sources must be combined.
    EXPECT_TRUE(machine.conformsTo(0, "IOBlockStorageDevice"));
    EXPECT_TRUE(machine.conformsTo(0, "IOService"));
    EXPECT_FALSE(machine.conformsTo(0, "IOMedia"));
    EXPECT_FALSE(machine.conformsTo(1, "IOStorage")) << "the file replaces a built-in parent";
    // Both child and twin are called disk1; the lookup gives index 1, the one listed earlier.
    EXPECT_EQ(machine.entryForBSDName("disk1"), std::optional<std::size_t>(1)) << "first wins";
    // Children are kept as indexes into the entries. The twin is absent because its null parent
    // makes it a root of its own.
    EXPECT_EQ(machine.entries()[0].children, std::vector<std::size_t>{1});
    EXPECT_FALSE(machine.entries()[2].parent.has_value());

    const PropertyDictionary& properties = machine.entries()[0].properties;
    EXPECT_EQ(*findProperty(properties, "Text"), PropertyValue::text("t"));
    EXPECT_EQ(*findProperty(properties, "Flag"), PropertyValue::boolean(false));
    EXPECT_EQ(*findProperty(properties, "Count"), PropertyValue::number(-7));
    EXPECT_EQ(*findProperty(properties, "Blob"), PropertyValue::data({0x00, 0xFF, 0x10}));
    EXPECT_EQ(*findProperty(properties, "Dict"),
              PropertyValue::dictionary(
                  {{"Inner", PropertyValue::dictionary({{"Deep", PropertyValue::number(1)}})}}));
    // Values of different types are unequal even when they would print the same.
    EXPECT_NE(*findProperty(properties, "Count"), PropertyValue::text("-7"));

    const RecordedNVMe& nvme = *machine.entries()[0].nvme;
    // The file writes this status once as -536870201 and once as 3758097095. Adding 2^32 to the
    // first gives the second, which is 0xE00002C7, so both end up as the same 32 bits.
    EXPECT_EQ(nvme.openStatus, 0xE00002C7u) << "signed and unsigned spellings agree";
    EXPECT_EQ(nvme.readStatus, 0xE00002C7u);
    // The file gives no query status, and a missing status reads as 0.
    EXPECT_EQ(nvme.queryStatus, 0u);
    EXPECT_EQ(nvme.smartLog[0], 0x01);
    EXPECT_EQ(nvme.smartLog[1], 0x00) << "zero-padded";
    EXPECT_EQ(nvme.identifyData[0], 0x4D);
    EXPECT_EQ(nvme.identifyData[1], 0x14);
    // An entry without an nvme field has a null pointer here, so code must check it before
    // following it.
    EXPECT_EQ(machine.entries()[1].nvme, nullptr);

    ASSERT_EQ(machine.volumes().size(), 2u);
    const MountedVolumeURL& empty = machine.volumes()[0].url;
    EXPECT_EQ(empty.path, "");
    // A missing field stays an empty optional. A recorded 0 would count as present and fail this
    // check, so "unknown" and "zero" remain distinct.
    EXPECT_FALSE(empty.name || empty.totalCapacity || empty.availableCapacity ||
                 empty.availableCapacityForImportantUsage || empty.localizedFormatDescription);
    EXPECT_FALSE(machine.volumes()[0].bsdName.has_value());
    const MountedVolumeURL& root = machine.volumes()[1].url;
    // The total is unsigned and takes the full 64 bits, here 2^64 - 1, while the available space
    // is signed and keeps -2.
    EXPECT_EQ(root.totalCapacity, std::optional<std::uint64_t>(18446744073709551615ULL));
    EXPECT_EQ(root.availableCapacity, std::optional<std::int64_t>(-2));
    EXPECT_EQ(root.availableCapacityForImportantUsage, std::optional<std::int64_t>(5));
}

// No entry has the BSD name dm-1, so the /home volume reaches its disks only through the stacks
// table, whose key matches its bsdName. The array is joined through the "disk" of each member, not
// its "device". The root volume has no stack and reaches disk3 through the media tree, from
// disk3s1 to its parent.
TEST(RecordedMachineLoader, StacksListAVolumeUnderEachDiskAndArraysJoinTheirMembersDisks) {
    // md0 over disk1 and disk2 (degraded, disk2 faulty), LVM in it; disk3
    // stands apart with a plain volume.
    const RecordedMachine machine = machineFromJSON(R"({
      "format": "korvane-machine/1",
      "entries": [
        {"id": "d1", "class": "IOBlockStorageDevice",
         "properties": {"Device Characteristics": {"Medium Type": "Rotational"}}},
        {"id": "m1", "class": "IOMedia", "parent": "d1",
         "properties": {"Whole": true, "BSD Name": "disk1", "Size": 1000000000000}},
        {"id": "d2", "class": "IOBlockStorageDevice",
         "properties": {"Device Characteristics": {"Medium Type": "Rotational"}}},
        {"id": "m2", "class": "IOMedia", "parent": "d2",
         "properties": {"Whole": true, "BSD Name": "disk2", "Size": 1000000000000}},
        {"id": "d3", "class": "IOBlockStorageDevice",
         "properties": {"Device Characteristics": {"Medium Type": "Solid State"}}},
        {"id": "m3", "class": "IOMedia", "parent": "d3",
         "properties": {"Whole": true, "BSD Name": "disk3", "Size": 500000000000}},
        {"id": "p3", "class": "IOMedia", "parent": "m3",
         "properties": {"Whole": false, "BSD Name": "disk3s1", "Size": 500000000000}}
      ],
      "volumes": [
        {"path": "/home", "name": "home", "format": "ext4", "total": 900, "available": 300,
         "bsdName": "dm-1"},
        {"path": "/", "name": "root", "format": "ext4", "total": 400, "available": 100,
         "bsdName": "disk3s1"}
      ],
      "stacks": {"dm-1": {"layers": [{"kind": "lvm", "device": "dm-1", "name": "vg0/home"},
                                     {"kind": "md", "device": "md0", "name": "md0"}],
                          "disks": ["disk1", "disk2"]}},
      "arrays": [{"kind": "md", "id": "md0", "name": "md0", "level": "raid1",
                  "arrayState": "clean", "raidDisks": 2, "degraded": 1, "syncAction": "idle",
                  "mismatchCount": 0,
                  "members": [{"device": "disk1s1", "disk": "disk1", "slot": 0,
                               "state": ["in_sync"], "errors": 0},
                              {"device": "disk2s1", "disk": "disk2", "state": ["faulty"],
                               "errors": 12}]}]
    })");
    const std::vector<VellRawDiskSnapshot> disks = testing::probeMachine(machine);
    ASSERT_EQ(disks.size(), 3u);
    // Disks are looked up by name, so the order in which the probe lists them does not matter.
    // Both must show the same single volume and the same array.
    for (const char* name : {"disk1", "disk2"}) {
        const VellRawDiskSnapshot* disk = testing::findDisk(disks, name);
        ASSERT_NE(disk, nullptr) << name;
        ASSERT_EQ(disk->mountedVolumes.size(), 1u) << name;
        EXPECT_EQ(disk->mountedVolumes[0].mountPoint, "/home");
        EXPECT_EQ(disk->mountedVolumes[0].containerKey, "dm-1");
        EXPECT_EQ(disk->mountedVolumes[0].stack.disks,
                  (std::vector<std::string>{"disk1", "disk2"}));
        ASSERT_EQ(disk->mountedVolumes[0].stack.layers.size(), 2u);
        EXPECT_EQ(disk->mountedVolumes[0].stack.layers[0],
                  (StackLayer{StackLayerKind::lvm, "dm-1", "vg0/home"}));
        ASSERT_EQ(disk->arrays.size(), 1u) << name;
        EXPECT_EQ(disk->arrays[0].degraded, 1u);
        // Each disk carries the whole array, including the members on other disks, in the order of
        // the file. The faulty disk2 is therefore second under disk1 as well.
        EXPECT_EQ(disk->arrays[0].members[1].state, std::vector<std::string>{"faulty"});
        // A member without a slot has none, which must not turn into 0, the slot that disk1 holds.
        EXPECT_EQ(disk->arrays[0].members[1].slot, std::nullopt);
    }
    const VellRawDiskSnapshot* disk3 = testing::findDisk(disks, "disk3");
    ASSERT_NE(disk3, nullptr);
    ASSERT_EQ(disk3->mountedVolumes.size(), 1u);
    // A volume whose name is not in the stacks table gets a default, empty stack.
    EXPECT_EQ(disk3->mountedVolumes[0].stack, VolumeStack{});
    EXPECT_TRUE(disk3->arrays.empty());
}

TEST(RecordedMachineLoader, ProbeFunctionServesEveryCallAfresh) {
    auto loaded = loadRecordedMachine(fixturePath("nvme-smart-failures.machine.json"));
    ASSERT_TRUE(std::holds_alternative<RecordedMachine>(loaded));
    const ProbeFunction probe = makeRecordedProbe(
        std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(loaded))));
    const auto first = probe();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 4u);
    // The second call must give the same list as the first, so a call may not use up or change the
    // machine it shares with later ones.
    EXPECT_EQ(probe(), first);
    // No machine at all is a successful probe with no disks, unlike the failed probe below, which
    // gives no list.
    EXPECT_EQ(makeRecordedProbe(nullptr)(), std::vector<VellRawDiskSnapshot>{});

    // A registry that cannot enumerate fails the probe as a whole.
    const RecordedMachine unlisted =
        machineFromJSON(R"({"format": "korvane-machine/1", "enumeration": false, "entries": []})");
    EXPECT_EQ(makeRecordedProbe(std::make_shared<const RecordedMachine>(unlisted))(), std::nullopt);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(RecordedFileDiskProvider, ReadsTheFileAgainAtEveryLoadAndARefusedFileIsAFailedProbe) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "korvane-machine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path file = fs::path(pattern) / "current.machine.json";
    std::vector<std::string> refused;
    // The callback collects each refusal, so the size of the list also shows how many loads were
    // refused up to that point.
    RecordedFileDiskProvider provider(
        file, [&](const std::string& message) { refused.push_back(message); });
    std::optional<std::string> failure;
    // Loads once and returns the model names. The failure of that load is kept outside,
    // overwritten each time, so the checks after a call see the latest load only.
    auto models = [&] {
        DiskListLoad load = provider.loadDisks();
        failure = load.failure;
        std::vector<std::string> names;
        for (const PhysicalDisk& disk : load.disks) {
            names.push_back(disk.model);
        }
        return names;
    };
    EXPECT_TRUE(models().empty());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(failure, refused[0]) << "no file yet: no list, and the store keeps its own";

    fs::copy_file(fixturePath("nvme-smart-failures.machine.json"), file);
    const auto failing = models();
    EXPECT_NE(std::find(failing.begin(), failing.end(), "Identify Fails SSD"), failing.end());
    // copy_file reports an error for an existing target unless it is told to overwrite. The same
    // path must be reused, because the provider was given it once.
    fs::copy_file(fixturePath("laptop-internal-nvme-apfs.machine.json"), file,
                  fs::copy_options::overwrite_existing);
    const auto laptop = models();
    EXPECT_NE(laptop, failing);
    EXPECT_FALSE(laptop.empty());
    EXPECT_EQ(failure, std::nullopt);
    // The stream is a temporary and closes at the end of the statement, so the broken text is in
    // the file before the next load.
    std::ofstream(file, std::ios::trunc) << "{ not json";
    EXPECT_TRUE(models().empty());
    // Two refusals in all, the missing file and the broken one, so the two good loads in between
    // reported nothing.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(failure, refused[1]);
    EXPECT_NE(refused[1].find("current.machine.json"), std::string::npos) << refused[1];
    fs::remove_all(pattern);
}

// The machine read at the start to refuse a bad file stands for the first
// read only: the file is not read again for it, and every later load reads.
TEST(RecordedFileDiskProvider, TheMachineReadAtTheStartIsTheFirstLoad) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "korvane-machine-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path file = fs::path(pattern) / "current.machine.json";
    fs::copy_file(fixturePath("nvme-smart-failures.machine.json"), file);
    auto read = loadRecordedMachine(file);
    ASSERT_TRUE(std::holds_alternative<RecordedMachine>(read));
    // The callback may be left empty here because both loads find a valid machine.
    RecordedFileDiskProvider provider(
        file, {},
        std::make_shared<const RecordedMachine>(std::get<RecordedMachine>(std::move(read))));
    // The file changes after it was read but before the first load. Only this order tells the
    // machine handed over apart from a fresh read: the first load must show the old disks and the
    // second the new ones.
    fs::copy_file(fixturePath("laptop-internal-nvme-apfs.machine.json"), file,
                  fs::copy_options::overwrite_existing);
    const auto first = provider.loadDisks().disks;
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](const PhysicalDisk& disk) {
        return disk.model == "Identify Fails SSD";
    }));
    const auto second = provider.loadDisks().disks;
    // An empty list would also pass the check below, so the second load must first be shown to
    // hold disks.
    EXPECT_FALSE(second.empty());
    EXPECT_FALSE(std::any_of(second.begin(), second.end(), [](const PhysicalDisk& disk) {
        return disk.model == "Identify Fails SSD";
    }));
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace korvane
