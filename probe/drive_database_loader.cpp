/*
 * Answers what the drive database says about an ATA model and firmware, reading as few files as it
 * can. An answer is sought in memory first, then in the cache file, and only then in the database
 * files themselves. The order matters: the files are looked at with stat before the cache is read,
 * because the cache counts only if its stored identity equals the one built from those looks. An
 * answer taken from the database is added to the ones in memory, and the cache file is then
 * rewritten from them. The loader has no lock of its own, so calls on one loader must not overlap.
 */
#include "probe/drive_database_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "model/ata_health.h"
#include "settings/atomic_file.h"
#include "settings/bounded_file.h"
#include "settings/state_folder.h"

namespace korvane {

namespace {

// Debian's drivedb.h is 230 KB; a file this large is no drive database.
constexpr std::size_t kMaxDatabaseBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxCacheBytes = std::size_t{1} << 20;
// Answers kept in the cache file: more disk models than a machine has.
constexpr std::size_t kMaxCachedAnswers = 64;
// Compared whole, line end included, when the cache is read. A change to the order or form of the
// cached fields needs a new number here, or files in the old form would be read by the new rules.
constexpr std::string_view kCacheHeader = "korvane-drive-database-cache/1\n";

std::string number(unsigned long long value) {
    return std::to_string(value);
}

// What identifies one file's contents without reading them.
std::string identityOf(const std::filesystem::path& path, const struct stat* info) {
    // An absent file gets a line too, for example "/etc/smart_drivedb.h", a tab and "-". A file
    // that appears later therefore changes the identity and makes the cache stale.
    std::string text = path.string();
    text += '\t';
    if (info == nullptr) {
        return text + "-\n";
    }
    // Owner and mode belong here because trust depends on them: a chmod alone must be enough to
    // make cached answers invalid.
    text += number(info->st_dev) + ' ' + number(info->st_ino) + ' ' +
            number(static_cast<unsigned long long>(info->st_size)) + ' ' +
            number(static_cast<unsigned long long>(info->st_mtim.tv_sec)) + '.' +
            number(static_cast<unsigned long long>(info->st_mtim.tv_nsec)) + ' ' +
            number(info->st_uid) + ' ' + number(info->st_mode) + '\n';
    return text;
}

// The NUL keeps the pairs "AB", "C" and "A", "BC" apart, which plain joining would not. The cache
// writer splits at the first NUL, so this relies on model texts without one.
std::string key(std::string_view model, std::string_view firmware) {
    std::string text(model);
    text.push_back('\0');
    text.append(firmware);
    return text;
}

// The cache file's fields: "<length>:<bytes>" for texts, so that nothing in
// them needs escaping, and decimal numbers, each followed by one space or a
// line end.
void putText(std::string& out, std::string_view text) {
    // The length counts bytes, so "WDC" becomes "3:WDC " and the reader can step over spaces,
    // colons or line ends inside the text.
    out += number(text.size());
    out += ':';
    out += text;
    out += ' ';
}

// The order of the fields must stay the same as in CacheReader::match, which reads them by
// position. A null match is written as "- ", so "the database has no entry" is remembered as an
// answer too.
void putMatch(std::string& out, const DriveDatabaseMatch* match, const std::string& presets) {
    if (match == nullptr) {
        out += "- ";
        return;
    }
    out += "+ ";
    putText(out, match->family);
    putText(out, match->warning);
    out += match->namesFirmware ? "1 " : "0 ";
    putText(out, match->file);
    putText(out, match->version);
    out += number(match->line) + ' ';
    putText(out, presets);
}

// A cursor over text it does not own: the text must outlive the reader and the views it returns. A
// failed read may leave the position inside a field, so callers give up at the first failure. The
// position never passes the end of the text, which the substr calls rely on.
class CacheReader {
  public:
    explicit CacheReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ >= text_.size(); }

    // Moves on only when the text matches, so a caller can try one alternative after another at
    // the same place.
    bool literal(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected) {
            return false;
        }
        at_ += expected.size();
        return true;
    }

    std::optional<std::string_view> text() {
        const std::optional<std::size_t> length = count(':');
        // Compares with what is left instead of adding the length to the position, since a huge
        // length from a damaged file could wrap around in the sum.
        if (!length || *length > text_.size() - at_) {
            return std::nullopt;
        }
        const std::string_view value = text_.substr(at_, *length);
        at_ += *length;
        if (!literal(" ")) {
            return std::nullopt;
        }
        return value;
    }

    // A decimal number and the character written after it.
    std::optional<std::size_t> count(char after = ' ') {
        std::size_t value = 0;
        const char* start = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        // No digits, a sign, leading blanks or a number too large for size_t all make this fail.
        // The end is checked before the character is looked at, so a number cut off at the end of
        // the text is refused. In "3:WDC " with ':' expected, the value is 3 and the position
        // moves by 2, past the colon.
        const auto [stop, failure] = std::from_chars(start, end, value);
        if (failure != std::errc{} || stop == end || *stop != after) {
            return std::nullopt;
        }
        at_ += static_cast<std::size_t>(stop - start) + 1;
        return value;
    }

    // A match written by putMatch; the outer optional is whether it read.
    std::optional<std::optional<DriveDatabaseMatch>> match(DrivePresetsContext context) {
        // Three results are possible: an outer nullopt for malformed text, an empty inner optional
        // for "no entry", and a filled one for a match.
        if (literal("- ")) {
            return std::optional<DriveDatabaseMatch>();
        }
        if (!literal("+ ")) {
            return std::nullopt;
        }
        DriveDatabaseMatch match;
        const std::optional<std::string_view> family = text();
        // Each field is read only if the one before it was, so one test of the last field covers
        // the whole chain.
        const std::optional<std::string_view> warning = family ? text() : std::nullopt;
        bool firmware = false;
        // The assignment inside the condition sets the flag and counts as success when "1 " is
        // there; otherwise "0 " must follow, and anything else is malformed.
        if (!warning || !(literal("1 ") ? (firmware = true) : literal("0 "))) {
            return std::nullopt;
        }
        const std::optional<std::string_view> file = text();
        const std::optional<std::string_view> version = file ? text() : std::nullopt;
        const std::optional<std::size_t> line = version ? count() : std::nullopt;
        const std::optional<std::string_view> presets = line ? text() : std::nullopt;
        if (!presets) {
            return std::nullopt;
        }
        // Presets are cached as text and parsed again here. Text that no longer parses fails the
        // match, and with it the whole cache file.
        std::optional<DrivePresets> parsed = parseDrivePresets(*presets, context);
        if (!parsed) {
            return std::nullopt;
        }
        match.family = std::string(*family);
        match.warning = std::string(*warning);
        match.namesFirmware = firmware;
        match.file = std::string(*file);
        match.version = std::string(*version);
        match.line = *line;
        match.presets = std::move(*parsed);
        return std::optional<DriveDatabaseMatch>(std::move(match));
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The presets a match was made from, written back as smartctl presets.
std::string presetsText(const DrivePresets& presets) {
    // parseDrivePresets must be able to read this text back, as it is what the cache stores. ID
    // 194 with layout text L, name Temp and kind ssd gives "-v 194,L,Temp,SSD ".
    std::string text;
    for (const AtaAttributeDefinition& definition : presets.attributes) {
        text += "-v ";
        // ID 0 stands for the letter N in place of a number.
        text += definition.id == 0 ? std::string("N") : number(definition.id);
        text += ',';
        // A format kept as text in unknownFormat is written back unchanged and takes the place of
        // the layout.
        text += definition.unknownFormat.empty() ? valueLayoutText(definition.layout)
                                                 : definition.unknownFormat;
        if (!definition.name.empty()) {
            text += ',' + definition.name;
        }
        if (definition.onlyFor == AtaAttributeDefinition::DriveKind::hdd) {
            text += ",HDD";
        } else if (definition.onlyFor == AtaAttributeDefinition::DriveKind::ssd) {
            text += ",SSD";
        }
        text += ' ';
    }
    for (const std::string& bug : presets.firmwareBugs) {
        text += "-F " + bug + ' ';
    }
    return text;
}

}  // namespace

std::optional<NamedDriveDatabase> NamedDriveDatabase::fromArgument(std::string_view argument) {
    NamedDriveDatabase named;
    // Only one plus sign is taken off, so "++x" names the file "+x". The test for an empty text
    // comes afterwards, so a lone "+" gives nothing, just as "" does.
    if (!argument.empty() && argument.front() == '+') {
        named.beforeSystem = true;
        argument.remove_prefix(1);
    }
    if (argument.empty()) {
        return std::nullopt;
    }
    named.file = std::filesystem::path(argument);
    return named;
}

std::optional<unsigned long> driveDatabaseRevision(std::string_view text) {
    constexpr std::string_view kId = "$Id: drivedb.h ";
    // Only the search is limited to the first 64 KiB; the number after the marker is parsed
    // against the end of the full text. In "$Id: drivedb.h 5319 " parsing stops at the space and
    // gives 5319.
    const std::size_t at = text.substr(0, 64 * 1024).find(kId);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const char* start = text.data() + at + kId.size();
    unsigned long revision = 0;
    const auto [stop, failure] = std::from_chars(start, text.data() + text.size(), revision);
    if (failure != std::errc{} || stop == start) {
        return std::nullopt;
    }
    return revision;
}

DriveDatabaseLoader::DriveDatabaseLoader(DriveDatabasePlaces places,
                                         std::optional<NamedDriveDatabase> named,
                                         std::optional<std::filesystem::path> cacheFile)
    : places_(std::move(places)), named_(std::move(named)), cacheFile_(std::move(cacheFile)) {}

DriveDatabaseLoader::~DriveDatabaseLoader() = default;

// Looks at the files without reading them: which exist, which may be
// trusted, and what identifies them for the cache.
void DriveDatabaseLoader::chooseFiles() {
    // Set once and not reset, so the choice of files and their identity hold for the life of the
    // loader.
    chosen_ = true;
    std::vector<Candidate> candidates;
    // Adds one candidate for every path, even a missing or refused one, because readDatabase finds
    // the files by their position in the list.
    auto look = [&](const std::filesystem::path& path, bool system) {
        Candidate candidate;
        candidate.path = path;
        // stat follows symbolic links, so type, owner and mode are those of the file a link leads
        // to.
        if (::stat(path.c_str(), &candidate.info) != 0) {
            const int error = errno;
            // A file that does not exist is normal and gives no warning; other errors do.
            if (error != ENOENT && error != ENOTDIR) {
                warnings_.push_back("drive database " + path.string() + ": " + errorText(error) +
                                    "; not read");
            }
            identity_ += identityOf(path, nullptr);
            candidates.push_back(std::move(candidate));
            return;
        }
        candidate.present = true;
        // Added before the trust checks, so a refused file is part of the identity as well, and
        // correcting its owner or mode makes the cache stale.
        identity_ += identityOf(path, &candidate.info);
        std::string problem;
        // This check holds for a named file too; the owner and mode checks below are for the
        // system's files alone.
        if (!S_ISREG(candidate.info.st_mode)) {
            problem = "it is " + std::string(kindOfNonFile(candidate.info.st_mode));
        } else if (system && candidate.info.st_uid != places_.owner) {
            problem = "not owned by root";
        } else if (system && (candidate.info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            problem = "others may write it";
        }
        if (problem.empty()) {
            candidate.trusted = true;
        } else {
            warnings_.push_back("drive database " + path.string() + ": " + problem + "; not read");
        }
        candidates.push_back(std::move(candidate));
    };
    if (named_) {
        look(named_->file, false);
    }
    // The list ends up with three candidates when no file is named, four for "+FILE" and one for
    // plain "FILE".
    if (!named_ || named_->beforeSystem) {
        look(places_.local, true);
        look(places_.packaged, true);
        look(places_.updated, true);
    }

    candidates_ = std::move(candidates);
}

// Reads a file that was found trusted; nothing with a warning when it cannot
// be read or is no longer the file that was looked at.
std::optional<std::string> DriveDatabaseLoader::readTrusted(Candidate& candidate) {
    // No warning here: chooseFiles has already given one where it was due.
    if (!candidate.trusted) {
        return std::nullopt;
    }
    const BoundedFileRead file = readBoundedFile(candidate.path, kMaxDatabaseBytes);
    if (file.outcome != BoundedFileRead::Outcome::read) {
        warnings_.push_back("drive database " + candidate.path.string() + ": " +
                            describeFailedRead(file, kMaxDatabaseBytes) + "; not read");
        return std::nullopt;
    }
    // The path is opened again after the earlier look, so it may lead to another file by now. Its
    // device, inode, owner and mode must still be those that passed the checks.
    if (file.file.st_ino != candidate.info.st_ino || file.file.st_dev != candidate.info.st_dev ||
        file.file.st_uid != candidate.info.st_uid || file.file.st_mode != candidate.info.st_mode) {
        warnings_.push_back("drive database " + candidate.path.string() +
                            ": replaced while being read; not read");
        return std::nullopt;
    }
    // Takes over the facts found at reading, so that readDatabase compares the change times of the
    // contents it really has.
    candidate.info = file.file;
    return file.text;
}

void DriveDatabaseLoader::readDatabase() {
    databaseRead_ = true;
    std::vector<DriveDatabaseText> texts;
    std::size_t next = 0;
    if (named_) {
        if (std::optional<std::string> text = readTrusted(candidates_[next])) {
            texts.push_back({candidates_[next].path.string(), std::move(*text)});
        }
        ++next;
    }
    // True for three candidates with next at 0 and for four with next at 1; false for a single
    // named file, where 1 + 3 is more than 1.
    if (next + 3 <= candidates_.size()) {
        Candidate& local = candidates_[next];
        Candidate& packaged = candidates_[next + 1];
        Candidate& updated = candidates_[next + 2];
        if (std::optional<std::string> text = readTrusted(local)) {
            texts.push_back({local.path.string(), std::move(*text)});
        }
        // Both are read before one is chosen, since the revisions stand inside the texts.
        std::optional<std::string> packagedText = readTrusted(packaged);
        std::optional<std::string> updatedText = readTrusted(updated);
        // The newer of the two: the higher revision when both name one, else
        // the later change; update-smart-drivedb's copy on a tie.
        bool useUpdated = updatedText.has_value();
        if (packagedText && updatedText) {
            const std::optional<unsigned long> packagedRevision =
                driveDatabaseRevision(*packagedText);
            const std::optional<unsigned long> updatedRevision =
                driveDatabaseRevision(*updatedText);
            if (packagedRevision && updatedRevision) {
                // With packaged 5319 and updated 5400 the updated copy wins; with 5319 in both it
                // wins as well.
                useUpdated = *updatedRevision >= *packagedRevision;
            } else {
                const timespec& a = packaged.info.st_mtim;
                const timespec& b = updated.info.st_mtim;
                useUpdated =
                    b.tv_sec > a.tv_sec || (b.tv_sec == a.tv_sec && b.tv_nsec >= a.tv_nsec);
            }
        }
        if (useUpdated) {
            texts.push_back({updated.path.string(), std::move(*updatedText)});
        } else if (packagedText) {
            texts.push_back({packaged.path.string(), std::move(*packagedText)});
        }
    }
    fileNames_.clear();
    for (const DriveDatabaseText& text : texts) {
        // The names are copied before the texts are moved into the database below. They replace
        // any list taken over from the cache file.
        fileNames_.push_back(text.name);
    }
    if (!texts.empty()) {
        database_ = std::make_unique<DriveDatabase>(std::move(texts));
        if (const DriveDatabaseMatch* defaults = database_->defaults()) {
            // A copy with shared ownership, so the answers can hold the defaults without pointing
            // into the database.
            defaults_ = std::make_shared<const DriveDatabaseMatch>(*defaults);
        }
    }
}

void DriveDatabaseLoader::readCache() {
    // Set before any check, so a missing or refused cache file is not tried again.
    cacheRead_ = true;
    if (!cacheFile_) {
        return;
    }
    const BoundedFileRead file = readBoundedFile(*cacheFile_, kMaxCacheBytes);
    // Only this user's own cache: another's could change how disks are judged.
    if (file.outcome != BoundedFileRead::Outcome::read || file.file.st_uid != ::geteuid() ||
        (file.file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return;
    }
    // Everything is gathered in local variables and stored only at the end, so a single malformed
    // field drops the whole cache and never leaves half of it in use.
    CacheReader reader(file.text);
    std::map<std::string, Answer> answers;
    std::vector<std::string> names;
    if (!reader.literal(kCacheHeader) || !reader.literal("identity ")) {
        return;
    }
    const std::optional<std::string_view> identity = reader.text();
    // One file added, removed or changed since the cache was written makes the texts differ, and
    // all cached answers are then ignored.
    if (!identity || *identity != identity_ || !reader.literal("\nfiles ")) {
        return;
    }
    const std::optional<std::size_t> fileCount = reader.count();
    // Four is the most files chooseFiles looks at. The list written by readDatabase has three at
    // most, as only one of the packaged and updated copies is used.
    if (!fileCount || *fileCount > 4) {
        return;
    }
    for (std::size_t i = 0; i < *fileCount; ++i) {
        const std::optional<std::string_view> name = reader.text();
        if (!name) {
            return;
        }
        names.emplace_back(*name);
    }
    if (!reader.literal("\ndefaults ")) {
        return;
    }
    auto defaults = reader.match(DrivePresetsContext::defaults);
    if (!defaults || !reader.literal("\n")) {
        return;
    }
    // The outer optional was checked above; the inner one tells whether the database had defaults.
    // All cached answers share this one object.
    const std::shared_ptr<const DriveDatabaseMatch> shared =
        *defaults ? std::make_shared<const DriveDatabaseMatch>(std::move(**defaults)) : nullptr;
    while (!reader.atEnd()) {
        if (!reader.literal("answer ")) {
            return;
        }
        const std::optional<std::string_view> model = reader.text();
        const std::optional<std::string_view> firmware = model ? reader.text() : std::nullopt;
        auto entry = firmware ? reader.match(DrivePresetsContext::drive) : std::nullopt;
        if (!entry || !reader.literal("\n")) {
            return;
        }
        // The resolved knowledge is not cached; it starts empty and is put together when first
        // asked for. If a key comes twice, the later answer stays.
        answers[key(*model, *firmware)] = Answer{std::move(*entry), shared, {}};
    }
    cached_ = std::move(answers);
    cachedFiles_ = std::move(names);
}

void DriveDatabaseLoader::writeCache() {
    // Only into a folder of this user's own, as the other state files: root
    // run with a user's environment (sudo -E) writes nothing there.
    if (!cacheFile_ || checkStateFolder(cacheFile_->parent_path(), FolderUse::write, ::geteuid())) {
        return;
    }
    std::string text(kCacheHeader);
    text += "identity ";
    putText(text, identity_);
    text += "\nfiles " + number(fileNames_.size()) + ' ';
    for (const std::string& name : fileNames_) {
        putText(text, name);
    }
    text += "\ndefaults ";
    putMatch(text, defaults_.get(), defaults_ ? presetsText(defaults_->presets) : std::string());
    text += '\n';
    std::size_t written = 0;
    // The map runs in key order, so beyond 64 answers it is the place in that order that decides
    // what is written, not how recent an answer is.
    for (const auto& [lookup, answer] : answers_) {
        if (++written > kMaxCachedAnswers) {
            break;
        }
        // Undoes key(): the model is what stands before the first NUL, the firmware what follows
        // it.
        const std::size_t split = lookup.find('\0');
        text += "answer ";
        putText(text, std::string_view(lookup).substr(0, split));
        putText(text, std::string_view(lookup).substr(split + 1));
        putMatch(text, answer.entry ? &*answer.entry : nullptr,
                 answer.entry ? presetsText(answer.entry->presets) : "");
        text += '\n';
    }
    AtomicReplaceOptions options;
    options.temporaryName = {"", ".tmp-"};
    // Readable and writable by the owner alone, which also meets the mode check in readCache.
    options.mode = 0600;
    // A cache that cannot be written costs the next run a reading, nothing more.
    (void)replaceFileAtomically(*cacheFile_, text, options);
}

// The reference stays valid while the loader lives, because map nodes do not move when others are
// added and no answer is removed.
DriveDatabaseLoader::Answer& DriveDatabaseLoader::answerFor(std::string_view model,
                                                            std::string_view firmware) {
    const std::string lookup = key(model, firmware);
    if (const auto known = answers_.find(lookup); known != answers_.end()) {
        // Reports false even for an answer that first came from the cache file, since this time it
        // came from memory.
        lastFromCache_ = false;
        return known->second;
    }
    if (!chosen_) {
        chooseFiles();
    }
    // Needs the identity made by chooseFiles. Once the database has been read, the cache file has
    // nothing more to give.
    if (!cacheRead_ && !databaseRead_) {
        readCache();
    }
    if (!databaseRead_) {
        if (const auto cached = cached_.find(lookup); cached != cached_.end()) {
            lastFromCache_ = true;
            fileNames_ = cachedFiles_;
            // Moves the map node itself from one map to the other, so the answer is not copied and
            // is no longer in cached_.
            return answers_.insert(cached_.extract(cached)).position->second;
        }
        readDatabase();
        // What the cache file held for other drives stays, now that the
        // database says the same.
        answers_.merge(cached_);
        cached_.clear();
    }
    lastFromCache_ = false;
    Answer answer;
    // Without a database the answer stays empty but is kept all the same, so the same drive does
    // not start another search.
    if (database_) {
        answer.entry = database_->lookup(model, firmware);
        answer.defaults = defaults_;
        for (std::string& warning : database_->takeWarnings()) {
            warnings_.push_back(std::move(warning));
        }
    }
    Answer& kept = answers_.emplace(lookup, std::move(answer)).first->second;
    // Runs after the new answer was stored, so the file includes it. The whole file is written
    // anew for each model and firmware not known before.
    writeCache();
    return kept;
}

AtaDriveKnowledge DriveDatabaseLoader::knowledgeOf(
    std::string_view model, std::string_view firmware, AtaDriveKind kind,
    std::span<const AtaAttributeDefinition> builtIn) {
    Answer& answer = answerFor(model, firmware);
    // The kind is used as an index into three places; at() throws for a value outside them.
    std::optional<AtaDriveKnowledge>& resolved = answer.resolved.at(static_cast<std::size_t>(kind));
    if (!resolved) {
        // Done once for each model, firmware and kind; later calls return a copy of the kept
        // result.
        resolved = resolveDriveKnowledge(builtIn, answer.defaults.get(), answer.entry,
                                         lookupAtaFacts(model, firmware), kind);
    }
    return *resolved;
}

std::vector<std::string> DriveDatabaseLoader::files() {
    return fileNames_;
}

std::optional<std::filesystem::path> driveDatabaseCacheFile() {
    const std::optional<std::filesystem::path> folder = cacheFolderFromEnvironment();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "drive-database";
}

DriveKnowledgeLookup driveKnowledgeLookup(std::shared_ptr<DriveDatabaseLoader> loader,
                                          std::function<void(const std::string&)> onWarning) {
    // The lambda shares ownership of the loader and so keeps it alive. The built-in table is
    // fetched once here, so each call passes the same one, as knowledgeOf requires.
    return [loader = std::move(loader), onWarning = std::move(onWarning),
            builtIn = ataBuiltInDefinitions()](std::string_view model, std::string_view firmware,
                                               AtaDriveKind kind) {
        AtaDriveKnowledge knowledge = loader->knowledgeOf(model, firmware, kind, builtIn);
        // The warnings are taken even when there is no handler, so they do not pile up in the
        // loader.
        for (const std::string& warning : loader->takeWarnings()) {
            if (onWarning) {
                onWarning(warning);
            }
        }
        return knowledge;
    };
}

std::vector<std::string> DriveDatabaseLoader::takeWarnings() {
    std::vector<std::string> taken = std::move(warnings_);
    // A vector that was moved from has no guaranteed contents, so it is emptied explicitly;
    // otherwise old warnings could be given twice.
    warnings_.clear();
    return taken;
}

}  // namespace korvane
