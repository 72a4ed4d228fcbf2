/*
 * Shows a centred column of badge, title and wrapped description for a disk. setDisk turns the
 * disk into texts and stores them; the height methods and paintEvent then lay the same description
 * out again through layoutDescription, with no cached layout between them. contentHeight and
 * paintEvent add up the same parts, so a change to the spacing or order belongs in both, or the
 * reported height no longer matches what is drawn.
 */
#include "views/unsupported_smart_card.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "model/labels.h"
#include "views/metrics.h"
#include "views/symbols.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kCardRadius = metrics::kCardRadius;
}  // namespace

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
    return viewFont(TypeRole::cardTitle, QFont::DemiBold);
}
QFont descriptionFont() {
    return viewFont(TypeRole::body);
}

// Lays the description out in lines at most `width` wide, centred, with the
// extra line spacing; returns the height used.
qreal layoutDescription(QTextLayout& layout, qreal width) {
    // The font and wrap option have to be in place before beginLayout(), since the line breaks are
    // computed from them.
    layout.setFont(descriptionFont());
    QTextOption option(Qt::AlignHCenter);
    // A word longer than the line is broken inside instead of running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    // createLine() returns an invalid line once the text is used up, which ends the loop. The
    // width must be set before height() is read, because it decides what the line holds.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Spacing goes between lines, not above the first: three lines of height 16 give 16 + 3 +
        // 16 + 3 + 16 = 54.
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

// Builds the note first and compares it with what is shown, so a repeated call with an unchanged
// result costs no layout or repaint. The texts depend on l10n too, so a call for the same disk in
// another language gets through.
void UnsupportedSmartCard::setDisk(const PhysicalDisk& disk, const L10n& l10n) {
    const bool usb = disk.interconnect.kind() == DiskInterconnect::Kind::usb;
    UnsupportedNote note = unsupportedNote(disk, l10n);
    std::string title = std::move(note.title);
    std::string description = std::move(note.description);
    if (usb == usb_ && title == title_ && description == description_) {
        return;
    }
    usb_ = usb;
    title_ = std::move(title);
    description_ = std::move(description);
    setAccessibleName(toQString(title_));
    setAccessibleDescription(toQString(description_));
    // A new description can wrap to another number of lines, which changes heightForWidth.
    updateGeometry();
    update();
}

qreal UnsupportedSmartCard::contentHeight(qreal width) const {
    QTextLayout layout(toQString(description_));
    // Keeps the line width between 1 and 460: a card 600 wide would give 552 and is capped at 460,
    // and one 40 wide would give -8 and is raised to 1. paintEvent uses the same limits, so both
    // break lines alike.
    const qreal description =
        layoutDescription(layout, std::clamp(width - 2 * kCardPadX, 1.0, kDescriptionWidth));
    return kBadge + kCardSpacing + kTitleTop + lineHeight(cardTitleFont()) + kCardSpacing +
           description;
}

QSize UnsupportedSmartCard::sizeHint() const {
    // 460 + 48 = 508, the narrowest card in which the description reaches its full line width.
    const qreal width = kDescriptionWidth + 2 * kCardPadX;
    return {ceilToInt(width), heightForWidth(ceilToInt(width))};
}

QSize UnsupportedSmartCard::minimumSizeHint() const {
    // Room for the padded badge alone, 86 x 110. The texts are left out, so a layout may shrink
    // the card below its content height.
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
    // Centres the column but never starts above the padding. With a content height of 150, a card
    // 300 high starts at 75; one 200 high would start at 25 and starts at 36 instead, so any
    // excess runs out at the bottom.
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

    // The title may use the whole padded width, beyond the description's cap, and stays on the one
    // line that titleHeight allows for. The lower bound of 0 avoids a negative width in a very
    // narrow card.
    drawElided(painter, cardTitleFont(), theme().textPrimary(),
               QRectF(kCardPadX, y, std::max<qreal>(0, width - 2 * kCardPadX), titleHeight), title_,
               Qt::AlignHCenter);
    y += titleHeight + kCardSpacing;

    // The layout carries no colour of its own, so it is drawn with the painter's pen.
    painter.setPen(theme().textSecondary());
    // The lines are centred within descriptionWidth, so centring that block centres them in the
    // card.
    layout.draw(&painter, QPointF((width - descriptionWidth) / 2, y));
}

}  // namespace korvane
