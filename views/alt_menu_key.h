// The Alt key as the way into the application menu, where the desktop's
// style has Alt open menus (KDE's and Windows-like styles do, GNOME's not):
// a bare Alt press and release, with no other key, click or wheel between
// and no mouse button held, opens it. Alt as part of a shortcut never does.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace korvane {

class AltMenuKey : public QObject {
    Q_OBJECT

  public:
    // Watches the key and mouse events of `window` and its children;
    // `onOpen` runs on a bare Alt tap.
    AltMenuKey(QWidget* window, std::function<void()> onOpen);
    ~AltMenuKey() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool isInWindow(QObject* object) const;
    bool desktopOpensMenusWithAlt() const;

    QWidget* window_;
    std::function<void()> onOpen_;
    // Alt went down alone and nothing else happened since.
    bool armed_ = false;
};

}  // namespace korvane
