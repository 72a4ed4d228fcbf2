// The About sheet: the application's icon, name and version, what it is, its
// licence, the project's address and the libraries it is built with, in the
// window's style over the dimmed window. Its texts follow the language.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "settings/app_settings.h"
#include "settings/observable.h"
#include "views/themed.h"

namespace korvane {

class TextButton;
class TextLabel;
class VellButton;

struct AboutFacts {
    QString version;
    // The project's address, shown as a link.
    QString address;
    // "Qt 6.4.2", "SQLite 3.40.1"...: name and version of each library.
    QStringList libraries;
};

// This build's version, the project's address and the libraries it is built
// with.
AboutFacts aboutFacts();

class AboutSheetView : public Themed<QWidget> {
    Q_OBJECT
  public:
    static constexpr int kWidth = 400;

    AboutSheetView(std::shared_ptr<AppSettings> settings, AboutFacts facts,
                   QWidget* parent = nullptr);
    ~AboutSheetView() override;

    TextLabel* versionLabel() const { return version_; }
    TextLabel* librariesLabel() const { return libraries_; }
    TextButton* addressButton() const { return address_; }
    VellButton* closeButton() const { return close_; }

    // The address link's action; without one the address is plain text.
    std::function<void(const QString&)> onOpenAddress;
    std::function<void()> onDismiss;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void relabel();

    std::shared_ptr<AppSettings> settings_;
    AboutFacts facts_;
    TextLabel* name_ = nullptr;
    TextLabel* version_ = nullptr;
    TextLabel* summary_ = nullptr;
    TextLabel* licence_ = nullptr;
    TextButton* address_ = nullptr;
    TextLabel* libraries_ = nullptr;
    QWidget* footer_ = nullptr;
    VellButton* close_ = nullptr;
    Subscription languageSubscription_;
};

}  // namespace korvane
