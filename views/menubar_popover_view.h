// The content of the tray item's popover: every disk with its status dot,
// model, volume and location, health and temperature, under a header with the
// disk count and above a footer with the refresh interval and the open and
// quit actions. A root view: it builds its theme from its palette.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/observable.h"
#include "store/disk_monitor_store.h"
#include "views/metrics.h"
#include "views/painted_button.h"

class QScrollArea;

namespace korvane {

class TextButton;
class TextLabel;
class ThemeLine;

// What one row shows, computed from the disk and the preferences.
struct PopoverRow {
    std::string id;
    StatusSeverity severity = StatusSeverity::unknown;
    QString model;
    QString volumeLine;  // volume · location
    QString health;      // 98% or —
    QString temperature;

    bool operator==(const PopoverRow&) const = default;
};

// One disk row: a plain button without chrome, reached by Tab and named for
// assistive tools. It takes no mouse events itself: the list around it finds
// the row under the pointer, so hover never depends on the order of enter and
// leave events between rows.
class PopoverDiskRow : public PaintedButton {
    Q_OBJECT
  public:
    explicit PopoverDiskRow(QWidget* parent = nullptr);

    void setRow(const PopoverRow& row);
    const PopoverRow& row() const { return row_; }
    using PaintedButton::setHovered;

    // Padding, two lines of text, padding.
    static int preferredHeight();
    QSize sizeHint() const override { return {0, preferredHeight()}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PopoverRow row_;
};

// The disk rows, each followed by a one-point line, or the empty text. The
// row under the pointer is tracked here from the pointer's position alone.
class PopoverDiskList : public Themed<QWidget> {
    Q_OBJECT
  public:
    explicit PopoverDiskList(QWidget* parent = nullptr);

    void setRows(std::vector<PopoverRow> rows);
    const std::vector<PopoverRow>& rows() const { return rows_; }
    PopoverDiskRow* rowWidget(int index) const;
    void setEmptyText(const QString& text);

    const std::optional<std::string>& hoveredID() const { return hoveredID_; }
    // Finds the row under the pointer again, after the list moved under a
    // pointer that did not (scrolling, a new disk list).
    void updateHoverFromCursor();
    // Top and height of row `index` (its line below not included).
    QRect rowRect(int index) const;

    std::function<void(const std::string&)> onSelect;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    int rowAt(const QPoint& pos) const;
    void setHoveredID(std::optional<std::string> id);
    void activate(int index);
    void placeRows();

    std::vector<PopoverRow> rows_;
    std::vector<PopoverDiskRow*> rowWidgets_;
    QString emptyText_;
    std::optional<std::string> hoveredID_;
    int pressedRow_ = -1;
};

class MenubarPopoverView : public Themed<QWidget> {
    Q_OBJECT
  public:
    // The width of the edge around the popover.
    static constexpr int kEdge = 1;
    // The footer's refresh interval text.
    TextLabel* intervalLabel() const { return interval_; }
    static constexpr int kScrollHeight = 280;
    // From this many disks the list scrolls.
    static constexpr std::size_t kScrollFrom = 6;

    explicit MenubarPopoverView(std::shared_ptr<DiskMonitorStore> store, QWidget* parent = nullptr);
    ~MenubarPopoverView() override;

    std::function<void(const std::string&)> onSelectDisk;
    std::function<void()> onOpenMainWindow;
    std::function<void()> onQuit;

    PopoverDiskList* diskList() const { return list_; }
    QScrollArea* scrollArea() const { return scroll_; }
    bool isScrolling() const;

    // Always 292 wide (longer texts are elided), as tall as the content.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  protected:
    void themeChanged() override;

  private:
    void refresh();

    std::shared_ptr<DiskMonitorStore> store_;

    QWidget* header_ = nullptr;
    TextLabel* appName_ = nullptr;
    TextLabel* count_ = nullptr;
    ThemeLine* headerLine_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PopoverDiskList* list_ = nullptr;
    QWidget* footer_ = nullptr;
    TextLabel* interval_ = nullptr;
    TextButton* open_ = nullptr;
    ThemeLine* footerSeparator_ = nullptr;
    TextButton* quit_ = nullptr;

    std::vector<Subscription> subscriptions_;
};

}  // namespace korvane
