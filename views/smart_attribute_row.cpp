/*
 * Draws one line of the attribute table from a Content value and offers its texts for copying.
 * setContent() stores the value, and paintEvent() lays the cells out anew from the current width,
 * so no geometry is kept between paints. The row does not decide about its own hover: it reports
 * enter and leave with its id, and its owner answers with setHovered(). The font helpers serve
 * both the height calculation and the painting, so the two agree.
 */
#include "views/smart_attribute_row.h"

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

namespace {
constexpr qreal kRowPadY = 6.5;
constexpr qreal kDot = 8;
QFont numberFont() {
    return viewFont(TypeRole::body, QFont::DemiBold, FontDesign::monospaced);
}
QFont nameFont() {
    return viewFont(TypeRole::body);
}
QFont valueFont() {
    return viewFont(TypeRole::body, QFont::Medium, FontDesign::monospacedDigits);
}
QFont rawFont() {
    return viewFont(TypeRole::body, QFont::Normal, FontDesign::monospaced);
}
// The tallest of the four fonts sets the height, so no cell is cut whichever font is largest. With
// a tallest line of 17 this gives 17 + 2 * 6.5 = 30.
qreal rowCellsHeight() {
    return std::max({lineHeight(numberFont()), lineHeight(nameFont()), lineHeight(valueFont()),
                     lineHeight(rawFont())}) +
           2 * kRowPadY;
}
}  // namespace

// The card is kept apart from the parent because it only supplies the outline to clip against. The
// fixed vertical policy makes the height from sizeHint() binding.
SmartAttributeRowView::SmartAttributeRowView(QWidget* card, QWidget* parent)
    : Themed(parent), card_(card) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SmartAttributeRowView::setContent(Content content) {
    if (content == content_) {
        return;
    }
    // Compared before the move below overwrites the old content. Of the fields, only lastRow
    // enters sizeHint(), so other changes need a repaint but no new layout.
    const bool heightChanged = content.lastRow != content_.lastRow;
    content_ = std::move(content);
    // Builds the text assistive tools read. With id 5, name X, values 100, 100 and 10 and raw text
    // 0 it becomes "5 X: 100, 100, 10, 0".
    std::string spoken = content_.id + " " + content_.name + ":";
    for (const std::string& value : content_.values) {
        spoken += " " + value + ",";
    }
    setAccessibleName(toQString(spoken + " " + content_.rawText));
    if (heightChanged) {
        updateGeometry();
    }
    update();
}

void SmartAttributeRowView::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    update();
}

// The whole-row text joins the cells with two spaces, as in "5  X  100  100  10  0". The entry for
// the interpreted value is left out when there is none, as on log rows. Labels are looked up at
// each call, so setL10n() needs no repaint.
std::vector<CopyMenuEntry> SmartAttributeRowView::copyItems() const {
    const Content& c = content_;
    std::string line = c.id + "  " + c.name;
    for (const std::string& value : c.values) {
        line += "  " + value;
    }
    line += "  " + c.rawText;
    std::vector<CopyMenuEntry> items;
    if (!c.interpreted.empty()) {
        items.emplace_back(CopyItem{l10n_.text("context.copy_interpreted"), c.interpreted});
    }
    items.emplace_back(CopyItem{l10n_.text("context.copy_raw"), c.rawText});
    items.emplace_back(std::nullopt);
    items.emplace_back(CopyItem{l10n_.text("context.copy_row"), std::move(line)});
    return items;
}

QSize SmartAttributeRowView::sizeHint() const {
    // The separator adds one point below the cells except on the last row. Rounding up keeps a
    // fractional font height from cutting the text.
    return {400, ceilToInt(rowCellsHeight() + (content_.lastRow ? 0 : 1))};
}

void SmartAttributeRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Must be set before anything is filled: the fills are square and would otherwise paint over
    // the card's rounded corners.
    painter.setClipPath(cardClipPath(card_, this, kCardRadius));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal cellsHeight = rect().height() - (content_.lastRow ? 0 : 1);
    const QRectF cells(0, 0, rect().width(), cellsHeight);
    // Hover wins over the alternate shade, so an odd row shows it too.
    const QColor fill = hovered_             ? theme().rowHover()
                        : content_.alternate ? theme().rowAlternate()
                                             : theme().surface();
    painter.fillRect(cells, fill);
    if (!content_.lastRow) {
        painter.fillRect(QRectF(0, cellsHeight, rect().width(), 1), theme().border());
    }

    // The number of values decides the columns: one for an NVMe row, three for an ATA row.
    const SmartColumns columns =
        SmartColumns::forWidth(rect().width(), 0, cellsHeight, content_.values.size());
    const QPointF centre = columns.status.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().statusColor(content_.status));
    painter.drawEllipse(centre, kDot / 2, kDot / 2);

    // Every cell on the name's baseline: monospaced text centred on its own
    // sits lower.
    const QFontMetricsF nameMetrics(nameFont());
    // With cells 30 high and a name font of height 17 and ascent 13, the baseline is (30 - 17) / 2
    // + 13 = 19.5.
    const qreal baseline = (cellsHeight - nameMetrics.height()) / 2 + nameMetrics.ascent();
    // Text too wide for its box ends in an ellipsis. The extra half point keeps rounding from
    // shortening text that just fits, and a box of negative width counts as empty.
    const auto leftCell = [&](const QFont& font, const QColor& color, const QRectF& box,
                              const std::string& text) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(box.left(), baseline),
                         QFontMetricsF(font).elidedText(toQString(text), Qt::ElideRight,
                                                        std::max<qreal>(0, box.width()) + 0.5));
    };
    // Numbers hang from the right edge of their box, so their digits line up from row to row.
    const auto rightCell = [&](const QFont& font, const QColor& color, const QRectF& box,
                               const std::string& text) {
        const QString shown = toQString(text);
        painter.setPen(color);
        drawValue(painter, valueFontFor(shown, font), shown, box.right(), baseline,
                  std::max<qreal>(0, box.width()));
    };
    leftCell(numberFont(), theme().textTertiary(), columns.number, content_.id);
    leftCell(nameFont(), theme().textPrimary(), columns.name, content_.name);
    // Bounded by both lists, so a value without a column is not drawn and neither list is read
    // past its end.
    for (std::size_t i = 0; i < content_.values.size() && i < columns.values.size(); ++i) {
        rightCell(valueFont(), theme().textPrimary(), columns.values[i], content_.values[i]);
    }
    rightCell(rawFont(), theme().textSecondary(), columns.raw, content_.rawText);
    // Inset, so the ring stays clear of the card's outline and its rounded
    // corners on the first and last rows.
    paintFocusRingIfDue(painter, cells.adjusted(3, 1, -3, -1), 4);
}

void SmartAttributeRowView::contextMenuEvent(QContextMenuEvent* event) {
    openCopyMenu(this, event->globalPos(), copyItems(), onCopy);
}

// Only the id is passed on, so the owner can remember the hovered row without holding a pointer to
// a widget it may delete.
void SmartAttributeRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (onEnter) {
        onEnter(content_.id);
    }
}

void SmartAttributeRowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (onLeave) {
        onLeave(content_.id);
    }
}

}  // namespace korvane
