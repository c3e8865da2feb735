// The platform's real invocation: a shared file goes to the file manager over a private
// session bus that this test starts, with a stand-in file manager registered by the test
// itself; without one, the file's folder is opened (caught here by a URL handler). The
// user's own session bus and desktop are never touched.
#include "folderopener.h"

#include <bb/cascades/Invocation>
#include <bb/cascades/InvokeQuery>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
    // Each early return leaves the address empty, which the tests take as "no bus" and skip what
    // needs one.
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
        // Without --nofork the daemon could detach from this QProcess, and the kill() in the
        // destructor would miss it.
        m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(10000))
            return;
        // Output may arrive in pieces, so this waits for a whole line. It also ends when the
        // daemon exits or stays silent for ten seconds, and the address is then empty or
        // incomplete.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        // The daemon is ended and waited for here, before the members are destroyed and its folder
        // is removed.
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
// A slow one keeps the calls unanswered until the test answers them, or for ever.
class FileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry for each call, holding the URIs of that call, so its size is the number of calls.
    QList<QStringList> shown;
    bool slow = false;
    // Calls received while slow is set, kept because a reply can only be built from the original
    // message.
    QList<QDBusMessage> unanswered;

    void answerAll()
    {
        // ShowItems returns nothing, so an empty reply completes the call. It leaves on the
        // connection where the object is registered.
        for (const QDBusMessage& call : std::as_const(unanswered))
            QDBusConnection(ServerConnection).send(call.createReply());
        unanswered.clear();
    }

public Q_SLOTS:
    // Called over D-Bus: the parameter types give the signature that callers must match, a list of
    // strings and a string.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId)
        shown.append(uris);
        if (slow) {
            // Stops Qt from replying when the slot returns. message() is valid only while a D-Bus
            // call is being handled, so it is copied here.
            setDelayedReply(true);
            unanswered.append(message());
        }
    }
};

// A socket file that is bound but takes no calls: connecting to it is refused, as by a bus
// that is going down.
class RefusingBus
{
public:
    // The path needs m_dir, which is declared first and therefore constructed first. There is no
    // listen() after bind(), and that is what makes the kernel refuse connections.
    RefusingBus()
        : m_path(m_dir.filePath(QStringLiteral("refusing")))
        , m_socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(m_path);
        // The name must leave room for its ending zero: with the 108 bytes of sun_path on Linux,
        // 107 fit and 108 are turned away. The structure was zeroed above, so the copy needs no
        // terminator of its own.
        if (m_socket < 0 || size_t(name.size()) >= sizeof(address.sun_path))
            return;
        memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            qWarning() << "cannot bind" << m_path;
    }
    ~RefusingBus()
    {
        // Closing leaves the socket file behind; m_dir removes it afterwards.
        if (m_socket >= 0)
            ::close(m_socket);
    }
    // A copy would close the same descriptor a second time.
    RefusingBus(const RefusingBus&) = delete;
    RefusingBus& operator=(const RefusingBus&) = delete;
    QString address() const { return QStringLiteral("unix:path=") + m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_socket;
};

class TestInvocation : public QObject
{
    Q_OBJECT
public:
    // An empty address means that there is no private bus.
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
    void finishedOnceWithoutSessionBus_data();
    void finishedOnceWithoutSessionBus();
    void finishedAfterLateAnswer();
    void finishedOnceWhenNeverAnswered();
    void finishedWithoutHandOver_data();
    void finishedWithoutHandOver();
    void onlyTheFirstTriggerCounts();

private:
    QString makeFile(const QString& name);
    // Runs one invocation of the file through armed(), trigger and finished().
    void share(const QString& path, const QString& action, int triggers = 1);
    // Claims or gives up the file manager's name on the private bus. False if that fails or there
    // is no bus.
    bool serveFileManager(bool on);

    QString m_busAddress;
    QTemporaryDir m_dir;
    FileManager m_fileManager;
    FolderOpener m_opener;
    // Parent of the queries made by the tests, so they outlive the invocations using them and are
    // deleted in cleanup().
    QObject m_queries;
};

void TestInvocation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Whatever goes wrong, no folder is opened on the desktop of whoever runs the test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "open");
    // Not a failure: the tests that need no bus still run.
    if (m_busAddress.isEmpty())
        return;
    QDBusConnection server = QDBusConnection::connectToBus(m_busAddress, ServerConnection);
    QVERIFY(server.isConnected());
    // The object stays registered throughout, but callers find it by the service name, which
    // serveFileManager() claims for single tests.
    QVERIFY(server.registerObject(FileManagerPath, &m_fileManager, QDBusConnection::ExportAllSlots));
}

void TestInvocation::init()
{
    m_fileManager.shown.clear();
    m_fileManager.slow = false;
    m_fileManager.unanswered.clear();
    m_opener.opened.clear();
}

void TestInvocation::cleanup()
{
    // Runs after a failed test too, so the name does not leak into the next one. The result is
    // ignored, since many tests have not claimed the name.
    serveFileManager(false);
    qDeleteAll(m_queries.children());
}

void TestInvocation::cleanupTestCase()
{
    // The handler points to m_opener, so it is removed while that still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(ServerConnection);
}

bool TestInvocation::serveFileManager(bool on)
{
    if (m_busAddress.isEmpty())
        return false;
    // Looks up the connection opened in initTestCase() by its name; no new one is made.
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

// A failing check in here leaves only this function. The caller goes on with its own checks, and
// the failure stays recorded.
void TestInvocation::share(const QString& path, const QString& action, int triggers)
{
    InvokeQuery* query =
        InvokeQuery::create().parent(&m_queries).uri(QUrl::fromLocalFile(path)).mimeType(QStringLiteral("text/plain"));
    // Invocation::create() gives the object no parent, as the next check confirms, so the
    // unique_ptr is its only owner.
    std::unique_ptr<Invocation> invocation(Invocation::create(query));
    QCOMPARE(invocation->parent(), nullptr);
    QCOMPARE(invocation->query(), query);
    QSignalSpy armed(invocation.get(), &Invocation::armed);
    QSignalSpy finished(invocation.get(), &Invocation::finished);
    // The spies are connected before the event loop runs again, so neither signal can be missed.
    QVERIFY(armed.wait(10000));
    for (int i = 0; i < triggers; ++i)
        invocation->trigger(action);
    QCOMPARE(finished.count(), 0); // reported from the event loop, not from within trigger()
    // This wait has to be longer than the time-out of the D-Bus call, or the file manager that
    // never answers would fail here.
    QVERIFY(finished.wait(20000));
    // Gives a wrongly repeated signal the chance to arrive before the counts are compared.
    QCoreApplication::processEvents();
    QCOMPARE(armed.count(), 1);
    QCOMPARE(finished.count(), 1);
}

// Even with no query the invocation is armed from the event loop, not within create(), and without
// a trigger it does not finish.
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

// Names with characters that a shell, an option parser or a URL would treat specially; each must
// arrive unchanged.
void TestInvocation::fileManagerShowsTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("log.txt");
    QTest::newRow("blanks") << QStringLiteral("my  log file.txt");
    QTest::newRow("quotes") << QStringLiteral("it's \"the\" log.txt");
    QTest::newRow("dollar and backquote") << QStringLiteral("$HOME `id` $(id).txt");
    QTest::newRow("leading dash") << QStringLiteral("-rf --help.txt");
    // Fully encoded, this name ends the URI as 100%25%20%231%20%3F.txt. Left bare, the # would
    // start a fragment and the ? a query, cutting the path short.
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
    // Strict parsing rejects a URI with a bare blank or a stray percent sign, so this proves that
    // a receiver gets the exact path back.
    QCOMPARE(QUrl(uris.first(), QUrl::StrictMode).toLocalFile(), path);
    QVERIFY(m_opener.opened.isEmpty());
}

void TestInvocation::folderOpenedWhenNoFileManagerAnswers()
{
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    const QString path = makeFile(QStringLiteral("no manager's $file.txt"));
    // QtTest fails the test if an announced message does not appear, so this checks the warning as
    // well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invocation: no file manager answered")));
    share(path, ShareAction);
    QVERIFY(m_fileManager.shown.isEmpty());
    // Exactly one opening, of the folder and not of the file.
    QCOMPARE(m_opener.opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
}

void TestInvocation::finishedOnceWithoutSessionBus_data()
{
    QTest::addColumn<QString>("address"); // empty: the refusing bus
    QTest::newRow("nothing listens") << QStringLiteral("unix:path=") +
                                            m_dir.filePath(QStringLiteral("no-bus-here"));
    QTest::newRow("refused") << QString();
    QTest::newRow("not an address") << QStringLiteral("no such transport");
}

// Without a bus to send it on, the call cannot be made: the folder is opened instead, and the
// invocation still ends, so that the next share is accepted.
void TestInvocation::finishedOnceWithoutSessionBus()
{
    QFETCH(QString, address);
    // Made for each row and kept until the end of the function, so its socket file exists while
    // the address is in use.
    RefusingBus refusing;
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", (address.isEmpty() ? refusing.address() : address).toUtf8());
    const QString path = makeFile(QStringLiteral("no bus.txt"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Invocation: no session bus")));
    share(path, ShareAction);
    // Put back before the checks below, which return on failure and would leave the dead address
    // to later tests. A failure inside share() still gets here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    QCOMPARE(m_opener.opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
    QVERIFY(m_fileManager.shown.isEmpty());
}

// A file manager that takes its time: the invocation lasts until it answers, and no folder
// is opened beside it.
void TestInvocation::finishedAfterLateAnswer()
{
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(serveFileManager(true));
    m_fileManager.slow = true;

    // share() is not used, because the test has to act between the trigger and the end.
    InvokeQuery* query = InvokeQuery::create()
                             .parent(&m_queries)
                             .uri(QUrl::fromLocalFile(makeFile(QStringLiteral("late.txt"))));
    std::unique_ptr<Invocation> invocation(Invocation::create(query));
    QSignalSpy finished(invocation.get(), &Invocation::finished);
    QSignalSpy armed(invocation.get(), &Invocation::armed);
    QVERIFY(armed.wait(10000));
    invocation->trigger(ShareAction);
    // Runs the event loop until the call has arrived. Only then does the silence checked next show
    // that the invocation is waiting for the answer.
    QTRY_COMPARE_WITH_TIMEOUT(m_fileManager.unanswered.size(), 1, 10000);
    // wait() returns false when no signal came within 1.5 seconds, which is what is wanted here.
    QVERIFY(!finished.wait(1500));
    m_fileManager.answerAll();
    QVERIFY(finished.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(m_fileManager.shown.size(), 1);
    QVERIFY(m_opener.opened.isEmpty());
}

// One that never answers: the call's time-out ends the invocation, with the folder opened.
void TestInvocation::finishedOnceWhenNeverAnswered()
{
    if (m_busAddress.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QVERIFY(serveFileManager(true));
    m_fileManager.slow = true;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Invocation: no file manager answered")));
    share(makeFile(QStringLiteral("never.txt")), ShareAction);
    // The call did arrive, so the folder was opened because of the missing answer and not for want
    // of a file manager.
    QCOMPARE(m_fileManager.unanswered.size(), 1);
    QCOMPARE(m_opener.opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
}

// Cases that end with a warning only: neither the file manager nor the folder opener is asked.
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
    // A file manager is present where possible, so an empty list below means that none was asked.
    // The result is ignored because the test also holds without a bus.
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
    // Two triggers in a row: share() checks that finished() still comes once, and the next line
    // that the file was handed over once.
    share(makeFile(QStringLiteral("twice.txt")), ShareAction, 2);
    QCOMPARE(m_fileManager.shown.size(), 1);
}

int main(int argc, char** argv)
{
    // Never the user's session bus: a dead address until the private bus is up.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vindrel-test-bus");
    QGuiApplication app(argc, argv);
    PrivateBus bus;
    // If the private bus did not start, the dead address stays in force.
    if (!bus.address().isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    TestInvocation test(bus.address());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_invocation.moc"
