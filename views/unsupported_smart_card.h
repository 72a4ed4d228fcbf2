// The card shown in place of the attribute table for a disk without SMART
// data.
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

// Why a disk shows no attribute table: which source did not answer, or the
// USB or general variant.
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
