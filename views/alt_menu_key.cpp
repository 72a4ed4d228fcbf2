#include "views/alt_menu_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QWidget>
#include <utility>

namespace korvane {

AltMenuKey::AltMenuKey(QWidget* window, std::function<void()> onOpen)
    : QObject(window), window_(window), onOpen_(std::move(onOpen)) {
    // Key events go to whichever child has the focus, and a shortcut's key
    // reaches no widget at all (only its override query does): only the
    // application sees all of them.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

AltMenuKey::~AltMenuKey() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool AltMenuKey::isInWindow(QObject* object) const {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && widget->window() == window_->window();
}

bool AltMenuKey::desktopOpensMenusWithAlt() const {
    return window_->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, window_) != 0;
}

bool AltMenuKey::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            if (!isInWindow(watched)) {
                break;
            }
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Alt) {
                if (!key->isAutoRepeat()) {
                    armed_ = (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier &&
                             QGuiApplication::mouseButtons() == Qt::NoButton;
                }
            } else {
                armed_ = false;
            }
            break;
        }
        case QEvent::KeyRelease: {
            if (!armed_ || !isInWindow(watched)) {
                break;
            }
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Alt) {
                armed_ = false;
                break;
            }
            armed_ = false;
            if (QGuiApplication::mouseButtons() == Qt::NoButton && desktopOpensMenusWithAlt() &&
                window_->isVisible() && onOpen_) {
                onOpen_();
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
        case QEvent::FocusOut:
            // Alt with the mouse (a window drag on some desktops), or the
            // window left with Alt down (Alt+Tab): no tap.
            armed_ = false;
            break;
        default:
            break;
    }
    return false;
}

}  // namespace korvane
