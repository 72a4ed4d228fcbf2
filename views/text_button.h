#pragma once

#include <QFont>

#include "views/painted_button.h"
#include "views/text_label.h"

namespace korvane {

// A text button without chrome (the popover's footer actions).
class TextButton : public PaintedButton {
    Q_OBJECT
  public:
    TextButton(QFont font, TextRole role, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont font_;
    TextRole role_;
};

}  // namespace korvane
