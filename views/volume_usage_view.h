// The combined usage of a disk's volumes, under the detail rows.
#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "model/labels.h"
#include "settings/localization.h"
#include "views/paint_helpers.h"
#include "views/painted_button.h"
#include "views/themed.h"

namespace korvane {

// "NN % used · X free" and a capsule bar of the used share.
class VolumeUsageView : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit VolumeUsageView(QWidget* parent = nullptr);
    void setUsage(std::string text, int usedPercent);
    const std::string& text() const { return text_; }
    int usedPercent() const { return usedPercent_; }
    QSize sizeHint() const override;

    static constexpr qreal kBarWidth = 110;
    static constexpr qreal kBarHeight = 6;
    // From this share on the bar is drawn in the warning colour.
    static constexpr int kWarningPercent = 90;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string text_;
    int usedPercent_ = 0;
};

}  // namespace korvane
