// The base of the painted buttons: Return and Enter press them as Space does,
// hover is tracked from enter and leave (and cleared when hidden), the
// keyboard focus ring is drawn one way, and the accessible name follows the
// text.
#pragma once

#include <QAbstractButton>

#include "views/themed.h"

namespace korvane {

class PaintedButton : public Themed<QAbstractButton> {
  public:
    explicit PaintedButton(QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    // Sets the label and the accessible name with it; repaints and asks for
    // a new size only on a real change.
    void setText(const QString& text);

  protected:
    // Repaints only on a real change.
    void setHovered(bool hovered);
    // Return and Enter click at once instead of after the pressed look of
    // animateClick: for a control whose click selects or opens something in
    // place (a disk card, a segment, the volumes row), the new selection or
    // the popover is the feedback, and it must be there when the next key
    // comes.
    void setReturnClicksAtOnce(bool atOnce) { returnClicksAtOnce_ = atOnce; }

    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    bool hovered_ = false;
    bool returnClicksAtOnce_ = false;
};

}  // namespace korvane
