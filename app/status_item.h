// The tray item and its popover. The item sits behind a small host interface,
// so the delegate runs the same way over the desktop's tray and over a test's
// fake one (the offscreen platform has no tray at all).
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QIcon>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QWindow>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane {

class MenubarPopoverView;

// One line of the menu a right click on the item opens.
struct StatusItemMenuEntry {
    QString title;
    std::function<void()> action;
    // A line between this entry and the ones above it.
    bool separated = false;
};

// One installed tray item; removed from the tray when destroyed.
class StatusItem {
  public:
    virtual ~StatusItem() = default;
    // Where the item is on the screen, or an empty rectangle where the tray
    // does not say (a StatusNotifier tray never does).
    virtual QRect geometry() const = 0;
    // The item's menu, replacing the one before (a new language).
    virtual void setMenu(std::vector<StatusItemMenuEntry> entries) = 0;
};

class StatusItemHost {
  public:
    virtual ~StatusItemHost() = default;
    // Whether the desktop runs a tray host right now.
    virtual bool isTrayAvailable() const = 0;
    // A shown item; `onActivated` runs when the user clicks it.
    virtual std::unique_ptr<StatusItem> createItem(std::function<void()> onActivated) = 0;
};

// The desktop's tray through QSystemTrayIcon.
std::unique_ptr<StatusItemHost> systemTrayHost();

// The drive drawing in one colour, at the tray's usual sizes.
QIcon statusItemIcon(const QColor& color);

// The tray's icons are drawn in the panel's own foreground: white or black,
// from the panel's foreground colour where the tray tells it, otherwise the
// palette's window text.
QColor statusItemColor(const std::optional<QColor>& panelForeground, const QPalette& palette);

// The popover: a pop-up window around the popover view, which the toolkit
// closes on a click outside it.
class PopoverWindow : public QWidget {
    Q_OBJECT

  public:
    // Takes the view as its only content.
    explicit PopoverWindow(MenubarPopoverView* view);

    MenubarPopoverView* view() const { return view_; }

    // Sizes the window to the view (at least the popover's width; a view
    // that reports no size keeps the previous one) and shows it next to the
    // item, on the screen under the item or the pointer.
    void showFor(const QRect& iconGeometry, QPoint pointer);
    // Shows it as a pop-up of a shown window, below its header at its
    // trailing edge, for window systems whose pop-ups need a parent. Until
    // the window has had a click or a key (`windowHadInput`), a Wayland
    // compositor grants no grabbing pop-up (Qt would make it a window of
    // its own, placed anywhere): it is then a pop-up without a grab, which
    // a click in the window closes.
    void showOn(QWidget* window, bool windowHadInput);
    // Closes it as the application's own decision.
    void dismiss();
    // True shortly after the toolkit closed it on an outside click: the
    // click that closed it may be the one on the item, which must not open
    // it again at once.
    bool justClosedByOutsideClick() const;

  protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Sized to the view, as showFor and showOn do first.
    void fitToView();
    void present();

    MenubarPopoverView* view_;
    // The window whose clicks close a pop-up without a grab.
    QPointer<QWindow> watchedParent_;
    bool dismissing_ = false;
    QElapsedTimer closedByOutsideClick_;
};

}  // namespace korvane
