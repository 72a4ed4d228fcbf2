// The rounded card behind the overview's detail rows.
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
#include "views/painted_button.h"
#include "views/themed.h"

namespace korvane {

// The rounded card behind the disk's detail rows.
class SpecPanelView : public Themed<QWidget> {
    Q_OBJECT

  public:
    explicit SpecPanelView(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace korvane
