/*
 * Draws a row of checkable buttons in a rounded trough and reports which one the user wants. A
 * click or an arrow key goes through choose() to the onChosen callback and changes no selection by
 * itself: the highlight moves when the owner answers with setSelectedIndex(), which stores the
 * index and checks the matching segment. setTitles() creates segments as they are needed, reuses
 * them later and hides the surplus, so count() can exceed the number of titles shown.
 */
#include "views/segmented_control.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "views/paint_helpers.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kSegmentPadX = 9;
constexpr qreal kSegmentPadY = 3;
constexpr qreal kSegmentRadius = 4;
constexpr qreal kTroughRadius = 6;

QFont segmentFont() {
    return viewFont(TypeRole::caption, QFont::DemiBold);
}
}  // namespace

Segment::Segment(QWidget* parent) : PaintedButton(parent) {
    setReturnClicksAtOnce(true);
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Segment::setSelected(bool selected) {
    setChecked(selected);
}

// The padding counts on both sides: 18 on top of the text width and 6 on top of the line height.
// Rounding up keeps a fractional width from cutting the text.
QSize Segment::sizeHint() const {
    return {ceilToInt(textWidth(segmentFont(), text()) + 2 * kSegmentPadX),
            ceilToInt(lineHeight(segmentFont()) + 2 * kSegmentPadY)};
}

void Segment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF shape(rect());
    const bool selected = isChecked();
    if (selected) {
        // A soft shadow one point down: radius 1, black at 0.25 (dark) or 0.08.
        const qreal opacity = theme().isDark() ? 0.25 : 0.08;
        painter.setPen(Qt::NoPen);
        // The wider shape at half strength goes first and the full one over it, which softens the
        // edge; in the dark theme that is 0.125 under 0.25.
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
    painter.setPen(selected ? theme().textPrimary() : theme().textSecondary());
    painter.drawText(shape, Qt::AlignCenter | Qt::TextSingleLine, text());
}

SegmentedControl::SegmentedControl(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
}

void SegmentedControl::setTitles(const QStringList& titles) {
    while (segments_.size() < static_cast<std::size_t>(titles.size())) {
        auto* segment = new Segment(this);
        // Read before push_back, so it equals the position this segment gets. The captured index
        // stays right because segments are only appended.
        const int index = static_cast<int>(segments_.size());
        connect(segment, &QAbstractButton::clicked, this, [this, index] { choose(index); });
        segment->installEventFilter(this);
        layout()->addWidget(segment);
        segments_.push_back(segment);
    }
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const bool used = i < static_cast<std::size_t>(titles.size());
        segments_[i]->setVisible(used);
        if (used) {
            segments_[i]->setText(titles[static_cast<qsizetype>(i)]);
        }
    }
    // Segments made just now start unchecked, so the stored index is applied again.
    setSelectedIndex(selected_);
}

// Does not call onChosen. An index outside the row leaves every segment unchecked but is
// remembered, so it takes effect once setTitles() adds that segment.
void SegmentedControl::setSelectedIndex(int index) {
    selected_ = index;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        segments_[i]->setSelected(static_cast<int>(i) == index);
    }
}

Segment* SegmentedControl::segment(int index) const {
    return index >= 0 && index < count() ? segments_[static_cast<std::size_t>(index)] : nullptr;
}

void SegmentedControl::choose(int index) {
    if (onChosen) {
        onChosen(index);
    }
}

bool SegmentedControl::eventFilter(QObject* watched, QEvent* event) {
    // Left and Right move the choice to the next segment and its focus with it.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int step = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        // With three visible segments, Right on index 1 goes to 2; Right on 2 finds no neighbour,
        // so nothing is chosen, yet the key is still consumed. A step of 0 skips the loop and
        // leaves the key to the base class.
        for (int i = 0; step != 0 && i < count(); ++i) {
            if (segments_[static_cast<std::size_t>(i)] != watched) {
                continue;
            }
            Segment* next = segment(i + step);
            if (next != nullptr && next->isVisible()) {
                next->setFocus(Qt::TabFocusReason);
                choose(i + step);
            }
            return true;
        }
    }
    return Themed::eventFilter(watched, event);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(theme().surfaceMuted());
    // Inset by half the pen width so the border lies wholly inside the widget; the radius shrinks
    // with it, from 6 to 5.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTroughRadius - 0.5,
                            kTroughRadius - 0.5);
}

}  // namespace korvane
