/*
 * Paints a line of usage text with a capsule bar to its right, filled to the used share. setUsage
 * stores the text and percentage, then asks for a new layout and repaint. sizeHint and paintEvent
 * share one font and gap, so the text fits uncut at the hinted size and is elided when narrower.
 */
#include "views/volume_usage_view.h"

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

namespace {
constexpr qreal kUsageGap = 8;
QFont usageFont() {
    return viewFont(TypeRole::detail, QFont::Normal, FontDesign::monospacedDigits);
}
}  // namespace

VolumeUsageView::VolumeUsageView(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void VolumeUsageView::setUsage(std::string text, int usedPercent) {
    // Clamped before the comparison, so 130 after 100 counts as no change and the fill cannot
    // outgrow the bar.
    usedPercent = std::clamp(usedPercent, 0, 100);
    if (text == text_ && usedPercent == usedPercent_) {
        return;
    }
    text_ = std::move(text);
    usedPercent_ = usedPercent;
    setAccessibleName(toQString(text_));
    updateGeometry();
    update();
}

QSize VolumeUsageView::sizeHint() const {
    return {ceilToInt(textWidth(usageFont(), toQString(text_)) + kUsageGap + kBarWidth),
            ceilToInt(std::max(lineHeight(usageFont()), kBarHeight))};
}

void VolumeUsageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The bar keeps its full width at the right edge; a narrow widget takes room from the text
    // alone.
    const qreal barLeft = rect().width() - kBarWidth;
    painter.setFont(usageFont());
    painter.setPen(theme().textSecondary());
    const qreal textSpace = std::max<qreal>(0, barLeft - kUsageGap);
    painter.drawText(
        QRectF(0, 0, textSpace, rect().height()),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(usageFont()).elidedText(toQString(text_), Qt::ElideRight, textSpace + 0.5));

    const qreal top = (rect().height() - kBarHeight) / 2;
    constexpr qreal kCapsule = kBarHeight / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().surfaceMuted());
    painter.drawRoundedRect(QRectF(barLeft, top, kBarWidth, kBarHeight), kCapsule, kCapsule);
    // An empty volume still shows a sliver, so the bar reads as a bar.
    const qreal fill = std::max<qreal>(2, usedPercent_ * kBarWidth / 100);
    // 89 still gets the accent colour, 90 the warning colour.
    painter.setBrush(usedPercent_ < kWarningPercent ? theme().accent() : theme().warning());
    // The horizontal radius is at most half the fill: 50 % gives a width of 55 and the full radius
    // 3, while the minimum width 2 gives 1.
    painter.drawRoundedRect(QRectF(barLeft, top, fill, kBarHeight), std::min(kCapsule, fill / 2),
                            kCapsule);
}

}  // namespace korvane
