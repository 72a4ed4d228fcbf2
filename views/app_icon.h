// The application's own icon: a drive with its health light on a blue tile,
// drawn in code so that it is sharp at every size and ratio.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QRectF>

namespace korvane {

void paintApplicationIcon(QPainter& painter, const QRectF& box);
// The icon at the usual sizes, for the window, the About panel and the tray.
QIcon applicationIcon();

}  // namespace korvane
