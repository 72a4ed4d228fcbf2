// The two shared button looks of the sheets: primary (filled accent) and
// secondary (outlined surface). Only the fill follows the pressed state.
#pragma once

#include <QAbstractButton>

#include "views/painted_button.h"

namespace korvane {

class VellButton : public PaintedButton {
    Q_OBJECT
  public:
    // Destructive: filled like primary, in the colour of a Bad disk, for an
    // action that removes something for good.
    enum class Style { primary, secondary, destructive };

    explicit VellButton(Style style, QWidget* parent = nullptr);
    VellButton(Style style, const QString& text, QWidget* parent = nullptr);

    Style style() const { return style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QFont labelFont() const;
    QMarginsF padding() const;

    Style style_;
};

}  // namespace korvane
