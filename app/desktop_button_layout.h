// Where the desktop wants the window buttons: KWin's ButtonsOnLeft and
// ButtonsOnRight in kwinrc on KDE; elsewhere GNOME's button-layout through
// the desktop portal's settings (which GNOME, and GTK's portal, answer), or
// GTK's gtk-decoration-layout in settings.ini where no portal knows it. A
// desktop that states none keeps the window's own layout.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "views/window_buttons.h"

namespace korvane {

class DesktopButtonLayout : public QObject {
    Q_OBJECT

  public:
    struct Sources {
        // XDG_CURRENT_DESKTOP, colon-separated ("KDE", "ubuntu:GNOME").
        QString currentDesktop;
        // The user's configuration folder (XDG_CONFIG_HOME or ~/.config).
        QString configHome;
        // The bus of the desktop portal; empty: no portal is asked.
        std::function<QDBusConnection()> portalBus;
    };
    // From this process's environment.
    static Sources sourcesFromEnvironment();

    explicit DesktopButtonLayout(Sources sources, QObject* parent = nullptr);

    // Reads the files now and asks the portal, whose answer (and any later
    // change it announces) comes through onChanged.
    void start();
    // The layout known now; nothing while the desktop has stated none.
    const std::optional<WindowButtonLayout>& layout() const { return layout_; }
    std::function<void(const WindowButtonLayout&)> onChanged;

  private slots:
    // SettingChanged(namespace, key, value), taken whole: QtDBus refuses a
    // slot with a variant argument here.
    void portalSettingChanged(const QDBusMessage& message);

  private:
    bool isKde() const;
    std::optional<WindowButtonLayout> readKwin() const;
    std::optional<WindowButtonLayout> readGtkSettings() const;
    void askPortal();
    void apply(std::optional<WindowButtonLayout> layout);

    Sources sources_;
    std::optional<WindowButtonLayout> layout_;
};

}  // namespace korvane
