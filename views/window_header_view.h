// The main window's own title bar: the window buttons, the application icon
// and name, and the toolbar.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "views/metrics.h"
#include "views/themed.h"
#include "views/window_buttons.h"

namespace korvane {

class ToolbarActionButton;

class WindowHeaderView : public Themed<QWidget> {
    Q_OBJECT
  public:
    explicit WindowHeaderView(QWidget* parent = nullptr);

    void setAppName(const QString& name);
    // Places the toolbar again after a title changed its buttons' widths.
    void relayout();

    // Close, minimise and zoom at the leading and the trailing end, as the
    // layout says; the window connects the buttons of both.
    void setWindowButtonLayout(const WindowButtonLayout& layout);
    WindowButtonGroup* leadingButtons() const { return leadingButtons_; }
    WindowButtonGroup* trailingButtons() const { return trailingButtons_; }
    // The shown button of a kind (the leading one where none is shown).
    WindowButton* windowButton(WindowButton::Kind kind) const;
    ToolbarActionButton* refreshButton() const { return refresh_; }
    ToolbarActionButton* maskButton() const { return mask_; }
    ToolbarActionButton* reportButton() const { return report_; }
    ToolbarActionButton* settingsButton() const { return settings_; }
    std::array<ToolbarActionButton*, 4> buttons() const {
        return {refresh_, mask_, report_, settings_};
    }

    // Where the application name and the chevron that says it opens a menu
    // are drawn, in the header's coordinates.
    QRectF appNameRect() const;
    // Below the name's left edge, where the application menu opens.
    QPoint appMenuGlobalPos() const;
    QRectF separatorRect() const;
    // True where a press may start moving the window: not on a button or
    // the application name.
    bool isDragArea(QPoint pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A press on the application name, with the global point below the
    // name's left edge where its menu belongs.
    std::function<void(QPoint)> onAppNameClicked;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void layoutToolbar();
    // From the leading edge to the application icon, and from the trailing
    // edge to the toolbar.
    int leadingRoom() const;
    int trailingRoom() const;

    QString appName_;
    WindowButtonGroup* leadingButtons_;
    WindowButtonGroup* trailingButtons_;
    ToolbarActionButton* refresh_;
    ToolbarActionButton* mask_;
    ToolbarActionButton* report_;
    ToolbarActionButton* settings_;
    QRectF separator_;
    int nameRoomEdge_ = -1;
};

}  // namespace korvane
