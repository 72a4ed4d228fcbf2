#include "settings/bounded_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

TEST(BoundedFile, StopsOneBytePastTheCapWhatTheSizeHides) {
    // Files in /proc say they are empty; only the read finds their length.
    const BoundedFileRead small = readBoundedFile("/proc/self/mountinfo", 8);
    EXPECT_EQ(small.outcome, BoundedFileRead::Outcome::tooLarge);
    EXPECT_EQ(describeFailedRead(small, 8), "larger than 8 bytes");
    const BoundedFileRead whole = readBoundedFile("/proc/self/mountinfo", 1 << 20);
    ASSERT_EQ(whole.outcome, BoundedFileRead::Outcome::read);
    EXPECT_GT(whole.text.size(), 8u);
}

TEST(BoundedFile, CountsNestingOutsideTextsOnly) {
    struct Case {
        std::string json;
        bool deeperThanTwo;
    };
    const std::vector<Case> cases = {
        {R"({"a": [1]})", false},
        {R"({"a": [[1]]})", true},
        {R"([{}, {}, [], {"a": 1}])", false},
        {R"([{}, {}, [], {"a": {}}])", true},
        {R"({"a": "[[[{{{"})", false},
        {R"({"a": "\"[[[", "b": "\\"})", false},  // escaped quotes end no text
        {R"({"a": "\\", "b": [[[]]]})", true},    // an escaped backslash does
        {R"(]]]]{[[)", true},                     // not JSON, still counted
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonNestsDeeperThan(c.json, 2), c.deeperThanTwo) << c.json;
    }
}

}  // namespace
}  // namespace korvane
