/*
 * Works out where the table's columns lie for a given row width, and paints the card title and the
 * column header. The edges are recomputed from the current width and title count on each request,
 * so the header stores only its titles and an optional narrower width. Both widgets take new text
 * through setters that ignore equal values and otherwise schedule a repaint. Painting then
 * measures the fonts afresh, so no text metrics are cached.
 */
#include "views/smart_table_header.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "views/metrics.h"
#include "views/symbols.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kCardRadius = metrics::kCardRadius;
}  // namespace

// Status and number are laid from the left, raw and the value columns from the right, and the name
// takes what is left. With scale 1, width 800 and three value columns, the values start at 800 -
// 176 - 252 = 372, and the name runs from 84 for 282. The paddings are fixed and don't grow with
// the font scale.
SmartColumns SmartColumns::forWidth(qreal width, qreal top, qreal height,
                                    std::size_t valueColumns) {
    // The design's widths, grown with the desktop's font size.
    const qreal scale = desktopFontScale();
    const qreal status = 34 * scale;
    const qreal number = 44 * scale;
    const qreal value = 170 * scale;
    // Current, worst and threshold are at most three digits, but their
    // titles need the room.
    const qreal counter = 84 * scale;
    const qreal raw = 176 * scale;
    // Two columns are a log's (the test and its hours, a queue and a
    // command): the width of "Conveyance".
    const qreal logValue = 104 * scale;
    const qreal valueWidth = valueColumns <= 1 ? value : valueColumns == 2 ? logValue : counter;
    // Zero is treated as one column, matching the width chosen above, so `values` is never empty.
    const std::size_t count = std::max<std::size_t>(1, valueColumns);
    SmartColumns columns;
    columns.status = QRectF(0, top, status, height);
    columns.number = QRectF(status + 6, top, number - 12, height);
    columns.raw = QRectF(width - raw, top, raw - 14, height);
    const qreal valuesLeft = width - raw - valueWidth * static_cast<qreal>(count);
    for (std::size_t i = 0; i < count; ++i) {
        columns.values.emplace_back(valuesLeft + valueWidth * static_cast<qreal>(i) + 8, top,
                                    valueWidth - 16, height);
    }
    const qreal nameLeft = status + number + 6;
    // In a narrow row the fixed columns can use up the room; the clamp keeps the name's width from
    // going negative.
    columns.name = QRectF(nameLeft, top, std::max<qreal>(0, valuesLeft - 6 - nameLeft), height);
    return columns;
}

namespace {
QFont titleFont() {
    return viewFont(TypeRole::body, QFont::DemiBold);
}
QFont subtitleFont() {
    return viewFont(TypeRole::caption);
}
constexpr qreal kSubtitleSpacing = 2;
}  // namespace

SmartTitleView::SmartTitleView(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SmartTitleView::setTitle(std::string title) {
    if (title == title_) {
        return;
    }
    title_ = std::move(title);
    setAccessibleName(toQString(title_));
    // The size hint depends on the text, so the layout has to ask for it again before the repaint
    // is enough.
    updateGeometry();
    update();
}

void SmartTitleView::setSubtitle(std::string subtitle) {
    if (subtitle == subtitle_) {
        return;
    }
    subtitle_ = std::move(subtitle);
    setAccessibleDescription(toQString(subtitle_));
    updateGeometry();
    update();
}

QSize SmartTitleView::sizeHint() const {
    qreal width = textWidth(titleFont(), toQString(title_));
    // An empty subtitle adds neither its line nor the spacing, so the height changes when one
    // appears or goes.
    qreal height = lineHeight(titleFont());
    if (!subtitle_.empty()) {
        width = std::max(width, textWidth(subtitleFont(), toQString(subtitle_)));
        height += kSubtitleSpacing + lineHeight(subtitleFont());
    }
    return {ceilToInt(width), ceilToInt(height)};
}

void SmartTitleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal titleHeight = lineHeight(titleFont());
    // Centres title and subtitle as one block, using the same height that sizeHint() reports.
    const qreal top = (rect().height() - sizeHint().height()) / 2.0;
    drawElided(painter, titleFont(), theme().textPrimary(),
               QRectF(0, top, rect().width(), titleHeight), title_, Qt::AlignLeft);
    if (!subtitle_.empty()) {
        drawElided(painter, subtitleFont(), theme().textSecondary(),
                   QRectF(0, top + titleHeight + kSubtitleSpacing, rect().width(),
                          lineHeight(subtitleFont())),
                   subtitle_, Qt::AlignLeft);
    }
}

namespace {
constexpr qreal kHeaderPadY = 7;
QFont headerFont() {
    return viewFont(TypeRole::detail, QFont::DemiBold);
}
}  // namespace

SmartTableHeader::SmartTableHeader(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SmartTableHeader::setTitles(std::vector<std::string> titles) {
    if (titles == titles_) {
        return;
    }
    titles_ = std::move(titles);
    // A repaint is enough here: the size hint depends on the font alone, not on the titles.
    update();
}

QSize SmartTableHeader::sizeHint() const {
    return {400, ceilToInt(lineHeight(headerFont()) + 2 * kHeaderPadY)};
}

void SmartTableHeader::setColumnsWidth(int width) {
    if (columnsWidth_ == width) {
        return;
    }
    columnsWidth_ = width;
    update();
}

SmartColumns SmartTableHeader::columns() const {
    // Capped at the header's own width, so a stale larger value can't push the raw column outside.
    const int width = columnsWidth_ > 0 ? std::min(columnsWidth_, rect().width()) : rect().width();
    // Three titles belong to number, name and raw; six titles thus give three value columns. The
    // check for fewer than four also keeps the unsigned subtraction from wrapping.
    return SmartColumns::forWidth(width, 0, rect().height(),
                                  titles_.size() < 4 ? 1 : titles_.size() - 3);
}

void SmartTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().surfaceMuted());
    // The background is painted even without a full set of titles, but the indexing below needs at
    // least four.
    if (titles_.size() < 4) {
        return;
    }
    const SmartColumns columns = this->columns();
    const QFont font = headerFont();
    const QColor color = theme().textSecondary();
    drawElided(painter, font, color, columns.number, titles_[0], Qt::AlignLeft);
    drawElided(painter, font, color, columns.name, titles_[1], Qt::AlignLeft);
    for (std::size_t i = 0; i < columns.values.size(); ++i) {
        // columns() made one value cell per middle title, so with six titles this reads 2 to 4 and
        // leaves the last for raw.
        drawElided(painter, font, color, columns.values[i], titles_[2 + i], Qt::AlignRight);
    }
    drawElided(painter, font, color, columns.raw, titles_.back(), Qt::AlignRight);
}

}  // namespace korvane
