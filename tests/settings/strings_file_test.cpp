/*
 * Checks the parser for .strings tables on texts written out in the source, without reading a
 * file. One test takes a table that uses each accepted form and compares keys, values and line
 * numbers; the other takes one fault at a time and compares the reported line and part of the
 * message. A parse either succeeds with its entries or fails with an error, a line and no entries.
 */
#include "settings/strings_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

TEST(StringsFile, ReadsEntriesCommentsAndEscapes) {
    const std::string text =
        "\xEF\xBB\xBF"  // a byte-order mark is allowed
        "/* header\n   comment */\n"
        "// line comment\n"
        "\"a\" = \"plain\";\n"
        "\"b\"=\"quote \\\" backslash \\\\ apostrophe \\'\" ;  // trailing\n"
        "\"c\" /* between */ = /* tokens */ \"line\\nbreak\\ttab\\rreturn\";\n"
        "\"d\" = \"\\U00B0C \\u4E2D \\UD83D\\UDCBE\";\n"
        "\"e\" = \"温度 “%@”\";\n"
        "\"\" = \"\";";
    const auto result = parseStringsTable(text);
    ASSERT_TRUE(result.ok()) << result.errorLine << ": " << result.error;
    struct Expected {
        const char* key;
        const char* value;
        std::size_t line;
    };
    const std::vector<Expected> expected = {
        {"a", "plain", 4},
        {"b", "quote \" backslash \\ apostrophe '", 5},
        {"c", "line\nbreak\ttab\rreturn", 6},
        {"d", "°C 中 \U0001F4BE", 7},
        {"e", "温度 “%@”", 8},
        {"", "", 9},
    };
    // The loop indexes both lists with one counter, so their sizes must agree first.
    ASSERT_EQ(result.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.entries[i].key, expected[i].key);
        EXPECT_EQ(result.entries[i].value, expected[i].value);
        EXPECT_EQ(result.entries[i].line, expected[i].line) << expected[i].key;
    }
    // A table without entries is valid, whether the text is empty or holds just blanks and
    // comments.
    EXPECT_TRUE(parseStringsTable("").ok());
    EXPECT_TRUE(parseStringsTable("  \n/* only a comment */\n").ok());
}

TEST(StringsFile, ReportsTheLineOfEveryFault) {
    struct Case {
        std::string text;
        std::size_t line;
        std::string message;  // a part of the message
    };
    const std::vector<Case> cases = {
        {"\"a\" = \"x\";\n\"b\" = \"y\"\n\"c\" = \"z\";\n", 2, "expected ';' after the value"},
        {"\"a\" \"x\";", 1, "expected '=' after the key"},
        {"\"a\" = x;", 1, "expected a quoted value"},
        {"a = \"x\";", 1, "expected a quoted key"},
        {"\"a\" = \"x\";\n\n\"a\" = \"y\";", 3, "duplicate key \"a\" (first defined on line 1)"},
        {"\"a\" = \"never closed;\n\"b\" = \"y\";", 1, "line break inside a string"},
        {"\n\"a\" = \"x", 2, "unterminated string"},
        {"\"a\" = \"x\";\n/* open", 2, "unterminated comment"},
        {"\"a\" = \"\\q\";", 1, "unknown escape \\q"},
        {"\"a\" = \"\\U12\";", 1, "four hexadecimal digits"},
        {"\"a\" = \"\\UD83D\";", 1, "high surrogate"},
        {"\"a\" = \"\\UDCBE\";", 1, "lone low surrogate"},
        {"\"a\" = \"\\U0000\";", 1, "\\U0000"},
        {"\"a\" = \"x\";\n\"b\" = \"\xC3\x28\";", 2, "not valid UTF-8"},
        {"\"a\" = \"\xED\xA0\x80\";", 1, "not valid UTF-8"},  // encoded surrogate
        {std::string("\"a\" = \"x\0\";", 10), 1, "NUL byte"},
        {"\"a\" = \"x\"", 1, "expected ';' after the value, found the end of the file"},
    };
    for (const auto& c : cases) {
        const auto result = parseStringsTable(c.text);
        EXPECT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.errorLine, c.line) << c.text << ": " << result.error;
        EXPECT_NE(result.error.find(c.message), std::string::npos)
            << c.text << ": " << result.error;
        // Entries read before the fault are dropped too: in the first row "a" is complete, yet the
        // result holds nothing.
        EXPECT_TRUE(result.entries.empty()) << c.text;
    }
}

}  // namespace
}  // namespace korvane
