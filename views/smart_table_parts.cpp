/*
 * Builds and paints the parts of the attribute table card, from the format switch and column
 * header to the rows and the notice shown instead of a table. The header and each row take their
 * cell edges from SmartColumns::forWidth, so titles and values line up as long as both pass the
 * same width. Setters store the new state and ask for a repaint, and the paint handlers only read
 * that state. Input leaves through callbacks: a pressed segment or a hovered row reports itself
 * but does not change its own look, so the receiver has to answer with setSelection or setHovered.
 */
#include "views/smart_table_parts.h"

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

// Draws one line of text cut with an ellipsis at the right. The half unit of slack keeps a text
// that measures a fraction wider than its box from being cut, and the clamp turns a negative box
// width into zero.
void drawElided(QPainter& painter, const QFont& font, const QColor& color, const QRectF& box,
                const std::string& text, Qt::Alignment align) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, singleLineFlags(align),
                     QFontMetricsF(font).elidedText(toQString(text), Qt::ElideRight,
                                                    std::max<qreal>(0, box.width()) + 0.5));
}
}  // namespace

// --- columns

SmartColumns SmartColumns::forWidth(qreal width, qreal top, qreal height) {
    // Status and number are anchored to the left edge, value and raw to the right, and the name
    // takes what is left. These are the full column widths; the offsets below take the padding out
    // of them.
    constexpr qreal kStatus = 34;
    constexpr qreal kNumber = 44;
    constexpr qreal kValue = 170;
    constexpr qreal kRaw = 176;
    SmartColumns columns;
    columns.status = QRectF(0, top, kStatus, height);
    columns.number = QRectF(kStatus + 6, top, kNumber - 12, height);
    columns.raw = QRectF(width - kRaw, top, kRaw - 14, height);
    // At width 800 the raw cell runs from 624 to 786 and the value cell from 462 to 616. Both are
    // drawn right-aligned, so their right edges are what the eye follows down the table.
    columns.value = QRectF(width - kRaw - kValue + 8, top, kValue - 16, height);
    const qreal nameLeft = kStatus + kNumber + 6;
    // At width 800 the name starts at 84 and is 364 wide, ending 14 before the value cell. At 436
    // or less the clamp leaves it no width instead of a negative one.
    columns.name =
        QRectF(nameLeft, top, std::max<qreal>(0, width - kRaw - kValue - 6 - nameLeft), height);
    return columns;
}

// --- RawFormatSegment

namespace {
constexpr qreal kSegmentPadX = 9;
constexpr qreal kSegmentPadY = 3;
constexpr qreal kSegmentRadius = 4;
QFont segmentFont() {
    return viewFont(11, QFont::DemiBold);
}
}  // namespace

RawFormatSegment::RawFormatSegment(RawValueFormat format, QWidget* parent)
    : PaintedButton(parent), format_(format) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RawFormatSegment::setSelected(bool selected) {
    // The control calls this on both segments at every selection change, so the check limits
    // repaints to the ones that really change.
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    update();
}

QSize RawFormatSegment::sizeHint() const {
    // Rounded up so the label never loses a fraction: a text 21.3 wide gives 39.3 with its padding
    // and so 40. Before setL10n has set a label, only the padding remains.
    return {ceilToInt(textWidth(segmentFont(), text()) + 2 * kSegmentPadX),
            ceilToInt(lineHeight(segmentFont()) + 2 * kSegmentPadY)};
}

void RawFormatSegment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF shape(rect());
    if (selected_) {
        // A soft shadow one point down: radius 1, black at 0.25 (dark) or 0.08.
        const qreal opacity = theme().isDark() ? 0.25 : 0.08;
        // The shadow is built from two shapes, a slightly larger one at half strength and then one
        // at full strength, for example 0.125 and 0.25 in the dark theme. The surface must come
        // last, since it covers the part of the shadow under the segment.
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Qt::black, opacity / 2));
        painter.drawRoundedRect(shape.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5),
                                kSegmentRadius + 0.5, kSegmentRadius + 0.5);
        painter.setBrush(withAlpha(Qt::black, opacity));
        painter.drawRoundedRect(shape.translated(0, 1), kSegmentRadius, kSegmentRadius);
        painter.setBrush(theme().surface());
        painter.drawRoundedRect(shape, kSegmentRadius, kSegmentRadius);
    }
    // Drawn for selected and unselected segments alike, after the fill so that the selected
    // surface does not hide the ring.
    paintFocusRingIfDue(painter, shape, kSegmentRadius);
    painter.setFont(segmentFont());
    painter.setPen(selected_ ? theme().textPrimary() : theme().textSecondary());
    painter.drawText(shape, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void RawFormatSegment::keyPressEvent(QKeyEvent* event) {
    // Return and the keypad's Enter click at once on the press, giving the same clicked signal as
    // the mouse. Other keys keep the base class's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    PaintedButton::keyPressEvent(event);
}

// --- RawFormatSegmentedControl

namespace {
constexpr qreal kTroughPad = 2;
constexpr qreal kTroughRadius = 6;
}  // namespace

RawFormatSegmentedControl::RawFormatSegmentedControl(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // The segments are children of the control, which deletes them; segments_ only points to them.
    // It has two slots, so kAllRawValueFormats may hold no more than two formats.
    for (std::size_t i = 0; i < kAllRawValueFormats.size(); ++i) {
        const RawValueFormat format = kAllRawValueFormats[i];
        auto* segment = new RawFormatSegment(format, this);
        segment->setSelected(format == selection_);
        // The format is captured by value because the loop variable is gone by the time of a
        // click. onSelect is looked up at the click, so it may be assigned or replaced after
        // construction.
        QObject::connect(segment, &QAbstractButton::clicked, this, [this, format] {
            if (onSelect) {
                onSelect(format);
            }
        });
        layout->addWidget(segment);
        segments_[i] = segment;
    }
}

void RawFormatSegmentedControl::setSelection(RawValueFormat format) {
    // Changes the display only and does not call onSelect, so a receiver can call this from inside
    // onSelect without starting a loop.
    selection_ = format;
    for (RawFormatSegment* segment : segments_) {
        segment->setSelected(segment->format() == format);
    }
}

void RawFormatSegmentedControl::setL10n(const L10n& l10n) {
    // The segments have no text until this has run once. Later calls touch only labels that
    // differ, and the accessible name follows the visible one.
    for (RawFormatSegment* segment : segments_) {
        const QString text = toQString(l10n.text(
            segment->format() == RawValueFormat::hex ? "table.format.hex" : "table.format.dec"));
        if (segment->text() != text) {
            segment->setText(text);
            segment->setAccessibleName(text);
            segment->updateGeometry();
        }
    }
}

RawFormatSegment* RawFormatSegmentedControl::segment(RawValueFormat format) const {
    // The fixed positions hold only while kAllRawValueFormats lists hex first, because the
    // constructor fills segments_ in that order.
    return segments_[format == RawValueFormat::hex ? 0 : 1];
}

void RawFormatSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surfaceMuted());
    // A pen one unit wide is centred on its path, so the path is moved in by half a unit to keep
    // the whole border inside the widget. The radius shrinks by the same half to keep the outer
    // corner at kTroughRadius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTroughRadius - 0.5,
                            kTroughRadius - 0.5);
}

// --- SmartTitleView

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
    // The preferred width is measured from the title, so the layout has to ask for it again,
    // besides the repaint.
    updateGeometry();
    update();
}

QSize SmartTitleView::sizeHint() const {
    return {ceilToInt(textWidth(titleFont(), toQString(title_))),
            ceilToInt(lineHeight(titleFont()))};
}

void SmartTitleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The layout may give less than the preferred width; the title then ends in an ellipsis.
    drawElided(painter, titleFont(), theme().textPrimary(), QRectF(rect()), title_, Qt::AlignLeft);
}

// --- SmartTableHeader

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
    // No geometry update is needed for new titles: the size hint uses a nominal width and the
    // font's height, never the text.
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
    // With the header at 600 and the rows at 585 beside a scroll bar, the columns are laid out for
    // 585. A stored width larger than the header is cut to the header's own, and zero or less
    // means the header's own.
    const int width = columnsWidth_ > 0 ? std::min(columnsWidth_, rect().width()) : rect().width();
    return SmartColumns::forWidth(width, 0, rect().height());
}

void SmartTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background fills the full header, including the strip above a scroll bar that the
    // columns leave free.
    painter.fillRect(rect(), theme().surfaceMuted());
    const SmartColumns columns = this->columns();
    const QFont font = headerFont();
    const QColor color = theme().textSecondary();
    drawElided(painter, font, color, columns.number, titles_[0], Qt::AlignLeft);
    drawElided(painter, font, color, columns.name, titles_[1], Qt::AlignLeft);
    drawElided(painter, font, color, columns.value, titles_[2], Qt::AlignRight);
    drawElided(painter, font, color, columns.raw, titles_[3], Qt::AlignRight);
}

// --- SmartAttributeRowView

namespace {
constexpr qreal kRowPadY = 6.5;
constexpr qreal kDot = 8;
QFont numberFont() {
    return viewFont(12.5, QFont::DemiBold, FontDesign::monospaced);
}
QFont nameFont() {
    return viewFont(12.5);
}
QFont valueFont() {
    return viewFont(12.5, QFont::Medium, FontDesign::monospacedDigits);
}
QFont rawFont() {
    return viewFont(12.5, QFont::Normal, FontDesign::monospaced);
}
// Uses the tallest of the four cell fonts, so a row's height does not depend on its content and
// rows differ only by the separator.
qreal rowCellsHeight() {
    return std::max({lineHeight(numberFont()), lineHeight(nameFont()), lineHeight(valueFont()),
                     lineHeight(rawFont())}) +
           2 * kRowPadY;
}
}  // namespace

SmartAttributeRowView::SmartAttributeRowView(QWidget* card, QWidget* parent)
    : Themed(parent), card_(card) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SmartAttributeRowView::setContent(Content content) {
    if (content == content_) {
        return;
    }
    // Only the separator affects the height: the last row is one unit shorter before rounding.
    // Other changes need just a repaint, which spares the layout when values are refreshed.
    const bool heightChanged = content.lastRow != content_.lastRow;
    content_ = std::move(content);
    setAccessibleName(toQString(content_.id + " " + content_.name + ": " + content_.readableValue +
                                ", " + content_.rawText));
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

std::vector<CopyMenuEntry> SmartAttributeRowView::copyItems() const {
    const Content& c = content_;
    // Texts are built from the content and language held at the moment of the call. The nullopt
    // entry sets the whole-row item apart from the two single values; the row item joins its four
    // fields with two spaces.
    return {CopyItem{l10n_.text("context.copy_interpreted"), c.readableValue},
            CopyItem{l10n_.text("context.copy_raw"), c.rawText}, std::nullopt,
            CopyItem{l10n_.text("context.copy_row"),
                     c.id + "  " + c.name + "  " + c.readableValue + "  " + c.rawText}};
}

QSize SmartAttributeRowView::sizeHint() const {
    return {400, ceilToInt(rowCellsHeight() + (content_.lastRow ? 0 : 1))};
}

void SmartAttributeRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Set before anything is drawn, so that the square fills of a row at the card's edge do not
    // cover the rounded corners.
    painter.setClipPath(cardClipPath(card_, this, kCardRadius));
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The bottom unit is reserved for the separator. A row 29 high has cells of 28 and its line at
    // 28 to 29, while the last row gives all its height to the cells.
    const qreal cellsHeight = rect().height() - (content_.lastRow ? 0 : 1);
    const QRectF cells(0, 0, rect().width(), cellsHeight);
    // Hover wins over the alternate shade, so a striped row still shows it is under the pointer.
    const QColor fill = hovered_             ? theme().rowHover()
                        : content_.alternate ? theme().rowAlternate()
                                             : theme().surface();
    painter.fillRect(cells, fill);
    if (!content_.lastRow) {
        painter.fillRect(QRectF(0, cellsHeight, rect().width(), 1), theme().border());
    }

    // Uses the row's own width. The header matches only when setColumnsWidth has been given this
    // width, or when both are equally wide.
    const SmartColumns columns = SmartColumns::forWidth(rect().width(), 0, cellsHeight);
    const QPointF centre = columns.status.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().statusColor(content_.status));
    // The ellipse takes radii, hence the halves: the status cell is 34 wide, so the dot is centred
    // at 17 and spans 13 to 21.
    painter.drawEllipse(centre, kDot / 2, kDot / 2);

    drawElided(painter, numberFont(), theme().textTertiary(), columns.number, content_.id,
               Qt::AlignLeft);
    drawElided(painter, nameFont(), theme().textPrimary(), columns.name, content_.name,
               Qt::AlignLeft);
    drawElided(painter, valueFont(), theme().textPrimary(), columns.value, content_.readableValue,
               Qt::AlignRight);
    drawElided(painter, rawFont(), theme().textSecondary(), columns.raw, content_.rawText,
               Qt::AlignRight);
    paintFocusRingIfDue(painter, cells, 4);
}

void SmartAttributeRowView::contextMenuEvent(QContextMenuEvent* event) {
    openCopyMenu(this, event->globalPos(), copyItems(), onCopy);
}

void SmartAttributeRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Reports the id the row holds now, and the row is not highlighted here. A row given new
    // content while hovered will therefore report the new id on leaving.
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

void SmartAttributeRowView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus ring is part of paintEvent, so gaining or losing focus has to ask for a repaint.
    update();
}

void SmartAttributeRowView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// --- UnsupportedSmartCard

namespace {
constexpr qreal kCardPadX = 24;
constexpr qreal kCardPadY = 36;
constexpr qreal kCardSpacing = 8;
constexpr qreal kBadge = 38;
constexpr qreal kBadgeRadius = 10;
constexpr qreal kSymbol = 17;
constexpr qreal kTitleTop = 2;
constexpr qreal kDescriptionWidth = 460;
constexpr qreal kDescriptionLineSpacing = 3;
QFont cardTitleFont() {
    return viewFont(14, QFont::DemiBold);
}
QFont descriptionFont() {
    return viewFont(12.5);
}

// Lays the description out in lines at most `width` wide, centred, with the
// extra line spacing; returns the height used.
qreal layoutDescription(QTextLayout& layout, qreal width) {
    layout.setFont(descriptionFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    // The width must be set before the height is read, because it decides where the line breaks.
    // Spacing goes between lines only: three lines of 15 sit at 0, 18 and 36 and use 51.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (y > 0) {
            y += kDescriptionLineSpacing;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}
}  // namespace

UnsupportedSmartCard::UnsupportedSmartCard(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void UnsupportedSmartCard::setDisk(const PhysicalDisk& disk, const L10n& l10n) {
    const bool usb = disk.interconnect.kind() == DiskInterconnect::Kind::usb;
    std::string title = l10n.text(usb ? "unsupported.usb.title" : "unsupported.other.title");
    std::string description = l10n.text(usb ? "unsupported.usb.desc" : "unsupported.other.desc");
    // The language is covered through the resolved texts, so a switch of language passes this
    // check even for the same kind of disk.
    if (usb == usb_ && title == title_ && description == description_) {
        return;
    }
    usb_ = usb;
    title_ = std::move(title);
    description_ = std::move(description);
    setAccessibleName(toQString(title_));
    setAccessibleDescription(toQString(description_));
    updateGeometry();
    update();
}

qreal UnsupportedSmartCard::contentHeight(qreal width) const {
    QTextLayout layout(toQString(description_));
    // The text width is the card's less its padding, held between 1 and 460: a card 300 wide gives
    // 252, and one 40 wide gives 1 instead of a negative width. paintEvent must use the same clamp
    // and the same sum, or the reported height no longer fits what is drawn.
    const qreal description =
        layoutDescription(layout, std::clamp(width - 2 * kCardPadX, 1.0, kDescriptionWidth));
    return kBadge + kCardSpacing + kTitleTop + lineHeight(cardTitleFont()) + kCardSpacing +
           description;
}

QSize UnsupportedSmartCard::sizeHint() const {
    const qreal width = kDescriptionWidth + 2 * kCardPadX;
    return {ceilToInt(width), heightForWidth(ceilToInt(width))};
}

QSize UnsupportedSmartCard::minimumSizeHint() const {
    // Room for the padding and the badge alone, 86 by 110. The card may thus be made smaller than
    // its text needs.
    return {ceilToInt(2 * kCardPadX + kBadge), ceilToInt(2 * kCardPadY + kBadge)};
}

int UnsupportedSmartCard::heightForWidth(int width) const {
    return ceilToInt(contentHeight(width) + 2 * kCardPadY);
}

void UnsupportedSmartCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal width = rect().width();
    const qreal descriptionWidth = std::clamp(width - 2 * kCardPadX, 1.0, kDescriptionWidth);
    QTextLayout layout(toQString(description_));
    const qreal descriptionHeight = layoutDescription(layout, descriptionWidth);
    const qreal titleHeight = lineHeight(cardTitleFont());
    const qreal total =
        kBadge + kCardSpacing + kTitleTop + titleHeight + kCardSpacing + descriptionHeight;
    // Centres the block vertically but never starts it above the top padding: a block of 140 in a
    // card of 400 starts at 130. In a card too low for it, the overflow goes off the bottom and
    // the badge stays visible.
    qreal y = std::max(kCardPadY, (rect().height() - total) / 2);

    const QRectF badge((width - kBadge) / 2, y, kBadge, kBadge);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surfaceMuted());
    painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius - 0.5,
                            kBadgeRadius - 0.5);
    const QRectF symbol(badge.center().x() - kSymbol / 2, badge.center().y() - kSymbol / 2, kSymbol,
                        kSymbol);
    paintSymbol(painter, Symbol::info, symbol, theme().textSecondary());
    y += kBadge + kCardSpacing + kTitleTop;

    // The title stays on one line and is elided, while the description wraps; only the
    // description's height depends on the width.
    drawElided(painter, cardTitleFont(), theme().textPrimary(),
               QRectF(kCardPadX, y, std::max<qreal>(0, width - 2 * kCardPadX), titleHeight), title_,
               Qt::AlignHCenter);
    y += titleHeight + kCardSpacing;

    painter.setPen(theme().textSecondary());
    // The lines are centred within descriptionWidth, so the layout itself has to be centred in the
    // card. Its lines were already placed by layoutDescription above.
    layout.draw(&painter, QPointF((width - descriptionWidth) / 2, y));
}

}  // namespace korvane
