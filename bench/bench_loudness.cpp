// Measures the loudness of FLAC and MP3 files as the player does in the background, and runs a
// plain "gst-launch-1.0 filesrc ! decodebin ! audioconvert ! rganalysis ! fakesink" over the
// same files in the same run; prints the CPU time of both, their speed ratio and the speed of
// the measuring against real time per core (one core: the measuring uses one at a time).
// Usage: bench_loudness [FILES [MINUTES]]   (per format; 4 files of 3 minutes by default)
//        bench_loudness --smoke             (1 file of 10 s; fails when nothing was measured)
#include "benchcommon.h"
#include "benchpipeline.h"
#include "player/loudnessanalyser.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

const int Rounds = 3;

// Pink noise, a different seed-free stretch per file: closer to music than a tone for the
// decoders, which spend little on a pure tone.
bool makeFile(const QString& path, const QString& encoder, double seconds)
{
    return bench::runPipeline(
        QStringLiteral("audiotestsrc wave=pink-noise volume=0.3 samplesperbuffer=4410 num-buffers=%1 ! "
                       "audio/x-raw,format=S16LE,rate=44100,channels=2 ! %2 ! filesink location=\"%3\"")
            .arg(qRound(seconds * 10))
            .arg(encoder, path));
}

struct Figures
{
    double cpu = 0;
    double wall = 0;
};

// CPU seconds of this process (the analysis's threads included) over all files.
Figures analyse(const QStringList& files, double* loudness)
{
    LoudnessAnalyser analyser;
    QElapsedTimer wall;
    wall.start();
    const double before = bench::cpuSeconds(RUSAGE_SELF);
    for (const QString& file : files) {
        const LoudnessAnalyser::Result result = analyser.analyse(file);
        if (result.status != LoudnessAnalyser::Result::Measured)
            return Figures{-1, -1};
        *loudness = result.loudness;
    }
    return Figures{bench::cpuSeconds(RUSAGE_SELF) - before, wall.elapsed() / 1000.0};
}

// CPU seconds of gst-launch-1.0 run once per file, and what it takes to start and end one
// that does nothing (taken off in the corrected ratio).
Figures launch(const QStringList& files, const QStringList& pipelineFor)
{
    QElapsedTimer wall;
    wall.start();
    const double before = bench::cpuSeconds(RUSAGE_CHILDREN);
    for (const QString& file : files) {
        QStringList arguments{QStringLiteral("-q")};
        for (const QString& word : pipelineFor)
            arguments.append(word == QLatin1String("FILE") ? QStringLiteral("location=%1").arg(file) : word);
        QProcess process;
        process.start(QStringLiteral("gst-launch-1.0"), arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            return Figures{-1, -1};
    }
    return Figures{bench::cpuSeconds(RUSAGE_CHILDREN) - before, wall.elapsed() / 1000.0};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    gst_init(&argc, &argv);
    const QStringList args = app.arguments().mid(1);
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    const int count = smoke ? 1 : qMax(1, args.value(0, QStringLiteral("4")).toInt());
    const double seconds = smoke ? 10.0 : qMax(0.1, args.value(1, QStringLiteral("3")).toDouble()) * 60.0;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QStringList rganalysis{QStringLiteral("filesrc"), QStringLiteral("FILE"),
                                 QStringLiteral("!"),       QStringLiteral("decodebin"),
                                 QStringLiteral("!"),       QStringLiteral("audioconvert"),
                                 QStringLiteral("!"),       QStringLiteral("rganalysis"),
                                 QStringLiteral("!"),       QStringLiteral("fakesink")};
    const QStringList idle{QStringLiteral("fakesrc"), QStringLiteral("num-buffers=1"), QStringLiteral("!"),
                           QStringLiteral("fakesink")};
    const struct
    {
        const char* name;
        const char* encoder;
        const char* suffix;
    } formats[] = {{"FLAC", "flacenc", "flac"}, {"MP3", "lamemp3enc target=bitrate bitrate=256", "mp3"}};

    std::printf("%d file(s) of %.0f s per format, %d rounds, medians\n", count, seconds, smoke ? 1 : Rounds);
    std::printf("%-5s %12s %12s %12s %10s %10s %12s\n", "", "measure CPU", "rgan. CPU", "rg. start", "ratio",
                "ratio*", "x real time");
    bool ok = true;
    for (const auto& format : formats) {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString file =
                dir.filePath(QStringLiteral("%1.%2").arg(i).arg(QLatin1String(format.suffix)));
            if (!makeFile(file, QLatin1String(format.encoder), seconds)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            files.append(file);
        }
        QList<double> ours, theirs, starts;
        double loudness = 0;
        for (int round = 0; round < (smoke ? 1 : Rounds); ++round) {
            const Figures measured = analyse(files, &loudness);
            const Figures reference = launch(files, rganalysis);
            const Figures started = launch(QStringList(files.size(), QString()), idle);
            if (measured.cpu <= 0 || reference.cpu < 0 || started.cpu < 0) {
                std::fprintf(stderr, "%s: a run failed\n", format.name);
                ok = false;
                break;
            }
            ours.push_back(measured.cpu);
            theirs.push_back(reference.cpu);
            starts.push_back(started.cpu);
        }
        if (!ok)
            break;
        const double our = bench::median(ours), their = bench::median(theirs), start = bench::median(starts);
        // ratio: speed against gst-launch as it is; ratio*: without what starting it costs.
        std::printf("%-5s %11.2fs %11.2fs %11.2fs %10.2f %10.2f %11.0fx   (last file at %.1f LUFS)\n",
                    format.name, our, their, start, their / our, (their - start) / our, seconds * count / our,
                    loudness);
    }
    return ok ? 0 : 1;
}
