/*
 * Checks how the program chooses between English and Chinese and how it turns a key into a
 * finished text. The early tests feed hand-written rows to the language choice, the placeholder
 * filling and the placeholder reading; the next ones look up real keys, present and missing. One
 * test parses both Localizable.strings files from the source tree and holds each entry against the
 * key catalogue and against the texts built into the program. It needs KORVANE_SOURCE_DIR, or a
 * working directory at the source root. The last test checks wording and lengths that the report's
 * columns depend on.
 */
#include "settings/localization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "settings/bounded_file.h"
#include "settings/format_placeholders.h"
#include "settings/localization_catalogue.h"
#include "settings/strings_file.h"

namespace korvane {
namespace {

// An explicit choice wins over the preferred list, while AppLanguage::system looks at the first
// entry alone: {"ja-JP", "zh-Hans"} gives English although Chinese comes second. Letter case,
// script and region make no difference to a Chinese tag. An empty list, an empty tag and a bare
// "z" fall back to English.
TEST(Localization, ResolvesTheLanguage) {
    struct Case {
        AppLanguage language;
        std::vector<std::string> preferred;
        LanguageCode expected;
    };
    const std::vector<Case> cases = {
        {AppLanguage::zhHans, {"en-GB"}, LanguageCode::zhHans},
        {AppLanguage::en, {"zh-Hans-CN"}, LanguageCode::en},
        {AppLanguage::system, {"zh-Hant-HK", "en"}, LanguageCode::zhHans},
        {AppLanguage::system, {"ZH-HANS-CN"}, LanguageCode::zhHans},
        {AppLanguage::system, {"zh"}, LanguageCode::zhHans},
        {AppLanguage::system, {"ja-JP", "zh-Hans"}, LanguageCode::en},
        {AppLanguage::system, {"en-US"}, LanguageCode::en},
        {AppLanguage::system, {"z"}, LanguageCode::en},
        {AppLanguage::system, {""}, LanguageCode::en},
        {AppLanguage::system, {}, LanguageCode::en},
    };
    for (const auto& c : cases) {
        // Calling front() on an empty vector is undefined, so the row without preferences gets a
        // label of its own for the failure message.
        const std::string first = c.preferred.empty() ? "(none)" : c.preferred.front();
        EXPECT_EQ(resolveLanguage(c.language, c.preferred), c.expected) << first;
        // The inner parentheses are needed: the preprocessor would otherwise split the macro
        // argument at the comma between the braces.
        EXPECT_EQ((L10n{c.language, c.preferred}.code()), c.expected) << first;
    }
    EXPECT_EQ(languageCodeText(LanguageCode::zhHans), "zh-Hans");
    EXPECT_EQ(languageCodeText(LanguageCode::en), "en");
}

TEST(Localization, FillsPlaceholders) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // The magnitude of this value is one more than the largest int64_t, so formatting it by
    // negating first would overflow.
    const std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    // Plain placeholders take the arguments in order, while the numbered form picks by position,
    // counted from 1. With {5, "x"}, "%2$@ / %1$lld" takes "x" first and then 5. The kind must
    // match too: %lld accepts an integer and %@ a string, with no conversion between them. Surplus
    // arguments are ignored.
    const std::vector<Case> cases = {
        {"Refreshed %lld disks", {std::int64_t{3}}, "Refreshed 3 disks"},
        {"%lld", {std::int64_t{1234567}}, "1234567"},  // no grouping under de_DE
        {"%lld", {std::int64_t{-42}}, "-42"},
        {"%lld", {minimum}, "-9223372036854775808"},
        {"Copied “%@”", {std::string("Example SSD")}, "Copied “Example SSD”"},
        {"%lld%% used · %@ free",
         {std::int64_t{42}, std::string("1.20 TB")},
         "42% used · 1.20 TB free"},
        {"%2$@ / %1$lld", {std::int64_t{5}, std::string("x")}, "x / 5"},
        {"%1$lld and %1$lld", {std::int64_t{7}}, "7 and 7"},
        {"%@", {std::string("%lld %@ %%")}, "%lld %@ %%"},  // arguments are not re-read
        {"%%", {std::int64_t{1}}, "%"},
        {"plain", {std::int64_t{1}, std::string("extra")}, "plain"},
        // Missing or mismatched arguments leave the placeholder as written.
        {"Refreshed %lld disks", {}, "Refreshed %lld disks"},
        {"%lld / %@", {std::int64_t{1}}, "1 / %@"},
        {"%lld", {std::string("3")}, "%lld"},
        {"%@", {std::int64_t{3}}, "%@"},
        {"%3$@", {std::string("a")}, "%3$@"},
        // Unknown sequences are copied as they are.
        {"%d %s %ld 100%", {std::int64_t{1}}, "%d %s %ld 100%"},
        {"%0$@ %1000$@ %", {std::string("a")}, "%0$@ %1000$@ %"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fillPlaceholders(c.format, c.args), c.expected) << c.format;
    }
}

// A signature lists the argument kinds by argument number, not by place in the text. "%2$@"
// followed by "%1$lld" therefore gives {integer, text}, the same as an English text that names
// them in order, which lets translations reorder their arguments and still compare equal. A
// doubled percent sign adds no argument, and a repeated number counts once.
TEST(Localization, ArgumentSignatures) {
    using K = PlaceholderKind;
    struct Case {
        const char* text;
        std::vector<K> arguments;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"no placeholders", {}, true},
        {"100%% sure", {}, true},
        {"%lld%% used · %@ free", {K::integer, K::text}, true},
        {"可用 %2$@，已用 %1$lld%%", {K::integer, K::text}, true},
        {"%1$@ %1$@", {K::text}, true},
        {"%d disks", {}, false},
        {"50% off", {}, false},
        {"%lld %1$@", {}, false},  // mixed forms
        {"%2$@", {}, false},       // argument 1 never used
        {"%1$@ %1$lld", {}, false},
    };
    for (const auto& c : cases) {
        const auto signature = argumentSignature(c.text);
        EXPECT_EQ(signature.error.empty(), c.ok) << c.text << ": " << signature.error;
        // The kinds are compared for accepted texts alone; the empty lists in the rejected rows
        // are fillers and are not checked.
        if (c.ok) {
            EXPECT_EQ(signature.arguments, c.arguments) << c.text;
        }
    }
}

// The caller picks between the "one" and "many" keys; the lookup does not look at the number. Zero
// goes with "many", as the Chinese row with 0 shows.
TEST(Localization, LooksUpTextsInTheChosenLanguage) {
    EXPECT_EQ(localizedText(LanguageCode::en, "status.good"), "Good");
    EXPECT_EQ(localizedText(LanguageCode::zhHans, "status.good"), "良好");
    EXPECT_EQ(localizedFormat(LanguageCode::en, "toast.refreshed_many", {std::int64_t{3}}),
              "Refreshed 3 disks");
    EXPECT_EQ(localizedFormat(LanguageCode::en, "toast.refreshed_one", {std::int64_t{1}}),
              "Refreshed 1 disk");
    EXPECT_EQ(localizedFormat(LanguageCode::zhHans, "toast.refreshed_many", {std::int64_t{0}}),
              "已刷新 0 个磁盘");
    // Both languages receive the same arguments in the same order, an integer and then a text, so
    // a call site need not know which language is active.
    EXPECT_EQ(localizedFormat(LanguageCode::en, "volume.used_summary",
                              {std::int64_t{37}, std::string("512.1 GB")}),
              "37% used · 512.1 GB free");
    EXPECT_EQ(localizedFormat(LanguageCode::zhHans, "volume.used_summary",
                              {std::int64_t{37}, std::string("512.1 GB")}),
              "已用 37% · 可用 512.1 GB");

    const L10n chinese{AppLanguage::system, {"zh-Hant-TW"}};
    EXPECT_EQ(chinese.text("menu.quit"), "退出 Korvane");
    EXPECT_EQ(localizedText(chinese, "menu.quit"), "退出 Korvane");
    // This placeholder takes a text, so the grouping comma comes from the caller and passes
    // through unchanged.
    EXPECT_EQ(chinese.format("unit.hours", {std::string("1,234")}), "1,234 小时");
    const L10n english{AppLanguage::system, {}};
    EXPECT_EQ(english.text("menu.quit"), "Quit Korvane");
    EXPECT_EQ(localizedFormat(english, "table.title.count", {std::int64_t{17}}),
              "S.M.A.R.T. Attributes (17)");
}

// A lookup that fails gives back the key itself, even when arguments are supplied. The keys tried
// here fall before, between and after the real ones, so the ends of the key range are covered as
// well as a near miss.
TEST(Localization, MissingKeyShowsTheKey) {
    for (const auto code : {LanguageCode::en, LanguageCode::zhHans}) {
        EXPECT_EQ(localizedText(code, "status.goood"), "status.goood");
        EXPECT_EQ(localizedText(code, ""), "");
        EXPECT_EQ(localizedText(code, "zzz"), "zzz");  // past the last key
        EXPECT_EQ(localizedText(code, "a"), "a");      // before the first key
        EXPECT_EQ(localizedFormat(code, "toast.refreshed_mny", {std::int64_t{2}}),
                  "toast.refreshed_mny");
    }
}

std::string sourceTable(const std::string& code) {
    // getenv gives null when the variable is unset, and a path must not be built from a null
    // pointer, hence the fallback to the current directory. For "en" that yields
    // ./settings/resources/en.lproj/Localizable.strings.
    const char* root = std::getenv("KORVANE_SOURCE_DIR");
    const std::filesystem::path path = std::filesystem::path(root != nullptr ? root : ".") /
                                       "settings/resources" / (code + ".lproj") /
                                       "Localizable.strings";
    // The bound is 2^24 = 16777216. Just the text is passed on; an empty text would parse as a
    // table without entries, and the caller would then report each catalogue key as lacking.
    return readBoundedFile(path, std::size_t{1} << 24).text;
}

// The committed tables, read as the build reads them, against the catalogue
// and against what the program was built with.
TEST(Localization, BothTablesHoldExactlyTheCatalogue) {
    ASSERT_EQ(localizationCatalogue().size(), kCatalogueSize);
    // The set drops repeated keys, so one duplicate would leave it a key short of kCatalogueSize.
    // Its views point into the catalogue's own storage.
    std::set<std::string_view> catalogue(localizationCatalogue().begin(),
                                         localizationCatalogue().end());
    EXPECT_EQ(catalogue.size(), kCatalogueSize) << "duplicate catalogue key";

    for (const auto& [code, language] : {std::pair{std::string("en"), LanguageCode::en},
                                         std::pair{std::string("zh-Hans"), LanguageCode::zhHans}}) {
        const auto parsed = parseStringsTable(sourceTable(code));
        // A failed parse has no entries, so going on would bury the real fault under a report for
        // each key. The assertion ends the whole test, including the table still to come.
        ASSERT_TRUE(parsed.ok()) << code << ":" << parsed.errorLine << ": " << parsed.error;
        std::set<std::string> keys;
        for (const auto& entry : parsed.entries) {
            keys.insert(entry.key);
            const auto catalogued = catalogueEntry(entry.key);
            // The optional is dereferenced below, so an unknown key has to stop the test here.
            ASSERT_TRUE(catalogued) << code << ": " << entry.key << " is not catalogued";
            const auto signature = argumentSignature(entry.value);
            EXPECT_EQ(signature.error, "") << code << ": " << entry.key;
            EXPECT_EQ(signature.arguments,
                      std::vector<PlaceholderKind>(catalogued->arguments.begin(),
                                                   catalogued->arguments.end()))
                << code << ": " << entry.key;
            // The signature check accepts "%%" in a text without arguments, but localizedText
            // returns the value as written and would show both signs. Such texts may hold no
            // percent sign at all.
            if (catalogued->arguments.empty()) {
                EXPECT_EQ(entry.value.find('%'), std::string::npos) << code << ": " << entry.key;
            }
            EXPECT_FALSE(entry.value.empty()) << code << ": " << entry.key;
            EXPECT_EQ(localizedText(language, entry.key), entry.value) << code << ": " << entry.key;
        }
        // The loop above proves that each entry is catalogued; this one proves the reverse, that
        // each catalogued key has an entry.
        for (const auto key : catalogue) {
            EXPECT_TRUE(keys.count(std::string(key))) << code << " lacks " << key;
            // A missing key comes back as itself, so a result that differs from the key shows that
            // the built-in table has it.
            EXPECT_NE(localizedText(language, key), key) << code << " lacks " << key;
        }
    }
}

TEST(Localization, TablesSayWhatTheirPlacesNeed) {
    // The smart attribute keys end in the identifiers 01 to 11.
    for (int id = 1; id <= 0x11; ++id) {
        const char* digits = "0123456789ABCDEF";
        // The limit is hexadecimal, so there are 17 keys. Id 11 gives digits[0] and digits[11],
        // hence "smart.attr.0B"; id 17 gives "smart.attr.11".
        const std::string key = std::string("smart.attr.") + digits[id / 16] + digits[id % 16];
        EXPECT_TRUE(catalogueEntry(key)) << key;
    }
    // A disk without SMART data may only need administrator rights.
    for (const auto* key : {"unsupported.usb.desc", "unsupported.other.desc"}) {
        EXPECT_NE(localizedText(LanguageCode::en, key).find("administrator rights"),
                  std::string::npos)
            << key;
        EXPECT_NE(localizedText(LanguageCode::zhHans, key).find("管理员权限"), std::string::npos)
            << key;
    }
    // The report's columns: English "label:" within 20 columns and attribute
    // names within 42, each with room for the separating space; Chinese labels
    // of at most 4 characters (shorter ones are padded to 4) and attribute
    // names of at most 10 (padded to 11). The texts are ASCII and ideographs,
    // so bytes and characters are easy to count here.
    const auto characters = [](const std::string& text) {
        std::size_t count = 0;
        for (const char c : text) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character
            // counts once, at its first byte. An ideograph of three bytes adds 1.
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        }
        return count;
    };
    for (const auto key : localizationCatalogue()) {
        const std::string english = localizedText(LanguageCode::en, key);
        const std::string chinese = localizedText(LanguageCode::zhHans, key);
        if (key.starts_with("report.field.")) {
            // The added 1 is the colon. A label of 18 letters makes 19 with it and leaves one
            // column for the space; 19 letters would fail.
            EXPECT_LT(english.size() + 1, 20u) << key;
            EXPECT_LE(characters(chinese), 4u) << key;
        }
        if (key.starts_with("smart.attr.")) {
            EXPECT_LT(english.size(), 42u) << key;
            EXPECT_LE(characters(chinese), 10u) << key;
        }
    }
}

}  // namespace
}  // namespace korvane
