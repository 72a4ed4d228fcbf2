// The application's own icon: a drive with its health light on a blue tile,
// drawn in code so that it is sharp at every size and ratio.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace korvane {

void paintApplicationIcon(QPainter& painter, const QRectF& box);
// The icon, painted at whatever size is asked for: the window's, the About
// panel's.
QIcon applicationIcon();

}  // namespace korvane
