// Choosing a folder of N tracks in the player: its own controller and list, in a phone-sized
// window, on the real scene bridge. Measures the longest stall of the main thread while the
// list fills (a 5 ms timer that should keep ticking), the time to the first rows and the time
// to all of them, against find -L over the same tree in the same run (runs alternate, medians
// are reported).
//   bench_collect [N] [RUNS]     (N defaults to 100,000 tracks, RUNS to 5, each in a fresh
//                                 process; the tree stays under /tmp)
//   bench_collect --smoke        (one run over 2,000 tracks; fails when nothing was measured)
// With BENCH_TRACE set, every gap over 30 ms is written to stderr with the rows at that moment.
#include "applicationui.h"
#include "benchcommon.h"
#include "settings.h"
#include "theapp.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

const char* Document = R"(
import QtQuick
import "file://ASSETS"
Item {
    width: 720; height: 1280
    property alias player: player
    PlayerController { id: player; bridge: ApplicationUI; keyPrefix: "bench/" }
    TrackList { anchors.fill: parent; player: player }
}
)";

struct Run
{
    double stallMs = -1;
    double firstRowsMs = -1;
    double allRowsMs = -1;
    int rows = 0;
};

// Follows one collection from the main thread: the gaps between timer ticks, and when the
// controller's list first holds rows and when its collection has ended.
class Watch
{
public:
    Watch(QObject* player, QEventLoop* loop) : m_player(player), m_loop(loop)
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(5);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { tick(); });
        if (auto* model = player->property("model").value<QAbstractItemModel*>())
            QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_ticks, [this] { rowsCame(); });
    }

    void start()
    {
        m_clock.start();
        m_lastTick = 0;
        m_ticks.start();
    }

    Run run;

private:
    double elapsed() const { return double(m_clock.nsecsElapsed()) / 1e6; }

    void rowsCame()
    {
        if (run.firstRowsMs < 0)
            run.firstRowsMs = elapsed();
    }

    void tick()
    {
        const double now = elapsed();
        run.stallMs = std::max(run.stallMs, now - m_lastTick);
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && now - m_lastTick > 30) {
            auto* model = m_player->property("model").value<QAbstractItemModel*>();
            std::fprintf(stderr, "gap %.0f ms at %.0f ms, rows %d\n", now - m_lastTick, now,
                         model ? model->rowCount() : -1);
        }
        m_lastTick = now;
        if (!m_player->property("collecting").toBool() && run.allRowsMs < 0) {
            run.allRowsMs = now;
            auto* model = m_player->property("model").value<QAbstractItemModel*>();
            run.rows = model ? model->rowCount() : 0;
            m_ticks.stop();
            m_loop->quit();
        }
    }

    QObject* m_player;
    QEventLoop* m_loop;
    QTimer m_ticks;
    QElapsedTimer m_clock;
    double m_lastTick = 0;
};

Run chooseFolder(QQmlEngine& engine, const QString& tree)
{
    QQmlComponent component(&engine);
    component.setData(QByteArray(Document).replace("ASSETS", VINDREL_ASSETS_DIR), QUrl());
    QScopedPointer<QObject> root(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {};
    }
    QQuickWindow window;
    window.resize(720, 1280);
    qobject_cast<QQuickItem*>(root.data())->setParentItem(window.contentItem());
    window.show();
    QCoreApplication::processEvents();

    auto* player = root->property("player").value<QObject*>();
    QEventLoop loop;
    Watch watch(player, &loop);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    watch.start();
    QMetaObject::invokeMethod(player, "chooseFolders", Q_ARG(QVariant, QVariant(QStringList{tree})));
    if (watch.run.allRowsMs < 0)
        loop.exec();
    return watch.run;
}

void row(const char* what, const QString& measured, const QString& reference, const char* goal,
         const char* met)
{
    std::printf("| %s | %s | %s | %s | %s |\n", what, qPrintable(measured), qPrintable(reference), goal, met);
}

// One run in a fresh process, as a player that has just started: prints its figures on one line.
int runChild(int argc, char** argv, const QString& tree)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    QTemporaryDir sandbox;
    QDir(sandbox.path()).mkpath(QStringLiteral("app/native/assets"));
    QFile qml(sandbox.filePath(QStringLiteral("app/native/assets/main.qml")));
    if (!qml.open(QIODevice::WriteOnly) || qml.write("import bb.cascades 1.0\nPage {}\n") < 0)
        return 1;
    qml.close();
    QFile cover(sandbox.filePath(QStringLiteral("app/native/assets/cover.qml")));
    if (!cover.open(QIODevice::WriteOnly) ||
        cover.write("import bb.cascades 1.0\nContainer { function update() {} }\n") < 0)
        return 1;
    cover.close();
    QDir::setCurrent(sandbox.path());
    // The collection's three lines per file would measure the terminal, not the player.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    Settings settings(nullptr);
    settings.clear();
    TheApp app(argc, argv, &settings);
    auto* ui = new ApplicationUI(&app);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("ApplicationUI"), ui);
    const Run run = chooseFolder(engine, tree);
    std::printf("result %f %f %f %d %lld\n", run.stallMs, run.firstRowsMs, run.allRowsMs, run.rows,
                static_cast<long long>(bench::peakResidentKiB()));
    std::fflush(stdout);
    delete ui;
    return 0;
}

// Runs this program again for one run; false when it gave no figures.
bool runOnce(const QString& tree, Run* run, qint64* peakKiB)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), tree});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return false;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> items = line.split(' ');
        if (items.size() == 6 && items.at(0) == "result") {
            run->stallMs = items.at(1).toDouble();
            run->firstRowsMs = items.at(2).toDouble();
            run->allRowsMs = items.at(3).toDouble();
            run->rows = items.at(4).toInt();
            *peakKiB = std::max(*peakKiB, items.at(5).toLongLong());
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    const int wanted = smoke ? 2000 : argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int runs = smoke ? 1 : argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int artists = (wanted + bench::treeTracks(1) - 1) / bench::treeTracks(1);

    QTemporaryDir smokeTree;
    const QString tree = smoke ? smokeTree.path()
                         : artists == bench::TreeArtists
                             ? QStringLiteral("/tmp/vindrel-bench-tree")
                             : QStringLiteral("/tmp/vindrel-bench-tree-%1").arg(artists);
    if (!bench::makeTree(tree, artists)) {
        std::printf("cannot create the tree %s\n", qPrintable(tree));
        return 1;
    }
    const int tracks = bench::treeTracks(artists);
    const QStringList findArguments{QStringLiteral("-L"),     tree,
                                    QStringLiteral("-type"),  QStringLiteral("f"),
                                    QStringLiteral("-iname"), QStringLiteral("*.mp3")};
    bench::timeFind(findArguments); // warms the caches for both

    QList<double> find, stall, first, all;
    bool whole = true;
    qint64 peakKiB = 0;
    for (int i = 0; i < runs; ++i) {
        find.append(bench::timeFind(findArguments));
        Run run;
        whole = runOnce(tree, &run, &peakKiB) && run.rows == tracks && whole;
        std::printf(
            "run %d: find -L %.0f ms, longest stall %.0f ms, first rows %.0f ms, all %d rows %.0f ms\n",
            i + 1, find.last(), run.stallMs, run.firstRowsMs, run.rows, run.allRowsMs);
        std::fflush(stdout);
        stall.append(run.stallMs);
        first.append(run.firstRowsMs);
        all.append(run.allRowsMs);
    }

    const double findMs = bench::median(find);
    const double stallMs = bench::median(stall);
    const double firstMs = bench::median(first);
    const double allMs = bench::median(all);
    std::printf(
        "%d tracks in %d folders, %s, each run a fresh player, median of %d runs; peak memory %.0f MB\n",
        tracks, artists * 100, qPrintable(tree), runs, peakKiB / 1024.0);
    const QString reference = QStringLiteral("find -L %1 ms").arg(findMs, 0, 'f', 0);
    row("choosing the folder: longest main-thread stall while the list fills",
        QStringLiteral("%1 ms").arg(stallMs, 0, 'f', 0), reference, "<= 100 ms",
        stallMs <= 100 ? "met" : "NOT met");
    row("choosing the folder: first rows", QStringLiteral("%1 ms").arg(firstMs, 0, 'f', 0), reference,
        "<= 300 ms", firstMs >= 0 && firstMs <= 300 ? "met" : "NOT met");
    row("choosing the folder: all rows", QStringLiteral("%1 ms").arg(allMs, 0, 'f', 0),
        QStringLiteral("%1 (%2x)").arg(reference).arg(findMs > 0 ? allMs / findMs : 0, 0, 'f', 2), "(figure)",
        "-");
    if (!whole || findMs <= 0 || firstMs < 0 || allMs < 0 || stallMs < 0) {
        std::printf("measured nothing (or the list was not whole)\n");
        return 1;
    }
    return 0;
}
