// Opening a folder of 5,000 files in the folder view's model, beside a list of 100,000 rows
// whose tracks it counts: the longest stall of the main thread from open() until the listing
// and the pictures are in, against a plain listing of the same folder in the same run.
//
//   vindrel_bench_folderview [--files N] [--runs R] [--tree DIR]
//                            (the list's rows, default 100,000; the folder holds 5,000 of them
//                             or all when fewer; 5 runs; the folder under /tmp)
//   vindrel_bench_folderview --smoke   (one run, 200 files; fails when it measured nothing)
#include "benchcommon.h"

#include "findfile.h"
#include "player/foldermodel.h"
#include "player/tracklistmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int FolderFiles = 5000;
constexpr double StallGoalMs = 50;

bool makeFolder(const QString& folder, int files)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < files; ++i) {
        QFile file(QStringLiteral("%1/track %2.mp3").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        if (!file.exists() && !file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// The list: the folder's files first, then rows of other folders up to rows.
QVariantList listRows(const QString& folder, int files, int rows)
{
    QVariantList result;
    result.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const QString path =
            i < files ? QStringLiteral("%1/track %2.mp3").arg(folder).arg(i, 5, 10, QLatin1Char('0'))
                      : QStringLiteral("/music/Artist %1/Album %2/%3.mp3").arg(i / 2000).arg(i / 20).arg(i);
        result.append(QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("duration"), 180000}});
    }
    return result;
}

struct Opening
{
    double stallMs = -1;
    double totalMs = -1;
    int rows = 0;
};

// The longest time between two turns of the event loop while the folder opens: a timer
// without interval runs on every turn.
Opening openOnce(FolderModel* model, const QString& folder)
{
    Opening result;
    model->open(QString());
    QEventLoop loop;
    QElapsedTimer since;
    QElapsedTimer total;
    double longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        longest = qMax(longest, double(since.nsecsElapsed()) / 1e6);
        since.restart();
    });
    QObject::connect(model, &FolderModel::listed, &loop, [&] {
        // The pictures of the sub-folders follow the listing; a folder of files has none.
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    tick.start();
    total.start();
    since.start();
    model->open(folder);
    longest = qMax(longest, double(since.nsecsElapsed()) / 1e6);
    since.restart();
    loop.exec();
    result.totalMs = double(total.nsecsElapsed()) / 1e6 - 200;
    result.stallMs = longest;
    result.rows = model->rowCount();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The listing's line per entry would be timed with it.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const bool smoke = bench::smokeRun(argc, argv);
    const int rows = smoke ? 200 : bench::intOption(argc, argv, "--files", bench::DefaultFiles);
    const int runs = smoke ? 1 : bench::intOption(argc, argv, "--runs", 5);
    const int files = qMin(FolderFiles, rows);
    const QString folder =
        bench::stringOption(argc, argv, "--tree",
                            QDir::tempPath() + QStringLiteral("/vindrel-bench-folderview")) +
        QStringLiteral("/folder-%1").arg(files);
    if (!makeFolder(folder, files)) {
        std::fprintf(stderr, "could not make the folder %s\n", qPrintable(folder));
        return 1;
    }
    TrackListModel tracks;
    tracks.append(QVariant(listRows(folder, files, rows)));
    FolderModel model;
    model.setTracks(&tracks);
    model.setRoots({folder});

    QList<double> plain;
    QList<double> stalls;
    QList<double> totals;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype listed = FindFile::getDirContent(folder, QStringList()).size();
        plain.append(double(timer.nsecsElapsed()) / 1e6);
        const Opening opening = openOnce(&model, folder);
        if (opening.rows != files || listed != files) {
            std::fprintf(stderr, "listed %d and %d entries of %d\n", opening.rows, int(listed), files);
            return 1;
        }
        stalls.append(opening.stallMs);
        totals.append(opening.totalMs);
    }
    // The worst run counts.
    const double stall = *std::max_element(stalls.cbegin(), stalls.cend());
    const double reference = bench::median(plain);
    std::printf("| Folder view: opening a folder of %d files beside a list of %d rows, longest stall "
                "(until shown: %.1f ms; median stall %.1f ms) | %.1f ms | plain listing of it %.1f ms | <= "
                "%.0f ms | %s |\n",
                files, rows, bench::median(totals), bench::median(stalls), stall, reference, StallGoalMs,
                stall <= StallGoalMs ? "met" : "NOT met");
    std::fflush(stdout);
    std::fprintf(stderr, "load average %.2f\n", bench::loadAverage());
    return stall > 0 ? 0 : 1;
}
