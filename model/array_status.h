// What an array's driver state means: its condition, how many members it
// lacks, how far a rebuild has come, and the words for it, the array's
// members and a volume's stack. Read by the views, the report, the JSON and
// Prometheus output and the verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"

namespace korvane {

enum class ArrayCondition {
    healthy,
    degraded,    // members missing or failed: the array runs without redundancy
    failed,      // more members lost than the level survives, or every member
    inactive,    // assembled but not running (md array_state inactive or clear)
    recovering,  // a member is being rebuilt (md sync_action recover)
    resyncing,   // the members are being made equal (after an unclean stop, or new)
    checking,    // a check or repair that the user or a timer started
    reshaping,   // the layout or the member count is being changed
};
// "healthy", "degraded", "failed", "inactive", "recovering", "resyncing",
// "checking", "reshaping".
std::string_view rawValue(ArrayCondition condition);

struct ArrayStatus {
    ArrayCondition condition = ArrayCondition::healthy;
    // Members the array is meant to have, and how many of them it lacks
    // (failed or missing); expected is 0 where the driver does not say.
    std::uint64_t expected = 0;
    std::uint64_t missing = 0;
    // How far the running sync or rebuild has come, 0 to 100 (rounded
    // down); nothing when none runs or the driver does not say.
    std::optional<int> progressPercent;
    // btrfs: the errors its devices have counted, all kinds together.
    std::uint64_t deviceErrors = 0;
    // good: healthy, or a check running; caution: a resync, reshape or
    // rebuild of an array that is whole, or btrfs device errors; bad: a
    // member lacking (also while it is rebuilt), failed or not running.
    StatusSeverity severity = StatusSeverity::good;

    bool operator==(const ArrayStatus&) const = default;
};

ArrayStatus arrayStatus(const DiskArray& array);

// What a member is doing, from its state words (md) or its presence (btrfs).
enum class MemberRole { inSync, faulty, rebuilding, spare, missing, present };
// "inSync", "faulty", "rebuilding", "spare", "missing", "present".
std::string_view rawValue(MemberRole role);
MemberRole memberRole(const ArrayMember& member, const DiskArray& array);
// The errors counted for the member: md's corrected read errors, or btrfs's
// counters where the member's id is known.
std::uint64_t memberErrors(const ArrayMember& member);

// "RAID 1" for "raid1", "RAID 1C3" for "raid1c3"; any other level
// ("linear", "single", "dup") as the driver names it.
std::string arrayLevelLabel(std::string_view level);
// md0; btrfs and its label, else the start of its UUID.
std::string arrayDisplayName(const DiskArray& array);
// "Degraded", "Rebuilding · 40% done", "Healthy · errors on its devices".
std::string arrayStateLabel(const ArrayStatus& status, const L10n& l10n);
// "2 of 2 disks" (present of expected); empty where expected is unknown.
std::string arrayMemberCount(const ArrayStatus& status, const L10n& l10n);
// "md0 · RAID 1 · Degraded · 1 of 2 disks".
std::string arraySummary(const DiskArray& array, const L10n& l10n);
// A member's name ("vdb1"; "Device 2" for a btrfs device without one) and
// its role in words, with its errors where it has any: "vdb1 (Failed, 20
// errors)".
std::string memberName(const ArrayMember& member, const L10n& l10n);
std::string memberText(const ArrayMember& member, const DiskArray& array, const L10n& l10n);
// Every member's text, joined by commas.
std::string memberList(const DiskArray& array, const L10n& l10n);
// What the state does not say: the sectors a check found different, the
// errors btrfs counted on ids no disk is known for; one text each.
std::vector<std::string> arrayNotes(const DiskArray& array, const L10n& l10n);

// The layers of a stack from the file system down, joined by arrows: "LUKS →
// LVM vg0/home → md0 (RAID 1, 2 of 2 disks)"; an array's layer takes its
// level and members from arrays when it is there. Empty for no layers.
std::string stackText(const VolumeStack& stack, const std::vector<DiskArray>& arrays,
                      const L10n& l10n);

// What the disk's arrays add to its verdict: a member of it that has failed
// (bad); an array it is in that runs degraded, has failed or is not running,
// and the progress of its rebuild (caution); errors btrfs counted on it, or
// on a device of the file system the kernel does not tie to a disk (caution).
std::vector<VerdictReason> arrayReasons(const PhysicalDisk& disk);
// Adds them to a verdict made from the disk's own data: the worse severity
// wins with its reasons (both sets where they are equal), beforeArrays
// keeps the disk's own where the arrays made it worse. A disk without health
// data of its own is judged by its arrays alone.
void applyArrayReasons(HealthVerdict& verdict, std::vector<VerdictReason> reasons);
// The words of an "array." reason.
std::string arrayReasonText(const VerdictReason& reason, const L10n& l10n);

// The kinds of a stack's layers only, for a short line: "LVM → LUKS → RAID 1".
std::string stackKinds(const VolumeStack& stack, const std::vector<DiskArray>& arrays);
// The most disks one of the volumes lives on (0 when none is stacked).
std::size_t widestStack(const std::vector<MountedVolume>& volumes);

// The array of that id among a disk's arrays, or nullptr.
const DiskArray* findArray(const std::vector<DiskArray>& arrays, std::string_view id);

}  // namespace korvane
