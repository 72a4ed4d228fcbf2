/*
 * Grades the condition of md and btrfs arrays, turns it into labels for display, and works out
 * what an array's trouble means for the verdict on a single disk. arrayStatus derives counts,
 * progress, condition and severity from a DiskArray, and the label, summary and stack functions
 * format that result through L10n. For a disk, arrayReasons collects the findings,
 * applyArrayReasons merges them into the disk's HealthVerdict, and arrayReasonText later words
 * each one. The functions keep no state between calls, but the position of each entry in a
 * reason's texts is an agreement between arrayReasons and arrayReasonText.
 */
#include "model/array_status.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvane {

namespace {

constexpr std::string_view kSeparator = " \u00b7 ";

// Compares before adding, because an unsigned sum past the maximum would wrap to a small number
// and make a huge error count look like few or none. With a one below the maximum and b = 2, the
// result stays at the maximum.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// A count as a format argument, held at the largest one there is.
std::int64_t countArgument(std::uint64_t count) {
    // Casting a count above INT64_MAX directly would give a negative number in the text. The
    // template argument is spelled out because the two operands of min have different types.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX));
}

// How many members a level can lose and still hold all its data; nothing
// where it depends on more than the level says (raid10's layout) or the
// level is unknown: then only losing every member counts as failed.
std::optional<std::uint64_t> membersItSurvives(std::string_view level, std::uint64_t expected) {
    // Names must match exactly. The number is the most members that may be gone before arrayStatus
    // calls the array failed: a raid6 of six with two missing is still degraded, with three
    // missing it is failed.
    static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 10> kTolerance = {{
        {"linear", 0},
        {"raid0", 0},
        {"single", 0},
        {"dup", 0},
        {"raid4", 1},
        {"raid5", 1},
        {"raid6", 2},
        {"raid1c3", 2},
        {"raid1c4", 3},
        {"raid10", 1},
    }};
    // Depends on the member count, so it can't be a table row. The test for zero keeps the
    // unsigned subtraction from wrapping to an enormous tolerance when the expected count is
    // unknown.
    if (level == "raid1") {
        // md's raid1 keeps the data while one member is left; btrfs's keeps two copies.
        return expected > 0 ? expected - 1 : 0;
    }
    for (const auto& [name, tolerated] : kTolerance) {
        if (name == level) {
            return tolerated;
        }
    }
    return std::nullopt;
}

// Only the first character after "raid" has to be a digit, so "raid5" and "raid1c3" pass while
// "linear" and a bare "raid" don't. The length test must come before level[4] is read.
bool isNumberedRaid(std::string_view level) {
    if (!level.starts_with("raid") || level.size() == 4) {
        return false;
    }
    const char digit = level[4];
    return digit >= '0' && digit <= '9';
}

}  // namespace

// These strings are also the tails of translation keys: arrayStateLabel appends them to
// "array.state.", so changing one here means changing the key in the translations too. The return
// after the switch answers for a value outside the enumerators.
std::string_view rawValue(ArrayCondition condition) {
    switch (condition) {
        case ArrayCondition::healthy:
            return "healthy";
        case ArrayCondition::degraded:
            return "degraded";
        case ArrayCondition::failed:
            return "failed";
        case ArrayCondition::inactive:
            return "inactive";
        case ArrayCondition::recovering:
            return "recovering";
        case ArrayCondition::resyncing:
            return "resyncing";
        case ArrayCondition::checking:
            return "checking";
        case ArrayCondition::reshaping:
            return "reshaping";
    }
    return "healthy";
}

// memberText appends these to "array.member." to find the translation, so they are bound to the
// translation keys in the same way as the condition names.
std::string_view rawValue(MemberRole role) {
    switch (role) {
        case MemberRole::inSync:
            return "inSync";
        case MemberRole::faulty:
            return "faulty";
        case MemberRole::rebuilding:
            return "rebuilding";
        case MemberRole::spare:
            return "spare";
        case MemberRole::missing:
            return "missing";
        case MemberRole::present:
            return "present";
    }
    return "present";
}

// Works in a fixed order: the missing count first, then progress, then the condition, which needs
// the count, and last the severity, which needs both. Absent counts are read as 0, and an expected
// count of 0 stands for unknown in the steps below.
ArrayStatus arrayStatus(const DiskArray& array) {
    ArrayStatus status;
    status.expected = array.raidDisks.value_or(0);
    status.missing = array.degraded.value_or(0);
    if (array.kind == ArrayKind::md) {
        // A member that has failed but is still listed is counted in
        // degraded by md; should it not be (an older kernel), it still counts.
        const auto faulty = static_cast<std::uint64_t>(
            std::count_if(array.members.begin(), array.members.end(),
                          [](const ArrayMember& m) { return m.hasState("faulty"); }));
        // The larger of the two counts, not their sum, since a faulty member may already be
        // included in degraded. With degraded 1 and one faulty member listed, missing is 1, not 2.
        status.missing = std::max(status.missing, faulty);
    } else {
        for (const ArrayMember& member : array.members) {
            if (member.errorStats) {
                status.deviceErrors =
                    saturatingAdd(status.deviceErrors, member.errorStats->total());
            }
        }
        // Errors that couldn't be assigned to a listed member still count for the array as a
        // whole.
        for (const DiskArray::IdErrors& unmatched : array.unmatchedErrors) {
            status.deviceErrors = saturatingAdd(status.deviceErrors, unmatched.errors.total());
        }
    }
    // Keeps missing from exceeding expected, which arrayMemberCount relies on when it subtracts
    // the two unsigned values. With an unknown expected count there is nothing to clamp to, so
    // missing stays as reported.
    if (status.expected > 0) {
        status.missing = std::min(status.missing, status.expected);
    }
    if (array.syncDone && array.syncTotal && *array.syncTotal > 0) {
        // Capped at the total so that a position past the end can't give more than 100 percent.
        // The division rounds down: 999 of 1000 gives 99. In the dividing branch the total is at
        // least as large as done, so a hundredth of it can't be zero.
        const std::uint64_t done = std::min(*array.syncDone, *array.syncTotal);
        // done * 100 could pass 2^64 only for sizes no disk has; divide first then.
        const std::uint64_t percent = done <= UINT64_MAX / 100 ? done * 100 / *array.syncTotal
                                                               : done / (*array.syncTotal / 100);
        status.progressPercent = static_cast<int>(std::min<std::uint64_t>(percent, 100));
    }

    const std::string_view action = array.syncAction;
    const std::optional<std::uint64_t> survives = membersItSurvives(array.level, status.expected);
    // Serves levels without a known tolerance, where lostTooMany is always false. It needs a known
    // expected count, as otherwise 0 missing of 0 expected would read as a total loss.
    const bool lostEverything = status.expected > 0 && status.missing >= status.expected;
    const bool lostTooMany = survives && status.missing > *survives;
    // The first match wins, so the order is the ranking. Too many losses outrank a running
    // recovery, and recovery outranks degraded: a raid5 missing one member with action "recover"
    // is recovering, but missing two it is failed. If nothing matches, the condition keeps the
    // value ArrayStatus starts with.
    if (array.arrayState == "inactive" || array.arrayState == "clear") {
        status.condition = ArrayCondition::inactive;
    } else if (status.missing > 0 && (lostEverything || lostTooMany)) {
        status.condition = ArrayCondition::failed;
    } else if (action == "recover") {
        status.condition = ArrayCondition::recovering;
    } else if (status.missing > 0) {
        status.condition = ArrayCondition::degraded;
    } else if (action == "resync") {
        status.condition = ArrayCondition::resyncing;
    } else if (action == "reshape") {
        status.condition = ArrayCondition::reshaping;
    } else if (action == "check" || action == "repair") {
        status.condition = ArrayCondition::checking;
    }
    // Progress is kept only for conditions that describe running work. A failed or inactive array
    // may still report sync positions, and without this step arrayStateLabel would append a
    // percentage to it.
    if (status.condition != ArrayCondition::recovering &&
        status.condition != ArrayCondition::resyncing &&
        status.condition != ArrayCondition::reshaping &&
        status.condition != ArrayCondition::checking) {
        status.progressPercent.reset();
    }

    // A missing member makes the array bad even while it is recovering, because redundancy is
    // still reduced. A check or repair alone doesn't raise the severity, but device errors found
    // alongside it do.
    if (status.missing > 0 || status.condition == ArrayCondition::failed ||
        status.condition == ArrayCondition::inactive) {
        status.severity = StatusSeverity::bad;
    } else if (status.condition == ArrayCondition::recovering ||
               status.condition == ArrayCondition::resyncing ||
               status.condition == ArrayCondition::reshaping || status.deviceErrors > 0) {
        status.severity = StatusSeverity::caution;
    }
    return status;
}

// Tests run from the most to the least decisive. The missing flag comes first for both kinds,
// btrfs members are then just present without their states being looked at, and for md faulty is
// tested before in_sync, so a member carrying both counts as faulty.
MemberRole memberRole(const ArrayMember& member, const DiskArray& array) {
    if (member.missing) {
        return MemberRole::missing;
    }
    if (array.kind == ArrayKind::btrfs) {
        return MemberRole::present;
    }
    if (member.hasState("faulty")) {
        return MemberRole::faulty;
    }
    if (member.hasState("in_sync")) {
        return MemberRole::inSync;
    }
    // A spare with a slot is the one being rebuilt into it.
    if (member.slot && array.syncAction == "recover") {
        return MemberRole::rebuilding;
    }
    return MemberRole::spare;
}

// Adds the two places a member can carry errors, the plain count and the detailed statistics. An
// absent one adds nothing.
std::uint64_t memberErrors(const ArrayMember& member) {
    std::uint64_t errors = member.errors.value_or(0);
    if (member.errorStats) {
        errors = saturatingAdd(errors, member.errorStats->total());
    }
    return errors;
}

// "raid5" becomes "RAID 5" and "raid1c3" becomes "RAID 1C3", while "linear" or an empty level is
// returned unchanged. Letters are raised by ASCII arithmetic, so the result doesn't depend on the
// locale.
std::string arrayLevelLabel(std::string_view level) {
    if (!isNumberedRaid(level)) {
        return std::string(level);
    }
    std::string label = "RAID " + std::string(level.substr(4));
    for (char& c : label) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return label;
}

// An unnamed btrfs array is shown by the first eight characters of its id. A shorter id is used
// whole, since substr only throws for a start past the end.
std::string arrayDisplayName(const DiskArray& array) {
    if (array.kind == ArrayKind::md) {
        return array.name.empty() ? array.id : array.name;
    }
    return "btrfs " + (array.name.empty() ? array.id.substr(0, 8) : array.name);
}

std::string arrayStateLabel(const ArrayStatus& status, const L10n& l10n) {
    std::string label = l10n.text("array.state." + std::string(rawValue(status.condition)));
    if (status.progressPercent) {
        label += std::string(kSeparator) +
                 l10n.format("array.progress", {std::int64_t{*status.progressPercent}});
    }
    if (status.deviceErrors > 0) {
        label += std::string(kSeparator) + l10n.text("array.device_errors");
    }
    return label;
}

// Returns an empty string when the expected count is unknown, and callers test for that before
// adding a separator. Otherwise it passes present and expected: 4 expected with 1 missing gives 3
// and 4. The status must have missing no larger than expected, as arrayStatus ensures.
std::string arrayMemberCount(const ArrayStatus& status, const L10n& l10n) {
    if (status.expected == 0) {
        return {};
    }
    return l10n.format("array.members_present",
                       {static_cast<std::int64_t>(status.expected - status.missing),
                        static_cast<std::int64_t>(status.expected)});
}

std::string arraySummary(const DiskArray& array, const L10n& l10n) {
    const ArrayStatus status = arrayStatus(array);
    std::string summary = arrayDisplayName(array);
    if (!array.level.empty()) {
        summary += std::string(kSeparator) + arrayLevelLabel(array.level);
    }
    summary += std::string(kSeparator) + arrayStateLabel(status, l10n);
    if (const std::string count = arrayMemberCount(status, l10n); !count.empty()) {
        summary += std::string(kSeparator) + count;
    }
    return summary;
}

// Without a device name the member is told by its id, and by 0 if it has no id either.
std::string memberName(const ArrayMember& member, const L10n& l10n) {
    if (!member.device.empty()) {
        return member.device;
    }
    return l10n.format("array.device_id", {static_cast<std::int64_t>(member.deviceId.value_or(0))});
}

// Builds one parenthesis around the role and its additions, such as "sda1 (role, write-mostly,
// errors)" with the words translated. The bracket opened in the first expression is closed at the
// return, so additions belong between the two.
std::string memberText(const ArrayMember& member, const DiskArray& array, const L10n& l10n) {
    std::string text =
        memberName(member, l10n) + " (" +
        l10n.text("array.member." + std::string(rawValue(memberRole(member, array))));
    if (member.hasState("write_mostly")) {
        text += ", " + l10n.text("array.member.write_mostly");
    }
    if (const std::uint64_t errors = memberErrors(member); errors > 0) {
        text += ", " + l10n.format("array.member.errors", {countArgument(errors)});
    }
    return text + ")";
}

std::string memberList(const DiskArray& array, const L10n& l10n) {
    std::string list;
    for (const ArrayMember& member : array.members) {
        list += (list.empty() ? "" : ", ") + memberText(member, array, l10n);
    }
    return list;
}

std::vector<std::string> arrayNotes(const DiskArray& array, const L10n& l10n) {
    std::vector<std::string> notes;
    // Also guards the dereference below: an absent count reads as 0 and never gets there.
    if (array.mismatchCount.value_or(0) > 0) {
        notes.push_back(l10n.format("array.mismatches", {countArgument(*array.mismatchCount)}));
    }
    for (const DiskArray::IdErrors& unmatched : array.unmatchedErrors) {
        if (const std::uint64_t errors = unmatched.errors.total(); errors > 0) {
            notes.push_back(
                l10n.format("array.unmatched_errors",
                            {countArgument(unmatched.deviceId), countArgument(errors)}));
        }
    }
    return notes;
}

// Joins the layers with arrows in the order the stack lists them. An array layer adds its level
// and member count in parentheses, for example "LUKS → md0 (RAID 1, count)", leaving out whichever
// of the two is empty.
std::string stackText(const VolumeStack& stack, const std::vector<DiskArray>& arrays,
                      const L10n& l10n) {
    std::string text;
    for (const StackLayer& layer : stack.layers) {
        if (!text.empty()) {
            text += " \u2192 ";
        }
        switch (layer.kind) {
            case StackLayerKind::luks:
                text += "LUKS";
                break;
            case StackLayerKind::crypt:
                text += "dm-crypt";
                break;
            case StackLayerKind::lvm:
                text += "LVM " + (layer.name.empty() ? layer.device : layer.name);
                break;
            case StackLayerKind::deviceMapper:
                text += layer.name.empty() ? layer.device : layer.name;
                break;
            case StackLayerKind::md:
            case StackLayerKind::btrfs: {
                const DiskArray* array = findArray(arrays, layer.device);
                if (array == nullptr) {
                    text +=
                        layer.kind == StackLayerKind::btrfs ? "btrfs " + layer.name : layer.name;
                    // Leaves the switch, not the loop, so an array that isn't in the list is shown
                    // by name alone and the layers after it still follow.
                    break;
                }
                text += arrayDisplayName(*array);
                const ArrayStatus status = arrayStatus(*array);
                std::string detail = arrayLevelLabel(array->level);
                if (const std::string count = arrayMemberCount(status, l10n); !count.empty()) {
                    detail += (detail.empty() ? "" : ", ") + count;
                }
                if (!detail.empty()) {
                    text += " (" + detail + ")";
                }
                break;
            }
        }
    }
    return text;
}

// Looks at each array from the point of view of one disk. A disk whose own member failed gets a
// bad reason. A disk that is a working member of a troubled array gets caution at most, because
// the fault lies elsewhere. Arrays in which the disk has no member add nothing.
std::vector<VerdictReason> arrayReasons(const PhysicalDisk& disk) {
    std::vector<VerdictReason> reasons;
    // The order of texts matters: arrayReasonText reads them by index, with the array's name
    // first. A new rule, or a new order here, needs the matching change there.
    const auto add = [&](std::string rule, StatusSeverity severity, std::uint64_t value,
                         std::vector<std::string> texts) {
        VerdictReason reason;
        reason.rule = std::move(rule);
        reason.severity = severity;
        reason.value = value;
        reason.texts = std::move(texts);
        reasons.push_back(std::move(reason));
    };
    for (const DiskArray& array : disk.arrays) {
        const ArrayStatus status = arrayStatus(array);
        const std::string name = arrayDisplayName(array);
        const std::string level = arrayLevelLabel(array.level);
        bool failedHere = false;
        bool memberHere = false;
        std::vector<std::string> presentHere;
        for (const ArrayMember& member : array.members) {
            // The test for an empty name keeps members of unknown origin from matching a disk
            // whose own name is empty. The loop goes on after a match, as one disk can hold
            // several members of an array.
            if (member.disk.empty() || member.disk != disk.bsdName) {
                continue;
            }
            memberHere = true;
            if (memberRole(member, array) == MemberRole::faulty) {
                failedHere = true;
                add("array.member_failed", StatusSeverity::bad, 0, {name, level, member.device});
                continue;
            }
            presentHere.push_back(member.device);
            if (member.errorStats && member.errorStats->total() > 0) {
                add("array.device_errors", StatusSeverity::caution, member.errorStats->total(),
                    {name, member.device});
            }
        }
        if (!memberHere || failedHere) {
            continue;  // a failed member's disk is told so, not that its array is degraded
        }
        // Name and level come first, then the faulty members that still have a device name. The
        // list can be shorter than status.missing: with two members gone and one still listed as
        // faulty, the value is 2 and one device is named.
        std::vector<std::string> lost{name, level};
        for (const ArrayMember& member : array.members) {
            if (!member.device.empty() && memberRole(member, array) == MemberRole::faulty) {
                lost.push_back(member.device);
            }
        }
        switch (status.condition) {
            case ArrayCondition::inactive:
                add("array.inactive", StatusSeverity::caution, 0, {name, level});
                break;
            case ArrayCondition::failed:
                add("array.failed", StatusSeverity::caution, status.missing, lost);
                break;
            case ArrayCondition::degraded:
            case ArrayCondition::recovering:
                // A recovering array can give two reasons, one for the missing members and one for
                // the rebuild's progress. With none counted missing, only the progress is told.
                if (status.missing > 0) {
                    add("array.degraded", StatusSeverity::caution, status.missing, lost);
                }
                if (status.condition == ArrayCondition::recovering && status.progressPercent) {
                    add("array.rebuilding", StatusSeverity::caution,
                        static_cast<std::uint64_t>(*status.progressPercent), {name});
                }
                break;
            default:
                break;
        }
        // btrfs counts by id; an id no device is known for may be any of them.
        for (const DiskArray::IdErrors& unmatched : array.unmatchedErrors) {
            if (unmatched.errors.total() > 0 && !presentHere.empty()) {
                add("array.unmatched_errors", StatusSeverity::caution, unmatched.errors.total(),
                    {name, std::to_string(unmatched.deviceId)});
            }
        }
    }
    return reasons;
}

// Expects reasons graded bad or caution, as arrayReasons makes them, and keeps only those of the
// worst grade. The verdict is then left alone, extended or taken over, depending on how its own
// severity compares. An unsupported verdict has no data of its own to compare, so it is always
// taken over.
void applyArrayReasons(HealthVerdict& verdict, std::vector<VerdictReason> reasons) {
    if (reasons.empty()) {
        return;
    }
    const auto rank = [](StatusSeverity severity) {
        return severity == StatusSeverity::bad ? 2 : severity == StatusSeverity::caution ? 1 : 0;
    };
    const StatusSeverity worst =
        std::any_of(reasons.begin(), reasons.end(),
                    [](const VerdictReason& r) { return r.severity == StatusSeverity::bad; })
            ? StatusSeverity::bad
            : StatusSeverity::caution;
    std::erase_if(reasons, [&](const VerdictReason& r) { return r.severity != worst; });
    const bool ownData = !verdict.isUnsupported;
    if (ownData && rank(verdict.severity) > rank(worst)) {
        return;  // the disk's own data says worse
    }
    // Equal grades are told side by side. The label already fits, and beforeArrays stays untouched
    // because the arrays changed nothing about the severity.
    if (ownData && verdict.severity == worst) {
        verdict.reasons.insert(verdict.reasons.end(), reasons.begin(), reasons.end());
        return;
    }
    // The old severity must be saved before the next line overwrites it. From here the verdict
    // speaks for the arrays: a disk at caution with a failed member becomes bad, and its own
    // milder reasons are replaced.
    verdict.beforeArrays = verdict.severity;
    verdict.severity = worst;
    verdict.labelKey = worst == StatusSeverity::bad ? "status.bad" : "status.caution";
    verdict.isUnsupported = false;
    verdict.reasons = std::move(reasons);
}

std::string arrayReasonText(const VerdictReason& reason, const L10n& l10n) {
    // A text that isn't there becomes an empty string, so a reason with too few texts gives a line
    // with a gap instead of a read past the end.
    const auto text = [&](std::size_t index) {
        return index < reason.texts.size() ? reason.texts[index] : std::string();
    };
    const std::int64_t value = countArgument(reason.value);
    const std::string key = "reason." + reason.rule;
    // Each rule has its own argument order, which the translated pattern must follow. Rules
    // without a branch take the last return, which expects a name, the value and one more text, so
    // a rule shaped differently needs its own branch.
    if (reason.rule == "array.member_failed") {
        return l10n.format(key, {text(0), text(1), text(2)});
    }
    if (reason.rule == "array.degraded" || reason.rule == "array.failed") {
        std::string line = l10n.format(key, {text(0), text(1), value});
        std::string names;
        // The device names start at index 2, after name and level. Texts of md0, RAID 6, sdb1 and
        // sdc1 end the line with " (sdb1, sdc1)", and without device names the brackets are left
        // out.
        for (std::size_t i = 2; i < reason.texts.size(); ++i) {
            names += (names.empty() ? "" : ", ") + reason.texts[i];
        }
        return names.empty() ? line : line + " (" + names + ")";
    }
    if (reason.rule == "array.inactive") {
        return l10n.format(key, {text(0), text(1)});
    }
    if (reason.rule == "array.rebuilding") {
        return l10n.format(key, {text(0), value});
    }
    // array.device_errors, array.unmatched_errors
    return l10n.format(key, {text(0), value, text(1)});
}

// The short counterpart of stackText, with kinds and levels but no volume names or member counts,
// for example "LVM → RAID 5". A btrfs layer keeps its word in front of the level, while md is
// replaced by the level and appears as "md" only when the level is unknown.
std::string stackKinds(const VolumeStack& stack, const std::vector<DiskArray>& arrays) {
    std::string text;
    for (const StackLayer& layer : stack.layers) {
        std::string kind;
        switch (layer.kind) {
            case StackLayerKind::luks:
                kind = "LUKS";
                break;
            case StackLayerKind::crypt:
                kind = "dm-crypt";
                break;
            case StackLayerKind::lvm:
                kind = "LVM";
                break;
            case StackLayerKind::deviceMapper:
                kind = "dm";
                break;
            case StackLayerKind::md:
            case StackLayerKind::btrfs: {
                const DiskArray* array = findArray(arrays, layer.device);
                const std::string level = array != nullptr ? arrayLevelLabel(array->level) : "";
                kind = layer.kind == StackLayerKind::btrfs
                           ? "btrfs" + (level.empty() ? "" : " " + level)
                           : (level.empty() ? "md" : level);
                break;
            }
        }
        text += (text.empty() ? "" : " \u2192 ") + kind;
    }
    return text;
}

// Counts the disks under each volume, not its layers, and gives 0 when there are no volumes.
std::size_t widestStack(const std::vector<MountedVolume>& volumes) {
    std::size_t widest = 0;
    for (const MountedVolume& volume : volumes) {
        widest = std::max(widest, volume.stack.disks.size());
    }
    return widest;
}

// Returns the first array with this id, or nullptr, which callers must check. The pointer leads
// into the caller's vector, so it is good only as long as that vector lives and isn't changed.
const DiskArray* findArray(const std::vector<DiskArray>& arrays, std::string_view id) {
    const auto found = std::find_if(arrays.begin(), arrays.end(),
                                    [&](const DiskArray& array) { return array.id == id; });
    return found == arrays.end() ? nullptr : &*found;
}

}  // namespace korvane
