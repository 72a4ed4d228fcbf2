/*
 * Paints a themed rounded card with a thin border, its only behaviour.
 */
#include "views/spec_panel_view.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "views/metrics.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

SpecPanelView::SpecPanelView(QWidget* parent) : Themed(parent) {}

void SpecPanelView::paintEvent(QPaintEvent*) {
    constexpr qreal kRadius = metrics::kCardRadius;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surface());
    // The half-unit inset keeps the one-unit border, which is centred on its path, wholly inside
    // the widget; the radius shrinks with it so the outer corner keeps kRadius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5,
                            kRadius - 0.5);
}

}  // namespace korvane
