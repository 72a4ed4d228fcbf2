#include "views/raw_format_control.h"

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
constexpr qreal kSegmentPadX = 9;
constexpr qreal kSegmentPadY = 3;
constexpr qreal kSegmentRadius = 4;
QFont segmentFont() {
    return viewFont(TypeRole::caption, QFont::DemiBold);
}
}  // namespace

SegmentButton::SegmentButton(QWidget* parent) : PaintedButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

RawFormatSegment::RawFormatSegment(RawValueFormat format, QWidget* parent)
    : SegmentButton(parent), format_(format) {}

void SegmentButton::setSelected(bool selected) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    update();
}

QSize SegmentButton::sizeHint() const {
    return {ceilToInt(textWidth(segmentFont(), text()) + 2 * kSegmentPadX),
            ceilToInt(lineHeight(segmentFont()) + 2 * kSegmentPadY)};
}

void SegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF shape(rect());
    if (selected_) {
        // A soft shadow one point down: radius 1, black at 0.25 (dark) or 0.08.
        const qreal opacity = theme().isDark() ? 0.25 : 0.08;
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Qt::black, opacity / 2));
        painter.drawRoundedRect(shape.translated(0, 1).adjusted(-0.5, -0.5, 0.5, 0.5),
                                kSegmentRadius + 0.5, kSegmentRadius + 0.5);
        painter.setBrush(withAlpha(Qt::black, opacity));
        painter.drawRoundedRect(shape.translated(0, 1), kSegmentRadius, kSegmentRadius);
        painter.setBrush(theme().surface());
        painter.drawRoundedRect(shape, kSegmentRadius, kSegmentRadius);
    }
    paintFocusRingIfDue(painter, shape, kSegmentRadius);
    painter.setFont(segmentFont());
    painter.setPen(selected_ ? theme().textPrimary() : theme().textSecondary());
    painter.drawText(shape, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void SegmentButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    PaintedButton::keyPressEvent(event);
}

namespace {
constexpr qreal kTroughPad = 2;
constexpr qreal kTroughRadius = 6;
}  // namespace

void paintSegmentTrough(QPainter& painter, const VellTheme& theme, const QRectF& rect) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme.border(), 1));
    painter.setBrush(theme.surfaceMuted());
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kTroughRadius - 0.5,
                            kTroughRadius - 0.5);
}

RawFormatSegmentedControl::RawFormatSegmentedControl(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    for (std::size_t i = 0; i < kAllRawValueFormats.size(); ++i) {
        const RawValueFormat format = kAllRawValueFormats[i];
        auto* segment = new RawFormatSegment(format, this);
        segment->setSelected(format == selection_);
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
    selection_ = format;
    for (RawFormatSegment* segment : segments_) {
        segment->setSelected(segment->format() == format);
    }
}

void RawFormatSegmentedControl::setL10n(const L10n& l10n) {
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
    return segments_[format == RawValueFormat::hex ? 0 : 1];
}

void RawFormatSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSegmentTrough(painter, theme(), rect());
}

}  // namespace korvane
