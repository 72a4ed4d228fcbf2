// The two string tables, compiled into the program from
// settings/resources/<code>.lproj/Localizable.strings by the strings compiler.
#pragma once

#include <span>
#include <string_view>

#include "settings/localization.h"

namespace korvane::string_tables {

struct Entry {
    std::string_view key;
    std::string_view text;
};

// The table of a language, sorted by key (byte order) for binary search.
std::span<const Entry> table(LanguageCode code);

}  // namespace korvane::string_tables
