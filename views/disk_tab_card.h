// One disk in the strip: status dot, model, health and temperature, and what
// tells it apart (kernel name, size, first volume, where needed the end of
// its serial) with its location, on a rounded card that shows hover and
// selection; the full model in its tooltip.
#pragma once

#include <QAbstractButton>
#include <functional>
#include <memory>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "settings/localization.h"
#include "views/painted_button.h"

namespace korvane {

class DiskTabCard : public PaintedButton {
    Q_OBJECT
  public:
    // Room around the card's shape for the selection halo and focus ring.
    static constexpr int kHaloMargin = 2;

    DiskTabCard(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr);

    // Each setter repaints only on a real change.
    // The disk, its language, the time the ages of an asleep disk's old
    // values count to, and whether the end of the serial number shows, to
    // tell the disk from others of its model (never while serials are
    // masked): all at once, so that a new card's texts are made once.
    void setContent(const PhysicalDisk& disk, const L10n& l10n, std::int64_t now, bool serialTail);
    void setSelected(bool selected);
    // Rebuilds the texts that depend on the temperature unit and the mask.
    void refreshTexts();
    void setNow(std::int64_t now);

    const PhysicalDisk& disk() const { return disk_; }
    bool isSelected() const { return isSelected_; }
    QString healthText() const { return healthText_; }
    QString volumeText() const { return volumeText_; }
    QString locationText() const { return locationText_; }
    StatusSeverity arraySeverity() const { return arraySeverity_; }

    // Height of the card's shape, without the halo margin.
    static int shapeHeight();

    std::function<void()> onSelect;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void rebuildTexts();

    std::shared_ptr<AppSettings> settings_;
    PhysicalDisk disk_;
    L10n l10n_;
    bool isSelected_ = false;
    std::int64_t now_ = 0;
    bool serialTail_ = false;
    QString modelText_;
    QString healthText_;
    QString volumeText_;
    QString locationText_;
    // The worst state of the arrays the disk is in (good: none worth a mark).
    StatusSeverity arraySeverity_ = StatusSeverity::good;
};

}  // namespace korvane
