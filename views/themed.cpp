#include "views/themed.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

#include "views/metrics.h"

namespace korvane {

void ThemeReceiver::setTheme(const VellTheme& theme) {
    handThemeDown(themedWidget(), theme);
}

void ThemeReceiver::receive(const VellTheme& theme) {
    if (theme_ == theme) {
        return;
    }
    // Stored before the hook runs, so that an override of themeChanged() already reads the new
    // theme from theme().
    theme_ = theme;
    themeChanged();
    themedWidget()->update();
}

// Themed's constructor calls this before any class derived from it is built, so such a class's
// themeChanged() override does not run for the theme taken then. Without a themed ancestor the
// view keeps the theme it has.
void ThemeReceiver::adoptAncestorTheme() {
    QWidget* self = themedWidget();
    if (const ThemeReceiver* ancestor = themedAncestor(self)) {
        handThemeDown(self, ancestor->theme());
    }
}

namespace {
// Kept on the window: whether its last use was the keyboard.
constexpr char kKeyboardDriven[] = "korvaneKeyboardDriven";

bool isKeyboardDriven(const QWidget* widget) {
    // A property that was never set reads as false, so a window shows no ring until the keyboard
    // is used.
    return widget->window()->property(kKeyboardDriven).toBool();
}

void setKeyboardDriven(QWidget* widget, bool driven) {
    QWidget* window = widget->window();
    if (window->property(kKeyboardDriven).toBool() == driven) {
        return;
    }
    window->setProperty(kKeyboardDriven, driven);
    // The ring is drawn only on the focused view, so that is the one to repaint when the mode
    // flips.
    if (QWidget* focused = window->focusWidget()) {
        focused->update();
    }
}
}  // namespace

bool ThemeReceiver::showsFocusRing() const {
    const QWidget* self = const_cast<ThemeReceiver*>(this)->themedWidget();
    return self->hasFocus() && isKeyboardDriven(self);
}

void ThemeReceiver::paintFocusRingIfDue(QPainter& painter, const QRectF& rect, qreal radius) const {
    if (!showsFocusRing()) {
        return;
    }
    // The ring in its own colour, with a line of the surface inside it, so
    // that it stands out also on a control filled with the accent (a
    // switched-on toggle, a selected card).
    constexpr qreal half = metrics::kFocusRingWidth / 2;
    constexpr qreal halo = 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme_.surface(), halo));
    const qreal inner = metrics::kFocusRingWidth + halo / 2;
    painter.drawRoundedRect(rect.adjusted(inner, inner, -inner, -inner),
                            std::max<qreal>(0, radius - inner), std::max<qreal>(0, radius - inner));
    painter.setPen(QPen(theme_.focusRing(), metrics::kFocusRingWidth));
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}

namespace {

// A key pressed in a plain Qt control counts as keyboard use of its window.
class KeyboardUseFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt &&
                key != Qt::Key_Meta) {
                setKeyboardDriven(static_cast<QWidget*>(watched), true);
            }
        }
        return false;
    }
};

}  // namespace

void followKeyboardUse(QWidget* plain) {
    plain->installEventFilter(new KeyboardUseFilter(plain));
}

bool ThemeReceiver::preview(QEvent* event) {
    QWidget* self = themedWidget();
    switch (event->type()) {
        case QEvent::ParentChange:
            // A view moved into a themed tree (a sheet presented, a popup
            // reparented) takes that tree's theme, children included.
            adoptAncestorTheme();
            break;
        case QEvent::FocusIn: {
            // Not the Tab reasons: Qt gives them also when the focused control
            // turns disabled or hidden (Refresh while it runs, a sheet's button
            // as the sheet closes) and the focus moves on by itself. A real Tab
            // is a key press, seen below or by followKeyboardUse.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ShortcutFocusReason) {
                setKeyboardDriven(self, true);
            } else if (reason == Qt::MouseFocusReason) {
                setKeyboardDriven(self, false);
            }
            // Every painted view draws its ring from hasFocus().
            self->update();
            break;
        }
        case QEvent::FocusOut:
            self->update();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            setKeyboardDriven(self, false);
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Shift && key->key() != Qt::Key_Control &&
                key->key() != Qt::Key_Alt && key->key() != Qt::Key_Meta) {
                setKeyboardDriven(self, true);
            }
            // Shift+F10 opens the context menu as the Menu key does.
            if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier &&
                self->contextMenuPolicy() != Qt::NoContextMenu) {
                QContextMenuEvent menu(QContextMenuEvent::Keyboard, self->rect().center(),
                                       self->mapToGlobal(self->rect().center()));
                QCoreApplication::sendEvent(self, &menu);
                return true;
            }
            break;
        }
        default:
            break;
    }
    return false;
}

void handThemeDown(QWidget* root, const VellTheme& theme) {
    if (root == nullptr) {
        return;
    }
    if (auto* receiver = dynamic_cast<ThemeReceiver*>(root)) {
        receiver->receive(theme);
    }
    // The search is recursive and passes through plain widgets, so a themed view inside an
    // unthemed container is reached too.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* receiver = dynamic_cast<ThemeReceiver*>(child)) {
            receiver->receive(theme);
        }
    }
}

const ThemeReceiver* themedAncestor(const QWidget* widget) {
    // Starts at the parent, so a view never finds itself. parentWidget() also leads out of a
    // window that has a parent, so a dialog can take its owner's theme.
    for (const QWidget* up = widget != nullptr ? widget->parentWidget() : nullptr; up != nullptr;
         up = up->parentWidget()) {
        if (const auto* receiver = dynamic_cast<const ThemeReceiver*>(up)) {
            return receiver;
        }
    }
    return nullptr;
}

}  // namespace korvane
