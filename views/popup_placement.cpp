/*
 * Picks one position for a pop-up in plain integer geometry, flips it to the opposite side where
 * it does not fit, and clamps the result to the screen last.
 */
#include "views/popup_placement.h"

#include <algorithm>

namespace korvane {

QPoint popupTopLeft(const QRect& anchor, QPoint pointer, QSize popup, const QRect& screen) {
    const bool hasAnchor = anchor.isValid() && !anchor.isEmpty();
    const bool hasScreen = screen.isValid() && !screen.isEmpty();
    // QRect::bottom() is the last row inside, so + 1 gives the edge: a 1080-high screen at 0 has
    // bottom() 1079. With no screen, fitsAbove is false, so nothing flips.
    const auto fitsBelow = [&](int top) {
        return !hasScreen || top + popup.height() <= screen.bottom() + 1;
    };
    const auto fitsAbove = [&](int bottom) {
        return hasScreen && bottom - popup.height() >= screen.top();
    };
    int x = 0;
    int y = 0;
    if (hasAnchor) {
        x = anchor.center().x() - popup.width() / 2;
        y = anchor.bottom() + 1;
        // Near the bottom edge (a panel along it, a row low in the window):
        // open above the anchor.
        if (!fitsBelow(y) && fitsAbove(anchor.top())) {
            y = anchor.top() - popup.height();
        }
    } else {
        x = pointer.x();
        y = pointer.y();
        if (hasScreen && x + popup.width() > screen.right() + 1 &&
            pointer.x() - popup.width() >= screen.left()) {
            x = pointer.x() - popup.width();
        }
        if (!fitsBelow(y) && fitsAbove(pointer.y())) {
            y = pointer.y() - popup.height();
        }
    }
    if (hasScreen) {
        // The max is applied last so the left edge wins: 1200 wide on a screen of 1000 gives -200,
        // then 0.
        x = std::max(screen.left(), std::min(x, screen.right() + 1 - popup.width()));
        y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - popup.height()));
    }
    return {x, y};
}

}  // namespace korvane
