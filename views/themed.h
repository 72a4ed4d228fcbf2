// The theme hand-off of the views. Every painted view derives from
// Themed<Base>; the two roots (the main window's view and the popover's view)
// hand the theme down with one walk of the widget tree, and a view that joins
// a tree later takes the theme of the nearest themed ancestor, so no view
// keeps a list of its children for theming. The base also keeps what every
// painted view shares about the keyboard: when the focus ring shows and the
// Shift+F10 route to the context menu.
#pragma once

#include <QEvent>
#include <QRectF>
#include <QWidget>
#include <type_traits>
#include <utility>

#include "views/vell_theme.h"

class QPainter;

namespace korvane {

class ThemeReceiver {
  public:
    const VellTheme& theme() const { return theme_; }
    // Themes this view and every themed view below it.
    void setTheme(const VellTheme& theme);

    // Focused, and the window is driven by the keyboard: the focus ring is
    // for keyboard users; a click shows the pressed or selected look instead.
    bool showsFocusRing() const;
    // The focus ring inside `rect`, when showsFocusRing().
    void paintFocusRingIfDue(QPainter& painter, const QRectF& rect, qreal radius) const;

  protected:
    ThemeReceiver() = default;
    ThemeReceiver(const ThemeReceiver&) = delete;
    ThemeReceiver& operator=(const ThemeReceiver&) = delete;
    virtual ~ThemeReceiver() = default;

    // Called after a real change, before the repaint: for what a view keeps
    // outside its own painting (a child's QPalette, a style sheet).
    virtual void themeChanged() {}
    virtual QWidget* themedWidget() = 0;
    // Takes the theme of the nearest themed ancestor, if there is one.
    void adoptAncestorTheme();
    // What every themed view does with an event before its own handling:
    // adopting a theme on a move into a tree, following keyboard or mouse
    // use for the focus ring, Shift+F10 as the Menu key. True when the event
    // is used up.
    bool preview(QEvent* event);

  private:
    friend void handThemeDown(QWidget* root, const VellTheme& theme);
    void receive(const VellTheme& theme);

    VellTheme theme_;
};

// Key presses in `plain`, a Qt control that is no themed view (the report's
// text), count as keyboard use of its window, so the rings show after them.
void followKeyboardUse(QWidget* plain);

// `root` and every themed view below it take `theme`; each one repaints only
// when its theme really changed.
void handThemeDown(QWidget* root, const VellTheme& theme);

// The themed view nearest above `widget` (its parent, or further up), if any.
const ThemeReceiver* themedAncestor(const QWidget* widget);

template <class Base>
class Themed : public Base, public ThemeReceiver {
  public:
    template <class... Args>
    requires(!(std::is_base_of_v<Base, std::remove_cvref_t<Args>> ||
               ...)) explicit Themed(Args&&... args)
        : Base(std::forward<Args>(args)...) {
        adoptAncestorTheme();
    }

  protected:
    QWidget* themedWidget() override { return this; }

    bool event(QEvent* event) override {
        if (preview(event)) {
            return true;
        }
        return Base::event(event);
    }
};

}  // namespace korvane
