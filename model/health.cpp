/*
 * Turns a disk's SMART, self-test, error-log and array readings into a health verdict and a
 * temperature level, and words the reasons for people. assessDisk starts from one source of health
 * data, then applies the log rules and lastly the array reasons, each working on the verdict left
 * by the step before. trackErrorLogGrowth has to run before it, because the log rules read the
 * growth stored on the disk. Reasons travel as rule identifiers with numbers, and reasonText looks
 * up their wording only when text is wanted.
 */
#include "model/health.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "model/array_status.h"
#include "model/ata_health.h"
#include "model/emmc_health.h"
#include "model/formatting.h"
#include "model/log_tables.h"

namespace korvane {

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a level is added. Until then such a level reads as unavailable.
std::string_view labelKey(TemperatureLevel level) {
    switch (level) {
        case TemperatureLevel::normal:
            return "temp.normal";
        case TemperatureLevel::warm:
            return "temp.warm";
        case TemperatureLevel::high:
            return "temp.high";
        case TemperatureLevel::unavailable:
            break;
    }
    return "temp.unavailable";
}

// A missing temperature maps to unknown rather than good, so having no reading is not shown as a
// healthy one.
StatusSeverity severity(TemperatureLevel level) {
    switch (level) {
        case TemperatureLevel::normal:
            return StatusSeverity::good;
        case TemperatureLevel::warm:
            return StatusSeverity::caution;
        case TemperatureLevel::high:
            return StatusSeverity::bad;
        case TemperatureLevel::unavailable:
            break;
    }
    return StatusSeverity::unknown;
}

namespace {

// Folds a 128-bit counter, held as two halves, into 64 bits. A nonzero high half gives the largest
// value instead of dropping bits: lo 5 with hi 1 gives 18446744073709551615, not 5.
std::uint64_t saturated(std::uint64_t lo, std::uint64_t hi) {
    return hi != 0 ? std::numeric_limits<std::uint64_t>::max() : lo;
}

// The rules that make an NVMe disk bad, each that matches.
std::vector<VerdictReason> nvmeBadReasons(const NVMeSmartSnapshot& s) {
    std::vector<VerdictReason> reasons;
    const auto bad = StatusSeverity::bad;
    // Each set bit becomes a reason of its own. The value holds the whole warning field and
    // warningBit tells the reasons apart: a field of 5 gives two reasons, for bits 0 and 2, both
    // with value 5.
    for (int bit = 0; bit < 8; ++bit) {
        if ((s.criticalWarning >> bit) & 1U) {
            VerdictReason warning =
                verdictReason("nvme.critical_warning", bad, s.criticalWarning, {});
            warning.warningBit = bit;
            reasons.push_back(std::move(warning));
        }
    }
    // The comparison is strict: spare exactly at the threshold is not yet bad.
    if (s.availableSpare < s.availableSpareThreshold) {
        reasons.push_back(verdictReason("nvme.spare_below_threshold", bad, s.availableSpare,
                                        s.availableSpareThreshold));
    }
    // Every rule that holds is listed: a disk past its rated life is worn out
    // too, and a script that picks worn-out disks by rule finds it.
    if (s.percentageUsed > kMaxPercentUsed) {
        reasons.push_back(verdictReason("nvme.percentage_used_over_limit", bad, s.percentageUsed,
                                        kMaxPercentUsed));
    }
    if (s.percentageUsed >= kWornOutPercentUsed) {
        reasons.push_back(
            verdictReason("nvme.worn_out", bad, s.percentageUsed, kWornOutPercentUsed));
    }
    // Both halves are tested, since a count of exactly 2^64 has a low half of 0.
    if (s.mediaErrorsLo != 0 || s.mediaErrorsHi != 0) {
        reasons.push_back(verdictReason("nvme.media_errors", bad,
                                        saturated(s.mediaErrorsLo, s.mediaErrorsHi), 0));
    }
    return reasons;
}

// Collected even when there are bad reasons; verdictFromReasons then leaves these out.
std::vector<VerdictReason> nvmeCautionReasons(const NVMeSmartSnapshot& s) {
    std::vector<VerdictReason> reasons;
    const auto caution = StatusSeverity::caution;
    if (s.percentageUsed >= kCautionPercentUsed) {
        reasons.push_back(
            verdictReason("nvme.wear_caution", caution, s.percentageUsed, kCautionPercentUsed));
    }
    if (s.warningCompositeTempTime != 0) {
        reasons.push_back(
            verdictReason("nvme.warning_temperature_time", caution, s.warningCompositeTempTime, 0));
    }
    if (s.criticalCompositeTempTime != 0) {
        reasons.push_back(verdictReason("nvme.critical_temperature_time", caution,
                                        s.criticalCompositeTempTime, 0));
    }
    return reasons;
}

// A temperature in whole kelvin, within the span a drive is specified for.
std::optional<int> celsiusOfKelvin(int kelvin) {
    // Both limits are inclusive. A reading outside them counts as absent, so callers need no
    // separate check for implausible values.
    if (kelvin < kMinValidKelvin || kelvin > kMaxValidKelvin) {
        return std::nullopt;
    }
    return kelvin - kKelvinOffset;
}

// A verdict raised to a severity keeps the reasons of that severity and the
// notes of what could not be judged, which stand beside any verdict.
void keepReasonsOf(HealthVerdict& verdict, StatusSeverity severity) {
    std::erase_if(verdict.reasons, [severity](const VerdictReason& r) {
        return r.severity != severity && r.severity != StatusSeverity::unknown;
    });
}

// The rules of a disk's own logs, on top of its SMART verdict: the newest
// self-test result failed (bad, the log entry as its reason); the error log
// grew between refreshes (caution). Each stands on its own, also where the
// SMART data could not be used (the verdict then has no health figure).
void applyLogRules(const PhysicalDisk& disk, HealthVerdict& verdict) {
    const SelfTestEntry* last = disk.selfTests ? disk.selfTests->lastResult() : nullptr;
    if (last != nullptr && last->result == SelfTestResult::failed) {
        // Hours that the log does not give are stored as 0. reasonText therefore looks at the
        // copied entry, not at this value, to tell an undated test from one at hour 0.
        VerdictReason failed = verdictReason("selftest.last_failed", StatusSeverity::bad,
                                             last->powerOnHours.value_or(0), std::nullopt);
        failed.selfTest = *last;
        // If the verdict was already bad, its bad reasons stay and the failed test is added after
        // them; if it was caution, the caution reasons go.
        keepReasonsOf(verdict, StatusSeverity::bad);
        verdict.isUnsupported = false;
        verdict.severity = StatusSeverity::bad;
        verdict.labelKey = "status.bad";
        verdict.reasons.push_back(std::move(failed));
    }
    // This runs after the self-test rule, so a failed self-test also keeps the growth reason out.
    // The earlier count travels in the threshold field, which is why reasonText prints the
    // threshold first for this rule.
    if (disk.errorLogGrowth && verdict.severity != StatusSeverity::bad) {
        keepReasonsOf(verdict, StatusSeverity::caution);
        verdict.isUnsupported = false;
        verdict.severity = StatusSeverity::caution;
        verdict.labelKey = "status.caution";
        verdict.reasons.push_back(verdictReason("errorlog.growing", StatusSeverity::caution,
                                                disk.errorLogGrowth->now,
                                                disk.errorLogGrowth->before));
    }
}

}  // namespace

// Fills only the fields shared by all rules. Callers set extras such as warningBit or selfTest
// afterwards, and reasonText chooses its wording by them.
VerdictReason verdictReason(std::string rule, StatusSeverity severity, std::uint64_t value,
                            std::optional<std::uint64_t> threshold) {
    VerdictReason made;
    made.rule = std::move(rule);
    made.severity = severity;
    made.value = value;
    made.threshold = threshold;
    return made;
}

// One bad reason decides the verdict and drops the whole caution list; with both lists empty it
// stays good. Without a health figure the percentage is 0 and the flag beside it is false, so
// readers must check the flag before showing 0.
HealthVerdict verdictFromReasons(std::vector<VerdictReason> bad, std::vector<VerdictReason> caution,
                                 std::optional<int> healthPercent) {
    HealthVerdict verdict{StatusSeverity::good,      "status.good",
                          healthPercent.value_or(0), false,
                          healthPercent.has_value(), {}};
    if (!bad.empty()) {
        verdict.severity = StatusSeverity::bad;
        verdict.labelKey = "status.bad";
        verdict.reasons = std::move(bad);
    } else if (!caution.empty()) {
        verdict.severity = StatusSeverity::caution;
        verdict.labelKey = "status.caution";
        verdict.reasons = std::move(caution);
    }
    return verdict;
}

HealthVerdict assessHealth(const std::optional<NVMeSmartSnapshot>& smart) {
    if (!smart) {
        return HealthVerdict{StatusSeverity::unknown, "status.unsupported", 0, true, false, {}};
    }
    // A disk past its rated life has no health left; the current
    // temperature, unsafe shutdowns and error-log entries say nothing about
    // wear and stay out of the verdict.
    const int used = smart->percentageUsed;
    // The figure is what remains up to kMaxPercentUsed, held at 0 because the used percentage may
    // go beyond that limit.
    return verdictFromReasons(nvmeBadReasons(*smart), nvmeCautionReasons(*smart),
                              std::max(0, kMaxPercentUsed - used));
}

// Verdict and temperature are both replaced, so a disk can be assessed again, for instance with
// another warning temperature, without old reasons piling up.
void assessDisk(PhysicalDisk& disk, WarningTemperature warning) {
    DiskTemperature& temperature = disk.temperature;
    // Cleared first because some branches below set no temperature, and a value from an earlier
    // assessment would otherwise remain.
    temperature = DiskTemperature{};
    std::optional<int> diskWarning;
    // NVMe data goes before ATA data, and eMMC data counts only when both are absent. A disk with
    // none of the three takes the second branch, where assessHealth reports it as unsupported.
    if (!disk.smart && !disk.ata && disk.emmc) {
        disk.verdict = assessEmmcHealth(*disk.emmc);
    } else if (disk.smart || !disk.ata) {
        disk.verdict = assessHealth(disk.smart);
        temperature.celsius = temperatureCelsius(disk.smart);
        if (disk.smart) {
            temperature.criticalCelsius = celsiusOfKelvin(disk.smart->criticalCompositeTempKelvin);
            diskWarning = celsiusOfKelvin(disk.smart->warningCompositeTempKelvin);
        }
    } else {
        disk.verdict = assessAtaHealth(*disk.ata);
        if (disk.ata->dataAvailable) {
            temperature.celsius = ataTemperatureCelsius(*disk.ata);
        }
    }
    // Comes after the base verdict because it may raise the severity and remove reasons of a lower
    // one.
    applyLogRules(disk, disk.verdict);
    // The disk's own warning limit is used only within the accepted range and strictly below its
    // critical limit. If there is no usable critical limit, the range alone decides.
    const bool plausible =
        diskWarning && *diskWarning >= kLowestDiskWarningCelsius &&
        *diskWarning <= kHighestDiskWarningCelsius &&
        (!temperature.criticalCelsius || *diskWarning < *temperature.criticalCelsius);
    // The user's choice wins over the disk's limit, and the standard value comes last. When
    // nothing was chosen, warning.celsius supplies that standard value.
    if (warning.chosen) {
        temperature.warningCelsius = warning.celsius;
        temperature.warningSource = WarningTemperatureSource::chosen;
    } else if (plausible) {
        temperature.warningCelsius = *diskWarning;
        temperature.warningSource = WarningTemperatureSource::disk;
    } else {
        temperature.warningCelsius = warning.celsius;
        temperature.warningSource = WarningTemperatureSource::standard;
    }
    temperature.level = temperatureLevel(temperature.celsius, temperature.warningCelsius);
    // Kept last: had the array reasons been added before the log rules, keepReasonsOf could have
    // erased them.
    applyArrayReasons(disk.verdict, arrayReasons(disk));
}

// An empty result means that no count is known, which differs from a count of 0:
// trackErrorLogGrowth draws no growth from it.
std::optional<std::uint64_t> errorLogCount(const PhysicalDisk& disk) {
    if (disk.smart) {
        return saturated(disk.smart->errorLogEntriesLo, disk.smart->errorLogEntriesHi);
    }
    if (disk.errorLog && !disk.errorLog->problem) {
        return disk.errorLog->count;
    }
    return std::nullopt;
}

// Compares with the same disk at the previous refresh. Both id and serial number must agree, so
// another disk under the same id does not inherit a growth.
void trackErrorLogGrowth(PhysicalDisk& disk, const PhysicalDisk* previous, std::int64_t nowUnix) {
    disk.errorLogGrowth.reset();
    if (previous == nullptr || previous->id != disk.id ||
        previous->serialNumber != disk.serialNumber) {
        return;
    }
    const std::optional<std::uint64_t> before = errorLogCount(*previous);
    const std::optional<std::uint64_t> now = errorLogCount(disk);
    if (before && now && *now > *before) {
        // The hold time restarts at each growth while the starting count is carried along: counts
        // of 10, 12 and 15 give 10 to 12, then 10 to 15.
        disk.errorLogGrowth = ErrorLogGrowth{*before, *now, nowUnix};
        if (previous->errorLogGrowth) {
            // One growth over several refreshes counts from where it began.
            disk.errorLogGrowth->before = previous->errorLogGrowth->before;
        }
        return;
    }
    // Counting anew (a reset, another disk) ends it; no count now keeps it.
    if (previous->errorLogGrowth && (!now || *now >= previous->errorLogGrowth->now) &&
        nowUnix - previous->errorLogGrowth->since < kErrorGrowthHoldSeconds) {
        // Copied with its old time, so quiet refreshes do not prolong it and it ends
        // kErrorGrowthHoldSeconds after the last growth.
        disk.errorLogGrowth = previous->errorLogGrowth;
    }
}

void assessDisks(std::vector<PhysicalDisk>& disks, WarningTemperature warning) {
    for (PhysicalDisk& disk : disks) {
        assessDisk(disk, warning);
    }
}

// Bits 0 to 5 have their own text. Others, such as 6 and 7 from nvmeBadReasons, get the general
// text with the bit number.
std::string criticalWarningText(int bit, const L10n& l10n) {
    constexpr int kNamedBits = 6;
    if (bit >= 0 && bit < kNamedBits) {
        return localizedText(l10n, "reason.nvme.critical_warning.bit" + std::to_string(bit));
    }
    return localizedFormat(l10n, "reason.nvme.critical_warning", {FormatArg{std::int64_t{bit}}});
}

// The order of the tests matters: special cases come before the broader ones, and what is left
// gets value and threshold as arguments.
std::string reasonText(const VerdictReason& reason, const L10n& l10n) {
    if (reason.rule.starts_with("array.")) {
        return arrayReasonText(reason, l10n);
    }
    const std::string key = "reason." + reason.rule;
    // Format arguments are signed, so larger values stop at the signed maximum instead of turning
    // negative.
    const auto number = [](std::uint64_t value) {
        return FormatArg{static_cast<std::int64_t>(
            std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()))};
    };
    const FormatArg value = number(reason.value);
    const FormatArg threshold = number(reason.threshold.value_or(0));
    if (reason.warningBit) {
        return criticalWarningText(*reason.warningBit, l10n);
    }
    if (reason.attribute) {
        const auto id = static_cast<std::uint8_t>(*reason.attribute);
        std::vector<FormatArg> args{
            FormatArg{reason.attributeName.empty() ? ataAttributeName(id, l10n)
                                                   : reason.attributeName},
            FormatArg{std::int64_t{*reason.attribute}}, value};
        // The threshold is a fourth argument only where the rule has one to show; a missing one
        // would otherwise appear as 0.
        if (reason.threshold && reason.rule != "ata.attribute_count") {
            args.push_back(threshold);
        }
        return localizedFormat(l10n, key, args);
    }
    // The value names a step of ten: 3 is written as 0x03 with the range 20 to 30. This must stay
    // above the general emmc. test, which passes no arguments.
    if (reason.rule == "emmc.life_time_a" || reason.rule == "emmc.life_time_b") {
        const auto upper = static_cast<std::int64_t>(10 * reason.value);
        return localizedFormat(l10n, key,
                               {FormatArg{"0x" + formatHex(reason.value, 2)}, FormatArg{upper - 10},
                                FormatArg{upper}});
    }
    if (reason.rule == "ata.overall_failing" || reason.rule.starts_with("emmc.") ||
        reason.severity == StatusSeverity::unknown) {
        return localizedText(l10n, key);
    }
    if (reason.selfTest) {
        const SelfTestEntry& entry = *reason.selfTest;
        const std::string result = selfTestResultText(entry, l10n);
        if (!entry.powerOnHours) {
            return localizedFormat(l10n, key + "_undated", {FormatArg{result}});
        }
        return localizedFormat(
            l10n, key, {FormatArg{selfTestKindText(entry.kind, l10n)}, value, FormatArg{result}});
    }
    if (reason.rule == "errorlog.growing") {
        return localizedFormat(l10n, key, {threshold, value});
    }
    if (reason.rule == "ata.drive_database_warning") {
        // On one line: the database writes its warnings over several.
        std::string quoted = reason.quoted;
        std::replace(quoted.begin(), quoted.end(), '\n', ' ');
        return localizedFormat(l10n, key, {FormatArg{quoted}});
    }
    // Passed as text because the number helper would cut it at the signed maximum.
    if (reason.rule == "nvme.media_errors") {
        // The whole 64-bit value, as the reason's value says it.
        return localizedFormat(l10n, key, {FormatArg{formatCount(reason.value)}});
    }
    if (reason.rule == "nvme.warning_temperature_time" ||
        reason.rule == "nvme.critical_temperature_time") {
        return localizedFormat(l10n, key, {value});
    }
    return localizedFormat(l10n, key, {value, threshold});
}

// Keeps the order of the verdict's reasons and gives an empty line when there are none. The
// full-width Chinese semicolon takes no space after it.
std::string reasonsLine(const HealthVerdict& verdict, const L10n& l10n) {
    const std::string_view separator = l10n.code() == LanguageCode::zhHans ? "\uFF1B" : "; ";
    std::string line;
    for (const VerdictReason& reason : verdict.reasons) {
        if (!line.empty()) {
            line += separator;
        }
        line += reasonText(reason, l10n);
    }
    return line;
}

std::optional<int> temperatureCelsius(const std::optional<NVMeSmartSnapshot>& smart) {
    return smart ? celsiusOfKelvin(smart->temperatureKelvin) : std::nullopt;
}

// High begins at the warning temperature itself, and warm begins kWarmMarginCelsius below it, both
// inclusive.
TemperatureLevel temperatureLevel(std::optional<int> celsius, std::int64_t warningCelsius) {
    if (!celsius) {
        return TemperatureLevel::unavailable;
    }
    // Widened so that no warning temperature can overflow the comparison.
    const std::int64_t t = *celsius;
    if (t >= warningCelsius) {
        return TemperatureLevel::high;
    }
    if (t + kWarmMarginCelsius >= warningCelsius) {
        return TemperatureLevel::warm;
    }
    return TemperatureLevel::normal;
}

}  // namespace korvane
