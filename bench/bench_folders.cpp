// Times the recursive track collection over the synthetic tree against find(1), with the
// debug log switched off and with it written to a file, and reports peak memory.
//
//   vindrel_bench_folders [TREE] [RUNS]     (TREE defaults to /tmp/vindrel-bench-tree)
//   vindrel_bench_folders --smoke           (one run over a small tree; fails on no figures)
#include "benchcommon.h"

#include "applicationui.h"
#include "settings.h"
#include "theapp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int runMeasurements(int argc, char** argv, const QString& mode, const QString& tree, int runs, int artists)
{
    const int ExpectedFiles = bench::treeTracks(artists);
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setApplicationName(QStringLiteral("VindrelBench"));
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir sandbox;
    QDir::setCurrent(sandbox.path());
    Settings settings(nullptr);
    TheApp app(argc, argv, &settings);
    auto* ui = new ApplicationUI(&app);

    const QStringList paths{tree};
    const QStringList endings{QStringLiteral(".mp3")};
    const QStringList findArguments{QStringLiteral("-L"), tree, QStringLiteral("-type"), QStringLiteral("f"),
                                    QStringLiteral("-iname"), QStringLiteral("*.mp3")};

    // Warm the caches, check the result, and take the memory figures on a fresh peak.
    bench::timeFind(findArguments);
    const bool peakReset = bench::resetPeakMemory();
    const qint64 before = bench::residentKiB();
    qsizetype count = 0;
    qint64 peak = 0;
    {
        const QVariantList result = ui->fetchFilesRecursively(paths, endings);
        count = result.size();
        peak = bench::peakResidentKiB();
    }
    if (count != ExpectedFiles) {
        std::printf("%s: collected %lld files, expected %d\n", qPrintable(mode), qlonglong(count), ExpectedFiles);
        return 1;
    }

    QList<double> findTimes;
    QList<double> collectTimes;
    for (int run = 0; run < runs; ++run) {
        findTimes.append(bench::timeFind(findArguments));
        QElapsedTimer timer;
        timer.start();
        const QVariantList result = ui->fetchFilesRecursively(paths, endings);
        collectTimes.append(double(timer.nsecsElapsed()) / 1e6);
    }
    const double findMedian = bench::median(findTimes);
    const double collectMedian = bench::median(collectTimes);
    if (findMedian <= 0 || collectMedian <= 0) {
        std::printf("%s: measured nothing\n", qPrintable(mode));
        return 1;
    }
    std::printf("debug %-4s  find -L: %8.1f ms  fetchFilesRecursively: %8.1f ms  ratio: %5.2f  "
                "RSS before: %6.1f MB  peak: %6.1f MB%s  (%lld files, %d runs)\n",
                qPrintable(mode), findMedian, collectMedian, collectMedian / findMedian, before / 1024.0,
                peak / 1024.0, peakReset ? "" : " (peak since start)", qlonglong(count), runs);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 6 && qstrcmp(argv[1], "--child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return runMeasurements(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               atoi(argv[4]), atoi(argv[5]));
    }
    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    QTemporaryDir smokeTree;
    const QString tree = smoke ? smokeTree.path()
                               : QFileInfo(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                                    : QStringLiteral("/tmp/vindrel-bench-tree"))
                                     .absoluteFilePath();
    const QString runs = smoke ? QStringLiteral("1") : argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("7");
    const QString artists = QString::number(smoke ? 1 : bench::TreeArtists);
    std::printf("tree: %s\n", qPrintable(tree));
    std::fflush(stdout);
    if (!bench::makeTree(tree, artists.toInt())) {
        std::printf("cannot create the tree\n");
        return 1;
    }
    QTemporaryDir smokeLog;
    const QString log = (smoke ? QDir(smokeLog.path()) : QDir::temp()).filePath(QStringLiteral("vindrel-bench-folders.log"));
    int status = bench::runChild({QStringLiteral("--child"), QStringLiteral("off"), tree, runs, artists},
                                 {QStringLiteral("QT_LOGGING_RULES=default.debug=false")}, QString());
    status |= bench::runChild({QStringLiteral("--child"), QStringLiteral("file"), tree, runs, artists},
                              {QStringLiteral("QT_LOGGING_RULES=default.debug=true")}, log);
    std::printf("debug log of the last run: %s (%.1f MB)\n", qPrintable(log), QFileInfo(log).size() / 1048576.0);
    return status;
}
