// The passing message at the bottom centre of the main window. It fades and
// slides in from the bottom edge, drawn over the content without moving it.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace korvane {

class ToastView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBottomPadding = 18;
    static constexpr int kAnimationMs = 160;

    explicit ToastView(QWidget* parent);

    // A text shows the toast (or replaces its text at once); nothing hides it.
    void setMessage(const std::optional<QString>& message);
    QString text() const { return text_; }
    // True from the start of the entrance to the end of the exit.
    bool isPresented() const { return !isHidden(); }
    // 0 hidden, 1 fully in.
    qreal progress() const { return progress_; }
    // The bubble's final place in the parent's coordinates.
    QRect bubbleRect() const;

    // Places the toast in its parent; the parent calls it on resize.
    void reposition();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSizeF bubbleSize() const;
    QString shownText() const;
    void animateTo(qreal target);
    const QImage& shadowImage(QSize bubble, qreal dpr);

    QString text_;
    bool wanted_ = false;
    qreal progress_ = 0;
    QVariantAnimation* animation_;
    QImage shadow_;
    QSize shadowBubble_;
    qreal shadowRatio_ = 0;
};

}  // namespace korvane
