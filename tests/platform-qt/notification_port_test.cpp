// The notification port against a stand-in service on a private session bus.
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QTest>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/dbus_notification_port.h"
#include "tests/support/private_bus.h"

namespace korvane {
namespace {

// What a notification server does with the calls: records them and hands
// out ids, offering the capabilities it was given.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    // How it answers GetCapabilities: as asked, never, or with a number.
    enum class Answer { capabilities, never, garbage };
    // The answer mode is fixed at construction, so a test that wants another answer builds another
    // fake.
    explicit FakeNotificationServer(QStringList capabilities, Answer answer = Answer::capabilities)
        : capabilities_(std::move(capabilities)), answer_(answer) {}

    // One recorded Notify call. The application name and icon arguments are dropped, because no
    // test compares them.
    struct Call {
        uint replacesID;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    std::vector<Call> calls;
    std::vector<uint> closed;

  public slots:
    // A delayed reply stops Qt from sending the return value by itself. With `never` the caller
    // therefore hears nothing and runs into its own time limit. With `garbage` the reply sent by
    // hand is its only answer: the integer 42 where a list of strings is due.
    QStringList GetCapabilities() {
        if (answer_ != Answer::capabilities) {
            setDelayedReply(true);
            if (answer_ == Answer::garbage) {
                connection().send(message().createReply(QVariant(42)));
            }
        }
        // Reaches the caller only in `capabilities` mode; after setDelayedReply(true) Qt ignores
        // the value.
        return capabilities_;
    }
    uint Notify(const QString&, uint replacesID, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        // Recorded before the id is worked out, because the id depends on the new size.
        calls.push_back({replacesID, summary, body, actions, hints, timeout});
        // The first call gets 1 + 40 = 41 and the second 42, so tests can write ids down
        // beforehand. A replacesID is recorded but not reused: a call that replaces 41 still gets
        // 42.
        return static_cast<uint>(calls.size()) + 40;
    }
    void CloseNotification(uint id) { closed.push_back(id); }

  private:
    QStringList capabilities_;
    Answer answer_;
};

// The fake registered on a bus under the service's name.
bool serve(QDBusConnection& server, FakeNotificationServer& fake) {
    // The object is registered only if the name was obtained. ExportAllSlots is what makes the
    // public slots callable over the bus; the vectors and the constructor stay local to the test.
    return server.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                 QDBusConnection::ExportAllSlots);
}

// Runs one conversation against two services: two notifications, a close, then signals back from
// the service. Only the body and the action list may differ between the cases. Urgency, desktop
// entry, timeouts and ids must be the same for both.
TEST(DBusNotificationPort, SendsUrgencyEntryAndActionsWhereTheServiceHasThem) {
    struct Case {
        const char* name;
        QStringList capabilities;
        QStringList actions;
        QString body;
    };
    // The expected actions alternate key and label: "default" is shown as "Open", "dismiss" as
    // "Quiet". A service without "actions" must get an empty list, and one without "body-markup"
    // the body unescaped.
    const std::vector<Case> cases{
        {"actions and markup",
         {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")},
         {QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("dismiss"),
          QStringLiteral("Quiet")},
         QStringLiteral("Volumes: &lt;b&gt; &amp; co")},
        {"neither", {QStringLiteral("body")}, {}, QStringLiteral("Volumes: <b> & co")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivateBus bus;
        if (bus.address().isEmpty()) {
            // The skip returns from the whole test function, so the remaining cases are not tried
            // either.
            GTEST_SKIP() << "needs dbus-daemon for a private bus";
        }
        // Gives each round its own connection names, "server1" and "client1", then "server2" and
        // "client2".
        const QString suffix = QString::number(++round);
        QDBusConnection server = bus.connect(QStringLiteral("server") + suffix);
        FakeNotificationServer fake(c.capabilities);
        ASSERT_TRUE(serve(server, fake));

        // These two labels must turn up in the recorded action list beside the keys that the port
        // supplies.
        DBusNotificationPort port(bus.connect(QStringLiteral("client") + suffix), [] {
            return DBusNotificationPort::Labels{QStringLiteral("Open"), QStringLiteral("Quiet")};
        });
        std::vector<std::uint32_t> ids;
        // The third field decides urgency and timeout: true is expected to arrive as urgency 2
        // with timeout 0, false as urgency 1 with timeout -1. The last field is the id to replace,
        // where 0 means a new notification.
        port.show({"Disk is now Bad", "Volumes: <b> & co", true, 0},
                  [&](std::uint32_t id) { ids.push_back(id); });
        port.show({"Disk is running hot", "Volumes: <b> & co", false, 41},
                  [&](std::uint32_t id) { ids.push_back(id); });
        // The fake and the port live in this thread, so the wait has to run the event loop. A
        // blocking wait would keep the fake from answering at all.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ids.size() == 2; }, 5000));
        EXPECT_EQ(ids, (std::vector<std::uint32_t>{41, 42}));
        EXPECT_EQ(port.isAvailable(), true);
        ASSERT_EQ(fake.calls.size(), 2u);
        // This reference and `hot` point into the fake's vector. Another Notify could move the
        // elements, so no further show may come while they are in use.
        const auto& bad = fake.calls[0];
        EXPECT_EQ(bad.summary, QStringLiteral("Disk is now Bad"));
        EXPECT_EQ(bad.body, c.body);
        EXPECT_EQ(bad.actions, c.actions);
        EXPECT_EQ(bad.hints.value(QStringLiteral("urgency")).toInt(), 2);
        EXPECT_EQ(bad.hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("io.korvane.Korvane"));
        EXPECT_EQ(bad.timeout, 0);
        const auto& hot = fake.calls[1];
        EXPECT_EQ(hot.replacesID, 41u);
        EXPECT_EQ(hot.hints.value(QStringLiteral("urgency")).toInt(), 1);
        EXPECT_EQ(hot.timeout, -1);

        // There is no callback to wait for after a close, so the test watches what the fake has
        // recorded.
        port.close(41);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fake.closed == std::vector<uint>{41}; }, 5000));

        std::vector<std::pair<std::uint32_t, std::string>> actions;
        std::vector<std::uint32_t> closed;
        port.onActionInvoked = [&](std::uint32_t id, const std::string& action) {
            actions.emplace_back(id, action);
        };
        port.onClosed = [&](std::uint32_t id) { closed.push_back(id); };
        std::vector<std::pair<std::uint32_t, std::string>> tokens;
        port.onActivationToken = [&](std::uint32_t id, const std::string& token) {
            tokens.emplace_back(id, token);
        };
        // Signals go out on the connection that owns the service name. A failed ASSERT_TRUE in
        // here leaves only the lambda, not the test. The ids are written as `uint{42}` so that
        // they travel as unsigned integers; a plain 42 would give the signal a different D-Bus
        // signature.
        auto signal = [&](const char* name, QVariantList arguments) {
            auto message = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QString::fromLatin1(name));
            message.setArguments(arguments);
            ASSERT_TRUE(server.send(message));
        };
        // The token comes first, for the window the action brings forward.
        signal("ActivationToken", {uint{42}, QStringLiteral("weston-token-7")});
        signal("ActionInvoked", {uint{42}, QStringLiteral("dismiss")});
        signal("NotificationClosed", {uint{42}, uint{2}});
        // Waiting for the last signal is enough: the bus keeps the order of messages from one
        // sender, so the token and the action have arrived before the close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !closed.empty(); }, 5000));
        EXPECT_EQ(actions, (std::vector<std::pair<std::uint32_t, std::string>>{{42, "dismiss"}}));
        EXPECT_EQ(closed, std::vector<std::uint32_t>{42});
        EXPECT_EQ(tokens,
                  (std::vector<std::pair<std::uint32_t, std::string>>{{42, "weston-token-7"}}));
    }
}

// The body may go out unescaped only when a readable capability list arrived and lacks
// "body-markup". Silence and junk both count as "may read markup", whatever the fake was built
// with.
TEST(DBusNotificationPort, EscapesTheBodyUnlessTheServiceSaidItReadsNoMarkup) {
    using Answer = FakeNotificationServer::Answer;
    struct Case {
        const char* name;
        QStringList capabilities;
        Answer answer;
        QString body;
    };
    const QString escaped =
        QStringLiteral("Volumes: &lt;span foreground=&quot;red&quot;&gt;Data&lt;/span&gt;");
    const QString plain = QStringLiteral("Volumes: <span foreground=\"red\">Data</span>");
    const std::vector<Case> cases{
        {"reads markup",
         {QStringLiteral("body"), QStringLiteral("body-markup")},
         Answer::capabilities,
         escaped},
        {"said it reads none", {QStringLiteral("body")}, Answer::capabilities, plain},
        // A paused service answers too late; a broken one with junk.
        {"no answer in time", {QStringLiteral("body-markup")}, Answer::never, escaped},
        {"a number for an answer", {QStringLiteral("body")}, Answer::garbage, escaped},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivateBus bus;
        if (bus.address().isEmpty()) {
            GTEST_SKIP() << "needs dbus-daemon for a private bus";
        }
        const QString suffix = QString::number(++round);
        QDBusConnection server = bus.connect(QStringLiteral("markup-server") + suffix);
        FakeNotificationServer fake(c.capabilities, c.answer);
        ASSERT_TRUE(serve(server, fake));
        // The 300 ms limit lets the `never` case finish well inside the 5000 ms wait below.
        DBusNotificationPort port(bus.connect(QStringLiteral("markup-client") + suffix), nullptr,
                                  nullptr, std::chrono::milliseconds(300));
        std::optional<std::uint32_t> id;
        // Each case hands over the same plain text, so any escaping found in the recorded call was
        // done by the port.
        port.show({"Disk is now Bad", plain.toStdString(), true, 0},
                  [&](std::uint32_t shown) { id = shown; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return id.has_value(); }, 5000));
        // A missing or unreadable capability answer must not hold the notification back, nor send
        // it twice.
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0].body, c.body);
    }
}

// Starts the port on an empty bus, lets a show fail, and then brings up the service. The port has
// to notice the new owner by itself, as nothing calls it in between.
TEST(DBusNotificationPort, AServiceThatComesLaterIsAnnounced) {
    testing::PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon for a private bus";
    }
    DBusNotificationPort port(bus.connect(QStringLiteral("early-client")), nullptr);
    int appeared = 0;
    port.onServiceAppeared = [&] { ++appeared; };
    std::optional<std::uint32_t> id;
    port.show({"Disk is now Bad", "", true, 0}, [&](std::uint32_t shown) { id = shown; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return id.has_value(); }, 10000));
    EXPECT_EQ(*id, 0u);  // nobody there yet
    EXPECT_EQ(port.isAvailable(), false);

    QDBusConnection server = bus.connect(QStringLiteral("late-server"));
    FakeNotificationServer fake({QStringLiteral("body"), QStringLiteral("actions")});
    ASSERT_TRUE(serve(server, fake));
    ASSERT_TRUE(QTest::qWaitFor([&] { return appeared == 1; }, 5000));
    // Checked without another wait, so availability and the list must be current once the
    // announcement has been seen.
    EXPECT_EQ(port.isAvailable(), true);
    EXPECT_EQ(port.capabilities(),
              (QStringList{QStringLiteral("body"), QStringLiteral("actions")}));
}

TEST(DBusNotificationPort, NoServiceSaysSoAndShowsNothing) {
    testing::PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "needs dbus-daemon for a private bus";
    }
    DBusNotificationPort port(bus.connect(QStringLiteral("lonely")), nullptr);
    // An optional tells "called with false" from "not called": an empty one does not equal false,
    // so the check below also proves that the callback ran.
    std::optional<bool> told;
    port.onAvailabilityChanged = [&](bool available) { told = available; };
    std::optional<std::uint32_t> id;
    port.show({"Disk is now Bad", "", true, 0}, [&](std::uint32_t shown) { id = shown; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return id.has_value(); }, 10000));
    EXPECT_EQ(*id, 0u);
    EXPECT_EQ(told, false);
    EXPECT_EQ(port.isAvailable(), false);

    // A QDBusConnection made from an unknown name is simply disconnected. The port must report
    // this from the start, with no show and no event loop run.
    DBusNotificationPort offline(QDBusConnection(QStringLiteral("never-connected")), nullptr);
    EXPECT_EQ(offline.isAvailable(), false);
}

}  // namespace
}  // namespace korvane

#include "notification_port_test.moc"
