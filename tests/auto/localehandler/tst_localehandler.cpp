// The system language followed on the system bus: a stand-in org.freedesktop.locale1 on a
// private bus changes its settings, and the scene bridge's translation follows.
#include "applicationui.h"
#include "privatebus.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/AbstractPane>
#include <bb/cascades/LocaleHandler>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using bb::cascades::LocaleHandler;

namespace {
const QString Service = QStringLiteral("org.freedesktop.locale1");
const QString Path = QStringLiteral("/org/freedesktop/locale1");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
// Qt keeps bus connections by name, so QDBusConnection(ServerConnection) yields the one init()
// opened until cleanup() drops it.
const QString ServerConnection = QStringLiteral("vindrel-test-locale1");
// D-Bus clients read the system bus address from this variable, so it has to be set before
// startBridge() builds the bridge.
const QByteArray SystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
const int Timeout = 20000;

// A text of the shipped German translation.
QString folderTitle()
{
    // Without a matching translator translate() hands back the source text, so "Music folders"
    // also means that no translation applies.
    return QCoreApplication::translate("FolderDialog", "Music folders");
}
// The same text in the scene.
QString sceneTitle()
{
    // A missing scene gives a text no test expects, so a comparison fails with a readable value
    // instead of dereferencing null.
    const QObject* scene = theApp()->scene();
    return scene ? scene->property("title").toString() : QStringLiteral("<no scene>");
}
} // namespace

// Answers Get("Locale") with its settings and announces changes as localed does.
class FakeLocale1 : public QDBusVirtualObject
{
public:
    // The shapes a PropertiesChanged signal takes here: the new value in the changed map, just the
    // name in the invalidated list, or a property that has nothing to do with the language.
    enum Announcement { WithValue, NameOnly, OtherProperty };

    // Atomic, as m_settings is locked, so that a Get may be answered on another thread than the
    // one the test waits on.
    std::atomic<int> gets{0};

    void setSettings(const QStringList& settings)
    {
        QMutexLocker lock(&m_mutex);
        m_settings = settings;
    }

    void change(const QStringList& settings, Announcement announcement)
    {
        // Stored before the signal goes out: a listener told only the name has to ask with Get,
        // and must then find the new list.
        setSettings(settings);
        QDBusMessage signal =
            QDBusMessage::createSignal(Path, Properties, QStringLiteral("PropertiesChanged"));
        QVariantMap changed;
        QStringList invalidated;
        if (announcement == WithValue)
            changed.insert(QStringLiteral("Locale"), settings);
        else if (announcement == NameOnly)
            invalidated.append(QStringLiteral("Locale"));
        else
            changed.insert(QStringLiteral("VConsoleKeymap"), QStringLiteral("de"));
        // The arguments PropertiesChanged prescribes, in order: interface, changed values,
        // invalidated names. The interface is spelled like the service, so the one constant serves
        // for both.
        signal << Service << changed << invalidated;
        // Sent whether or not this connection owns the service name; nothingWithoutService()
        // relies on that.
        QDBusConnection(ServerConnection).send(signal);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != Properties || message.member() != QLatin1String("Get"))
            return false;
        QStringList settings;
        {
            // Held only for the copy, so the reply is sent without the lock.
            QMutexLocker lock(&m_mutex);
            settings = m_settings;
        }
        // Get is declared to return a variant, hence the list wrapped in a QDBusVariant rather
        // than sent bare.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(settings))));
        // Counted after the reply is sent: once a test sees the count, a signal it sends next on
        // this connection follows the reply, since the bus keeps one sender's messages in order.
        ++gets;
        return true;
    }

    QString introspect(const QString& path) const override
    {
        Q_UNUSED(path)
        return QString();
    }

private:
    QMutex m_mutex;
    QStringList m_settings;
};

class TestLocaleHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void languageFollowsSystem_data();
    void languageFollowsSystem();
    void languageFollowedWhenServiceComesLater();
    void nothingWithoutService();
    void serviceNeverStarted();
    void nothingWithoutSystemBus();

private:
    void startBridge();
    void serve(const QStringList& settings);

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<PrivateBus> m_bus;
    // Lives as long as the test object, not one test, which is why init() sets its counter back.
    FakeLocale1 m_locale1;
    std::unique_ptr<ApplicationUI> m_ui;
    std::unique_ptr<QSignalSpy> m_spy;
};

void TestLocaleHandler::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    // The title is a binding on qsTranslate() with the context folderTitle() uses, so it changes
    // only when the scene is translated again.
    QVERIFY(m_sandbox->writeAsset(
        QStringLiteral("main.qml"),
        "import bb.cascades 1.0\nPage { property string title: qsTranslate(\"FolderDialog\", \"Music folders\") }\n"));
    QVERIFY(m_sandbox->installBuiltTranslations());
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->start(), qPrintable(m_bus->errorString()));
    qputenv(SystemBusVariable, m_bus->address().toUtf8());
    QDBusConnection server = QDBusConnection::connectToBus(m_bus->address(), ServerConnection);
    QVERIFY(server.isConnected());
    // The object is reachable from here on, but the service name is not claimed until serve(), so
    // a test can choose whether the service is there before the bridge.
    QVERIFY(server.registerVirtualObject(Path, &m_locale1));
    m_locale1.gets = 0;
    // A fixed start: German is then a real change whatever the machine's own language.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

void TestLocaleHandler::cleanup()
{
    // The reverse of the setup: the spy before the bridge that holds the handler it listens to,
    // and both connections' users before the bus itself.
    m_spy.reset();
    m_ui.reset();
    QDBusConnection(ServerConnection).unregisterObject(Path);
    QDBusConnection::disconnectFromBus(ServerConnection);
    m_bus.reset();
    m_sandbox.reset();
    // Points at no socket, so nothing run between tests reaches the machine's real system bus.
    qputenv(SystemBusVariable, "unix:path=/nonexistent/vindrel-test-system-bus");
    QLocale::setDefault(QLocale::c());
}

void TestLocaleHandler::startBridge()
{
    m_ui = std::make_unique<ApplicationUI>(theApp());
    auto* handler = m_ui->findChild<LocaleHandler*>();
    QVERIFY(handler);
    // Attached once the bridge is built, so a signal sent during construction is not counted.
    m_spy = std::make_unique<QSignalSpy>(handler, &LocaleHandler::systemLanguageChanged);
}

void TestLocaleHandler::serve(const QStringList& settings)
{
    // The settings come first, because claiming the name can bring a Get at once.
    m_locale1.setSettings(settings);
    QVERIFY(QDBusConnection(ServerConnection).registerService(Service));
}

void TestLocaleHandler::languageFollowsSystem_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("announcement");
    QTest::addColumn<QString>("language"); // empty: no change to report

    const QStringList english{QStringLiteral("LANG=en_US.UTF-8")};
    QTest::newRow("LANG") << english << QStringList{QStringLiteral("LANG=de_DE.UTF-8")}
                          << int(FakeLocale1::WithValue) << QStringLiteral("de_DE");
    QTest::newRow("LC_MESSAGES wins")
        << english
        << QStringList{QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_MESSAGES=de_DE.UTF-8")}
        << int(FakeLocale1::WithValue) << QStringLiteral("de_DE");
    // The value is not in the signal, so it has to be fetched. Encoding and modifier are dropped:
    // "de_AT.UTF-8@euro" gives "de_AT".
    QTest::newRow("announced by name only") << english << QStringList{QStringLiteral("LANG=de_AT.UTF-8@euro")}
                                            << int(FakeLocale1::NameOnly) << QStringLiteral("de_AT");
    // LANG goes from de_DE to fr_FR, but LC_MESSAGES outranks it and stays en_US, so the language
    // of messages does not change.
    QTest::newRow("LANG under LC_MESSAGES")
        << QStringList{QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("LC_MESSAGES=en_US.UTF-8")}
        << QStringList{QStringLiteral("LANG=fr_FR.UTF-8"), QStringLiteral("LC_MESSAGES=en_US.UTF-8")}
        << int(FakeLocale1::WithValue) << QString();
    QTest::newRow("another category")
        << english << QStringList{QStringLiteral("LANG=en_US.UTF-8"), QStringLiteral("LC_TIME=de_DE.UTF-8")}
        << int(FakeLocale1::WithValue) << QString();
    QTest::newRow("another property") << english << english << int(FakeLocale1::OtherProperty) << QString();
}

void TestLocaleHandler::languageFollowsSystem()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, announcement);
    QFETCH(QString, language);

    serve(before);
    startBridge();
    QCOMPARE(folderTitle(), QStringLiteral("Music folders"));
    QCOMPARE(sceneTitle(), QStringLiteral("Music folders"));
    // The settings as they were are known before anything changes.
    QTRY_COMPARE_WITH_TIMEOUT(m_locale1.gets.load(), 1, Timeout);

    m_locale1.change(after, FakeLocale1::Announcement(announcement));
    if (!language.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
        QCOMPARE(QLocale().name(), language);
        QCOMPARE(folderTitle(), QStringLiteral("Musikordner"));
        // And the scene shows it.
        QTRY_COMPARE_WITH_TIMEOUT(sceneTitle(), QStringLiteral("Musikordner"), Timeout);
        return;
    }
    // Nothing to report: a real change after it is the only one reported.
    m_locale1.change({QStringLiteral("LANG=de_CH.UTF-8")}, FakeLocale1::WithValue);
    // Had the earlier announcement been reported too, the count would go on to 2; de_CH, used in
    // no row, shows which change was reported.
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
    QCOMPARE(QLocale().name(), QStringLiteral("de_CH"));
    QCOMPARE(folderTitle(), QStringLiteral("Musikordner"));
    QCoreApplication::processEvents();
    QCOMPARE(m_spy->count(), 1);
}

// A service that was not running at start (it is never started on demand) is followed from
// the moment it is.
void TestLocaleHandler::languageFollowedWhenServiceComesLater()
{
    startBridge();
    serve({QStringLiteral("LANG=en_US.UTF-8")});
    // This Get comes from the name appearing on the bus. Waiting for it makes en_US the known
    // state that the change to de_DE is measured against.
    QTRY_COMPARE_WITH_TIMEOUT(m_locale1.gets.load(), 1, Timeout);
    m_locale1.change({QStringLiteral("LANG=de_DE.UTF-8")}, FakeLocale1::WithValue);
    QTRY_COMPARE_WITH_TIMEOUT(m_spy->count(), 1, Timeout);
    QCOMPARE(folderTitle(), QStringLiteral("Musikordner"));
}

// Signals from a connection that does not own the name are not the system's.
void TestLocaleHandler::nothingWithoutService()
{
    startBridge();
    m_locale1.change({QStringLiteral("LANG=de_DE.UTF-8")}, FakeLocale1::WithValue);
    // A round trip over the bridge's own bus shows the signal would have arrived by now.
    serve({QStringLiteral("LANG=de_DE.UTF-8")});
    QTRY_COMPARE_WITH_TIMEOUT(m_locale1.gets.load(), 1, Timeout);
    QCoreApplication::processEvents();
    // The service says German from its first answer while the process is in English, and still
    // nothing is reported: the first settings read are only what later ones are compared with.
    QCOMPARE(m_spy->count(), 0);
    QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    QCOMPARE(folderTitle(), QStringLiteral("Music folders"));
}

// Where the bus could start the service, the handler still only asks a running one.
void TestLocaleHandler::serviceNeverStarted()
{
    QTemporaryDir services;
    QVERIFY(services.isValid());
    const QString marker = services.filePath(QStringLiteral("started"));
    // An activation file: a bus given this directory would run Exec when a message to the name
    // asks for a start, and the marker would then exist.
    QFile file(services.filePath(QStringLiteral("org.freedesktop.locale1.service")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[D-BUS Service]\nName=org.freedesktop.locale1\nExec=/bin/sh -c \"echo started > "
               + QFile::encodeName(marker) + "\"\n");
    file.close();
    PrivateBus bus;
    // A second bus beside the one from init(), which was started without a service directory; the
    // variable is moved to it before the bridge is built.
    QVERIFY2(bus.start(services.path()), qPrintable(bus.errorString()));
    qputenv(SystemBusVariable, bus.address().toUtf8());

    startBridge();
    // A started service would have run at once; nothing can show that it never will.
    QVERIFY(!QTest::qWaitFor([&marker] { return QFile::exists(marker); }, 3000));
    QCOMPARE(m_spy->count(), 0);
}

// Without a system bus only the locale change event reports, as it did before.
void TestLocaleHandler::nothingWithoutSystemBus()
{
    // Replaces the live address from init() before the bridge is built, so connecting to the
    // system bus fails.
    qputenv(SystemBusVariable, m_bus->deadAddress().toUtf8());
    startBridge();
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    QEvent change(QEvent::LocaleChange);
    // sendEvent() delivers before it returns, so the count can be checked without waiting.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    QCOMPARE(m_spy->count(), 1);
    QCOMPARE(folderTitle(), QStringLiteral("Musikordner"));
}

VINDREL_TEST_MAIN(TestLocaleHandler)
#include "tst_localehandler.moc"
