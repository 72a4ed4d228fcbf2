/*
 * Checks how disk array records are turned into a status, into display text and into reasons on a
 * disk's health verdict. Small builders make md arrays, members and disks, and btrfs records are
 * filled in by hand. The first two tests feed these records straight to the status and text
 * functions. The later two wrap them in a disk, collect the array reasons for that disk and merge
 * them into a verdict, which starts either blank or with a judgement of its own. The expected
 * strings are exact, so a change of wording, separator or order of reasons fails here.
 */
#include "model/array_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/health.h"

namespace korvane {
namespace {

// The language is the only setting given; the rest of L10n is left empty. The second namespace
// block below uses these constants and the builders too, since an unnamed namespace reopened in
// one source file is the same namespace.
const L10n kEnglish{AppLanguage::en, {}};
const L10n kChinese{AppLanguage::zhHans, {}};

// Builds a member by hand. An empty slot stands for a member that holds no place in the array, as
// with a faulty one or a waiting spare.
ArrayMember mdMember(std::string device, std::vector<std::string> state,
                     std::optional<std::uint64_t> slot, std::uint64_t errors = 0) {
    ArrayMember member;
    // Must come before the move on the next line, which would leave device without a dependable
    // value. The cut gives "vda" for "vda1" and leaves "vda" as it is, so this builder suits only
    // disk names of three letters.
    member.disk = device.substr(0, 3);
    member.device = std::move(device);
    member.state = std::move(state);
    member.slot = slot;
    member.errors = errors;
    return member;
}

// Builds an md array that is idle and has no members unless told otherwise. The kind and the sync
// counters keep their defaults, so a test that expects a percentage must set syncDone and
// syncTotal itself.
DiskArray md(std::string level, std::uint64_t raidDisks, std::uint64_t degraded,
             std::string action = "idle", std::vector<ArrayMember> members = {}) {
    DiskArray array;
    array.id = "md0";
    array.name = "md0";
    array.level = std::move(level);
    // Stays "clean" even when degraded is above zero: the loss is carried by the count, not by
    // this word.
    array.arrayState = "clean";
    array.raidDisks = raidDisks;
    array.degraded = degraded;
    array.syncAction = std::move(action);
    array.members = std::move(members);
    return array;
}

// Table test of the whole status. The condition says what the array is doing, the severity how
// serious that is, and the two can differ: a healthy btrfs array with device errors is still a
// caution.
TEST(ArrayStatus, ConditionSeverityAndProgressFollowTheDriversState) {
    struct Case {
        const char* what;
        DiskArray array;
        ArrayCondition condition;
        StatusSeverity severity;
        std::uint64_t missing;
        // Empty means that no percentage is to be shown, which is not the same as 0.
        std::optional<int> progress;
    };
    DiskArray recovering = md("raid1", 2, 1, "recover");
    // 51610 of 129024 is just over 40 %, while 51609 would be just under it, so the pair sits
    // right at the step to 40.
    recovering.syncDone = 51610;
    recovering.syncTotal = 129024;
    DiskArray checking = md("raid1", 2, 0, "check");
    checking.syncDone = 129024;
    checking.syncTotal = 129024;
    DiskArray idleWithStaleProgress = md("raid1", 2, 0);
    idleWithStaleProgress.syncDone = 5;
    idleWithStaleProgress.syncTotal = 10;
    DiskArray inactive = md("raid1", 2, 0);
    // This word alone decides the result: no member is missing, yet the expected condition is
    // inactive and the severity bad.
    inactive.arrayState = "inactive";
    // md counts a failed member that is still listed in degraded; where it
    // does not, the member still counts.
    DiskArray faultyNotCounted =
        md("raid5", 3, 0, "idle",
           {mdMember("vda1", {"in_sync"}, 0), mdMember("vdb1", {"faulty"}, {}),
            mdMember("vdc1", {"in_sync"}, 2)});
    DiskArray btrfsMissing;
    btrfsMissing.kind = ArrayKind::btrfs;
    btrfsMissing.level = "raid1";
    btrfsMissing.raidDisks = 2;
    btrfsMissing.degraded = 1;
    DiskArray btrfsErrors;
    btrfsErrors.kind = ArrayKind::btrfs;
    btrfsErrors.level = "raid1";
    btrfsErrors.raidDisks = 2;
    btrfsErrors.degraded = 0;
    // The entry pairs device id 2 with its five error counters. They raise the severity to caution
    // but leave the condition healthy, because no device is missing.
    btrfsErrors.unmatchedErrors = {{2, {0, 17, 0, 2, 0}}};
    // How many losses an array survives depends on its level: none for RAID 0, one for RAID 5, two
    // for RAID 6, and all but one for RAID 1. So RAID 5 with 2 of 4 gone has failed, while RAID 1
    // with 2 of 3 gone is only degraded. The missing count is capped at the size of the array: 7
    // reported for a pair gives 2.
    const Case cases[] = {
        {"healthy", md("raid1", 2, 0), ArrayCondition::healthy, StatusSeverity::good, 0, {}},
        {"a member gone", md("raid1", 2, 1), ArrayCondition::degraded, StatusSeverity::bad, 1, {}},
        {"rebuilding, 40 %", recovering, ArrayCondition::recovering, StatusSeverity::bad, 1, 40},
        {"a check at its end", checking, ArrayCondition::checking, StatusSeverity::good, 0, 100},
        {"a resync after an unclean stop",
         md("raid5", 3, 0, "resync"),
         ArrayCondition::resyncing,
         StatusSeverity::caution,
         0,
         {}},
        {"no sync running: no progress",
         idleWithStaleProgress,
         ArrayCondition::healthy,
         StatusSeverity::good,
         0,
         {}},
        {"RAID 5 survives one",
         md("raid5", 4, 1),
         ArrayCondition::degraded,
         StatusSeverity::bad,
         1,
         {}},
        {"RAID 5 does not survive two",
         md("raid5", 4, 2),
         ArrayCondition::failed,
         StatusSeverity::bad,
         2,
         {}},
        {"RAID 6 survives two",
         md("raid6", 5, 2),
         ArrayCondition::degraded,
         StatusSeverity::bad,
         2,
         {}},
        {"RAID 0 survives none",
         md("raid0", 2, 1),
         ArrayCondition::failed,
         StatusSeverity::bad,
         1,
         {}},
        {"RAID 1 of three with one left",
         md("raid1", 3, 2),
         ArrayCondition::degraded,
         StatusSeverity::bad,
         2,
         {}},
        {"every member lost, more than it has",
         md("raid1", 2, 7),
         ArrayCondition::failed,
         StatusSeverity::bad,
         2,
         {}},
        {"not running", inactive, ArrayCondition::inactive, StatusSeverity::bad, 0, {}},
        {"a faulty member md did not count",
         faultyNotCounted,
         ArrayCondition::degraded,
         StatusSeverity::bad,
         1,
         {}},
        {"btrfs missing a device",
         btrfsMissing,
         ArrayCondition::degraded,
         StatusSeverity::bad,
         1,
         {}},
        {"btrfs with errors on a device",
         btrfsErrors,
         ArrayCondition::healthy,
         StatusSeverity::caution,
         0,
         {}},
    };
    for (const Case& c : cases) {
        const ArrayStatus status = arrayStatus(c.array);
        EXPECT_EQ(status.condition, c.condition) << c.what;
        EXPECT_EQ(status.severity, c.severity) << c.what;
        EXPECT_EQ(status.missing, c.missing) << c.what;
        EXPECT_EQ(status.progressPercent, c.progress) << c.what;
    }
    // The counters of the device are added up: 0 + 17 + 0 + 2 + 0 = 19.
    EXPECT_EQ(arrayStatus(btrfsErrors).deviceErrors, 19u);
}

TEST(ArrayStatus, WordsForTheArrayItsMembersAndAStackInBothLanguages) {
    DiskArray array = md("raid1", 2, 1, "recover",
                         {mdMember("vda", {"in_sync", "write_mostly"}, 0),
                          mdMember("vdb", {"spare"}, 1, 3), mdMember("vdc", {"spare"}, {})});
    array.syncDone = 51610;
    array.syncTotal = 129024;
    // The disk count is what remains of the total: 2 members less 1 missing gives "1 of 2".
    EXPECT_EQ(arraySummary(array, kEnglish),
              "md0 \u00b7 RAID 1 \u00b7 Rebuilding \u00b7 40% done \u00b7 1 of 2 disks");
    EXPECT_EQ(arraySummary(array, kChinese),
              "md0 \u00b7 RAID 1 \u00b7 正在重建 \u00b7 已完成 40% \u00b7 1/2 个磁盘");
    EXPECT_EQ(memberText(array.members[0], array, kEnglish), "vda (In sync, write-mostly)");
    // vdb and vdc are both in state "spare". What tells them apart is the slot: vdb holds slot 1
    // of an array that is recovering, so it is being rebuilt, while vdc has none and is a plain
    // spare.
    EXPECT_EQ(memberText(array.members[1], array, kEnglish), "vdb (Rebuilding, 3 errors)");
    EXPECT_EQ(memberText(array.members[2], array, kEnglish), "vdc (Spare)");

    DiskArray btrfs;
    btrfs.kind = ArrayKind::btrfs;
    btrfs.id = "2c37c208-d691-4528-80ba-4604d215e1c7";
    btrfs.level = "raid1c3";
    btrfs.raidDisks = 3;
    btrfs.degraded = 1;
    // With no device name to show, the text has to fall back on the device id.
    ArrayMember missing;
    missing.deviceId = 3;
    missing.missing = true;
    btrfs.members = {missing};
    // The record has no name, so the display name comes from the first eight characters of the id.
    EXPECT_EQ(arrayDisplayName(btrfs), "btrfs 2c37c208");
    EXPECT_EQ(memberText(missing, btrfs, kChinese), "设备 3 (缺失)");
    EXPECT_EQ(arraySummary(btrfs, kEnglish),
              "btrfs 2c37c208 \u00b7 RAID 1C3 \u00b7 Degraded \u00b7 2 of 3 disks");

    // Layers run from the top of the stack down to the array, and the text keeps that order. The
    // dm names and the LUKS mapping name do not appear in it, nor do the two disks at the end.
    const VolumeStack stack{{{StackLayerKind::luks, "dm-1", "home_crypt"},
                             {StackLayerKind::lvm, "dm-0", "vg0/home"},
                             {StackLayerKind::md, "md0", "md0"}},
                            {"vda", "vdb"}};
    EXPECT_EQ(stackText(stack, {array}, kEnglish),
              "LUKS \u2192 LVM vg0/home \u2192 md0 (RAID 1, 1 of 2 disks)");
    // Without the array's record the layer is named as the stack names it.
    EXPECT_EQ(stackText(stack, {}, kEnglish), "LUKS \u2192 LVM vg0/home \u2192 md0");
    // An empty stack gives empty text, even when array records are passed along.
    EXPECT_EQ(stackText({}, {array}, kEnglish), "");
    // Only "raid" followed by a number is rewritten. Other level words pass through unchanged, and
    // so does a bare "raid".
    for (const auto& [level, label] : std::vector<std::pair<std::string, std::string>>{
             {"raid10", "RAID 10"}, {"linear", "linear"}, {"single", "single"}, {"raid", "raid"}}) {
        EXPECT_EQ(arrayLevelLabel(level), label) << level;
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

PhysicalDisk memberDisk(std::string name, std::vector<DiskArray> arrays) {
    PhysicalDisk disk;
    // Copies the name before the next line moves it away; swapping the two would spoil the id.
    // Both fields hold the same name, which the members' disk field is compared with.
    disk.id = name;
    disk.bsdName = std::move(name);
    disk.arrays = std::move(arrays);
    return disk;
}

// Flattens each reason to its raw severity and its English text, so one comparison covers
// severity, wording and order. The raw word for caution is "warm", as the expected lines below
// show.
std::vector<std::string> reasonLines(const HealthVerdict& verdict) {
    std::vector<std::string> lines;
    for (const VerdictReason& reason : verdict.reasons) {
        lines.push_back(std::string(rawValue(reason.severity)) + " " +
                        reasonText(reason, kEnglish));
    }
    return lines;
}

TEST(ArrayVerdict, MembersOfATroubledArrayAreCautionAFailedMemberBad) {
    const DiskArray degraded = md(
        "raid1", 2, 1, "idle", {mdMember("vda", {"in_sync"}, 0), mdMember("vdb", {"faulty"}, {})});
    DiskArray recovering = md("raid1", 2, 1, "recover",
                              {mdMember("vda", {"in_sync"}, 0), mdMember("vdb", {"spare"}, 1)});
    recovering.syncDone = 51610;
    recovering.syncTotal = 129024;
    // md forgot the removed member: only the count says it is gone.
    const DiskArray removed = md("raid1", 2, 1, "idle", {mdMember("vda", {"in_sync"}, 0)});
    const DiskArray raid0 = md("raid0", 2, 1, "idle", {mdMember("vda", {"in_sync"}, 0)});
    DiskArray btrfs;
    btrfs.kind = ArrayKind::btrfs;
    btrfs.id = "2c37c208-d691-4528-80ba-4604d215e1c7";
    btrfs.name = "system";
    btrfs.level = "raid1";
    btrfs.raidDisks = 2;
    btrfs.degraded = 0;
    ArrayMember first;
    first.device = "vda";
    first.disk = "vda";
    // Copied from the first and then renamed. Neither member is given a device id, so the error
    // counts of this array can only be listed by id, apart from the members.
    ArrayMember second = first;
    second.device = second.disk = "vdb";
    btrfs.members = {first, second};
    // Device 1 has all counters at zero and yields no reason; device 2 yields one with 19 errors.
    btrfs.unmatchedErrors = {{1, {}}, {2, {0, 17, 0, 2, 0}}};
    DiskArray btrfsKnown = btrfs;  // one device present, one id: they are the same
    btrfsKnown.members = {first};
    btrfsKnown.members[0].deviceId = 1;
    btrfsKnown.members[0].errorStats = BtrfsDeviceErrors{3, 0, 0, 0, 0};
    ArrayMember gone;
    gone.deviceId = 2;
    gone.missing = true;
    btrfsKnown.members.push_back(gone);
    btrfsKnown.degraded = 1;
    // The copy brought along the 19 errors of device 2. Left in place, they could add a reason
    // beside the 3 errors now held by the member itself.
    btrfsKnown.unmatchedErrors.clear();

    struct Case {
        const char* what;
        PhysicalDisk disk;
        StatusSeverity severity;
        std::vector<std::string> reasons;
    };
    // An array in trouble makes its remaining disks a caution, even when the array as a whole has
    // failed, as with the RAID 0. Only the disk whose own member is faulty turns bad. A lost
    // member is named in the text only when the array still lists it as faulty: "(vdb)" appears in
    // the first degraded array but not in the one that lists vda alone.
    const Case cases[] = {
        {"the healthy array of a healthy disk",
         memberDisk("vda", {md("raid1", 2, 0, "idle", {mdMember("vda", {"in_sync"}, 0)})}),
         StatusSeverity::unknown,
         {}},
        {"the member left in a degraded array",
         memberDisk("vda", {degraded}),
         StatusSeverity::caution,
         {"warm md0 (RAID 1) runs degraded, without 1 of its members (vdb)"}},
        {"the failed member",
         memberDisk("vdb", {degraded}),
         StatusSeverity::bad,
         {"bad md0 (RAID 1): its member vdb on this disk has failed"}},
        {"a member removed by the user",
         memberDisk("vda", {removed}),
         StatusSeverity::caution,
         {"warm md0 (RAID 1) runs degraded, without 1 of its members"}},
        {"rebuilding: the member left",
         memberDisk("vda", {recovering}),
         StatusSeverity::caution,
         {"warm md0 (RAID 1) runs degraded, without 1 of its members",
          "warm md0 is being rebuilt, 40% done"}},
        {"rebuilding: the member being rebuilt",
         memberDisk("vdb", {recovering}),
         StatusSeverity::caution,
         {"warm md0 (RAID 1) runs degraded, without 1 of its members",
          "warm md0 is being rebuilt, 40% done"}},
        {"a RAID 0 that lost a member",
         memberDisk("vda", {raid0}),
         StatusSeverity::caution,
         {"warm md0 (RAID 0) has failed: 1 of its members are lost"}},
        {"not a member: no word", memberDisk("vdc", {degraded}), StatusSeverity::unknown, {}},
        {"btrfs errors on an id no disk is known for",
         memberDisk("vdb", {btrfs}),
         StatusSeverity::caution,
         {"warm btrfs system counted 19 errors on its device 2, which the kernel does not tie to "
          "a disk"}},
        {"btrfs errors on a device that is known, its partner missing",
         memberDisk("vda", {btrfsKnown}),
         StatusSeverity::caution,
         {"warm btrfs system counted 3 errors on vda",
          "warm btrfs system (RAID 1) runs degraded, without 1 of its members"}},
    };
    for (const Case& c : cases) {
        HealthVerdict verdict;  // no health data of its own: judged by its arrays alone
        applyArrayReasons(verdict, arrayReasons(c.disk));
        EXPECT_EQ(verdict.severity, c.severity) << c.what;
        EXPECT_EQ(reasonLines(verdict), c.reasons) << c.what;
        // A disk without data of its own counts as unsupported only while its arrays have nothing
        // to say; a single reason from them is enough to give it a verdict.
        EXPECT_EQ(verdict.isUnsupported, c.reasons.empty()) << c.what;
    }
}

TEST(ArrayVerdict, TheWorseOfTheDisksOwnVerdictAndItsArraysWins) {
    const DiskArray degraded = md(
        "raid1", 2, 1, "idle", {mdMember("vda", {"in_sync"}, 0), mdMember("vdb", {"faulty"}, {})});
    // Builds the verdict a disk has before its arrays are looked at. Only good and bad are meant
    // as input, since any severity but good gets the bad label. An empty rule leaves the list of
    // reasons empty.
    const auto own = [](StatusSeverity severity, std::string rule) {
        HealthVerdict verdict;
        verdict.severity = severity;
        verdict.labelKey = severity == StatusSeverity::good ? "status.good" : "status.bad";
        verdict.isUnsupported = false;
        verdict.healthPercent = 97;
        verdict.hasHealthPercent = true;
        if (!rule.empty()) {
            verdict.reasons.push_back({rule, severity, {}, {}, 5, {}});
        }
        return verdict;
    };
    // Good on its own: the array makes it Caution, and keeps what it was.
    HealthVerdict good = own(StatusSeverity::good, "");
    applyArrayReasons(good, arrayReasons(memberDisk("vda", {degraded})));
    EXPECT_EQ(good.severity, StatusSeverity::caution);
    EXPECT_EQ(good.labelKey, "status.caution");
    // Holds the earlier severity only when the arrays changed it. In the two cases below the disk
    // was already bad, so it stays empty.
    EXPECT_EQ(good.beforeArrays, StatusSeverity::good);
    // The arrays change the severity and the label, not the percentage, which describes the disk
    // itself.
    EXPECT_EQ(good.healthPercent, 97);
    // Bad on its own: stays Bad with its own reasons; the array's Caution adds nothing.
    HealthVerdict bad = own(StatusSeverity::bad, "nvme.media_errors");
    applyArrayReasons(bad, arrayReasons(memberDisk("vda", {degraded})));
    EXPECT_EQ(bad.severity, StatusSeverity::bad);
    EXPECT_EQ(bad.reasons.size(), 1u);
    EXPECT_EQ(bad.beforeArrays, std::nullopt);
    // Bad on its own and a failed member: both reasons.
    HealthVerdict failed = own(StatusSeverity::bad, "nvme.media_errors");
    applyArrayReasons(failed, arrayReasons(memberDisk("vdb", {degraded})));
    // Stops the test here if the count is wrong, because the lines below read the second element.
    // The disk's own reason comes first and the array's is appended after it.
    ASSERT_EQ(failed.reasons.size(), 2u);
    EXPECT_EQ(failed.reasons[1].rule, "array.member_failed");
    EXPECT_EQ(failed.beforeArrays, std::nullopt);
    EXPECT_EQ(reasonText(failed.reasons[1], kChinese), "md0（RAID 1）：本磁盘上的成员 vdb 已故障");
}

}  // namespace
}  // namespace korvane
