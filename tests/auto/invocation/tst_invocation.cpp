// The platform's real invocation: a shared file goes to the file manager over a private
// session bus that this test starts, with a stand-in file manager registered by the test
// itself; without one, the file's folder is opened (caught here by a URL handler). The
// user's own session bus and desktop are never touched.
#include <bb/cascades/Invocation>
#include <bb/cascades/InvokeQuery>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using bb::cascades::Invocation;
using bb::cascades::InvokeQuery;

namespace {

const QString ShareAction = QStringLiteral("bb.action.SHARE");
const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString FileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString ServerConnection = QStringLiteral("vindrel-test-file-manager");

// A session bus of our own: no service files, so nothing on this machine can be started by it.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !m_dir.isValid())
            return;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir="
                   + QFile::encodeName(m_dir.path())
                   + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(10000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace

// Answers ShowItems like a desktop file manager and remembers what it was asked to show.
class FileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId)
        shown.append(uris);
    }
};

class FolderOpener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class TestInvocation : public QObject
{
    Q_OBJECT
public:
    explicit TestInvocation(const QString& busAddress)
        : m_busAddress(busAddress)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void armedLaterOnce();
    void fileManagerShowsTheFile_data();
    void fileManagerShowsTheFile();
    void folderOpenedWhenNoFileManagerAnswers();
    void finishedWithoutHandOver_data();
    void finishedWithoutHandOver();
    void onlyTheFirstTriggerCounts();

private:
    QString makeFile(const QString& name);
    // Runs one invocation of the file through armed(), trigger and finished().
    void share(const QString& path, const QString& action, int triggers = 1);
    bool serveFileManager(bool on);

    QString m_busAddress;
    QTemporaryDir m_dir;
    FileManager m_fileManager;
    FolderOpener m_opener;
    QObject m_queries;
};

void TestInvocation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Whatever goes wrong, no folder is opened on the desktop of whoever runs the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "open");
    if (m_busAddress.isEmpty())
        return;
    QDBusConnection server = QDBusConnection::connectToBus(m_busAddress, ServerConnection);
    QVERIFY(server.isConnected());
    QVERIFY(server.registerObject(FileManagerPath, &m_fileManager, QDBusConnection::ExportAllSlots));
}

void TestInvocation::init()
{
    m_fileManager.shown.clear();
    m_opener.opened.clear();
}

void TestInvocation::cleanup()
{
    serveFileManager(false);
    qDeleteAll(m_queries.children());
}

void TestInvocation::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(ServerConnection);
}

bool TestInvocation::serveFileManager(bool on)
{
    if (m_busAddress.isEmpty())
        return false;
    QDBusConnection server(ServerConnection);
    return on ? server.registerService(FileManagerService) : server.unregisterService(FileManagerService);
}

QString TestInvocation::makeFile(const QString& name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qWarning() << "cannot create" << path;
    return path;
}

void TestInvocation::share(const QString& path, const QString& action, int triggers)
{
    InvokeQuery* query =
        InvokeQuery::create().parent(&m_queries).uri(QUrl::fromLocalFile(path)).mimeType(QStringLiteral("text/plain"));
    std::unique_ptr<Invocation> invocation(Invocation::create(query));
    QCOMPARE(invocation->parent(), nullptr);
    QCOMPARE(invocation->query(), query);
    QSignalSpy armed(invocation.get(), &Invocation::armed);
    QSignalSpy finished(invocation.get(), &Invocation::finished);
    QVERIFY(armed.wait(10000));
    for (int i = 0; i < triggers; ++i)
        invocation->trigger(action);
    QCOMPARE(finished.count(), 0); // reported from the event loop, not from within trigger()
    QVERIFY(finished.wait(20000));
    QCoreApplication::processEvents();
    QCOMPARE(armed.count(), 1);
    QCOMPARE(finished.count(), 1);
}

void TestInvocation::armedLaterOnce()
{
    std::unique_ptr<Invocation> invocation(Invocation::create(nullptr));
    QSignalSpy armed(invocation.get(), &Invocation::armed);
    QSignalSpy finished(invocation.get(), &Invocation::finished);
    QCOMPARE(armed.count(), 0);
    QVERIFY(armed.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(armed.count(), 1);
    QCOMPARE(finished.count(), 0);
}

void TestInvocation::fileManagerShowsTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("log.txt");
    QTest::newRow("blanks") << QStringLiteral("my  log file.txt");
    QTest::newRow("quotes") << QStringLiteral("it's \"the\" log.txt");
    QTest::newRow("dollar and backquote") << QStringLiteral("$HOME `id` $(id).txt");
    QTest::newRow("leading dash") << QStringLiteral("-rf --help.txt");
    QTest::newRow("percent, hash, question mark") << QStringLiteral("100% #1 ?.txt");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße \u97f3\u697d.txt");
}

void TestInvocation::fileManagerShowsTheFile()
{
    QFETCH(QString, name);
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(serveFileManager(true));

    const QString path = makeFile(name);
    share(path, ShareAction);
    QCOMPARE(m_fileManager.shown.size(), 1);
    const QStringList uris = m_fileManager.shown.first();
    QCOMPARE(uris, QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    QCOMPARE(QUrl(uris.first(), QUrl::StrictMode).toLocalFile(), path);
    QVERIFY(m_opener.opened.isEmpty());
}

void TestInvocation::folderOpenedWhenNoFileManagerAnswers()
{
    const QString path = makeFile(QStringLiteral("no manager's $file.txt"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invocation: no file manager answered")));
    share(path, ShareAction);
    QVERIFY(m_fileManager.shown.isEmpty());
    QCOMPARE(m_opener.opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
}

void TestInvocation::finishedWithoutHandOver_data()
{
    QTest::addColumn<QString>("name"); // empty: a file that does not exist
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("warning");
    QTest::newRow("another action") << QStringLiteral("song.mp3") << QStringLiteral("bb.action.OPEN")
                                    << QStringLiteral("^Invocation: no handler for the action");
    QTest::newRow("no action") << QStringLiteral("song.mp3") << QString()
                               << QStringLiteral("^Invocation: no handler for the action");
    QTest::newRow("missing file") << QString() << ShareAction << QStringLiteral("^Invocation: nothing to share at");
}

void TestInvocation::finishedWithoutHandOver()
{
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QString, warning);
    serveFileManager(true);

    const QString path = name.isEmpty() ? m_dir.filePath(QStringLiteral("gone.txt")) : makeFile(name);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    share(path, action);
    QVERIFY(m_fileManager.shown.isEmpty());
    QVERIFY(m_opener.opened.isEmpty());
}

void TestInvocation::onlyTheFirstTriggerCounts()
{
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(serveFileManager(true));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invocation: already triggered")));
    share(makeFile(QStringLiteral("twice.txt")), ShareAction, 2);
    QCOMPARE(m_fileManager.shown.size(), 1);
}

int main(int argc, char** argv)
{
    // Never the user's session bus: a dead address until the private bus is up.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vindrel-test-bus");
    QGuiApplication app(argc, argv);
    PrivateBus bus;
    if (!bus.address().isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    TestInvocation test(bus.address());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_invocation.moc"
