/*
 * Runs the frameless main window around its view: header buttons, first placement, zooming,
 * minimising, and moving and resizing with the mouse. Showing the window makes it an event filter
 * on its own native window, so handleWindowMouse sees mouse events before the view's widgets. A
 * left press there either starts a resize or arms a move that the next motion begins. Both are
 * offered to the window system first and fall back to dragByHand, which works from the geometry
 * and pointer position saved at the press. Zooming by hand instead of through the window system is
 * remembered in zoomedByHand_ and normalGeometry_.
 */
#include "app/vell_main_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "platform/qt/x11_desktop.h"
#include "settings/localization.h"
#include "views/window_buttons.h"
#include "views/window_header_view.h"

namespace korvane {

VellMainWindow::VellMainWindow(std::shared_ptr<AppSettings> settings, MainWindowView* view,
                               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      settings_(std::move(settings)),
      view_(view) {
    // The application's name, never translated.
    setWindowTitle(QStringLiteral("Korvane"));
    // The floor that placeCentered and dragByHand read back through minimumSize().
    setMinimumSize(kMinimumSize);
    // Square corners and an opaque surface: without a compositor a
    // translucent frameless window shows black corners.
    setAttribute(Qt::WA_TranslucentBackground, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the view to the layout makes it a child of this window, which from then on deletes
    // it.
    layout->addWidget(view_);

    // Both ends have every button; the layout shows each at one of them.
    for (WindowButtonGroup* group :
         {view_->header()->leadingButtons(), view_->header()->trailingButtons()}) {
        // Goes through closeEvent like a close from the window system, so shouldClose_ can refuse
        // this one too.
        connect(group->button(WindowButton::Kind::close), &QAbstractButton::clicked, this,
                &QWidget::close);
        connect(group->button(WindowButton::Kind::minimize), &QAbstractButton::clicked, this,
                &VellMainWindow::minimize);
        connect(group->button(WindowButton::Kind::zoom), &QAbstractButton::clicked, this,
                &VellMainWindow::toggleMaximized);
    }

    languageSubscription_ =
        settings_->observe(AppSettings::Property::language, [this] { retitleButtons(); });
    // Sets the titles for the present language; the observer above is there for later changes.
    retitleButtons();
}

VellMainWindow::~VellMainWindow() = default;

WindowButton* VellMainWindow::windowButton(WindowButton::Kind kind) const {
    return view_->header()->windowButton(kind);
}

void VellMainWindow::setWindowButtonLayout(const WindowButtonLayout& layout) {
    view_->header()->setWindowButtonLayout(layout);
}

// The minimum wins over the available area, and what does not fit hangs off the right and bottom,
// so the header stays in reach. With 1024 x 600 available at 0,0, 1200 x 800 preferred and a
// minimum of 800 x 640, the size becomes 1024 x 600, then 1024 x 640. Centring puts the top at
// -20, the clamp brings it back to 0, and 40 pixels end up below the area.
QRect VellMainWindow::firstGeometry(const QRect& available, QSize preferred, QSize minimum) {
    const QSize size = preferred.boundedTo(available.size()).expandedTo(minimum);
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(available.center());
    frame.moveTop(std::max(frame.top(), available.top()));
    frame.moveLeft(std::max(frame.left(), available.left()));
    return frame;
}

void VellMainWindow::placeCentered(QScreen* screen) {
    if (screen == nullptr) {
        // With no screen there is no area to centre in, so just the size is set and the position
        // is left alone.
        resize(kInitialSize);
        return;
    }
    // The layout's own minimum too: at a large font it needs more than the
    // design's 800 x 640.
    const QSize minimum = minimumSize().expandedTo(minimumSizeHint());
    setGeometry(
        firstGeometry(screen->availableGeometry(), metrics::fontScaled(kInitialSize), minimum));
}

// The managedByWindowSystem_ hook, when set, decides alone. Otherwise X11 is asked, and no answer
// counts as managed, so the by-hand paths need a definite no.
bool VellMainWindow::managedByWindowSystem() const {
    if (managedByWindowSystem_) {
        return managedByWindowSystem_();
    }
    return x11WindowManagerRunning().value_or(true);
}

void VellMainWindow::toggleMaximized() {
    // Tested before isMaximized(), because a zoom by hand is a plain setGeometry that the window
    // state knows nothing of.
    if (zoomedByHand_) {
        zoomedByHand_ = false;
        setGeometry(normalGeometry_);
        return;
    }
    if (isMaximized()) {
        showNormal();
        return;
    }
    if (managedByWindowSystem()) {
        showMaximized();
        return;
    }
    // Nobody maximises on the window's behalf: it fills the screen's
    // available area itself.
    QScreen* current = screen();
    if (current == nullptr) {
        return;
    }
    // Saved before the geometry changes, as this is what the next toggle restores.
    normalGeometry_ = geometry();
    zoomedByHand_ = true;
    setGeometry(current->availableGeometry());
    // No window state changes here, so changeEvent does not clear a resize cursor on this path.
    unsetCursor();
}

void VellMainWindow::minimize() {
    if (managedByWindowSystem()) {
        showMinimized();
        return;
    }
    // Without a window manager a minimised window has no way back (no task
    // bar, no icon to click): the delegate may hide it to the tray, or the
    // window stays where it is.
    if (hideInsteadOfMinimize_) {
        hideInsteadOfMinimize_();
    }
}

// The edge opposite the dragged one stays put, and the size stops at the minimum. QRect::right()
// is left + width - 1, hence the + 1. For a start at x 100 with width 900 and a minimum of 800,
// dragging the left edge by 150 gives min(250, 999 + 1 - 800) = 200, so the width is 800 and the
// right edge is still 999. Dragging the right edge by -150 gives max(800, 750) = 800.
QRect VellMainWindow::resizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta,
                                      QSize minimum) {
    QRect frame = start;
    if (edges & Qt::LeftEdge) {
        frame.setLeft(std::min(start.left() + delta.x(), start.right() + 1 - minimum.width()));
    } else if (edges & Qt::RightEdge) {
        frame.setWidth(std::max(minimum.width(), start.width() + delta.x()));
    }
    if (edges & Qt::TopEdge) {
        frame.setTop(std::min(start.top() + delta.y(), start.bottom() + 1 - minimum.height()));
    } else if (edges & Qt::BottomEdge) {
        frame.setHeight(std::max(minimum.height(), start.height() + delta.y()));
    }
    return frame;
}

void VellMainWindow::dragByHand(QPoint globalPos) {
    // Measured from the press, not from the previous event, so rounding does not add up and a drag
    // that ran past the minimum size meets the edge again when the pointer comes back.
    const QPoint delta = globalPos - pressGlobal_;
    if (handDrag_ == HandDrag::move) {
        move(pressGeometry_.topLeft() + delta);
    } else if (handDrag_ == HandDrag::resize) {
        setGeometry(resizedGeometry(pressGeometry_, handEdges_, delta, minimumSize()));
    }
}

// No edges while zoomed, in full screen or outside the window. A corner yields one horizontal and
// one vertical edge together; in a window too narrow for two bands, left wins over right and top
// over bottom.
Qt::Edges VellMainWindow::resizeEdgesAt(QPoint pos) const {
    Qt::Edges edges;
    if (isZoomed() || isFullScreen() || !rect().contains(pos)) {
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
    // The resize band lies over the header's rim and takes precedence there.
    if (resizeEdgesAt(pos) != Qt::Edges()) {
        return false;
    }
    return view_->isInHeaderDragArea(view_->mapFrom(this, pos));
}

// A refusal from shouldClose_ leaves the window open and closed() unsent. When closing goes ahead,
// closed() is emitted while the window is still shown, since Qt hides it after this handler
// returns.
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
        // Done on each show, not in the constructor: the handle exists once the native window has
        // been created, and a window made anew has a new handle.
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
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress ||
            type == QEvent::TouchBegin) {
            // Noted before the event is handled, so a press that the resize band swallows counts
            // as input too.
            hadInput_ = true;
        }
        return handleWindowMouse(event);
    }
    return QWidget::eventFilter(watched, event);
}

// Returning true keeps the event from the view's widgets; false lets it through to them.
bool VellMainWindow::handleWindowMouse(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            const QPoint pos = mouse->position().toPoint();
            // Saved on each left press, even when no drag follows, because a move that falls back
            // to dragByHand starts at a later event and needs the values from here.
            pressGlobal_ = mouse->globalPosition().toPoint();
            pressGeometry_ = geometry();
            const Qt::Edges edges = resizeEdgesAt(pos);
            if (edges != Qt::Edges()) {
                if (!windowHandle()->startSystemResize(edges)) {
                    handDrag_ = HandDrag::resize;
                    handEdges_ = edges;
                }
                // Swallowed, so a widget lying under the band does not take the press as a click.
                return true;
            }
            // Merely armed: the move waits for motion with the button down, so a plain click on
            // the header still reaches the view and a double click can zoom.
            movePending_ = isInDragArea(pos);
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (handDrag_ != HandDrag::none && (mouse->buttons() & Qt::LeftButton)) {
                dragByHand(mouse->globalPosition().toPoint());
                return true;
            }
            if (movePending_ && (mouse->buttons() & Qt::LeftButton)) {
                // Cleared before asking: the window system may keep the release to itself during
                // its move, and a move still armed would start again.
                movePending_ = false;
                if (windowHandle()->startSystemMove()) {
                    return true;
                }
                // The window system refused: the window follows the
                // pointer itself, from where the press was.
                handDrag_ = HandDrag::move;
                // A window dragged away no longer fills the screen. It keeps its size, and the
                // next toggle zooms afresh instead of jumping back to normalGeometry_.
                zoomedByHand_ = false;
                dragByHand(mouse->globalPosition().toPoint());
                return true;
            }
            // With a button held the cursor stays as it is, so it does not flicker while something
            // in the view is being dragged across the band.
            if (mouse->buttons() == Qt::NoButton) {
                updateResizeCursor(mouse->position().toPoint());
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            movePending_ = false;
            if (handDrag_ != HandDrag::none) {
                handDrag_ = HandDrag::none;
                return true;
            }
            return false;
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && isInDragArea(mouse->position().toPoint())) {
                // The press may have armed a move; left armed, a slight motion before the release
                // would drag the window just toggled.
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
    // Corners come first, since the single-edge tests below match them as well.
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
        shape = Qt::SizeFDiagCursor;
    } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
        shape = Qt::SizeBDiagCursor;
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
        shape = Qt::SizeHorCursor;
    } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
        shape = Qt::SizeVerCursor;
    }
    // Runs on each motion without a button, so an unchanged shape ends here.
    if (cursor().shape() == shape) {
        return;
    }
    if (shape == Qt::ArrowCursor) {
        unsetCursor();
    } else {
        setCursor(shape);
    }
}

// Names the buttons at both ends, hidden ones included, so a later change of button layout needs
// no retitling.
void VellMainWindow::retitleButtons() {
    const L10n l10n = settings_->l10n();
    const std::pair<WindowButton::Kind, const char*> titles[] = {
        {WindowButton::Kind::close, "menu.close"},
        {WindowButton::Kind::minimize, "menu.minimize"},
        {WindowButton::Kind::zoom, "menu.zoom"},
    };
    for (const auto& [kind, key] : titles) {
        const QString title = QString::fromStdString(localizedText(l10n, key));
        for (WindowButtonGroup* group :
             {view_->header()->leadingButtons(), view_->header()->trailingButtons()}) {
            group->button(kind)->setAccessibleName(title);
            group->button(kind)->setToolTip(title);
        }
    }
}

}  // namespace korvane
