#include "app/status_item.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/qt/x11_desktop.h"
#include "views/menubar_popover_view.h"
#include "views/metrics.h"
#include "views/popup_placement.h"
#include "views/symbols.h"

namespace korvane {

namespace {

const QString kName = QStringLiteral("Korvane");

// A click on the item that closed the popover reaches the item within a few
// milliseconds; a deliberate second click takes much longer.
constexpr qint64 kOutsideClickGraceMs = 250;

QIcon currentStatusItemIcon() {
    return statusItemIcon(statusItemColor(xembedTrayForeground(), QGuiApplication::palette()));
}

class SystemTrayItem : public QObject, public StatusItem {
  public:
    explicit SystemTrayItem(std::function<void()> onActivated)
        : onActivated_(std::move(onActivated)) {
        icon_.setIcon(currentStatusItemIcon());
        icon_.setToolTip(kName);
        QObject::connect(&icon_, &QSystemTrayIcon::activated, this,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger && onActivated_) {
                                 onActivated_();
                             }
                         });
        icon_.show();
        nameTrayWidget();
        qApp->installEventFilter(this);
    }
    ~SystemTrayItem() override { icon_.hide(); }
    SystemTrayItem(const SystemTrayItem&) = delete;
    SystemTrayItem& operator=(const SystemTrayItem&) = delete;

    QRect geometry() const override { return icon_.geometry(); }

    void setMenu(std::vector<StatusItemMenuEntry> entries) override {
        // Built once and refilled, so a tray that keeps the menu it was
        // given (a StatusNotifier host exports it over D-Bus) sees the new
        // titles.
        if (menu_ == nullptr) {
            menu_ = std::make_unique<QMenu>();
            menu_->setAccessibleName(kName);
            icon_.setContextMenu(menu_.get());
        }
        menu_->clear();
        for (StatusItemMenuEntry& entry : entries) {
            if (entry.separated) {
                menu_->addSeparator();
            }
            QAction* action = menu_->addAction(entry.title);
            QObject::connect(action, &QAction::triggered, menu_.get(),
                             [run = std::move(entry.action)] {
                                 if (run) {
                                     run();
                                 }
                             });
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A new palette may mean a new panel tint too.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            icon_.setIcon(currentStatusItemIcon());
        }
        return false;
    }

  private:
    // On an XEmbed tray the icon is a widget of this process, which
    // QSystemTrayIcon does not hand out: it is the only top-level of its
    // class. Naming it lets assistive tools read "Korvane".
    static void nameTrayWidget() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QSystemTrayIconSys")) {
                widget->setAccessibleName(kName);
                widget->setWindowTitle(kName);
            }
        }
    }

    std::function<void()> onActivated_;
    // Declared before the icon, so the icon lets go of it first.
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon icon_;
};

// Whether a StatusNotifier host runs on the session bus, asked of the watcher.
bool statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    constexpr int kTimeoutMs = 500;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

class SystemTrayHost : public StatusItemHost {
  public:
    // Qt chooses the kind of tray item once, at its first look, and keeps
    // the answer: asked before a StatusNotifier host runs, it never uses one
    // that starts later, and on Wayland there is no other kind. So the host
    // is looked for here first, and Qt asked only when there is one, or on
    // X11, where an XEmbed tray does without it.
    bool isTrayAvailable() const override {
        if (statusNotifierHostRegistered()) {
            return true;
        }
        if (!QGuiApplication::platformName().startsWith(QLatin1String("xcb"))) {
            return false;
        }
        return QSystemTrayIcon::isSystemTrayAvailable();
    }
    std::unique_ptr<StatusItem> createItem(std::function<void()> onActivated) override {
        return std::make_unique<SystemTrayItem>(std::move(onActivated));
    }
};

QScreen* screenAt(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

std::unique_ptr<StatusItemHost> systemTrayHost() {
    return std::make_unique<SystemTrayHost>();
}

QIcon statusItemIcon(const QColor& color) {
    QIcon icon;
    // Panels ask for 16 to 48 pixels; the drawing keeps a small margin so it
    // reads as the same size as its neighbours.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal margin = std::round(size / 8.0);
        paintSymbol(painter, Symbol::internalDrive,
                    QRectF(margin, margin, size - 2 * margin, size - 2 * margin), color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor statusItemColor(const std::optional<QColor>& panelForeground, const QPalette& palette) {
    if (panelForeground && panelForeground->isValid()) {
        return panelForeground->lightnessF() >= 0.5F ? QColor(Qt::white) : QColor(Qt::black);
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

PopoverWindow::PopoverWindow(MenubarPopoverView* view) : QWidget(nullptr, Qt::Popup), view_(view) {
    setWindowTitle(kName);
    setAccessibleName(kName);
    // The click outside that closes the popover is not passed on: a click on
    // the item would otherwise open it again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
    resize(metrics::fontScaled(metrics::kPopoverWidth), view_->sizeHint().height());
}

void PopoverWindow::fitToView() {
    view_->ensurePolished();
    if (layout() != nullptr) {
        layout()->activate();
    }
    const QSize fitting = view_->sizeHint();
    if (fitting.width() > 0 && fitting.height() > 0) {
        resize(std::max(metrics::fontScaled(metrics::kPopoverWidth), fitting.width()),
               fitting.height());
    }
}

void PopoverWindow::present() {
    show();
    raise();
    activateWindow();
}

void PopoverWindow::showOn(QWidget* window, bool windowHadInput) {
    const Qt::WindowFlags kind =
        windowHadInput ? Qt::WindowFlags(Qt::Popup) : (Qt::ToolTip | Qt::FramelessWindowHint);
    if (windowFlags() != kind) {
        // A new kind of window: made anew on the next show.
        setWindowFlags(kind);
    }
    fitToView();
    // Below the header, at the window's trailing edge.
    constexpr int kTrailingInset = 12;
    setScreen(window->screen());
    winId();
    windowHandle()->setTransientParent(window->windowHandle());
    if (!windowHadInput) {
        watchedParent_ = window->windowHandle();
        watchedParent_->installEventFilter(this);
    }
    const QRect frame = window->geometry();
    const QRect available(frame.topLeft() + QPoint(0, metrics::kHeaderHeight),
                          frame.size() - QSize(0, metrics::kHeaderHeight));
    move(popupTopLeft({}, QPoint(frame.right() + 1 - kTrailingInset - width(), available.top()),
                      size(), available));
    present();
}

void PopoverWindow::showFor(const QRect& iconGeometry, QPoint pointer) {
    fitToView();
    const bool hasIcon = iconGeometry.isValid() && !iconGeometry.isEmpty();
    QScreen* screen = screenAt(hasIcon ? iconGeometry.center() : pointer);
    const QRect available =
        screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    if (screen != nullptr) {
        setScreen(screen);
    }
    move(popupTopLeft(iconGeometry, pointer, size(), available));
    present();
}

void PopoverWindow::dismiss() {
    dismissing_ = true;
    close();
    dismissing_ = false;
}

bool PopoverWindow::justClosedByOutsideClick() const {
    return closedByOutsideClick_.isValid() &&
           closedByOutsideClick_.elapsed() < kOutsideClickGraceMs;
}

bool PopoverWindow::eventFilter(QObject* watched, QEvent* event) {
    // Without a grab the toolkit does not close the pop-up on a click
    // elsewhere: a click in its window does.
    if (watched == watchedParent_ && event->type() == QEvent::MouseButtonPress && isVisible()) {
        dismiss();
    }
    return QWidget::eventFilter(watched, event);
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    if (watchedParent_ != nullptr) {
        watchedParent_->removeEventFilter(this);
        watchedParent_ = nullptr;
    }
    if (dismissing_) {
        closedByOutsideClick_.invalidate();
    } else {
        closedByOutsideClick_.start();
    }
    QWidget::hideEvent(event);
}

}  // namespace korvane
