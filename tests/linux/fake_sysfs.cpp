/*
 * Builds a throwaway directory tree shaped like /sys from text directives. apply() takes the text
 * line by line, tokenize() cuts a line into words, and the first word decides whether files, links
 * or device directories are made below root_. load() feeds a fixture file to apply(), and an
 * include directive leads back to load(). Files and links written later replace earlier ones of
 * the same name, so the order of directives matters. The tree lives as long as the object.
 */
#include "tests/linux/fake_sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "model/text_rules.h"

namespace korvane::testing {

namespace fs = std::filesystem;

namespace {

// Splits at blanks outside double quotes and undoes the escapes.
bool tokenize(std::string_view line, std::vector<std::string>& tokens) {
    tokens.clear();
    std::string current;
    bool inToken = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inToken) {
                tokens.push_back(current);
                current.clear();
                inToken = false;
            }
            continue;
        }
        // Inside a token '#' is an ordinary character, so a value such as a#b stays whole.
        if (!inToken && c == '#') {
            break;  // a comment starts a token
        }
        // Set before the character is examined, so that "" yields an empty token. Quotes only
        // switch the mode and do not end a token: model="A B" is the single token model=A B.
        inToken = true;
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            if (e == 'n') {
                current.push_back('\n');
            } else if (e == 't') {
                // For \x41, i stands on the x: the digits give 4 * 16 + 1 = 65, the letter A, and
                // i then skips both. Two characters must follow the x, or it is taken as a plain
                // letter.
                current.push_back('\t');
            } else if (e == 'x' && i + 2 < line.size()) {
                const int high = hexDigitValue(line[i + 1]);
                const int low = hexDigitValue(line[i + 2]);
                if (high < 0 || low < 0)
                    return false;
                current.push_back(static_cast<char>(high * 16 + low));
                i += 2;
            } else {
                current.push_back(e);
            }
        } else {
            current.push_back(c);
        }
    }
    if (quoted)
        return false;
    if (inToken)
        tokens.push_back(current);
    return true;
}

void writeFile(const fs::path& path, std::string_view contents) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The target is stored as given and need not exist yet, so links can be declared ahead of what
// they point to. An old link is removed first because create_symlink fails on a name already in
// use.
void makeLink(const fs::path& link, const fs::path& target) {
    fs::create_directories(link.parent_path());
    std::error_code error;
    fs::remove(link, error);
    fs::create_symlink(target, link);
}

// Digits and underscores count as upper case, so ID_2 becomes a uevent line while queue/rotational
// becomes a file.
bool isUpper(std::string_view key) {
    for (char c : key) {
        if (!(std::isupper(static_cast<unsigned char>(c)) || c == '_' ||
              std::isdigit(static_cast<unsigned char>(c)))) {
            return false;
        }
    }
    return !key.empty();
}

}  // namespace

// Without the variable, tests have to run from the top of the source tree for the fixtures to be
// found.
fs::path sourceDir() {
    const char* dir = std::getenv("KORVANE_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::current_path();
}

FakeSysfs::FakeSysfs() {
    // mkdtemp overwrites the X characters in place, so it needs this writable string.
    std::string pattern = (fs::temp_directory_path() / "korvane-sysfs-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    base_ = made != nullptr ? fs::path(made) : fs::temp_directory_path() / "korvane-sysfs";
    root_ = base_ / "sys";
    scratch_ = base_ / "scratch";
    fs::create_directories(root_ / "block");
    fs::create_directories(root_ / "devices");
    fs::create_directories(scratch_);
}

FakeSysfs::~FakeSysfs() {
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    std::error_code error;
    fs::remove_all(base_, error);
}

void FakeSysfs::load(std::string_view name) {
    const fs::path file = sourceDir() / "tests/fixtures/sysfs" / (std::string(name) + ".tree");
    std::ifstream in(file);
    ASSERT_TRUE(in) << "cannot read " << file;
    std::stringstream text;
    text << in.rdbuf();
    apply(text.str(), file.string());
}

void FakeSysfs::apply(std::string_view directives, std::string_view sourceName) {
    std::vector<std::string> tokens;
    std::size_t lineNumber = 0;
    while (!directives.empty()) {
        const std::size_t end = directives.find('\n');
        const std::string_view line = directives.substr(0, end);
        // The last line may lack its line end: find then gives npos, and the whole rest is
        // consumed.
        directives.remove_prefix(end == std::string_view::npos ? directives.size() : end + 1);
        ++lineNumber;
        const std::string where = std::string(sourceName) + ":" + std::to_string(lineNumber);
        ASSERT_TRUE(tokenize(line, tokens)) << where << ": bad quoting or escape";
        if (tokens.empty()) {
            continue;
        }
        // Paths in directives must not begin with a slash, as joining root_ with an absolute path
        // discards root_.
        const std::string& verb = tokens[0];
        if (verb == "include") {
            ASSERT_EQ(tokens.size(), 2u) << where;
            load(tokens[1]);
            continue;
        }
        if (verb == "link" || verb == "file") {
            ASSERT_EQ(tokens.size(), 3u) << where;
            if (verb == "link") {
                makeLink(root_ / tokens[1], tokens[2]);
            } else {
                writeFile(root_ / tokens[1], tokens[2] + "\n");
            }
            continue;
        }
        if (verb == "hex") {
            ASSERT_GE(tokens.size(), 2u) << where;
            std::string bytes;
            // "hex PATH 00 80" writes exactly two bytes with no line end added; with no bytes
            // listed, the file is empty.
            for (std::size_t i = 2; i < tokens.size(); ++i) {
                ASSERT_EQ(tokens[i].size(), 2u) << where << ": byte " << tokens[i];
                const int high = hexDigitValue(tokens[i][0]);
                const int low = hexDigitValue(tokens[i][1]);
                ASSERT_TRUE(high >= 0 && low >= 0) << where << ": byte " << tokens[i];
                bytes.push_back(static_cast<char>(high * 16 + low));
            }
            writeFile(root_ / tokens[1], bytes);
            continue;
        }
        if (verb == "unreadable") {
            // A directory where a file belongs: open works, read fails, as
            // with the attributes the kernel refuses to give out.
            ASSERT_EQ(tokens.size(), 2u) << where;
            fs::create_directories(root_ / tokens[1]);
            continue;
        }
        const bool isBlock = verb == "block" || verb == "part";
        ASSERT_TRUE(verb == "device" || isBlock) << where << ": unknown directive " << verb;
        // Index of the first key=value token. A block or part line has its name at 1 and path at
        // 2, a device line its path at 1, so the path is just before this index in both forms.
        const std::size_t first = isBlock ? 3 : 2;
        ASSERT_GE(tokens.size(), first) << where;
        const fs::path dir = root_ / tokens[first - 1];
        fs::create_directories(dir);
        std::string uevent;
        std::string dev;
        for (std::size_t i = first; i < tokens.size(); ++i) {
            // Only the first '=' separates, so A=b=c gives key A and value b=c.
            const std::size_t equals = tokens[i].find('=');
            ASSERT_NE(equals, std::string::npos) << where << ": expected key=value: " << tokens[i];
            const std::string key = tokens[i].substr(0, equals);
            const std::string value = tokens[i].substr(equals + 1);
            if (key == "subsystem") {
                // An absolute target resolves from any depth, whereas a relative one would depend
                // on how deep dir lies.
                makeLink(dir / "subsystem", root_ / "class" / value);
                fs::create_directories(root_ / "class" / value);
            } else if (key == "device") {
                makeLink(dir / "device", value);
            } else if (isUpper(key)) {
                uevent += key + "=" + value + "\n";
            } else {
                writeFile(dir / key, value + "\n");
                if (key == "dev")
                    dev = value;
            }
        }
        if (isBlock) {
            const std::string& name = tokens[1];
            uevent +=
                "DEVNAME=" + name + "\nDEVTYPE=" + (verb == "block" ? "disk" : "partition") + "\n";
            // An explicit subsystem key wins over this default. exists() follows the link, which
            // resolves because its class directory was made with it.
            if (!fs::exists(dir / "subsystem")) {
                makeLink(dir / "subsystem", root_ / "class/block");
            }
            // A relative link is resolved from its own directory: class/block is two levels below
            // root_, so devices/x/sda becomes ../../devices/x/sda, while block needs a single step
            // up.
            const fs::path relative = fs::path("..") / ".." / tokens[2];
            makeLink(root_ / "class/block" / name, relative);
            if (verb == "block") {
                makeLink(root_ / "block" / name, fs::path("..") / tokens[2]);
            }
            if (!dev.empty()) {
                makeLink(root_ / "dev/block" / dev, fs::path("..") / ".." / tokens[2]);
            }
        }
        // Written last, once the keys and the block lines are all gathered, and written even if
        // empty.
        writeFile(dir / "uevent", uevent);
    }
}

}  // namespace korvane::testing
