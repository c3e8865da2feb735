// Start-up and shutdown of the real program, run as a child process in a sandbox.
#include "boundprocess.h"
#include "audiofixtures.h"
#include "deliberatecrash.h"
#include "player/librarydatabase.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstring>
#include <csignal>
#include <memory>

namespace {

// Exactly 58 characters: bannerComesFirst compares whole lines with it, so a banner rule of
// another length fails the test.
const QString Rule(58, QLatin1Char('='));

// What runProgram brings back from a child process. The defaults describe a run that went wrong,
// so a field left unset cannot pass for a clean exit.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    bool finished = false;
    // Standard error in the order it was written, without its empty lines. An index into the list
    // therefore counts non-empty lines only.
    QStringList lines;
};

// Builds on the environment of the test itself, so PATH and the like carry over, and replaces what
// would tie the child to the user's desktop or settings. Callers may override the result, as
// unusableMainDocumentShowsClosableWindow does with the platform and the display.
QProcessEnvironment sandboxEnvironment(const TestSandbox& sandbox)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Makes the child's settings file land below the sandbox, where several tests open it with
    // QSettings after the child has ended.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.filePath(QStringLiteral("config")));
    const QString runtime = sandbox.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // A runtime directory has to be accessible to its owner alone (mode 0700). Qt checks this and
    // may warn on standard error, which is the stream the tests read line by line.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Rules inherited from the developer's shell could silence messages the tests look for, or add
    // others between them.
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    return env;
}

// Starts the program in its sandbox, its output going to logs/log as the launcher's copy does.
void startLogging(QProcess& process, const TestSandbox& sandbox)
{
    process.setProgram(QStringLiteral(VINDREL_EXECUTABLE));
    process.setWorkingDirectory(sandbox.path());
    process.setProcessEnvironment(sandboxEnvironment(sandbox));
    // The output goes to the file instead of a pipe, so readAllStandardError() yields nothing for
    // this process and the tests read logs/log themselves. QProcess creates the file but not its
    // folder, so the sandbox must already have logs.
    process.setStandardErrorFile(sandbox.filePath(QStringLiteral("logs/log")));
    process.start();
}

// Runs a program to its end and collects its standard error. A program that cannot be started and
// one that outlasts the timeout both come back with finished false, so callers check that field
// before the others.
Run runProgram(const TestSandbox& sandbox, const QString& program, int timeoutMs = 60000)
{
    BoundProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(sandbox.path());
    process.setProcessEnvironment(sandboxEnvironment(sandbox));
    process.start();
    Run run;
    // QProcess keeps draining the child's pipes while it waits, so a child that writes a lot does
    // not block on a full pipe.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        // Waits once more after the kill so that the process is reaped and its remaining output
        // has been collected before the fields are read.
        process.waitForFinished();
    }
    // Means something only when exitStatus is NormalExit; after a crash it is no result of the
    // program.
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // "a\n\nb\n" becomes the two entries "a" and "b": neither the blank line nor the end after the
    // last newline leaves an entry.
    run.lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// Wraps the body in a Page with the two imports the tests need, QtQuick being there for Timer. It
// adds no exit of its own: the body must call Qt.exit() or Qt.quit(), or the test must end the
// program another way, as lastLinesSurviveSignals does.
QByteArray pageExiting(const QByteArray& body)
{
    return "import bb.cascades 1.0\nimport QtQuick\nPage {\n" + body + "\n}\n";
}

// An X server of the test's own (Xvfb) with a client connection to look at its windows the
// way a window manager would, and to ask one to close.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay()
    {
        // Null if start() never got a display number. A connection that failed still has to be
        // released this way, since xcb_connect returns an object even on error. It goes before the
        // server it talks to is stopped.
        if (m_connection)
            xcb_disconnect(m_connection);
        if (m_server.state() != QProcess::NotRunning) {
            // Asks first, so that Xvfb can remove its lock file and socket, and kills it only if
            // it has not ended within 10 seconds.
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished();
            }
        }
    }
    // The object owns a raw connection; a copy would disconnect it a second time.
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool start(const QString& xvfb)
    {
        // Xvfb picks a free display number and prints it.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("800x1000x24")});
        // Descriptor 1 is the server's standard output, which QProcess reads. The loop waits for a
        // whole line, since the number may arrive in pieces. It also ends when the server exits or
        // stays silent for 30 seconds, and the number is then normally empty.
        while (!m_server.canReadLine() && m_server.waitForReadyRead(30000)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (number.isEmpty())
            return false;
        // A printed "99" becomes ":99", the form that both xcb_connect and the DISPLAY variable
        // take.
        m_name = QStringLiteral(":") + QString::fromLatin1(number);
        m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        // xcb_connect does not return null on failure, so the error state has to be asked for.
        return !xcb_connection_has_error(m_connection);
    }
    QString name() const { return m_name; }

    // A top-level window that is shown and carries the title, or none (0).
    xcb_window_t shownWindow(const QByteArray& title) const
    {
        // Looks only at the direct children of the root window. That is enough because no window
        // manager runs on this display to put the program's window inside a frame of its own.
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Sends the request and waits for its reply in one expression. With no place given for an
        // error, a failure shows up as a null reply.
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
        if (!tree)
            return 0;
        xcb_window_t found = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            // A window may vanish between the tree query and these calls. The replies are then
            // null, the window counts as not viewable, and the search goes on.
            if (isViewable(children[i]) && property(children[i], XCB_ATOM_WM_NAME) == title)
                found = children[i];
        }
        // The children array lies inside this reply, so it may be freed only after the loop.
        // Replies from xcb are allocated with malloc, hence free().
        free(tree);
        return found;
    }

    // What a window manager sends when the user closes a window.
    void askToClose(xcb_window_t window) const
    {
        xcb_client_message_event_t event;
        // The whole event is sent to the other client, so padding and unused data words must not
        // hold leftovers from the stack.
        memset(&event, 0, sizeof(event));
        event.response_type = XCB_CLIENT_MESSAGE;
        // Says that the data is a row of 32-bit values, which is how data32 is filled below.
        event.format = 32;
        event.window = window;
        // This is a request, not a forced close: the window's own program receives it and decides
        // how to end, which is what the test wants to see.
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // Sending only queues the event, and no request that waits for a reply follows. Without
        // the flush it could stay in the buffer while the test waits for the program to end.
        xcb_flush(m_connection);
    }

private:
    // Viewable is stricter than mapped: the window's ancestors must be mapped too. A failed query
    // counts as not viewable, and free() accepts the null reply.
    bool isViewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return viewable;
    }

    // Reads a property of any type, from its start. The length is counted in 32-bit units, so 1024
    // allows 4096 bytes and a longer value is cut there. A missing property and a failed query
    // both give an empty array.
    QByteArray property(xcb_window_t window, xcb_atom_t name) const
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, false, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    // Passing false for only_if_exists creates the atom when no client has used the name yet. The
    // length leaves out the terminating zero. A failed request gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    BoundProcess m_server;
    QString m_name;
    // Owned by this object. It stays null until start() has read a display number, and the window
    // methods use it unchecked, so call them only after start() returned true.
    xcb_connection_t* m_connection = nullptr;
};

} // namespace

// Each test builds its own sandbox and starts its own child, and this holds for each data row too,
// so no settings or log lines carry over from one run to the next.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bannerComesFirst();
    void exitStatusIsEventLoopResult_data();
    void exitStatusIsEventLoopResult();
    void applicationUiVisibleFromFirstEvaluation();
    void logFilePathOffered();
    void bridgeGoesBeforeSettingsStore();
    void missingMainDocumentStillRunsLoop();
    void unusableMainDocumentShowsClosableWindow_data();
    void unusableMainDocumentShowsClosableWindow();
    void theAppWithoutTheAppIsFatal();
    void lastLinesSurviveSignals_data();
    void lastLinesSurviveSignals();
    void playerStateSavedOnSigterm();
};

void TestStartup::bannerComesFirst()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), pageExiting("Component.onCompleted: Qt.exit(0)")));
    const Run run = runProgram(sandbox, QStringLiteral(VINDREL_EXECUTABLE));
    QVERIFY(run.finished);
    // Guards the at() calls below, which must not go past the end, and shows the whole output if
    // the program stopped early.
    QVERIFY2(run.lines.size() >= 4, qPrintable(run.lines.join(QLatin1Char('\n'))));
    QCOMPARE(run.lines.at(0), Rule);
    // The quotation marks around the time are part of the expected line, and the anchors allow
    // nothing before or after it.
    static const QRegularExpression second(
        QStringLiteral("^VINDREL \"\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\"$"));
    QVERIFY2(second.match(run.lines.at(1)).hasMatch(), qPrintable(run.lines.at(1)));
    QCOMPARE(run.lines.at(2), Rule);
    QCOMPARE(run.lines.at(3), QStringLiteral("<<<<<<<<<<<<<<<< connecting phone: true"));
}

void TestStartup::exitStatusIsEventLoopResult_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("expected");
    QTest::addRow("Qt.exit(0)") << QByteArray("Qt.exit(0)") << 0;
    QTest::addRow("Qt.exit(3)") << QByteArray("Qt.exit(3)") << 3;
    QTest::addRow("Qt.exit(42)") << QByteArray("Qt.exit(42)") << 42;
    QTest::addRow("Qt.quit()") << QByteArray("Qt.quit()") << 0;
    // A timer fires only from a running event loop, whereas the other rows call from
    // Component.onCompleted, while the document is being set up. The row covers an exit that comes
    // later.
    QTest::addRow("from a timer") << QByteArray("Timer { interval: 10; running: true; onTriggered: Qt.exit(5) }")
                                  << 5;
}

void TestStartup::exitStatusIsEventLoopResult()
{
    QFETCH(QByteArray, call);
    QFETCH(int, expected);
    TestSandbox sandbox;
    // "Qt.exit(3)" becomes "Component.onCompleted: Qt.exit(3)". The Timer row is already an object
    // declaration and goes into the page as it is.
    const QByteArray body = call.startsWith("Timer") ? call : "Component.onCompleted: " + call;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), pageExiting(body)));
    const Run run = runProgram(sandbox, QStringLiteral(VINDREL_EXECUTABLE));
    QVERIFY(run.finished);
    // Checked before the code, which has no meaning after a crash.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, expected);
}

void TestStartup::applicationUiVisibleFromFirstEvaluation()
{
    TestSandbox sandbox;
    // A property initialiser is evaluated while the root is being created.
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), pageExiting(R"(
        property bool bridgeSeen: typeof ApplicationUI !== "undefined" && ApplicationUI !== null
                                  && ApplicationUI.buildDate().length > 0
        Component.onCompleted: Qt.exit(bridgeSeen ? 7 : 1))")));
    const Run run = runProgram(sandbox, QStringLiteral(VINDREL_EXECUTABLE));
    QVERIFY(run.finished);
    // 7 is neither the 0 of an ordinary quit nor the 1 the document gives when the bridge was
    // missing, so the number alone proves that the expression was true.
    QCOMPARE(run.exitCode, 7);
}

void TestStartup::logFilePathOffered()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), pageExiting(R"(
        Component.onCompleted: { console.log("log file:", Application.logFilePath()); Qt.exit(0) })")));
    const Run run = runProgram(sandbox, QStringLiteral(VINDREL_EXECUTABLE));
    QVERIFY(run.finished);
    // console.log puts a space between its arguments, and its lines carry the prefix "qml: ". The
    // path is expected with symbolic links resolved, hence canonicalPath(). Only the text is
    // checked: in this run standard error goes to a pipe, not to that file.
    const QString expected = QStringLiteral("qml: log file: ") + QDir(sandbox.path()).canonicalPath()
                             + QStringLiteral("/logs/log");
    QVERIFY2(run.lines.contains(expected), qPrintable(run.lines.join(QLatin1Char('\n'))));
}

void TestStartup::bridgeGoesBeforeSettingsStore()
{
    TestSandbox sandbox;
    // The document's teardown runs while the bridge is being destroyed; the store it writes to
    // must still be there, and what it writes must reach the disk when the store goes.
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), pageExiting(R"(
        property var store
        Component.onCompleted: { store = ApplicationUI.settings(); Qt.exit(0) }
        Component.onDestruction: { store.setValue("teardown", "written"); console.log("teardown done") })")));
    const Run run = runProgram(sandbox, QStringLiteral(VINDREL_EXECUTABLE));
    QVERIFY(run.finished);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    const qsizetype bridgeGone = run.lines.indexOf(QStringLiteral("ApplicationUI::~ApplicationUI()"));
    const qsizetype teardown = run.lines.indexOf(QStringLiteral("qml: teardown done"));
    // indexOf gives -1 for a missing line. Without this check a teardown at any index would count
    // as later than a bridge line that was never written. A missing teardown line fails the next
    // check by itself, as -1 is not greater.
    QVERIFY2(bridgeGone >= 0, qPrintable(run.lines.join(QLatin1Char('\n'))));
    QVERIFY2(teardown > bridgeGone, qPrintable(run.lines.join(QLatin1Char('\n'))));
    // Opened after the child has ended, so it shows what reached the disk and not a value still
    // held in memory.
    QSettings stored(sandbox.filePath(QStringLiteral("config/ZurivOruru/Vindrel.conf")), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("teardown")).toString(), QStringLiteral("written"));
}

void TestStartup::missingMainDocumentStillRunsLoop()
{
    TestSandbox sandbox;
    BoundProcess process;
    process.setProgram(QStringLiteral(VINDREL_EXECUTABLE));
    process.setWorkingDirectory(sandbox.path());
    process.setProcessEnvironment(sandboxEnvironment(sandbox));
    process.start();
    QVERIFY(process.waitForStarted());
    // Without a document nothing ends the loop: the program must still be running well after
    // it has written its start-up lines.
    QByteArray err;
    // Each read empties the buffer and the text may arrive split, so the pieces are added up in
    // err. The macro may evaluate the expression again after it became true, which does no harm
    // because err keeps what it has.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("connecting phone"), 30000);
    QVERIFY(!process.waitForFinished(1500));
    // waitForFinished() also returns false for a process that had already ended before the call,
    // so the state has to be checked as well.
    QCOMPARE(process.state(), QProcess::Running);
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
}

void TestStartup::unusableMainDocumentShowsClosableWindow_data()
{
    // Three ways to fail: a syntax error, a valid document whose root is an Item instead of a
    // Page, and a type name that cannot be resolved.
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("does not parse") << QByteArray("import bb.cascades 1.0\nPage {\n");
    QTest::newRow("root of another type") << QByteArray("import QtQuick\nItem {}\n");
    QTest::newRow("unknown type") << QByteArray("import bb.cascades 1.0\nNoSuchPage {}\n");
}

// A main document without a usable root still gives the user a window (an empty one) that
// can be closed, and closing it ends the program normally.
void TestStartup::unusableMainDocumentShowsClosableWindow()
{
    QFETCH(QByteArray, document);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    // Declared before the process, so it is destroyed after it: the program does not lose its X
    // server while it is still running.
    VirtualDisplay display;
    QVERIFY(display.start(xvfb));

    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), document));
    QProcessEnvironment env = sandboxEnvironment(sandbox);
    // Replaces the offscreen platform from sandboxEnvironment(), which would put no window on the
    // X server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display.name());
    BoundProcess process;
    process.setProgram(QStringLiteral(VINDREL_EXECUTABLE));
    process.setWorkingDirectory(sandbox.path());
    process.setProcessEnvironment(env);
    process.start();
    QVERIFY(process.waitForStarted());

    // Polls until the window is both mapped and titled; a started process may still be far from
    // showing anything.
    QTRY_VERIFY_WITH_TIMEOUT(display.shownWindow("Vindrel") != 0, 30000);
    display.askToClose(display.shownWindow("Vindrel"));
    const bool ended = process.waitForFinished(30000);
    // Kills a program that ignored the request before the check below leaves the function, so it
    // is not left running.
    if (!ended)
        process.kill();
    QVERIFY2(ended, process.readAllStandardError().constData());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestStartup::theAppWithoutTheAppIsFatal()
{
    TestSandbox sandbox;
    const Run run = runProgram(sandbox, QStringLiteral(FATAL_PROBE));
    QVERIFY(run.finished);
    // How a fatal message ends a process can differ: an abort is reported as CrashExit, an exit
    // with a failure code as NormalExit. Either is accepted; the line checked next tells that the
    // right message was the cause.
    QVERIFY(run.exitStatus == QProcess::CrashExit || run.exitCode != 0);
    QVERIFY2(run.lines.contains(QStringLiteral("TheApp* theApp(): Bad application instance.")),
             qPrintable(run.lines.join(QLatin1Char('\n'))));
}

void TestStartup::lastLinesSurviveSignals_data()
{
    QTest::addColumn<int>("signal");
    // Tells the two kinds of signal apart: those the program turns into an orderly quit, and those
    // that end it as a crash.
    QTest::addColumn<bool>("quits");
    QTest::addRow("SIGTERM") << int(SIGTERM) << true;
    QTest::addRow("SIGINT") << int(SIGINT) << true;
    QTest::addRow("SIGHUP") << int(SIGHUP) << true;
    QTest::addRow("SIGSEGV") << int(SIGSEGV) << false;
    QTest::addRow("SIGABRT") << int(SIGABRT) << false;
}

void TestStartup::lastLinesSurviveSignals()
{
    QFETCH(int, signal);
    QFETCH(bool, quits);
    TestSandbox sandbox;
    // The line is logged, then the document keeps the main thread busy, so that no idle event
    // loop writes it out before the signal comes; the play list it exports tells us when.
    const QString marker = sandbox.filePath(QStringLiteral("tmp/logged.m3u"));
    // The marker's path is pasted into a JavaScript string literal, so it must hold no quotation
    // mark or backslash. The 5 second busy loop stays well within the 30 seconds the test later
    // waits for the end.
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), pageExiting(R"(
        property var store
        Component.onCompleted: {
            store = ApplicationUI.settings()
            console.log("the last line before the signal")
            ApplicationUI.exportM3uFile([{ path: "/logged.mp3" }], ")" + marker.toUtf8() + R"(")
            var end = Date.now() + 5000
            while (Date.now() < end) {}
        }
        Component.onDestruction: store.setValue("saved", "on the way out"))")));
    // A crash signal is one on purpose: a sanitizer in the program reports it as a finding.
    std::unique_ptr<DeliberateCrash> crash;
    // Held by a pointer outside the if so that it exists before the program starts and lasts until
    // the checks are done; for the quitting signals there is none.
    if (!quits)
        crash = std::make_unique<DeliberateCrash>(QStringLiteral("program-on-signal-%1").arg(signal));
    BoundProcess process;
    startLogging(process, sandbox);
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    // QProcess can send only SIGTERM and SIGKILL by itself, so the other signals need the system
    // call, which returns 0 on success.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(30000));

    QFile file(sandbox.filePath(QStringLiteral("logs/log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    // The newline belongs to the check: the line must have been written whole, not cut off by the
    // signal.
    QVERIFY2(log.contains("qml: the last line before the signal\n"), log.constData());
    QSettings stored(sandbox.filePath(QStringLiteral("config/ZurivOruru/Vindrel.conf")), QSettings::IniFormat);
    if (quits) {
        // Ended as a quit: the scene torn down and its state saved on the way.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(log.contains("ApplicationUI::~ApplicationUI()"), log.constData());
        QCOMPARE(stored.value(QStringLiteral("saved")).toString(), QStringLiteral("on the way out"));
    } else {
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // A crash runs no teardown, so Component.onDestruction must not have stored its value.
        QVERIFY(!stored.contains(QStringLiteral("saved")));
    }
}

void TestStartup::playerStateSavedOnSigterm()
{
    TestSandbox sandbox;
    // Uses the program's built documents instead of a small page written by the test, since the
    // real player has to restore and save the state.
    QVERIFY(sandbox.installBuiltAssets());
    const QString track = sandbox.filePath(QStringLiteral("data/song.wav"));
    QVERIFY(QDir().mkpath(sandbox.filePath(QStringLiteral("data"))));
    QVERIFY(AudioFixtures::write(track, AudioFixtures::Format::Wav, {}));
    // The player comes back to this track at 1.5 s: a list of an earlier version, kept in the
    // settings, which the player takes over into its list database. The volume is stored as
    // "0.50", which the player reads as 0.5 and writes back as "0.5": only a save changes the text.
    const QString settingsFile = sandbox.filePath(QStringLiteral("config/ZurivOruru/Vindrel.conf"));
    {
        // The block ends the life of this object before the program starts, and its destructor
        // writes the values to the file. Without the block the program could start from an empty
        // file.
        QSettings preset(settingsFile, QSettings::IniFormat);
        // A list with a single row, itself an array that begins with the path and the file name,
        // stored as one line of compact JSON text.
        const QString row = QString::fromUtf8(QJsonDocument(QJsonArray{QJsonArray{track, QStringLiteral("song.wav"), QString(), QString(),
                                                                QString(), 0, 0}})
                                .toJson(QJsonDocument::Compact));
        preset.setValue(QStringLiteral("player/tracks"), row);
        preset.setValue(QStringLiteral("player/currentIndex"), 0);
        preset.setValue(QStringLiteral("player/currentPath"), track);
        preset.setValue(QStringLiteral("player/position"), QStringLiteral("1500.0"));
        preset.setValue(QStringLiteral("player/volume"), QStringLiteral("0.50"));
    }
    BoundProcess process;
    startLogging(process, sandbox);
    QVERIFY(process.waitForStarted());
    // Written out once the loop first waits, that is once the scene has been built and restored.
    const auto logged = [&sandbox] {
        // Opens the file afresh at each poll. A file that is not there yet simply counts as not
        // logged.
        QFile log(sandbox.filePath(QStringLiteral("logs/log")));
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("connecting phone");
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(), 30000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QSettings stored(settingsFile, QSettings::IniFormat);
    QFile log(sandbox.filePath(QStringLiteral("logs/log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(stored.value(QStringLiteral("player/volume")).toString() == QLatin1String("0.5"), text.constData());
    // What plays, and where, is kept in the list database now, no longer in the settings.
    QVERIFY(!stored.contains(QStringLiteral("player/currentPath")));
    // Read after the program has ended, so these are the values it left on disk. They must match
    // the preset: same track, row 0, and the text "1500.0" taken over as the number 1500.
    LibraryDatabase library(sandbox.filePath(QStringLiteral("data/library.db")));
    QCOMPARE(library.open(), LibraryDatabase::Opened::Fresh);
    QCOMPARE(library.state().currentPath, track);
    QCOMPARE(library.state().currentIndex, 0);
    QCOMPARE(library.state().position, 1500);
}

// The test process needs only a core application, for its event loop and QProcess; the windows
// belong to the child processes, so it runs without a display.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
