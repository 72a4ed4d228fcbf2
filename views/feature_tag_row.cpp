/*
 * Draws small text chips and fits a row of them into the width at hand. Setting new tags replaces
 * the chip widgets; the layout step, run after that and on a resize, shows the leading chips that
 * fit and folds the others into one reused "+N" chip whose tooltip lists them. Room for the "+N"
 * is reserved before its text is set, so the static width function and a chip's size hint must
 * keep computing the same width.
 */
#include "views/feature_tag_row.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <algorithm>

#include "views/paint_helpers.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kTagPadX = 8;
constexpr qreal kTagPadY = 3;
QFont tagFont() {
    return viewFont(TypeRole::caption, QFont::DemiBold);
}
}  // namespace

FeatureTagView::FeatureTagView(std::string text, QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(std::move(text));
}

void FeatureTagView::setText(std::string text) {
    // While the accessible name is empty the call goes through even for an equal text, so the
    // constructor's first call is not skipped when it passes an empty one.
    if (text == text_ && !accessibleName().isEmpty()) {
        return;
    }
    text_ = std::move(text);
    setAccessibleName(toQString(text_));
    updateGeometry();
    update();
}

int FeatureTagView::widthFor(const std::string& text) {
    // Padding counts on both sides and the sum is rounded up: a text of 41.3 px gives 57.3, so 58.
    return ceilToInt(textWidth(tagFont(), toQString(text)) + 2 * kTagPadX);
}

QSize FeatureTagView::sizeHint() const {
    return {ceilToInt(textWidth(tagFont(), toQString(text_)) + 2 * kTagPadX),
            ceilToInt(lineHeight(tagFont()) + 2 * kTagPadY)};
}

void FeatureTagView::paintEvent(QPaintEvent*) {
    constexpr qreal kRadius = 5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().chipBackground());
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.setFont(tagFont());
    painter.setPen(theme().chipText());
    const QRectF textRect = QRectF(rect()).adjusted(kTagPadX, 0, -kTagPadX, 0);
    // Half a pixel of tolerance draws a text whole that measures a fraction wider than its
    // rectangle.
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetricsF(tagFont()).elidedText(toQString(text_), Qt::ElideRight,
                                                         textRect.width() + 0.5));
}

// --- FeatureTagRow

namespace {
constexpr int kTagSpacing = 6;

std::string moreText(std::size_t hidden) {
    return "+" + std::to_string(hidden);
}
}  // namespace

FeatureTagRow::FeatureTagRow(QWidget* parent)
    : Themed(parent), more_(new FeatureTagView(std::string(), this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    more_->hide();
}

void FeatureTagRow::setTags(const std::vector<std::string>& tags) {
    if (tags == texts_) {
        return;
    }
    texts_ = tags;
    for (FeatureTagView* tag : tags_) {
        delete tag;
    }
    tags_.clear();
    for (const std::string& text : texts_) {
        tags_.push_back(new FeatureTagView(text, this));
    }
    // New siblings are stacked on top of older ones, so the reused chip has to be brought back to
    // the front.
    more_->raise();
    updateGeometry();
    // Children added to a visible parent start hidden, and a row that keeps its size gets no
    // resize event, so the new chips are shown and placed here.
    layoutTags();
}

QSize FeatureTagRow::sizeHint() const {
    int width = 0;
    int height = more_->sizeHint().height();
    for (const FeatureTagView* tag : tags_) {
        width += (width > 0 ? kTagSpacing : 0) + tag->sizeHint().width();
        height = std::max(height, tag->sizeHint().height());
    }
    return {width, height};
}

QSize FeatureTagRow::minimumSizeHint() const {
    if (tags_.empty()) {
        return {0, sizeHint().height()};
    }
    // A lone tag asks for its whole width, so a row at its minimum shows it instead of "+1".
    if (tags_.size() == 1) {
        return sizeHint();
    }
    // The "+N" alone (no tag is ever cut).
    return {FeatureTagView::widthFor(moreText(tags_.size())), sizeHint().height()};
}

void FeatureTagRow::resizeEvent(QResizeEvent*) {
    layoutTags();
}

// As many whole tags as fit, leaving room for the "+N" of the rest.
void FeatureTagRow::layoutTags() {
    const std::size_t count = tags_.size();
    std::size_t shown = 0;
    int x = 0;
    // Takes tags from the first while the tag and a "+N" for those after it fit. Widths of 50, 40
    // and 30 with a "+N" of 28 in a row of 110: the first needs 50 + 6 + 28 = 84, the second 56 +
    // 40 + 6 + 28 = 130, so one is shown beside "+2". The last tag needs no such room, so a row of
    // 132 holds all three.
    for (; shown < count; ++shown) {
        const int tagWidth = tags_[shown]->sizeHint().width();
        const std::size_t rest = count - shown - 1;
        int need = x + tagWidth;
        if (rest > 0) {
            need += kTagSpacing + FeatureTagView::widthFor(moreText(rest));
        }
        if (need > width()) {
            break;
        }
        x += tagWidth + kTagSpacing;
    }
    x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        FeatureTagView* tag = tags_[i];
        const QSize size = tag->sizeHint();
        tag->setVisible(i < shown);
        if (i < shown) {
            tag->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
            x += size.width() + kTagSpacing;
        }
    }
    shown_ = static_cast<int>(shown);
    const std::size_t hidden = count - shown;
    more_->setVisible(hidden > 0);
    if (hidden > 0) {
        more_->setText(moreText(hidden));
        QStringList rest;
        for (std::size_t i = shown; i < count; ++i) {
            rest << toQString(texts_[i]);
        }
        more_->setToolTip(rest.join(QStringLiteral(", ")));
        // Read after the text is set, because the chip's width follows from it.
        const QSize size = more_->sizeHint();
        more_->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    }
}

}  // namespace korvane
