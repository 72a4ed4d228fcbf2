/*
 * Builds one QAction per menu item and shows the same actions in the menu bar, in the pop-up and
 * on the window itself, where their shortcuts work. The constructor needs no window; attachTo()
 * connects the menus to one, and detach() takes them off again, also from the destructor. The
 * menus belong to ownedMenus_, the actions to this object and the bar to its window, so menuBar_
 * and window_ are guarded pointers that turn null when the window goes first.
 */
#include "app/main_menu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPoint>
#include <QWidget>

#include <string>

namespace korvane {

MainMenu::MainMenu(const L10n& l10n, MainMenuCommands commands) {
    auto text = [&](const char* key) { return QString::fromStdString(localizedText(l10n, key)); };
    auto newMenu = [&](const char* titleKey) {
        // The returned raw pointers stay valid while the vector grows, since only the unique_ptrs
        // move.
        ownedMenus_.push_back(std::make_unique<QMenu>(text(titleKey)));
        return ownedMenus_.back().get();
    };

    QMenu* app = newMenu("app.name");
    addItem(app, Item::about, text("menu.about"), commands.showAbout, nullptr);
    app->addSeparator();
    addItem(app, Item::settings, text("menu.settings"), commands.openSettings, "Ctrl+,");
    app->addSeparator();
    // Linux desktops have no "hide the other applications" or "show them all
    // again": only the application's own hide.
    addItem(app, Item::hide, text("menu.hide"), commands.hide, "Ctrl+H");
    app->addSeparator();
    addItem(app, Item::quit, text("menu.quit"), commands.quit, "Ctrl+Q");

    QMenu* edit = newMenu("menu.edit");
    addItem(edit, Item::copy, text("menu.copy"), commands.copy, "Ctrl+C");
    addItem(edit, Item::selectAll, text("menu.select_all"), commands.selectAll, "Ctrl+A");

    QMenu* view = newMenu("menu.view");
    addItem(view, Item::refresh, text("menu.refresh"), commands.refresh, "Ctrl+R");
    // A plain command, no check mark: the toolbar shows the state.
    addItem(view, Item::maskSerial, text("menu.mask_serial"), commands.toggleMaskSerial, nullptr);
    addItem(view, Item::exportReport, text("menu.export_report"), commands.exportReport, "Ctrl+E");
    addItem(view, Item::history, text("menu.history"), commands.history, "Ctrl+Y");

    QMenu* window = newMenu("menu.window");
    addItem(window, Item::minimize, text("menu.minimize"), commands.minimize, "Ctrl+M");
    addItem(window, Item::zoom, text("menu.zoom"), commands.zoom, nullptr);
    window->addSeparator();
    addItem(window, Item::close, text("menu.close"), commands.close, "Ctrl+W");

    menus_ = {app, edit, view, window};
    popupMenu_ = std::make_unique<QMenu>();
    for (QMenu* menu : menus_) {
        // addMenu() takes no ownership, so a menu can sit in the pop-up and in the bar at once.
        popupMenu_->addMenu(menu);
    }
}

MainMenu::~MainMenu() {
    detach();
    // The menus go before the actions (children of this object) they show.
    popupMenu_.reset();
    ownedMenus_.clear();
}

QAction* MainMenu::addItem(QMenu* menu, Item item, const QString& title,
                           const std::function<void()>& command, const char* shortcut) {
    auto* action = new QAction(title, this);
    // attachTo() and detach() use each slot without a null check, so every Item needs its
    // addItem() call in the constructor.
    actions_[static_cast<std::size_t>(item)] = action;
    if (shortcut != nullptr) {
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (command) {
        // The lambda keeps its own copy: the reference points into the constructor's argument,
        // which is gone by the time the item is clicked.
        connect(action, &QAction::triggered, this, [command] { command(); });
    } else {
        action->setEnabled(false);
    }
    menu->addAction(action);
    return action;
}

void MainMenu::attachTo(QWidget* window) {
    // A second window is ignored until detach(), which also empties the shortcuts, so attaching
    // again brings no keys back.
    if (window_ != nullptr || window == nullptr) {
        return;
    }
    window_ = window;
    menuBar_ = new QMenuBar(window);
    menuBar_->setNativeMenuBar(true);
    for (QMenu* menu : menus_) {
        menuBar_->addMenu(menu);
    }
    if (!menuBar_->isNativeMenuBar()) {
        // No global menu bar: the header's application name opens the menus.
        menuBar_->hide();
    }
    // The window holds the actions itself, so the shortcuts work with the bar hidden.
    for (QAction* action : actions_) {
        window->addAction(action);
    }
}

void MainMenu::detach() {
    for (QAction* action : actions_) {
        if (window_ != nullptr) {
            window_->removeAction(action);
        }
        action->setShortcut(QKeySequence());
    }
    // Null when the window has already deleted its bar, which delete accepts.
    delete menuBar_.data();
    window_ = nullptr;
}

bool MainMenu::isGlobal() const {
    return menuBar_ != nullptr && menuBar_->isNativeMenuBar();
}

void MainMenu::popup(const QPoint& globalPos) {
    // Returns at once; the chosen item's command runs later from the event loop.
    popupMenu_->popup(globalPos);
}

}  // namespace korvane
