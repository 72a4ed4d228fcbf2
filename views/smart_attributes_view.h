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
class SelfTestBar;
class SelfTestController;
class SegmentedControl;
class TextLabel;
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
    // What the self-test buttons ask, and whose answers the bar shows.
    void setSelfTests(std::shared_ptr<SelfTestController> selfTests);

    // Beside the attribute table, where the disk keeps them: its self-tests
    // and its error log, each a table of the same kind.
    enum class Tab { attributes, selfTests, errorLog };
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    SegmentedControl* tabs() const { return tabs_; }
    SelfTestBar* selfTestBar() const { return selfTestBar_; }
    // The text shown in place of an empty log.
    const TextLabel* emptyLabel() const { return emptyLabel_; }

    // Receives every text the user copies.
    std::function<void(const std::string&)> onCopy;

    const std::optional<std::string>& hoveredRowID() const { return hoveredRowID_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    // The tabs this disk has, in order.
    std::vector<Tab> availableTabs() const;
    void applySelfTestBar(const L10n& l10n);
    void setTabRow(std::size_t index);
    bool moveRowFocus(const SmartAttributeRowView* from, int key);
    void setHoveredRow(std::optional<std::string> id);

    std::shared_ptr<AppSettings> settings_;
    PhysicalDisk disk_;
    std::optional<std::string> hoveredRowID_;

    QWidget* titleBar_ = nullptr;
    SmartTitleView* title_ = nullptr;
    RawFormatSegmentedControl* rawFormat_ = nullptr;
    SegmentedControl* tabs_ = nullptr;
    SelfTestBar* selfTestBar_ = nullptr;
    ThemeLine* selfTestSeparator_ = nullptr;
    TextLabel* emptyLabel_ = nullptr;
    Tab tab_ = Tab::attributes;
    std::shared_ptr<SelfTestController> selfTests_;
    Subscription selfTestState_;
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
