// Sharing a file and the captured log through the scene bridge, with the platform's
// invocations replaced by a drivable fake and the system log reader by scripts on the PATH.
#include "applicationui.h"
#include "readerpath.h"
#include "fakeinvocation.h"
#include "logcapture.h"
#include "logcollector.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/QmlDocument>

#include <QDir>
#include <QFile>
#include <QQmlExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using bb::cascades::InvokeQuery;
using bb::cascades::QmlDocument;

namespace {
// Compared with whole captured lines, so it must match the refusal message to the letter.
const QString InFlightWarning = QStringLiteral("Invocation in process !!!");
// Makes a null string visible in comparisons and failure output. QString's == holds a null string
// equal to an empty one, so without it a query filled with "" would pass where null is expected.
const QString Null = QStringLiteral("<null>");

QString nullShown(const QString& text)
{
    return text.isNull() ? Null : text;
}
} // namespace

// Runs each test and data row against a scene bridge, sandbox and reader folder of its own, all
// built in init() and taken down in cleanup(). Tests act through shareFile() or shareLogFile(),
// then read the outcome from FakeInvocation's records, the captured log lines and the capture
// file. The fake's records and the LogCollector timeouts are static and outlive a test, so
// cleanup() has to put them back.
class TestApplicationUiShare : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs each slot with the one of the same name ending in _data, and runs it once for
    // each row added there.
    void sceneFormsFillTheQuery_data();
    void sceneFormsFillTheQuery();
    void secondShareRefusedWhileOneIsInFlight();
    void shareAcceptedAgainOnceFinished_data();
    void shareAcceptedAgainOnceFinished();
    void triggeredWithShareActionOnlyWhenArmed_data();
    void triggeredWithShareActionOnlyWhenArmed();

    void logShareCapturesReaderOutput_data();
    void logShareCapturesReaderOutput();
    void logShareGivesUpOnReaderThatNeverEnds();
    void logShareReplacesCaptureFile();
    void logShareWhileInFlightRewritesThenRefuses();
    void logShareWithoutTmpFolderDoesNothing();

private:
    int queryCount() const;
    QVariant evaluateInScene(const QString& expression);
    void installReader(const QByteArray& script);
    QByteArray capture() const;
    QString capturePath() const;

    // The bridge is declared last of the three, so that it is also destroyed first if cleanup()
    // has not reset them.
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<ReaderPath> m_readers;
    std::unique_ptr<ApplicationUI> m_ui;
    QString m_seq;
    QString m_sleep;
    QString m_cat;
};

void TestApplicationUiShare::initTestCase()
{
    // Looked up once, before init() makes the first ReaderPath. Scripts that need a tool have its
    // path pasted in, so they do not depend on what the search path holds while they run.
    m_seq = ReaderPath::tool(QStringLiteral("seq"));
    m_sleep = ReaderPath::tool(QStringLiteral("sleep"));
    m_cat = ReaderPath::tool(QStringLiteral("cat"));
    QVERIFY(!m_seq.isEmpty() && !m_sleep.isEmpty() && !m_cat.isEmpty());
}

void TestApplicationUiShare::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    QVERIFY(m_sandbox->isValid());
    // The smallest scene that loads. It has to be written before the bridge is built, because
    // evaluateInScene() needs the document the bridge makes from it.
    QVERIFY(m_sandbox->writeAsset(QStringLiteral("main.qml"), "import bb.cascades 1.0\nPage {}\n"));
    // The only place a reader can come from: tests that want none install none.
    m_readers = std::make_unique<ReaderPath>();
    QVERIFY(m_readers->isValid());
    // A new bridge for each row lets queryCount() start from 0.
    m_ui = std::make_unique<ApplicationUI>(theApp());
    FakeInvocation::reset();
}

void TestApplicationUiShare::cleanup()
{
    // No share may stay in flight: the slot is process-wide.
    FakeInvocation::finishAll();
    // A finished invocation is deleted through a deferred delete event. Sending those events here
    // carries the deletion out now, while the bridge is still alive, instead of during a later
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FakeInvocation::reset();
    // Undoes the short limit that logShareGivesUpOnReaderThatNeverEnds() sets, even when that test
    // fails halfway.
    LogCollector::setWaitTimeoutsForTesting(30000, 30000);
    // The bridge goes before the reader folder and the sandbox, so it never outlives the files it
    // works with.
    m_ui.reset();
    m_readers.reset();
    m_sandbox.reset();
}

int TestApplicationUiShare::queryCount() const
{
    // Direct children only, so the count covers queries parented to the bridge itself and not any
    // that belong to objects deeper in its tree.
    return int(m_ui->findChildren<InvokeQuery*>(Qt::FindDirectChildrenOnly).size());
}

// Runs an expression in the main document's context, as the scene's own code would.
QVariant TestApplicationUiShare::evaluateInScene(const QString& expression)
{
    auto* document = m_ui->findChild<QmlDocument*>();
    if (!document)
        return QVariant();
    // There is no scope object, so a name such as ApplicationUI has to resolve through the
    // document's context, as it must for the scene.
    QQmlExpression script(document->documentContext(), nullptr, expression);
    const QVariant result = script.evaluate();
    // A script error is only printed. The calling test fails afterwards, when the record it
    // expects is not there.
    if (script.hasError())
        qWarning() << script.error().toString();
    return result;
}

void TestApplicationUiShare::installReader(const QByteArray& script)
{
    QVERIFY(m_readers->installReader(script));
}

QString TestApplicationUiShare::capturePath() const
{
    // Worked out anew on each call, because it follows the current directory. The tests write the
    // same file through the sandbox as tmp/log.txt, so the sandbox's folder has to be the current
    // directory.
    return QDir::currentPath() + QStringLiteral("/tmp/log.txt");
}

QByteArray TestApplicationUiShare::capture() const
{
    QFile file(capturePath());
    // The marker keeps a file that is absent apart from one that is empty: several tests expect an
    // empty capture, and those must not pass when no file was written.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestApplicationUiShare::sceneFormsFillTheQuery_data()
{
    // The call column is script source, evaluated as it stands; the line column is the whole debug
    // line expected from it.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("ids"); // mime type, action id, target id
    QTest::addColumn<QString>("line");

    // The space in the path must reach the query's URL intact, and the debug line shows it
    // unescaped. That line prints a missing id as "", the same as an empty one, so only the ids
    // column can tell that it was null.
    QTest::newRow("path only") << QStringLiteral("ApplicationUI.shareFile('/music/a b.mp3')")
                               << QStringLiteral("/music/a b.mp3") << QStringList{Null, Null, Null}
                               << QStringLiteral("Creating share file invocation for: \"file:///music/a b.mp3\" \"\" \"\" \"\"");
    QTest::newRow("with mime type") << QStringLiteral("ApplicationUI.shareFile('/music/a.mp3', 'audio/mpeg')")
                                    << QStringLiteral("/music/a.mp3") << QStringList{QStringLiteral("audio/mpeg"), Null, Null}
                                    << QStringLiteral("Creating share file invocation for: \"file:///music/a.mp3\" \"audio/mpeg\" \"\" \"\"");
    QTest::newRow("with action") << QStringLiteral("ApplicationUI.shareFile('/m.mp3', 'audio/mpeg', 'bb.action.OPEN')")
                                 << QStringLiteral("/m.mp3")
                                 << QStringList{QStringLiteral("audio/mpeg"), QStringLiteral("bb.action.OPEN"), Null}
                                 << QStringLiteral("Creating share file invocation for: \"file:///m.mp3\" \"audio/mpeg\" \"bb.action.OPEN\" \"\"");
    QTest::newRow("all four") << QStringLiteral("ApplicationUI.shareFile('/m.mp3', 'audio/mpeg', 'a', 'sys.target')")
                              << QStringLiteral("/m.mp3")
                              << QStringList{QStringLiteral("audio/mpeg"), QStringLiteral("a"), QStringLiteral("sys.target")}
                              << QStringLiteral("Creating share file invocation for: \"file:///m.mp3\" \"audio/mpeg\" \"a\" \"sys.target\"");
}

// Each form the scene can call makes one query under the scene bridge, with null strings
// for what the scene left out, and one debug line.
void TestApplicationUiShare::sceneFormsFillTheQuery()
{
    QFETCH(QString, call);
    QFETCH(QString, path);
    QFETCH(QStringList, ids);
    QFETCH(QString, line);

    LogCapture log;
    evaluateInScene(call);
    // Comparing the whole list checks the text and also that the line was printed just once.
    QCOMPARE(log.linesStartingWith(QStringLiteral("Creating share file invocation")), QStringList{line});
    QCOMPARE(FakeInvocation::records().size(), 1);
    const FakeInvocation::Record& record = FakeInvocation::records().first();
    QCOMPARE(record.queryParent.data(), m_ui.get());
    QCOMPARE(record.uri, QUrl::fromLocalFile(path));
    QCOMPARE((QStringList{nullShown(record.mimeType), nullShown(record.actionId), nullShown(record.targetId)}), ids);
    QCOMPARE(queryCount(), 1);
}

// Nothing finishes the first share here, so the second call meets an occupied slot. It must be
// refused before it makes a query or prints its debug line: two calls leave one warning, one debug
// line, one record and one query.
void TestApplicationUiShare::secondShareRefusedWhileOneIsInFlight()
{
    LogCapture log;
    m_ui->shareFile(QStringLiteral("/first.mp3"), QStringLiteral("audio/mpeg"));
    m_ui->shareFile(QStringLiteral("/second.mp3"), QStringLiteral("audio/mpeg"));
    QCOMPARE(log.lines().count(InFlightWarning), 1);
    QCOMPARE(log.linesStartingWith(QStringLiteral("Creating share file invocation")).size(), 1);
    QCOMPARE(FakeInvocation::records().size(), 1);
    QCOMPARE(queryCount(), 1);

    // The first share goes on untouched.
    FakeInvocation::arm(0);
    QCOMPARE(FakeInvocation::allTriggers(), QStringList{QStringLiteral("bb.action.SHARE")});
    QCOMPARE(FakeInvocation::records().first().uri, QUrl::fromLocalFile(QStringLiteral("/first.mp3")));
}

void TestApplicationUiShare::shareAcceptedAgainOnceFinished_data()
{
    // An invocation can end without ever having been armed, and that end must free the slot as
    // well.
    QTest::addColumn<bool>("armFirst");
    QTest::newRow("armed, then finished") << true;
    QTest::newRow("finished without being armed") << false;
}

void TestApplicationUiShare::shareAcceptedAgainOnceFinished()
{
    QFETCH(bool, armFirst);

    m_ui->shareFile(QStringLiteral("/first.mp3"));
    // A QPointer turns null when its object is destroyed, which lets the test see when the
    // deletion happens.
    const QPointer<bb::cascades::Invocation> first = FakeInvocation::records().first().invocation;
    if (armFirst)
        FakeInvocation::arm(0);
    FakeInvocation::finish(0);
    // Deleted later from the event loop, never inside its own notification.
    QVERIFY(first);
    // Spins the event loop until the deferred deletion has run. The check before it shows that the
    // invocation outlived finish() itself.
    QTRY_VERIFY(!first);

    // Starts after the first share, so a warning found here can only come from the second.
    LogCapture log;
    m_ui->shareFile(QStringLiteral("/second.mp3"));
    QVERIFY(!log.lines().contains(InFlightWarning));
    QCOMPARE(FakeInvocation::records().size(), 2);
    QCOMPARE(FakeInvocation::records().at(1).uri, QUrl::fromLocalFile(QStringLiteral("/second.mp3")));
    // Queries stay with the scene bridge: one per accepted share.
    QCOMPARE(queryCount(), 2);
}

void TestApplicationUiShare::triggeredWithShareActionOnlyWhenArmed_data()
{
    QTest::addColumn<QString>("actionId");
    QTest::newRow("another action") << QStringLiteral("bb.action.OPEN");
    QTest::newRow("no action") << QString();
    QTest::newRow("the share action") << QStringLiteral("bb.action.SHARE");
}

// The action id the caller passes goes into the query, but the trigger uses the share action
// regardless. For the row with bb.action.OPEN the record holds bb.action.OPEN while the one
// trigger is bb.action.SHARE.
void TestApplicationUiShare::triggeredWithShareActionOnlyWhenArmed()
{
    QFETCH(QString, actionId);

    m_ui->shareFile(QStringLiteral("/m.mp3"), QStringLiteral("audio/mpeg"), actionId);
    // Gives a trigger that was wrongly queued the chance to run, so that the empty list checked
    // next means something.
    QCoreApplication::processEvents();
    QVERIFY(FakeInvocation::allTriggers().isEmpty());
    FakeInvocation::arm(0);
    QCOMPARE(FakeInvocation::allTriggers(), QStringList{QStringLiteral("bb.action.SHARE")});
    QCOMPARE(FakeInvocation::records().first().actionId, actionId);
}

void TestApplicationUiShare::logShareCapturesReaderOutput_data()
{
    QTest::addColumn<QByteArray>("reader"); // empty: no reader on the path
    QTest::addColumn<QByteArray>("expected");

    // The numbers 1 to 200000 take 1,088,895 digits and 200,000 newlines, 1,288,895 bytes in all.
    // A Linux pipe holds 64 KiB by default, so a collector that waited for the reader to end
    // before reading would leave both stuck.
    QByteArray numbers;
    for (int i = 1; i <= 200000; ++i)
        numbers += QByteArray::number(i) + '\n';
    // Without a reader the share still goes ahead, with a capture file that exists and is empty.
    QTest::newRow("no reader") << QByteArray() << QByteArray();
    QTest::newRow("more than a pipe holds") << ("exec " + QFile::encodeName(m_seq) + " 1 200000") << numbers;
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 5 bytes up to the line feed and 10 for "no newline" make 15.
    QTest::newRow("bytes as printed, standard error left out")
        << QByteArray("printf 'a\\0b\\r\\nno newline'; echo oops >&2") << QByteArray("a\0b\r\nno newline", 15);
    // The exit code is not held against the output: what was printed before the failure is kept.
    QTest::newRow("reader fails after printing") << QByteArray("echo partial; exit 3") << QByteArray("partial\n");
}

void TestApplicationUiShare::logShareCapturesReaderOutput()
{
    QFETCH(QByteArray, reader);
    QFETCH(QByteArray, expected);

    if (!reader.isEmpty())
        installReader(reader);
    m_ui->shareLogFile();
    // Read with no turn of the event loop in between, so shareLogFile() has to have finished the
    // file by the time it returns.
    QCOMPARE(capture(), expected);
    QCOMPARE(FakeInvocation::records().size(), 1);
    const FakeInvocation::Record& record = FakeInvocation::records().first();
    QCOMPARE(record.uri, QUrl::fromLocalFile(capturePath()));
    QCOMPARE(record.mimeType, QStringLiteral("text/plain"));
    QVERIFY(record.actionId.isNull());
    QVERIFY(record.targetId.isNull());
}

// A reader that has to be given up on loses its output, unlike one that fails by itself: "started"
// was printed, yet the capture ends up empty. The share is still made.
void TestApplicationUiShare::logShareGivesUpOnReaderThatNeverEnds()
{
    // Cuts the second limit from 30000 to 300, so the test need not sit out the usual wait; the
    // reader sleeps for 600 seconds, far beyond either.
    LogCollector::setWaitTimeoutsForTesting(10000, 300);
    // With exec the sleep takes over the script's own process, so ending the reader ends the sleep
    // too and no child is left holding the output open.
    installReader("echo started; exec " + QFile::encodeName(m_sleep) + " 600");
    // Old content shows that the file was really emptied; without it, a file merely created would
    // look the same.
    QVERIFY(m_sandbox->writeFile(QStringLiteral("tmp/log.txt"), "old capture"));
    m_ui->shareLogFile();
    QCOMPARE(capture(), QByteArray());
    QCOMPARE(FakeInvocation::records().size(), 1);
    QCOMPARE(FakeInvocation::records().first().mimeType, QStringLiteral("text/plain"));
}

void TestApplicationUiShare::logShareReplacesCaptureFile()
{
    // Far longer than the 6 bytes of "first\n", so a write that did not truncate the file would
    // leave a tail of x behind.
    QVERIFY(m_sandbox->writeFile(QStringLiteral("tmp/log.txt"), QByteArray(100000, 'x')));
    installReader("echo first");
    m_ui->shareLogFile();
    QCOMPARE(capture(), QByteArray("first\n"));
    // Frees the slot; otherwise the next share would rewrite the file but be refused.
    FakeInvocation::finish(0);

    installReader("echo second");
    m_ui->shareLogFile();
    QCOMPARE(capture(), QByteArray("second\n"));
    // Finished records stay in the list, so the count covers both shares.
    QCOMPARE(FakeInvocation::records().size(), 2);
}

// The log is captured before the slot is checked. A refused log share therefore still replaces the
// file, and the share in flight, which points at the same path, now leads to the newer text.
void TestApplicationUiShare::logShareWhileInFlightRewritesThenRefuses()
{
    installReader("echo first");
    m_ui->shareLogFile();
    installReader("echo second");
    LogCapture log;
    m_ui->shareLogFile();
    QCOMPARE(capture(), QByteArray("second\n"));
    // The whole list is compared: the refused share prints the warning and no debug line.
    QCOMPARE(log.lines(), QStringList{InFlightWarning});
    QCOMPARE(FakeInvocation::records().size(), 1);
    QCOMPARE(queryCount(), 1);
}

void TestApplicationUiShare::logShareWithoutTmpFolderDoesNothing()
{
    // Lies in the readers' folder and not in tmp, so removing tmp cannot take it away. If it is
    // absent afterwards, the reader was never started, which the missing capture alone would not
    // show.
    const QString marker = m_readers->filePath(QStringLiteral("reader-ran"));
    installReader("echo ran > '" + QFile::encodeName(marker) + "'; echo log");
    // Removed once init() has built the bridge, so it is shareLogFile() itself that meets the
    // missing folder. It must not create the folder again either, as the checks below confirm.
    QVERIFY(QDir(m_sandbox->filePath(QStringLiteral("tmp"))).removeRecursively());
    LogCapture log;
    m_ui->shareLogFile();
    QVERIFY(log.lines().isEmpty());
    QVERIFY(!QFile::exists(marker));
    QVERIFY(!QFile::exists(capturePath()));
    QVERIFY(!QFile::exists(m_sandbox->filePath(QStringLiteral("tmp"))));
    QVERIFY(FakeInvocation::records().isEmpty());
    QCOMPARE(queryCount(), 0);
}

VINDREL_TEST_MAIN(TestApplicationUiShare)
#include "tst_applicationui_share.moc"
