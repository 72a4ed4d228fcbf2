/*
 * Checks how DriveDatabaseLoader picks, refuses, remembers and caches the drive database files it
 * answers from. A test works in a temporary folder that stands in for the system's places: write()
 * puts small databases there, a loader is built on those places, and lookUp() asks it about a
 * drive. The family in the answer tells which file supplied it, because the files of a test carry
 * different family names. Files have to be in place before a loader's first lookup, since that is
 * when they are read; seeing a later change takes a new loader.
 */
#include "probe/drive_database_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A folder of its own for the files of one test, removed after it.
class DriveDatabaseFiles : public testing::Test {
  protected:
    // mkdtemp() writes the real name over the X's of the buffer, so folder_ is taken from pattern
    // after the call. The expected owner is the user running the test, which lets files it writes
    // pass the owner check without root.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvane-drivedb-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        places_.local = folder_ / "etc/smart_drivedb.h";
        places_.packaged = folder_ / "usr/drivedb.h";
        places_.updated = folder_ / "var/drivedb.h";
        places_.owner = ::getuid();
        cache_ = folder_ / "cache/korvane/drive-database";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A database of one entry naming MODEL whose family says where it is.
    static void write(const fs::path& file, const std::string& family, int revision = 0,
                      const std::string& presets = "-v 9,minutes") {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::trunc);
        // Revision 0 writes no VERSION entry, which gives the tests a file without a revision;
        // 5300 writes "$Id: drivedb.h 5300 ...".
        if (revision > 0) {
            out << "{ \"VERSION: 7.3 $Id: drivedb.h " << std::to_string(revision)
                << " 2024-01-01 00:00:00Z someone $\", \"-\", \"-\", \"\", \"\" },\n";
        }
        // Only "MODEL" gets an entry of its own, so a lookup of another name such as "OTHER" finds
        // no family.
        out << "{ \"DEFAULT\", \"-\", \"-\", \"\", \"-v 9,raw24(raw8),Power_On_Hours\" },\n"
            << "{ \"" << family << "\", \"MODEL\", \"\", \"\", \"" << presets << "\" },\n";
        // The mode is set after closing, and explicitly: under a umask of 002 a new file would get
        // 0664, which the loader refuses because the group may write it.
        out.close();
        ::chmod(file.c_str(), 0644);
    }

    // The loader is passed by reference because a lookup changes it: the first one reads the
    // files, and later ones answer from that.
    AtaDriveKnowledge lookUp(DriveDatabaseLoader& loader, const std::string& model = "MODEL") {
        return loader.knowledgeOf(model, "FW1", AtaDriveKind::hdd, builtIn_);
    }

    fs::path folder_;
    DriveDatabasePlaces places_;
    fs::path cache_;
    // The defaults handed to each lookup; they define attribute 9, so a test can ask whether its
    // meaning came from here or from a file.
    const std::vector<AtaAttributeDefinition> builtIn_ =
        parseDrivePresets("-v 9,raw24(raw8),Power_On_Hours", DrivePresetsContext::defaults)
            ->attributes;
};

// Absent files are an ordinary state: the answer falls back on the built-in meanings, and no
// warning is given.
TEST_F(DriveDatabaseFiles, WithoutFilesKorvaneUsesItsOwnDefaults) {
    DriveDatabaseLoader loader(places_, std::nullopt, std::nullopt);
    const AtaDriveKnowledge knowledge = lookUp(loader);
    EXPECT_FALSE(knowledge.databaseRead);
    EXPECT_EQ(knowledge.meaningOf(9).source, AtaMeaningSource::builtIn);
    EXPECT_TRUE(loader.files().empty());
    EXPECT_TRUE(loader.takeWarnings().empty());
}

TEST_F(DriveDatabaseFiles, TakesTheNewerSystemFileAfterTheLocalOne) {
    struct Case {
        const char* what;
        int packagedRevision;
        int updatedRevision;
        bool updatedChangedLater;
        const char* family;
    };
    // A higher revision wins even over a later change, as with 5400 against 5300. Equal revisions
    // go to the updated copy, and the write times decide only when neither file has a revision.
    const std::vector<Case> cases = {
        {"only the higher revision counts", 5400, 5300, true, "Packaged"},
        {"update-smart-drivedb's newer copy", 5300, 5400, false, "Updated"},
        {"the same revision: the updated copy", 5300, 5300, false, "Updated"},
        {"no revisions: the later change", 0, 0, true, "Updated"},
        {"no revisions: the later change again", 0, 0, false, "Packaged"},
    };
    for (const Case& item : cases) {
        fs::remove_all(folder_ / "usr");
        fs::remove_all(folder_ / "var");
        write(places_.packaged, "Packaged", item.packagedRevision);
        write(places_.updated, "Updated", item.updatedRevision);
        const auto now = fs::file_time_type::clock::now();
        // Both times are set, a day apart, because the updated file is written last in each case
        // and would otherwise tend to look newer.
        fs::last_write_time(item.updatedChangedLater ? places_.updated : places_.packaged, now);
        fs::last_write_time(item.updatedChangedLater ? places_.packaged : places_.updated,
                            now - std::chrono::hours(24));
        DriveDatabaseLoader loader(places_, std::nullopt, std::nullopt);
        EXPECT_EQ(lookUp(loader).family, item.family) << item.what;
    }

    // The last case left Packaged as the newer system file, so the loader lists the local file and
    // then that one; the older updated copy is not listed.
    write(places_.local, "Local");
    DriveDatabaseLoader loader(places_, std::nullopt, std::nullopt);
    const AtaDriveKnowledge knowledge = lookUp(loader);
    EXPECT_EQ(knowledge.family, "Local");
    EXPECT_EQ(knowledge.file, places_.local.string());
    EXPECT_EQ(loader.files(),
              (std::vector<std::string>{places_.local.string(), places_.packaged.string()}));
}

// Another user's file, or one others may write, could change how every
// user's disks are judged: it is not read, and a warning says why.
TEST_F(DriveDatabaseFiles, ReadsOnlyFilesOfTheirOwnerThatOnlyItMayWrite) {
    write(places_.local, "Local");
    write(places_.packaged, "Packaged");
    ::chmod(places_.local.c_str(), 0664);
    DriveDatabaseLoader loader(places_, std::nullopt, std::nullopt);
    EXPECT_EQ(lookUp(loader).family, "Packaged");
    const std::vector<std::string> warnings = loader.takeWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "drive database " + places_.local.string() + ": others may write it; not read");

    // The files still belong to the running user, so expecting the next user id makes both fail
    // the owner check. The local file also has the wrong mode, so only the second warning, for the
    // packaged file, has its reason checked.
    DriveDatabasePlaces strangers = places_;
    strangers.owner = ::getuid() + 1;
    DriveDatabaseLoader refusing(strangers, std::nullopt, std::nullopt);
    EXPECT_FALSE(lookUp(refusing).databaseRead);
    const std::vector<std::string> refused = refusing.takeWarnings();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[1].find("not owned by root; not read"), std::string::npos);

    // A folder in a file's place.
    fs::create_directories(places_.updated);
    DriveDatabaseLoader folder(places_, std::nullopt, std::nullopt);
    (void)lookUp(folder);
    // The local file's warning about its mode comes back here too, so the folder's is looked for
    // at the end.
    const std::vector<std::string> odd = folder.takeWarnings();
    EXPECT_NE(odd.back().find("it is a directory; not read"), std::string::npos);
}

TEST_F(DriveDatabaseFiles, ANamedFileReplacesTheSystemOnesOrComesFirst) {
    write(places_.packaged, "Packaged", 0, "-v 12,raw48,Cycles");
    const fs::path mine = folder_ / "mine.h";
    write(mine, "Mine");
    ::chmod(mine.c_str(), 0666);  // the user's own choice: read whoever may write it

    DriveDatabaseLoader instead(places_, NamedDriveDatabase::fromArgument(mine.string()),
                                std::nullopt);
    EXPECT_EQ(lookUp(instead).family, "Mine");
    EXPECT_EQ(instead.files(), std::vector<std::string>{mine.string()});
    EXPECT_TRUE(instead.takeWarnings().empty());

    DriveDatabaseLoader first(places_, NamedDriveDatabase::fromArgument("+" + mine.string()),
                              std::nullopt);
    EXPECT_EQ(lookUp(first).family, "Mine");
    EXPECT_EQ(first.files(), (std::vector<std::string>{mine.string(), places_.packaged.string()}));

    // A named file that does not exist is not replaced by the packaged one, though that is there
    // to read. A lone "+" names no file and gives no value at all.
    DriveDatabaseLoader missing(places_, NamedDriveDatabase::fromArgument(mine.string() + "x"),
                                std::nullopt);
    EXPECT_FALSE(lookUp(missing).databaseRead);
    EXPECT_FALSE(NamedDriveDatabase::fromArgument("+").has_value());
}

// The files are read once, at the first drive: a refresh, and the next
// drive, get what was read then.
TEST_F(DriveDatabaseFiles, ReadsTheFilesAtMostOnce) {
    write(places_.packaged, "First");
    DriveDatabaseLoader loader(places_, std::nullopt, std::nullopt);
    EXPECT_TRUE(loader.files().empty()) << "nothing is read before a drive is asked for";
    EXPECT_EQ(lookUp(loader).family, "First");
    write(places_.packaged, "Second");
    EXPECT_EQ(lookUp(loader).family, "First");
    EXPECT_FALSE(lookUp(loader, "OTHER").family.has_value());
}

// The cache file stands for the files while none of them changes: the next
// run reads none, and answers as the files would.
TEST_F(DriveDatabaseFiles, KeepsAnswersBetweenRunsWhileTheFilesStayTheSame) {
    write(places_.packaged, "Cached", 5300);
    AtaDriveKnowledge first;
    {
        DriveDatabaseLoader loader(places_, std::nullopt, cache_);
        first = lookUp(loader);
        EXPECT_FALSE(loader.lastAnswerFromCache());
        (void)lookUp(loader, "OTHER");
    }
    ASSERT_TRUE(fs::exists(cache_));
    // The mode must be exactly 0600, with no access for the group or others.
    EXPECT_EQ(fs::status(cache_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    {
        DriveDatabaseLoader loader(places_, std::nullopt, cache_);
        EXPECT_EQ(lookUp(loader), first);
        EXPECT_TRUE(loader.lastAnswerFromCache());
        EXPECT_EQ(loader.files(), std::vector<std::string>{places_.packaged.string()});
        // That a model has no entry is an answer too, and is cached like one, so an unknown drive
        // does not force the files to be read.
        EXPECT_FALSE(lookUp(loader, "OTHER").family.has_value());
        EXPECT_TRUE(loader.lastAnswerFromCache());
    }
    // A changed file is read again, and so is a file that appears.
    write(places_.packaged, "Changed", 5301);
    {
        DriveDatabaseLoader loader(places_, std::nullopt, cache_);
        EXPECT_EQ(lookUp(loader).family, "Changed");
        EXPECT_FALSE(loader.lastAnswerFromCache());
    }
    write(places_.local, "Local");
    {
        DriveDatabaseLoader loader(places_, std::nullopt, cache_);
        // The local file was absent when the cache was written, so its arrival alone has to make
        // the cached answer stale.
        EXPECT_EQ(lookUp(loader).family, "Local");
        EXPECT_FALSE(loader.lastAnswerFromCache());
    }
}

// A cache that was tampered with, or that others may write, is not used.
TEST_F(DriveDatabaseFiles, IgnoresACacheItCannotTrust) {
    write(places_.packaged, "Real");
    {
        DriveDatabaseLoader loader(places_, std::nullopt, cache_);
        (void)lookUp(loader);
    }
    std::string text;
    {
        std::ifstream in(cache_);
        std::stringstream read;
        read << in.rdbuf();
        text = read.str();
    }
    const std::size_t family = text.find("Real");
    ASSERT_NE(family, std::string::npos);
    const std::vector<std::string> tampered = {
        text.substr(0, family) + "Fake" + text.substr(family + 4),  // same length: reads
        text.substr(0, text.size() / 2),                            // cut short
        std::string("garbage"),
    };
    // The first variant is well formed and is refused for its mode, 0620. The other two have the
    // proper mode, 0600, and are refused for their content.
    for (std::size_t i = 0; i < tampered.size(); ++i) {
        std::ofstream(cache_, std::ios::trunc) << tampered[i];
        ::chmod(cache_.c_str(), i == 0 ? 0620 : 0600);
        DriveDatabaseLoader loader(places_, std::nullopt, cache_);
        EXPECT_EQ(lookUp(loader).family, "Real") << i;
        EXPECT_FALSE(loader.lastAnswerFromCache()) << i;
    }
}

// The cache folder must be this user's own folder: a link in its place (root
// run with a user's environment) gets no file written through it.
TEST_F(DriveDatabaseFiles, WritesNoCacheThroughALinkedFolder) {
    write(places_.packaged, "Real");
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(elsewhere);
    // Only the folder above "korvane" is made, which leaves that name free for the link.
    fs::create_directories(cache_.parent_path().parent_path());
    fs::create_directory_symlink(elsewhere, cache_.parent_path());
    DriveDatabaseLoader loader(places_, std::nullopt, cache_);
    // Refusing the cache folder costs no answer: the lookup still reads the database.
    EXPECT_EQ(lookUp(loader).family, "Real");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace korvane
