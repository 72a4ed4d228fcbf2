/*
 * Checks how a regular expression engine compiles, matches and refuses patterns. Tables of
 * patterns and texts go through compile, which gives an empty optional and a fault message for a
 * bad pattern, and then through matchesWhole, which must account for the text from its first byte
 * to its last. A cheaper test, mayMatchWhole, works on the pattern's source without a compiled
 * object and is held to a one-sided promise: a pattern that does match must get past it. The
 * remaining tests pin down the limits on size and nesting and the treatment of raw bytes.
 */
#include "model/extended_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// The two tables of this type read the last field differently: in the first it is the answer of
// matchesWhole, in the second that of mayMatchWhole, where true means no more than "not ruled
// out".
struct MatchCase {
    std::string pattern;
    std::string text;
    bool matches;
};

// Whole-text matches, as smartctl and libatasmart read the patterns of
// their tables; the patterns are of the kinds drivedb.h uses.
TEST(ExtendedRegex, MatchesTheWholeTextOnly) {
    // Many rows come in pairs that differ in one detail. With "(2|4|8|16|32|64)GB ...", "16GB"
    // takes the branch 16, while "24GB" fails: after the branch 2 the pattern wants G and finds 4.
    // Likewise [0-9]{3} takes the 160 of "2CW160G3" but finds only two digits in "2CW16G3".
    const std::vector<MatchCase> cases = {
        {"ST3.*", "ST3500418AS", true},
        {"ST3.*", "XST3500418AS", false},
        {"ST3", "ST3500418AS", false},  // no substring match
        {"^ST3.*$", "ST3500418AS", true},
        {".*SSD.*", "Samsung SSD 870 EVO 1TB", true},
        {"Samsung SSD 8[57]0 (EVO|PRO) .*", "Samsung SSD 870 EVO 1TB", true},
        {"Samsung SSD 8[57]0 (EVO|PRO) .*", "Samsung SSD 860 EVO 1TB", false},
        {"(2|4|8|16|32|64)GB SATA Flash Drive", "16GB SATA Flash Drive", true},
        {"(2|4|8|16|32|64)GB SATA Flash Drive", "24GB SATA Flash Drive", false},
        {"FUJITSU MHY2(04|06|08|10|12|16|20|25)0BH.*", "FUJITSU MHY2120BH", true},
        {"INTEL SSDSA2(CT|BT|CW|BW)[0-9]{3}G3.*", "INTEL SSDSA2CW160G3", true},
        {"INTEL SSDSA2(CT|BT|CW|BW)[0-9]{3}G3.*", "INTEL SSDSA2CW16G3", false},
        {"a{2,3}", "aaaa", false},
        {"a{2,3}", "aaa", true},
        {"a{2,}", "aaaaaaa", true},
        {"a{2,}", "a", false},
        {"a{0}b", "b", true},
        {"(ab){1,2}c", "ababc", true},
        {"(ab){1,2}c", "abababc", false},
        {"x+", "", false},
        {"x*", "", true},
        {"(a|)b", "b", true},  // an empty branch matches nothing
        {"()", "", true},
        {"2\\.9\\.0[3-9]", "2.9.05", true},
        {"2\\.9\\.0[3-9]", "2x9x05", false},
        {"2.9.0[3-9]", "2x9x05", true},
        {"\\(A\\)", "(A)", true},
        {"[^0-9]+", "abc", true},
        {"[^0-9]+", "ab1", false},
        {"[]a]", "]", true},
        {"[a-]", "-", true},
        {"[[:digit:][:upper:]]+", "A1B2", true},
        {"[[:digit:][:upper:]]+", "A1b2", false},
        {"[[:space:]]", "\t", true},
        {"[[.-.]x]", "-", true},
        {"\\w+\\s\\S", "ab_1 x", true},
        {"a^b", "ab", false},  // anchors are anchors anywhere
        {"a$|b", "a", true},
        {"(a*)*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        {"(a|aa)*c", std::string(40, 'a') + "c", true},
        {"HITACHI_DK23..-..B?", "HITACHI_DK23CA-15", true},
        {"HITACHI_DK23..-..B?", "HITACHI_DK23CA-15B", true},
        {"HITACHI_DK23..-..B?", "HITACHI_DK23CA-15BB", false},
        {"FUJITSU MHS20[6432]0AT(  .)?", "FUJITSU MHS2040AT  B", true},
    };
    for (const MatchCase& item : cases) {
        std::string error;
        const std::optional<ExtendedRegex> regex = ExtendedRegex::compile(item.pattern, &error);
        // Stops the test before an empty optional is dereferenced below, and prints the compiler's
        // fault for the row.
        ASSERT_TRUE(regex.has_value()) << item.pattern << ": " << error;
        EXPECT_EQ(regex->matchesWhole(item.text), item.matches)
            << item.pattern << " against " << item.text;
        // Checked in this direction only. A text that does not match may still get a yes from the
        // quick test, so rows with false say nothing about it.
        if (item.matches) {
            EXPECT_TRUE(ExtendedRegex::mayMatchWhole(item.pattern, item.text)) << item.pattern;
        }
    }
}

// The quick test before compiling may say yes too often, never no wrongly.
TEST(ExtendedRegex, RulesOutOnlyPatternsThatCannotMatch) {
    // The expected value is the quick test's answer, not a match. "[ab]c" against "zc" is true
    // here although no match is possible, and "a(b|c)|d[e]" against "dx" passes on its d alone. An
    // alternation is ruled out only when none of its branches can begin the text, as with
    // "Samsung" against WDC and ST3.
    const std::vector<MatchCase> cases = {
        {"ST3.*", "WDC WD10EZEX", false},
        {"ST3.*", "ST3500", true},
        {"^ST3", "ST3", true},
        {"WDC WD|ST3.*", "ST3500", true},
        {"WDC WD.*|ST3.*", "Samsung", false},
        {"(WDC|ST3).*", "Samsung", false},  // a group first: one of its branches
        {"(WDC|ST3).*", "ST3500", true},
        {"^(Maxtor 2B0|Maxtor 4G(120J6|160J[68]))$", "Maxtor 4G120J6", true},
        {"^(Maxtor 2B0|Maxtor 4G(120J6|160J[68]))$", "FUJITSU", false},
        {"(WDC|ST3)?X", "X", true},  // an optional group: no judgement
        {"(|a)b", "b", true},
        {"(a*)b", "b", true},
        {"a*b", "b", true},  // the a may be missing
        {"ab?c", "ac", true},
        {"ab{0,1}c", "ac", true},
        {"x\\.y", "x.y", true},
        {"x\\.y", "z.y", false},
        {"[ab]c", "zc", true},
        {"a|", "", true},
        {"a(b|c)|d[e]", "dx", true},
        {"a(b|c)|d[e]", "x", false},
        {"(a|b", "x", true},  // malformed: left to the compiler
    };
    for (const MatchCase& item : cases) {
        EXPECT_EQ(ExtendedRegex::mayMatchWhole(item.pattern, item.text), item.matches)
            << item.pattern << " against " << item.text;
    }
}

TEST(ExtendedRegex, RefusesMalformedPatternsWithTheirFault) {
    // The second string is a fragment of the message, so wording around it may change. Where a
    // position is given it counts bytes from 0: the stray bracket of "ab)" is at 2.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"(ab", "unmatched ( at 0"},
        {"ab)", "unmatched ) at 2"},
        {"[ab", "unmatched [ at 0"},
        {"*a", "nothing to repeat"},
        {"a|+b", "nothing to repeat"},
        {"a{3,2}", "invalid repetition range"},
        {"a{256}", "invalid repetition count"},
        {"a{x}", "invalid repetition count"},
        {"a{2", "unmatched {"},
        {"[z-a]", "invalid range end"},
        {"[[:nope:]]", "unknown character class"},
        {"a\\", "trailing backslash"},
        {"\\1", "unsupported escape"},
        {"[[.ab.]]", "unsupported collating element"},
        {"a**********", "too many repetitions in a row"},
    };
    for (const auto& [pattern, fault] : cases) {
        std::string error;
        EXPECT_FALSE(ExtendedRegex::compile(pattern, &error).has_value()) << pattern;
        EXPECT_NE(error.find(fault), std::string::npos) << pattern << " gave: " << error;
    }
}

// What a hostile file could put in a pattern is refused before it costs
// much, and what is accepted is bounded in size.
TEST(ExtendedRegex, BoundsWhatAPatternMayCost) {
    std::string error;
    EXPECT_FALSE(
        ExtendedRegex::compile(std::string(ExtendedRegex::kMaxPatternBytes + 1, 'a'), &error));
    EXPECT_NE(error.find("longer than"), std::string::npos);

    // This is 401 bytes with a single letter inside, and the fault looked for is the nesting, so
    // the length limit must not be what stops it.
    const std::string deep = std::string(200, '(') + "a" + std::string(200, ')');
    EXPECT_FALSE(ExtendedRegex::compile(deep, &error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos);

    // 255^3 copies would be sixteen million states.
    EXPECT_FALSE(ExtendedRegex::compile("((a{255}){255}){255}", &error));
    EXPECT_NE(error.find("too complex"), std::string::npos);

    // The bound grows with the pattern: 255 copies of one byte are fine,
    // 200 of those are not.
    const std::optional<ExtendedRegex> wide = ExtendedRegex::compile("a{255}");
    ASSERT_TRUE(wide.has_value());
    // The 6 is the length in bytes of the pattern "a{255}". It must be changed along with the
    // pattern, since the allowance is computed from the source length and not from the 255 copies.
    EXPECT_LE(wide->stateCount(),
              ExtendedRegex::kStatesPerByte * 6 + ExtendedRegex::kStatesAtLeast);
    EXPECT_TRUE(wide->matchesWhole(std::string(255, 'a')));
    EXPECT_FALSE(wide->matchesWhole(std::string(256, 'a')));
    // Thirteen bytes of pattern ask for 255 * 200 = 51000 copies, far more than their length
    // earns.
    EXPECT_FALSE(ExtendedRegex::compile("(a{255}){200}", &error));
    EXPECT_NE(error.find("too complex"), std::string::npos);

    // A pattern that backtracking matchers take exponential time on is one
    // pass here.
    const std::optional<ExtendedRegex> nested = ExtendedRegex::compile("((a*)*)*(b|c)*d");
    ASSERT_TRUE(nested.has_value());
    // The text has no d, so the answer must be no, however the 5000 letters are shared out among
    // the three nested stars.
    EXPECT_FALSE(nested->matchesWhole(std::string(5000, 'a') + "e"));
}

TEST(ExtendedRegex, ReadsBytesAsTheyAre) {
    const std::optional<ExtendedRegex> dot = ExtendedRegex::compile("a.c");
    ASSERT_TRUE(dot.has_value());
    // The length 3 is needed: built from the pointer alone, the string would end at the zero byte
    // and hold just "a".
    EXPECT_TRUE(dot->matchesWhole(std::string("a\0c", 3)));
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // \xff escape.
    EXPECT_TRUE(
        dot->matchesWhole("a\xff"
                          "c"));
    const std::optional<ExtendedRegex> high = ExtendedRegex::compile("[\x80-\xff]+");
    ASSERT_TRUE(high.has_value());
    // These three bytes are one character in UTF-8. The pattern sees three separate bytes, each
    // within the range, which is why it needs the plus sign.
    EXPECT_TRUE(high->matchesWhole("\xe4\xb8\xad"));
    EXPECT_FALSE(high->matchesWhole("a"));
}

}  // namespace
}  // namespace korvane
