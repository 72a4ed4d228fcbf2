/*
 * Reads drive database files written as C initialisers and finds the entry whose patterns match a
 * disk's model and firmware. Text flows from the lexer, which yields tokens as spans, through the
 * entry reader, which groups five strings into an entry, to the slots of each file, where patterns
 * and presets are compiled and parsed on first need and the outcome is remembered. Lookups, the
 * search for defaults and the full check pull entries through the same slots, so an entry is read
 * once for all of them. Warnings gather in the shared state until they are taken.
 */
#include "model/drive_database.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <utility>

#include "model/extended_regex.h"

namespace korvane {

namespace {

// Past this many warnings in one file the rest are counted in one line: a
// hostile file full of faults says so without flooding the output.
constexpr std::size_t kMaxWarningsPerFile = 50;
// The longest "-v" argument smartctl takes, and its name and format parts.
constexpr std::size_t kMaxOptionArgument = 80;
constexpr std::size_t kMaxAttributeName = 32;
// The steps one lookup may take through the automata of a file's patterns,
// compiling them included.
constexpr std::size_t kLookupWork = std::size_t{64} << 20;

// What compiling a pattern may cost at most, in the same steps.
std::size_t compileCost(std::string_view pattern) {
    // The cost grows in a straight line: a pattern of 20 bytes costs 20 * (kStatesPerByte + 1) +
    // kStatesAtLeast. lookup takes this off its budget before it compiles, so a pattern that costs
    // too much is refused without the work being done.
    return pattern.size() * (ExtendedRegex::kStatesPerByte + 1) + ExtendedRegex::kStatesAtLeast;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string lineText(std::size_t line) {
    return std::to_string(line);
}

// smartctl's old "-v" arguments and the new ones they stand for.
struct OldVendorOption {
    std::string_view old;
    std::string_view current;
};
// An argument is replaced only when it equals the old text as a whole: "9,minutes" becomes
// "9,min2hour,Power_On_Minutes" and is then split like any new one, while "9,minutes,Name" stays
// as it is. The swap happens before the checks, so a text on the right must itself pass them.
constexpr std::array<OldVendorOption, 14> kOldVendorOptions = {{
    {"9,halfminutes", "9,halfmin2hour,Power_On_Half_Minutes"},
    {"9,minutes", "9,min2hour,Power_On_Minutes"},
    {"9,seconds", "9,sec2hour,Power_On_Seconds"},
    {"9,temp", "9,tempminmax,Temperature_Celsius"},
    {"192,emergencyretractcyclect", "192,raw48,Emerg_Retract_Cycle_Ct"},
    {"193,loadunload", "193,raw24/raw24"},
    {"194,10xCelsius", "194,temp10x,Temperature_Celsius_x10"},
    {"194,unknown", "194,raw48,Unknown_Attribute"},
    {"197,increasing", "197,raw48+,Total_Pending_Sectors"},
    {"198,offlinescanuncsectorct", "198,raw48,Offline_Scan_UNC_SectCt"},
    {"198,increasing", "198,raw48+,Total_Offl_Uncorrectabl"},
    {"200,writeerrorcount", "200,raw48,Write_Error_Count"},
    {"201,detectedtacount", "201,raw48,Detected_TA_Count"},
    {"220,temp", "220,tempminmax,Temperature_Celsius"},
}};

constexpr std::array<std::string_view, 6> kFirmwareBugs = {"none",     "nologdir", "samsung",
                                                           "samsung2", "samsung3", "xerrorlba"};

// "ID,FORMAT[,NAME[,HDD|SSD]]" or "N,FORMAT[,NAME]".
bool parseAttributeOption(std::string_view argument, DrivePresetsContext context,
                          AtaAttributeDefinition& into, std::string& error) {
    for (const OldVendorOption& option : kOldVendorOptions) {
        if (argument == option.old) {
            argument = option.current;
            break;
        }
    }
    auto fail = [&](std::string_view what) {
        error = std::string(what) + " in -v " + std::string(argument);
        return false;
    };
    std::array<std::string_view, 4> fields;
    std::size_t count = 0;
    std::string_view rest = argument;
    // Splits at commas into at most four fields: "9,min2hour,Power_On_Minutes" ends with count 3.
    // The test for a full array stands before the write, so a fifth field is refused and not
    // stored past the end. A trailing comma makes an empty last field, which the checks below
    // refuse.
    while (true) {
        const std::size_t comma = rest.find(',');
        if (count == fields.size()) {
            return fail("too many fields");
        }
        fields[count++] = rest.substr(0, comma);
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (count < 2 || fields[1].empty()) {
        return fail("no format");
    }
    // N names no single number and is kept as id 0, which cannot clash with a numbered attribute
    // because those run from 1 to 255.
    if (fields[0] == "N") {
        into.id = 0;
        if (count > 3) {
            return fail("too many fields");
        }
    } else {
        unsigned id = 0;
        const auto [end, failure] =
            std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), id);
        // The whole field must be the number: from_chars stops at the x of "19x", which leaves end
        // short of the field's end, and it reports an error for an empty field or a number too
        // large for unsigned. "300" parses but fails the range test, which has to come before the
        // cast to eight bits, where 300 would become 44.
        if (failure != std::errc{} || end != fields[0].data() + fields[0].size() || id < 1 ||
            id > 255) {
            return fail("attribute number not from 1 to 255");
        }
        into.id = static_cast<std::uint8_t>(id);
    }
    if (fields[1].size() > kMaxAttributeName) {
        return fail("format too long");
    }
    // A format Korvane does not know (a newer smartmontools may add some) is
    // kept as written: the attribute is shown raw and never judged.
    const std::optional<AtaValueLayout> layout = parseValueLayout(fields[1]);
    into.unknownFormat.clear();
    if (!layout) {
        const bool printable = std::all_of(fields[1].begin(), fields[1].end(),
                                           [](char c) { return c > 0x20 && c < 0x7F; });
        if (!printable) {
            return fail("format not printable");
        }
        into.unknownFormat = std::string(fields[1]);
    }
    if (context == DrivePresetsContext::defaults && fields[1].find(':') != std::string_view::npos) {
        return fail("a byte order in the DEFAULT entry");
    }
    into.layout = layout.value_or(AtaValueLayout{});
    into.name.clear();
    into.onlyFor = AtaAttributeDefinition::DriveKind::any;
    if (count >= 3) {
        if (fields[2].empty() || fields[2].size() > kMaxAttributeName) {
            return fail("attribute name empty or longer than 32");
        }
        into.name = std::string(fields[2]);
    }
    // Only the DEFAULT entry may tie a definition to one type of drive, as in "9,raw48,Name,SSD";
    // without the fourth field onlyFor stays any.
    if (count == 4) {
        if (context != DrivePresetsContext::defaults || into.id == 0) {
            return fail("HDD or SSD outside the DEFAULT entry");
        }
        if (fields[3] == "HDD") {
            into.onlyFor = AtaAttributeDefinition::DriveKind::hdd;
        } else if (fields[3] == "SSD") {
            into.onlyFor = AtaAttributeDefinition::DriveKind::ssd;
        } else {
            return fail("neither HDD nor SSD");
        }
    }
    return true;
}

// Where one field's text is in the file: one literal without escapes is
// used where it stands; anything else (adjacent literals, escapes) is decoded
// when asked for.
struct FieldSpan {
    std::size_t rawBegin = 0;  // the first quote
    std::size_t rawEnd = 0;    // past the last closing quote
    bool simple = true;

    // Meant for a span with simple set, which begins and ends on a quote. For "ab" at offset 10,
    // rawBegin is 10 and rawEnd 14, so this gives 2 bytes from offset 11. The view lives only as
    // long as the text. A default span, with rawEnd 0, would make the length wrap around.
    std::string_view plain(std::string_view text) const {
        return text.substr(rawBegin + 1, rawEnd - rawBegin - 2);
    }
};

// The bytes that end a run of plain string content.
constexpr std::array<bool, 256> kStringStops = [] {
    std::array<bool, 256> stops{};
    stops[static_cast<unsigned char>('"')] = true;
    stops[static_cast<unsigned char>('\\')] = true;
    stops[static_cast<unsigned char>('\n')] = true;
    stops[0] = true;
    return stops;
}();

// The lexer of the C initialiser format: braces, commas and string literals
// (adjacent ones joined), with C comments between them.
class DrivedbLexer {
  public:
    enum class Kind { open, close, comma, string, end, error };
    struct Token {
        Kind kind = Kind::end;
        std::size_t line = 1;
        FieldSpan span;       // a string
        std::string problem;  // an error
    };

    explicit DrivedbLexer(std::string_view text) : text_(text) {}

    // Gives one token and moves past it; at the end of the text it goes on giving end, so a caller
    // may ask again. The line is taken after blanks and comments are skipped, so it is the one the
    // token starts on, even for a string that spans several.
    Token next() {
        Token token;
        skipSpaceAndComments();
        token.line = line_;
        if (at_ >= text_.size()) {
            // An unclosed comment swallows the rest of the text, so it is reported once in place
            // of the end; clearing the flag lets the next call return the real end.
            token.kind = commentOpen_ ? Kind::error : Kind::end;
            if (commentOpen_) {
                token.problem = "comment not closed";
                commentOpen_ = false;
            }
            return token;
        }
        const char c = text_[at_];
        switch (c) {
            case '{':
                ++at_;
                token.kind = Kind::open;
                return token;
            case '}':
                ++at_;
                token.kind = Kind::close;
                return token;
            case ',':
                ++at_;
                token.kind = Kind::comma;
                return token;
            case '"':
                readStrings(token, nullptr);
                return token;
            default:
                token.kind = Kind::error;
                token.problem = c == '\0' ? "a NUL byte outside a string"
                                          : "unexpected character outside a string";
                skipLine();
                return token;
        }
    }

    // The text of a string token read before, literals joined and escapes
    // applied; the span was checked when it was read, so this cannot fail.
    static std::string decode(std::string_view text, const FieldSpan& span) {
        if (span.simple) {
            return std::string(span.plain(text));
        }
        // Runs a second lexer over just this span, so the end of the span ends the reading. Blanks
        // and comments between joined literals are skipped as before: "ab" "c" gives abc. The line
        // count of this lexer starts at 1 and means nothing here.
        DrivedbLexer lexer(text.substr(span.rawBegin, span.rawEnd - span.rawBegin));
        Token token;
        std::string value;
        lexer.skipSpaceAndComments();
        lexer.readStrings(token, &value);
        return value;
    }

  private:
    // Stops on the newline and does not pass it, because skipSpaceAndComments counts a line when
    // it meets one; stepping over it here would leave later line numbers one short.
    void skipLine() {
        const void* newline = std::memchr(text_.data() + at_, '\n', text_.size() - at_);
        at_ = newline == nullptr
                  ? text_.size()
                  : static_cast<std::size_t>(static_cast<const char*>(newline) - text_.data());
    }

    void skipSpaceAndComments() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (c == ' ' || isSpace(c)) {
                ++at_;
                while (at_ < text_.size() && text_[at_] == ' ') {
                    ++at_;  // indentation
                }
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
                skipLine();
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
                at_ += 2;
                bool closed = false;
                while (at_ < text_.size()) {
                    if (text_[at_] == '\n') {
                        ++line_;
                    } else if (text_[at_] == '*' && at_ + 1 < text_.size() &&
                               text_[at_ + 1] == '/') {
                        at_ += 2;
                        closed = true;
                        break;
                    }
                    ++at_;
                }
                if (!closed) {
                    // Only a flag is set, since the caller may be readStrings looking past a
                    // finished literal; that string is still returned, and next reports the
                    // comment on the following call.
                    commentOpen_ = true;
                }
            } else {
                return;
            }
        }
    }

    // One literal and the ones that follow it; at_ on the quote. With a
    // value, the decoded text is appended to it.
    void readStrings(Token& token, std::string* value) {
        token.kind = Kind::string;
        token.span.rawBegin = at_;
        std::size_t length = 0;
        bool first = true;
        while (true) {
            if (!readOneString(token, value, length)) {
                token.kind = Kind::error;
                return;
            }
            token.span.rawEnd = at_;
            if (!first) {
                token.span.simple = false;
            }
            first = false;
            skipSpaceAndComments();
            if (at_ >= text_.size() || text_[at_] != '"') {
                return;
            }
        }
    }

    bool fail(Token& token, std::string message) {
        token.problem = std::move(message);
        skipLine();
        return false;
    }

    bool readOneString(Token& token, std::string* value, std::size_t& length) {
        ++at_;  // the opening quote
        while (true) {
            const std::size_t runStart = at_;
            // Most literals hold no escape: find the closing quote at once and
            // look for what may not come before it.
            const void* quote = std::memchr(text_.data() + at_, '"', text_.size() - at_);
            const std::size_t end =
                quote == nullptr
                    ? text_.size()
                    : static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data());
            const std::string_view run = text_.substr(at_, end - at_);
            // The quote found may be an escaped one. In "a\"b" it is the quote after the
            // backslash, so the run holds a backslash and the loop below walks only that far; the
            // escape is then taken as a pair and the next round finds the real end. Without this
            // test the literal would close at the escaped quote.
            if (std::memchr(run.data(), '\\', run.size()) == nullptr &&
                std::memchr(run.data(), '\n', run.size()) == nullptr &&
                std::memchr(run.data(), '\0', run.size()) == nullptr) {
                at_ = end;
            } else {
                while (at_ < text_.size() &&
                       !kStringStops[static_cast<unsigned char>(text_[at_])]) {
                    ++at_;
                }
            }
            length += at_ - runStart;
            if (value != nullptr) {
                value->append(text_.substr(runStart, at_ - runStart));
            }
            if (length > DriveDatabase::kMaxStringBytes) {
                return fail(token, "string longer than " +
                                       std::to_string(DriveDatabase::kMaxStringBytes) + " bytes");
            }
            if (at_ >= text_.size()) {
                return fail(token, "string not closed");
            }
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\n') {
                return fail(token, "string not closed on its line");
            }
            if (c == '\0') {
                return fail(token, "a NUL byte in a string");
            }
            // A backslash.
            token.span.simple = false;
            if (at_ + 1 >= text_.size()) {
                return fail(token, "string not closed");
            }
            const char escaped = text_[at_ + 1];
            at_ += 2;
            ++length;
            switch (escaped) {
                case 'n':
                    if (value != nullptr) {
                        value->push_back('\n');
                    }
                    break;
                case '\\':
                case '"':
                    if (value != nullptr) {
                        value->push_back(escaped);
                    }
                    break;
                case '\n':
                    // This newline lies inside a literal, where skipSpaceAndComments does not see
                    // it, so it is counted here. It adds nothing to the text, so the byte counted
                    // above is taken back.
                    ++line_;  // a line continued
                    --length;
                    break;
                default:
                    return fail(token, std::string("unknown escape \\") +
                                           (escaped >= 0x20 && escaped < 0x7F ? escaped : '?'));
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    bool commentOpen_ = false;
};

// The order matters: "$Id" must be tested before the bare "$", or a version line would be classed
// as ignored. A family that carries none of these marks is a drive, an empty one included.
DriveDatabaseEntry::Kind kindOf(std::string_view family) {
    if (family.starts_with("VERSION:") || family.starts_with("$Id")) {
        return DriveDatabaseEntry::Kind::version;
    }
    if (family == "DEFAULT") {
        return DriveDatabaseEntry::Kind::defaults;
    }
    if (family.starts_with("USB:")) {
        return DriveDatabaseEntry::Kind::usb;
    }
    if (family.starts_with("$")) {
        return DriveDatabaseEntry::Kind::ignored;
    }
    return DriveDatabaseEntry::Kind::drive;
}

// The order is that of the five strings in an entry, since readEntry stores the string it meets at
// position i in fields[i].
enum Field : std::size_t { kFamily, kModel, kFirmware, kWarning, kPresets, kFieldCount };

// An entry of the right shape, as spans of the file's text.
struct RawEntry {
    std::size_t line = 0;
    std::array<FieldSpan, kFieldCount> fields;
};

// Reads entries one at a time; an entry that breaks the format is skipped
// up to the next "{" with one warning.
class EntryReader {
  public:
    EntryReader(std::string_view text, std::string_view name) : lexer_(text), name_(name) {}

    std::optional<RawEntry> next(std::vector<std::string>& warnings) {
        while (true) {
            DrivedbLexer::Token token = take();
            if (token.kind == DrivedbLexer::Kind::end) {
                finish(warnings);
                return std::nullopt;
            }
            // One comma is allowed after a good entry; a second one, or one before the first
            // entry, falls through to the warning below. After a broken entry none is expected,
            // because skipping to the next brace has dropped it.
            if (token.kind == DrivedbLexer::Kind::comma && afterEntry_) {
                afterEntry_ = false;
                continue;
            }
            if (token.kind != DrivedbLexer::Kind::open) {
                warn(warnings, token.line,
                     (token.kind == DrivedbLexer::Kind::error
                          ? token.problem
                          : std::string("text outside an entry")) +
                         "; skipped to the next entry",
                     false);
                skipToOpen();
                continue;
            }
            if (afterEntry_) {
                warn(warnings, token.line, "no comma after the entry before", false);
            }
            afterEntry_ = false;
            if (std::optional<RawEntry> entry = readEntry(token.line, warnings)) {
                afterEntry_ = true;
                return entry;
            }
        }
    }

    // Counts a fault found later (a pattern, the presets) against this file.
    void warnLater(std::vector<std::string>& warnings, std::size_t line,
                   const std::string& message) {
        warn(warnings, line, message);
    }
    // A line that is not about one entry, and so not held back by the bound.
    void note(std::vector<std::string>& warnings, std::size_t line,
              const std::string& message) const {
        warnings.push_back(name_ + ":" + lineText(line) + ": " + message);
    }

  private:
    DrivedbLexer::Token take() {
        if (held_) {
            DrivedbLexer::Token token = std::move(*held_);
            held_.reset();
            return token;
        }
        return lexer_.next();
    }

    // Drops tokens up to the next "{", which is kept for the next entry.
    void skipToOpen() {
        // Reads from the lexer directly, which is right only while held_ is empty; both callers
        // have just taken their token, so it is. Errors met on the way are dropped, so one broken
        // stretch gives one warning. An end is held too, for next to find.
        while (true) {
            DrivedbLexer::Token token = lexer_.next();
            if (token.kind == DrivedbLexer::Kind::open || token.kind == DrivedbLexer::Kind::end) {
                held_ = std::move(token);
                return;
            }
        }
    }

    std::optional<RawEntry> readEntry(std::size_t line, std::vector<std::string>& warnings) {
        RawEntry entry;
        entry.line = line;
        // The opening brace is already taken. Each round takes a string and what follows it: a
        // comma leads on to the next field, and after the fifth a closing brace is required, with
        // one comma allowed before it. A brace straight after the fourth string gives "no comma
        // after field 4".
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            DrivedbLexer::Token token = take();
            if (token.kind != DrivedbLexer::Kind::string) {
                return broken(warnings, token,
                              "field " + std::to_string(i + 1) + " of 5 is not a string");
            }
            entry.fields[i] = token.span;
            token = take();
            const bool last = i + 1 == kFieldCount;
            if (token.kind == DrivedbLexer::Kind::comma) {
                if (last) {
                    token = take();  // a trailing comma, as C allows
                } else {
                    continue;
                }
            }
            if (!last || token.kind != DrivedbLexer::Kind::close) {
                return broken(warnings, token,
                              last ? std::string("more than 5 fields or no closing brace")
                                   : "no comma after field " + std::to_string(i + 1));
            }
        }
        return entry;
    }

    std::optional<RawEntry> broken(std::vector<std::string>& warnings, DrivedbLexer::Token& token,
                                   std::string what) {
        warn(warnings, token.line,
             token.kind == DrivedbLexer::Kind::error ? token.problem : std::move(what));
        // An opening brace in the wrong place is taken as the start of the next entry, so an entry
        // that lacks its closing brace does not cost the one after it.
        if (token.kind == DrivedbLexer::Kind::open || token.kind == DrivedbLexer::Kind::end) {
            held_ = std::move(token);
        } else {
            skipToOpen();
        }
        return std::nullopt;
    }

    void warn(std::vector<std::string>& warnings, std::size_t line, const std::string& message,
              bool skipped = true) {
        // Counting goes on past the bound so that finish can give the rest: with 53 faults, 50 are
        // listed and the closing line says 3 more.
        if (++warned_ <= kMaxWarningsPerFile) {
            warnings.push_back(name_ + ":" + lineText(line) + ": " + message +
                               (skipped ? "; entry skipped" : ""));
        }
    }

    void finish(std::vector<std::string>& warnings) {
        if (warned_ > kMaxWarningsPerFile && !finished_) {
            warnings.push_back(name_ + ": " + std::to_string(warned_ - kMaxWarningsPerFile) +
                               " more faults not listed");
        }
        finished_ = true;
    }

    DrivedbLexer lexer_;
    std::string name_;
    std::optional<DrivedbLexer::Token> held_;
    bool afterEntry_ = false;
    std::size_t warned_ = 0;
    bool finished_ = false;
};

DriveDatabaseEntry decodeEntry(std::string_view text, const RawEntry& raw) {
    DriveDatabaseEntry entry;
    entry.family = DrivedbLexer::decode(text, raw.fields[kFamily]);
    entry.kind = kindOf(entry.family);
    entry.modelPattern = DrivedbLexer::decode(text, raw.fields[kModel]);
    entry.firmwarePattern = DrivedbLexer::decode(text, raw.fields[kFirmware]);
    entry.warning = DrivedbLexer::decode(text, raw.fields[kWarning]);
    entry.presets = DrivedbLexer::decode(text, raw.fields[kPresets]);
    entry.line = raw.line;
    return entry;
}

// Gives the second field as written: "194,tempminmax,Name" gives tempminmax, and the old
// "193,loadunload" gives loadunload, not the format it stands for. Without a comma the result is
// empty, which checkAll passes over.
std::string formatOf(std::string_view argument) {
    for (const OldVendorOption& option : kOldVendorOptions) {
        if (argument == option.old) {
            return std::string(argument.substr(argument.find(',') + 1));
        }
    }
    const std::size_t first = argument.find(',');
    if (first == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = argument.substr(first + 1);
    return std::string(rest.substr(0, rest.find(',')));
}

}  // namespace

// Takes the options one after another; an argument may touch its letter or stand apart, so
// "-v9,minutes" and "-v 9,minutes" read the same. The first bad option gives up the whole text,
// the options before it included, and the reason goes to error where the caller passed one. An
// empty text gives empty presets.
std::optional<DrivePresets> parseDrivePresets(std::string_view text, DrivePresetsContext context,
                                              std::string* error) {
    DrivePresets presets;
    // The DEFAULT entry has some seventy: one allocation, not seven.
    presets.attributes.reserve(std::min<std::size_t>(128, text.size() / 8));
    std::string problem;
    auto failWith = [&](std::string message) -> std::optional<DrivePresets> {
        if (error != nullptr) {
            *error = std::move(message);
        }
        return std::nullopt;
    };
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
            ++at;
        }
        if (at >= text.size()) {
            break;
        }
        if (text[at] != '-' || at + 1 >= text.size()) {
            return failWith("an option must start with - at " + std::to_string(at));
        }
        const char option = text[at + 1];
        at += 2;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
            ++at;
        }
        const std::size_t start = at;
        // The argument ends at the first blank of either kind. Where no space follows, npos is cut
        // down to the text's size; a tab is then looked for inside that stretch only, and moves
        // the end back when there is one.
        at = std::min(text.find(' ', start), text.size());
        if (const std::size_t tab = text.substr(start, at - start).find('\t');
            tab != std::string_view::npos) {
            at = start + tab;
        }
        const std::string_view argument = text.substr(start, at - start);
        if (argument.empty()) {
            return failWith(std::string("no argument after -") + option);
        }
        if (argument.size() > kMaxOptionArgument) {
            return failWith(std::string("argument of -") + option + " longer than 80");
        }
        // The context decides which letters count: -v for drives and the DEFAULT entry, -F for
        // drives only, -d for USB entries only. A known letter in the wrong context ends in the
        // last branch, like an unknown one.
        if (option == 'v' && context != DrivePresetsContext::usb) {
            // The new element is added before it is parsed and may be left half filled, which does
            // no harm because a failure drops the presets with it.
            if (!parseAttributeOption(argument, context, presets.attributes.emplace_back(),
                                      problem)) {
                return failWith(problem);
            }
        } else if (option == 'F' && context == DrivePresetsContext::drive) {
            if (std::find(kFirmwareBugs.begin(), kFirmwareBugs.end(), argument) ==
                kFirmwareBugs.end()) {
                return failWith("unknown firmware bug -F " + std::string(argument));
            }
            presets.firmwareBugs.emplace_back(argument);
        } else if (option == 'd' && context == DrivePresetsContext::usb) {
            presets.deviceType = std::string(argument);
        } else {
            const char shown = option >= 0x20 && option < 0x7F ? option : '?';
            return failWith(std::string("option -") + shown + " not allowed here");
        }
    }
    return presets;
}

std::vector<DriveDatabaseEntry> readDriveDatabaseEntries(std::string_view text,
                                                         std::string_view name,
                                                         std::vector<std::string>& warnings) {
    EntryReader reader(text, name);
    std::vector<DriveDatabaseEntry> entries;
    while (std::optional<RawEntry> raw = reader.next(warnings)) {
        entries.push_back(decodeEntry(text, *raw));
    }
    return entries;
}

// Each file keeps its text and the entries read from it so far, with what
// checking them found; an entry is read and checked only as far as a lookup
// needs it.
struct DriveDatabase::State {
    enum class Check : std::uint8_t { unchecked, good, bad };

    struct Slot {
        RawEntry raw;
        DriveDatabaseEntry::Kind kind = DriveDatabaseEntry::Kind::drive;
        Check model = Check::unchecked;
        Check firmware = Check::unchecked;
        Check presets = Check::unchecked;
        std::string decodedModel;  // the model pattern when it is not plain in the text
        // This and the two members below hold a value only once their check is good, so compiled
        // or presetsParse must have returned true before one is dereferenced.
        std::optional<ExtendedRegex> modelRegex;
        std::optional<ExtendedRegex> firmwareRegex;
        std::optional<DrivePresets> parsedPresets;
    };

    struct File {
        std::string name;
        std::string text;
        std::unique_ptr<EntryReader> reader;
        std::vector<Slot> slots;
        bool complete = false;
        std::optional<std::string> version;
    };

    std::vector<File> files;
    std::vector<std::string> warnings;
    std::map<std::string, std::optional<DriveDatabaseMatch>> lookups;
    bool defaultsSearched = false;
    std::optional<DriveDatabaseMatch> defaults;

    // Reads one more entry of a file; false at its end.
    bool readMore(File& file) {
        if (file.complete) {
            return false;
        }
        std::optional<RawEntry> raw = file.reader->next(warnings);
        if (!raw) {
            file.complete = true;
            return false;
        }
        Slot slot;
        slot.raw = *raw;
        const FieldSpan& family = raw->fields[kFamily];
        if (family.simple) {
            slot.kind = kindOf(family.plain(file.text));
        } else {
            slot.kind = kindOf(DrivedbLexer::decode(file.text, family));
        }
        // Only the first version entry counts. matchOf copies the text into the match, so a match
        // carries a version only when that entry was read before the match was made.
        if (slot.kind == DriveDatabaseEntry::Kind::version && !file.version) {
            file.version = DrivedbLexer::decode(file.text, family);
        }
        if (!raw->fields[kModel].simple) {
            slot.decodedModel = DrivedbLexer::decode(file.text, raw->fields[kModel]);
        }
        file.slots.push_back(std::move(slot));
        return true;
    }

    // The slot at this index, reading as far as needed; nullptr past the end.
    Slot* slotAt(File& file, std::size_t index) {
        // Reading on may grow the vector and move its slots, so a pointer got earlier is dead
        // after a call that reads. The loops below therefore fetch the slot anew for each index.
        while (file.slots.size() <= index) {
            if (!readMore(file)) {
                return nullptr;
            }
        }
        return &file.slots[index];
    }

    static std::string_view modelPattern(const File& file, const Slot& slot) {
        const FieldSpan& span = slot.raw.fields[kModel];
        return span.simple ? span.plain(file.text) : std::string_view(slot.decodedModel);
    }

    void fault(File& file, const Slot& slot, const std::string& message) {
        file.reader->warnLater(warnings, slot.raw.line, message);
    }

    // Compiles a pattern once; a fault skips the entry with one warning.
    bool compiled(File& file, Slot& slot, bool firmware) {
        Check& check = firmware ? slot.firmware : slot.model;
        if (check == Check::unchecked) {
            std::string firmwareText;
            std::string_view pattern;
            if (firmware) {
                firmwareText = DrivedbLexer::decode(file.text, slot.raw.fields[kFirmware]);
                pattern = firmwareText;
            } else {
                pattern = modelPattern(file, slot);
            }
            std::optional<ExtendedRegex>& regex = firmware ? slot.firmwareRegex : slot.modelRegex;
            std::string error;
            // Only the model pattern may not be empty. An empty firmware pattern stands for any
            // firmware, and callers ask hasFirmwarePattern before they come here with firmware
            // set.
            if (!firmware && pattern.empty()) {
                error = "empty model pattern";
            } else {
                regex = ExtendedRegex::compile(pattern, &error);
            }
            check = regex ? Check::good : Check::bad;
            if (check == Check::bad) {
                fault(file, slot,
                      std::string(firmware ? "firmware" : "model") + " pattern: " + error);
            }
        }
        return check == Check::good;
    }

    bool presetsParse(File& file, Slot& slot, DrivePresetsContext context) {
        // The context of the first call settles the result for good, as later calls return the
        // remembered one. This holds because callers pick the context by the slot's kind, which
        // does not change.
        if (slot.presets == Check::unchecked) {
            std::string error;
            slot.parsedPresets = parseDrivePresets(
                DrivedbLexer::decode(file.text, slot.raw.fields[kPresets]), context, &error);
            slot.presets = slot.parsedPresets ? Check::good : Check::bad;
            if (slot.presets == Check::bad) {
                fault(file, slot, "presets: " + error);
            }
        }
        return slot.presets == Check::good;
    }

    bool hasFirmwarePattern(const File& file, const Slot& slot) const {
        const FieldSpan& span = slot.raw.fields[kFirmware];
        return !span.simple || !span.plain(file.text).empty();
    }

    DriveDatabaseMatch matchOf(File& file, const Slot& slot) {
        DriveDatabaseMatch match;
        match.family = DrivedbLexer::decode(file.text, slot.raw.fields[kFamily]);
        match.warning = DrivedbLexer::decode(file.text, slot.raw.fields[kWarning]);
        match.namesFirmware = hasFirmwarePattern(file, slot);
        match.file = file.name;
        match.version = file.version.value_or("");
        match.line = slot.raw.line;
        // Needs an earlier presetsParse that returned true, since parsedPresets must hold a value
        // here. The match gets its own copy of the presets, so it does not depend on the slot
        // staying in place.
        match.presets = *slot.parsedPresets;
        return match;
    }
};

DriveDatabase::DriveDatabase(std::vector<DriveDatabaseText> files)
    : state_(std::make_unique<State>()) {
    state_->files.reserve(files.size());
    for (DriveDatabaseText& text : files) {
        State::File file;
        file.name = std::move(text.name);
        file.text = std::move(text.text);
        state_->files.push_back(std::move(file));
    }
    // The readers look into the texts, which stay where they are from here on.
    for (State::File& file : state_->files) {
        // Made in a second pass because moving a File can move the bytes of a short text, which a
        // string may keep inside itself; a reader made before the push could be left viewing the
        // old place.
        file.reader = std::make_unique<EntryReader>(file.text, file.name);
        file.slots.reserve(file.text.size() / 256);  // Debian's entries take 300 bytes each
    }
}

// Defined here, where State is complete, because unique_ptr needs the full type to destroy it.
DriveDatabase::~DriveDatabase() = default;
// A move passes on only the pointer to State, so the texts and the views into them stay where they
// are. The source is left without a State: it can be destroyed or assigned to, but its other
// methods would dereference a null pointer.
DriveDatabase::DriveDatabase(DriveDatabase&&) noexcept = default;
DriveDatabase& DriveDatabase::operator=(DriveDatabase&&) noexcept = default;

std::optional<DriveDatabaseMatch> DriveDatabase::lookup(std::string_view model,
                                                        std::string_view firmware) {
    // The NUL between the two keeps pairs apart: "AB" with "C" and "A" with "BC" would otherwise
    // share one key.
    std::string key(model);
    key.push_back('\0');
    key.append(firmware);
    if (const auto cached = state_->lookups.find(key); cached != state_->lookups.end()) {
        return cached->second;
    }
    std::optional<DriveDatabaseMatch> found;
    // What compiling and matching may cost in all, in steps through the
    // automata: a file of patterns each within its bounds could still add up
    // to a long search. Debian's whole file takes about one per cent of it.
    std::size_t work = kLookupWork;
    bool stopped = false;
    std::size_t stoppedLine = 0;
    // A cost that just fits is accepted; one that does not fit stops the whole search and leaves
    // the budget as it was. The budget is local, so each search starts with the full 67,108,864
    // steps.
    auto spend = [&](std::size_t steps) {
        if (steps > work) {
            stopped = true;
            return false;
        }
        work -= steps;
        return true;
    };
    for (State::File& file : state_->files) {
        // The first entry that passes every test wins, in file order and then entry order, so
        // files given earlier take precedence.
        for (std::size_t index = 0; !found && !stopped; ++index) {
            State::Slot* slot = state_->slotAt(file, index);
            if (slot == nullptr) {
                break;
            }
            // The test on the pattern's text spares compiling an entry it rules out. Such an entry
            // stays unchecked, so a fault in its pattern is not reported by this lookup. A pattern
            // compiled earlier skips this test and goes straight to matching; one already found
            // bad falls out at compiled without a new warning.
            if (slot->kind != DriveDatabaseEntry::Kind::drive ||
                (slot->model == State::Check::unchecked &&
                 !ExtendedRegex::mayMatchWhole(State::modelPattern(file, *slot), model))) {
                continue;
            }
            if (slot->model == State::Check::unchecked &&
                !spend(compileCost(State::modelPattern(file, *slot)))) {
                stoppedLine = slot->raw.line;
                break;
            }
            if (!state_->compiled(file, *slot, false)) {
                continue;
            }
            if (!spend(slot->modelRegex->workFor(model))) {
                stoppedLine = slot->raw.line;
                break;
            }
            if (!slot->modelRegex->matchesWhole(model)) {
                continue;
            }
            // An entry without a firmware pattern fits any firmware. With one, a pattern that does
            // not compile drops the entry just like one that does not match, and the search goes
            // on.
            if (state_->hasFirmwarePattern(file, *slot) &&
                (!state_->compiled(file, *slot, true) ||
                 !slot->firmwareRegex->matchesWhole(firmware))) {
                continue;
            }
            // Presets that do not parse also pass the search on, so a later entry that fits the
            // same disk can still be found.
            if (!state_->presetsParse(file, *slot, DrivePresetsContext::drive)) {
                continue;
            }
            found = state_->matchOf(file, *slot);
        }
        if (stopped) {
            file.reader->note(state_->warnings, stoppedLine,
                              "searching stopped here: the patterns up to this entry cost more "
                              "than one search may");
        }
        if (found || stopped) {
            break;
        }
    }
    // Misses and stopped searches are stored too, so asking again for the same disk costs one map
    // lookup and adds no second warning.
    state_->lookups.emplace(std::move(key), found);
    return found;
}

// Takes the first DEFAULT entry whose presets parse, from the first file that has one. Entries
// read on the way stay in their slots for later lookups. The flag is set before the search, so a
// search that found nothing is not repeated either. The pointer aims into State and dangles once
// that State is destroyed.
const DriveDatabaseMatch* DriveDatabase::defaults() {
    if (!state_->defaultsSearched) {
        state_->defaultsSearched = true;
        for (State::File& file : state_->files) {
            for (std::size_t index = 0; !state_->defaults; ++index) {
                State::Slot* slot = state_->slotAt(file, index);
                if (slot == nullptr) {
                    break;
                }
                if (slot->kind == DriveDatabaseEntry::Kind::defaults &&
                    state_->presetsParse(file, *slot, DrivePresetsContext::defaults)) {
                    state_->defaults = state_->matchOf(file, *slot);
                }
            }
            if (state_->defaults) {
                break;
            }
        }
    }
    return state_->defaults ? &*state_->defaults : nullptr;
}

// Reads nothing itself, so the result is empty until a lookup, defaults or checkAll has come past
// the file's version entry, and also for an index past the last file.
std::string DriveDatabase::versionOf(std::size_t index) {
    if (index >= state_->files.size()) {
        return {};
    }
    return state_->files[index].version.value_or("");
}

// Puts every entry through the checks that lookups make only as needed, so it reads all files to
// the end. entries counts well-formed entries of any kind, drives and usb only those that passed,
// and skipped those that did not. An entry whose shape was broken has no slot and is in none of
// these numbers.
DriveDatabaseCheck DriveDatabase::checkAll() {
    DriveDatabaseCheck check;
    std::map<std::string, std::size_t> positions;
    for (State::File& file : state_->files) {
        for (std::size_t index = 0;; ++index) {
            State::Slot* slot = state_->slotAt(file, index);
            if (slot == nullptr) {
                break;
            }
            ++check.entries;
            const DriveDatabaseEntry::Kind kind = slot->kind;
            bool good = true;
            if (kind == DriveDatabaseEntry::Kind::drive || kind == DriveDatabaseEntry::Kind::usb) {
                good = state_->compiled(file, *slot, false) &&
                       (!state_->hasFirmwarePattern(file, *slot) ||
                        state_->compiled(file, *slot, true));
            }
            if (good && kind != DriveDatabaseEntry::Kind::version &&
                kind != DriveDatabaseEntry::Kind::ignored) {
                const DrivePresetsContext context =
                    kind == DriveDatabaseEntry::Kind::defaults ? DrivePresetsContext::defaults
                    : kind == DriveDatabaseEntry::Kind::usb    ? DrivePresetsContext::usb
                                                               : DrivePresetsContext::drive;
                good = state_->presetsParse(file, *slot, context);
            }
            if (!good) {
                ++check.skipped;
                continue;
            }
            if (kind == DriveDatabaseEntry::Kind::drive) {
                ++check.drives;
            } else if (kind == DriveDatabaseEntry::Kind::usb) {
                ++check.usb;
            }
            if (slot->parsedPresets) {
                for (const AtaAttributeDefinition& definition : slot->parsedPresets->attributes) {
                    if (!definition.unknownFormat.empty() &&
                        std::find(check.unknownFormats.begin(), check.unknownFormats.end(),
                                  definition.unknownFormat) == check.unknownFormats.end()) {
                        check.unknownFormats.push_back(definition.unknownFormat);
                    }
                }
            }
            // The formats as written, "-v ID,FORMAT[,...]".
            const std::string presets = DrivedbLexer::decode(file.text, slot->raw.fields[kPresets]);
            // The text is scanned again because parsing has already replaced old arguments: "-v
            // 9,minutes" is counted as minutes here, while its parsed form was made from min2hour.
            for (std::size_t at = presets.find("-v"); at != std::string::npos;
                 at = presets.find("-v", at + 2)) {
                std::size_t start = at + 2;
                while (start < presets.size() &&
                       (presets[start] == ' ' || presets[start] == '\t')) {
                    ++start;
                }
                std::size_t end = start;
                while (end < presets.size() && presets[end] != ' ' && presets[end] != '\t') {
                    ++end;
                }
                const std::string format =
                    formatOf(std::string_view(presets).substr(start, end - start));
                if (format.empty()) {
                    continue;
                }
                // positions gives a format's place in check.formats, which keeps the order of
                // first sight. If raw48 comes first, it is added at place 0 with count 0 and
                // raised to 1 below; the next raw48 finds place 0 and raises it to 2.
                const auto [where, added] = positions.emplace(format, check.formats.size());
                if (added) {
                    check.formats.emplace_back(format, 0);
                }
                ++check.formats[where->second].second;
            }
        }
    }
    return check;
}

std::vector<std::string> DriveDatabase::takeWarnings() {
    std::vector<std::string> taken = std::move(state_->warnings);
    // A moved-from vector is valid but its content is not specified, so it is emptied outright.
    // The counters in the readers are left alone, so taking the warnings does not make room for
    // more under the bound of each file.
    state_->warnings.clear();
    return taken;
}

}  // namespace korvane
