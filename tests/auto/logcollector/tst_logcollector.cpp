// The log collector against reader programs on a private PATH, and against the platform's
// own reader, which prints the sandbox's logs/log.
#include "logcollector.h"
#include "readerpath.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// Every test gets its own ReaderPath from init and gives it up in cleanup, while the two tool
// paths are looked up once for the whole run.
class TestLogCollector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void collectsStandardOutput_data();
    void collectsStandardOutput();
    void readerThatNeverEndsGivesNothingAndIsKilled();
    void platformReaderPrintsTheApplicationLog_data();
    void platformReaderPrintsTheApplicationLog();

private:
    void installReader(const QByteArray& script);

    std::unique_ptr<ReaderPath> m_readers;
    QString m_seq;
    QString m_sleep;
};

void TestLogCollector::initTestCase()
{
    // Looked up before init makes the first ReaderPath. The scripts name these tools by the stored
    // path and need no search of their own.
    m_seq = ReaderPath::tool(QStringLiteral("seq"));
    m_sleep = ReaderPath::tool(QStringLiteral("sleep"));
    QVERIFY(!m_seq.isEmpty() && !m_sleep.isEmpty());
}

void TestLogCollector::init()
{
    m_readers = std::make_unique<ReaderPath>();
    QVERIFY(m_readers->isValid());
}

void TestLogCollector::cleanup()
{
    // The timeouts are static and outlive each collector. Set again here, also after a failed
    // test, so that the short ones of the never-ending reader don't reach the next test.
    LogCollector::setWaitTimeoutsForTesting(30000, 30000);
    m_readers.reset();
}

void TestLogCollector::installReader(const QByteArray& script)
{
    QVERIFY(m_readers->installReader(script));
}

void TestLogCollector::collectsStandardOutput_data()
{
    QTest::addColumn<QByteArray>("reader"); // empty: none on the path
    QTest::addColumn<QByteArray>("expected");

    // About 2 MB of lines, where a Linux pipe holds 64 KiB by default: seq blocks unless its
    // output is read while it still runs.
    QByteArray numbers;
    for (int i = 1; i <= 300000; ++i)
        numbers += QByteArray::number(i) + '\n';
    QTest::newRow("no reader") << QByteArray() << QByteArray();
    QTest::newRow("reader not executable") << QByteArray("-") << QByteArray();
    QTest::newRow("prints nothing") << QByteArray("exit 0") << QByteArray();
    QTest::newRow("more than a pipe holds") << ("exec " + QFile::encodeName(m_seq) + " 1 300000") << numbers;
    // The doubled backslashes leave the escapes to the shell's printf. The expected value needs
    // its length of 7 spelled out, as the zero byte would otherwise end it after "x".
    QTest::newRow("bytes unchanged, standard error left out")
        << QByteArray("printf 'x\\0y\\r\\n\\377'; echo noise >&2; printf 'z'")
        << QByteArray("x\0y\r\n\377z", 7);
    // The shell kills itself with SIGKILL, so it ends by a signal and not with an exit code.
    QTest::newRow("failing reader still gives its output")
        << QByteArray("echo partial; kill -9 $$") << QByteArray("partial\n");
}

void TestLogCollector::collectsStandardOutput()
{
    QFETCH(QByteArray, reader);
    QFETCH(QByteArray, expected);

    if (reader == "-") {
        installReader("echo never");
        // Read permission alone: the reader is there under its name but cannot be executed. Had it
        // run, "never" would show up in the log.
        QVERIFY(QFile::setPermissions(m_readers->filePath(QStringLiteral("slog2info")), QFile::ReadOwner));
    } else if (!reader.isEmpty()) {
        installReader(reader);
    }
    LogCollector collector(nullptr);
    const QByteArray log = collector.collectLog();
    // Sizes first: for the 2 MB row a difference in length says more than a difference in bytes.
    QCOMPARE(log.size(), expected.size());
    QCOMPARE(log, expected);
}

void TestLogCollector::readerThatNeverEndsGivesNothingAndIsKilled()
{
    LogCollector::setWaitTimeoutsForTesting(10000, 300);
    const QString pidFile = m_readers->filePath(QStringLiteral("pid"));
    // exec lets sleep take over the shell's process id, so the number in the file is that of the
    // process that has to die. "started" is printed first to show that output already received is
    // dropped too.
    installReader("echo $$ > '" + QFile::encodeName(pidFile) + "'; echo started; exec " +
                  QFile::encodeName(m_sleep) + " 600");
    qint64 pid = 0;
    {
        LogCollector collector(nullptr);
        QCOMPARE(collector.collectLog(), QByteArray());
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        pid = file.readAll().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QCOMPARE(collector.processId(), pid);
    }
    // Killed and reaped with the collector: no process of that id is left, not even a zombie.
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    // Signal 0 delivers nothing and only looks the process up. It would still succeed for a
    // zombie, and a process of another user would give EPERM, so ESRCH is the proof.
    QCOMPARE(errno, ESRCH);
}

void TestLogCollector::platformReaderPrintsTheApplicationLog_data()
{
    QTest::addColumn<bool>("haveLog");
    QTest::addColumn<QByteArray>("log");

    // Some 430 KB with two-byte UTF-8, tabs, quotes and a variable name, which would come out
    // changed if text conversion or a shell touched them.
    QByteArray big;
    for (int i = 0; i < 20000; ++i)
        big += "line " + QByteArray::number(i) + " \xc3\xa4\t\"$HOME\"\n";
    QTest::newRow("no log yet") << false << QByteArray();
    QTest::newRow("empty log") << true << QByteArray();
    QTest::newRow("large log, bytes as written") << true << big;
}

void TestLogCollector::platformReaderPrintsTheApplicationLog()
{
    QFETCH(bool, haveLog);
    QFETCH(QByteArray, log);

    TestSandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (haveLog)
        QVERIFY(sandbox.writeFile(QStringLiteral("logs/log"), log));
    qputenv("PATH", QFile::encodeName(TestSandbox::builtNativeDir()));
    LogCollector collector(nullptr);
    QCOMPARE(collector.collectLog(), log);
    // A missing log and an empty one both give no bytes; only the exit code, 1 or 0, tells them
    // apart.
    QCOMPARE(collector.exitCode(), haveLog ? 0 : 1);
}

QTEST_GUILESS_MAIN(TestLogCollector)
#include "tst_logcollector.moc"
