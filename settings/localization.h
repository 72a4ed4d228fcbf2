// Lookup of every user-visible text in the display language.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/preferences.h"

namespace korvane {

enum class LanguageCode { zhHans, en };

// "zh-Hans" or "en".
std::string_view languageCodeText(LanguageCode code);

// `system` follows the first preferred language tag (lower-cased; "zh..." gives
// zh-Hans, anything else en; an empty list gives en).
LanguageCode resolveLanguage(AppLanguage language, std::span<const std::string> preferredLanguages);

// One argument of a formatted text: an integer (%lld) or a text (%@).
using FormatArg = std::variant<std::int64_t, std::string>;

// The language a caller looks texts up in: the preference plus the user's
// preferred languages (the platform's list, for `system`). A small value.
struct L10n {
    AppLanguage language = AppLanguage::system;
    std::vector<std::string> preferredLanguages;

    LanguageCode code() const { return resolveLanguage(language, preferredLanguages); }
    // The text of a key; the key itself when the table lacks it.
    std::string text(std::string_view key) const;
    // The text of a key filled with the arguments in order.
    std::string format(std::string_view key, const std::vector<FormatArg>& args) const;
};

std::string localizedText(const L10n& l10n, std::string_view key);
std::string localizedFormat(const L10n& l10n, std::string_view key,
                            const std::vector<FormatArg>& args);

// The same lookups in an already resolved language.
std::string localizedText(LanguageCode code, std::string_view key);
std::string localizedFormat(LanguageCode code, std::string_view key,
                            const std::vector<FormatArg>& args);

// Every key the application looks up, in catalogue order.
std::span<const std::string_view> localizationCatalogue();

}  // namespace korvane
