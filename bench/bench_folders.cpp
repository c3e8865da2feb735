// Times the recursive track collection over the synthetic tree against find -L: as the scene
// receives it (called through the script engine, which makes a script array of it), and
// the C++ result alone; with the debug log off and with it written to a file. Prints rows of
// the big-library table and the peak memory of a collection.
//
//   vindrel_bench_folders [--files N] [--runs R] [--tree DIR]
//                         (defaults: 100,000 files, 7 runs, a tree per count under /tmp)
//   vindrel_bench_folders --smoke   (one run over 200 files; fails when it measured nothing)
#include "benchcommon.h"

#include "applicationui.h"
#include "settings.h"
#include "theapp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJSEngine>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double CollectionGoal = 3.0;

// The call as the scene makes it: the script engine turns the result into a script array of
// objects, one per entry. The check, outside the timing, reads every entry once.
const char SceneCall[] = R"(
(function (paths, endings) {
    return bridge.fetchFilesRecursively(paths, endings).length
}))";
const char SceneCheck[] = R"(
(function (paths, endings) {
    var list = bridge.fetchFilesRecursively(paths, endings)
    for (var i = 0; i < list.length; ++i) {
        var entry = list[i]
        if (entry.type !== "file" || !entry.path.endsWith("/" + entry.name))
            return -1
    }
    return list.length
}))";

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

int runMeasurements(int argc, char** argv, const QString& mode, const QString& tree, int runs, int files)
{
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setApplicationName(QStringLiteral("VindrelBench"));
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir sandbox;
    QDir::setCurrent(sandbox.path());
    Settings settings(nullptr);
    TheApp app(argc, argv, &settings);
    auto* ui = new ApplicationUI(&app);
    QJSEngine engine;
    engine.globalObject().setProperty(QStringLiteral("bridge"), engine.newQObject(ui));
    QJSValue sceneCall = engine.evaluate(QString::fromLatin1(SceneCall));
    QJSValue sceneCheck = engine.evaluate(QString::fromLatin1(SceneCheck));

    const QStringList paths{tree};
    const QStringList endings{QStringLiteral(".mp3")};
    const QJSValueList sceneArguments{engine.toScriptValue(paths), engine.toScriptValue(endings)};
    const QStringList findArguments{QStringLiteral("-L"), tree, QStringLiteral("-type"), QStringLiteral("f"),
                                    QStringLiteral("-iname"), QStringLiteral("*.mp3")};

    // Warm the caches, check both results, and take the memory figures on a fresh peak.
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
    const int sceneCount = sceneCheck.call(sceneArguments).toInt();
    if (count != files || sceneCount != files) {
        std::printf("debug %s: collected %lld files, the scene %d, expected %d\n", qPrintable(mode),
                    qlonglong(count), sceneCount, files);
        return 1;
    }

    // Alternated, so that the machine's load falls on all three alike.
    QList<double> findTimes;
    QList<double> collectTimes;
    QList<double> sceneTimes;
    for (int run = 0; run < runs; ++run) {
        findTimes.append(bench::timeFind(findArguments));
        QElapsedTimer timer;
        timer.start();
        {
            const QVariantList result = ui->fetchFilesRecursively(paths, endings);
            collectTimes.append(msSince(timer));
        }
        engine.collectGarbage();
        timer.start();
        sceneCall.call(sceneArguments);
        sceneTimes.append(msSince(timer));
        engine.collectGarbage();
    }
    const double findMedian = bench::median(findTimes);
    const double collectMedian = bench::median(collectTimes);
    const double sceneMedian = bench::median(sceneTimes);
    if (findMedian <= 0 || collectMedian <= 0 || sceneMedian <= 0) {
        std::printf("debug %s: measured nothing\n", qPrintable(mode));
        return 1;
    }
    const QString reference = QStringLiteral("find -L");
    if (mode == QLatin1String("off")) {
        bench::printRatioRow(
            QStringLiteral("collection of the tree as the scene receives it (fetchFilesRecursively)"),
            sceneMedian, reference, findMedian, CollectionGoal);
        bench::printRatioRow(QStringLiteral("collection, the C++ result alone"), collectMedian, reference,
                             findMedian, 0);
    } else {
        bench::printRatioRow(QStringLiteral("collection as the scene receives it, debug log to a file"),
                             sceneMedian, reference, findMedian, 0);
    }
    std::printf("debug %s: %lld files, medians of %d runs; RSS before %.1f MB, peak of one collection "
                "%.1f MB%s\n",
                qPrintable(mode), qlonglong(count), runs, before / 1024.0, peak / 1024.0,
                peakReset ? "" : " (peak since start)");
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
    const int files = smoke ? 200 : bench::intOption(argc, argv, "--files", bench::DefaultFiles);
    const int runs = smoke ? 1 : bench::intOption(argc, argv, "--runs", 7);
    QTemporaryDir smokeTree;
    const QString tree = smoke
                             ? smokeTree.path()
                             : QFileInfo(bench::stringOption(argc, argv, "--tree", bench::defaultTree(files)))
                                   .absoluteFilePath();
    std::printf("tree: %s (%d files)\n", qPrintable(tree), files);
    std::fflush(stdout);
    if (!bench::makeTracks(tree, files)) {
        std::printf("cannot create the tree\n");
        return 1;
    }
    QTemporaryDir smokeLog;
    const QString log =
        (smoke ? QDir(smokeLog.path()) : QDir::temp()).filePath(QStringLiteral("vindrel-bench-folders.log"));
    const QStringList child{QString::number(runs), QString::number(files)};
    int status = bench::runChild(QStringList{QStringLiteral("--child"), QStringLiteral("off"), tree} + child,
                                 {QStringLiteral("QT_LOGGING_RULES=default.debug=false")}, QString());
    status |= bench::runChild(QStringList{QStringLiteral("--child"), QStringLiteral("file"), tree} + child,
                              {QStringLiteral("QT_LOGGING_RULES=default.debug=true")}, log);
    std::printf("debug log of the last run: %s (%.1f MB)\n", qPrintable(log), QFileInfo(log).size() / 1048576.0);
    return status;
}
