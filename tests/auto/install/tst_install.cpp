// `cmake --install` into a throw-away prefix, then the installed launcher laying out a
// sandbox and starting the installed program from there.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
const int Timeout = 120000;

struct Result
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result result;
    result.finished = process.waitForFinished(Timeout);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout();
    void desktopEntryNamesInstalledLauncher();
    void launcherStartsInstalledProgram();

private:
    QString prefixed(const QString& relative) const { return m_prefix + QLatin1Char('/') + relative; }
    QString nativeDir() const { return prefixed(QStringLiteral(INSTALL_NATIVE_DIR)); }
    QString launcher() const { return prefixed(QStringLiteral(INSTALL_BINDIR "/vindrel-launcher")); }
    QString entry() const { return prefixed(QStringLiteral(INSTALL_DATADIR "/applications/vindrel.desktop")); }

    QTemporaryDir m_dir;
    QString m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A blank in the prefix: the launcher and the desktop entry must both cope.
    m_prefix = m_dir.filePath(QStringLiteral("my prefix"));
    const Result install = run(QStringLiteral(CMAKE_COMMAND_PATH),
                               {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), m_prefix});
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.output));
}

void TestInstall::layout()
{
    QVERIFY(QFileInfo(launcher()).isExecutable());
    QVERIFY(QFileInfo(nativeDir() + QStringLiteral("/vindrel")).isExecutable());
    QVERIFY(QFileInfo::exists(nativeDir() + QStringLiteral("/assets/main.qml")));
    QVERIFY(QFileInfo::exists(prefixed(QStringLiteral(INSTALL_DATADIR "/icons/hicolor/scalable/apps/vindrel.svg"))));
    // Every translation the build made is installed.
    const QStringList built = QDir(QStringLiteral(BUILD_DIR "/app/native/qm")).entryList({QStringLiteral("*.qm")});
    QVERIFY(!built.isEmpty());
    QCOMPARE(QDir(nativeDir() + QStringLiteral("/qm")).entryList({QStringLiteral("*.qm")}), built);
}

void TestInstall::desktopEntryNamesInstalledLauncher()
{
    const QStringList lines = readText(entry()).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("Exec=\"") + launcher() + QStringLiteral("\" %U")));
    QVERIFY(lines.contains(QStringLiteral("Icon=vindrel")));
    const QString validator = QStringLiteral(DESKTOP_FILE_VALIDATE);
    if (validator.isEmpty() || validator.endsWith(QLatin1String("-NOTFOUND")))
        QFAIL("desktop-file-validate is not installed (package desktop-file-utils)");
    const Result validate = run(validator, {entry()});
    QVERIFY2(validate.finished && validate.exitCode == 0 && validate.output.isEmpty(), qPrintable(validate.output));
}

void TestInstall::launcherStartsInstalledProgram()
{
    // The installed scene would wait for a user; this one says where it runs and ends.
    QVERIFY(writeText(nativeDir() + QStringLiteral("/assets/main.qml"),
                      "import bb.cascades 1.0\nPage {\n"
                      "    Component.onCompleted: { console.log(\"installed scene from\", Application.logFilePath()); "
                      "Qt.exit(0) }\n}\n"));
    const QString sandbox = m_dir.filePath(QStringLiteral("sandbox"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VINDREL_SANDBOX"), sandbox);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));

    for (int round = 1; round <= 2; ++round) {
        const Result started = run(launcher(), {}, env);
        QVERIFY2(started.finished && started.exitCode == 0, qPrintable(started.output));
    }
    const QFileInfo native(sandbox + QStringLiteral("/app/native"));
    QVERIFY(native.isSymLink());
    QCOMPARE(QFileInfo(native.symLinkTarget()).canonicalFilePath(), QFileInfo(nativeDir()).canonicalFilePath());
    for (const char* folder : {"logs", "tmp", "data"})
        QVERIFY(QFileInfo(sandbox + QLatin1Char('/') + QLatin1String(folder)).isDir());
    const QString expected = QStringLiteral("qml: installed scene from ") + QDir(sandbox).canonicalPath()
                             + QStringLiteral("/logs/log");
    for (const char* log : {"/logs/log", "/logs/log.1"}) {
        const QStringList lines = readText(sandbox + QLatin1String(log)).split(QLatin1Char('\n'));
        QVERIFY2(lines.size() > 3 && lines.at(1).startsWith(QLatin1String("VINDREL ")), log);
        QVERIFY2(lines.contains(expected), qPrintable(lines.join(QLatin1Char('\n'))));
    }
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
