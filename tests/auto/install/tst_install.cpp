// `cmake --install` into a throw-away prefix, then the installed launcher laying out a
// sandbox and starting the installed program from there.
#include "boundprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {
// Milliseconds that run() gives one child process before killing it: two minutes, counted anew for
// each call.
const int Timeout = 120000;

// Outcome of one child process. A program that could not be started also leaves finished false, so
// callers test finished together with exitCode.
struct Result
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs a program to its end, or kills it after Timeout, and returns what it printed up to then. An
// empty env leaves the child with this process's own environment.
Result run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    BoundProcess process;
    // Error text lands in output as well, so a failure message shows it and a check for empty
    // output covers both channels.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result result;
    result.finished = process.waitForFinished(Timeout);
    if (!result.finished) {
        process.kill();
        // A second wait lets the killed child end before its exit status and remaining output are
        // read.
        process.waitForFinished();
    }
    // exitCode() means nothing after a crash or a kill, so these become -1, which no check for 0
    // can take for success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// A file that cannot be opened reads as empty text, so callers notice it by the content they miss.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The tool named at configure time, or a failure that says which package brings it.
QString tool(const QString& path, const char* package)
{
    // CMake's find_program() leaves a value ending in -NOTFOUND when it finds nothing.
    if (path.isEmpty() || path.endsWith(QLatin1String("-NOTFOUND"))) {
        // qFail() records the failure but does not leave the test function. The empty string
        // returned next tells the caller to return by itself.
        QTest::qFail(qPrintable(QStringLiteral("not installed (package %1)").arg(QLatin1String(package))),
                     __FILE__, __LINE__);
        return QString();
    }
    return path;
}

// The text of the elements with this name, in document order.
QStringList elementTexts(const QString& xml, const QString& name)
{
    QStringList texts;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // readElementText() moves the reader on to the matching end tag, so an element nested in
        // one of the same name is part of the outer text and gets no entry of its own.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            texts.append(reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
    }
    // A parse error ends the loop and becomes an extra entry. One good id followed by broken
    // markup gives two entries, so a comparison with the expected single one fails and shows the
    // reason.
    if (reader.hasError())
        texts.append(QStringLiteral("XML error: ") + reader.errorString());
    return texts;
}

// The attribute of the first element with this name.
QString firstAttribute(const QString& xml, const QString& name, const QString& attribute)
{
    QXmlStreamReader reader(xml);
    // Stops at the first match, so markup after it is not parsed. No such element, or an error
    // before it, gives an empty string.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.attributes().value(attribute).toString();
    }
    return QString();
}

// Replaces the whole file. True only if it opened and took all the bytes.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}
} // namespace

// The slots share one installation and run in the order declared. launcherStartsInstalledProgram()
// overwrites the installed main.qml, so it stays last.
class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void layout();
    void desktopEntryNamesInstalledLauncher();
    void metainfoListsInstalledEntry();
    void launcherStartsInstalledProgram();

private:
    // The INSTALL_ macros are relative to the prefix. These helpers give usable paths only after
    // initTestCase() has set m_prefix.
    QString prefixed(const QString& relative) const { return m_prefix + QLatin1Char('/') + relative; }
    QString nativeDir() const { return prefixed(QStringLiteral(INSTALL_NATIVE_DIR)); }
    QString launcher() const { return prefixed(QStringLiteral(INSTALL_BINDIR "/vindrel-launcher")); }
    QString entry() const
    {
        return prefixed(QStringLiteral(INSTALL_DATADIR "/applications/" VINDREL_APP_ID ".desktop"));
    }
    QString metainfo() const
    {
        return prefixed(QStringLiteral(INSTALL_DATADIR "/metainfo/" VINDREL_APP_ID ".metainfo.xml"));
    }

    // Holds the prefix, the sandbox and the configuration folder, and removes them all when the
    // test object goes.
    QTemporaryDir m_dir;
    QString m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A blank in the prefix: the launcher and the desktop entry must both cope.
    m_prefix = m_dir.filePath(QStringLiteral("my prefix"));
    // Installs what BUILD_DIR already holds. If this fails, QtTest runs none of the other slots.
    const Result install =
        run(QStringLiteral(CMAKE_COMMAND_PATH),
            {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), m_prefix});
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.output));
}

void TestInstall::layout()
{
    QVERIFY(QFileInfo(launcher()).isExecutable());
    QVERIFY(QFileInfo(nativeDir() + QStringLiteral("/vindrel")).isExecutable());
    QVERIFY(QFileInfo::exists(nativeDir() + QStringLiteral("/assets/main.qml")));
    QVERIFY(QFileInfo::exists(
        prefixed(QStringLiteral(INSTALL_DATADIR "/icons/hicolor/scalable/apps/" VINDREL_APP_ID ".svg"))));
    // Every translation the build made is installed.
    const QStringList built =
        QDir(QStringLiteral(BUILD_DIR "/app/native/qm")).entryList({QStringLiteral("*.qm")});
    // Without this, two empty lists would compare equal below and a build without translations
    // would pass.
    QVERIFY(!built.isEmpty());
    // Both lists are sorted by name, so the comparison finds missing files as well as surplus
    // ones, whatever their order on disk.
    QCOMPARE(QDir(nativeDir() + QStringLiteral("/qm")).entryList({QStringLiteral("*.qm")}), built);
}

void TestInstall::desktopEntryNamesInstalledLauncher()
{
    const QStringList lines = readText(entry()).split(QLatin1Char('\n'));
    // The quotes keep the blank in "my prefix" from splitting the path into two arguments. The
    // line holds the absolute path, so it must follow the prefix given at install time.
    QVERIFY(lines.contains(QStringLiteral("Exec=\"") + launcher() + QStringLiteral("\" %U")));
    QVERIFY(lines.contains(QStringLiteral("Icon=" VINDREL_APP_ID)));
    // What phone shells read to offer the program on a phone.
    QVERIFY(lines.contains(QStringLiteral("X-Purism-FormFactor=Workstation;Mobile;")));
    QVERIFY(lines.contains(QStringLiteral("X-KDE-FormFactor=desktop;tablet;handset;")));
    const QString validator = tool(QStringLiteral(DESKTOP_FILE_VALIDATE), "desktop-file-utils");
    if (validator.isEmpty())
        return;
    const Result validate = run(validator, {entry()});
    // Anything the validator prints counts as a failure, even with exit code 0.
    QVERIFY2(validate.finished && validate.exitCode == 0 && validate.output.isEmpty(),
             qPrintable(validate.output));
}

void TestInstall::metainfoListsInstalledEntry()
{
    const QString xml = readText(metainfo());
    QVERIFY2(!xml.isEmpty(), qPrintable(metainfo()));
    // Comparing whole lists also rejects a second id and the entry that elementTexts() adds for
    // broken XML.
    QCOMPARE(elementTexts(xml, QStringLiteral("id")), QStringList{QStringLiteral(VINDREL_APP_ID)});
    const QStringList launchables = elementTexts(xml, QStringLiteral("launchable"));
    // The launchable is the bare file name of the desktop entry, without its folder.
    QCOMPARE(launchables, QStringList{QFileInfo(entry()).fileName()});
    QCOMPARE(elementTexts(xml, QStringLiteral("binary")), QStringList{QFileInfo(launcher()).fileName()});
    // The newest release listed is the one being installed.
    QCOMPARE(firstAttribute(xml, QStringLiteral("release"), QStringLiteral("version")),
             QStringLiteral(PROJECT_VERSION));
    // What phone software centres read: a narrow screen and fingers suffice.
    QVERIFY(xml.contains(QLatin1String("<display_length compare=\"ge\">360</display_length>")));
    QVERIFY(elementTexts(xml, QStringLiteral("control")).contains(QStringLiteral("touch")));

    const QString validator = tool(QStringLiteral(APPSTREAMCLI), "appstream");
    if (validator.isEmpty())
        return;
    // With --no-net the result does not depend on the web addresses in the file being reachable.
    const Result validate =
        run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo()});
    QVERIFY2(validate.finished && validate.exitCode == 0, qPrintable(validate.output));
    // Warnings and errors fail; infos stay (the organisation's top-level domain is not one
    // the validator knows, which it mentions as an info).
    const QStringList report = validate.output.split(QLatin1Char('\n'));
    // The pattern is anchored to the start of a string, hence the split into lines: "W: ..." is
    // kept by the filter and fails the test, "I: ..." is dropped.
    QVERIFY2(report.filter(QRegularExpression(QStringLiteral("^[EW]: "))).isEmpty(),
             qPrintable(validate.output));
}

void TestInstall::launcherStartsInstalledProgram()
{
    // The installed scene would wait for a user; this one says where it runs and ends.
    QVERIFY(writeText(
        nativeDir() + QStringLiteral("/assets/main.qml"),
        "import bb.cascades 1.0\nPage {\n"
        "    Component.onCompleted: { console.log(\"installed scene from\", Application.logFilePath()); "
        "Qt.exit(0) }\n}\n"));
    const QString sandbox = m_dir.filePath(QStringLiteral("sandbox"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VINDREL_SANDBOX"), sandbox);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    // No socket exists at this path, so the program reaches neither the system bus nor, with the
    // next entry, the session bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));

    // The second round must accept the app/native link left by the first, and moves the first
    // round's log to log.1.
    for (int round = 1; round <= 2; ++round) {
        const Result started = run(launcher(), {}, env);
        QVERIFY2(started.finished && started.exitCode == 0, qPrintable(started.output));
    }
    const QFileInfo native(sandbox + QStringLiteral("/app/native"));
    QVERIFY(native.isSymLink());
    // Both sides are resolved, since the temporary folder may itself be reached through a link.
    QCOMPARE(QFileInfo(native.symLinkTarget()).canonicalFilePath(),
             QFileInfo(nativeDir()).canonicalFilePath());
    for (const char* folder : {"logs", "tmp", "data"})
        QVERIFY(QFileInfo(sandbox + QLatin1Char('/') + QLatin1String(folder)).isDir());
    // The same text is expected in both logs: the first round wrote its path while its file was
    // still named log.
    const QString expected = QStringLiteral("qml: installed scene from ") + QDir(sandbox).canonicalPath() +
                             QStringLiteral("/logs/log");
    for (const char* log : {"/logs/log", "/logs/log.1"}) {
        const QStringList lines = readText(sandbox + QLatin1String(log)).split(QLatin1Char('\n'));
        // The size is tested first, so at(1) is not reached on a missing or short log. On failure
        // the message names the log.
        QVERIFY2(lines.size() > 3 && lines.at(1).startsWith(QLatin1String("VINDREL ")), log);
        QVERIFY2(lines.contains(expected), qPrintable(lines.join(QLatin1Char('\n'))));
    }
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
