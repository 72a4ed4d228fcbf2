#include "views/copy_menu.h"

#include <QAction>
#include <QMenu>

#include "views/view_text.h"

namespace korvane {

void openCopyMenu(QWidget* owner, const QPoint& globalPos, const std::vector<CopyMenuEntry>& items,
                  const CopyCallback& onCopy) {
    if (items.empty()) {
        return;
    }
    // Not exec(): a nested event loop would let a refresh delete the owner,
    // and with it a menu on the stack, while the menu is open.
    auto* menu = new QMenu(owner);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CopyMenuEntry& item : items) {
        if (!item) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(toQString(item->title));
        // The text is taken now: the owner may be rebuilt while the menu is open.
        QObject::connect(action, &QAction::triggered, menu, [onCopy, text = item->text] {
            if (onCopy) {
                onCopy(text);
            }
        });
    }
    menu->popup(globalPos);
}

}  // namespace korvane
