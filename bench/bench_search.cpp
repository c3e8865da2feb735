// Times a background name search over the synthetic tree against find -L -iname '*TEXT*': the
// wall time from the call until the last hit has reached the main thread, with the debug log
// off and with it written to a file. Prints rows of the big-library table, the spread of the
// per-run ratios and the time to the first hit.
//
//   vindrel_bench_search [--files N] [--runs R] [--tree DIR] [--text TEXT]
//                        (defaults: 100,000 files, 9 runs, a tree per count under /tmp, "cover")
//   vindrel_bench_search --smoke   (one run over 200 files; fails when it measured nothing)
#include "benchcommon.h"

#include "findfile.h"

#include <bb/cascades/Application>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double SearchGoal = 1.5;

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

int runMeasurements(int argc, char** argv, const QString& mode, const QString& tree, int runs, int files,
                    const QString& text)
{
    bb::cascades::Application app(argc, argv);
    const QStringList findArguments{QStringLiteral("-L"), tree, QStringLiteral("-iname"),
                                    QLatin1Char('*') + text + QLatin1Char('*')};
    bench::timeFind(findArguments); // warm the caches
    const SearchRun check = timeSearch(tree, text);
    // "cover" names the one cover.jpg of every album.
    const int albums = (files + 19) / 20;
    if (check.hits == 0 || (text == QLatin1String("cover") && check.hits != albums)) {
        std::printf("debug %s: %d hits, expected %d\n", qPrintable(mode), check.hits, albums);
        return 1;
    }

    // Alternated, so that the machine's load falls on both alike.
    QList<double> findTimes;
    QList<double> totals;
    QList<double> firstHits;
    QList<double> ratios;
    for (int i = 0; i < runs; ++i) {
        findTimes.append(bench::timeFind(findArguments));
        const SearchRun run = timeSearch(tree, text);
        totals.append(run.totalMs);
        firstHits.append(run.firstHitMs);
        ratios.append(findTimes.last() > 0 ? run.totalMs / findTimes.last() : 0);
    }
    const double findMedian = bench::median(findTimes);
    const double totalMedian = bench::median(totals);
    if (findMedian <= 0 || totalMedian <= 0 || bench::median(firstHits) < 0) {
        std::printf("debug %s: measured nothing\n", qPrintable(mode));
        return 1;
    }
    const QString what = QStringLiteral("name search (\"%1\" in the same tree)").arg(text);
    if (mode == QLatin1String("off"))
        bench::printRatioRow(what, totalMedian, QStringLiteral("find -L"), findMedian, SearchGoal);
    else
        bench::printRatioRow(what + QStringLiteral(", debug log to a file"), totalMedian,
                             QStringLiteral("find -L"), findMedian, 0);
    std::printf("debug %s: %d hits, first after %.1f ms; ratios of single runs %.2fx to %.2fx (medians of %d "
                "runs)\n",
                qPrintable(mode), check.hits, bench::median(firstHits),
                *std::min_element(ratios.cbegin(), ratios.cend()),
                *std::max_element(ratios.cbegin(), ratios.cend()), runs);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 7 && qstrcmp(argv[1], "--child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return runMeasurements(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               atoi(argv[4]), atoi(argv[5]), QString::fromLocal8Bit(argv[6]));
    }
    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    const int files = smoke ? 200 : bench::intOption(argc, argv, "--files", bench::DefaultFiles);
    const int runs = smoke ? 1 : bench::intOption(argc, argv, "--runs", 9);
    const QString text =
        smoke ? QStringLiteral("cover") : bench::stringOption(argc, argv, "--text", QStringLiteral("cover"));
    QTemporaryDir smokeTree;
    const QString tree = smoke
                             ? smokeTree.path()
                             : QFileInfo(bench::stringOption(argc, argv, "--tree", bench::defaultTree(files)))
                                   .absoluteFilePath();
    std::printf("tree: %s (%d files), text \"%s\"\n", qPrintable(tree), files, qPrintable(text));
    std::fflush(stdout);
    if (!bench::makeTracks(tree, files)) {
        std::printf("cannot create the tree\n");
        return 1;
    }
    QTemporaryDir smokeLog;
    const QString log =
        (smoke ? QDir(smokeLog.path()) : QDir::temp()).filePath(QStringLiteral("vindrel-bench-search.log"));
    const QStringList child{QString::number(runs), QString::number(files), text};
    int status = bench::runChild(QStringList{QStringLiteral("--child"), QStringLiteral("off"), tree} + child,
                                 {QStringLiteral("QT_LOGGING_RULES=default.debug=false")}, QString());
    status |= bench::runChild(QStringList{QStringLiteral("--child"), QStringLiteral("file"), tree} + child,
                              {QStringLiteral("QT_LOGGING_RULES=default.debug=true")}, log);
    std::printf("debug log of the last run: %s (%.1f MB)\n", qPrintable(log),
                QFileInfo(log).size() / 1048576.0);
    return status;
}
