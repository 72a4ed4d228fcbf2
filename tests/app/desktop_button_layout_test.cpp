// Where the window buttons go: the desktops' layout texts, read from
// kwinrc and GTK's settings.ini, and the header laid out by them.
#include "app/desktop_button_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/vell_main_window.h"
#include "tests/app/app_test_support.h"
#include "tests/support/private_bus.h"
#include "views/toolbar_action_button.h"
#include "views/window_header_view.h"

namespace korvane {
namespace {

using Kind = WindowButton::Kind;
using Kinds = std::vector<Kind>;

constexpr Kind kClose = Kind::close;
constexpr Kind kMinimize = Kind::minimize;
constexpr Kind kZoom = Kind::zoom;

TEST(DesktopButtonLayoutText, GnomeLayouts) {
    struct Case {
        const char* text;
        std::optional<WindowButtonLayout> expected;
    };
    const Case cases[] = {
        // GNOME's own default: the close button alone, on the right.
        {"appmenu:close", WindowButtonLayout{{}, {kClose}}},
        {"appmenu:minimize,maximize,close", WindowButtonLayout{{}, {kMinimize, kZoom, kClose}}},
        {"close,minimize,maximize:", WindowButtonLayout{{kClose, kMinimize, kZoom}, {}}},
        {"close:maximize", WindowButtonLayout{{kClose}, {kZoom}}},
        // Without a colon every button stands on the left.
        {"maximize,close", WindowButtonLayout{{kZoom, kClose}, {}}},
        {" icon , close : spacer,menu ", WindowButtonLayout{{kClose}, {}}},
        // A button named twice stands where it is named first.
        {"close:close,minimize", WindowButtonLayout{{kClose}, {kMinimize}}},
        // A colon alone: no buttons at all; no text: no layout.
        {":", WindowButtonLayout{{}, {}}},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(windowButtonLayoutFromGnome(QString::fromLatin1(c.text)), c.expected);
    }
}

TEST(DesktopButtonLayoutText, KdeLayouts) {
    struct Case {
        const char* left;
        const char* right;
        WindowButtonLayout expected;
    };
    const Case cases[] = {
        {"MS", "HIAX", {{}, {kMinimize, kZoom, kClose}}},
        {"XIA", "", {{kClose, kMinimize, kZoom}, {}}},
        {"X", "NIAL", {{kClose}, {kMinimize, kZoom}}},
        {"", "", {{}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + "|" + c.right);
        EXPECT_EQ(
            windowButtonLayoutFromKde(QString::fromLatin1(c.left), QString::fromLatin1(c.right)),
            c.expected);
    }
}

void write(const QString& path, const char* text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(DesktopButtonLayoutFiles, KdeReadsKwinrcAndOthersGtkSettings) {
    QTemporaryDir home;
    const auto read = [&home](const char* desktop) {
        DesktopButtonLayout reader({QString::fromLatin1(desktop), home.path(), {}});
        std::optional<WindowButtonLayout> told;
        reader.onChanged = [&told](const WindowButtonLayout& layout) { told = layout; };
        reader.start();
        EXPECT_EQ(told, reader.layout());
        return reader.layout();
    };
    // Nothing stated anywhere: the window keeps its own; KDE has its defaults.
    EXPECT_EQ(read("GNOME"), std::nullopt);
    EXPECT_EQ(read("KDE"), (WindowButtonLayout{{}, {kMinimize, kZoom, kClose}}));

    write(home.filePath("kwinrc"),
          "[org.kde.kdecoration2]\nButtonsOnLeft=XA\nButtonsOnRight=IH\nTheme=Breeze\n");
    EXPECT_EQ(read("KDE"), (WindowButtonLayout{{kClose, kZoom}, {kMinimize}}));
    write(home.filePath("gtk-3.0/settings.ini"),
          "[Settings]\ngtk-theme-name=Adwaita\ngtk-decoration-layout=close,minimize:maximize\n");
    EXPECT_EQ(read("ubuntu:GNOME"), (WindowButtonLayout{{kClose, kMinimize}, {kZoom}}));
    // KDE goes by KWin, whatever GTK's file says.
    EXPECT_EQ(read("KDE"), (WindowButtonLayout{{kClose, kZoom}, {kMinimize}}));
}

// GNOME's setting from the desktop portal: read at the start (the value
// wrapped in one variant more, as the portal's Read answers) and followed
// when it changes; without a portal, GTK's file stands.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    QString layout = QStringLiteral("close,minimize:maximize");

  public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        if (group == QLatin1String("org.gnome.desktop.wm.preferences") &&
            key == QLatin1String("button-layout")) {
            return QDBusVariant(QVariant::fromValue(QDBusVariant(layout)));
        }
        return QDBusVariant(QString());
    }
};

TEST(DesktopButtonLayoutPortal, ReadAtTheStartAndFollowed) {
    testing::PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon for a private bus";
    }
    QTemporaryDir home;
    write(home.filePath("gtk-3.0/settings.ini"),
          "[Settings]\ngtk-decoration-layout=:minimize,maximize,close\n");
    QDBusConnection server = bus.connect(QStringLiteral("portal"));
    FakePortalSettings portal;
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                      QDBusConnection::ExportAllSlots));
    DesktopButtonLayout reader({QStringLiteral("GNOME"), home.path(),
                                [&bus] { return bus.connect(QStringLiteral("reader")); }});
    std::vector<WindowButtonLayout> told;
    reader.onChanged = [&told](const WindowButtonLayout& layout) { told.push_back(layout); };
    reader.start();
    // The file at once, the portal when it answers.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (WindowButtonLayout{{}, {kMinimize, kZoom, kClose}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 5000));
    EXPECT_EQ(told[1], (WindowButtonLayout{{kClose, kMinimize}, {kZoom}}));

    auto changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Settings"),
                                              QStringLiteral("SettingChanged"));
    changed << QStringLiteral("org.gnome.desktop.wm.preferences") << QStringLiteral("button-layout")
            << QVariant::fromValue(QDBusVariant(QStringLiteral("appmenu:close")));
    ASSERT_TRUE(server.send(changed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() == 3; }, 5000));
    EXPECT_EQ(told[2], (WindowButtonLayout{{}, {kClose}}));
    EXPECT_EQ(reader.layout(), told[2]);
}

// Buttons on the trailing end: the icon moves to the leading edge, the
// toolbar makes room, the buttons work and are no drag area.
TEST(DesktopButtonLayoutWindow, TheHeaderFollowsTheLayout) {
    auto shell = testing::makeShell("laptop-internal-nvme-apfs.machine.json");
    ASSERT_TRUE(testing::launchAndSettle(*shell));
    VellMainWindow* window = shell->delegate->mainWindow();
    WindowHeaderView* header = window->view()->header();
    const QRect settingsBefore = header->settingsButton()->geometry();
    const qreal nameBefore = header->appNameRect().left();

    window->setWindowButtonLayout({{}, {kMinimize, kZoom, kClose}});
    QApplication::processEvents();
    int previousRight = header->settingsButton()->geometry().right();
    for (const Kind kind : {kMinimize, kZoom, kClose}) {
        const QRect frame(window->windowButton(kind)->mapTo(window, QPoint(0, 0)),
                          window->windowButton(kind)->size());
        EXPECT_TRUE(window->windowButton(kind)->isVisible());
        EXPECT_EQ(frame.top() + frame.height() / 2, 22);
        EXPECT_GT(frame.left(), previousRight);
        EXPECT_FALSE(window->isInDragArea(frame.center()));
        previousRight = frame.right();
    }
    EXPECT_EQ(window->width() - 1 - previousRight, 20);
    EXPECT_LT(header->settingsButton()->geometry().right(), settingsBefore.right());
    EXPECT_LT(header->appNameRect().left(), nameBefore);
    // The close button on the right closes.
    window->windowButton(kClose)->click();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace korvane

#include "desktop_button_layout_test.moc"
