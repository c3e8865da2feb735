// Runs the build tree's launcher with a throw-away sandbox, as a user would start the program.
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
    QProcess launcher;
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

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
