/*
 * Tests the verdict drawn from the wear estimates of an eMMC device and the words it is shown in.
 * assessEmmcHealth turns the two life time estimates and the pre-EOL value into a severity, a
 * health figure and reasons; reasonText and the emmc text functions put them into English or
 * Chinese. The last test also follows the estimates through a whole PhysicalDisk with assessDisk
 * and unsupportedNote.
 */
#include "model/emmc_health.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/health.h"
#include "model/labels.h"

namespace korvane {
namespace {

const L10n kEnglish{AppLanguage::en, {}};
const L10n kChinese{AppLanguage::zhHans, {}};

TEST(EmmcHealth, VerdictFromTheWearEstimatesByTheirJedecMeaning) {
    struct Case {
        EmmcHealth wear;
        StatusSeverity severity;
        int health;  // -1: no figure
        std::vector<std::string> rules;
    };
    const auto good = StatusSeverity::good;
    const auto caution = StatusSeverity::caution;
    const auto bad = StatusSeverity::bad;
    // The health figure is 100 minus ten times the worse estimate: 0x01 and 0x07 give 100 - 70 =
    // 30, and 0x0B ends at 0 instead of going below. From 0x08 an estimate is a caution, from 0x0A
    // bad. The expected rules are only those of the final severity.
    const std::vector<Case> cases = {
        {{0x01, 0x01, 0x01}, good, 90, {}},
        {{0x01, 0x07, 0x01}, good, 30, {}},
        {{0x08, 0x02, 0x01}, caution, 20, {"emmc.life_time_a"}},
        {{0x02, 0x09, 0x00}, caution, 10, {"emmc.life_time_b"}},
        {{0x01, 0x01, 0x02}, caution, 90, {"emmc.pre_eol_warning"}},
        {{0x0A, 0x01, 0x01}, bad, 0, {"emmc.life_time_a"}},
        {{0x0B, 0x0A, 0x01}, bad, 0, {"emmc.life_time_a_exceeded", "emmc.life_time_b"}},
        {{0x02, 0x08, 0x03}, bad, 20, {"emmc.pre_eol_urgent"}},  // the caution is not listed
        // Only pre-EOL defined: judged, without a wear figure.
        {{0x00, 0x00, 0x01}, good, -1, {}},
        // Reserved values count as not defined.
        {{0x0C, 0x00, 0x01}, good, -1, {}},
        {{0x0C, 0x05, 0x04}, good, 50, {}},
    };
    for (const Case& c : cases) {
        // The trace puts the three values in words into each failure message, since the rows carry
        // no name.
        SCOPED_TRACE(emmcLifeTimeText(c.wear.lifeTimeEstimateA, kEnglish) + " / " +
                     emmcLifeTimeText(c.wear.lifeTimeEstimateB, kEnglish) + " / " +
                     emmcPreEolText(c.wear.preEolInfo, kEnglish));
        const HealthVerdict verdict = assessEmmcHealth(c.wear);
        EXPECT_EQ(verdict.severity, c.severity);
        EXPECT_FALSE(verdict.isUnsupported);
        EXPECT_EQ(verdict.hasHealthPercent, c.health >= 0);
        // healthPercent has a meaning only when hasHealthPercent is set, so it is not compared
        // otherwise.
        if (c.health >= 0) {
            EXPECT_EQ(verdict.healthPercent, c.health);
        }
        std::vector<std::string> rules;
        for (const VerdictReason& reason : verdict.reasons) {
            rules.push_back(reason.rule);
            EXPECT_EQ(reason.severity, c.severity);
            // A text that begins with "reason." would be a lookup key with no translation, so each
            // rule needs wording in both languages.
            EXPECT_FALSE(reasonText(reason, kEnglish).starts_with("reason."));
            EXPECT_FALSE(reasonText(reason, kChinese).starts_with("reason."));
        }
        EXPECT_EQ(rules, c.rules);
    }

    // Nothing defined (an SD card's zeros, reserved codes) is nothing to judge.
    for (const EmmcHealth wear : {EmmcHealth{}, EmmcHealth{0x0C, 0xFF, 0x04}}) {
        const HealthVerdict verdict = assessEmmcHealth(wear);
        EXPECT_TRUE(verdict.isUnsupported);
        EXPECT_EQ(verdict.labelKey, "status.unsupported");
    }
}

TEST(EmmcHealth, ReasonsAndValuesInWords) {
    // All three values are bad here, so three reasons appear, in the order type A, type B,
    // pre-EOL.
    const HealthVerdict worn = assessEmmcHealth({0x0A, 0x0B, 0x03});
    ASSERT_EQ(worn.reasons.size(), 3u);
    EXPECT_EQ(reasonText(worn.reasons[0], kEnglish),
              "Life time estimate 0x0A: memory of type A has used 90–100% of its estimated life");
    EXPECT_EQ(reasonText(worn.reasons[1], kEnglish),
              "Memory of type B is past its estimated life (life time estimate 0x0B)");
    EXPECT_EQ(reasonText(worn.reasons[2], kEnglish),
              "The reserved blocks are nearly used up (pre-EOL info 0x03, urgent)");
    EXPECT_EQ(reasonText(worn.reasons[0], kChinese),
              "寿命估计值 0x0A：A 类存储已用去预计寿命的 90–100%");

    // Value n stands for (n - 1) * 10 to n * 10 percent used, so 0x01 is 0–10% and 0x0A is
    // 90–100%; 0x0B has no range.
    EXPECT_EQ(emmcLifeTimeText(0x01, kEnglish), "0x01 (0–10% used)");
    EXPECT_EQ(emmcLifeTimeText(0x0B, kEnglish), "0x0B (past its estimated life)");
    EXPECT_EQ(emmcLifeTimeText(0x00, kEnglish), "0x00 (not defined)");
    EXPECT_EQ(emmcLifeTimeText(0x2F, kEnglish), "0x2F (not defined)");
    EXPECT_EQ(emmcPreEolText(0x02, kEnglish), "0x02 (warning: 80% of the reserved blocks used)");
    EXPECT_EQ(emmcPreEolText(0x03, kChinese), "0x03 (紧急：保留块即将用尽)");

    // The disk's verdict comes from its estimates when it has no other data.
    PhysicalDisk disk;
    // The worse estimate, 0x03, sets the figure: 100 - 30 = 70.
    disk.emmc = EmmcHealth{0x02, 0x03, 0x01};
    EXPECT_TRUE(disk.hasHealthData());
    assessDisk(disk, 60);
    EXPECT_EQ(disk.verdict.severity, StatusSeverity::good);
    EXPECT_EQ(disk.verdict.healthPercent, 70);
    EXPECT_EQ(disk.temperature.celsius, std::nullopt);
    // The card in place of the attribute table gives the estimates in words.
    const UnsupportedNote note = unsupportedNote(disk, kEnglish);
    EXPECT_EQ(note.title, "eMMC Wear Estimates");
    EXPECT_EQ(note.description,
              "This eMMC device reports its wear, not S.M.A.R.T. attributes. Life time of memory "
              "type A: 0x02 (10–20% used); type B: 0x03 (20–30% used); reserved blocks: 0x01 "
              "(normal).");
    // With all estimates undefined the disk has no health data, and the note falls back to the
    // general title.
    disk.emmc = EmmcHealth{};
    EXPECT_FALSE(disk.hasHealthData());
    EXPECT_EQ(unsupportedNote(disk, kEnglish).title,
              localizedText(kEnglish, "unsupported.other.title"));
}

}  // namespace
}  // namespace korvane
