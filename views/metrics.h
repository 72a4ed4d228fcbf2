// The sizes several views (and the window around them) must agree on. A size
// only one view uses stays in that view.
#pragma once

#include <QSize>
#include <cmath>

#include "views/view_fonts.h"

namespace korvane::metrics {

// A size that holds text (a column, a sheet, the popover) at the desktop's
// font size: the design's size grown or shrunk as the type is.
inline int fontScaled(qreal designSize) {
    return static_cast<int>(std::ceil(designSize * desktopFontScale()));
}
inline QSize fontScaled(QSize designSize) {
    return {fontScaled(designSize.width()), fontScaled(designSize.height())};
}

// The main window.
inline constexpr QSize kWindowMinimumSize{800, 640};
inline constexpr QSize kWindowInitialSize{928, 760};

// The header across the top of the window: its height and the line the
// window buttons' centres sit on.
inline constexpr int kHeaderHeight = 44;
inline constexpr int kWindowButtonCentreY = 22;

// The tray popover's width, and the least width the tray gives it (at the
// design's font size; fontScaled for the desktop's).
inline constexpr int kPopoverWidth = 292;

// The overview's column of status tiles (fontScaled for the desktop's font).
inline constexpr int kTileColumnWidth = 158;

// The rounded cards of the detail: status tiles, the specification panel,
// the attribute table.
inline constexpr double kCardRadius = 11;

// The keyboard focus ring's stroke.
inline constexpr double kFocusRingWidth = 2;

}  // namespace korvane::metrics
