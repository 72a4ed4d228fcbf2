// The elements of the attribute table card: the raw-format switch, the
// column header, one attribute row, and the card shown without SMART data.
#pragma once

#include <QAbstractButton>
#include <QRectF>
#include <QScrollBar>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "model/disk_records.h"
#include "settings/localization.h"
#include "settings/preferences.h"
#include "views/detail_support.h"
#include "views/painted_button.h"

namespace korvane {

// Where the five columns lie in a row of the given width; the header and
// the rows share them. Each rectangle is the cell without its padding.
struct SmartColumns {
    QRectF status;
    QRectF number;
    QRectF name;
    QRectF value;
    QRectF raw;
    static SmartColumns forWidth(qreal width, qreal top, qreal height);
};

// One segment of the raw-format switch.
class RawFormatSegment : public PaintedButton {
    Q_OBJECT

  public:
    RawFormatSegment(RawValueFormat format, QWidget* parent = nullptr);
    RawValueFormat format() const { return format_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    RawValueFormat format_;
    bool selected_ = false;
};

// Hexadecimal or decimal raw values. Pressing a segment hands its value to
// onSelect, also when it is already the selection.
class RawFormatSegmentedControl : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit RawFormatSegmentedControl(QWidget* parent = nullptr);
    void setSelection(RawValueFormat format);
    RawValueFormat selection() const { return selection_; }
    void setL10n(const L10n& l10n);
    RawFormatSegment* segment(RawValueFormat format) const;

    std::function<void(RawValueFormat)> onSelect;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    RawValueFormat selection_ = RawValueFormat::hex;
    std::array<RawFormatSegment*, 2> segments_{};
};

// The title of the card: "S.M.A.R.T. Attributes (17)" or the status title.
class SmartTitleView : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit SmartTitleView(QWidget* parent = nullptr);
    void setTitle(std::string title);
    const std::string& title() const { return title_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string title_;
};

class SmartTableHeader : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit SmartTableHeader(QWidget* parent = nullptr);
    // Number, name, value and raw column titles.
    void setTitles(std::array<std::string, 4> titles);
    const std::array<std::string, 4>& titles() const { return titles_; }
    // The width the rows below have for their cells (less than the header's
    // own while a scroll bar takes room beside them); 0 for the header's.
    void setColumnsWidth(int width);
    // Where the header puts its columns: the same edges as the rows'.
    SmartColumns columns() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<std::string, 4> titles_;
    int columnsWidth_ = 0;
};

// One attribute row: status dot, number, name, interpreted and raw value.
class SmartAttributeRowView : public Themed<QWidget> {
    Q_OBJECT

  public:
    struct Content {
        std::string id;
        std::string name;
        StatusSeverity status = StatusSeverity::good;
        std::string readableValue;
        std::string rawText;
        bool alternate = false;  // odd position: drawn on rowAlternate
        bool lastRow = false;    // no separator below
        bool operator==(const Content&) const = default;
    };

    // `card` is the rounded card whose corners the row stays inside.
    SmartAttributeRowView(QWidget* card, QWidget* parent);
    void setContent(Content content);
    const Content& content() const { return content_; }
    void setHovered(bool hovered);
    bool isHovered() const { return hovered_; }
    void setL10n(const L10n& l10n) { l10n_ = l10n; }
    std::vector<CopyMenuEntry> copyItems() const;

    CopyCallback onCopy;
    std::function<void(const std::string&)> onEnter;
    std::function<void(const std::string&)> onLeave;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QWidget* card_;
    Content content_;
    bool hovered_ = false;
    L10n l10n_;
};

// Why a disk shows no attribute table: one variant for USB disks, one for
// every other.
class UnsupportedSmartCard : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit UnsupportedSmartCard(QWidget* parent = nullptr);
    void setDisk(const PhysicalDisk& disk, const L10n& l10n);
    bool isUSBVariant() const { return usb_; }
    const std::string& title() const { return title_; }
    const std::string& description() const { return description_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal contentHeight(qreal width) const;

    bool usb_ = false;
    std::string title_;
    std::string description_;
};

}  // namespace korvane
