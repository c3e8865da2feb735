// The phone service against a ModemManager stand-in on a private system bus, seen through the
// scene bridge's phoneActivityChanged and its call log lines.
#include "applicationui.h"
#include "fakemodemmanager.h"
#include "logcapture.h"
#include "privatebus.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/system/phone/Phone>

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <memory>

using bb::system::phone::Call;
using bb::system::phone::Phone;
using MM = FakeModemManager;

namespace {
const int Timeout = 20000;
// The D-Bus library takes the system bus address from this variable, which is how a private bus
// gets the place of the real one.
const QByteArray SystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";

// Reduces the recorded signals to their first argument in the order they came, so that a test
// compares the whole sequence at once: a call that rings and is then held gives {true, false}.
QList<bool> activity(const QSignalSpy& spy)
{
    QList<bool> values;
    for (const QList<QVariant>& arguments : spy)
        values.append(arguments.at(0).toBool());
    return values;
}
} // namespace

// init() gives each test a sandbox, a log, a bus and a connected fake, but neither claims the
// service name nor starts the bridge. The tests call m_mm->start() and startBridge() themselves,
// because the order of the two is what several of them are about. What the service then does is
// read from m_spy and m_log.
class TestPhone : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void callStateReachesScene_data();
    void callStateReachesScene();
    void callLifecycle();
    void callsPresentAtStart();
    void modemManagerStartingLater();
    void modemAppearingLater();
    void modemManagerGoingAwayEndsCalls();
    void removedModemEndsCalls();
    void noSystemBus();
    void noModemManager();
    void malformedMessagesRefused();
    void reportsOnMainThread();

private:
    // Starts the scene bridge (and with it the phone service) on the private bus.
    void startBridge();
    // Waits until the phone service has listed the calls of `modems` modems.
    void waitUntilFollowing(int modems);

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeModemManager> m_mm;
    std::unique_ptr<QSignalSpy> m_spy;
    ApplicationUI* m_ui = nullptr;
    // Null when the variable was not set at all, so that cleanup() unsets it again and does not
    // leave an empty value behind.
    QByteArray m_previousAddress;
    // Left by ModemManager's stand-in service file if the bus ever had to start it.
    QString m_startedMarker;
};

void TestPhone::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    QVERIFY(m_sandbox->writeAsset(QStringLiteral("main.qml"), "import bb.cascades 1.0\nPage {}\n"));
    m_log = std::make_unique<LogCapture>();
    m_bus = std::make_unique<PrivateBus>();
    // Asking after ModemManager must never start it: on this bus, starting it leaves a mark.
    m_startedMarker = m_sandbox->filePath(QStringLiteral("modemmanager-was-started"));
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    QVERIFY(!touch.isEmpty());
    // The activation command does nothing but create the marker file, so its existence tells that
    // the bus was asked to start the service. The path is quoted because a blank in it would split
    // it into two arguments.
    QVERIFY(m_bus->addActivatableService(QStringLiteral("org.freedesktop.ModemManager1"),
                                         touch + QStringLiteral(" \"") + m_startedMarker + QLatin1Char('"')));
    QVERIFY2(m_bus->start(), qPrintable(m_bus->errorString()));
    m_previousAddress =
        qEnvironmentVariableIsSet(SystemBusVariable) ? qgetenv(SystemBusVariable) : QByteArray();
    qputenv(SystemBusVariable, m_bus->address().toUtf8());
    // Connected, but without the service name until a test calls start(): modems can be set up
    // first, or ModemManager left out.
    m_mm = std::make_unique<FakeModemManager>(m_bus->address());
}

void TestPhone::cleanup()
{
    // Looked up first, since the marker lies in the sandbox given up below. The check itself waits
    // until the end: a failing QVERIFY2 returns at once and would skip the rest of the clean-up,
    // leaving the variable changed for the next test.
    const bool started = QFile::exists(m_startedMarker);
    // The spy goes before the object it watches, and the clients go before the bus they are
    // connected to.
    m_spy.reset();
    delete m_ui;
    m_ui = nullptr;
    m_mm.reset();
    m_bus.reset();
    // Back to the address the test was started with (CTest gives one where nobody listens).
    if (m_previousAddress.isNull())
        qunsetenv(SystemBusVariable);
    else
        qputenv(SystemBusVariable, m_previousAddress);
    m_log.reset();
    m_sandbox.reset();
    QVERIFY2(!started, "the bus was asked to start ModemManager");
}

void TestPhone::startBridge()
{
    // The spy can attach only after the constructor has returned, so the counts in the tests rely
    // on calls being reported later, from the event loop.
    m_ui = new ApplicationUI(theApp());
    m_spy = std::make_unique<QSignalSpy>(m_ui, &ApplicationUI::phoneActivityChanged);
}

void TestPhone::waitUntilFollowing(int modems)
{
    // Counts requests, not modems: a modem listed twice counts as two. The fake sends its reply in
    // the same step as it counts, and a call added after this wait is announced behind that reply
    // on the same connection. The client therefore learns of it from CallAdded and not from the
    // listing.
    QTRY_COMPARE_WITH_TIMEOUT(m_mm->calls(QStringLiteral("ListCalls")), modems, Timeout);
}

void TestPhone::callStateReachesScene_data()
{
    QTest::addColumn<int>("mmState");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("active");
    // state numbers: Unknown 0, Incoming 1, Connecting 2, RemoteRinging 3, Connected 4,
    // Disconnected 5, Held 7; type numbers: Incoming 0, Outgoing 1, Other 3.
    QTest::addRow("ringing in") << int(MM::RingingIn) << int(MM::Incoming) << 1 << 0 << true;
    QTest::addRow("dialing") << int(MM::Dialing) << int(MM::Outgoing) << 2 << 1 << true;
    QTest::addRow("ringing out") << int(MM::RingingOut) << int(MM::Outgoing) << 3 << 1 << true;
    QTest::addRow("active") << int(MM::Active) << int(MM::Incoming) << 4 << 0 << true;
    QTest::addRow("held") << int(MM::Held) << int(MM::Outgoing) << 7 << 1 << false;
    QTest::addRow("waiting") << int(MM::Waiting) << int(MM::Incoming) << 1 << 0 << true;
    QTest::addRow("terminated") << int(MM::Terminated) << int(MM::Incoming) << 5 << 0 << false;
    QTest::addRow("unknown") << int(MM::Unknown) << int(MM::DirectionUnknown) << 0 << 3 << false;
    // 99 and 7 lie outside both enums and are expected to end as state 0 and type 3, just like the
    // zeros of the row above.
    QTest::addRow("state out of range") << 99 << 7 << 0 << 3 << false;
}

void TestPhone::callStateReachesScene()
{
    QFETCH(int, mmState);
    QFETCH(int, direction);
    QFETCH(int, state);
    QFETCH(int, type);
    QFETCH(bool, active);
    QVERIFY(m_mm->start());
    const QString modem = m_mm->addModem();
    startBridge();
    waitUntilFollowing(1);

    m_mm->addCall(modem, MM::State(mmState), MM::Direction(direction));
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
    QCOMPARE(activity(*m_spy), QList<bool>{active});
    QCOMPARE(m_log->linesStartingWith(QStringLiteral("call state:")),
             QStringList{QStringLiteral("call state: %1").arg(state)});
    QCOMPARE(m_log->linesStartingWith(QStringLiteral("call type:")),
             QStringList{QStringLiteral("call type: %1").arg(type)});
}

void TestPhone::callLifecycle()
{
    QVERIFY(m_mm->start());
    const QString modem = m_mm->addModem();
    startBridge();
    waitUntilFollowing(1);

    const QString call = m_mm->addCall(modem, MM::RingingIn, MM::Incoming);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
    m_mm->setCallState(call, MM::Active);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 2, Timeout);
    m_mm->setCallState(call, MM::Held);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 3, Timeout);
    m_mm->setCallState(call, MM::Active);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 4, Timeout);
    m_mm->setCallState(call, MM::Terminated);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 5, Timeout);
    m_mm->deleteCall(call);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 6, Timeout);

    // Every change is reported, even where the activity stays the same: ringing and active both
    // give true. Termination and deletion each bring a false, and the deletion repeats the last
    // state, which is why 5 stands twice in the log.
    QCOMPARE(activity(*m_spy), (QList<bool>{true, true, false, true, false, false}));
    const QStringList states = m_log->linesStartingWith(QStringLiteral("call state:"));
    QCOMPARE(states, (QStringList{QStringLiteral("call state: 1"), QStringLiteral("call state: 4"),
                                  QStringLiteral("call state: 7"), QStringLiteral("call state: 4"),
                                  QStringLiteral("call state: 5"), QStringLiteral("call state: 5")}));
}

void TestPhone::callsPresentAtStart()
{
    QVERIFY(m_mm->start());
    const QString modem = m_mm->addModem();
    m_mm->addCall(modem, MM::Active, MM::Outgoing);
    // CallAdded went out before the bridge existed, so the call can reach it only through the
    // ListCalls answer.
    startBridge();
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
    QCOMPARE(activity(*m_spy), QList<bool>{true});
    QCOMPARE(m_log->linesStartingWith(QStringLiteral("call type:")), QStringList{QStringLiteral("call type: 1")});
}

void TestPhone::modemManagerStartingLater()
{
    startBridge();
    // The bridge must have looked and found nothing before the fake takes its name; otherwise this
    // would be the same case as callsPresentAtStart().
    QTRY_VERIFY_WITH_TIMEOUT(!m_log->linesStartingWith(QStringLiteral("phone: ModemManager is not running")).isEmpty(),
                             Timeout);
    const QString modem = m_mm->addModem();
    m_mm->addCall(modem, MM::RingingIn, MM::Incoming);
    QVERIFY(m_mm->start());
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
    QCOMPARE(activity(*m_spy), QList<bool>{true});
}

void TestPhone::modemAppearingLater()
{
    QVERIFY(m_mm->start());
    startBridge();
    // Waiting for the empty first answer makes sure that the modem below is learned from
    // InterfacesAdded and not from that answer.
    QTRY_VERIFY_WITH_TIMEOUT(!m_log->linesStartingWith(QStringLiteral("phone: ModemManager reports 0")).isEmpty(),
                             Timeout);
    const QString modem = m_mm->addModem();
    waitUntilFollowing(1);
    m_mm->addCall(modem, MM::Dialing, MM::Outgoing);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
    QCOMPARE(activity(*m_spy), QList<bool>{true});
}

void TestPhone::modemManagerGoingAwayEndsCalls()
{
    QVERIFY(m_mm->start());
    const QString modem = m_mm->addModem();
    startBridge();
    waitUntilFollowing(1);
    m_mm->addCall(modem, MM::Active, MM::Incoming);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);

    // Only the name is given up: the fake keeps the modem and its active call and sends no signal
    // about them. The false must therefore come from the loss of the name, and the true after the
    // restart from listing the same call again.
    m_mm->stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 2, Timeout);
    QCOMPARE(activity(*m_spy), (QList<bool>{true, false}));

    // And it is followed again when it comes back.
    QVERIFY(m_mm->start());
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 3, Timeout);
    QCOMPARE(activity(*m_spy), (QList<bool>{true, false, true}));
}

void TestPhone::removedModemEndsCalls()
{
    QVERIFY(m_mm->start());
    const QString first = m_mm->addModem();
    const QString second = m_mm->addModem();
    startBridge();
    waitUntilFollowing(2);
    m_mm->addCall(first, MM::Held, MM::Incoming);
    m_mm->addCall(second, MM::Active, MM::Outgoing);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 2, Timeout);

    m_mm->removeModem(first);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 3, Timeout);
    // The last false is about the removed modem's call alone; the one on the second modem is still
    // active. Type 0, Incoming, in the log confirms which call ended, as the other is outgoing.
    QCOMPARE(activity(*m_spy), (QList<bool>{false, true, false}));
    QCOMPARE(m_log->linesStartingWith(QStringLiteral("call type:")).last(), QStringLiteral("call type: 0"));
}

void TestPhone::noSystemBus()
{
    m_mm.reset();
    m_bus->stop();
    qputenv(SystemBusVariable, m_bus->deadAddress().toUtf8());
    startBridge();
    QTRY_VERIFY_WITH_TIMEOUT(!m_log->linesStartingWith(QStringLiteral("phone: no system bus")).isEmpty(), Timeout);
    // A missing bus may cost the calls but nothing else: the signal connection still has to
    // succeed and the scene to load.
    QVERIFY(m_log->lines().contains(QStringLiteral("<<<<<<<<<<<<<<<< connecting phone: true")));
    QVERIFY(theApp()->scene());
    QCOMPARE(m_spy->count(), 0);
}

void TestPhone::noModemManager()
{
    startBridge();
    QTRY_VERIFY_WITH_TIMEOUT(!m_log->linesStartingWith(QStringLiteral("phone: ModemManager is not running")).isEmpty(),
                             Timeout);
    // The answer came after any start the question could have caused.
    QVERIFY2(!QFile::exists(m_startedMarker), "the bus was asked to start ModemManager");
    QVERIFY(theApp()->scene());
    QCOMPARE(m_spy->count(), 0);
}

void TestPhone::malformedMessagesRefused()
{
    QVERIFY(m_mm->start());
    const QString modem = m_mm->addModem();
    startBridge();
    waitUntilFollowing(1);
    const QString call = m_mm->addCall(modem, MM::RingingIn, MM::Incoming);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);

    const QString callInterface = QStringLiteral("org.freedesktop.ModemManager1.Call");
    const QString voice = QStringLiteral("org.freedesktop.ModemManager1.Modem.Voice");
    // Four signals with wrong arguments: a text where three numbers belong, a number for an object
    // path, no argument at all, and a text for a path and its interfaces. One "ignoring" line is
    // expected for each, hence the 4 below.
    m_mm->sendSignal(call, callInterface, QStringLiteral("StateChanged"), {QStringLiteral("active")});
    m_mm->sendSignal(modem, voice, QStringLiteral("CallAdded"), {42});
    m_mm->sendSignal(modem, voice, QStringLiteral("CallDeleted"), {});
    m_mm->sendSignal(QStringLiteral("/org/freedesktop/ModemManager1"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                     QStringLiteral("InterfacesAdded"), {QStringLiteral("not a path")});
    QTRY_COMPARE_WITH_TIMEOUT(m_log->linesStartingWith(QStringLiteral("phone: ignoring")).size(), 4, Timeout);

    // The call is still followed as before.
    m_mm->setCallState(call, MM::Active);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 2, Timeout);
    QCOMPARE(activity(*m_spy), (QList<bool>{true, true}));
}

void TestPhone::reportsOnMainThread()
{
    QVERIFY(m_mm->start());
    const QString modem = m_mm->addModem();
    // The phone is used directly here, without the bridge, so m_ui and m_spy stay null; cleanup()
    // copes with that.
    Phone phone;
    QList<bool> onMainThread;
    // A direct connection runs the lambda in whichever thread emits. An automatic one would queue
    // it to the test's own thread, and the comparison of threads could not fail.
    connect(&phone, &Phone::callUpdated, this, [&onMainThread](const Call& call) {
        onMainThread.append(call.isValid() && QThread::currentThread() == qApp->thread());
    }, Qt::DirectConnection);
    waitUntilFollowing(1);
    const QString call = m_mm->addCall(modem, MM::RingingIn, MM::Incoming);
    QTRY_COMPARE_WITH_TIMEOUT(onMainThread.size(), 1, Timeout);
    m_mm->setCallState(call, MM::Active);
    QTRY_COMPARE_WITH_TIMEOUT(onMainThread.size(), 2, Timeout);
    m_mm->deleteCall(call);
    QTRY_COMPARE_WITH_TIMEOUT(onMainThread.size(), 3, Timeout);
    QCOMPARE(onMainThread, (QList<bool>{true, true, true}));
}

VINDREL_TEST_MAIN(TestPhone)
#include "tst_phone.moc"
