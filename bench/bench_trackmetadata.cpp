// Every row of the player's list labelled from its tags: N tagged MP3 files (100,000 in 5,000
// folders by default) handed to the scene bridge's resolver by the player's own controller, as
// the scene does when a list is chosen, against a plain TagLib loop over the same files. The
// runs alternate (reference, the resolver alone, the scene) and the medians are reported; a
// 1 ms timer on the main thread gives the longest stall while the rows are labelled.
// Then 2,000 files without tags and 2,000 text files named .mp3 through the resolver alone.
// Usage: bench_trackmetadata [--smoke] [files] [rounds]
//   --smoke: 40 files, one round, failing when a row was left without its label.
// The tree is kept in /tmp/vindrel-bench-tagged for later runs.
#include "applicationui.h"
#include "audiofixtures.h"
#include "benchcommon.h"
#include "settings.h"
#include "theapp.h"
#include "trackmetadataresolver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The player's controller as the main scene holds it, with a way to fill it without labels.
const char* Document = R"(
import QtQuick
import "file://ASSETS"
import "file://ASSETS/tracks.js" as Tracks
PlayerController {
    bridge: null
    function fill(paths) {
        var rows = new Array(paths.length)
        for (var i = 0; i < paths.length; ++i)
            rows[i] = Tracks.makeRow(paths[i])
        setRows(rows, false)
    }
    function labelledCount() {
        var count = 0
        for (var i = 0; i < model.count; ++i)
            count += model.valueAt(i, "resolved") && model.valueAt(i, "title").length > 0 ? 1 : 0
        return count
    }
}
)";

// Largest gap between the ticks of a 1 ms timer while the event loop runs.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = qMax(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return qMax(m_longest, m_clock.elapsed()); }
    // Forgets what was measured so far.
    void restart()
    {
        m_longest = 0;
        m_clock.restart();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct Run
{
    double ms = 0;
    int labelled = 0;      // files with a title
    qint64 stallMs = 0;    // longest gap of the main thread's loop after the hand-over
    double handOverMs = 0; // the enqueue of the whole list, the scene's part of it included
    double handlerMs = 0;  // in the scene's handler of the reports, in all
};

// Sends the debug log (which the player writes for every file) to a file for the duration.
class LogToFile
{
public:
    explicit LogToFile(const QString& path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
    }
    ~LogToFile()
    {
        // A warning sends out what the log sink holds, into the file still.
        qWarning() << "end of run";
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }

private:
    int m_saved = -1;
};

Run plainLoop(const QStringList& paths)
{
    Run run;
    qsizetype textBytes = 0; // keeps the conversions from being optimised away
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
            textBytes += title.size() + album.size() + artist.size() + tag->track();
            run.labelled += title.isEmpty() ? 0 : 1;
        }
    }
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    run.stallMs = textBytes > 0 ? 0 : -1;
    return run;
}

// Runs the loop until count reports came (or a minute per 1,000 files passed, which only a
// lost report reaches); start is called from inside the loop.
template <typename Start> Run resolve(TrackMetaDataResolver* resolver, int count, Start start)
{
    Run run;
    int reported = 0;
    QEventLoop loop;
    QElapsedTimer clock;
    const auto connection = QObject::connect(resolver, &TrackMetaDataResolver::trackMetaDataResolved, &loop,
                                             [&](int, const QString&, const QVariant& metaData) {
                                                 run.labelled += metaData.isValid() ? 1 : 0;
                                                 if (++reported == count) {
                                                     run.ms = double(clock.nsecsElapsed()) / 1e6;
                                                     loop.quit();
                                                 }
                                             });
    QTimer::singleShot(60000 + count * 60, &loop, &QEventLoop::quit);
    StallMeter meter;
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        start();
        run.handOverMs = double(clock.nsecsElapsed()) / 1e6;
        meter.restart();
    });
    loop.exec();
    run.stallMs = meter.longestMs();
    QObject::disconnect(connection);
    if (reported < count)
        run.ms = 0;
    return run;
}

// The longest gap of the same timer on an idle loop: what this machine's other load costs.
qint64 idleStallMs(int ms)
{
    QEventLoop loop;
    StallMeter meter;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return meter.longestMs();
}

QVariantList entriesFor(const QStringList& paths)
{
    QVariantList entries;
    entries.reserve(paths.size());
    for (const QString& path : paths)
        entries.append(QVariantMap{{QStringLiteral("name"), path.section(QLatin1Char('/'), -1)},
                                   {QStringLiteral("path"), path},
                                   {QStringLiteral("type"), QStringLiteral("file")}});
    return entries;
}

// The controller takes the list without a resolver (so that filling it is not measured), then
// gets the resolver and hands it every unlabelled row, as it does when a list is chosen.
Run throughScene(QObject* controller, TrackMetaDataResolver* resolver, const QStringList& paths)
{
    controller->setProperty("resolver", QVariant());
    QMetaObject::invokeMethod(controller, "fill", Q_ARG(QVariant, QVariant(paths)));
    controller->setProperty("resolver", QVariant::fromValue<QObject*>(resolver));
    Run run = resolve(resolver, int(paths.size()),
                      [&] { QMetaObject::invokeMethod(controller, "resolvePending"); });
    QVariant labelled;
    QMetaObject::invokeMethod(controller, "labelledCount", Q_RETURN_ARG(QVariant, labelled));
    run.labelled = labelled.toInt();

    // The scene's share: its handler called for every row as the resolver's report calls it.
    const QVariant metaData = QVariantMap{{QStringLiteral("title"), QStringLiteral("Title")},
                                          {QStringLiteral("album"), QStringLiteral("Album")},
                                          {QStringLiteral("artist"), QStringLiteral("Artist")},
                                          {QStringLiteral("track"), 7}};
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < paths.size(); ++i) {
        QMetaObject::invokeMethod(controller, "onTrackMetaDataResolved", Q_ARG(QVariant, i),
                                  Q_ARG(QVariant, paths.at(i)), Q_ARG(QVariant, metaData));
    }
    run.handlerMs = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

double tracksPerSecond(int count, double ms)
{
    return ms > 0 ? count * 1000.0 / ms : 0;
}

QList<double> field(const QList<Run>& runs, double Run::*member)
{
    QList<double> values;
    for (const Run& run : runs)
        values.append(run.*member);
    return values;
}

double medianStall(const QList<Run>& runs)
{
    QList<double> values;
    for (const Run& run : runs)
        values.append(double(run.stallMs));
    return bench::median(values);
}

QVariantList makeSmallSet(const QString& folder, bool audio, int count)
{
    QDir().mkpath(folder);
    QVariantList entries;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
        if (audio) {
            AudioFixtures::write(path, AudioFixtures::Format::Mp3Id3v2, {});
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray("not audio at all, only words\n").repeated(20));
        }
        entries.append(
            QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("type"), QStringLiteral("file")}});
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = bench::smokeRun(argc, argv);
    const int first = smoke ? 2 : 1;
    const int count = argc > first ? qMax(1, QByteArray(argv[first]).toInt()) : (smoke ? 40 : 100000);
    const int rounds = argc > first + 1 ? qMax(1, QByteArray(argv[first + 1]).toInt()) : (smoke ? 1 : 3);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    QTemporaryDir sandbox;
    QDir(sandbox.path()).mkpath(QStringLiteral("app/native/assets"));
    QFile qml(sandbox.filePath(QStringLiteral("app/native/assets/main.qml")));
    qml.open(QIODevice::WriteOnly);
    qml.write("import bb.cascades 1.0\nPage {}\n");
    qml.close();
    QDir::setCurrent(sandbox.path());

    Settings settings(nullptr);
    TheApp app(argc, argv, &settings);
    auto* ui = new ApplicationUI(&app);
    auto* resolver = qobject_cast<TrackMetaDataResolver*>(ui->trackMetaDataResolver().value<QObject*>());

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray(Document).replace("ASSETS", VINDREL_ASSETS_DIR), QUrl());
    QScopedPointer<QObject> controller(component.create());
    if (!controller) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }

    const QString root =
        smoke ? sandbox.filePath(QStringLiteral("tagged")) : QStringLiteral("/tmp/vindrel-bench-tagged");
    std::printf("preparing %d tagged MP3 files in %s ...\n", count, qPrintable(root));
    std::fflush(stdout);
    const QStringList paths = bench::makeTaggedTree(root, count);
    if (paths.size() != count) {
        std::printf("cannot write the files\n");
        return 1;
    }
    const QVariantList entries = entriesFor(paths);
    const QString log = sandbox.filePath(QStringLiteral("log"));

    plainLoop(paths); // the page cache holds every file from here on, for every run
    QList<Run> plain, alone, scene;
    QList<double> idle;
    for (int round = 0; round < rounds; ++round) {
        idle.append(double(idleStallMs(smoke ? 100 : 1000)));
        plain.append(plainLoop(paths));
        {
            LogToFile toFile(log);
            alone.append(resolve(resolver, count, [&] { resolver->enqueue(entries); }));
        }
        {
            LogToFile toFile(log);
            scene.append(throughScene(controller.data(), resolver, paths));
        }
        std::printf(
            "round %d: plain TagLib %.0f ms, resolver alone %.0f ms (longest stall %lld ms), "
            "scene %.0f ms (longest stall %lld ms, hand-over %.0f ms, handler %.0f ms), %d rows labelled; "
            "idle loop's longest stall %.0f ms\n",
            round + 1, plain.last().ms, alone.last().ms, static_cast<long long>(alone.last().stallMs),
            scene.last().ms, static_cast<long long>(scene.last().stallMs), scene.last().handOverMs,
            scene.last().handlerMs, scene.last().labelled, idle.last());
        std::fflush(stdout);
    }

    const double plainMs = bench::median(field(plain, &Run::ms));
    const double aloneMs = bench::median(field(alone, &Run::ms));
    const double sceneMs = bench::median(field(scene, &Run::ms));
    const double handOverMs = bench::median(field(scene, &Run::handOverMs));
    const double stallMs = medianStall(scene);
    const double idleMs = bench::median(idle);
    const double handlerMs = bench::median(field(scene, &Run::handlerMs));
    const double plainRate = tracksPerSecond(count, plainMs);
    const double sceneRate = tracksPerSecond(count, sceneMs);
    // The goal is 8,000 tracks/s where TagLib alone reads 9,000/s: the player keeps up with
    // 8/9 of the plain loop, whatever this machine's speed is at the moment.
    const bool rateMet = sceneRate >= 8000 || (plainRate > 0 && sceneRate >= plainRate * 8 / 9);
    std::printf("\n%d files, median of %d rounds\n", count, rounds);
    std::printf("| what | measured | reference | goal | met |\n|---|---|---|---|---|\n");
    std::printf(
        "| every row labelled from its tags | %.0f tracks/s (%.2f s) | plain TagLib loop %.0f tracks/s "
        "(%.2f s, %.2fx the time) | >= 8,000 tracks/s (8/9 of the loop) | %s |\n",
        sceneRate, sceneMs / 1000, plainRate, plainMs / 1000, plainMs > 0 ? sceneMs / plainMs : 0.0,
        rateMet ? "met" : "NOT met");
    std::printf(
        "| longest main-thread stall while labelling | %.0f ms | idle loop %.0f ms | <= 50 ms | %s |\n",
        stallMs, idleMs, stallMs <= 50 ? "met" : "NOT met");
    std::printf("| the scene's hand-over of the whole list to the resolver | %.0f ms | - | <= 50 ms | %s |\n",
                handOverMs, handOverMs <= 50 ? "met" : "NOT met");
    // Where the time goes: the resolver and the player without the scene, and the scene's share.
    std::printf(
        "resolver alone: %.0f tracks/s (its enqueue of the whole list %.1f ms); the scene's handler takes "
        "%.1f us a row (%.0f%% of the time)\n",
        tracksPerSecond(count, aloneMs), bench::median(field(alone, &Run::handOverMs)),
        handlerMs * 1000 / count, sceneMs > 0 ? 100 * handlerMs / sceneMs : 0.0);

    bool measured = sceneMs > 0 && aloneMs > 0 && plainMs > 0;
    for (const Run& run : scene + alone)
        measured = measured && run.labelled == count;
    for (const Run& run : plain)
        measured = measured && run.labelled == count;

    // Files the player cannot label: untagged ones are named after their file, text files are
    // refused before the helper is asked.
    const int small = smoke ? 20 : 2000;
    for (const bool audio : {true, false}) {
        const QVariantList set = makeSmallSet(
            sandbox.filePath(audio ? QStringLiteral("untitled") : QStringLiteral("notaudio")), audio, small);
        Run run;
        {
            LogToFile toFile(log);
            run = resolve(resolver, small, [&] { resolver->enqueue(set); });
        }
        std::printf("%-9s %d files through the resolver: %.0f ms (%.0f files/s, %d with metadata)\n",
                    audio ? "untagged" : "text", small, run.ms, tracksPerSecond(small, run.ms), run.labelled);
        measured = measured && run.ms > 0 && run.labelled == (audio ? small : 0);
    }

    controller.reset();
    delete ui;
    if (!measured)
        std::printf("measured nothing: a row was left without its label\n");
    return measured ? 0 : 1;
}
