#include "views/themed.h"

namespace korvane {

void ThemeReceiver::setTheme(const VellTheme& theme) {
    handThemeDown(themedWidget(), theme);
}

void ThemeReceiver::receive(const VellTheme& theme) {
    if (theme_ == theme) {
        return;
    }
    theme_ = theme;
    themeChanged();
    themedWidget()->update();
}

void ThemeReceiver::adoptAncestorTheme() {
    QWidget* self = themedWidget();
    if (const ThemeReceiver* ancestor = themedAncestor(self)) {
        handThemeDown(self, ancestor->theme());
    }
}

void handThemeDown(QWidget* root, const VellTheme& theme) {
    if (root == nullptr) {
        return;
    }
    if (auto* receiver = dynamic_cast<ThemeReceiver*>(root)) {
        receiver->receive(theme);
    }
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* receiver = dynamic_cast<ThemeReceiver*>(child)) {
            receiver->receive(theme);
        }
    }
}

const ThemeReceiver* themedAncestor(const QWidget* widget) {
    for (const QWidget* up = widget != nullptr ? widget->parentWidget() : nullptr; up != nullptr;
         up = up->parentWidget()) {
        if (const auto* receiver = dynamic_cast<const ThemeReceiver*>(up)) {
            return receiver;
        }
    }
    return nullptr;
}

}  // namespace korvane
