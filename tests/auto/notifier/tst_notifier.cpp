// Notices through a fake notification service on a private session bus: what is sent, the
// replacement of the notice before, the switch, the focused window, and no service at all.
#include "logcapture.h"
#include "privatebus.h"
#include "testmain.h"

#include <bb/system/Notifier>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

using bb::system::Notifier;

namespace {
// Milliseconds; an upper limit for the waits, not a delay that a passing run pays.
const int Timeout = 20000;
const QByteArray SessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

// The desktop's notification service as far as the notifier uses it: it numbers each notice,
// keeps the number of a notice that replaces another, and notes every call.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded Notify call. Notify() fills it by position, so the members must keep the order
    // of the arguments; the list of actions is left out.
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;

    // The fake is a member of the test object and lives through all tests, so its calls and
    // numbering have to be put back. Starting from 40 makes the first notice of each test number
    // 41.
    void reset()
    {
        calls.clear();
        m_lastId = 40;
    }

public Q_SLOTS:
    // The slot's name and argument types are the D-Bus method itself, with the signature
    // susssasa{sv}i. Change a type and the notifier's call no longer finds it.
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int expire_timeout)
    {
        calls.append({app_name, replaces_id, app_icon, summary, body, hints, expire_timeout});
        // Zero means "replaces nothing" and takes the next number: 41, then 42. Any other number
        // is handed back as it came and uses up none.
        return replaces_id != 0 ? replaces_id : ++m_lastId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-images")}; }

private:
    uint m_lastId = 40;
};

class TestNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void noticeCarriesTrackAndCover();
    void eachNoticeReplacesTheOneBefore();
    void onlyTheLatestWaitsForTheAnswer();
    void switchedOffShowsNothing();
    void nothingWhileAWindowHasTheFocus();
    void noServiceIsSaidOnce();
    void noBusIsSaidOnce();

private:
    // Starts the fake service on its own connection.
    void offerService();

    std::unique_ptr<PrivateBus> m_bus;
    // Null in the tests that never offer a service; cleanup() checks for that.
    std::unique_ptr<QDBusConnection> m_service;
    FakeNotifications m_fake;
    QString m_serviceName;
    QByteArray m_previousAddress;
    int m_runs = 0;
};

void TestNotifier::init()
{
    m_fake.reset();
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->start(), qPrintable(m_bus->errorString()));
    m_previousAddress =
        qEnvironmentVariableIsSet(SessionBusVariable) ? qgetenv(SessionBusVariable) : QByteArray();
    // Set before a test builds its Notifier, which finds the bus through this variable.
    qputenv(SessionBusVariable, m_bus->address().toUtf8());
    // Notices are held back while a window of the program has the focus, so a window left over
    // from an earlier test would spoil this one.
    QVERIFY(!QGuiApplication::focusWindow());
}

void TestNotifier::cleanup()
{
    if (m_service) {
        // The fake is taken off the bus first, then the connection is closed by its name, and the
        // bus itself stops last.
        m_service->unregisterObject(Path);
        m_service.reset();
        QDBusConnection::disconnectFromBus(m_serviceName);
    }
    m_bus.reset();
    if (m_previousAddress.isNull())
        qunsetenv(SessionBusVariable);
    else
        qputenv(SessionBusVariable, m_previousAddress);
}

void TestNotifier::offerService()
{
    m_serviceName = QStringLiteral("notifications-%1").arg(++m_runs);
    m_service =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus->address(), m_serviceName));
    QVERIFY(m_service->isConnected());
    QVERIFY(m_service->registerObject(Path, &m_fake, QDBusConnection::ExportAllSlots));
    // The name comes after the object, so a call that reaches the name also finds something at the
    // path.
    QVERIFY(m_service->registerService(Service));
}

void TestNotifier::noticeCarriesTrackAndCover()
{
    offerService();
    Notifier notifier;
    QSignalSpy shown(&notifier, &Notifier::shown);
    const QUrl cover = QUrl::fromLocalFile(QStringLiteral("/music/Album/cover.jpg"));
    // True means that the notice was accepted. Whether it was shown is known later, when the
    // service answers and shown() brings the number.
    QVERIFY(notifier.notify(QStringLiteral("Night Drive"), QStringLiteral("Singer"), cover));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Timeout);
    QCOMPARE(shown.at(0).at(0).toUInt(), 41u);
    QCOMPARE(m_fake.calls.size(), 1);
    const FakeNotifications::Call& call = m_fake.calls.at(0);
    QCOMPARE(call.appName, QStringLiteral("Vindrel"));
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, QStringLiteral(VINDREL_APP_ID));
    QCOMPARE(call.summary, QStringLiteral("Night Drive"));
    QCOMPARE(call.body, QStringLiteral("Singer"));
    QCOMPARE(call.hints.value(QStringLiteral("image-path")).toString(), cover.toString());
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral(VINDREL_APP_ID));
    // In the notification protocol -1 leaves the display time to the service.
    QCOMPARE(call.timeout, -1);

    // A bare path is a file too; without a picture there is no picture hint.
    QVERIFY(notifier.notify(QStringLiteral("Harbour"), QString(), QUrl(QStringLiteral("/music/b.png"))));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Timeout);
    QCOMPARE(m_fake.calls.at(1).hints.value(QStringLiteral("image-path")).toString(),
             QStringLiteral("file:///music/b.png"));
    QVERIFY(notifier.notify(QStringLiteral("Lights"), QStringLiteral("Singer")));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 3, Timeout);
    QVERIFY(!m_fake.calls.at(2).hints.contains(QStringLiteral("image-path")));
    // No headline, no notice.
    QVERIFY(!notifier.notify(QString(), QStringLiteral("Singer")));
}

void TestNotifier::eachNoticeReplacesTheOneBefore()
{
    offerService();
    Notifier notifier;
    QSignalSpy shown(&notifier, &Notifier::shown);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(notifier.notify(QStringLiteral("Track %1").arg(i), QStringLiteral("Singer")));
        // Waiting inside the loop lets the number arrive before the next notice is sent, so each
        // one can name the notice it replaces.
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), i + 1, Timeout);
    }
    QCOMPARE(m_fake.calls.size(), 3);
    QCOMPARE(m_fake.calls.at(0).replacesId, 0u);
    QCOMPARE(m_fake.calls.at(1).replacesId, 41u);
    // Still 41: a replacement keeps its number, so the chain does not move on.
    QCOMPARE(m_fake.calls.at(2).replacesId, 41u);
    QCOMPARE(m_fake.calls.at(2).summary, QStringLiteral("Track 2"));

    // Another notifier (another run of the program) has notices of its own.
    Notifier other;
    QSignalSpy otherShown(&other, &Notifier::shown);
    QVERIFY(other.notify(QStringLiteral("Elsewhere"), QString()));
    QTRY_COMPARE_WITH_TIMEOUT(otherShown.count(), 1, Timeout);
    QCOMPARE(m_fake.calls.last().replacesId, 0u);
    // The number to replace is kept per Notifier, so the second one starts with 0 and is given the
    // next free number, 42, instead of taking over 41.
    QCOMPARE(otherShown.at(0).at(0).toUInt(), 42u);
}

// Tracks skipped in a row, faster than the service answers: the first notice goes, the last
// one replaces it once its number is known, and those between are never shown.
void TestNotifier::onlyTheLatestWaitsForTheAnswer()
{
    offerService();
    Notifier notifier;
    QSignalSpy shown(&notifier, &Notifier::shown);
    // The event loop does not run between these calls, so no answer can come in. Track 0 is sent
    // at once; 1, 2 and 3 each take the waiting place from the one before, and notify() returns
    // true for all four.
    for (int i = 0; i < 4; ++i)
        QVERIFY(notifier.notify(QStringLiteral("Track %1").arg(i), QString()));
    // Two answers for four notices: number 41 for Track 0, then 41 again for Track 3, which
    // replaces it.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Timeout);
    QCOMPARE(m_fake.calls.size(), 2);
    QCOMPARE(m_fake.calls.at(0).summary, QStringLiteral("Track 0"));
    QCOMPARE(m_fake.calls.at(1).summary, QStringLiteral("Track 3"));
    QCOMPARE(m_fake.calls.at(1).replacesId, 41u);
}

void TestNotifier::switchedOffShowsNothing()
{
    offerService();
    Notifier notifier;
    QSignalSpy shown(&notifier, &Notifier::shown);
    QSignalSpy switched(&notifier, &Notifier::enabledChanged);
    QVERIFY(notifier.enabled());
    notifier.setEnabled(false);
    QCOMPARE(switched.count(), 1);
    // False tells the caller that the notice was dropped. It is not kept for later either:
    // switching back on does not bring it out, as the single recorded call shows.
    QVERIFY(!notifier.notify(QStringLiteral("Held back"), QString()));
    notifier.setEnabled(true);
    QVERIFY(notifier.notify(QStringLiteral("Shown"), QString()));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Timeout);
    // The service heard only of the second.
    QCOMPARE(m_fake.calls.size(), 1);
    QCOMPARE(m_fake.calls.at(0).summary, QStringLiteral("Shown"));
}

void TestNotifier::nothingWhileAWindowHasTheFocus()
{
    offerService();
    Notifier notifier;
    QSignalSpy shown(&notifier, &Notifier::shown);
    {
        QWindow window;
        window.resize(100, 100);
        window.show();
        window.requestActivate();
        // Activation is granted by the window system some time after it is asked for, so the test
        // waits for it before relying on the focus.
        QTRY_VERIFY_WITH_TIMEOUT(window.isActive(), Timeout);
        QVERIFY(!notifier.notify(QStringLiteral("Seen already"), QString()));
    }
    // The window is gone with its block, but the application may notice the lost focus later; sent
    // too early, the next notice would be held back as well.
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::focusWindow(), Timeout);
    QVERIFY(notifier.notify(QStringLiteral("Shown"), QString()));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Timeout);
    QCOMPARE(m_fake.calls.size(), 1);
    QCOMPARE(m_fake.calls.at(0).summary, QStringLiteral("Shown"));
}

void TestNotifier::noServiceIsSaidOnce()
{
    // No offerService() here: the bus runs, but nobody owns the notification name.
    LogCapture log;
    Notifier notifier;
    QSignalSpy shown(&notifier, &Notifier::shown);
    // Sent, as far as the notifier can tell; the bus answers that nobody is there.
    QVERIFY(notifier.notify(QStringLiteral("Nobody"), QString()));
    // The bus's error comes back through the event loop, and from then on the notifier knows that
    // there is no service.
    QTRY_COMPARE_WITH_TIMEOUT(
        log.linesStartingWith(QStringLiteral("notifications: no notification service")).size(), 1, Timeout);
    // After that first failure notify() returns false at once, and the log gains no further line.
    QVERIFY(!notifier.notify(QStringLiteral("Still nobody"), QString()));
    QVERIFY(!notifier.notify(QStringLiteral("Still nobody"), QString()));
    QCOMPARE(log.linesStartingWith(QStringLiteral("notifications:")).size(), 1);
    // A desktop without notifications is no error, so the one line has to stay below the level of
    // a warning.
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
    QVERIFY(log.lines(QtCriticalMsg).isEmpty());
    QCOMPARE(shown.count(), 0);
}

void TestNotifier::noBusIsSaidOnce()
{
    m_bus->stop();
    // The address is changed before the Notifier exists and before its first attempt to send.
    qputenv(SessionBusVariable, m_bus->deadAddress().toUtf8());
    LogCapture log;
    Notifier notifier;
    // Already the first call returns false, unlike in noServiceIsSaidOnce(): without a bus there
    // is nothing to send to and no answer to wait for.
    QVERIFY(!notifier.notify(QStringLiteral("Nobody"), QString()));
    QVERIFY(!notifier.notify(QStringLiteral("Nobody"), QString()));
    QCOMPARE(log.linesStartingWith(QStringLiteral("notifications: no session bus")).size(), 1);
    // The wider prefix makes sure that the line about the bus is not followed by a second one
    // about the service.
    QCOMPARE(log.linesStartingWith(QStringLiteral("notifications:")).size(), 1);
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
}

VINDREL_TEST_MAIN(TestNotifier)

#include "tst_notifier.moc"
