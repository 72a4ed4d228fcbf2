/*
 * Pins down how stored settings are converted, where their file lives, and what becomes of that
 * file when reading or writing goes wrong. Tables cover the conversions and the path rules; the
 * fixture gives each file test a fresh temporary folder and helpers that look at the disk without
 * going through a store. A JsonFileDefaultsStore loads when constructed, and a setter writes at
 * once and leaves its result in lastWriteError(), so the tests plant a file, build a store, assign
 * a key and inspect the disk. Further stores on the same path act as restarts or as other running
 * copies, which share just the file and its lock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/app_settings.h"
#include "settings/bounded_file.h"
#include "settings/defaults_values.h"
#include "settings/json_defaults_store.h"
#include "settings/memory_defaults_store.h"
#include "settings/watched_defaults_store.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Conversion has no failure result: what cannot be read as a number or a yes comes out as false
// and 0, so callers cannot tell it from a real zero.
TEST(DefaultsValues, ReadAsBooleanAndInteger) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        DefaultsValue value;
        bool asBool;
        std::int64_t asInteger;
    };
    // The two readings of one value are separate. "0.5" is true because it is not zero, yet gives
    // 0 as an integer because a text has to be a whole number. A JSON fraction is cut toward zero
    // instead, so 2.75 gives 2 and -2.75 gives -2. Numbers outside the 64-bit range stop at its
    // ends: twenty nines give kMax.
    const std::vector<Case> cases = {
        {true, true, 1},
        {false, false, 0},
        {std::int64_t{0}, false, 0},
        {std::int64_t{-3}, true, -3},
        {std::string("YES"), true, 0},
        {std::string("yes"), true, 0},
        {std::string("True"), true, 0},
        {std::string(" TRUE\n"), true, 0},
        {std::string("no"), false, 0},
        {std::string("false"), false, 0},
        {std::string("on"), false, 0},
        {std::string(""), false, 0},
        {std::string("1"), true, 1},
        {std::string("0"), false, 0},
        {std::string(" 65 "), true, 65},
        {std::string("+60"), true, 60},
        {std::string("-7"), true, -7},
        {std::string("0.5"), true, 0},  // a fraction is not a whole number
        {std::string("60 s"), false, 0},
        {std::string("99999999999999999999"), true, kMax},
        {std::string("-99999999999999999999"), true, kMin},
        {std::string("-9223372036854775808"), true, kMin},
        {OtherDefaultsValue{"2.75"}, true, 2},
        {OtherDefaultsValue{"-2.75"}, true, -2},
        {OtherDefaultsValue{"0.0"}, false, 0},
        {OtherDefaultsValue{"1e300"}, true, kMax},
        {OtherDefaultsValue{"18446744073709551615"}, true, kMax},
        {OtherDefaultsValue{"null"}, false, 0},
        {OtherDefaultsValue{"[1]"}, false, 0},
        {OtherDefaultsValue{"not json"}, false, 0},
    };
    for (const auto& c : cases) {
        // Booleans and integers carry no text of their own here, so a failing row of those kinds
        // is shown by its variant index alone.
        const std::string shown =
            "case of kind " + std::to_string(c.value.index()) + " " +
            (std::holds_alternative<std::string>(c.value) ? std::get<std::string>(c.value)
             : std::holds_alternative<OtherDefaultsValue>(c.value)
                 ? std::get<OtherDefaultsValue>(c.value).json
                 : "");
        EXPECT_EQ(defaultsBoolValue(c.value), c.asBool) << shown;
        EXPECT_EQ(defaultsIntegerValue(c.value), c.asInteger) << shown;
    }
}

TEST(InMemoryDefaultsStore, ReadsByKind) {
    InMemoryDefaultsStore store;
    // A missing key reads as false and 0 through the typed getters; objectForKey is the one that
    // tells missing from stored.
    EXPECT_EQ(store.objectForKey("a"), std::nullopt);
    EXPECT_FALSE(store.boolForKey("a"));
    EXPECT_EQ(store.integerForKey("a"), 0);
    EXPECT_EQ(store.stringForKey("a"), std::nullopt);
    store.setInteger(60, "a");
    store.setObject("F", "b");
    store.setBool(true, "c");
    EXPECT_EQ(store.objectForKey("a"), DefaultsValue{std::int64_t{60}});
    EXPECT_EQ(store.stringForKey("a"), std::nullopt);  // not a text
    EXPECT_EQ(store.stringForKey("b"), "F");
    // Values keep the kind they were stored with, and conversion happens on reading: the stored
    // true gives 1 as an integer.
    EXPECT_EQ(store.integerForKey("c"), 1);
    // The count matches the three setter calls, so the reads in between did not add to it.
    EXPECT_EQ(store.writeCount(), 3u);
}

TEST(DefaultsFilePath, FollowsXdgRules) {
    using P = std::optional<std::string>;
    struct Case {
        P xdg;
        P home;
        std::optional<fs::path> expected;
    };
    // The first value counts when it is an absolute path, and then no home is needed. Unset, empty
    // or relative, it gives way to .config below the home folder, so "relative/conf" with /home/u
    // leads to /home/u/.config/korvane/defaults.json. An empty home is the same as none, and with
    // neither there is no path at all.
    const std::vector<Case> cases = {
        {"/x/conf", "/home/u", fs::path("/x/conf/korvane/defaults.json")},
        {std::nullopt, "/home/u", fs::path("/home/u/.config/korvane/defaults.json")},
        {"", "/home/u", fs::path("/home/u/.config/korvane/defaults.json")},
        {"relative/conf", "/home/u", fs::path("/home/u/.config/korvane/defaults.json")},
        {"/x/conf", std::nullopt, fs::path("/x/conf/korvane/defaults.json")},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultsFilePath(c.xdg, c.home), c.expected)
            << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

// Prepares the folder that holds the file but not the file itself, so a store built right away
// reports absent. Tests that need a missing folder build a path of their own below folder_.
class JsonFileDefaultsStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        // An empty TMPDIR is treated like an unset one; otherwise the pattern would become a path
        // relative to the working directory.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "korvane-defaults-XXXXXX")
                .string();
        // mkdtemp writes the final name into pattern, which is why folder_ is taken from it
        // afterwards. When this assertion fails, gtest skips the test body.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        file_ = folder_ / "korvane" / "defaults.json";
        fs::create_directories(file_.parent_path());
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have made the folder read-only, and its entries could not be deleted then, so
        // the owner's rights come back before the removal.
        fs::permissions(file_.parent_path(), fs::perms::owner_all, ec);
        fs::remove_all(folder_, ec);
    }

    // Rewrites the file in place, without the lock or a rename, and so plays a hand edit made
    // behind a store's back. Binary mode keeps the bytes exactly as given, which the tests on
    // damaged text rely on.
    void writeFile(const std::string& text) const {
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // Passes on the text alone and drops the outcome of the read. The cap of 1 GiB is far above
    // what the tests read back through it.
    static std::string readFile(const fs::path& path) {
        return readBoundedFile(path, std::size_t{1} << 30).text;
    }
    // With exceptions turned off, text that is not JSON gives a discarded value, for which
    // is_object() is false. The ordered type keeps the keys as they stand in the file, so that
    // their order can be checked.
    nlohmann::ordered_json fileJson() const {
        return nlohmann::ordered_json::parse(readFile(file_), nullptr, false);
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to be comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Finds the files by prefix, because the rest of the name is chosen by the store at run time.
    std::vector<fs::path> keptAsideFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
            if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    fs::path folder_;
    fs::path file_;
};

TEST_F(JsonFileDefaultsStoreTest, KeepsTheKindOfEveryValueAcrossARestart) {
    {
        // The inner scope ends this store before the second one loads, so the values checked below
        // can have come from the disk alone.
        JsonFileDefaultsStore store(file_);
        EXPECT_EQ(store.loadState(), JsonFileDefaultsStore::LoadState::absent);
        store.setBool(true, "flag");
        store.setInteger(-600, "number");
        // The lowest 64-bit integer has no positive counterpart, so it would be lost by a reader
        // or writer that handles sign and magnitude apart.
        store.setInteger(std::numeric_limits<std::int64_t>::min(), "smallest");
        store.setObject("zh-Hans \"quoted\" 温度 \\", "text");
        store.setObject("60", "numeric text");
        EXPECT_EQ(store.lastWriteError(), "");
    }
    const auto json = fileJson();
    ASSERT_TRUE(json.is_object()) << readFile(file_);
    EXPECT_TRUE(json["flag"].is_boolean());
    EXPECT_TRUE(json["number"].is_number_integer());
    EXPECT_TRUE(json["numeric text"].is_string());

    JsonFileDefaultsStore store(file_);
    EXPECT_EQ(store.loadState(), JsonFileDefaultsStore::LoadState::loaded);
    EXPECT_EQ(store.objectForKey("flag"), DefaultsValue{true});
    EXPECT_EQ(store.objectForKey("number"), DefaultsValue{std::int64_t{-600}});
    EXPECT_EQ(store.objectForKey("smallest"),
              DefaultsValue{std::numeric_limits<std::int64_t>::min()});
    EXPECT_EQ(store.stringForKey("text"), "zh-Hans \"quoted\" 温度 \\");
    // A text made of digits must come back as a text. The integer 60 below is a conversion on
    // reading, not a change of the stored kind.
    EXPECT_EQ(store.objectForKey("numeric text"), DefaultsValue{std::string("60")});
    EXPECT_EQ(store.integerForKey("numeric text"), 60);
    EXPECT_EQ(store.objectForKey("missing"), std::nullopt);
    // The folder holds the file, the writers' lock and nothing left over.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"defaults.json", "defaults.json.lock"}));
}

TEST_F(JsonFileDefaultsStoreTest, KeepsUnknownKeysAndMalformedValuesUntilAssigned) {
    writeFile(R"({
  "some.other.key": [1, {"deep": null}],
  "korvane.warningTempC": "hot",
  "korvane.refreshIntervalSeconds": 60.0,
  "huge": 18446744073709551615,
  "nothing": null,
  "korvane.tempUnit": "F"
})");
    auto store = std::make_shared<JsonFileDefaultsStore>(file_);
    EXPECT_EQ(store->loadState(), JsonFileDefaultsStore::LoadState::loaded);
    // 60.0 is a float in JSON, so it is held as its source text rather than as the integer 60.
    // That lets a later write put back a float, as checked near the end.
    EXPECT_EQ(store->objectForKey("korvane.refreshIntervalSeconds"),
              DefaultsValue{OtherDefaultsValue{"60.0"}});
    // This number is 2^64 - 1, too large for the signed 64-bit kind, so it too is held as text
    // instead of being clamped.
    EXPECT_EQ(store->objectForKey("huge"),
              DefaultsValue{OtherDefaultsValue{"18446744073709551615"}});
    EXPECT_EQ(store->objectForKey("nothing"), DefaultsValue{OtherDefaultsValue{"null"}});

    AppSettings settings(store);
    // The stored "hot" is no number, so the setting shows its fallback of 60 and leaves the file
    // alone.
    EXPECT_EQ(settings.warningTempCelsius(), 60);
    EXPECT_EQ(settings.refreshInterval(), RefreshIntervalOption::fiveMinutes);  // not an integer
    EXPECT_EQ(settings.temperatureUnit(), TemperatureUnit::fahrenheit);
    // Assigning one key rewrites the whole file, which puts all the other entries at risk,
    // malformed ones included.
    settings.setWarningTempCelsius(65);

    const auto json = fileJson();
    ASSERT_TRUE(json.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    // The assigned key keeps its second place instead of moving to the end, and none of the other
    // keys is dropped or reordered.
    EXPECT_EQ(keys, (std::vector<std::string>{"some.other.key", "korvane.warningTempC",
                                              "korvane.refreshIntervalSeconds", "huge", "nothing",
                                              "korvane.tempUnit"}));
    EXPECT_EQ(json["some.other.key"], nlohmann::ordered_json::parse(R"([1, {"deep": null}])"));
    EXPECT_EQ(json["korvane.warningTempC"], 65);
    EXPECT_TRUE(json["korvane.refreshIntervalSeconds"].is_number_float());
    EXPECT_EQ(json["huge"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(json["nothing"].is_null());
}

TEST_F(JsonFileDefaultsStoreTest, KeepsACorruptFileAsideBeforeTheFirstWrite) {
    const std::vector<std::string> corrupt = {
        "{\"korvane.keepInMenuBar\": true,",     // cut short
        "[true, 60]",                            // not an object
        "",                                      // empty
        "{\"korvane.tempUnit\": \"\xC3\x28\"}",  // not UTF-8
    };
    for (const auto& text : corrupt) {
        // All rounds share one folder, so earlier kept files go first; otherwise the count of one
        // below would include them.
        for (const auto& old : keptAsideFiles()) {
            fs::remove(old);
        }
        writeFile(text);
        JsonFileDefaultsStore store(file_);
        EXPECT_EQ(store.loadState(), JsonFileDefaultsStore::LoadState::corrupt) << text;
        EXPECT_NE(store.loadProblem(), "") << text;
        // Nothing is salvaged: in the first row this key stands complete before the cut, and it
        // still reads as missing.
        EXPECT_EQ(store.objectForKey("korvane.keepInMenuBar"), std::nullopt) << text;
        // Reading alone changes nothing.
        EXPECT_EQ(readFile(file_), text);
        EXPECT_TRUE(keptAsideFiles().empty());

        store.setBool(false, "korvane.keepInMenuBar");
        EXPECT_EQ(store.lastWriteError(), "") << text;
        const auto aside = keptAsideFiles();
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(store.keptAside(), aside.front());
        // The kept file has to match byte for byte, including the row whose bytes are not UTF-8.
        EXPECT_EQ(readFile(aside.front()), text);
        // The new file starts from nothing but the assigned key.
        EXPECT_EQ(fileJson(), nlohmann::ordered_json::parse(R"({"korvane.keepInMenuBar": false})"));

        // Only the first write moves the old file; later ones just replace.
        store.setInteger(0, "korvane.refreshIntervalSeconds");
        EXPECT_EQ(keptAsideFiles().size(), 1u) << text;
        EXPECT_EQ(JsonFileDefaultsStore(file_).integerForKey("korvane.refreshIntervalSeconds"), 0);
    }
}

TEST_F(JsonFileDefaultsStoreTest, NeverOverwritesAnEarlierKeptFile) {
    // Two corrupt files in the same second get two names.
    writeFile("first {");
    // The temporary store loads, writes and is gone within this statement. The next text needs a
    // new store, since a file is judged corrupt when it is loaded.
    JsonFileDefaultsStore(file_).setBool(true, "a");
    writeFile("second {");
    JsonFileDefaultsStore(file_).setBool(true, "a");
    std::vector<std::string> kept;
    for (const auto& path : keptAsideFiles()) {
        kept.push_back(readFile(path));
    }
    // The order in which the folder lists the two files is not fixed, so their contents are sorted
    // before comparing.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first {", "second {"}));
}

// Runs work that reads the file. Should it block on a FIFO there (a blocking
// open waits for a writer), opening and closing the FIFO's other end releases
// it, so the case fails instead of hanging the suite.
void runReleasingFifo(const fs::path& fifo, const std::function<void()>& work) {
    // The async policy forces a thread of its own. A deferred task would never be reported as
    // ready by wait_for, and the loop below would not end.
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "blocked on " << fifo;
        while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            // With O_NONBLOCK, opening the writing end fails at once while nobody is reading, so
            // this thread cannot get stuck itself. The loop tries again until the work is done, as
            // the work may open the FIFO more than once.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // Also rethrows here whatever exception ended the work.
    done.get();
}

TEST_F(JsonFileDefaultsStoreTest, WhatIsNotAFileStaysAndEveryWriteFails) {
    struct Case {
        std::string name;
        // Puts the obstacle at the given path.
        std::function<bool(const fs::path&)> make;  // false: cannot be made here
    };
    const std::vector<Case> cases = {
        {"a directory", [](const fs::path& file) { return fs::create_directories(file / "in"); }},
        {"a FIFO", [](const fs::path& file) { return ::mkfifo(file.c_str(), 0600) == 0; }},
        {"a device",
         [](const fs::path& file) {
             return ::mknod(file.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from an empty folder, whatever kind of thing the last one left at the
        // path.
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        if (!c.make(file_)) {
            continue;  // mknod needs privileges
        }
        // symlink_status looks at the entry without opening it, so it cannot block on the FIFO.
        const auto kind = fs::symlink_status(file_).type();
        runReleasingFifo(file_, [&] {
            JsonFileDefaultsStore store(file_);
            EXPECT_EQ(store.loadState(), JsonFileDefaultsStore::LoadState::unreadable);
            // The call reports success although nothing is moved, as the empty keptAside() below
            // confirms. An unreadable thing of this sort is not the store's to put away.
            EXPECT_TRUE(store.keepUnusableFileAside());
            store.setObject("en", "korvane.language");
            EXPECT_NE(store.lastWriteError().find(file_.string()), std::string::npos)
                << store.lastWriteError();
            EXPECT_EQ(store.stringForKey("korvane.language"), "en");  // held for this run
            EXPECT_EQ(store.keptAside(), std::nullopt);
        });
        EXPECT_EQ(fs::symlink_status(file_).type(), kind);
        // The lock file appears although the write failed; no kept file and no temporary file may
        // be left beside it.
        EXPECT_EQ(folderEntries(),
                  (std::vector<std::string>{"defaults.json", "defaults.json.lock"}));
    }
}

TEST_F(JsonFileDefaultsStoreTest, AReadThatFailsUnderTheLockKeepsTheFileAndOthersKeys) {
    writeFile(R"({"korvane.tempUnit": "F"})");
    JsonFileDefaultsStore store(file_);
    // Another writer adds a key after the store has loaded, so the store can know of it just by
    // reading the file again while it writes.
    writeFile(R"({"korvane.tempUnit": "F", "theirs": 2})");

    // Every descriptor taken but one: the lock opens, the read of the file
    // then fails with EMFILE.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit low = previous;
    // A soft limit of at most 256 keeps the loop below short. The hard limit is untouched, which
    // is what allows the old soft limit to be restored.
    low.rlim_cur = std::min<rlim_t>(previous.rlim_cur, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    // Runs until open fails and gives -1, which means that the process has no descriptor left.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        taken.push_back(fd);
    }
    ASSERT_FALSE(taken.empty());
    ::close(taken.back());
    // The last descriptor has just been closed, so it leaves the list and is not closed a second
    // time below.
    taken.pop_back();
    store.setBool(true, "korvane.keepInMenuBar");
    // The error is copied now and checked later, because reading the file for the checks needs
    // free descriptors again.
    const std::string error = store.lastWriteError();
    for (const int fd : taken) {
        ::close(fd);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous), 0);

    EXPECT_NE(error.find("too many open files"), std::string::npos) << error;
    // A failed read under the lock must count neither as an absent file nor as a corrupt one.
    // Either would let the write go on from the store's old view and lose "theirs".
    EXPECT_EQ(readFile(file_), R"({"korvane.tempUnit": "F", "theirs": 2})");
    EXPECT_EQ(keptAsideFiles(), std::vector<fs::path>{});
    // The next write has the change and keeps what the other writer stored.
    store.setInteger(0, "korvane.refreshIntervalSeconds");
    EXPECT_EQ(store.lastWriteError(), "");
    EXPECT_EQ(fileJson(), nlohmann::ordered_json::parse(
                              R"({"korvane.tempUnit": "F", "theirs": 2,
                                  "korvane.keepInMenuBar": true,
                                  "korvane.refreshIntervalSeconds": 0})"));
}

// A JSON object whose one value nests so that the whole text is depth deep.
std::string nestedObject(int depth) {
    // The object itself is one level and the brackets add depth - 1 more: a depth of 3 gives {"k":
    // [[]]}. The depth has to be at least 1, since a negative count would turn into a huge length.
    return R"({"k": )" + std::string(static_cast<std::size_t>(depth - 1), '[') +
           std::string(static_cast<std::size_t>(depth - 1), ']') + "}";
}

// A JSON object of exactly size bytes, padded with spaces.
std::string objectOfSize(std::size_t size) {
    // These are 7 characters and the closing brace is the eighth, so a size of 10 is filled up
    // with 2 spaces. A size below 8 would wrap around in the unsigned subtraction.
    const std::string start = R"({"k": 1)";
    return start + std::string(size - start.size() - 1, ' ') + "}";
}

TEST_F(JsonFileDefaultsStoreTest, RefusesFilesTooLargeOrTooDeepAndKeepsThemAside) {
    using State = JsonFileDefaultsStore::LoadState;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        State state;
    };
    // Builds a function that writes a fixed text. The text is captured by copy, because the
    // function is called long after this one has returned.
    const auto text = [](std::string content) {
        return [content](const fs::path& file) {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        };
    };
    // The rows stand on both sides of each limit: 1048576 bytes load and 1048577 do not, 64 levels
    // load and 65 do not. Brackets and braces inside texts add no depth, even after an escaped
    // quote.
    const std::vector<Case> cases = {
        {"1 MiB", text(objectOfSize(kMiB)), State::loaded},
        {"1 MiB and a byte", text(objectOfSize(kMiB + 1)), State::corrupt},
        {"depth 64", text(nestedObject(64)), State::loaded},
        {"depth 65", text(nestedObject(65)), State::corrupt},
        {"depth 80000", text(nestedObject(80000)), State::corrupt},
        {"brackets in texts do not count",
         text(R"({"k": "[[[[\"{{{{", "l": [")" + std::string(100, '[') + R"("]})"), State::loaded},
        {"200 MB",
         [](const fs::path& file) {
             std::ofstream(file) << "{";
             // Growing the file after the one-byte write avoids writing out 200 MB; where the file
             // system supports sparse files, the rest takes no space.
             fs::resize_file(file, 200'000'000);
         },
         State::corrupt},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         State::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        c.make(file_);
        // Taken without following links, so that the link to the device is compared as a link
        // after the move.
        const auto before = fs::symlink_status(file_).type();
        // A size is asked for regular files alone, as a device at the end of a link has none to
        // compare.
        const auto size = before == fs::file_type::regular ? fs::file_size(file_) : 0;
        runReleasingFifo(file_, [&] {
            JsonFileDefaultsStore store(file_);
            EXPECT_EQ(store.loadState(), c.state) << store.loadProblem();
            EXPECT_EQ(store.loadFoundUnusableFile(), c.state != State::loaded);
            store.setBool(true, "korvane.keepInMenuBar");
            EXPECT_EQ(store.lastWriteError(), "");
            // A usable file is merged with, so its own key stays beside the new one. A refused
            // file is moved away, and the new file holds the new key alone.
            if (c.state == State::loaded) {
                EXPECT_EQ(store.keptAside(), std::nullopt);
                EXPECT_TRUE(fileJson().contains("k"));
            } else {
                EXPECT_NE(store.loadProblem(), "");
                // Guards the dereferences below. Inside this function an ASSERT leaves just the
                // function, and the loop goes on with the next case.
                ASSERT_TRUE(store.keptAside());
                // The thing itself was moved, not what a link leads to.
                EXPECT_EQ(fs::symlink_status(*store.keptAside()).type(), before);
                if (before == fs::file_type::regular) {
                    EXPECT_EQ(fs::file_size(*store.keptAside()), size);
                }
                EXPECT_EQ(fileJson(),
                          nlohmann::ordered_json::parse(R"({"korvane.keepInMenuBar": true})"));
            }
            // Even the link is gone from the path now: unlike a link to an ordinary file, one that
            // leads to a device is moved aside and a regular file takes its place.
            EXPECT_EQ(fs::symlink_status(file_).type(), fs::file_type::regular);
        });
    }
}

TEST_F(JsonFileDefaultsStoreTest, KeepingAsideAtOnceMovesOnlyAnUnusableFile) {
    writeFile(R"({"korvane.tempUnit": "F"})");
    JsonFileDefaultsStore good(file_);
    EXPECT_FALSE(good.loadFoundUnusableFile());
    // True here means that nothing stands in the way, not that something was moved.
    EXPECT_TRUE(good.keepUnusableFileAside());
    EXPECT_EQ(good.keptAside(), std::nullopt);
    EXPECT_EQ(readFile(file_), R"({"korvane.tempUnit": "F"})");

    // The good store keeps its state in memory while the file beneath it is replaced; the next
    // store judges the new text for itself.
    writeFile(nestedObject(100));
    JsonFileDefaultsStore bad(file_);
    EXPECT_TRUE(bad.loadFoundUnusableFile());
    EXPECT_NE(bad.loadProblem().find("nested more than 64 deep"), std::string::npos)
        << bad.loadProblem();
    // Moves the file at once, without a setter being called, so nothing is written in its place
    // and the path stays empty.
    EXPECT_TRUE(bad.keepUnusableFileAside());
    ASSERT_TRUE(bad.keptAside());
    EXPECT_EQ(readFile(*bad.keptAside()), nestedObject(100));
    EXPECT_FALSE(fs::exists(file_));
    // The next start finds no file and says nothing.
    EXPECT_EQ(JsonFileDefaultsStore(file_).loadState(), JsonFileDefaultsStore::LoadState::absent);
}

TEST_F(JsonFileDefaultsStoreTest, ChangesOfOtherWritersSurvive) {
    writeFile(R"({"mine": 0, "theirs": 0, "gone": 0})");
    JsonFileDefaultsStore store(file_);
    // From here the store has an old view in memory: "theirs" and "gone" are both 0.
    store.setInteger(1, "mine");

    // A hand edit behind the store's back: a change, a removal, a new key.
    writeFile(R"({"mine": 1, "theirs": 2, "hand": "x"})");
    // A second copy of the program, started before the store writes again.
    JsonFileDefaultsStore other(file_);
    other.setBool(true, "other");

    // The write has to read the file again and apply just "later". Writing out the whole old view
    // would set "theirs" back to 0, bring "gone" back and drop "hand" and "other".
    store.setInteger(3, "later");
    EXPECT_EQ(store.lastWriteError(), "");
    EXPECT_EQ(fileJson(),
              nlohmann::ordered_json::parse(
                  R"({"mine": 1, "theirs": 2, "hand": "x", "other": true, "later": 3})"));
    EXPECT_EQ(store.objectForKey("other"), DefaultsValue{true});  // the store sees them too

    // Only what a writer assigned since its last write is its to apply: the
    // other copy's older view of "later" does not undo it.
    other.setInteger(4, "mine");
    EXPECT_EQ(fileJson(),
              nlohmann::ordered_json::parse(
                  R"({"mine": 4, "theirs": 2, "hand": "x", "other": true, "later": 3})"));
}

TEST_F(JsonFileDefaultsStoreTest, AHeldLockKeepsTheChangeForTheNextWrite) {
    writeFile(R"({"korvane.tempUnit": "F"})");
    JsonFileDefaultsStore store(file_);
    const fs::path lockFile = file_.string() + ".lock";
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // flock ties the lock to this open file description, so the store's own open of the same file
    // is shut out even though both are in one process.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // The lock is not released while this call runs, so the store has to give up after some time
    // instead of waiting for good.
    store.setObject("C", "korvane.tempUnit");
    EXPECT_NE(store.lastWriteError(), "");
    EXPECT_EQ(readFile(file_), R"({"korvane.tempUnit": "F"})");
    ::close(lock);

    // This one call writes two changes: its own, and the "C" that could not be saved while the
    // lock was held.
    store.setBool(true, "korvane.keepInMenuBar");
    EXPECT_EQ(store.lastWriteError(), "");
    EXPECT_EQ(fileJson(), nlohmann::ordered_json::parse(
                              R"({"korvane.tempUnit": "C", "korvane.keepInMenuBar": true})"));
}

TEST_F(JsonFileDefaultsStoreTest, ALinkIsWrittenThroughToItsFile) {
    struct Case {
        std::string name;
        // The text the linked file starts with.
        std::optional<std::string> target;  // nothing: the link leads nowhere yet
        bool keptAside;
    };
    const std::vector<Case> cases = {
        {"a file", R"({"korvane.tempUnit": "F"})", false},
        {"a corrupt file", "{", true},
        {"no file yet", std::nullopt, false},
    };
    const fs::path dotfiles = folder_ / "dotfiles";
    const fs::path target = dotfiles / "korvane.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dotfiles);
        fs::create_directories(dotfiles);
        // Removes the link of the round before, not the file it leads to.
        fs::remove(file_);
        if (c.target) {
            std::ofstream(target) << *c.target;
        }
        // A relative target is resolved from the folder of the link, not from the working
        // directory, so this leads from korvane across to dotfiles.
        fs::create_symlink("../dotfiles/korvane.json", file_);

        JsonFileDefaultsStore store(file_);
        store.setBool(true, "korvane.keepInMenuBar");
        EXPECT_EQ(store.lastWriteError(), "");
        // A rename onto the path of the link would have replaced the link with a plain file, so
        // the store has to resolve it before writing.
        EXPECT_TRUE(fs::is_symlink(file_));
        const auto written = nlohmann::ordered_json::parse(readFile(target), nullptr, false);
        EXPECT_TRUE(written.value("korvane.keepInMenuBar", false)) << readFile(target);
        // The first row alone starts with a usable unit, and it must survive the merge; the other
        // two start from nothing.
        EXPECT_EQ(written.contains("korvane.tempUnit"), c.name == "a file");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dotfiles)) {
            names.push_back(entry.path().filename().string());
        }
        // The lock is beside the real file, so every link to it shares one.
        EXPECT_NE(std::find(names.begin(), names.end(), "korvane.json.lock"), names.end());
        // Two names are the file and its lock; the corrupt row adds the kept file. A temporary
        // file left behind would show up here as one more.
        EXPECT_EQ(names.size(), c.keptAside ? 3u : 2u);
        if (c.keptAside) {
            ASSERT_TRUE(store.keptAside());
            // The kept file goes beside the real file rather than beside the link.
            EXPECT_EQ(store.keptAside()->parent_path(), dotfiles);
            EXPECT_EQ(readFile(*store.keptAside()), "{");
        }
    }
}

TEST_F(JsonFileDefaultsStoreTest, TwoLinksToOneFileTakeOneLock) {
    const fs::path real = folder_ / "dotfiles" / "korvane.json";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << R"({"korvane.tempUnit": "F"})";
    fs::create_symlink(real, file_);
    // The lock is taken beside the real file, where a store that comes through any link to it must
    // look too.
    const fs::path lockFile = real.string() + ".lock";
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    JsonFileDefaultsStore store(file_);
    store.setObject("C", "korvane.tempUnit");
    ::close(lock);
    // The message names the real file's lock. Had the store locked a name beside the link, the
    // write would have gone through.
    EXPECT_NE(store.lastWriteError().find(lockFile.string()), std::string::npos)
        << store.lastWriteError();
    EXPECT_EQ(readFile(real), R"({"korvane.tempUnit": "F"})");
}

TEST_F(JsonFileDefaultsStoreTest, ALinkIntoAMissingFolderStaysAndTheWriteFails) {
    const fs::path nowhere = folder_ / "unmounted" / "korvane.json";
    fs::create_symlink(nowhere, file_);
    JsonFileDefaultsStore store(file_);
    // Missing folders of the store's own path are created, as another test shows, but not those a
    // link points into: the write fails and names the target.
    store.setBool(true, "korvane.keepInMenuBar");
    EXPECT_NE(store.lastWriteError().find(nowhere.string()), std::string::npos)
        << store.lastWriteError();
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(fs::read_symlink(file_), nowhere);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST_F(JsonFileDefaultsStoreTest, AFileWithoutReadPermissionIsKept) {
    if (::geteuid() == 0) {
        // The checks below depend on the permission bits, which do not hold root back.
        GTEST_SKIP() << "root reads every file";
    }
    writeFile(R"({"korvane.tempUnit": "F"})");
    fs::permissions(file_, fs::perms::none);
    JsonFileDefaultsStore store(file_);
    // A file that may not be opened is unreadable, not corrupt. Nothing is known about its
    // contents, so it is neither moved aside nor replaced.
    EXPECT_EQ(store.loadState(), JsonFileDefaultsStore::LoadState::unreadable);
    EXPECT_EQ(store.stringForKey("korvane.tempUnit"), std::nullopt);
    store.setObject("C", "korvane.tempUnit");
    EXPECT_NE(store.lastWriteError().find("permission denied"), std::string::npos)
        << store.lastWriteError();
    EXPECT_EQ(store.keptAside(), std::nullopt);
    // The test itself needs to read the file again to compare it.
    fs::permissions(file_, fs::perms::owner_read);
    EXPECT_EQ(readFile(file_), R"({"korvane.tempUnit": "F"})");
}

TEST_F(JsonFileDefaultsStoreTest, EveryWriteLeavesACompleteFile) {
    // What a killed write left: removed by the next one.
    const fs::path left = file_.string() + ".tmp-korvane-Ab12Cd";
    std::ofstream(left) << "{";
    // Dating it ten minutes back makes it an old leftover rather than the file of a write still
    // under way.
    fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::minutes(10));
    JsonFileDefaultsStore store(file_);
    // Fifty writes go round seven keys, so the file grows and then stays at seven entries: after i
    // = 3 there are 4, and i = 10 overwrites key.3 with 10. Reading the file after each write
    // would show one that is cut short or lacks a key.
    for (std::int64_t i = 0; i < 50; ++i) {
        store.setInteger(i, "key." + std::to_string(i % 7));
        const auto json = fileJson();
        ASSERT_TRUE(json.is_object()) << i;
        EXPECT_EQ(json.size(), static_cast<std::size_t>(std::min<std::int64_t>(i + 1, 7)));
        EXPECT_EQ(json["key." + std::to_string(i % 7)], i);
    }
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"defaults.json", "defaults.json.lock"}));
}

TEST_F(JsonFileDefaultsStoreTest, CreatesMissingFoldersPrivately) {
    // Neither of the two folders above the file exists yet; the fixture has made a different one.
    const fs::path nested = folder_ / "config" / "korvane" / "defaults.json";
    JsonFileDefaultsStore store(nested);
    store.setBool(true, "korvane.keepInMenuBar");
    EXPECT_EQ(store.lastWriteError(), "");
    EXPECT_TRUE(fs::is_regular_file(nested));
    // The mask keeps just the permission bits proper, so a set-group-ID bit inherited from the
    // parent folder does not matter. The rest has to be the owner's alone.
    EXPECT_EQ(fs::status(nested.parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST_F(JsonFileDefaultsStoreTest, AFailedWriteIsReportedAndLosesNothing) {
    // A regular file where the folder should be: nothing can be written.
    const fs::path blocker = folder_ / "blocker";
    std::ofstream(blocker) << "not a folder";
    JsonFileDefaultsStore store(blocker / "defaults.json");
    // A path that runs through a regular file counts as no file, not as an unreadable one, so the
    // trouble first shows up on writing.
    EXPECT_EQ(store.loadState(), JsonFileDefaultsStore::LoadState::absent);
    store.setObject("dec", "korvane.rawFormat");
    EXPECT_NE(store.lastWriteError(), "");
    EXPECT_EQ(store.stringForKey("korvane.rawFormat"), "dec");  // still held for this run
    EXPECT_EQ(readFile(blocker), "not a folder");
}

TEST_F(JsonFileDefaultsStoreTest, AWatchedStoreTellsWhenSavingStartsAndStopsFailing) {
    // A regular file where the folder should be, then a folder.
    const fs::path config = folder_ / "config";
    std::ofstream(config) << "in the way";
    // Held through a shared pointer, which the watching store takes as the store to write through.
    auto file = std::make_shared<JsonFileDefaultsStore>(config / "defaults.json");
    WatchedDefaultsStore store(file);
    std::vector<std::string> told;
    store.onSaveProblemChanged = [&told](const std::string& problem) { told.push_back(problem); };

    store.setObject("F", "korvane.tempUnit");
    store.setBool(true, "korvane.keepInMenuBar");  // fails the same way: nothing new to tell
    ASSERT_EQ(told.size(), 1u);
    // The path is looked for instead of the whole message, since the remaining wording is not what
    // matters here.
    EXPECT_NE(told[0].find(config.string()), std::string::npos) << told[0];
    EXPECT_EQ(store.saveProblem(), told[0]);

    fs::remove(config);
    fs::create_directory(config);
    // Writes again what is held in memory, with no new assignment needed to set it off.
    EXPECT_TRUE(store.saveAgain());
    EXPECT_EQ(told, (std::vector<std::string>{told[0], ""}));
    EXPECT_EQ(store.saveProblem(), "");
    // A separate store reads from the disk, so it shows that both assignments made while saving
    // failed have arrived.
    const JsonFileDefaultsStore saved(config / "defaults.json");
    EXPECT_EQ(saved.stringForKey("korvane.tempUnit"), "F");
    EXPECT_TRUE(saved.boolForKey("korvane.keepInMenuBar"));
    store.setInteger(0, "korvane.refreshIntervalSeconds");
    EXPECT_EQ(told.size(), 2u);  // still saved: nothing to tell
}

TEST_F(JsonFileDefaultsStoreTest, AFailedReplaceKeepsTheOldFile) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    writeFile(R"({"korvane.rawFormat": "hex"})");
    JsonFileDefaultsStore store(file_);
    // Reading and entering stay allowed, but no new entry can be made in the folder. The file
    // itself is still writable, so this also shows that the store does not fall back on changing
    // it in place.
    fs::permissions(file_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    store.setObject("dec", "korvane.rawFormat");
    EXPECT_NE(store.lastWriteError(), "");
    EXPECT_EQ(readFile(file_), R"({"korvane.rawFormat": "hex"})");
}

}  // namespace
}  // namespace korvane
