// Decodes an hour of FLAC (by default) as fast as it goes to a sink that discards it, through
// AudioEngine and through a plain gst-launch-1.0 playbin, and prints the CPU time of each
// and their ratio. Usage: bench_playback [minutes]
#include "benchcommon.h"
#include "benchpipeline.h"

#include <bb/multimedia/AudioEngine>

#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using bb::multimedia::AudioEngine;

namespace {

bool makeFlac(const QString& path, int minutes)
{
    // One buffer a second of a two-channel tone.
    const QString description =
        QStringLiteral("audiotestsrc wave=sine freq=440 samplesperbuffer=44100 num-buffers=%1 "
                       "! audio/x-raw,rate=44100,channels=2 ! flacenc ! filesink location=\"%2\"")
            .arg(minutes * 60)
            .arg(path);
    return bench::runPipeline(description);
}

// CPU seconds of this process while the engine plays the file to its end.
double viaEngine(const QUrl& url)
{
    AudioEngine engine;
    QEventLoop loop;
    QObject::connect(&engine, &AudioEngine::mediaStatusChanged, &loop,
                     [&loop](AudioEngine::MediaStatus status) {
                         if (status == AudioEngine::EndOfMedia || status == AudioEngine::InvalidMedia)
                             loop.quit();
                     });
    const double before = bench::cpuSeconds(RUSAGE_SELF);
    engine.setSource(url);
    engine.play();
    loop.exec();
    if (engine.mediaStatus() != AudioEngine::EndOfMedia)
        return -1;
    return bench::cpuSeconds(RUSAGE_SELF) - before;
}

// CPU seconds of a gst-launch-1.0 playbin child playing the file to its end.
double viaGstLaunch(const QUrl& url)
{
    const double before = bench::cpuSeconds(RUSAGE_CHILDREN);
    QProcess launch;
    launch.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-q"), QStringLiteral("playbin"), QStringLiteral("uri=") + url.toString(),
                  QStringLiteral("audio-sink=fakesink sync=false")});
    if (!launch.waitForFinished(-1) || launch.exitCode() != 0)
        return -1;
    return bench::cpuSeconds(RUSAGE_CHILDREN) - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 60;
    gst_init(nullptr, nullptr);
    qputenv("VINDREL_AUDIO_SINK", "fakesink sync=false");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.flac"));
    std::printf("encoding %d minutes of FLAC...\n", minutes);
    std::fflush(stdout);
    if (!dir.isValid() || !makeFlac(path, minutes)) {
        std::fprintf(stderr, "could not make the test file\n");
        return 1;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    QList<double> engine, reference;
    for (int run = 0; run < 3; ++run) {
        reference.append(viaGstLaunch(url));
        engine.append(viaEngine(url));
        std::printf("run %d: engine %.2f s CPU, gst-launch playbin %.2f s CPU\n", run + 1, engine.last(),
                    reference.last());
        std::fflush(stdout);
        if (engine.last() < 0 || reference.last() < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
    }
    const double ours = bench::median(engine), theirs = bench::median(reference);
    std::printf("median CPU time for %d minutes: engine %.2f s, gst-launch playbin %.2f s, ratio %.3f "
                "(target at most 1.1)\n",
                minutes, ours, theirs, ours / theirs);
    return 0;
}
