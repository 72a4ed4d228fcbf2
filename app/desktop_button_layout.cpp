/*
 * Finds the window button layout the desktop asks for and reports when it changes. start() picks
 * the sources: on KDE the kwinrc file alone, elsewhere the GTK settings files at once and then the
 * portal over D-Bus, whose answer arrives later through the event loop. Each result goes through
 * apply(), which alone writes layout_ and calls onChanged, so a source with nothing usable leaves
 * the earlier layout standing. onChanged has to be set before start() to hear of the layout read
 * from the files.
 */
#include "app/desktop_button_layout.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <utility>

namespace korvane {

namespace {

constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalSettings[] = "org.freedesktop.portal.Settings";
constexpr char kGnomeGroup[] = "org.gnome.desktop.wm.preferences";
constexpr char kGnomeKey[] = "button-layout";

// The portal's Read wraps the value in one variant more than it says.
QVariant unwrapped(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

DesktopButtonLayout::Sources DesktopButtonLayout::sourcesFromEnvironment() {
    Sources sources;
    sources.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    sources.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Unset and set but empty count the same: both fall back to ~/.config.
    if (sources.configHome.isEmpty()) {
        sources.configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    // A function, so the session bus is asked for only when askPortal() runs, which start() never
    // does on KDE.
    sources.portalBus = [] { return QDBusConnection::sessionBus(); };
    return sources;
}

DesktopButtonLayout::DesktopButtonLayout(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

bool DesktopButtonLayout::isKde() const {
    for (const QString& name : sources_.currentDesktop.split(QLatin1Char(':'))) {
        // Whole names are compared: "ubuntu:GNOME" gives "ubuntu" and "GNOME", and neither
        // matches.
        if (name.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void DesktopButtonLayout::start() {
    if (isKde()) {
        apply(readKwin());
        return;
    }
    apply(readGtkSettings());
    // The files were applied first, so a layout can stand before the portal replies; a usable
    // reply then replaces it.
    if (sources_.portalBus) {
        askPortal();
    }
}

std::optional<WindowButtonLayout> DesktopButtonLayout::readKwin() const {
    // KWin's own defaults where kwinrc says nothing: the menu and "all
    // desktops" on the left, help, minimise, maximise and close on the right.
    const QSettings kwinrc(sources_.configHome + QStringLiteral("/kwinrc"), QSettings::IniFormat);
    const QString left =
        kwinrc.value(QStringLiteral("org.kde.kdecoration2/ButtonsOnLeft"), QStringLiteral("MS"))
            .toString();
    const QString right =
        kwinrc.value(QStringLiteral("org.kde.kdecoration2/ButtonsOnRight"), QStringLiteral("HIAX"))
            .toString();
    return windowButtonLayoutFromKde(left, right);
}

std::optional<WindowButtonLayout> DesktopButtonLayout::readGtkSettings() const {
    // GTK 4's file wins. If it is missing, lacks the key or holds a value that does not parse, GTK
    // 3's gets its turn.
    for (const char* folder : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"}) {
        const QString path = sources_.configHome + QLatin1String(folder);
        if (!QFile::exists(path)) {
            continue;
        }
        const QSettings ini(path, QSettings::IniFormat);
        const QVariant layout = ini.value(QStringLiteral("Settings/gtk-decoration-layout"));
        if (layout.isValid()) {
            // QSettings reads "a:b,c" as a list at the comma.
            const QString text = layout.toStringList().join(QLatin1Char(','));
            if (auto parsed = windowButtonLayoutFromGnome(text)) {
                return parsed;
            }
        }
    }
    return std::nullopt;
}

void DesktopButtonLayout::askPortal() {
    QDBusConnection bus = sources_.portalBus();
    if (!bus.isConnected()) {
        return;
    }
    // Subscribed before the read below, so a change made between the two is not missed.
    bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                QLatin1String(kPortalSettings), QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QDBusMessage)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kPortalSettings), QStringLiteral("Read"));
    read << QLatin1String(kGnomeGroup) << QLatin1String(kGnomeKey);
    // Never waited for: a portal that starts slowly must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                call->deleteLater();
                // No portal, or one that does not know the key: the files stand.
                if (reply.isError()) {
                    return;
                }
                if (auto parsed =
                        windowButtonLayoutFromGnome(unwrapped(reply.argumentAt(0)).toString())) {
                    apply(parsed);
                }
            });
}

void DesktopButtonLayout::portalSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal reports other settings too, so group and key are checked. The count comes first
    // because the indexing needs three arguments.
    if (arguments.size() != 3 || arguments[0].toString() != QLatin1String(kGnomeGroup) ||
        arguments[1].toString() != QLatin1String(kGnomeKey)) {
        return;
    }
    if (auto parsed = windowButtonLayoutFromGnome(unwrapped(arguments[2]).toString())) {
        apply(parsed);
    }
}

void DesktopButtonLayout::apply(std::optional<WindowButtonLayout> layout) {
    // A portal answer equal to what the files gave stops here, so onChanged runs only for a real
    // change.
    if (!layout || layout == layout_) {
        return;
    }
    // Stored before the call, so layout() already gives the new value inside onChanged.
    layout_ = std::move(layout);
    if (onChanged) {
        onChanged(*layout_);
    }
}

}  // namespace korvane
