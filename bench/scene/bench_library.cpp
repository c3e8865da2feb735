// The player's list with N tagged tracks (100,000 in 5,000 folders by default) through the real
// scene bridge, PlayerController and TrackList, in a sandbox of its own, in four orders of
// events: the folder chosen in a fresh player, a restart with the saved list, "Reload folders"
// at once after a start while the saved list is still coming back, and "Reload folders" after
// a restart with nothing changed. The reference is a plain TagLib loop over the same files,
// run before each round in the same invocation. One Markdown table row per figure, with the
// load average of the machine beside it.
//   QT_QPA_PLATFORM=offscreen bench_library [--files N | N] [--runs R | R] [--tree DIR]
//   bench_library --smoke     (2,000 tracks once, failing when nothing was measured)
// The tracks: one short MP3 of silence from lame, copied with ID3v2 tags, 20 to a folder; kept
// under /tmp/vindrel-bench-library-N (or DIR) for later runs. Each start is a process of its
// own, so that each peak is that start's.
#include "applicationui.h"
#include "benchcommon.h"
#include "settings.h"
#include "theapp.h"

#include <bb/cascades/AbstractPane>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>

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
    function choose(folder) { shown.player.chooseFolders([folder]) }
    function reload() { shown.player.collect() }
    // Rows of the collection under way.
    function collected() { return shown ? shown.player.collectedCount : 0 }
    // The list's rows once it is collected: a reload keeps the old list until the new one comes.
    function count() { return shown && !shown.player.collecting ? shown.player.model.count : -1 }
    function labelled() { return shown ? shown.player.model.labelledCount() : -1 }
    // Saved: every change written, and no list still coming in.
    function pending() { return shown && !shown.player.collecting ? shown.player.model.pendingChanges() : -1 }
    // Whether the rows stand in the order of their paths (the order of the walk in this tree).
    function inOrder() {
        var model = shown.player.model
        for (var i = 1; i < model.count; ++i) {
            if (!(model.pathAt(i - 1) < model.pathAt(i)))
                return 0
        }
        return 1
    }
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
    // The longest gap so far, the one going on included.
    qint64 longest() const { return qMax(m_longest, m_sinceTick.elapsed()); }
    qint64 stop()
    {
        m_longest = longest();
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

int call(QObject* root, const char* function, const QVariant& argument = QVariant())
{
    QVariant result;
    if (argument.isValid())
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, result));
    return result.toInt();
}

// Runs the event loop until the condition holds, looking every everyMs (the loop sleeps in
// between, as the player's would); false after timeoutMs.
template <typename Condition> bool runUntil(Condition condition, int timeoutMs, int everyMs = 5)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(everyMs);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    look.start();
    return loop.exec() == 0;
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target); // from an earlier run in the same work folder
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// The plain TagLib loop over the files: what reading every tag costs without the player.
double plainTagLibMs(const QStringList& paths)
{
    int labelled = 0;
    QElapsedTimer clock;
    clock.start();
    for (const QString& path : paths) {
        const QByteArray name = QFile::encodeName(path);
        const TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Fast);
        if (!ref.isNull() && ref.tag() && ref.audioProperties() && ref.audioProperties()->sampleRate() > 0) {
            const TagLib::Tag* tag = ref.tag();
            const QString title = QString::fromStdString(tag->title().to8Bit(true));
            const QString album = QString::fromStdString(tag->album().to8Bit(true));
            const QString artist = QString::fromStdString(tag->artist().to8Bit(true));
            labelled += !title.isEmpty() && !album.isEmpty() && !artist.isEmpty() && tag->track() > 0 ? 1 : 0;
        }
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return labelled == paths.size() ? ms : -1;
}

// CPU time in ms: of the calling thread, and of the whole process. Under a machine busy with
// other work the wall time stretches with the load; these say what the player itself spent.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

QString seconds(double ms)
{
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString milliseconds(double ms)
{
    return QString::number(ms, 'f', 0) + QStringLiteral(" ms");
}

QString megabytes(double kib)
{
    return QString::number(kib / 1024.0, 'f', 0) + QStringLiteral(" MB");
}

QString load(double average)
{
    return QStringLiteral("load %1").arg(average, 0, 'f', 1);
}

// What one start measured.
struct Run
{
    double labelledMs = -1;  // to the whole list, labelled (and collected, where it collects)
    double stallMs = -1;     // the longest gap, from the start of the phase to half a second after
    double firstRowsMs = -1; // to the first collected rows (where it collects)
    double blockMs = -1;     // the longest gap before those rows
    double peakKiB = -1;
    double emptyPeakKiB = -1;
    double load = -1;
    double mainCpuMs = -1;    // the main thread's CPU time to the labelled list
    double processCpuMs = -1; // the whole process's
};

const QStringList Phases{QStringLiteral("first"), QStringLiteral("restart"), QStringLiteral("restore-reload"),
                         QStringLiteral("reload")};

} // namespace

// One player process in the sandbox of workDir:
//   first: nothing stored; the folder is chosen in the fresh player.
//   restart: the list saved before is read back.
//   restore-reload: the folders are collected again on the first turn after the start, while
//     the saved list is still coming back.
//   reload: a restart, then the folders are collected again once the list is back.
// Prints "<phase> <labelled ms> <stall ms> <first rows ms> <block ms> <peak KiB> <empty KiB> <load>
// <main thread CPU ms> <process CPU ms>".
int runPhase(int argc, char** argv, const QString& phase, const QString& workDir, const QString& music,
             int tracks)
{
    const QString sandbox = workDir + QStringLiteral("/sandbox");
    QDir::setCurrent(sandbox);
    {
        QSettings settings(sandbox + QStringLiteral("/config/ZurivOruru/Vindrel.conf"), QSettings::IniFormat);
        settings.setValue(
            QStringLiteral("player/folders"),
            phase == QLatin1String("first")
                ? QStringLiteral("[]")
                : QString::fromUtf8(QJsonDocument(QJsonArray{music}).toJson(QJsonDocument::Compact)));
    }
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
    Run run;
    run.emptyPeakKiB = double(bench::peakResidentKiB());
    StallMeter meter;
    QElapsedTimer clock;
    double mainCpuAtStart = 0;
    double processCpuAtStart = 0;
    const auto cpuAtStart = [&] {
        mainCpuAtStart = threadCpuMs();
        processCpuAtStart = processCpuMs();
    };
    const int timeout = 3600 * 1000;
    const auto complete = [&] { return call(root, "count") == tracks && call(root, "labelled") == tracks; };
    const auto saved = [&] { return call(root, "pending") == 0; };
    const bool collects = phase != QLatin1String("restart");
    if (phase == QLatin1String("first")) {
        QMetaObject::invokeMethod(root, "makePlayer");
        QCoreApplication::processEvents();
        meter.start();
        clock.start();
        cpuAtStart();
        call(root, "choose", music);
    } else if (phase == QLatin1String("reload")) {
        QMetaObject::invokeMethod(root, "makePlayer");
        if (!runUntil(complete, timeout) || !runUntil(saved, timeout))
            return 1;
        meter.start();
        clock.start();
        cpuAtStart();
        QMetaObject::invokeMethod(root, "reload");
    } else {
        // The time counts from the start; the stalls from the player's first turn, after the
        // documents were made (which a start takes whatever the list).
        clock.start();
        cpuAtStart();
        QMetaObject::invokeMethod(root, "makePlayer");
        meter.start();
        // The user picks "Reload folders" as soon as the window answers.
        if (phase == QLatin1String("restore-reload"))
            QTimer::singleShot(0, root, [root] { QMetaObject::invokeMethod(root, "reload"); });
    }
    if (collects) {
        if (!runUntil([&] { return call(root, "collected") > 0; }, timeout))
            return 1;
        run.firstRowsMs = double(clock.nsecsElapsed()) / 1e6;
        run.blockMs = double(meter.longest());
    }
    // Counting the labelled rows walks the list: not too often.
    if (!runUntil(complete, timeout, 20))
        return 1;
    run.labelledMs = double(clock.nsecsElapsed()) / 1e6;
    run.mainCpuMs = threadCpuMs() - mainCpuAtStart;
    run.processCpuMs = processCpuMs() - processCpuAtStart;
    // Whatever the start leaves for the next turns (saving, the resolver) counts as its stall too.
    runUntil(saved, timeout);
    const double settled = double(clock.elapsed()) + 500;
    runUntil([&] { return clock.elapsed() >= settled; }, timeout);
    run.stallMs = double(meter.stop());
    run.load = bench::loadAverage();
    if (!call(root, "inOrder")) {
        QTextStream(stderr) << phase << ": the rows are not in the order of the walk\n";
        return 1;
    }
    QTextStream(stdout) << phase << ' ' << run.labelledMs << ' ' << run.stallMs << ' ' << run.firstRowsMs
                        << ' ' << run.blockMs << ' ' << bench::peakResidentKiB() << ' ' << run.emptyPeakKiB
                        << ' ' << run.load << ' ' << run.mainCpuMs << ' ' << run.processCpuMs << '\n';
    return 0;
}

namespace {

struct Figures
{
    QList<double> labelledMs, stallMs, firstRowsMs, blockMs, peakKiB, load, mainCpuMs, processCpuMs;
    double emptyPeakKiB = 0;
    double median(QList<double> Figures::*list) const { return bench::median(this->*list); }
};

// Runs one phase in a process of its own and adds its figures.
bool measure(const QString& phase, const QString& workDir, const QString& music, int tracks, Figures* figures)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings stay in the work folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), workDir + QStringLiteral("/sandbox/config"));
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(qEnvironmentVariableIsSet("BENCH_LOG")
                                   ? qEnvironmentVariable("BENCH_LOG") + phase
                                   : QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--phase"), phase, workDir, music, QString::number(tracks)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        QTextStream(stderr) << phase << " failed (exit status " << child.exitCode() << ")\n";
        return false;
    }
    const QStringList words =
        QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (words.size() != 10 || words.at(0) != phase)
        return false;
    QList<double>* lists[] = {&figures->labelledMs, &figures->stallMs,   &figures->firstRowsMs,
                              &figures->blockMs,    &figures->peakKiB,   nullptr,
                              &figures->load,       &figures->mainCpuMs, &figures->processCpuMs};
    for (int i = 0; i < 9; ++i) {
        if (lists[i])
            lists[i]->append(words.at(i + 1).toDouble());
    }
    figures->emptyPeakKiB = words.at(6).toDouble();
    QTextStream(stderr) << phase << ": labelled " << words.at(1) << " ms, longest stall " << words.at(2)
                        << " ms, first rows " << words.at(3) << " ms, block before them " << words.at(4)
                        << " ms, peak " << megabytes(words.at(5).toDouble()) << ", "
                        << load(words.at(7).toDouble()) << ", CPU: main thread " << words.at(8)
                        << " ms, process " << words.at(9) << " ms\n";
    return true;
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("NOT met");
}

// Positional [N] [R] as library-bench.sh hands them to the player's programs, or the options.
int positional(int argc, char** argv, int which, int fallback)
{
    int seen = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            ++i; // an option and its value
            continue;
        }
        if (seen++ == which)
            return qMax(1, std::atoi(argv[i]));
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--phase") == 0)
        return runPhase(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]));

    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    const int tracks =
        smoke ? 2000
              : bench::intOption(argc, argv, "--files", positional(argc, argv, 0, bench::DefaultFiles));
    const int runs = smoke ? 1 : bench::intOption(argc, argv, "--runs", positional(argc, argv, 1, 3));

    // --work DIR keeps the sandbox there, for a phase run again by hand (under a profiler):
    //   XDG_CONFIG_HOME=DIR/sandbox/config bench_library --phase PHASE DIR TREE N
    QTemporaryDir temporary;
    const QString workPath = bench::stringOption(argc, argv, "--work", temporary.path());
    QDir work(workPath);
    const QString sandbox = work.filePath(QStringLiteral("sandbox"));
    const QString tree =
        smoke ? work.filePath(QStringLiteral("music"))
              : bench::stringOption(
                    argc, argv, "--tree",
                    QDir::temp().filePath(QStringLiteral("vindrel-bench-library-%1").arg(tracks)));
    for (const char* sub : {"app/native/assets", "logs", "tmp", "data", "config/ZurivOruru"})
        QDir().mkpath(sandbox + QLatin1Char('/') + QLatin1String(sub));
    QTextStream(stderr) << "preparing " << tracks << " tagged MP3 files in " << tree << " ...\n";
    const QStringList paths = bench::makeLameTaggedTree(tree, tracks);
    if (paths.size() != tracks || !copyTree(QStringLiteral(VINDREL_NATIVE_DIR "/assets"),
                                            sandbox + QStringLiteral("/app/native/assets"))) {
        QTextStream(stdout) << "cannot prepare the tracks or the sandbox\n";
        return 2;
    }
    QFile document(sandbox + QStringLiteral("/app/native/assets/main.qml"));
    if (!document.open(QIODevice::WriteOnly | QIODevice::Truncate) || document.write(Document) < 0)
        return 2;
    document.close();
    const QString music = QDir(tree).canonicalPath();

    // Each round: the plain loop, then the four starts, each a process of its own (the later
    // ones start from the list the first one saved).
    plainTagLibMs(paths); // the page cache holds every file from here on
    Figures plain;
    Figures figures[4];
    bool ok = true;
    for (int round = 0; ok && round < runs; ++round) {
        plain.load.append(bench::loadAverage());
        plain.labelledMs.append(plainTagLibMs(paths));
        QTextStream(stderr) << "plain TagLib loop: " << plain.labelledMs.last() << " ms, "
                            << load(plain.load.last()) << '\n';
        ok = plain.labelledMs.last() > 0;
        for (int i = 0; ok && i < 4; ++i)
            ok = measure(Phases.at(i), workPath, music, tracks, &figures[i]);
    }
    QTextStream out(stdout);
    if (!ok) {
        out << "measured nothing\n";
        return 1;
    }
    const Figures& first = figures[0];
    const Figures& restart = figures[1];
    const Figures& restoreReload = figures[2];
    const Figures& reload = figures[3];
    const double plainMs = plain.median(&Figures::labelledMs);
    const auto ms = [](const Figures& f) { return f.median(&Figures::labelledMs); };
    const auto stall = [](const Figures& f) { return f.median(&Figures::stallMs); };
    const auto loads = [](const Figures& f) { return load(f.median(&Figures::load)); };
    const QString count = QStringLiteral("%L1 tagged tracks").arg(tracks);
    out << "| what (" << count << ", median of " << runs << ") | measured | reference | goal | |\n"
        << "|---|---|---|---|---|\n";
    const double firstRatio = ms(first) / plainMs;
    out << "| folder chosen in a fresh player: every row labelled | " << seconds(ms(first)) << " ("
        << QString::number(firstRatio, 'f', 2) << "x), first rows after "
        << milliseconds(first.median(&Figures::firstRowsMs)) << ", longest stall "
        << milliseconds(stall(first)) << ", " << loads(first) << " | plain TagLib loop " << seconds(plainMs)
        << ", " << loads(plain) << " | <= 1.25x the loop, no stall over 100 ms | "
        << verdict(firstRatio <= 1.25 && stall(first) <= 100) << " |\n";
    out << "| restart with the list: whole list labelled from the cache | " << seconds(ms(restart))
        << ", longest stall " << milliseconds(stall(restart)) << ", " << loads(restart) << " | first choice "
        << seconds(ms(first)) << " (" << QString::number(ms(restart) / ms(first), 'f', 2)
        << "x) | <= 1 s, no stall over 100 ms | " << verdict(ms(restart) <= 1000 && stall(restart) <= 100)
        << " |\n";
    const double block = restoreReload.median(&Figures::blockMs);
    out << "| \"Reload folders\" at once after a start, while the saved list comes back | "
        << seconds(ms(restoreReload)) << " to a labelled list, main thread held " << milliseconds(block)
        << " before the first rows, longest stall " << milliseconds(stall(restoreReload)) << ", "
        << loads(restoreReload) << " | restart alone " << seconds(ms(restart))
        << " | labelled within 2 s, no stall over 100 ms | "
        << verdict(ms(restoreReload) <= 2000 && stall(restoreReload) <= 100) << " |\n";
    out << "| \"Reload folders\" after a restart, nothing changed | " << seconds(ms(reload))
        << " to a labelled list, longest stall " << milliseconds(stall(reload)) << ", " << loads(reload)
        << " | first choice " << seconds(ms(first)) << " (" << QString::number(ms(reload) / ms(first), 'f', 2)
        << "x) | labelled within 2 s, no stall over 100 ms | "
        << verdict(ms(reload) <= 2000 && stall(reload) <= 100) << " |\n";
    // What the player itself spent, which the machine's other load does not stretch.
    const auto cpu = [](const Figures& f) {
        return seconds(f.median(&Figures::mainCpuMs)) + QStringLiteral(" / ") +
               seconds(f.median(&Figures::processCpuMs));
    };
    out << "| CPU time to the labelled list, main thread / whole process | first choice " << cpu(first)
        << ", restart " << cpu(restart) << ", reload during the restore " << cpu(restoreReload)
        << ", reload after it " << cpu(reload) << " | | for information | |\n";
    double peak = 0;
    for (const Figures& f : figures)
        peak = std::max(peak, f.median(&Figures::peakKiB));
    out << "| peak memory of the player | " << megabytes(peak) << " (first choice "
        << megabytes(first.median(&Figures::peakKiB)) << ", restart "
        << megabytes(restart.median(&Figures::peakKiB)) << ", reload during the restore "
        << megabytes(restoreReload.median(&Figures::peakKiB)) << ", reload after it "
        << megabytes(reload.median(&Figures::peakKiB)) << ") | the empty player "
        << megabytes(first.emptyPeakKiB) << " | <= 200 MB | " << verdict(peak <= 200 * 1024) << " |\n";
    return 0;
}
