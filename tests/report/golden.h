// Comparison with the golden files under tests/report/golden/.
// KORVANE_UPDATE_GOLDEN=1 rewrites them from the current output instead of
// comparing (review the diff by eye before committing).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

std::string sourceDir();
std::string goldenPath(std::string_view name);
bool updatingGolden();
std::string readFile(const std::string& path);

// Compares (or, when updating, writes) the golden file `name`. On a mismatch
// the first differing line is named.
void expectMatchesGolden(std::string_view name, const std::string& actual);

// The lines of a text split at line feeds (a trailing line feed gives no
// extra empty line).
std::vector<std::string> splitLines(std::string_view text);

}  // namespace korvane::testing
