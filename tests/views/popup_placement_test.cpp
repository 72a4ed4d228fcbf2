// Where a pop-up opens: the tray popover from its icon or the pointer, and
// the list of volumes from its row.
#include "views/popup_placement.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Feeds a table of anchors, pointers, pop-up sizes and screen areas to popupTopLeft and compares
// the corner it returns. A valid anchor decides the place: centred below it, above it when there
// is no room below, then clamped to the screen. An empty anchor hands the decision to the pointer,
// with the same switching and clamping. Expected values are written as sums so that each shows its
// edge.
TEST(PopupPlacement, BelowTheAnchorAtThePointerAndAlwaysOnTheScreen) {
    struct Case {
        const char* name;
        // QRect() stands for no known anchor. The first case gives both an anchor and a pointer at
        // (5, 5), and its result shows that the anchor wins.
        QRect anchor;
        QPoint pointer;
        QSize popup;
        QRect screen;
        QPoint expected;
    };
    const QSize popup(292, 400);
    const QRect belowTopPanel(0, 28, 1600, 1172);
    const QRect aboveBottomPanel(0, 0, 1600, 1172);
    const QSize list(300, 120);
    // QRect::center rounds down: an icon at x 1000, 24 wide, has centre 1011, and half of 292 is
    // 146, so the left edge is 865.
    const Case cases[] = {
        {"centred below the icon", QRect(1000, 0, 24, 28), QPoint(5, 5), popup, belowTopPanel,
         QPoint(1011 - 146, 28)},
        {"icon at the right edge: clamped", QRect(1576, 0, 24, 28), QPoint(), popup, belowTopPanel,
         QPoint(1600 - 292, 28)},
        {"icon at the left edge: clamped", QRect(0, 0, 24, 28), QPoint(), popup, belowTopPanel,
         QPoint(0, 28)},
        {"icon on a bottom panel: above it", QRect(1000, 1172, 24, 28), QPoint(), popup,
         aboveBottomPanel, QPoint(865, 1172 - 400)},
        {"row in the middle of the screen: below it", QRect(200, 300, 240, 29), QPoint(), list,
         aboveBottomPanel, QPoint(319 - 150, 329)},
        {"row near the bottom edge: above it", QRect(200, 1100, 240, 29), QPoint(), list,
         aboveBottomPanel, QPoint(319 - 150, 1100 - 120)},
        {"row wider than the room on its left: clamped", QRect(0, 300, 100, 29), QPoint(), list,
         aboveBottomPanel, QPoint(0, 329)},
        {"no room above or below: bottom edge kept", QRect(200, 100, 240, 29), QPoint(), list,
         QRect(0, 0, 1600, 200), QPoint(169, 80)},
        {"no screen known: below the row, nothing clamped", QRect(-40, 5000, 100, 29), QPoint(),
         list, QRect(), QPoint(9 - 150, 5029)},
        {"no geometry: at the pointer", QRect(), QPoint(500, 300), popup, belowTopPanel,
         QPoint(500, 300)},
        {"pointer near the right edge: to its left", QRect(), QPoint(1500, 300), popup,
         belowTopPanel, QPoint(1500 - 292, 300)},
        {"pointer on a bottom panel: above the panel", QRect(), QPoint(800, 1190), popup,
         aboveBottomPanel, QPoint(800, 1172 - 400)},
        {"pointer low on the screen: above it", QRect(), QPoint(800, 1000), popup, aboveBottomPanel,
         QPoint(800, 1000 - 400)},
        {"pointer on a top panel: below the panel", QRect(), QPoint(800, 10), popup, belowTopPanel,
         QPoint(800, 28)},
        {"taller than the screen: top edge kept", QRect(), QPoint(10, 10), popup,
         QRect(0, 0, 800, 300), QPoint(10, 0)},
        {"a second screen to the right", QRect(), QPoint(2870, 5), popup,
         QRect(1600, 0, 1280, 1024), QPoint(2870 - 292, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint topLeft = popupTopLeft(c.anchor, c.pointer, c.popup, c.screen);
        EXPECT_EQ(topLeft, c.expected);
        // Containment is checked only where it is possible: an empty screen rectangle has no
        // inside, and a pop-up 400 high cannot fit in a screen 300 high.
        if (c.screen.isValid() && c.popup.height() <= c.screen.height()) {
            EXPECT_TRUE(c.screen.contains(QRect(topLeft, c.popup)));
        }
    }
}

}  // namespace
}  // namespace korvane
