// Painted text: the theme colour a text takes, and a line of text that elides
// or wraps.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "views/themed.h"

namespace korvane {

// Which theme colour a painted text takes; resolved at paint time so that a
// new theme recolours it without the parent naming colours again.
enum class TextRole { primary, secondary, tertiary, accent };

QColor textColor(const VellTheme& theme, TextRole role);

// One line of text, elided at the end when it does not fit, or, with
// setWrapping(true), wrapped onto as many lines as the width needs.
class TextLabel : public Themed<QWidget> {
    Q_OBJECT
  public:
    TextLabel(QFont font, TextRole role, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    const QFont& textFont() const { return font_; }
    // The baseline of a single line at its natural height, from the top edge.
    qreal baseline() const;
    void setWrapping(bool wrapping);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wrapping_; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont font_;
    TextRole role_;
    QString text_;
    bool wrapping_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace korvane
