// A history file that is locked, read-only, full, damaged or from a newer
// Korvane: the outcome is named, nothing stored is lost, nothing is half done.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "settings/state_folder.h"
#include "store/history_database.h"
#include "tests/history/history_test_support.h"
#include "tests/report/golden.h"

namespace korvane {
namespace {

using testing::kStart;
using testing::sampleOf;

std::string contentsOf(const std::filesystem::path& file) {
    return testing::readFile(file.string());
}

// A small tmpfs over a scratch folder; needs the right to mount (root in CI).
class TmpfsMount {
  public:
    TmpfsMount(const std::filesystem::path& at, const std::string& options) : at_(at) {
        // mount() returns 0 on success. errno is saved at once, since a later call may overwrite
        // it before why() is asked.
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree even if a
    // file on it is still open, so the scratch folder below can be removed afterwards.
    ~TmpfsMount() {
        if (mounted_) {
            ::umount2(at_.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the same folder a second time.
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }
    std::string why() const {
        return std::string("cannot mount a tmpfs: ") + std::strerror(error_);
    }
    // Changes the mounted file system in place, so the files on it stay. The flags are added to
    // MS_REMOUNT, as with MS_RDONLY, which makes it read-only.
    bool remount(const std::string& options, unsigned long flags = 0) {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
    }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
    int error_ = 0;
};

class HistoryFaultTest : public ::testing::Test {
  protected:
    // Passes on only the database, which is null when opening failed. Tests that need the problem
    // or the detail call open() themselves.
    std::unique_ptr<HistoryDatabase> openWritable() {
        return std::move(HistoryDatabase::open(file, HistoryDatabase::Access::readWrite).database);
    }
    // A file with a few days of one disk's samples, closed again.
    void writeSomeHistory(int samples = 2000) {
        // The samples are five minutes apart, so the default 2000 cover almost seven days. An
        // ASSERT that fails in here leaves this helper only, and the calling test goes on.
        auto db = openWritable();
        ASSERT_TRUE(db);
        std::vector<HistorySample> batch;
        for (int i = 0; i < samples; ++i) {
            batch.push_back(sampleOf("S", kStart + i * 300, 30 + i % 20, 1000 + i));
        }
        // The connection closes on return. As the last one on the file, it lets SQLite move the
        // log into the main file and delete it, so callers can damage, compare or link beside a
        // single file.
        ASSERT_EQ(db->record(batch, 270), HistoryProblem::none);
    }

    testing::ScratchFolder folder;
    std::filesystem::path file = folder.path() / "history.sqlite3";
};

TEST_F(HistoryFaultTest, ALockHeldByAnotherProgramIsReportedAndThenPassesBy) {
    auto db = openWritable();
    ASSERT_TRUE(db);
    ASSERT_EQ(db->record({sampleOf("S", kStart)}, 270), HistoryProblem::none);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // Takes the write lock from a second connection and holds it across both calls below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db->record({sampleOf("S", kStart + 300)}, 270), HistoryProblem::locked);
    EXPECT_EQ(db->rollUp(kStart + 40 * 24 * 3600), HistoryProblem::locked);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The refused sample was not half stored: it goes in whole now.
    EXPECT_EQ(db->record({sampleOf("S", kStart + 300)}, 270), HistoryProblem::none);
    // The first sample and the repeated one, with nothing left over from the refused attempt.
    EXPECT_EQ(db->rows(std::nullopt, std::nullopt).size(), 2u);
}

TEST_F(HistoryFaultTest, AFullFileSystemRefusesWholeRefreshesAndKeepsTheRest) {
    // Has to be mounted before the database is opened, or the file would lie hidden in the folder
    // underneath. Being declared first, it is also unmounted after the database has closed.
    TmpfsMount tmpfs(folder.path(), "size=192k,mode=0700");
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << tmpfs.why();
    }
    auto db = openWritable();
    ASSERT_TRUE(db);
    std::size_t stored = 0;
    HistoryProblem problem = HistoryProblem::none;
    // The bound ends the loop even if the disk never fills, and the check after it then fails on
    // the problem.
    for (int refresh = 0; refresh < 10000 && problem == HistoryProblem::none; ++refresh) {
        std::vector<HistorySample> disks;
        for (int disk = 0; disk < 10; ++disk) {
            disks.push_back(sampleOf("disk-" + std::to_string(disk), kStart + refresh * 300));
        }
        problem = db->record(disks, 270);
        // Counts whole refreshes only. If the eighth one fails, 70 rows must be there; 73 would
        // mean that part of a refused refresh was kept.
        if (problem == HistoryProblem::none) {
            stored += disks.size();
        }
    }
    ASSERT_EQ(problem, HistoryProblem::full);
    EXPECT_EQ(db->rows(std::nullopt, std::nullopt).size(), stored);

    // Room again: recording goes on where it stopped.
    ASSERT_TRUE(tmpfs.remount("size=4m"));
    // The time lies beyond the last one the loop could reach, 9999 * 300, so this is a new row and
    // not a repeat of a stored one.
    EXPECT_EQ(db->record({sampleOf("disk-0", kStart + 20000 * 300)}, 270), HistoryProblem::none);
    EXPECT_EQ(db->rows(std::nullopt, std::nullopt).size(), stored + 1);
}

TEST_F(HistoryFaultTest, AReadOnlyFolderIsReportedAndStillReadable) {
    TmpfsMount tmpfs(folder.path(), "size=4m,mode=0700");
    if (!tmpfs.mounted()) {
        GTEST_SKIP() << tmpfs.why();
    }
    writeSomeHistory(50);
    // Works only because the helper has closed its connection: Linux refuses to make a file system
    // read-only while a file on it is open for writing.
    ASSERT_TRUE(tmpfs.remount("", MS_RDONLY));
    const std::string before = contentsOf(file);

    auto writable = HistoryDatabase::open(file, HistoryDatabase::Access::readWrite);
    // A writer gets no database at all here, not one that can merely read.
    EXPECT_FALSE(writable.database);
    EXPECT_EQ(writable.problem, HistoryProblem::readOnly);

    auto reader = HistoryDatabase::open(file, HistoryDatabase::Access::readOnly);
    ASSERT_TRUE(reader.database) << rawValue(reader.problem);
    // SQLite normally makes an index file beside a database that uses a log, even to read it. That
    // cannot happen on this mount, and the 50 rows have to be readable all the same.
    EXPECT_EQ(reader.database->rows(std::nullopt, std::nullopt).size(), 50u);
    EXPECT_EQ(contentsOf(file), before);
}

TEST_F(HistoryFaultTest, ADamagedFileIsSetAsideUntouchedAndANewOneStarted) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const std::vector<Case> cases{
        {"truncated to half",
         [](const std::filesystem::path& f) {
             // Leaves the header whole while the pages it counts are partly gone.
             std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2);
         }},
        {"not a database",
         [](const std::filesystem::path& f) {
             std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
         }},
        {"a page overwritten",
         [](const std::filesystem::path& f) {
             std::fstream out(f, std::ios::binary | std::ios::in | std::ios::out);
             // Skips 12288 bytes, so the header at the start stays good and the file still looks
             // like a database. The damage shows only when more than the header is checked.
             out.seekp(4096 * 3);
             out << std::string(4096, '\x5a');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the file that the case before set aside, along with its new database.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        writeSomeHistory();
        c.damage(file);
        // Read after the damage, because the file set aside must match the damaged bytes, not the
        // good ones.
        const std::string damaged = contentsOf(file);

        auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readWrite);
        // The problem is reported together with a usable database, so a caller cannot take a
        // problem to mean that nothing was opened.
        EXPECT_EQ(opened.problem, HistoryProblem::corrupt);
        ASSERT_TRUE(opened.database);
        ASSERT_TRUE(opened.setAsidePath);
        EXPECT_EQ(contentsOf(*opened.setAsidePath), damaged);
        EXPECT_TRUE(opened.database->rows(std::nullopt, std::nullopt).empty());
        EXPECT_EQ(opened.database->record({sampleOf("S", kStart)}, 270), HistoryProblem::none);
        // The new file is the user's alone as the first was.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST_F(HistoryFaultTest, OnlyARegularFileOfItsOwnIsOpenedNeverWhatALinkLeadsTo) {
    // What someone else put in the history's place (a link onto a block
    // device, in the attack): it is neither followed nor opened, and the
    // victim keeps every byte, whoever opens it and however.
    const std::filesystem::path victim = folder.path() / "victim";
    const std::string victimBytes(64 * 1024, '\x42');
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const std::vector<Case> cases{
        {"a link to another file", [&] { std::filesystem::create_symlink(victim, file); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(folder.path() / "none", file); }},
        {"a link as the log",
         [&] {
             // Written first so that a good database is there and only its log is a link. Closing
             // it has removed the real log, which leaves the name free.
             writeSomeHistory(10);
             std::filesystem::create_symlink(victim, file.string() + "-wal");
         }},
        {"a link as the index",
         [&] {
             writeSomeHistory(10);
             std::filesystem::create_symlink(victim, file.string() + "-shm");
         }},
        // A FIFO waits for a writer for ever where it is opened for reading.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a FIFO as the log",
         [&] {
             writeSomeHistory(10);
             ASSERT_EQ(::mkfifo((file.string() + "-wal").c_str(), 0600), 0);
         }},
        {"a folder", [&] { std::filesystem::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and not its target. The victim goes with the folder and
        // is written afresh for the next case.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directories(folder.path());
        std::ofstream(victim, std::ios::binary) << victimBytes;
        c.plant();
        for (const auto access :
             {HistoryDatabase::Access::readOnly, HistoryDatabase::Access::readWrite}) {
            const auto opened = HistoryDatabase::open(file, access);
            EXPECT_FALSE(opened.database);
            EXPECT_EQ(opened.problem, HistoryProblem::unavailable);
            // The message has to name the place, so that the user can find what is in the way.
            EXPECT_NE(opened.detail.find(folder.path().string()), std::string::npos)
                << opened.detail;
        }
        EXPECT_EQ(contentsOf(victim), victimBytes);
        // Opening the dangling link with leave to create would have made this file.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "none"));
    }
}

TEST_F(HistoryFaultTest, TheFileAndItsLogAreTheUsersAloneWhateverTheUmaskAndFolder) {
    // A folder that was there before, open to everyone, and an old file
    // with its log left readable by an older Korvane.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    // Under this umask a file asked for with 0666 comes out as 0644, so a mode of 0600 has to come
    // from the store itself. The umask belongs to the whole process, which is why the old one is
    // kept and put back.
    const mode_t previous = ::umask(022);
    writeSomeHistory(10);
    {
        // Stays open to the end of the block, since the log and the index last only as long as a
        // connection does.
        auto db = openWritable();
        ASSERT_TRUE(db);
        const auto mode = [](const std::filesystem::path& path) {
            struct stat info {};
            // A failed stat gives 07777, which is not 0600, so a missing file fails the comparison
            // instead of passing unseen.
            return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
        };
        EXPECT_EQ(mode(file), 0600u);
        // Writes something so that the log and the index exist when their modes are read.
        ASSERT_EQ(db->record({sampleOf("S", kStart + 99 * 300)}, 270), HistoryProblem::none);
        EXPECT_EQ(mode(file.string() + "-wal"), 0600u);
        EXPECT_EQ(mode(file.string() + "-shm"), 0600u);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        ASSERT_EQ(::chmod((file.string() + "-wal").c_str(), 0644), 0);
        ASSERT_EQ(::chmod((file.string() + "-shm").c_str(), 0644), 0);
        // A second open while the first goes on must tighten the three files that were just
        // loosened.
        auto again = openWritable();
        ASSERT_TRUE(again);
        EXPECT_EQ(mode(file), 0600u);
        EXPECT_EQ(mode(file.string() + "-wal"), 0600u);
        EXPECT_EQ(mode(file.string() + "-shm"), 0600u);
    }
    ::umask(previous);
}

TEST(StateFolder, IsARealFolderOfThisUserOrNothingIsKeptThere) {
    testing::ScratchFolder scratch;
    const std::filesystem::path folder = scratch.path() / "state" / "korvane";
    const uid_t me = ::geteuid();
    // lstat looks at the path itself, so a link would show its own mode and not that of its
    // target.
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
    };
    // Missing: a reader finds nothing and makes nothing, a writer makes it private.
    EXPECT_EQ(checkStateFolder(folder, FolderUse::read, me), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(checkStateFolder(folder, FolderUse::write, me), std::nullopt);
    EXPECT_EQ(modeOf(folder), 0700u);
    // One that others could write into loses that; reading it changes nothing.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(checkStateFolder(folder, FolderUse::read, me), std::nullopt);
    EXPECT_EQ(modeOf(folder), 0777u);
    EXPECT_EQ(checkStateFolder(folder, FolderUse::write, me), std::nullopt);
    // Only the write bits of group and others are taken away: 0777 without 022 is 0755. A folder
    // that was already there is not narrowed to the 0700 that a new one gets.
    EXPECT_EQ(modeOf(folder), 0755u);

    struct Case {
        const char* name;
        std::function<void()> plant;
        // The user the folder is expected to belong to. Passing me + 1 makes the test's own folder
        // count as someone else's, with no need for root or a second account.
        uid_t owner;
        const char* why;
    };
    const std::filesystem::path elsewhere = scratch.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::vector<Case> cases{
        // As root with another user's home (sudo -E): that user's folder.
        {"another user's", [&] { std::filesystem::create_directory(folder); }, me + 1,
         "belongs to another user"},
        {"a link to a folder",
         [&] { std::filesystem::create_directory_symlink(elsewhere, folder); }, me,
         "is a symbolic link"},
        {"a file", [&] { std::ofstream(folder) << "x"; }, me, "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The parent folder stays, made by the first check for writing above; the cases rely on
        // it, as create_directory makes only the last part of a path.
        std::filesystem::remove_all(folder);
        c.plant();
        // Reading is refused just as writing is, unlike the loose mode above, which a reader
        // accepts.
        for (const auto use : {FolderUse::read, FolderUse::write}) {
            const auto why = checkStateFolder(folder, use, c.owner);
            ASSERT_TRUE(why);
            EXPECT_NE(why->find(c.why), std::string::npos) << *why;
            EXPECT_NE(why->find(folder.string()), std::string::npos) << *why;
        }
    }
    // Nothing was put into the folder that the link led to.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(HistoryFaultTest, ANewerSchemaIsLeftUntouched) {
    writeSomeHistory(10);
    ASSERT_TRUE(testing::setSchemaVersion(file, HistoryDatabase::kSchemaVersion + 1));
    // Taken after the version was changed, so the comparison covers only what the two opens do.
    const std::string before = contentsOf(file);
    for (const auto access :
         {HistoryDatabase::Access::readWrite, HistoryDatabase::Access::readOnly}) {
        auto opened = HistoryDatabase::open(file, access);
        EXPECT_FALSE(opened.database);
        EXPECT_EQ(opened.problem, HistoryProblem::futureVersion);
    }
    EXPECT_EQ(contentsOf(file), before);
    // One entry means that the file was not set aside as a damaged one would be, and that no log
    // or index was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(HistoryFaultTest, AReaderCreatesNothing) {
    // SQLite creates a missing file when it is opened for reading and writing. A reader has to
    // report the history as unavailable instead, and leave the folder as it was.
    auto opened = HistoryDatabase::open(file, HistoryDatabase::Access::readOnly);
    EXPECT_FALSE(opened.database);
    EXPECT_EQ(opened.problem, HistoryProblem::unavailable);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace korvane
