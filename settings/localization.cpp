/*
 * Turns a key into display text in two steps: a language is settled, then the key is searched in
 * that language's table. The L10n members and the overloads taking an L10n resolve the language
 * again on each call and pass it to the LanguageCode overloads, which do the search and either
 * copy the text or fill its placeholders.
 */
#include "settings/localization.h"

#include <algorithm>

#include "settings/ascii_text.h"
#include "settings/format_placeholders.h"
#include "settings/string_tables.h"

namespace korvane {
namespace {

// The binary search needs the table sorted by key in ascending byte order; a misplaced row could
// be missed and its key shown instead. On a miss the result views the caller's own key, so it must
// not outlive that key.
std::string_view lookup(LanguageCode code, std::string_view key) {
    const auto entries = string_tables::table(code);
    const auto it = std::lower_bound(
        entries.begin(), entries.end(), key,
        [](const string_tables::Entry& entry, std::string_view k) { return entry.key < k; });
    if (it != entries.end() && it->key == key) {
        return it->text;
    }
    return key;
}

}  // namespace

std::string_view languageCodeText(LanguageCode code) {
    return code == LanguageCode::zhHans ? "zh-Hans" : "en";
}

LanguageCode resolveLanguage(AppLanguage language,
                             std::span<const std::string> preferredLanguages) {
    switch (language) {
        case AppLanguage::zhHans:
            return LanguageCode::zhHans;
        case AppLanguage::en:
            return LanguageCode::en;
        case AppLanguage::system:
            break;
    }
    if (preferredLanguages.empty()) {
        return LanguageCode::en;
    }
    // Language tags are ASCII; lower-casing by hand keeps the process locale out.
    const std::string& first = preferredLanguages.front();
    // Only the first tag counts: "ZH-TW" gives zhHans, while a list of "fr" then "zh-Hans" gives
    // en. The size test comes first so that a tag such as "z" is not read past its end.
    if (first.size() >= 2 && asciiLower(first[0]) == 'z' && asciiLower(first[1]) == 'h') {
        return LanguageCode::zhHans;
    }
    return LanguageCode::en;
}

std::string L10n::text(std::string_view key) const {
    return localizedText(*this, key);
}

std::string L10n::format(std::string_view key, const std::vector<FormatArg>& args) const {
    return localizedFormat(*this, key, args);
}

std::string localizedText(const L10n& l10n, std::string_view key) {
    return localizedText(l10n.code(), key);
}

std::string localizedFormat(const L10n& l10n, std::string_view key,
                            const std::vector<FormatArg>& args) {
    return localizedFormat(l10n.code(), key, args);
}

std::string localizedText(LanguageCode code, std::string_view key) {
    return std::string(lookup(code, key));
}

std::string localizedFormat(LanguageCode code, std::string_view key,
                            const std::vector<FormatArg>& args) {
    return fillPlaceholders(lookup(code, key), args);
}

}  // namespace korvane
