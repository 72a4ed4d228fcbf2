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

SmartColumns SmartColumns::forWidth(qreal width, qreal top, qreal height) {
    constexpr qreal kStatus = 34;
    constexpr qreal kNumber = 44;
    constexpr qreal kValue = 170;
    constexpr qreal kRaw = 176;
    SmartColumns columns;
    columns.status = QRectF(0, top, kStatus, height);
    columns.number = QRectF(kStatus + 6, top, kNumber - 12, height);
    columns.raw = QRectF(width - kRaw, top, kRaw - 14, height);
    columns.value = QRectF(width - kRaw - kValue + 8, top, kValue - 16, height);
    const qreal nameLeft = kStatus + kNumber + 6;
    columns.name =
        QRectF(nameLeft, top, std::max<qreal>(0, width - kRaw - kValue - 6 - nameLeft), height);
    return columns;
}

namespace {
QFont titleFont() {
    return viewFont(12.5, QFont::DemiBold);
}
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
    updateGeometry();
    update();
}

QSize SmartTitleView::sizeHint() const {
    return {ceilToInt(textWidth(titleFont(), toQString(title_))),
            ceilToInt(lineHeight(titleFont()))};
}

void SmartTitleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawElided(painter, titleFont(), theme().textPrimary(), QRectF(rect()), title_, Qt::AlignLeft);
}

namespace {
constexpr qreal kHeaderPadY = 7;
QFont headerFont() {
    return viewFont(11.5, QFont::DemiBold);
}
}  // namespace

SmartTableHeader::SmartTableHeader(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SmartTableHeader::setTitles(std::array<std::string, 4> titles) {
    if (titles == titles_) {
        return;
    }
    titles_ = std::move(titles);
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
    const int width = columnsWidth_ > 0 ? std::min(columnsWidth_, rect().width()) : rect().width();
    return SmartColumns::forWidth(width, 0, rect().height());
}

void SmartTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().surfaceMuted());
    const SmartColumns columns = this->columns();
    const QFont font = headerFont();
    const QColor color = theme().textSecondary();
    drawElided(painter, font, color, columns.number, titles_[0], Qt::AlignLeft);
    drawElided(painter, font, color, columns.name, titles_[1], Qt::AlignLeft);
    drawElided(painter, font, color, columns.value, titles_[2], Qt::AlignRight);
    drawElided(painter, font, color, columns.raw, titles_[3], Qt::AlignRight);
}

}  // namespace korvane
