// The summary of the selected disk: health and temperature tiles, the
// details panel with its rows, feature tags and volume usage, and below them
// the reasons of a Bad or Caution verdict in full.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "settings/observable.h"
#include "views/themed.h"

class QHBoxLayout;

namespace korvane {

class StatusTileCard;
class SpecRowView;
class SpecPanelView;
class ThemeLine;
class FeatureTagRow;
class VolumeUsageView;
class VolumesRowButton;
class VolumesPopover;
class VerdictReasonsView;

class OverviewGridView : public Themed<QWidget> {
    Q_OBJECT

  public:
    OverviewGridView(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr);
    ~OverviewGridView() override;

    // An equal disk changes nothing and repaints nothing.
    void setDisk(const PhysicalDisk& disk);
    // The time the ages of an asleep disk's old values count to.
    void setNow(std::int64_t now);
    VerdictReasonsView* reasonsView() const { return reasons_; }

    // Receives every text the user copies.
    std::function<void(const std::string&)> onCopy;

    bool isVolumesPopoverShown() const { return showVolumesPopover_; }

  private:
    void rebuild();
    void toggleVolumesPopover();
    void copy(const std::string& text) const;

    std::shared_ptr<AppSettings> settings_;
    PhysicalDisk disk_;
    std::int64_t now_ = 0;
    bool showVolumesPopover_ = false;

    StatusTileCard* healthTile_ = nullptr;
    StatusTileCard* temperatureTile_ = nullptr;
    SpecPanelView* panel_ = nullptr;
    std::vector<SpecRowView*> rows_;  // firmware ... standard, then total read ... power hours
    SpecRowView* volumeRow_ = nullptr;
    VolumesRowButton* volumesButton_ = nullptr;
    ThemeLine* divider_ = nullptr;
    FeatureTagRow* tags_ = nullptr;
    VolumeUsageView* usage_ = nullptr;
    VolumesPopover* popover_ = nullptr;
    VerdictReasonsView* reasons_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace korvane
