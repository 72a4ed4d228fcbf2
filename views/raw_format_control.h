// The raw-format switch of the attribute table: hexadecimal or decimal.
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
#include "views/paint_helpers.h"
#include "views/painted_button.h"
#include "views/themed.h"

namespace korvane {

// One segment of a segmented switch: its text, raised on the surface when
// selected.
class SegmentButton : public PaintedButton {
    Q_OBJECT

  public:
    explicit SegmentButton(QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool selected_ = false;
};

// The trough the segments of a switch sit in.
void paintSegmentTrough(QPainter& painter, const VellTheme& theme, const QRectF& rect);

// One segment of the raw-format switch.
class RawFormatSegment : public SegmentButton {
    Q_OBJECT

  public:
    RawFormatSegment(RawValueFormat format, QWidget* parent = nullptr);
    RawValueFormat format() const { return format_; }

  private:
    RawValueFormat format_;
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

}  // namespace korvane
