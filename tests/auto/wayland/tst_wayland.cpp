// The real program as a native Wayland client: started under a headless compositor of its own,
// its main window maps with the application id as its app id, and the scene is drawn in it.
// A screenshot of the compositor's output is kept with the other pictures the tests make.
#include "boundprocess.h"
#include "testsandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Socket = QStringLiteral("vindrel-test");
constexpr int OutputWidth = 540;
constexpr int OutputHeight = 900;
// The compositor's background: a colour that the scene never paints.
const QRgb Background = qRgb(0xff, 0x00, 0xff);
constexpr int StartTimeoutMs = 30000;
constexpr int MapTimeoutMs = 60000;

// The desktop shell without a panel, on a known background; no on-screen keyboard client,
// which would wait for an input seat that the headless back end does not have.
const QByteArray WestonIni = "[core]\nidle-time=0\n"
                             "[shell]\npanel-position=none\nbackground-color=0xffff00ff\n"
                             "[input-method]\npath=\n";

// Follows the client's side of the Wayland protocol (WAYLAND_DEBUG=client) and tells when a
// toplevel with the given app id has mapped: it acknowledged a configure and then committed a
// buffer to its surface.
class MapWatch
{
public:
    explicit MapWatch(const QString& appId) : m_appId(appId) {}

    void feed(const QString& line)
    {
        static const QRegularExpression getXdgSurface(QStringLiteral(
            "-> xdg_wm_base@\\d+\\.get_xdg_surface\\(new id xdg_surface@(\\d+), wl_surface@(\\d+)\\)"));
        static const QRegularExpression getToplevel(
            QStringLiteral("-> xdg_surface@(\\d+)\\.get_toplevel\\(new id xdg_toplevel@(\\d+)\\)"));
        static const QRegularExpression setAppId(
            QStringLiteral("-> xdg_toplevel@(\\d+)\\.set_app_id\\(\"([^\"]*)\"\\)"));
        static const QRegularExpression ackConfigure(
            QStringLiteral("-> xdg_surface@(\\d+)\\.ack_configure\\("));
        static const QRegularExpression attach(
            QStringLiteral("-> wl_surface@(\\d+)\\.attach\\(wl_buffer@\\d+,"));
        static const QRegularExpression commit(QStringLiteral("-> wl_surface@(\\d+)\\.commit\\(\\)"));

        QRegularExpressionMatch m;
        if ((m = getXdgSurface.match(line)).hasMatch()) {
            m_surfaceOfXdg.insert(m.captured(1), m.captured(2));
        } else if ((m = getToplevel.match(line)).hasMatch()) {
            m_xdgOfToplevel.insert(m.captured(2), m.captured(1));
        } else if ((m = setAppId.match(line)).hasMatch()) {
            if (m.captured(2) == m_appId)
                m_xdg = m_xdgOfToplevel.value(m.captured(1));
            m_appIds.append(m.captured(2));
        } else if ((m = ackConfigure.match(line)).hasMatch()) {
            m_acked = m_acked || (!m_xdg.isEmpty() && m.captured(1) == m_xdg);
        } else if ((m = attach.match(line)).hasMatch()) {
            m_attached = m_attached || (m_acked && m.captured(1) == surface());
        } else if ((m = commit.match(line)).hasMatch()) {
            m_mapped = m_mapped || (m_attached && m.captured(1) == surface());
        }
    }

    bool mapped() const { return m_mapped; }
    QStringList appIds() const { return m_appIds; }

private:
    QString surface() const { return m_surfaceOfXdg.value(m_xdg); }

    QString m_appId;
    QHash<QString, QString> m_surfaceOfXdg;
    QHash<QString, QString> m_xdgOfToplevel;
    QStringList m_appIds;
    QString m_xdg;
    bool m_acked = false;
    bool m_attached = false;
    bool m_mapped = false;
};

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 96;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void programMapsAndDrawsItsScene();

private:
    QProcessEnvironment compositorEnvironment() const;
    // Takes a screenshot of the compositor's output; a null image when none could be taken.
    QImage screenshot(QString* failure);

    QTemporaryDir m_dir;
    QString m_runtime;
    BoundProcess m_weston;
};

QProcessEnvironment TestWayland::compositorEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket);
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

void TestWayland::initTestCase()
{
    const QString weston = QStringLiteral(WESTON);
    if (weston.isEmpty() || weston.endsWith(QLatin1String("-NOTFOUND")))
        QFAIL("weston is not installed (package weston)re");
    QVERIFY(m_dir.isValid());
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString ini = m_dir.filePath(QStringLiteral("weston.ini"));
    {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(WestonIni) == WestonIni.size());
    }

    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.setProcessEnvironment(compositorEnvironment());
    m_weston.setWorkingDirectory(m_dir.path());
    // --use-pixman: the headless output is really drawn, so screenshots show the windows.
    // --debug: lets weston-screenshooter take them.
    m_weston.start(weston,
                   {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + Socket,
                    QStringLiteral("--use-pixman"), QStringLiteral("--width=%1").arg(OutputWidth),
                    QStringLiteral("--height=%1").arg(OutputHeight), QStringLiteral("--debug"),
                    QStringLiteral("--config=") + ini});
    const QString socket = m_runtime + QLatin1Char('/') + Socket;
    QDeadlineTimer deadline(StartTimeoutMs);
    while (!QFile::exists(socket) && m_weston.state() != QProcess::NotRunning && !deadline.hasExpired())
        m_weston.waitForReadyRead(100);
    if (!QFile::exists(socket)) {
        // Only a compositor that cannot run here at all is a reason to skip.
        m_weston.kill();
        m_weston.waitForFinished();
        QSKIP(qPrintable(QStringLiteral("weston cannot run here: ") +
                         QString::fromLocal8Bit(m_weston.readAll())));
    }
}

void TestWayland::cleanupTestCase()
{
    if (m_weston.state() != QProcess::NotRunning) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(10000)) {
            m_weston.kill();
            m_weston.waitForFinished();
        }
    }
}

QImage TestWayland::screenshot(QString* failure)
{
    const QString folder = m_dir.filePath(QStringLiteral("shots"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    BoundProcess shooter;
    shooter.setProcessChannelMode(QProcess::MergedChannels);
    shooter.setProcessEnvironment(compositorEnvironment());
    shooter.setWorkingDirectory(folder);
    shooter.start(QStringLiteral(WESTON_SCREENSHOOTER), {});
    if (!shooter.waitForFinished(30000) || shooter.exitStatus() != QProcess::NormalExit ||
        shooter.exitCode() != 0) {
        shooter.kill();
        *failure = QStringLiteral("weston-screenshooter: ") + QString::fromLocal8Bit(shooter.readAll());
        return QImage();
    }
    const QStringList shots = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (shots.size() != 1) {
        *failure = QStringLiteral("weston-screenshooter left %1 pictures").arg(shots.size());
        return QImage();
    }
    QImage image(folder + QLatin1Char('/') + shots.first());
    if (image.isNull())
        *failure = QStringLiteral("unreadable screenshot");
    return image.convertToFormat(QImage::Format_RGB32);
}

void TestWayland::programMapsAndDrawsItsScene()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(sandbox.installBuiltAssets());
    QVERIFY(sandbox.installBuiltTranslations());

    QProcessEnvironment env = compositorEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    // A phone shell draws no window frames; without them the window is the scene alone.
    env.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
    // Qt 6.4's Wayland text input dereferences the input seat, and the headless compositor has
    // none (a phone's compositor has one): Qt's own input context instead.
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("none"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.filePath(QStringLiteral("config")));
    const QString noBus = QStringLiteral("unix:path=") + sandbox.filePath(QStringLiteral("no-bus"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    // Under the sanitizers: the whole program's leak check at its end would also see the
    // Wayland client library and the graphics drivers that are unloaded by then, whose leaks
    // no suppression can name. The unit tests check our own code for leaks.
    const QString sanitizer = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral(":detect_leaks=0"));

    BoundProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(sandbox.path());
    program.start(QStringLiteral(VINDREL_EXECUTABLE), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

    MapWatch watch(QStringLiteral(VINDREL_APP_ID));
    QStringList log;
    QByteArray pending;
    // The protocol lines go to the watch, the program's own log lines to the log.
    const auto drain = [&] {
        pending += program.readAllStandardError();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending.left(end));
            pending.remove(0, end + 1);
            watch.feed(line);
            if (!line.startsWith(QLatin1Char('[')))
                log.append(line);
        }
    };
    QDeadlineTimer deadline(MapTimeoutMs);
    while (!watch.mapped() && program.state() == QProcess::Running && !deadline.hasExpired()) {
        program.waitForReadyRead(200);
        drain();
    }
    const QString context = log.join(QLatin1Char('\n'));
    QVERIFY2(program.state() == QProcess::Running,
             qPrintable(QStringLiteral("the program ended:\n") + context));
    QVERIFY2(watch.mapped(), qPrintable(QStringLiteral("no window mapped; app ids: ") +
                                        watch.appIds().join(QLatin1Char(' ')) + QLatin1Char('\n') + context));
    QCOMPARE(watch.appIds(), QStringList{QStringLiteral(VINDREL_APP_ID)});

    // The scene is drawn once the window shows more than the background and the dark marks
    // of the scene's text and controls (an empty window is one flat colour). The first frames
    // may still be on their way: look again until they arrive.
    QImage shot;
    QString failure;
    int covered = 0;
    int dark = 0;
    const int area = OutputWidth * OutputHeight;
    QDeadlineTimer drawn(MapTimeoutMs);
    do {
        QTest::qWait(250);
        shot = screenshot(&failure);
        QVERIFY2(!shot.isNull(), qPrintable(failure));
        covered = dark = 0;
        for (int y = 0; y < shot.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); ++x) {
                covered += (row[x] & 0xffffff) != (Background & 0xffffff);
                dark += isDark(row[x]);
            }
        }
    } while ((covered < area / 2 || dark < area / 200) && !drawn.hasExpired());

    const QString artifacts = QStringLiteral(ARTIFACT_DIR);
    QVERIFY(QDir().mkpath(artifacts));
    const QString kept = artifacts + QStringLiteral("/program-under-wayland.png");
    QVERIFY(shot.save(kept));
    qInfo("screenshot: %s", qPrintable(kept));
    QVERIFY2(covered >= area / 2,
             qPrintable(QStringLiteral("the window covers %1 of %2 pixels").arg(covered).arg(area)));
    QVERIFY2(dark >= area / 200,
             qPrintable(QStringLiteral("the window is blank (%1 dark pixels)re").arg(dark)));

    drain();
    QVERIFY2(program.state() == QProcess::Running, "the program ended while it was shown");
    const QStringList sceneErrors = log.filter(QRegularExpression(QStringLiteral("\\.qml:\\d+")));
    QVERIFY2(sceneErrors.isEmpty(), qPrintable(sceneErrors.join(QLatin1Char('\n'))));
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
