// The player's list with N tracks (100,000 in 5,000 folders by default, any count given)
// through the real scene bridge and player controller, in a sandbox of its own: a restart
// with the list, "Reload folders" with nothing changed, and the peak memory, each against
// the first start (collecting and reading every tag). One Markdown table row per figure.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_library [tracks] 2>/dev/null
// With --smoke: 2,000 tracks once, failing when nothing was measured. Each start is a process
// of its own, so that each peak is that start's.
#include "applicationui.h"
#include "benchcommon.h"
#include "settings.h"
#include "theapp.h"

#include <bb/cascades/AbstractPane>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

const char Document[] = R"(import bb.cascades 1.0
import QtQuick
Page {
    id: page
    property var shown: null
    Component {
        id: playerComponent
        Item {
            width: 720; height: 1280
            property alias player: controller
            PlayerController { id: controller; bridge: ApplicationUI }
            TrackList { anchors.fill: parent; player: controller }
        }
    }
    function makePlayer() { shown = playerComponent.createObject(page) }
    function dropPlayer() { shown.destroy(); shown = null }
    function reload() { shown.player.collect() }
    // The list's rows once it is collected: a reload keeps the old list until the new one comes.
    function count() { return shown && !shown.player.collecting ? shown.player.model.count : -1 }
    function labelled() { return shown ? shown.player.model.labelledCount() : -1 }
    // Saved: every change written, and no list still coming in.
    function pending() { return shown && !shown.player.collecting ? shown.player.model.pendingChanges() : -1 }
}
)";

// The longest gap between the ticks of a 10 ms timer: how long the event loop was held.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_sinceTick.elapsed());
            m_sinceTick.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_longest = qMax(m_longest, m_sinceTick.elapsed());
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

int call(QObject* root, const char* function)
{
    QVariant result;
    QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result));
    return result.toInt();
}

// Runs the event loop until the condition holds; false after timeoutMs.
template <typename Condition> bool runUntil(Condition condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

QString seconds(double ms)
{
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString megabytes(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 0) + QStringLiteral(" MB");
}

struct Run
{
    double labelledMs = -1;
    qint64 stallMs = -1;
};

} // namespace

// One player process: "first" starts with nothing stored, "restart" with the list that the
// first start saved, "reload" restarts and then collects the folders again. Prints
// "<phase> <ms to a labelled list> <longest stall ms> <peak KiB> <empty player's peak KiB>".
int runPhase(int argc, char** argv, const QString& phase, const QString& workDir, int tracks)
{
    const QString sandbox = workDir + QStringLiteral("/sandbox");
    QDir::setCurrent(sandbox);
    if (phase == QLatin1String("first")) {
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(QStringLiteral("data/library.db") + QLatin1String(suffix));
    }
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    Settings settings(nullptr);
    TheApp app(argc, argv, &settings);
    new ApplicationUI(&app);
    QObject* root = app.scene();
    if (!root)
        return 2;
    const qint64 emptyPeak = bench::peakResidentKiB();
    StallMeter meter;
    QElapsedTimer clock;
    const int timeout = 3600 * 1000;
    const auto complete = [&] { return call(root, "count") == tracks && call(root, "labelled") == tracks; };
    const auto saved = [&] { return call(root, "pending") == 0; };
    Run run;
    if (phase == QLatin1String("reload")) {
        QMetaObject::invokeMethod(root, "makePlayer");
        if (!runUntil(complete, timeout) || !runUntil(saved, timeout))
            return 1;
        meter.start();
        clock.start();
        QMetaObject::invokeMethod(root, "reload");
    } else {
        meter.start();
        clock.start();
        QMetaObject::invokeMethod(root, "makePlayer");
    }
    if (!runUntil(complete, timeout))
        return 1;
    run.labelledMs = double(clock.nsecsElapsed()) / 1e6;
    // Whatever the start leaves for the next turns (saving, the resolver) counts as its stall too.
    runUntil(saved, timeout);
    const double settled = run.labelledMs + 500;
    runUntil([&] { return clock.elapsed() >= settled; }, timeout);
    run.stallMs = meter.stop();
    QTextStream(stdout) << phase << ' ' << run.labelledMs << ' ' << run.stallMs << ' '
                        << bench::peakResidentKiB() << ' ' << emptyPeak << '\n';
    return 0;
}

struct Figures
{
    QList<double> labelledMs;
    QList<double> stallMs;
    QList<double> peakKiB;
    double emptyPeakKiB = 0;
};

// Runs one phase in a process of its own and adds its figures.
bool measure(const QString& phase, const QString& workDir, int tracks, Figures* figures)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings stay in the work folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir + QStringLiteral("/sandbox/config"));
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--phase"), phase, workDir, QString::number(tracks)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    const QStringList words =
        QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (words.size() != 5 || words.at(0) != phase)
        return false;
    figures->labelledMs.append(words.at(1).toDouble());
    figures->stallMs.append(words.at(2).toDouble());
    figures->peakKiB.append(words.at(3).toDouble());
    figures->emptyPeakKiB = words.at(4).toDouble();
    return true;
}

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--phase") == 0)
        return runPhase(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        std::atoi(argv[4]));

    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    const int wanted = smoke ? 2000 : (argc > 1 ? std::atoi(argv[1]) : bench::treeTracks(bench::TreeArtists));
    const int artists = qMax(1, (wanted + bench::treeTracks(1) - 1) / bench::treeTracks(1));
    const int tracks = bench::treeTracks(artists);
    const int repeats = smoke ? 1 : 3;

    QTemporaryDir work;
    const QString sandbox = work.filePath(QStringLiteral("sandbox"));
    const QString music = work.filePath(QStringLiteral("music"));
    for (const char* sub : {"app/native/assets", "logs", "tmp", "data", "config/ZurivOruru"})
        QDir().mkpath(sandbox + QLatin1Char('/') + QLatin1String(sub));
    if (!bench::makeTree(music, artists) || !copyTree(QStringLiteral(VINDREL_NATIVE_DIR "/assets"),
                                                      sandbox + QStringLiteral("/app/native/assets")))
        return 2;
    QFile document(sandbox + QStringLiteral("/app/native/assets/main.qml"));
    if (!document.open(QIODevice::WriteOnly | QIODevice::Truncate) || document.write(Document) < 0)
        return 2;
    document.close();
    {
        QSettings settings(sandbox + QStringLiteral("/config/ZurivOruru/Vindrel.conf"), QSettings::IniFormat);
        settings.setValue(
            QStringLiteral("player/folders"),
            QString::fromUtf8(
                QJsonDocument(QJsonArray{QDir(music).canonicalPath()}).toJson(QJsonDocument::Compact)));
    }

    // The first start, then restarts and reloads in turn, each a process of its own.
    Figures first, restart, reload;
    bool ok = measure(QStringLiteral("first"), work.path(), tracks, &first);
    for (int i = 0; ok && i < repeats; ++i) {
        ok = measure(QStringLiteral("restart"), work.path(), tracks, &restart) &&
             measure(QStringLiteral("reload"), work.path(), tracks, &reload);
    }
    QTextStream out(stdout);
    if (!ok) {
        out << "measured nothing\n";
        return 1;
    }
    const double firstMs = first.labelledMs.first();
    const double restartMs = bench::median(restart.labelledMs);
    const double restartHeld = bench::median(restart.stallMs);
    const double reloadMs = bench::median(reload.labelledMs);
    const double reloadHeld = bench::median(reload.stallMs);
    const double peak =
        std::max({first.peakKiB.first(), bench::median(restart.peakKiB), bench::median(reload.peakKiB)});
    const auto verdict = [](bool met) { return met ? QStringLiteral("met") : QStringLiteral("NOT met"); };
    out << "| what (" << QStringLiteral("%L1 tracks").arg(tracks) << ") | measured | reference | goal | |\n"
        << "|---|---|---|---|---|\n";
    out << "| restart with the list | " << seconds(restartMs) << " to a labelled list, longest stall "
        << restartHeld << " ms | first start " << seconds(firstMs) << " ("
        << QString::number(restartMs / firstMs, 'f', 3) << "x), longest stall " << first.stallMs.first()
        << " ms | <= 1 s, no stall over 100 ms | " << verdict(restartMs <= 1000 && restartHeld <= 100)
        << " |\n";
    out << "| \"Reload folders\", nothing changed | " << seconds(reloadMs)
        << " to a labelled list (from the cache), longest stall " << reloadHeld << " ms | first start "
        << seconds(firstMs) << " (" << QString::number(reloadMs / firstMs, 'f', 3)
        << "x) | labelled within 2 s | " << verdict(reloadMs <= 2000) << " |\n";
    out << "| peak memory of the player | " << megabytes(qint64(peak)) << " (first start "
        << megabytes(qint64(first.peakKiB.first())) << ", restart "
        << megabytes(qint64(bench::median(restart.peakKiB))) << ", restart and reload "
        << megabytes(qint64(bench::median(reload.peakKiB))) << ") | the empty player "
        << megabytes(qint64(first.emptyPeakKiB)) << " | <= 200 MB | " << verdict(peak <= 200 * 1024)
        << " |\n";
    return 0;
}
