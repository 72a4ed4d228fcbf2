/*
 * Paints a scroll bar as a rounded capsule, placed from the range, page step and value that
 * QScrollBar keeps. The pointer entering or leaving sets a flag, and paintEvent draws the capsule
 * stronger while that flag is set or the slider is held down.
 */
#include "views/themed_scroll_bar.h"

#include <QPainter>
#include <algorithm>

#include "views/paint_helpers.h"

namespace korvane {

namespace {
constexpr int kThickness = 10;
constexpr qreal kIndicatorWidth = 6;
constexpr qreal kMinimumLength = 24;
}  // namespace

ThemedScrollBar::ThemedScrollBar(Qt::Orientation orientation, qreal endGap, QWidget* parent)
    : Themed(orientation, parent), endGap_(endGap) {
    setAttribute(Qt::WA_Hover, true);
}

QSize ThemedScrollBar::sizeHint() const {
    const QSize base = QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(kThickness, base.height())
                                         : QSize(base.width(), kThickness);
}

void ThemedScrollBar::paintEvent(QPaintEvent*) {
    // With nothing to scroll the bar stays empty; this also keeps the division by the range below
    // from dividing by zero.
    if (maximum() <= minimum()) {
        return;
    }
    const bool vertical = orientation() == Qt::Vertical;
    const qreal extent = vertical ? rect().height() : rect().width();
    const qreal across = vertical ? rect().width() : rect().height();
    // The capsule's travel, kept clear of both ends.
    const qreal track = extent - 2 * endGap_;
    const qreal total = static_cast<qreal>(maximum() - minimum() + pageStep());
    // The capsule takes the page's share of the whole: a range of 0 to 300 with a page of 100 on a
    // track of 200 gives 200 * 100 / 400 = 50. Long content would make it tiny, hence the minimum.
    const qreal length = std::max<qreal>(kMinimumLength, track * pageStep() / total);
    // The value is spread over the track less the capsule, so at the maximum it ends exactly at
    // the far gap, even at minimum length. In the example above, a value of 150 adds 150 * 150 /
    // 300 = 75 to the gap.
    const qreal start =
        endGap_ + (track - length) * (value() - minimum()) / (maximum() - minimum());
    const qreal offset = (across - kIndicatorWidth) / 2;
    const QRectF capsule = vertical ? QRectF(offset, start, kIndicatorWidth, length)
                                    : QRectF(start, offset, length, kIndicatorWidth);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(theme().textTertiary(), hovered_ || isSliderDown() ? 0.7 : 0.45));
    painter.drawRoundedRect(capsule, kIndicatorWidth / 2, kIndicatorWidth / 2);
}

void ThemedScrollBar::enterEvent(QEnterEvent* event) {
    QScrollBar::enterEvent(event);
    hovered_ = true;
    update();
}

void ThemedScrollBar::leaveEvent(QEvent* event) {
    QScrollBar::leaveEvent(event);
    hovered_ = false;
    update();
}

}  // namespace korvane
