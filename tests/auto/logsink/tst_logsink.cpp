// The platform's debug log: whole lines from any thread, nothing held back once the event
// loop is idle, warnings at once.
#include <bb/cascades/Application>

#include "logsink.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends standard error into a file while it lives.
class StderrToFile
{
public:
    explicit StderrToFile(const QString& path) : m_saved(::dup(STDERR_FILENO))
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

// Lets the event loop run until it has waited for events at least once.
void idle()
{
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

QList<QByteArray> fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestLogSink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void linesFromTwoThreadsStayWhole();
    void idleLoopWritesWorkerLines();
    void warningWrittenAtOnce();
    void workerLineWakesWaitingLoop();
    void workerLineWrittenWhileLoopBusy();
    void fullFileStartsAnew();
    void exitWithoutLoop_data();
    void exitWithoutLoop();

private:
    QTemporaryDir m_dir;
};

void TestLogSink::initTestCase()
{
    // The test runner put its own handler in front of the application's sink; put the sink back.
    bb::cascades::removeLogSink();
    bb::cascades::installLogSink();
}

void TestLogSink::cleanupTestCase()
{
    bb::cascades::removeLogSink();
}

void TestLogSink::linesFromTwoThreadsStayWhole()
{
    const QString path = m_dir.filePath(QStringLiteral("two.log"));
    {
        StderrToFile redirect(path);
        const auto write = [](char who) {
            for (int i = 0; i < 5000; ++i)
                qDebug("%c %d %s", who, i, "------------------------------------------------------------");
        };
        QThread* other = QThread::create(write, 'b');
        other->start();
        write('a');
        QVERIFY(other->wait(60000));
        delete other;
        idle();
    }
    const QList<QByteArray> lines = fileLines(path);
    QCOMPARE(lines.size(), 10000);
    int next[2] = {0, 0};
    for (const QByteArray& line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        QCOMPARE(parts.size(), 3);
        const int who = parts.at(0) == "a" ? 0 : 1;
        QCOMPARE(parts.at(1).toInt(), next[who]++); // each thread's lines whole and in order
    }
}

void TestLogSink::idleLoopWritesWorkerLines()
{
    const QString path = m_dir.filePath(QStringLiteral("idle.log"));
    StderrToFile redirect(path);
    QThread* worker = QThread::create([] { qDebug("from the worker"); });
    worker->start();
    QVERIFY(worker->wait(60000));
    delete worker;
    // A short line stays well below a block: nothing has written it yet, the idle loop does.
    QVERIFY(fileLines(path).isEmpty());
    idle();
    QCOMPARE(fileLines(path), QList<QByteArray>{"from the worker"});
}

void TestLogSink::warningWrittenAtOnce()
{
    const QString path = m_dir.filePath(QStringLiteral("warning.log"));
    StderrToFile redirect(path);
    qDebug("before");
    qWarning("trouble");
    // No event loop has run: the warning carried the pending debug line out with it.
    QCOMPARE(fileLines(path), (QList<QByteArray>{"before", "trouble"}));
}

void TestLogSink::workerLineWakesWaitingLoop()
{
    // The loop is already waiting for events when the worker logs: only the worker's own
    // wake-up can get the line written while the program has nothing else to do.
    const QString path = m_dir.filePath(QStringLiteral("waiting.log"));
    StderrToFile redirect(path);
    QEventLoop loop;
    std::atomic<bool> written{false};
    QThread* worker = QThread::create([&] {
        qDebug("from the worker");
        QDeadlineTimer deadline(10000);
        while (!written && !deadline.hasExpired()) {
            written = fileLines(path) == QList<QByteArray>{"from the worker"};
            QThread::yieldCurrentThread();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(0, worker, [worker] { worker->start(); });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(worker->wait(60000));
    delete worker;
    QVERIFY(written);
}

void TestLogSink::workerLineWrittenWhileLoopBusy()
{
    // A main thread that works through its events without ever waiting for more.
    const QString path = m_dir.filePath(QStringLiteral("busy.log"));
    StderrToFile redirect(path);
    QThread* worker = QThread::create([] { qDebug("from the worker"); });
    worker->start();
    QVERIFY(worker->wait(60000));
    delete worker;
    QDeadlineTimer deadline(10000);
    while (fileLines(path).isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents();
    QCOMPARE(fileLines(path), QList<QByteArray>{"from the worker"});
}

void TestLogSink::fullFileStartsAnew()
{
    const QString path = m_dir.filePath(QStringLiteral("logs/log"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString older = path + QStringLiteral(".1");
    QList<QByteArray> first;
    for (int i = 0; i < 300; ++i)
        first.append("first batch, line " + QByteArray::number(i));
    {
        StderrToFile redirect(path);
        bb::cascades::setLogFileLimit(4096);
        for (const QByteArray& line : first)
            qDebug("%s", line.constData());
        idle();
        qDebug("after the turn");
        idle();
        bb::cascades::setLogFileLimit(bb::cascades::DefaultLogFileLimit);
    }
    // Every line once, in order, the older ones in the older file.
    QCOMPARE(fileLines(older), first);
    const QList<QByteArray> fresh = fileLines(path);
    QCOMPARE(fresh.size(), 2);
    QVERIFY2(fresh.at(0).contains(QFile::encodeName(older)), fresh.at(0).constData());
    QCOMPARE(fresh.at(1), QByteArray("after the turn"));

    // A second turn replaces the older file: the log never holds much more than twice the limit.
    {
        StderrToFile redirect(path);
        bb::cascades::setLogFileLimit(1024);
        for (const QByteArray& line : first)
            qDebug("second batch %s", line.constData());
        idle();
        bb::cascades::setLogFileLimit(bb::cascades::DefaultLogFileLimit);
    }
    QCOMPARE(fileLines(older).size(), first.size());
    QVERIFY(!fileLines(older).contains(first.first()));
    QVERIFY(QFileInfo(path).size() < 1024);
}

void TestLogSink::exitWithoutLoop_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("return from main") << QStringLiteral("return");
    QTest::addRow("exit()") << QStringLiteral("exit");
}

void TestLogSink::exitWithoutLoop()
{
    QFETCH(QString, how);
#if defined(__SANITIZE_THREAD__)
    // Its runtime refuses to go on in a process forked from a threaded one.
    QSKIP("the thread sanitizer cannot follow the child; the other builds run it");
#endif
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--log-and-leave"), how});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QByteArray err = child.readAllStandardError();
    QVERIFY2(err.endsWith("from the main thread\nfrom the worker\n"), err.constData());
}

namespace {
// The child of exitWithoutLoop: logs from both threads and ends without ever running a loop.
int logAndLeave(int argc, char** argv, const QByteArray& how)
{
    bb::cascades::Application app(argc, argv);
    qDebug("from the main thread");
    QThread* worker = QThread::create([] { qDebug("from the worker"); });
    worker->start();
    worker->wait();
    delete worker;
    if (how == "exit")
        std::exit(0);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--log-and-leave") == 0)
        return logAndLeave(argc, argv, argv[2]);
    bb::cascades::Application app(argc, argv);
    TestLogSink test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logsink.moc"
