// Runs the build tree's launcher with a throw-away sandbox, as a user would start the program.
#include "boundprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTwoLogsAndPutsPlatformProgramsFirst();
    void refusesToStart_data();
    void refusesToStart();

private:
    // Starts the program through the launcher and stops it once it has logged its start.
    // Returns the PATH the program ran with.
    QString runOnce(const QTemporaryDir& sandbox);
};

static QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestLauncher::runOnce(const QTemporaryDir& sandbox)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VINDREL_SANDBOX"), sandbox.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.filePath(QStringLiteral("config")));
    // A player running on the user's session must not take this start over.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + sandbox.filePath(QStringLiteral("no-bus")));
    BoundProcess launcher;
    launcher.setProcessEnvironment(env);
    // Without a terminal the launcher hands its process over to the program.
    launcher.setStandardInputFile(QProcess::nullDevice());
    launcher.start(QStringLiteral(LAUNCHER), {});
    if (!launcher.waitForStarted(10000))
        return QStringLiteral("<not started>");
    const QString log = sandbox.filePath(QStringLiteral("logs/log"));
    // Started once the launcher has become the program (after laying out the sandbox) and the
    // program has logged past its start.
    const QString exe = QStringLiteral("/proc/%1/exe").arg(launcher.processId());
    bool started = false;
    for (int i = 0; i < 600 && !started; ++i) {
        started = QFileInfo(exe).symLinkTarget().endsWith(QLatin1String("/vindrel"))
                  && readFile(log).contains("connecting phone:");
        if (!started)
            launcher.waitForFinished(100);
    }
    QString path;
    const QList<QByteArray> environ =
        readFile(QStringLiteral("/proc/%1/environ").arg(launcher.processId())).split('\0');
    for (const QByteArray& entry : environ) {
        if (entry.startsWith("PATH="))
            path = QFile::decodeName(entry.mid(5));
    }
    launcher.terminate();
    if (!launcher.waitForFinished(20000)) {
        launcher.kill();
        launcher.waitForFinished();
    }
    return started ? path : QStringLiteral("<program never logged its start>");
}

void TestLauncher::keepsTwoLogsAndPutsPlatformProgramsFirst()
{
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString log = sandbox.filePath(QStringLiteral("logs/log"));
    const QString previous = sandbox.filePath(QStringLiteral("logs/log.1"));

    const QString path = runOnce(sandbox);
    QVERIFY2(path.startsWith(sandbox.filePath(QStringLiteral("app/native")) + QLatin1Char(':')), qPrintable(path));
    QVERIFY(QFileInfo(sandbox.filePath(QStringLiteral("app/native/slog2info"))).isExecutable());
    QVERIFY(QFileInfo(sandbox.filePath(QStringLiteral("tmp"))).isDir());
    const QByteArray first = readFile(log);
    QVERIFY(first.contains("VINDREL"));
    QVERIFY(!QFile::exists(previous));

    // The next run moves the last log aside, replacing the one before it.
    QVERIFY(runOnce(sandbox).startsWith(QLatin1Char('/')));
    QCOMPARE(readFile(previous), first);
    QFile marked(log);
    QVERIFY(marked.open(QIODevice::WriteOnly) && marked.write("second run\n") > 0);
    marked.close();
    QVERIFY(runOnce(sandbox).startsWith(QLatin1Char('/')));
    QCOMPARE(readFile(previous), QByteArray("second run\n"));
    QVERIFY(readFile(log).contains("connecting phone:"));
    QCOMPARE(QDir(sandbox.filePath(QStringLiteral("logs"))).entryList(QDir::Files).size(), 2);
}

void TestLauncher::refusesToStart_data()
{
    QTest::addColumn<bool>("moved");
    QTest::addColumn<bool>("foreignNative");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // A launcher copied away from the build finds no program beside it.
    QTest::addRow("no program") << true << false << 127 << QStringLiteral("vindrel-launcher: no program at ");
    QTest::addRow("app/native that is not its link")
        << false << true << 1 << QStringLiteral("/app/native is not ours to replace");
}

void TestLauncher::refusesToStart()
{
    QFETCH(bool, moved);
    QFETCH(bool, foreignNative);
    QFETCH(int, status);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sandbox = dir.filePath(QStringLiteral("sandbox"));
    QString launcher = QStringLiteral(LAUNCHER);
    if (moved) {
        launcher = dir.filePath(QStringLiteral("bin/vindrel-launcher"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
        QVERIFY(QFile::copy(QStringLiteral(LAUNCHER), launcher));
    }
    const QString mine = sandbox + QStringLiteral("/app/native/mine");
    if (foreignNative) {
        QVERIFY(QDir().mkpath(sandbox + QStringLiteral("/app/native")));
        QFile file(mine);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept\n") == 5);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VINDREL_SANDBOX"), sandbox);
    BoundProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(launcher, {});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors));

    // Nothing was started, and what was there is left as it was.
    QVERIFY(!QFile::exists(sandbox + QStringLiteral("/logs/log")));
    if (foreignNative) {
        QVERIFY(!QFileInfo(sandbox + QStringLiteral("/app/native")).isSymLink());
        QCOMPARE(readFile(mine), QByteArray("kept\n"));
    } else {
        QVERIFY(!QFileInfo::exists(sandbox));
    }
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
