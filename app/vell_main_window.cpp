#include "app/vell_main_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

#include "settings/localization.h"
#include "views/window_buttons.h"
#include "views/window_header_view.h"

namespace korvane {

VellMainWindow::VellMainWindow(std::shared_ptr<AppSettings> settings, MainWindowView* view,
                               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      settings_(std::move(settings)),
      view_(view),
      windowButtons_(view->header()->windowButtons()) {
    // The application's name, never translated.
    setWindowTitle(QStringLiteral("Korvane"));
    setMinimumSize(kMinimumSize);
    // Square corners and an opaque surface: without a compositor a
    // translucent frameless window shows black corners.
    setAttribute(Qt::WA_TranslucentBackground, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);

    connect(windowButtons_->button(WindowButton::Kind::close), &QAbstractButton::clicked, this,
            &QWidget::close);
    connect(windowButtons_->button(WindowButton::Kind::minimize), &QAbstractButton::clicked, this,
            &QWidget::showMinimized);
    connect(windowButtons_->button(WindowButton::Kind::zoom), &QAbstractButton::clicked, this,
            &VellMainWindow::toggleMaximized);

    languageSubscription_ =
        settings_->observe(AppSettings::Property::language, [this] { retitleButtons(); });
    retitleButtons();
}

VellMainWindow::~VellMainWindow() = default;

void VellMainWindow::placeCentered(QScreen* screen) {
    resize(kInitialSize);
    if (screen == nullptr) {
        return;
    }
    QRect frame(QPoint(0, 0), kInitialSize);
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void VellMainWindow::toggleMaximized() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

Qt::Edges VellMainWindow::resizeEdgesAt(QPoint pos) const {
    Qt::Edges edges;
    if (isMaximized() || isFullScreen() || !rect().contains(pos)) {
        return edges;
    }
    if (pos.x() < kResizeBand) {
        edges |= Qt::LeftEdge;
    } else if (pos.x() >= width() - kResizeBand) {
        edges |= Qt::RightEdge;
    }
    if (pos.y() < kResizeBand) {
        edges |= Qt::TopEdge;
    } else if (pos.y() >= height() - kResizeBand) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

bool VellMainWindow::isInDragArea(QPoint pos) const {
    if (resizeEdgesAt(pos) != Qt::Edges()) {
        return false;
    }
    return view_->isInHeaderDragArea(view_->mapFrom(this, pos));
}

void VellMainWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose_ && !shouldClose_()) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

void VellMainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

void VellMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Mouse events reach the window before any widget of the view, so the
    // resize band and the header drag work over whatever the view shows.
    // Installing again does nothing.
    if (QWindow* handle = windowHandle()) {
        handle->installEventFilter(this);
    }
}

void VellMainWindow::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowStateChange:
            // Maximised: no resize band, so no resize cursor left behind.
            if (isMaximized() || isFullScreen()) {
                unsetCursor();
            }
            break;
        default:
            break;
    }
    QWidget::changeEvent(event);
}

bool VellMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        return handleWindowMouse(event);
    }
    return QWidget::eventFilter(watched, event);
}

bool VellMainWindow::handleWindowMouse(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            const QPoint pos = mouse->position().toPoint();
            const Qt::Edges edges = resizeEdgesAt(pos);
            if (edges != Qt::Edges()) {
                return windowHandle()->startSystemResize(edges);
            }
            movePending_ = isInDragArea(pos);
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (movePending_ && (mouse->buttons() & Qt::LeftButton)) {
                movePending_ = false;
                return windowHandle()->startSystemMove();
            }
            if (mouse->buttons() == Qt::NoButton) {
                updateResizeCursor(mouse->position().toPoint());
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            movePending_ = false;
            return false;
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && isInDragArea(mouse->position().toPoint())) {
                movePending_ = false;
                toggleMaximized();
                return true;
            }
            return false;
        }
        case QEvent::Leave:
            if (cursor().shape() != Qt::ArrowCursor) {
                unsetCursor();
            }
            return false;
        default:
            return false;
    }
}

void VellMainWindow::updateResizeCursor(QPoint pos) {
    const Qt::Edges edges = resizeEdgesAt(pos);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
        shape = Qt::SizeFDiagCursor;
    } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
        shape = Qt::SizeBDiagCursor;
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        shape = Qt::SizeHorCursor;
    } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        shape = Qt::SizeVerCursor;
    }
    if (cursor().shape() == shape) {
        return;
    }
    if (shape == Qt::ArrowCursor) {
        unsetCursor();
    } else {
        setCursor(shape);
    }
}

void VellMainWindow::retitleButtons() {
    const L10n l10n = settings_->l10n();
    const std::pair<WindowButton::Kind, const char*> titles[] = {
        {WindowButton::Kind::close, "menu.close"},
        {WindowButton::Kind::minimize, "menu.minimize"},
        {WindowButton::Kind::zoom, "menu.zoom"},
    };
    for (const auto& [kind, key] : titles) {
        const QString title = QString::fromStdString(localizedText(l10n, key));
        WindowButton* button = windowButtons_->button(kind);
        button->setAccessibleName(title);
        button->setToolTip(title);
    }
}

}  // namespace korvane
