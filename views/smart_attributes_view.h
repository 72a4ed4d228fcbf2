// The SMART attribute table of the selected disk, with its raw-format
// switch, or the card that explains why a disk has no SMART data.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "settings/observable.h"
#include "views/themed.h"

class QScrollArea;
class QVBoxLayout;

namespace korvane {

class ThemeLine;
class RawFormatSegmentedControl;
class SmartAttributeRowView;
class SmartTableHeader;
class SmartTitleView;
class ThemedScrollBar;
class UnsupportedSmartCard;

class SmartAttributesView : public Themed<QWidget> {
    Q_OBJECT

  public:
    SmartAttributesView(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr);

    // An equal disk changes nothing and repaints nothing.
    void setDisk(const PhysicalDisk& disk);

    // Receives every text the user copies.
    std::function<void(const std::string&)> onCopy;

    const std::optional<std::string>& hoveredRowID() const { return hoveredRowID_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    void setTabRow(std::size_t index);
    bool moveRowFocus(const SmartAttributeRowView* from, int key);
    void setHoveredRow(std::optional<std::string> id);

    std::shared_ptr<AppSettings> settings_;
    PhysicalDisk disk_;
    std::optional<std::string> hoveredRowID_;

    QWidget* titleBar_ = nullptr;
    SmartTitleView* title_ = nullptr;
    RawFormatSegmentedControl* rawFormat_ = nullptr;
    ThemeLine* titleSeparator_ = nullptr;
    UnsupportedSmartCard* unsupported_ = nullptr;
    QWidget* table_ = nullptr;
    SmartTableHeader* header_ = nullptr;
    ThemeLine* headerSeparator_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ThemedScrollBar* scrollBar_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<SmartAttributeRowView*> rows_;
    std::size_t tabRow_ = 0;
    std::vector<Subscription> subscriptions_;
};

}  // namespace korvane
