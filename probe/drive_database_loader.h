// Where this process gets the drive database from, and what it knows of each
// drive model from it.
//
// The system's files are smartmontools' own: local entries in
// /etc/smart_drivedb.h first, then the newer of Debian's
// /usr/share/smartmontools/drivedb.h and update-smart-drivedb's
// /var/lib/smartmontools/drivedb/drivedb.h (the higher revision in their
// version lines, else the later change). They are read only when they belong
// to root and only root may write them: anyone else's file could change how a
// disk is judged for every user. A file named on the command line is read
// whoever owns it: the user chose it.
//
// Nothing is read until the first drive is asked for, so a machine without
// ATA disks never opens a file, and the files are read at most once: a
// refresh asks again and gets the answer kept in memory. With a cache file,
// the answers are also kept between runs, keyed by the files (path, size,
// change time, inode) and the model and firmware, so that a run whose files
// have not changed reads none of them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/drive_database.h"
#include "model/known_drives.h"
#include "probe/disk_provider.h"

namespace korvane {

struct DriveDatabasePlaces {
    std::filesystem::path local = "/etc/smart_drivedb.h";
    std::filesystem::path packaged = "/usr/share/smartmontools/drivedb.h";
    std::filesystem::path updated = "/var/lib/smartmontools/drivedb/drivedb.h";
    // The owner the system's files must have (tests name their own user).
    uid_t owner = 0;
};

// A file named by the user: "FILE" instead of the system's files, "+FILE"
// with its entries searched before them.
struct NamedDriveDatabase {
    std::filesystem::path file;
    bool beforeSystem = false;

    // "FILE" or "+FILE"; nothing for an empty text.
    static std::optional<NamedDriveDatabase> fromArgument(std::string_view argument);
};

class DriveDatabaseLoader {
  public:
    // The cache file is read only when it belongs to this process's user
    // and no one else may write it; it is replaced whole when an answer was
    // new. Without one, answers are kept in memory only.
    DriveDatabaseLoader(DriveDatabasePlaces places, std::optional<NamedDriveDatabase> named,
                        std::optional<std::filesystem::path> cacheFile);
    ~DriveDatabaseLoader();
    DriveDatabaseLoader(const DriveDatabaseLoader&) = delete;
    DriveDatabaseLoader& operator=(const DriveDatabaseLoader&) = delete;

    // What is known about a drive: the database entry (read at the first
    // call), libatasmart's facts and Korvane's own defaults (builtIn, used
    // when no database is read; the same table at every call, as what was
    // put together is kept), put together by resolveDriveKnowledge.
    AtaDriveKnowledge knowledgeOf(std::string_view model, std::string_view firmware,
                                  AtaDriveKind kind,
                                  std::span<const AtaAttributeDefinition> builtIn);

    // The files the answers come from, in search order (empty before the
    // first drive, and when there is no database).
    std::vector<std::string> files();

    // Whether the last answer came from the cache file rather than the
    // database itself (for tests and measurements).
    bool lastAnswerFromCache() const { return lastFromCache_; }

    // Warning lines since the last call: files refused, faulty entries.
    std::vector<std::string> takeWarnings();

  private:
    struct Answer {
        std::optional<DriveDatabaseMatch> entry;
        std::shared_ptr<const DriveDatabaseMatch> defaults;  // one for every answer
        // What knowledgeOf made of it, by drive kind, so a refresh adds nothing.
        std::array<std::optional<AtaDriveKnowledge>, 3> resolved;
    };
    // One file that may be read, as it was found.
    struct Candidate {
        std::filesystem::path path;
        bool present = false;
        bool trusted = false;
        struct stat info {};
    };

    void chooseFiles();
    std::optional<std::string> readTrusted(Candidate& candidate);
    void readDatabase();
    void readCache();
    void writeCache();
    Answer& answerFor(std::string_view model, std::string_view firmware);

    DriveDatabasePlaces places_;
    std::optional<NamedDriveDatabase> named_;
    std::optional<std::filesystem::path> cacheFile_;

    bool chosen_ = false;
    std::vector<Candidate> candidates_;   // the named file first, then the system's
    std::string identity_;                // of every candidate, for the cache
    std::vector<std::string> fileNames_;  // searched, in order
    bool databaseRead_ = false;
    std::unique_ptr<DriveDatabase> database_;
    std::shared_ptr<const DriveDatabaseMatch> defaults_;  // the database's DEFAULT entry
    bool cacheRead_ = false;
    std::map<std::string, Answer> answers_;  // model NUL firmware -> answer
    std::map<std::string, Answer> cached_;   // from the cache file, same keys
    std::vector<std::string> cachedFiles_;   // the files its answers came from
    bool lastFromCache_ = false;
    std::vector<std::string> warnings_;
};

// The revision in a drivedb.h version line ("$Id: drivedb.h 5319 ..."), as
// update-smart-drivedb reads it; nothing without one in the first 64 KiB.
std::optional<unsigned long> driveDatabaseRevision(std::string_view text);

// The cache file of this user: drive-database in Korvane's cache folder
// (settings/state_folder.h); nothing without a home.
std::optional<std::filesystem::path> driveDatabaseCacheFile();

// The loader as the disk provider's lookup, with Korvane's own defaults;
// each warning line it gives is handed to onWarning, on the thread of the
// lookup.
DriveKnowledgeLookup driveKnowledgeLookup(std::shared_ptr<DriveDatabaseLoader> loader,
                                          std::function<void(const std::string&)> onWarning);

}  // namespace korvane
