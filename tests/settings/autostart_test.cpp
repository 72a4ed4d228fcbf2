/*
 * Exercises the start-at-login and notification switches at two levels: AppSettings against a fake
 * login item and an in-memory store, and XdgAutostartEntry against real files below a scratch
 * folder. Several AppSettings objects built on one store stand for restarts of the program, so
 * what a later object reports shows what was really kept. The entry tests ask autostartEntryPath
 * for a path, turn the entry on and off, and compare the disk and problem() after the steps. One
 * of them runs desktop-file-validate through the shell, so that tool has to be on the PATH.
 */
#include "settings/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "settings/memory_defaults_store.h"

namespace korvane {
namespace {

// Owns a temporary folder for the length of a test and deletes it with all its contents. An empty
// path() means the folder could not be made.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-XXXXXX").string();
        // mkdtemp replaces the X characters inside pattern's own buffer, so after success pattern
        // holds the real name.
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A login item the test can make fail.
class FakeLoginItem final : public LoginItem {
  public:
    bool isEnabled() const override { return enabled; }
    // A failing call returns before the assignment, so isEnabled() goes on giving the earlier
    // state.
    bool setEnabled(bool value) override {
        if (fails) {
            return false;
        }
        enabled = value;
        return true;
    }
    // Follows the fails flag at the moment of asking, not the last setEnabled() call, so clearing
    // the flag clears the text at once.
    std::string problem() const override { return fails ? "the folder is read-only" : ""; }
    bool enabled = false;
    bool fails = false;
};

TEST(AppSettings, NotificationsAreOnUnlessTurnedOff) {
    auto defaults = std::make_shared<InMemoryDefaultsStore>();
    EXPECT_TRUE(AppSettings(defaults).notificationsEnabled());
    AppSettings settings(defaults);
    std::vector<bool> calls;
    settings.setOnNotificationsChanged([&](bool on) { calls.push_back(on); });
    int changes = 0;
    auto watch = settings.observe(AppSettings::Property::notificationsEnabled, [&] { ++changes; });
    settings.setNotificationsEnabled(false);
    // Repeating the same value tells the two listeners apart: the observer stays at one change,
    // while the callback runs for both calls and collects false twice.
    settings.setNotificationsEnabled(false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(calls, (std::vector<bool>{false, false}));
    EXPECT_FALSE(AppSettings(defaults).notificationsEnabled());
    // Turning notifications on never adds the login item.
    auto item = std::make_shared<FakeLoginItem>();
    // The shared store holds false by now, so the call below is a real change from off to on.
    AppSettings withItem(defaults, {}, item);
    withItem.setNotificationsEnabled(true);
    EXPECT_FALSE(item->enabled);
    EXPECT_FALSE(withItem.startAtLogin());
}

TEST(AppSettings, StartAtLoginIsWhatTheLoginItemSays) {
    auto defaults = std::make_shared<InMemoryDefaultsStore>();
    auto item = std::make_shared<FakeLoginItem>();
    // A stored true with no entry on disk: the entry is the truth.
    defaults->setBool(true, AppSettings::kStartAtLoginKey);
    AppSettings settings(defaults, {}, item);
    EXPECT_FALSE(settings.startAtLogin());
    int changes = 0;
    auto watch = settings.observe(AppSettings::Property::startAtLogin, [&] { ++changes; });
    settings.setStartAtLogin(true);
    EXPECT_TRUE(item->enabled);
    EXPECT_TRUE(settings.startAtLogin());
    EXPECT_EQ(settings.startAtLoginProblem(), "");
    item->fails = true;
    // The refused change still notifies: changes goes from 1 to 2 although the value stays true,
    // which lets a control that has already moved redraw itself.
    settings.setStartAtLogin(false);
    EXPECT_TRUE(settings.startAtLogin());
    // The switch snaps back, and the reason is there to be said.
    EXPECT_EQ(settings.startAtLoginProblem(), "the folder is read-only");
    EXPECT_EQ(changes, 2);
    item->fails = false;
    settings.setStartAtLogin(false);
    EXPECT_EQ(settings.startAtLoginProblem(), "");
    EXPECT_EQ(changes, 3);
    item->enabled = true;
    // Removed by hand (the user deleted the file): the next start reads it off.
    item->enabled = false;
    EXPECT_FALSE(AppSettings(defaults, {}, item).startAtLogin());
}

TEST(XdgAutostartEntry, WritesAValidEntryAndRemovesIt) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    // An absolute first argument settles the path alone, so no home folder has to be given.
    const auto file = autostartEntryPath((scratch.path() / "config").string(), std::nullopt);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->filename(), "io.korvane.Korvane.desktop");
    EXPECT_EQ(file->parent_path().filename(), "autostart");

    struct Case {
        std::string program;
        std::string exec;
    };
    // The last row shows the escaping in layers. Inside the quotes $, ` and " each take a
    // backslash, that backslash is doubled for the desktop file's string value, and % becomes %%.
    // So k"q ends up in the file as k\\"q, and $HOME as \\$HOME. A plain path stays unquoted; a
    // space is enough to bring in the quotes.
    const std::vector<Case> cases{
        {"/usr/bin/korvane", "Exec=/usr/bin/korvane --hidden\n"},
        {"/opt/my apps/korvane", "Exec=\"/opt/my apps/korvane\" --hidden\n"},
        {"/opt/$HOME`x`/100%/k\"q", "Exec=\"/opt/\\\\$HOME\\\\`x\\\\`/100%%/k\\\\\"q\" --hidden\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        XdgAutostartEntry entry(*file, c.program);
        ASSERT_TRUE(entry.setEnabled(true));
        EXPECT_TRUE(entry.isEnabled());
        const std::string text = contents(*file);
        EXPECT_NE(text.find(c.exec), std::string::npos) << text;
        // Single quotes stop the shell from splitting or expanding the path.
        const std::string validate = "desktop-file-validate '" + file->string() + "'";
        EXPECT_EQ(std::system(validate.c_str()), 0) << text;
        ASSERT_TRUE(entry.setEnabled(false));
        EXPECT_FALSE(std::filesystem::exists(*file));
        EXPECT_FALSE(entry.isEnabled());
        // Off again with nothing there is fine.
        EXPECT_TRUE(entry.setEnabled(false));
    }
    // A relative first argument is passed over, and .config below the home folder takes its place.
    EXPECT_EQ(autostartEntryPath("relative", "/home/u"),
              std::filesystem::path("/home/u/.config/autostart/io.korvane.Korvane.desktop"));
}

TEST(XdgAutostartEntry, SaysWhyAnEntryCannotBeWrittenOrRemoved) {
    ScratchFolder scratch;
    const auto file = autostartEntryPath((scratch.path() / "config").string(), std::nullopt);
    ASSERT_TRUE(file);
    XdgAutostartEntry entry(*file, "/usr/bin/korvane");
    // A folder in the entry's place: neither written over nor removed.
    std::filesystem::create_directories(*file / "inside");
    EXPECT_FALSE(entry.setEnabled(true));
    EXPECT_EQ(entry.problem(), file->string() + " is a directory");
    EXPECT_FALSE(entry.setEnabled(false));
    EXPECT_EQ(entry.problem(), "cannot remove " + file->string() + ": it is a directory");
    // The inner folder must survive both refusals, which a recursive removal would not allow.
    EXPECT_TRUE(std::filesystem::is_directory(*file / "inside"));
    // A file where the folder should be.
    std::filesystem::remove_all(file->parent_path());
    // The autostart folder's own name is now taken by a regular file, so the folder cannot be
    // created.
    std::ofstream(file->parent_path()) << "x";
    EXPECT_FALSE(entry.setEnabled(true));
    EXPECT_NE(entry.problem().find(file->parent_path().string()), std::string::npos)
        << entry.problem();
    std::filesystem::remove(file->parent_path());
    // The same entry object recovers once the obstacle is gone: it makes the missing folder again,
    // and the success clears the earlier problem.
    EXPECT_TRUE(entry.setEnabled(true));
    EXPECT_EQ(entry.problem(), "");
}

}  // namespace
}  // namespace korvane
