// Times a background name search over the synthetic tree against find(1), with the debug
// output off: time to the first hit on the main thread, total time, and the ratio of totals.
//
//   vindrel_bench_search [TREE] [RUNS] [TEXT]   (defaults: /tmp/vindrel-bench-tree, 7, "Album 01")
//   vindrel_bench_search --smoke                 (one run over a small tree; fails on no figures)
#include "benchcommon.h"

#include "findfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

struct SearchRun
{
    double firstHitMs = -1;
    double totalMs = 0;
    int hits = 0;
};

SearchRun timeSearch(const QString& tree, const QString& text)
{
    FindFile finder;
    SearchRun run;
    QElapsedTimer timer;
    QObject::connect(&finder, &FindFile::fileFound, &finder, [&run, &timer] {
        if (run.hits++ == 0)
            run.firstHitMs = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    finder.search(tree, text);
    QThread* worker = finder.findChild<QThread*>();
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!worker->isFinished())
        loop.exec();
    QCoreApplication::sendPostedEvents(&finder); // the hits still queued
    run.totalMs = double(timer.nsecsElapsed()) / 1e6;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const bool smoke = bench::smokeRun(argc, argv);
    QTemporaryDir smokeTree;
    const QString tree =
        smoke ? smokeTree.path()
              : QFileInfo(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/vindrel-bench-tree"))
                    .absoluteFilePath();
    const int runs = smoke ? 1 : argc > 2 ? atoi(argv[2]) : 7;
    const QString text = !smoke && argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("Album 01");
    if (!bench::makeTree(tree, smoke ? 1 : bench::TreeArtists)) {
        std::printf("cannot create the tree %s\n", qPrintable(tree));
        return 1;
    }
    const QStringList findArguments{QStringLiteral("-L"), tree, QStringLiteral("-iname"),
                                    QLatin1Char('*') + text + QLatin1Char('*')};
    bench::timeFind(findArguments); // warm the caches
    const SearchRun check = timeSearch(tree, text);

    QList<double> findTimes;
    QList<double> totals;
    QList<double> firstHits;
    for (int i = 0; i < runs; ++i) {
        findTimes.append(bench::timeFind(findArguments));
        const SearchRun run = timeSearch(tree, text);
        totals.append(run.totalMs);
        firstHits.append(run.firstHitMs);
    }
    const double findMedian = bench::median(findTimes);
    const double totalMedian = bench::median(totals);
    std::printf("tree: %s  text: \"%s\"  hits: %d\n", qPrintable(tree), qPrintable(text), check.hits);
    std::printf("find -L -iname: %8.1f ms  search total: %8.1f ms  first hit: %6.1f ms  ratio of totals: %5.2f"
                "  (medians of %d runs)\n",
                findMedian, totalMedian, bench::median(firstHits), totalMedian / findMedian, runs);
    // "Album 01" names one album of every artist, and again in each of its tracks' folder.
    if (check.hits == 0 || findMedian <= 0 || totalMedian <= 0 || bench::median(firstHits) < 0) {
        std::printf("measured nothing\n");
        return 1;
    }
    return 0;
}
