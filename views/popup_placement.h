// Where a pop-up opens: next to what opened it, and always on the screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace korvane {

// The top-left of a `popup` opened from `anchor` (global coordinates):
// centred below it, or above it where it does not fit below. Where the
// anchor is empty (a tray that does not say where its icon is) the corner
// sits at `pointer`, to its left or above it where the popup does not fit
// to its right or below. Always clamped inside `screen`; a popup larger than
// the screen keeps its top-left corner visible. An empty `screen` (no screen
// known) clamps nothing.
QPoint popupTopLeft(const QRect& anchor, QPoint pointer, QSize popup, const QRect& screen);

}  // namespace korvane
