// Reader of the string tables: lines of `"key" = "value";` with /* */ and //
// comments and the escapes \" \\ \' \n \t \r and \UXXXX (UTF-16 units,
// surrogate pairs joined). The file must be UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct StringsEntry {
    std::string key;
    std::string value;
    std::size_t line = 0;  // where the key starts, 1-based
};

struct StringsParseResult {
    std::vector<StringsEntry> entries;  // in file order
    // Empty when the table parsed; otherwise what went wrong and where.
    std::string error;
    std::size_t errorLine = 0;

    bool ok() const { return error.empty(); }
};

// A duplicate key is an error, like a syntax error.
StringsParseResult parseStringsTable(std::string_view text);

}  // namespace korvane
