/*
 * Checks the trimming, cluster counting and cutting, terminal-safe replacement, lowercasing and
 * ordering of UTF-8 text against literal expected results. Most tests call one function on fixed
 * inputs; the longer ones walk a table whose rows also label a failure. Two properties are held
 * beyond single results: text made safe for display comes out unchanged when passed through again,
 * and swapping the operands of a comparison flips its sign. Cluster counting is also run from
 * several threads at once, because state behind it survives from call to call.
 */
#include "model/text_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

TEST(TextRules, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trimWhitespace("  S1234  "), "S1234");
    EXPECT_EQ(trimWhitespace("\t\r\nModel X\n"), "Model X");
    // These blanks take two and three bytes in UTF-8, so a trim that looks at single bytes or only
    // at ASCII blanks would miss them or cut one apart.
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
    // Unicode's segmentation rules keep CR LF together, so these two characters count once.
    EXPECT_EQ(graphemeCount("\r\n"), 1u);
}

TEST(TextRules, EachThreadBreaksItsOwnTexts) {
    // The break iterator is kept between calls; threads breaking different
    // texts at the same time must not see each other's text.
    const std::vector<std::pair<std::string, std::size_t>> texts = {
        {"硬盘健康报告", 6u},
        {"e\u0301e\u0301", 2u},
        {"\U0001F1E8\U0001F1F3 flag", 6u},
        {"abc", 3u}};
    // One slot per thread, and the vector is not resized while they run, so the threads need no
    // lock among themselves.
    std::vector<int> wrong(texts.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the vectors can be
        // captured by reference because every thread is joined before they go out of scope.
        threads.emplace_back([&, t] {
            for (int k = 0; k < 2000; ++k) {
                // For the third text the count is one flag, one blank and four letters, which
                // makes 6.
                wrong[t] += graphemeCount(texts[t].first) != texts[t].second ? 1 : 0;
            }
        });
    }
    // Joining comes before the counts are read: it makes the threads' writes visible here, and
    // destroying a thread that is still joinable would end the process.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(texts.size(), 0));
}

TEST(TextRules, SafeDisplayTextReplacesWhatCouldSteerATerminal) {
    const std::string fffd = "\uFFFD";
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // How many replacements a malformed row expects depends on how far its bytes could still form
    // a character: E4 B8 is a valid beginning and gives one, while E0 cannot be followed by 80, so
    // E0 80 AF gives three. Some literals are split because a hex escape takes in every hex digit
    // after it, so the 2 of "2J" would join the 9B. The NUL row passes its length, since a
    // conversion from a plain literal would stop at the NUL.
    const Case cases[] = {
        {"hide the rest (SGR 8)", "\x1b[8mGood", fffd + "[8mGood"},
        {"clipboard (OSC 52)", "\x1b]52;c;ZXZpbA==\x07", fffd + "]52;c;ZXZpbA==" + fffd},
        {"NUL", std::string("a\0b", 3), "a" + fffd + "b"},
        {"DEL", "x\x7f", "x" + fffd},
        {"tab and line feed", "a\tb\nc\r", "a" + fffd + "b" + fffd + "c" + fffd},
        {"C1 NEL as UTF-8", "\xC2\x85", fffd},
        {"C1 CSI as UTF-8",
         "\xC2\x9B"
         "2J",
         fffd + "2J"},
        {"C1 CSI as a lone byte",
         "\x9B"
         "2J",
         fffd + "2J"},
        {"right-to-left override", "abc\u202Etxt.exe", "abc" + fffd + "txt.exe"},
        {"embeddings and overrides", "\u202A\u202B\u202C\u202D", fffd + fffd + fffd + fffd},
        {"isolates", "\u2066a\u2067b\u2068c\u2069", fffd + "a" + fffd + "b" + fffd + "c" + fffd},
        // Malformed UTF-8: one U+FFFD per maximal invalid subpart.
        {"overlong two bytes", "\xC0\xAF", fffd + fffd},
        {"overlong three bytes", "\xE0\x80\xAF", fffd + fffd + fffd},
        {"truncated at the end", "ok\xE4\xB8", "ok" + fffd},
        {"truncated before ASCII", "\xE4\xB8x", fffd + "x"},
        {"truncated emoji", "\xF0\x9F\x98", fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"lead byte F5", "\xF5", fffd},
        {"Unicode's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
        // Clean texts stay byte for byte.
        {"empty", "", ""},
        {"Chinese", "三星 SSD 980 PRO 固态硬盘", "三星 SSD 980 PRO 固态硬盘"},
        {"emoji and joiners", "\U0001F4BE Disk \U0001F468\u200D\U0001F469\u200D\U0001F467",
         "\U0001F4BE Disk \U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"combining mark, no-break space, ideographic space", "e\u0301\u00A0\u3000",
         "e\u0301\u00A0\u3000"},
        {"largest scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeDisplayText(c.in), c.out) << c.what;
        // What it returns is safe already.
        EXPECT_EQ(safeDisplayText(c.out), c.out) << c.what;
    }
}

TEST(TextRules, PrefixAndSuffixKeepWholeClusters) {
    // Two clusters are four bytes here: e, the two bytes of the accent, and x. A cut by code
    // points would stop before the x.
    EXPECT_EQ(graphemePrefix("e\u0301xyz", 2), "e\u0301x");
    EXPECT_EQ(graphemeSuffix("abce\u0301", 1), "e\u0301");
    // A count beyond the end of the text gives the whole text.
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(graphemeSuffix("ab", 5), "ab");
}

TEST(TextRules, LowercasesUnicode) {
    EXPECT_EQ(lowercased("INTERNAL"), "internal");
    EXPECT_EQ(lowercased("ÄÖÜ"), "äöü");
    // Root rules, not Turkish, whatever the process locale says.
    EXPECT_EQ(lowercased("I"), "i");
    // Plain ASCII is lowered without ICU; every ASCII character must come out
    // as ICU lowers it (a trailing "Ä" sends the same text through ICU).
    std::string ascii;
    // Runs from 1 to 127, so NUL is the one ASCII character left out.
    for (int c = 1; c < 0x80; ++c) {
        ascii += static_cast<char>(c);
    }
    EXPECT_EQ(lowercased(ascii) + "ä", lowercased(ascii + "Ä"));
}

TEST(TextRules, FileBrowserOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Digits compare by value, so 2 comes before 10, yet "disk007" and "disk7" must still differ.
    // Case is folded before bytes decide: by bytes alone "data" would follow "DATA 1".
    const std::vector<Case> cases = {
        {"Data 2", "Data 10", -1}, {"data", "DATA 1", -1},
        {"Volume", "volume", -1},  // equal when folded: ordered by bytes, never 0
        {"same", "same", 0},       {"disk007", "disk7", -1},
        {"a99", "a100", -1},       {"", "a", -1},
        {"Straße", "STRASSE", 1},
    };
    for (const auto& c : cases) {
        const int result = localizedStandardCompare(c.a, c.b);
        // Only the sign of the result is compared, so the function may return any magnitude.
        const int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b;
        // A comparison that put each of two names before the other would break a sort that relies
        // on it.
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
