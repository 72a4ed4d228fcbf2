// The main window's own close, minimise and zoom buttons: circles in the
// header, as the frameless window has no title bar of the desktop's. They
// stand on the side and in the order the desktop's button layout gives
// (leading, close first, where it states none), show their marks while the
// pointer is over any of them and turn grey while the window is inactive.
#pragma once

#include <QAbstractButton>
#include <QStringView>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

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

// Which buttons stand at the header's leading and trailing ends, each side
// in order from the leading edge.
struct WindowButtonLayout {
    std::vector<WindowButton::Kind> leading{WindowButton::Kind::close, WindowButton::Kind::minimize,
                                            WindowButton::Kind::zoom};
    std::vector<WindowButton::Kind> trailing;
    bool operator==(const WindowButtonLayout&) const = default;
};

// GNOME's `button-layout` (org.gnome.desktop.wm.preferences), also GTK's
// `gtk-decoration-layout`: "appmenu:minimize,maximize,close", the left side
// before the colon. Names other than close, minimize and maximize (appmenu,
// icon, menu, spacer) take no button; nothing when the text is no layout.
std::optional<WindowButtonLayout> windowButtonLayoutFromGnome(QStringView text);
// KWin's ButtonsOnLeft and ButtonsOnRight ([org.kde.kdecoration2] in
// kwinrc): one letter a button, X close, I minimise, A maximise; the others
// (M menu, S all desktops, H help...) take none.
WindowButtonLayout windowButtonLayoutFromKde(QStringView left, QStringView right);

// The buttons of one end of the header.
class WindowButtonGroup : public Themed<QWidget> {
    Q_OBJECT

  public:
    // The first circle starts this far from the window's edge, the circles
    // stand this far apart, and their centres lie this far below the top
    // edge: centred in the header's 44 points.
    static constexpr int kEdgeInset = 20;
    static constexpr int kSpacing = 8;
    static constexpr int kCentreY = metrics::kWindowButtonCentreY;

    explicit WindowButtonGroup(QWidget* parent = nullptr);

    // Each of the three kinds has its button here; only those of `kinds`
    // are shown, in that order.
    WindowButton* button(WindowButton::Kind kind) const;
    void setKinds(const std::vector<WindowButton::Kind>& kinds);
    const std::vector<WindowButton::Kind>& kinds() const { return kinds_; }
    bool isEmpty() const { return kinds_.empty(); }
    // The room the group takes at its end of the header, from the window's
    // edge to where the next part may start (when it is not empty).
    int room() const;

    QSize sizeHint() const override;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void setHovered(bool hovered);

    std::array<WindowButton*, 3> buttons_{};
    std::vector<WindowButton::Kind> kinds_;
    bool hovered_ = false;
};

}  // namespace korvane
