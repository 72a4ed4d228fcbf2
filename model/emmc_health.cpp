/*
 * Turns the raw wear bytes of an eMMC device into a health verdict and into localized text. Both
 * uses rest on the same range checks: a value outside its defined range counts as no information,
 * so it adds no reason and does not lower the health figure, and its text says it is not defined.
 * assessEmmcHealth sorts the reasons into a bad and a caution list and hands both, with the
 * figure, to verdictFromReasons.
 */
#include "model/emmc_health.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "model/formatting.h"
#include "model/health.h"

namespace korvane {

namespace {

// An estimate of n stands for the band from 10(n-1) to 10n percent used, so 0x03 means 20 to 30 %.
constexpr int kPercentPerStep = 10;

// The rule a life-time estimate meets, if any: "emmc.life_time_a" and the like.
void addLifeTimeReasons(std::uint8_t estimate, const std::string& kind,
                        std::vector<VerdictReason>& bad, std::vector<VerdictReason>& caution) {
    if (!emmcLifeTimeDefined(estimate)) {
        return;
    }
    const std::string rule = "emmc.life_time_" + kind;
    // Tested first because 0x0B also passes the worn-out test below. Going from the highest
    // threshold down gives an estimate one reason at most.
    if (estimate == kEmmcLifeTimeExceeded) {
        bad.push_back(verdictReason(rule + "_exceeded", StatusSeverity::bad, estimate,
                                    kEmmcLifeTimeExceeded));
    } else if (estimate >= kEmmcLifeTimeWornOut) {
        bad.push_back(verdictReason(rule, StatusSeverity::bad, estimate, kEmmcLifeTimeWornOut));
    } else if (estimate >= kEmmcLifeTimeCaution) {
        caution.push_back(
            verdictReason(rule, StatusSeverity::caution, estimate, kEmmcLifeTimeCaution));
    }
}

std::string hexValue(std::uint8_t value) {
    return "0x" + formatHex(value, 2);
}

}  // namespace

bool emmcLifeTimeDefined(std::uint8_t estimate) {
    return estimate >= 0x01 && estimate <= kEmmcLifeTimeExceeded;
}

bool emmcPreEolDefined(std::uint8_t preEol) {
    return preEol >= 0x01 && preEol <= kEmmcPreEolUrgent;
}

bool PhysicalDisk::hasEmmcHealthData() const {
    return emmc &&
           (emmcLifeTimeDefined(emmc->lifeTimeEstimateA) ||
            emmcLifeTimeDefined(emmc->lifeTimeEstimateB) || emmcPreEolDefined(emmc->preEolInfo));
}

HealthVerdict assessEmmcHealth(const EmmcHealth& emmc) {
    const bool a = emmcLifeTimeDefined(emmc.lifeTimeEstimateA);
    const bool b = emmcLifeTimeDefined(emmc.lifeTimeEstimateB);
    if (!a && !b && !emmcPreEolDefined(emmc.preEolInfo)) {
        return HealthVerdict{StatusSeverity::unknown, "status.unsupported", 0, true, false, {}};
    }
    // Stays empty when only the pre-EOL value is defined, since that value yields no percentage.
    std::optional<int> health;
    if (a || b) {
        // An undefined estimate counts as 0 here, so a reserved 0xFF cannot win the maximum. With
        // A = 0x03 and B = 0xFF the figure is 100 - 30 = 70; 0x0B would give -10 and is raised to
        // 0.
        const int used = std::max(a ? emmc.lifeTimeEstimateA : 0, b ? emmc.lifeTimeEstimateB : 0);
        health = std::max(0, 100 - kPercentPerStep * used);
    }

    std::vector<VerdictReason> bad;
    std::vector<VerdictReason> caution;
    addLifeTimeReasons(emmc.lifeTimeEstimateA, "a", bad, caution);
    addLifeTimeReasons(emmc.lifeTimeEstimateB, "b", bad, caution);
    if (emmc.preEolInfo == kEmmcPreEolUrgent) {
        bad.push_back(verdictReason("emmc.pre_eol_urgent", StatusSeverity::bad, emmc.preEolInfo,
                                    kEmmcPreEolUrgent));
    } else if (emmc.preEolInfo == kEmmcPreEolWarning) {
        caution.push_back(verdictReason("emmc.pre_eol_warning", StatusSeverity::caution,
                                        emmc.preEolInfo, kEmmcPreEolWarning));
    }
    return verdictFromReasons(std::move(bad), std::move(caution), health);
}

std::string emmcLifeTimeText(std::uint8_t estimate, const L10n& l10n) {
    const std::string value = hexValue(estimate);
    // 0x0B is a defined value too, so it has to be caught before the band below, which would show
    // it as 100 to 110 %.
    if (estimate == kEmmcLifeTimeExceeded) {
        return localizedFormat(l10n, "emmc.life_time.exceeded", {FormatArg{value}});
    }
    if (emmcLifeTimeDefined(estimate)) {
        const std::int64_t upper = kPercentPerStep * std::int64_t{estimate};
        return localizedFormat(
            l10n, "emmc.life_time.used",
            {FormatArg{value}, FormatArg{upper - kPercentPerStep}, FormatArg{upper}});
    }
    return localizedFormat(l10n, "emmc.value.not_defined", {FormatArg{value}});
}

std::string emmcPreEolText(std::uint8_t preEol, const L10n& l10n) {
    const std::string value = hexValue(preEol);
    switch (preEol) {
        case 0x01:
            return localizedFormat(l10n, "emmc.pre_eol.normal", {FormatArg{value}});
        case kEmmcPreEolWarning:
            return localizedFormat(l10n, "emmc.pre_eol.warning", {FormatArg{value}});
        case kEmmcPreEolUrgent:
            return localizedFormat(l10n, "emmc.pre_eol.urgent", {FormatArg{value}});
        default:
            break;
    }
    return localizedFormat(l10n, "emmc.value.not_defined", {FormatArg{value}});
}

}  // namespace korvane
