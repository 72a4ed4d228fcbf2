// Start at login: the XDG autostart entry of the application. The file is
// the truth (a user who deletes it has turned the setting off), so the
// preference reads it rather than remembering a flag beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// What the setting "Start at login" stands on; a fake in the tests.
class LoginItem {
  public:
    LoginItem() = default;
    LoginItem(const LoginItem&) = delete;
    LoginItem& operator=(const LoginItem&) = delete;
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // False when it could not be changed; the old state stays.
    virtual bool setEnabled(bool enabled) = 0;
    // Why the last change failed, in a few words that name the file.
    virtual std::string problem() const = 0;
};

// $XDG_CONFIG_HOME/autostart/<id>.desktop, else ~/.config/autostart/<id>.desktop.
std::optional<std::filesystem::path> autostartEntryPath(
    const std::optional<std::string>& xdgConfigHome, const std::optional<std::string>& home);
std::optional<std::filesystem::path> autostartEntryPathFromEnvironment();

// The entry's text: starts `program --hidden`. The program is quoted as the
// desktop entry rules ask, whatever its path holds.
std::string autostartEntryText(std::string_view program);

class XdgAutostartEntry final : public LoginItem {
  public:
    XdgAutostartEntry(std::filesystem::path file, std::string program);
    // A regular file at the path.
    bool isEnabled() const override;
    // Writes the entry atomically (creating the folder), or removes it.
    bool setEnabled(bool enabled) override;
    std::string problem() const override { return problem_; }

  private:
    std::filesystem::path file_;
    std::string program_;
    std::string problem_;
};

}  // namespace korvane
