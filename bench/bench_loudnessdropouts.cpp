// No sample dropped while the loudness is measured: a continuous two-tone signal, cut into
// PIECES files joined without a gap, plays through a private PulseAudio server's null sink
// while the loudness scanner measures FILES other files; the sink's monitor is recorded with
// parec and every sample of the recording is checked against the tone (a sine's next sample
// follows from the two before it), so a dropout, a skip or a repeat anywhere shows as a break.
// The same signal plays first alone, in the same run, as the reference: the breaks a loaded
// machine causes by itself.
//   bench_loudnessdropouts [--files FILES] [--seconds SECONDS] [--pieces PIECES] [--normal]
//                          (defaults 300, 30 and 6; --normal measures in an ordinary thread
//                          instead of the idle priority the player uses, to press harder)
//   bench_loudnessdropouts --smoke   (20 files, 4 s in 2 pieces; exits 0 without PulseAudio)
#include "benchcommon.h"
#include "player/loudnessscanner.h"
#include "player/tracklistmodel.h"
#include "signalfiles.h"

#include <bb/multimedia/AudioEngine>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

using bb::multimedia::AudioEngine;
using SignalFiles::Pcm;

namespace {

constexpr int Rate = 44100;
constexpr double LeftHz = 440.0;
constexpr double RightHz = 660.0;
// A sample further than this from what the tone predicts is a break (the tone's amplitude is
// 12,000; rounding leaves a residue of a few units).
constexpr int BreakThreshold = 200;

void runFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

bool runUntil(const std::function<bool()>& done, int limit)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A private PulseAudio daemon with one null sink, "out"; ended with this object (or the process).
class Server
{
public:
    explicit Server(const QString& dir) : m_dir(dir) {}
    ~Server()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000))
            m_daemon.kill();
        m_daemon.waitForFinished();
    }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir + QStringLiteral("/state"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setStandardOutputFile(m_dir + QStringLiteral("/daemon.log"));
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.setChildProcessModifier([]() { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_daemon.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket(),
             QStringLiteral("--load=module-null-sink sink_name=out rate=%1").arg(Rate)});
        if (!m_daemon.waitForStarted())
            return false;
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired(); m_daemon.waitForFinished(100)) {
            if (m_daemon.state() != QProcess::Running)
                return false;
            if (run(QStringLiteral("pactl"), {QStringLiteral("-s"), address(), QStringLiteral("info")}))
                return true;
        }
        return false;
    }
    QString address() const { return QStringLiteral("unix:") + socket(); }

private:
    QString socket() const { return m_dir + QStringLiteral("/native"); }
    QString m_dir;
    QProcess m_daemon;
};

// Frames where the recording leaves the tone, in the sounding part [from, to): each break is
// counted once, however many samples it spoils.
QList<int> breaks(const Pcm& pcm, int from, int to)
{
    QList<int> found;
    const double k[2] = {2 * std::cos(2 * M_PI * LeftHz / pcm.rate),
                         2 * std::cos(2 * M_PI * RightHz / pcm.rate)};
    for (int i = from + 2; i < to; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double predicted = k[c] * pcm.samples.at(2 * (i - 1) + c) - pcm.samples.at(2 * (i - 2) + c);
            if (std::abs(pcm.samples.at(2 * i + c) - predicted) > BreakThreshold) {
                if (found.isEmpty() || i - found.last() > Rate / 100)
                    found.append(i);
                break;
            }
        }
    }
    return found;
}

// One play of the signal, recorded.
struct Playing
{
    bool ok = false;
    double heard = 0;     // s, from the first sound to the last
    QList<double> breaks; // s into the sound
    int measured = 0;     // files the scanner measured meanwhile
    double cpu = 0;       // the process's CPU time meanwhile, s
};

// Plays the pieces one after the other, joined without a gap, with the sink's monitor
// recorded; the scanner, when given, is measuring from before the first sample.
Playing play(const Server& server, const QList<QUrl>& played, int seconds, LoudnessScanner* scanner)
{
    Playing result;
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("out.raw"));
    QProcess recorder;
    recorder.setStandardOutputFile(raw);
    recorder.setChildProcessModifier([]() { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("-s"), server.address(), QStringLiteral("-d"),
                    QStringLiteral("out.monitor"), QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=%1").arg(Rate), QStringLiteral("--channels=2"),
                    QStringLiteral("--latency-msec=20")});
    if (!recorder.waitForStarted() || !runUntil([&] { return QFileInfo(raw).size() > 0; }, 30000)) {
        std::fprintf(stderr, "parec records nothing\n");
        return result;
    }
    int measured = 0;
    if (scanner) {
        QObject::connect(scanner, &LoudnessScanner::analysed, &recorder, [&] { ++measured; });
        runUntil([&] { return scanner->busy(); }, 30000);
    }
    AudioEngine engine;
    engine.setReplayGainMode(AudioEngine::ReplayGainOff);
    engine.setVolume(1.0);
    int next = 1;
    QObject::connect(&engine, &AudioEngine::advanced, [&] {
        if (++next < played.size())
            engine.setNextSource(played.at(next));
    });
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    engine.setSource(played.first());
    if (played.size() > 1)
        engine.setNextSource(played.at(1));
    engine.play();
    const bool ended = runUntil(
        [&] {
            return engine.mediaStatus() == AudioEngine::EndOfMedia || engine.error() != AudioEngine::NoError;
        },
        seconds * 1000 * 4 + 60000);
    result.measured = measured;
    result.cpu = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore;
    // The end of the signal may still be on its way through the server.
    runFor(1000);
    recorder.terminate();
    recorder.waitForFinished(10000);
    if (!ended || engine.error() != AudioEngine::NoError) {
        std::fprintf(stderr, "the signal did not play to its end: %s\n", qPrintable(engine.errorString()));
        return result;
    }
    const Pcm recorded = SignalFiles::readRaw(raw, Rate);
    int first = -1, last = -1;
    for (int i = 0; i < recorded.frames(); ++i) {
        if (qAbs(int(recorded.samples.at(2 * i))) > 1000 ||
            qAbs(int(recorded.samples.at(2 * i + 1))) > 1000) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0) {
        std::fprintf(stderr, "nothing was heard\n");
        return result;
    }
    // The tone starts and stops at full strength: its own edges are no breaks.
    for (const int at : breaks(recorded, first + 2, last - 2))
        result.breaks.append(double(at - first) / Rate);
    result.heard = double(last - first + 1) / Rate;
    result.ok = true;
    return result;
}

void print(const QString& what, const Playing& playing, int seconds)
{
    // The end of the recording is the tone's own end; what is missing is missing at its start.
    std::printf("  %s: heard %.3f s of the %d s (the first %.0f ms missing at the start of play), "
                "process CPU %.1f s; breaks in the signal: %lld",
                qPrintable(what), playing.heard, seconds, (seconds - playing.heard) * 1000, playing.cpu,
                qint64(playing.breaks.size()));
    for (int i = 0; i < qMin<qsizetype>(playing.breaks.size(), 10); ++i)
        std::printf("%s%.3f s", i == 0 ? " at " : ", ", playing.breaks.at(i));
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    const int files = smoke ? 20 : bench::intOption(argc, argv, "--files", 300);
    const int seconds = smoke ? 4 : bench::intOption(argc, argv, "--seconds", 30);
    const int pieces = smoke ? 2 : qMax(1, bench::intOption(argc, argv, "--pieces", 6));
    bool normal = false;
    for (int i = 1; i < argc; ++i)
        normal = normal || QByteArray(argv[i]) == "--normal";
    for (const char* program : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            std::printf("%s is not installed: nothing measured\n", program);
            return smoke ? 0 : 1;
        }
    }
    QTemporaryDir dir(QStringLiteral("/tmp/drop-XXXXXX")); // a short path: a socket's is limited
    Server server(dir.path());
    if (!dir.isValid() || !server.start()) {
        std::fprintf(stderr, "the private PulseAudio server does not start\n");
        return 1;
    }
    qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    qunsetenv("VINDREL_AUDIO_SINK");

    // The signal, cut into pieces that join without a gap, and the files to measure.
    const Pcm tone = SignalFiles::tone(Rate * seconds, Rate, LeftHz, RightHz);
    QList<QUrl> played;
    const int step = tone.frames() / pieces;
    for (int p = 0; p < pieces; ++p) {
        const QString path = dir.filePath(QStringLiteral("piece%1.wav").arg(p));
        const int count = p == pieces - 1 ? tone.frames() - p * step : step;
        if (!SignalFiles::writeWav(path, tone.slice(p * step, count)))
            return 1;
        played.append(QUrl::fromLocalFile(path));
    }
    const QString sample = dir.filePath(QStringLiteral("sample.flac"));
    QString error;
    if (!SignalFiles::writeWav(dir.filePath(QStringLiteral("sample.wav")),
                               SignalFiles::tone(Rate * 10, Rate)) ||
        !SignalFiles::encode(dir.filePath(QStringLiteral("sample.wav")), sample, QStringLiteral("flacenc"),
                             &error)) {
        std::fprintf(stderr, "cannot make the files to measure: %s\n", qPrintable(error));
        return 1;
    }
    TrackListModel model;
    model.open(dir.filePath(QStringLiteral("library.db")));
    QDir().mkpath(dir.filePath(QStringLiteral("measure")));
    for (int i = 0; i < files; ++i) {
        const QString path = dir.filePath(QStringLiteral("measure/%1.flac").arg(i, 4, 10, QLatin1Char('0')));
        QFile::copy(sample, path);
        model.append(QVariant(QVariantList{QVariantMap{{QStringLiteral("path"), path}}}));
        model.setLabels(i, QVariantMap{{QStringLiteral("title"), QString::number(i)}});
    }
    model.flush();

    const Playing reference = play(server, played, seconds, nullptr);
    LoudnessScanner scanner(nullptr, normal ? QThread::NormalPriority : QThread::IdlePriority);
    scanner.setModel(&model);
    const Playing measuring = play(server, played, seconds, &scanner);
    if (!reference.ok || !measuring.ok)
        return 1;
    std::printf("%d s of tone in %d files joined without a gap, played through a PulseAudio null sink "
                "(load average %.1f):\n",
                seconds, pieces, bench::loadAverage());
    print(QStringLiteral("alone"), reference, seconds);
    print(QStringLiteral("while the loudness of %1 files is measured (%2 priority; %3 measured meanwhile)")
              .arg(files)
              .arg(QLatin1String(normal ? "normal" : "idle"))
              .arg(measuring.measured),
          measuring, seconds);
    std::printf("  no dropped samples while measuring: %s\n",
                measuring.breaks.size() <= reference.breaks.size() ? "met (none beyond the run alone)"
                                                                   : "NOT met");
    return 0;
}
