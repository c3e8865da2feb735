// The player's list with N tracks (100,000 in 5,000 folders by default, any count given)
// through the real scene bridge and player controller, in a sandbox of its own: a restart
// with the list, "Reload folders" with nothing changed, and the peak memory, each against
// the first start (collecting and reading every tag). One Markdown table row per figure.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_library [tracks] 2>/dev/null
// With --smoke: 2,000 tracks once, failing when nothing was measured.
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
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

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
    function count() { return shown ? shown.player.model.count : -1 }
    function labelled() { return shown ? shown.player.model.labelledCount() : -1 }
    function pending() { return shown ? shown.player.model.pendingChanges() : -1 }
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
template<typename Condition>
bool runUntil(Condition condition, int timeoutMs)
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

int main(int argc, char** argv)
{
    const bool smoke = bench::smokeRun(argc, argv);
    const int wanted = smoke ? 2000 : (argc > 1 ? std::atoi(argv[1]) : bench::treeTracks(bench::TreeArtists));
    const int artists = qMax(1, (wanted + bench::treeTracks(1) - 1) / bench::treeTracks(1));
    const int tracks = bench::treeTracks(artists);
    const int repeats = smoke ? 1 : 3;

    QTemporaryDir work;
    const QString sandbox = work.filePath(QStringLiteral("sandbox"));
    const QString music = work.filePath(QStringLiteral("music"));
    for (const char* sub : {"app/native/assets", "logs", "tmp", "data", "config"})
        QDir().mkpath(sandbox + QLatin1Char('/') + QLatin1String(sub));
    if (!bench::makeTree(music, artists)
        || !copyTree(QStringLiteral(VINDREL_NATIVE_DIR "/assets"), sandbox + QStringLiteral("/app/native/assets")))
        return 2;
    QFile document(sandbox + QStringLiteral("/app/native/assets/main.qml"));
    if (!document.open(QIODevice::WriteOnly | QIODevice::Truncate) || document.write(Document) < 0)
        return 2;
    document.close();
    // The settings stay in the work folder; the sandbox is the current directory, as on the device.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox + QStringLiteral("/config")));
    QDir::setCurrent(sandbox);

    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    Settings settings(nullptr);
    settings.setValue(QStringLiteral("player/folders"),
                      QString::fromUtf8(QJsonDocument(QJsonArray{QDir(music).canonicalPath()}).toJson(QJsonDocument::Compact)));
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

    // The first start: nothing in the database, the folders collected and every tag read.
    Run first;
    meter.start();
    clock.start();
    QMetaObject::invokeMethod(root, "makePlayer");
    if (runUntil(complete, timeout))
        first.labelledMs = double(clock.nsecsElapsed()) / 1e6;
    runUntil(saved, timeout);
    first.stallMs = meter.stop();

    QList<double> restartMs, restartStall, reloadMs, reloadStall;
    for (int i = 0; i < repeats && first.labelledMs >= 0; ++i) {
        // A restart: the player goes (saving as it goes) and a new one reads the list back.
        QMetaObject::invokeMethod(root, "dropPlayer");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        meter.start();
        clock.restart();
        QMetaObject::invokeMethod(root, "makePlayer");
        if (!runUntil(complete, timeout))
            return 1;
        restartMs.append(double(clock.nsecsElapsed()) / 1e6);
        // Whatever the start leaves for the next turns counts as its stall too.
        runUntil([&] { return clock.elapsed() >= restartMs.last() + 500; }, timeout);
        restartStall.append(double(meter.stop()));

        // "Reload folders" with nothing changed on disk: labelled from the cache, then saved.
        meter.start();
        clock.restart();
        QMetaObject::invokeMethod(root, "reload");
        if (!runUntil(complete, timeout))
            return 1;
        reloadMs.append(double(clock.nsecsElapsed()) / 1e6);
        runUntil(saved, timeout);
        reloadStall.append(double(meter.stop()));
    }
    const qint64 peak = bench::peakResidentKiB();

    QTextStream out(stdout);
    const QString size = QStringLiteral("%L1 tracks").arg(tracks);
    if (restartMs.isEmpty() || first.labelledMs < 0) {
        out << "measured nothing\n";
        return 1;
    }
    const double restart = bench::median(restartMs);
    const double restartHeld = bench::median(restartStall);
    const double reload = bench::median(reloadMs);
    const double reloadHeld = bench::median(reloadStall);
    const auto verdict = [](bool met) { return met ? QStringLiteral("met") : QStringLiteral("NOT met"); };
    out << "| what (" << size << ") | measured | reference | goal | |\n|---|---|---|---|---|\n";
    out << "| restart with the list | " << seconds(restart) << " to a labelled list, longest stall "
        << restartHeld << " ms | first start " << seconds(first.labelledMs) << " ("
        << QString::number(restart / first.labelledMs, 'f', 3) << "x), longest stall " << first.stallMs
        << " ms | <= 1 s, no stall over 100 ms | " << verdict(restart <= 1000 && restartHeld <= 100) << " |\n";
    out << "| \"Reload folders\", nothing changed | " << seconds(reload) << " to a labelled list (from the cache), "
        << "longest stall " << reloadHeld << " ms | first start " << seconds(first.labelledMs) << " ("
        << QString::number(reload / first.labelledMs, 'f', 3) << "x) | labelled within 2 s | "
        << verdict(reload <= 2000) << " |\n";
    out << "| peak memory of the player | " << megabytes(peak) << " | the empty player " << megabytes(emptyPeak)
        << " | <= 200 MB | " << verdict(peak <= 200 * 1024) << " |\n";
    return 0;
}
