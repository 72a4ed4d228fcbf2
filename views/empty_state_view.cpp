/*
 * Paints a centred column of a drive symbol, a one-line title and an optional wrapped description.
 * The setter stores both strings and schedules a repaint; the paint handler measures everything
 * anew from the current size, fonts and theme, so no layout is cached. It needs the total height
 * before drawing, then moves one running y down the column.
 */
#include "views/empty_state_view.h"

#include <QFontMetricsF>
#include <QPainter>

#include "views/symbols.h"
#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kSymbolSize = 30;
constexpr qreal kSpacing = 10;
constexpr qreal kSideMargin = 24;

QFont titleFont() {
    return viewFont(TypeRole::emptyTitle, QFont::DemiBold);
}
QFont descriptionFont() {
    return viewFont(TypeRole::body);
}
}  // namespace

EmptyStateView::EmptyStateView(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void EmptyStateView::setTexts(const QString& title, const QString& description) {
    if (title_ == title && description_ == description) {
        return;
    }
    title_ = title;
    description_ = description;
    // The texts are painted, not child widgets, so assistive tools learn them only from these two
    // properties.
    setAccessibleName(title);
    setAccessibleDescription(description);
    update();
}

void EmptyStateView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Below a width of 48 the two margins would leave a negative room for eliding and wrapping.
    const qreal room = std::max<qreal>(0, width() - 2 * kSideMargin);
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF descriptionMetrics(descriptionFont());
    const QString title = titleMetrics.elidedText(title_, Qt::ElideRight, room);
    // The description may wrap onto a few centred lines.
    const QRectF descriptionBounds =
        description_.isEmpty()
            ? QRectF()
            : descriptionMetrics.boundingRect(QRectF(0, 0, room, 1000),
                                              Qt::AlignHCenter | Qt::TextWordWrap, description_);
    // With a 20 px title and a 16 px description the column is 30 + 10 + 20 + 10 + 16 = 86 high;
    // in a view of 300 it starts at y = 107.
    qreal total = kSymbolSize + kSpacing + titleMetrics.height();
    if (!description_.isEmpty()) {
        total += kSpacing + descriptionBounds.height();
    }
    qreal y = (height() - total) / 2;
    paintSymbol(painter, Symbol::internalDrive,
                QRectF((width() - kSymbolSize) / 2, y, kSymbolSize, kSymbolSize),
                theme().textTertiary());
    y += kSymbolSize + kSpacing;
    painter.setFont(titleFont());
    painter.setPen(theme().textPrimary());
    painter.drawText(QRectF(kSideMargin, y, room, titleMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, title);
    y += titleMetrics.height() + kSpacing;
    if (!description_.isEmpty()) {
        painter.setFont(descriptionFont());
        painter.setPen(theme().textSecondary());
        painter.drawText(QRectF(kSideMargin, y, room, descriptionBounds.height()),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, description_);
    }
}

}  // namespace korvane
