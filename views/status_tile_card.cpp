/*
 * Draws a tinted rounded tile with three centred lines of text, and keeps the strings, severity
 * and copy entries it is given. setContent stores new content and asks for layout and repaint; the
 * fonts are then fitted to the current width on each paint. The size hint instead measures the
 * lines at full size, so shrinking a font while painting does not change the layout. The copy
 * entries are independent of the text shown and are handed to the context menu when it opens.
 */
#include "views/status_tile_card.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "views/metrics.h"
#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kRadius = metrics::kCardRadius;
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 11;
constexpr qreal kLineGap = 3;
// Added to the gap under the label, making it 4 where the gap under the value is 3.
constexpr qreal kLabelExtra = 1;
// A long value shrinks to this share of its size before it is cut.
constexpr qreal kMinPrimaryScale = 0.75;

QFont labelFont() {
    return viewFont(TypeRole::caption, QFont::DemiBold);
}
// fit: the share of the value's natural width that its room holds.
QFont primaryFont(qreal fit = 1.0) {
    return viewFont(TypeRole::tileValue, QFont::Bold, FontDesign::monospacedDigits, fit);
}
// A long sub line (an age, a reason) shrinks a little before it is cut.
constexpr qreal kMinSubScale = 0.78;
QFont subFont(qreal fit = 1.0) {
    return viewFont(TypeRole::control, QFont::DemiBold, FontDesign::monospacedDigits, fit);
}
}  // namespace

StatusTileCard::StatusTileCard(QWidget* parent) : Themed(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Equal content returns early, before anything is moved, so a caller may pass the same values
// repeatedly without causing a layout or a repaint.
void StatusTileCard::setContent(std::string label, std::string primaryText, std::string subText,
                                StatusSeverity status) {
    if (label == label_ && primaryText == primaryText_ && subText == subText_ &&
        status == status_) {
        return;
    }
    label_ = std::move(label);
    primaryText_ = std::move(primaryText);
    subText_ = std::move(subText);
    status_ = status;
    setAccessibleName(toQString(label_ + ": " + primaryText_ + ", " + subText_));
    updateGeometry();
    update();
}

// Needs no repaint, because the entries are read when the menu opens.
void StatusTileCard::setCopyItems(std::vector<CopyMenuEntry> items) {
    copyItems_ = std::move(items);
}

QSize StatusTileCard::sizeHint() const {
    // The same sum as contentHeight in paintEvent plus the padding above and below; a line or gap
    // added in one place has to be added in the other.
    const qreal height = kPadY + lineHeight(labelFont()) + kLabelExtra + kLineGap +
                         lineHeight(primaryFont()) + kLineGap + lineHeight(subFont()) + kPadY;
    return {metrics::fontScaled(metrics::kTileColumnWidth), static_cast<int>(std::ceil(height))};
}

QSize StatusTileCard::minimumSizeHint() const {
    // The full hint is also the minimum, which asks layouts not to squeeze the three lines.
    return sizeHint();
}

void StatusTileCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    // A pen one unit wide is centred on its path. Moving the path in by half a unit keeps the
    // border inside the widget, and the radius is reduced by the same half.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme().tileBorder(status_), 1));
    painter.setBrush(theme().tileGradient(status_, QRectF(rect())));
    painter.drawRoundedRect(shape, kRadius - 0.5, kRadius - 0.5);
    paintFocusRingIfDue(painter, QRectF(rect()), kRadius);

    const QColor foreground = theme().tileForeground(status_);
    const qreal width = std::max<qreal>(0, rect().width() - 2 * kPadX);
    const QFont label = labelFont();
    QFont sub = subFont();
    const QString subText = toQString(subText_);
    if (const qreal subNatural = textWidth(sub, subText); subNatural > width && subNatural > 0) {
        // A line that is too wide is scaled by the share that fits: 90 of 100 gives 0.9. A share
        // of 0.45 is raised to 0.78, and drawLine cuts the rest.
        sub = subFont(std::max(kMinSubScale, width / subNatural));
    }

    QString primaryText = toQString(primaryText_);
    QFont primary = primaryFont();
    const qreal natural = textWidth(primary, primaryText);
    if (natural > width && natural > 0) {
        // With 76 of room and a natural width of 120 the share is about 0.63, so 0.75 is used and
        // the end is elided.
        primary = primaryFont(std::max(kMinPrimaryScale, width / natural));
    }

    // Measured after the fitting, so that the block is centred by the heights really drawn.
    const qreal labelHeight = lineHeight(label);
    const qreal primaryHeight = lineHeight(primary);
    const qreal subHeight = lineHeight(sub);
    const qreal contentHeight =
        labelHeight + kLabelExtra + kLineGap + primaryHeight + kLineGap + subHeight;
    qreal y = (rect().height() - contentHeight) / 2;

    // Each call moves y down by the line's height, so the calls below must run from top to bottom
    // with the gaps added between them.
    const auto drawLine = [&](const QFont& font, const QString& text, qreal height,
                              const QColor& color) {
        painter.setFont(font);
        painter.setPen(color);
        // Elided with the fitted font; a line that fits after shrinking stays whole.
        const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
        painter.drawText(QRectF(kPadX, y, width, height), Qt::AlignCenter | Qt::TextSingleLine,
                         shown);
        y += height;
    };
    drawLine(label, toQString(label_), labelHeight, withAlpha(foreground, 0.85));
    y += kLabelExtra + kLineGap;
    drawLine(primary, primaryText, primaryHeight, foreground);
    y += kLineGap;
    drawLine(sub, subText, subHeight, withAlpha(foreground, 0.9));
}

// A keyboard request arrives here too: ThemeReceiver::preview turns Shift+F10 into a context menu
// event.
void StatusTileCard::contextMenuEvent(QContextMenuEvent* event) {
    openCopyMenu(this, event->globalPos(), copyItems_, onCopy);
}

}  // namespace korvane
