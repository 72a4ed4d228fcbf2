/*
 * Shows a short message in a bubble that slides up from the bottom of the parent and fades in,
 * then goes back the same way. setMessage records whether a message is wanted and starts the
 * animation; progress_, from 0 for gone to 1 for in place, drives both position and opacity in
 * paintEvent. The widget is larger than the bubble, to hold the shadow and the slide, so its
 * geometry and the painting offsets depend on the same constants. The blurred shadow is kept as an
 * image and rebuilt when the bubble's size or the pixel ratio changes.
 */
#include "views/toast_view.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <vector>

#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kPaddingX = 14;
constexpr qreal kPaddingY = 7;
constexpr qreal kRadius = 8;
constexpr float kFillOpacity = 0.94f;
constexpr qreal kShadowOpacity = 0.22;
constexpr qreal kShadowOffsetY = 4;
// Room around the bubble for its soft shadow.
constexpr int kShadowMargin = 12;
// The shadow's blur: three box passes approximate a Gaussian of sigma ~4.
constexpr qreal kShadowBoxRadius = 3.5;

const QColor kTextColor(249, 250, 251);
const QColor kFillColor(17, 24, 39);

QFont toastFont() {
    return viewFont(TypeRole::control, QFont::Medium);
}

// One horizontal and one vertical box pass over the alpha of a premultiplied
// black image.
void boxBlur(QImage& image, int radius) {
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line;
    auto pass = [&](int count, int length, auto at) {
        line.resize(static_cast<std::size_t>(length));
        for (int c = 0; c < count; ++c) {
            for (int i = 0; i < length; ++i) {
                // A copy of the line is needed, because the window still reads original values at
                // places already overwritten.
                line[static_cast<std::size_t>(i)] = qAlpha(*at(c, i));
            }
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                // Pixels beyond the ends count as transparent, while the divisor stays the full
                // window.
                sum += (i >= 0 && i < length) ? line[static_cast<std::size_t>(i)] : 0;
            }
            for (int i = 0; i < length; ++i) {
                const int alpha = sum / (2 * radius + 1);
                *at(c, i) = qRgba(0, 0, 0, alpha);
                // Moves the window one step: the pixel leaving on the left is subtracted, the one
                // entering on the right added.
                const int out = i - radius;
                const int in = i + radius + 1;
                sum -= (out >= 0) ? line[static_cast<std::size_t>(out)] : 0;
                sum += (in < length) ? line[static_cast<std::size_t>(in)] : 0;
            }
        }
    };
    pass(h, w, [&](int y, int x) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
    pass(w, h, [&](int x, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)) + x; });
}
}  // namespace

ToastView::ToastView(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
    // The widget lies over the parent's lower part, so mouse events have to pass through to what
    // is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setFocusPolicy(Qt::NoFocus);
    animation_->setDuration(kAnimationMs);
    // The ease-out timing curve (0, 0, 0.58, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    animation_->setEasingCurve(easeOut);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // Both directions end here. Only a finished exit hides the widget; after an entrance
        // wanted_ is still true.
        if (!wanted_) {
            hide();
        }
    });
    hide();
}

// An empty optional dismisses the toast but leaves text_ as it is, so the old message stays
// readable while it leaves. A new text during display replaces the old one in place, without a
// second entrance.
void ToastView::setMessage(const std::optional<QString>& message) {
    if (message) {
        const bool textChanged = text_ != *message;
        text_ = *message;
        if (textChanged) {
            reposition();
            update();
        }
        // Also true while a previous message is on its way out; the animation then turns round
        // from where it is.
        if (!wanted_) {
            wanted_ = true;
            show();
            raise();
            animateTo(1);
        }
    } else if (wanted_) {
        // The widget stays visible until the animation's finished handler hides it.
        wanted_ = false;
        animateTo(0);
    }
}

void ToastView::animateTo(qreal target) {
    animation_->stop();
    // Starting from the current progress avoids a jump when the direction changes. From 0.25 up to
    // 1, for example, takes three quarters of kAnimationMs; the lower bound keeps the duration at
    // 1 ms or more.
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    // A turn halfway takes only the rest of the time.
    animation_->setDuration(
        std::max(1, static_cast<int>(std::round(kAnimationMs * std::abs(target - progress_)))));
    animation_->start();
}

QSizeF ToastView::bubbleSize() const {
    const QFontMetricsF metrics(toastFont());
    // The bottom padding serves as the least side margin as well. Without a parent a room of 400
    // is assumed.
    const qreal room =
        parentWidget() != nullptr ? parentWidget()->width() - 2 * kBottomPadding : 400;
    const qreal textWidth =
        std::min(metrics.horizontalAdvance(text_), std::max<qreal>(0, room - 2 * kPaddingX));
    // Rounded up to whole units, so that rounding does not take room from the text: 100.3 of text
    // plus 28 of padding gives 129.
    return QSizeF(std::ceil(textWidth + 2 * kPaddingX),
                  std::ceil(metrics.height() + 2 * kPaddingY));
}

QString ToastView::shownText() const {
    const QFontMetricsF metrics(toastFont());
    // The extra half unit keeps a text that just fits from being elided over a small rounding
    // difference.
    return metrics.elidedText(text_, Qt::ElideRight, bubbleSize().width() - 2 * kPaddingX + 0.5);
}

// In the parent's coordinates, centred horizontally; empty without a parent.
QRect ToastView::bubbleRect() const {
    if (parentWidget() == nullptr) {
        return {};
    }
    const QSize size = bubbleSize().toSize();
    const QRect host = parentWidget()->rect();
    return QRect((host.width() - size.width()) / 2, host.height() - kBottomPadding - size.height(),
                 size.width(), size.height());
}

void ToastView::reposition() {
    if (parentWidget() == nullptr) {
        return;
    }
    const QRect bubble = bubbleRect();
    const int top = bubble.top() - kShadowMargin;
    // Reaches down to the parent's bottom edge, not just around the bubble, so that the slide has
    // room to be drawn.
    setGeometry(bubble.left() - kShadowMargin, top, bubble.width() + 2 * kShadowMargin,
                parentWidget()->height() - top);
}

// The reference is to the cached member, whose content is replaced when a later call asks for
// another size or ratio.
const QImage& ToastView::shadowImage(QSize bubble, qreal dpr) {
    if (shadowBubble_ == bubble && shadowRatio_ == dpr && !shadow_.isNull()) {
        return shadow_;
    }
    const QSize logical = bubble + QSize(2 * kShadowMargin, 2 * kShadowMargin);
    // Sized in device pixels: a 100 by 30 bubble gives 124 by 54, and at a ratio of 2 an image of
    // 248 by 108.
    shadow_ = QImage((QSizeF(logical) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    shadow_.fill(Qt::transparent);
    {
        // The painter's block ends before the blur, so that painting is finished when the pixels
        // are changed directly.
        QPainter painter(&shadow_);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(dpr, dpr);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(std::round(255 * kShadowOpacity))));
        painter.drawRoundedRect(
            QRectF(kShadowMargin, kShadowMargin, bubble.width(), bubble.height()), kRadius,
            kRadius);
    }
    // In device pixels, 4 at a ratio of 1 and 7 at 2. Three passes spread the shadow by three
    // times that, 12 at a ratio of 1, which is just the margin.
    const int radius = std::max(1, static_cast<int>(std::round(kShadowBoxRadius * dpr)));
    for (int i = 0; i < 3; ++i) {
        boxBlur(shadow_, radius);
    }
    // Set after the drawing, which scales by hand; set earlier, the painter would apply the ratio
    // a second time.
    shadow_.setDevicePixelRatio(dpr);
    shadowBubble_ = bubble;
    shadowRatio_ = dpr;
    return shadow_;
}

void ToastView::paintEvent(QPaintEvent*) {
    if (progress_ <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(progress_);
    const QSize bubble = bubbleRect().size();
    // Slides up from below the window's bottom edge.
    const qreal travel = bubble.height() + kBottomPadding + kShadowMargin;
    // The travel equals the widget's height as reposition sets it, so near progress 0 the bubble
    // lies below the widget's lower edge and is clipped.
    const qreal offset = (1 - progress_) * travel;
    const QRectF shape(kShadowMargin, kShadowMargin + offset, bubble.width(), bubble.height());

    // Drawn first, so that the bubble covers it. The image includes the margin, so it starts at x
    // 0 while the bubble starts at kShadowMargin.
    painter.drawImage(QPointF(0, offset + kShadowOffsetY),
                      shadowImage(bubble, devicePixelRatioF()));
    QColor fill = kFillColor;
    fill.setAlphaF(kFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, kRadius, kRadius);
    painter.setFont(toastFont());
    painter.setPen(kTextColor);
    painter.drawText(shape, Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

}  // namespace korvane
