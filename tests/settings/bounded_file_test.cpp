#include "settings/bounded_file.h"

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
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

namespace {

// Through rdbuf, not istreambuf_iterator, which GCC 12 at -O2 warns of
// (a null dereference in the inlined streambuf it cannot rule out).
std::string readAll(BoundedFileBuffer& buffer) {
    std::ostringstream text;
    text << &buffer;
    return text.str();
}

}  // namespace

TEST(BoundedFile, AsAStreamTheSameTextAndTheSameRefusals) {
    const BoundedFileRead whole = readBoundedFile("/proc/self/mountinfo", 1 << 20);
    ASSERT_EQ(whole.outcome, BoundedFileRead::Outcome::read);
    {
        BoundedFileBuffer buffer;
        ASSERT_EQ(buffer.open("/proc/self/mountinfo", 1 << 20).outcome,
                  BoundedFileRead::Outcome::read);
        const std::string text = readAll(buffer);
        EXPECT_EQ(text, whole.text);
        EXPECT_EQ(buffer.outcome(), BoundedFileRead::Outcome::read);
    }
    {
        // The cap found only by reading: the stream ends, the outcome says why.
        BoundedFileBuffer buffer;
        ASSERT_EQ(buffer.open("/proc/self/mountinfo", 8).outcome, BoundedFileRead::Outcome::read);
        const std::string text = readAll(buffer);
        EXPECT_LE(text.size(), 8u);
        EXPECT_EQ(buffer.outcome(), BoundedFileRead::Outcome::tooLarge);
    }
    // What readBoundedFile refuses before reading, the stream refuses too.
    BoundedFileBuffer buffer;
    EXPECT_EQ(buffer.open("/proc/self", 1 << 20).outcome, BoundedFileRead::Outcome::notAFile);
    EXPECT_EQ(buffer.open("/no/such/file", 1 << 20).outcome, BoundedFileRead::Outcome::absent);
    std::istream stream(&buffer);
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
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
