// The platform's debug log: whole lines from any thread, nothing held back once the event
// loop is idle, warnings at once.
#include <bb/cascades/Application>

#include "logsink.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Sends standard error into a file while it lives.
class StderrToFile
{
public:
    explicit StderrToFile(const QString& path)
        : m_saved(::dup(STDERR_FILENO))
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

int main(int argc, char** argv)
{
    bb::cascades::Application app(argc, argv);
    TestLogSink test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logsink.moc"
