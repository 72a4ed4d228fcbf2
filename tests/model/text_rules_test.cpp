#include "model/text_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvane {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trimWhitespace("  S1234  "), "S1234");
    EXPECT_EQ(trimWhitespace("\t\r\nModel X\n"), "Model X");
    EXPECT_EQ(trimWhitespace("\u00A0\u3000abc\u3000"), "abc");
    EXPECT_EQ(trimWhitespace("a  b"), "a  b");
    EXPECT_EQ(trimWhitespace("   "), "");
    EXPECT_EQ(trimWhitespace(""), "");
}

TEST(TextRules, CountsUserPerceivedCharacters) {
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    EXPECT_EQ(graphemeCount("e\u0301"), 1u);               // e + combining acute
    EXPECT_EQ(graphemeCount("\U0001F1E8\U0001F1F3"), 1u);  // one flag
    EXPECT_EQ(graphemeCount("硬盘"), 2u);
    EXPECT_EQ(graphemeCount("\r\n"), 1u);
}

TEST(TextRules, PrefixAndSuffixKeepWholeClusters) {
    EXPECT_EQ(graphemePrefix("e\u0301xyz", 2), "e\u0301x");
    EXPECT_EQ(graphemeSuffix("abce\u0301", 1), "e\u0301");
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(graphemeSuffix("ab", 5), "ab");
}

TEST(TextRules, LowercasesUnicode) {
    EXPECT_EQ(lowercased("INTERNAL"), "internal");
    EXPECT_EQ(lowercased("ÄÖÜ"), "äöü");
    // Root rules, not Turkish, whatever the process locale says.
    EXPECT_EQ(lowercased("I"), "i");
}

TEST(TextRules, FileBrowserOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"Data 2", "Data 10", -1}, {"data", "DATA 1", -1},
        {"Volume", "volume", -1},  // equal when folded: ordered by bytes, never 0
        {"same", "same", 0},       {"disk007", "disk7", -1},
        {"a99", "a100", -1},       {"", "a", -1},
        {"Straße", "STRASSE", 1},
    };
    for (const auto& c : cases) {
        const int result = localizedStandardCompare(c.a, c.b);
        const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(-sign,
                  [&] {
                      const int r = localizedStandardCompare(c.b, c.a);
                      return r < 0 ? -1 : (r > 0 ? 1 : 0);
                  }())
            << c.b << " vs " << c.a;
    }
}

}  // namespace
}  // namespace korvane
