// The one main window: frameless, so the main window view's 44-point header is
// its title bar. It carries its own close, minimise and zoom buttons in the
// header's leading room, moves when the header is dragged, resizes from an
// 8-point band along its edges and never becomes smaller than 800 x 640.
// What closing means is the delegate's answer (hide or quit). Where no window
// manager does it (a bare X server, a kiosk), the window moves, resizes and
// zooms itself, and minimising never leaves it where nothing brings it back.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

#include "settings/app_settings.h"
#include "settings/observable.h"
#include "views/main_window_view.h"
#include "views/window_buttons.h"

class QScreen;

namespace korvane {

class VellMainWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr QSize kInitialSize = metrics::kWindowInitialSize;
    static constexpr QSize kMinimumSize = metrics::kWindowMinimumSize;
    static constexpr int kResizeBand = 8;

    // Takes the view as its only content.
    VellMainWindow(std::shared_ptr<AppSettings> settings, MainWindowView* view,
                   QWidget* parent = nullptr);
    ~VellMainWindow() override;

    MainWindowView* view() const { return view_; }
    // The shown close, minimise or zoom button.
    WindowButton* windowButton(WindowButton::Kind kind) const;
    // Where the desktop's button layout puts them.
    void setWindowButtonLayout(const WindowButtonLayout& layout);

    // The delegate's answer to a close (button, Ctrl+W, the window manager):
    // false keeps the window from closing. Without an answer it closes.
    void setShouldClose(std::function<bool()> shouldClose) {
        shouldClose_ = std::move(shouldClose);
    }

    // Whether a window manager moves, resizes, maximises and restores the
    // window (by default: on X11 one must run; elsewhere the window system
    // always does).
    void setManagedByWindowSystem(std::function<bool()> managed) {
        managedByWindowSystem_ = std::move(managed);
    }
    // Where nothing restores a minimised window: the delegate's chance to
    // hide it to the tray instead; false when it cannot, and the window
    // stays as it is.
    void setHideInsteadOfMinimize(std::function<bool()> hide) {
        hideInsteadOfMinimize_ = std::move(hide);
    }

    // 928 x 760, or less where the screen's available area (without its
    // panels) is smaller, centred on it; see firstGeometry.
    void placeCentered(QScreen* screen);
    // The first frame on an available area: the `preferred` size (the
    // design's 928 x 760, grown with the desktop's font size) fitted to it
    // but never below `minimum` (the window's own, larger at a large font),
    // centred, and moved down and right so that the header, by which the
    // window is moved, never starts above or left of the area.
    static QRect firstGeometry(const QRect& available, QSize preferred, QSize minimum);
    // Maximised by the window manager, or by the window itself to the
    // screen's available area; again: back to the size before.
    void toggleMaximized();
    bool isZoomed() const { return isMaximized() || zoomedByHand_; }
    void minimize();
    // The frame after dragging the given edges by `delta`, never smaller
    // than `minimum`; the opposite edges stay.
    static QRect resizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta, QSize minimum);
    // The edges a press at this point resizes; none inside the band's
    // inner side and none while maximised or full screen.
    Qt::Edges resizeEdgesAt(QPoint pos) const;
    // A press here and a move start moving the window: the view's empty
    // header, not the window buttons and not the resize band.
    bool isInDragArea(QPoint pos) const;
    // Whether the window has had a click or a key since it was made: a
    // Wayland compositor grants a grabbing pop-up only after one.
    bool hasHadInput() const { return hadInput_; }

  signals:
    // A close was accepted (the window is closing, not hidden by the delegate).
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool handleWindowMouse(QEvent* event);
    bool managedByWindowSystem() const;
    // Moving or resizing by hand, where the window system refused to.
    void dragByHand(QPoint globalPos);
    void updateResizeCursor(QPoint pos);
    void retitleButtons();

    std::shared_ptr<AppSettings> settings_;
    MainWindowView* view_;
    std::function<bool()> shouldClose_;
    // A press in the header moves the window on the first move that follows,
    // so a plain click still gets its release.
    bool movePending_ = false;
    enum class HandDrag { none, move, resize };
    HandDrag handDrag_ = HandDrag::none;
    Qt::Edges handEdges_;
    QPoint pressGlobal_;
    QRect pressGeometry_;
    // Zoomed by the window itself, and the frame to go back to.
    bool zoomedByHand_ = false;
    bool hadInput_ = false;
    QRect normalGeometry_;
    std::function<bool()> managedByWindowSystem_;
    std::function<bool()> hideInsteadOfMinimize_;
    Subscription languageSubscription_;
};

}  // namespace korvane
