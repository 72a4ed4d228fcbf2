// The main window's own close, minimise and zoom buttons: three circles at
// the leading edge of the header, as the frameless window has no title bar of
// the desktop's. They show their marks while the pointer is over any of them
// and turn grey while the window is inactive.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <array>

#include "views/metrics.h"
#include "views/painted_button.h"

namespace korvane {

class WindowButton : public PaintedButton {
    Q_OBJECT

  public:
    enum class Kind { close, minimize, zoom };
    static constexpr int kDiameter = 12;

    explicit WindowButton(Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }

    // The marks show while the pointer is over the group.
    void setMarksShown(bool shown);
    bool marksShown() const { return marksShown_; }

    QSize sizeHint() const override { return QSize(kDiameter, kDiameter); }

    // The fill of the circle in a state, for the painter and the tests.
    static QColor fillColor(Kind kind, bool active, bool pressed, const VellTheme& theme);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    Kind kind_;
    bool marksShown_ = false;
};

class WindowButtonGroup : public Themed<QWidget> {
    Q_OBJECT

  public:
    // The first circle starts this far from the window's leading edge, the
    // circles stand this far apart, and their centres lie this far below the
    // top edge: inside the header's 78-point room, centred in its 44 points.
    static constexpr int kLeadingInset = 20;
    static constexpr int kSpacing = 8;
    static constexpr int kCentreY = metrics::kWindowButtonCentreY;

    explicit WindowButtonGroup(QWidget* parent = nullptr);

    WindowButton* button(WindowButton::Kind kind) const;
    // Places the group at the top leading corner of its parent.
    void placeInParent();

    QSize sizeHint() const override;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void setHovered(bool hovered);

    std::array<WindowButton*, 3> buttons_{};
    bool hovered_ = false;
};

}  // namespace korvane
