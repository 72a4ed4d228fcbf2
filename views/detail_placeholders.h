// TODO: stand-ins for the overview grid and the attribute table, which are
// written beside these views. They carry the same interface and draw
// nothing; remove this file once views/overview_grid_view.h and
// views/smart_attributes_view.h are in.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "model/disk_records.h"
#include "settings/app_settings.h"
#include "views/vell_theme.h"

namespace korvane {

class OverviewGridView : public QWidget {
  public:
    explicit OverviewGridView(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr)
        : QWidget(parent), settings_(std::move(settings)) {}
    void setDisk(const PhysicalDisk& disk) { disk_ = disk; }
    void setTheme(const VellTheme& theme) { theme_ = theme; }
    std::function<void(const std::string&)> onCopy;

  private:
    std::shared_ptr<AppSettings> settings_;
    PhysicalDisk disk_;
    VellTheme theme_;
};

class SmartAttributesView : public QWidget {
  public:
    explicit SmartAttributesView(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr)
        : QWidget(parent), settings_(std::move(settings)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setDisk(const PhysicalDisk& disk) { disk_ = disk; }
    void setTheme(const VellTheme& theme) { theme_ = theme; }
    std::function<void(const std::string&)> onCopy;

  private:
    std::shared_ptr<AppSettings> settings_;
    PhysicalDisk disk_;
    VellTheme theme_;
};

}  // namespace korvane
