// The playback engine on a real PulseAudio server: a private daemon with two null sinks,
// whose monitors are recorded with parec while the engine plays a tone. A sound server's sink
// has a volume of its own, which the capture outputs of the other engine tests lack; what
// is heard must follow the engine's volume and ReplayGain there just the same.
#include "gstleaks.h"
#include "logcapture.h"
#include "signalfiles.h"
#include "testoutputs.h"

#include <bb/multimedia/AudioEngine>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

#include <signal.h>
#include <sys/prctl.h>

using bb::multimedia::AudioEngine;
using SignalFiles::Pcm;

namespace {
const int Timeout = 30000;
const int Rate = 44100;
// The sinks: the first one loaded is the server's default.
const char* const DefaultSink = "speakers";
const char* const DeviceSink = "dac";
const char* const DeviceName = "USB-DAC";
// The lines of the daemon's log shown when it ended by itself.
const int LogLinesShown = 12;

// A private PulseAudio daemon in a folder of its own, with two null sinks. Stopped when it
// goes, and by the kernel should the test die first.
//
// Its clients' sound reaches it through the socket, not through shared memory: PulseAudio 16
// aborts now and then under load as it frees a block a client shared with it ("Assertion
// 'pa_atomic_load(&b->pool->stat.n_imported) > 0' failed" in memblock.c, after "Cannot send
// block reference with non-registered memfd ID"), and the test then lost the server in the
// middle of a row: the engine's output found the socket refused and the recordings stopped.
class PulseServer
{
public:
    ~PulseServer() { stop(); }

    bool start()
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        for (const QString& program :
             {QStringLiteral("pulseaudio"), QStringLiteral("pactl"), QStringLiteral("parec")}) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                m_error = program + QStringLiteral(" is not installed");
                return false;
            }
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        m_daemon.setProcessEnvironment(env);
        // Left behind by a daemon that was killed.
        QFile::remove(socket());
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // One log across restarts: what ended the last daemon stays readable.
        m_daemon.setStandardOutputFile(m_dir.filePath(QStringLiteral("daemon.log")), QIODevice::Append);
        m_daemon.setChildProcessModifier([]() { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const auto nullSink = [](const char* name, const char* description) {
            return QStringLiteral(
                       "--load=module-null-sink sink_name=%1 sink_properties=device.description=%2")
                .arg(QLatin1String(name), QLatin1String(description));
        };
        m_ended = false;
        m_daemon.start(
            daemon,
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket(),
             nullSink(DefaultSink, "Speakers"), nullSink(DeviceSink, DeviceName)});
        if (!m_daemon.waitForStarted()) {
            m_error = QStringLiteral("pulseaudio does not start: ") + m_daemon.errorString();
            return false;
        }
        // Ready once it answers.
        for (QDeadlineTimer deadline(Timeout); !deadline.hasExpired();) {
            if (m_daemon.state() != QProcess::Running)
                break;
            if (pactl({QStringLiteral("info")}))
                return true;
            m_daemon.waitForFinished(100);
        }
        m_error = QStringLiteral("pulseaudio does not answer: ") + log();
        stop();
        return false;
    }

    // As a crash would end it; start() brings it back on the same socket.
    void kill()
    {
        m_ended = true;
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_ended = true;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

    bool running() const { return m_daemon.state() == QProcess::Running; }
    // Why the daemon is gone when it ended by itself, with the end of its log; empty while it
    // runs or after the test ended it.
    QString endedByItself() const
    {
        if (running() || m_ended)
            return QString();
        const QString how = m_daemon.exitStatus() == QProcess::CrashExit
                                ? QStringLiteral("crashed")
                                : QStringLiteral("exited with %1").arg(m_daemon.exitCode());
        const QStringList lines = log().trimmed().split(QLatin1Char('\n'));
        return QStringLiteral("pulseaudio %1 by itself; its log ends:\n").arg(how) +
               lines.mid(qMax(0, lines.size() - LogLinesShown)).join(QLatin1Char('\n'));
    }
    QString server() const { return QStringLiteral("unix:") + socket(); }
    QString errorString() const { return m_error; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Runs pactl against this server; true when it succeeds.
    bool pactl(const QStringList& arguments) const
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), server()} + arguments);
        return process.waitForFinished(Timeout) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

private:
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }
    QString log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("daemon.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/pulse-XXXXXX")}; // a short path: a socket's is limited
    QProcess m_daemon;
    bool m_ended = true; // by the test, or not started
    QString m_error;
};

// Records a sink's monitor to a file, as S16LE stereo at Rate.
class Recorder
{
public:
    Recorder(const PulseServer& server, const QString& sink)
        : m_path(server.filePath(sink + QStringLiteral(".raw")))
    {
        QFile::remove(m_path);
        m_process.setStandardOutputFile(m_path);
        m_process.setChildProcessModifier([]() { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("-s"), server.server(), QStringLiteral("-d"),
                         sink + QStringLiteral(".monitor"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=%1").arg(Rate), QStringLiteral("--channels=2"),
                         QStringLiteral("--latency-msec=20"),
                         QStringLiteral("--client-name=recorder-") + sink});
    }
    ~Recorder() { stop(); }

    bool started() { return m_process.waitForStarted(); }
    qint64 recordedFrames() const { return QFileInfo(m_path).size() / 4; }

    Pcm stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
        return SignalFiles::readRaw(m_path, Rate);
    }

private:
    QString m_path;
    QProcess m_process;
};

// The loudness of frames [from, to), in dB relative to full scale.
double rmsDb(const Pcm& pcm, int from, int to)
{
    double sum = 0;
    for (int i = from * pcm.channels; i < to * pcm.channels; ++i)
        sum += double(pcm.samples.at(i)) * pcm.samples.at(i);
    return 10 * std::log10(sum / ((to - from) * pcm.channels) / (32768.0 * 32768.0));
}

// The level of the steady tone in frames [from, to), in dB relative to full scale: the median
// of its 50 ms stretches. A loaded machine may starve the output for a moment, which the
// server fills with silence; that is a dropout, not a level, and a stretch or two with one
// moves the median by nothing. 50 ms hold whole periods of the test tone (440 and 660 Hz),
// so every stretch of it has exactly its level.
double steadyDb(const Pcm& pcm, int from, int to)
{
    const int stretch = pcm.rate / 20;
    QVector<double> levels;
    for (int at = from; at + stretch <= to; at += stretch)
        levels.append(rmsDb(pcm, at, at + stretch));
    if (levels.isEmpty())
        return -INFINITY;
    std::sort(levels.begin(), levels.end());
    return levels.at(levels.size() / 2);
}

// The frames of a recording between its first and last sample louder than the threshold;
// {0, 0} for a recording with none.
QPair<int, int> soundingPart(const Pcm& pcm, int threshold)
{
    int first = -1, last = -1;
    for (int i = 0; i < int(pcm.samples.size()); ++i) {
        if (qAbs(int(pcm.samples.at(i))) > threshold) {
            if (first < 0)
                first = i / pcm.channels;
            last = i / pcm.channels;
        }
    }
    return first < 0 ? qMakePair(0, 0) : qMakePair(first, last + 1);
}

int loudest(const Pcm& pcm)
{
    int peak = 0;
    for (const qint16 sample : pcm.samples)
        peak = qMax(peak, qAbs(int(sample)));
    return peak;
}

} // namespace

class TestPulseOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listsTheServersSinks();
    void playsAtTheEnginesLevel_data();
    void playsAtTheEnginesLevel();
    void waitsForTheServerAndPlaysOn_data();
    void waitsForTheServerAndPlaysOn();

private:
    std::unique_ptr<PulseServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPulseOutput::initTestCase()
{
    qunsetenv("VINDREL_AUDIO_SINK");
    m_server = std::make_unique<PulseServer>();
    if (!m_server->start())
        QSKIP(qPrintable(QStringLiteral("no PulseAudio server to test against: ") + m_server->errorString()));
    // The engine's sinks and device monitor reach this server only.
    qputenv("PULSE_SERVER", m_server->server().toLocal8Bit());
}

void TestPulseOutput::cleanupTestCase()
{
    m_server.reset();
}

void TestPulseOutput::init()
{
    // A test that killed it and failed before bringing it back leaves it to the next one.
    if (!m_server->running())
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPulseOutput::cleanup()
{
    // A server gone by itself explains whatever the test saw after it went.
    const QString ended = m_server->endedByItself();
    if (!ended.isEmpty())
        QFAIL(qPrintable(ended));
}

void TestPulseOutput::listsTheServersSinks()
{
    AudioEngine engine;
    QTRY_VERIFY_WITH_TIMEOUT(
        !TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName)).isEmpty(), Timeout);
    QCOMPARE(engine.outputDevices().first().toMap().value(QStringLiteral("id")).toString(),
             QStringLiteral("default"));
    // Shown by their descriptions, known by the names the server gives the sinks (so that a
    // choice holds from one start to the next).
    QCOMPARE(TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName)),
             QStringLiteral("pulsedeviceprovider:") + QLatin1String(DeviceSink));
    QCOMPARE(TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("Speakers")),
             QStringLiteral("pulsedeviceprovider:") + QLatin1String(DefaultSink));
}

void TestPulseOutput::playsAtTheEnginesLevel_data()
{
    QTest::addColumn<bool>("chosenDevice");
    QTest::addColumn<double>("volume");
    QTest::addColumn<QString>("trackGain"); // a ReplayGain tag, or none
    QTest::addColumn<QString>("when");      // when the volume is set and what plays before
    QTest::addColumn<double>("expectedDb");
    for (const bool chosen : {false, true}) {
        const char* const output = chosen ? "chosen device" : "default output";
        QTest::addRow("%s, volume 1", output) << chosen << 1.0 << QString() << "before" << 0.0;
        QTest::addRow("%s, volume 0.5", output) << chosen << 0.5 << QString() << "before" << -6.02;
        QTest::addRow("%s, track gain -6 dB", output)
            << chosen << 1.0 << QStringLiteral("-6.00 dB") << "before" << -6.0;
        QTest::addRow("%s, volume 0.5, track gain -6 dB", output)
            << chosen << 0.5 << QStringLiteral("-6.00 dB") << "before" << -12.02;
        QTest::addRow("%s, volume 0.5 while playing", output)
            << chosen << 0.5 << QString() << "playing" << -6.02;
        QTest::addRow("%s, volume 0.5, another source", output)
            << chosen << 0.5 << QString() << "another source" << -6.02;
        QTest::addRow("%s, volume 0.5, joined", output) << chosen << 0.5 << QString() << "joined" << -6.02;
        QTest::addRow("%s, volume 0.5, played again", output)
            << chosen << 0.5 << QString() << "again" << -6.02;
    }
    QTest::addRow("volume 0.5, device chosen while playing") << true << 0.5 << QString() << "switch" << -6.02;
}

void TestPulseOutput::playsAtTheEnginesLevel()
{
    QFETCH(bool, chosenDevice);
    QFETCH(double, volume);
    QFETCH(QString, trackGain);
    QFETCH(QString, when);
    QFETCH(double, expectedDb);
    const Pcm tone = SignalFiles::tone(Rate * 2, Rate);
    const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
    QVERIFY(SignalFiles::writeWav(wav, tone));
    SignalFiles::Tags tags;
    if (!trackGain.isEmpty())
        tags.comments = QStringList{QStringLiteral("REPLAYGAIN_TRACK_GAIN=") + trackGain};
    const QString path = m_dir->filePath(QStringLiteral("tone.flac"));
    QString error;
    QVERIFY2(SignalFiles::encodeTagged(wav, path, QStringLiteral("flacenc"), tags, &error),
             qPrintable(error));
    const QUrl first = QUrl::fromLocalFile(wav);
    const QUrl measured = QUrl::fromLocalFile(path);

    AudioEngine engine;
    if (when != QLatin1String("playing"))
        engine.setVolume(volume);
    QTRY_VERIFY_WITH_TIMEOUT(
        !TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName)).isEmpty(), Timeout);
    const QString id = TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName));
    if (chosenDevice && when != QLatin1String("switch")) {
        engine.setOutputDevice(id);
        QCOMPARE(engine.outputDevice(), id);
    }
    const QString heardOn = QLatin1String(chosenDevice ? DeviceSink : DefaultSink);
    const QString silentOn = QLatin1String(chosenDevice ? DefaultSink : DeviceSink);
    Recorder heard(*m_server, heardOn);
    Recorder silent(*m_server, silentOn);
    QVERIFY(heard.started());
    QVERIFY(silent.started());
    // Both recordings run before the first sample plays.
    QTRY_VERIFY_WITH_TIMEOUT(heard.recordedFrames() > 0 && silent.recordedFrames() > 0, Timeout);

    // What is measured is the last second of the tone file: by then the volume has been set,
    // and anything played before has ended.
    if (when == QLatin1String("another source") || when == QLatin1String("again")) {
        engine.setSource(when == QLatin1String("again") ? measured : first);
        engine.play();
        QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
        if (when == QLatin1String("again")) {
            engine.play();
        } else {
            engine.setSource(measured);
            engine.play();
        }
    } else if (when == QLatin1String("joined")) {
        QSignalSpy advanced(&engine, &AudioEngine::advanced);
        engine.setSource(first);
        engine.setNextSource(measured);
        engine.play();
        QVERIFY(advanced.wait(Timeout));
    } else {
        engine.setSource(measured);
        engine.play();
        if (when == QLatin1String("playing") || when == QLatin1String("switch")) {
            QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= 300, Timeout);
            if (when == QLatin1String("playing"))
                engine.setVolume(volume);
            else
                engine.setOutputDevice(id);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
    QCOMPARE(engine.error(), AudioEngine::NoError);
    QCOMPARE(engine.volume(), volume);
    QCOMPARE(engine.source(), measured);
    // The end of the tone may still be on its way through the server.
    const qint64 atEnd = heard.recordedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(heard.recordedFrames() > atEnd + Rate / 2, Timeout);

    const Pcm recorded = heard.stop();
    const auto part = soundingPart(recorded, 1000);
    // The last second, measured below, is sound. (Not necessarily all of the tone: on a machine
    // loaded far beyond its cores, samples that come too late to keep time are lost.)
    QVERIFY2(part.second - part.first > Rate,
             qPrintable(QStringLiteral("%1 frames sound").arg(part.second - part.first)));
    const int from = part.second - Rate, to = part.second - Rate / 5;
    const double level = steadyDb(recorded, from, to) - rmsDb(tone, Rate / 5, tone.frames() - Rate / 5);
    QVERIFY2(qAbs(level - expectedDb) < 0.1, qPrintable(QStringLiteral("%1 dB").arg(level)));
    // Not a sample louder than that level, the track's first ones included: a volume or gain
    // that came late at a stream start would be heard there. (Set while playing, the volume
    // is full at first.)
    if (when != QLatin1String("playing")) {
        const double allowed = loudest(tone) * std::pow(10.0, (expectedDb + 0.1) / 20) + 1;
        QVERIFY2(
            loudest(recorded) <= allowed,
            qPrintable(QStringLiteral("a sample at %1, %2 at most").arg(loudest(recorded)).arg(allowed)));
    }
    // Moved there while playing, the sound began on the default output.
    if (when != QLatin1String("switch"))
        QCOMPARE(loudest(silent.stop()), 0);
}

void TestPulseOutput::waitsForTheServerAndPlaysOn_data()
{
    QTest::addColumn<bool>("chosenDevice");
    QTest::addColumn<bool>("playing");
    QTest::addRow("default output, playing") << false << true;
    QTest::addRow("chosen device, playing") << true << true;
    QTest::addRow("default output, paused") << false << false;
}

// The sound server dies under the engine and comes back: that is the output's failure, not
// the track's. The engine holds the track where it was, says so, and goes on there once the
// server is back (playing only if it played).
void TestPulseOutput::waitsForTheServerAndPlaysOn()
{
    QFETCH(bool, chosenDevice);
    QFETCH(bool, playing);
    const Pcm tone = SignalFiles::tone(Rate * 4, Rate);
    const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
    QVERIFY(SignalFiles::writeWav(wav, tone));
    const QUrl source = QUrl::fromLocalFile(wav);

    LogCapture log;
    AudioEngine engine;
    if (chosenDevice) {
        QTRY_VERIFY_WITH_TIMEOUT(
            !TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName)).isEmpty(), Timeout);
        engine.setOutputDevice(TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName)));
        QVERIFY(engine.outputDevice() != QLatin1String("default"));
    }
    QSignalSpy errors(&engine, &AudioEngine::errorOccurred);
    QSignalSpy failures(&engine, &AudioEngine::outputFailed);
    QSignalSpy sources(&engine, &AudioEngine::sourceChanged);
    engine.setSource(source);
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= 1000, Timeout);
    if (!playing) {
        engine.pause();
        QCOMPARE(engine.playbackState(), AudioEngine::PausedState);
    }

    m_server->kill();
    if (playing) {
        QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, Timeout);
        QVERIFY(!engine.isOutputAvailable());
        QCOMPARE(engine.output(), QStringLiteral("none"));
        QVERIFY(!log.linesStartingWith(QStringLiteral("Sound output failed:")).isEmpty());
        if (chosenDevice)
            QCOMPARE(engine.outputDevice(), QStringLiteral("default"));
    }
    // Nothing is heard, so nothing plays: the track stays where it was, and it is still the
    // track.
    QCOMPARE(engine.playbackState(), AudioEngine::PausedState);
    QCOMPARE(engine.source(), source);
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::LoadedMedia, Timeout);
    const qint64 heldAt = engine.position();
    QVERIFY2(heldAt >= 1000 && heldAt < 3000, qPrintable(QString::number(heldAt)));
    QSignalSpy positions(&engine, &AudioEngine::positionChanged);
    QSignalSpy availability(&engine, &AudioEngine::outputAvailableChanged);

    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    Recorder heard(*m_server, QLatin1String(DefaultSink));
    QVERIFY(heard.started());
    if (playing) {
        // Back by itself, at the same place.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isOutputAvailable(), Timeout);
        QCOMPARE(availability.count(), 1);
    } else {
        // Paused, it waits for play.
        QTRY_VERIFY_WITH_TIMEOUT(heard.recordedFrames() > 0, Timeout);
        QCOMPARE(engine.playbackState(), AudioEngine::PausedState);
        engine.play();
    }
    QCOMPARE(engine.output(), QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), AudioEngine::PlayingState, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
    QCOMPARE(engine.position(), 4000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(sources.count(), 1);
    QVERIFY(positions.count() > 0);
    // Where the engine found the failure itself, it never showed another place. (Paused, it
    // finds it only as play() fails, and a position asked of the dead output may show 0 then.)
    if (playing) {
        for (const QList<QVariant>& position : qAsConst(positions))
            QVERIFY2(position.first().toLongLong() >= heldAt, qPrintable(position.first().toString()));
    }

    // The rest of the track reached the server.
    const qint64 atEnd = heard.recordedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(heard.recordedFrames() > atEnd + Rate / 2, Timeout);
    const Pcm recorded = heard.stop();
    const auto part = soundingPart(recorded, 1000);
    QVERIFY2(part.second - part.first > Rate / 2,
             qPrintable(QStringLiteral("%1 frames sound").arg(part.second - part.first)));
    // From where it was held, not from the start again.
    const qint64 rest = (4000 - heldAt + 300) * Rate / 1000;
    QVERIFY2(
        part.second - part.first <= rest,
        qPrintable(QStringLiteral("%1 frames sound, %2 at most").arg(part.second - part.first).arg(rest)));
    QVERIFY2(qAbs(steadyDb(recorded, part.first + Rate / 10, part.second - Rate / 10) -
                  rmsDb(tone, 0, tone.frames())) < 0.1,
             "the tone is heard at its own level");
}

VINDREL_GST_TEST_MAIN(TestPulseOutput)
#include "tst_pulseoutput.moc"
