// The main menu: the application, edit, view and window menus in one
// language. Attached to the main window it becomes a QMenuBar exported to the
// desktop's global menu bar where there is one; where there is none the bar is
// not drawn in the window and the same four menus open as one pop-up (from the
// application name in the header). The key equivalents are window shortcuts
// of the main window either way, so they work on every desktop.
#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "settings/localization.h"

class QAction;
class QMenu;
class QPoint;
class QString;
class QWidget;

namespace korvane {

// What the items do; an empty command leaves its item disabled.
struct MainMenuCommands {
    std::function<void()> showAbout;
    std::function<void()> openSettings;
    std::function<void()> hide;
    std::function<void()> quit;
    std::function<void()> copy;
    std::function<void()> selectAll;
    std::function<void()> refresh;
    std::function<void()> toggleMaskSerial;
    std::function<void()> exportReport;
    std::function<void()> history;
    std::function<void()> minimize;
    std::function<void()> zoom;
    std::function<void()> close;
};

class MainMenu : public QObject {
    Q_OBJECT

  public:
    enum class Item {
        about,
        settings,
        hide,
        quit,
        copy,
        selectAll,
        refresh,
        maskSerial,
        exportReport,
        history,
        minimize,
        zoom,
        close,
    };
    static constexpr std::size_t kItemCount = 13;

    // Builds every menu and item in the language of `l10n`.
    MainMenu(const L10n& l10n, MainMenuCommands commands);
    ~MainMenu() override;

    // Puts the menus into a menu bar of `window` and the items' shortcuts on
    // it. Once only; detach() undoes it.
    void attachTo(QWidget* window);
    // Takes the shortcuts off the window and removes the menu bar, so a menu
    // built after this one owns the keys alone.
    void detach();

    // Whether the desktop shows the menus in its own global menu bar.
    bool isGlobal() const;
    QMenuBar* menuBar() const { return menuBar_; }
    // The four menus, in order: application, edit, view, window.
    const std::array<QMenu*, 4>& menus() const { return menus_; }
    // The four menus as submenus of one pop-up.
    QMenu* popupMenu() const { return popupMenu_.get(); }
    QAction* action(Item item) const { return actions_[static_cast<std::size_t>(item)]; }
    void popup(const QPoint& globalPos);

  private:
    QAction* addItem(QMenu* menu, Item item, const QString& title,
                     const std::function<void()>& command, const char* shortcut);

    std::array<QAction*, kItemCount> actions_{};
    std::array<QMenu*, 4> menus_{};
    std::vector<std::unique_ptr<QMenu>> ownedMenus_;
    std::unique_ptr<QMenu> popupMenu_;
    QPointer<QMenuBar> menuBar_;
    QPointer<QWidget> window_;
};

}  // namespace korvane
