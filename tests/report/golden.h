// Comparison with the golden files under tests/report/golden/.
// KORVANE_UPDATE_GOLDEN=1 rewrites them from the current output instead of
// comparing (review the diff by eye before committing).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

// A Prometheus output with every read time that lies within [before, after]
// (Unix seconds: the time of the run) written as RUN_TIME, so that it
// compares exactly; read times taken from a recorded file stay as they are.
std::string withRunReadTimes(const std::string& text, std::int64_t before, std::int64_t after);

// The lines of a text split at line feeds (a trailing line feed gives no
// extra empty line).
std::vector<std::string> splitLines(std::string_view text);

}  // namespace korvane::testing
