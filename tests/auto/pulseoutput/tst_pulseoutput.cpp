// The playback engine on a real PulseAudio server: a private daemon with two null sinks,
// whose monitors are recorded with parec while the engine plays a tone. A sound server's sink
// has a volume of its own, which the capture outputs of the other engine tests lack; what
// is heard must follow the engine's volume and ReplayGain there just the same.
#include "gstleaks.h"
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

// A private PulseAudio daemon in a folder of its own, with two null sinks. Stopped when it
// goes, and by the kernel should the test die first.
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
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.setStandardOutputFile(m_dir.filePath(QStringLiteral("daemon.log")));
        m_daemon.setChildProcessModifier([]() { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const auto nullSink = [](const char* name, const char* description) {
            return QStringLiteral(
                       "--load=module-null-sink sink_name=%1 sink_properties=device.description=%2")
                .arg(QLatin1String(name), QLatin1String(description));
        };
        m_daemon.start(
            daemon, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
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
        QFile log(m_dir.filePath(QStringLiteral("daemon.log")));
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("pulseaudio does not answer: ") + QString::fromLocal8Bit(log.readAll());
        stop();
        return false;
    }

    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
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

    QTemporaryDir m_dir{QStringLiteral("/tmp/pulse-XXXXXX")}; // a short path: a socket's is limited
    QProcess m_daemon;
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

    void listsTheServersSinks();
    void playsAtTheEnginesLevel_data();
    void playsAtTheEnginesLevel();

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
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestPulseOutput::listsTheServersSinks()
{
    AudioEngine engine;
    QTRY_VERIFY_WITH_TIMEOUT(!TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName)).isEmpty(), Timeout);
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
    QTRY_VERIFY_WITH_TIMEOUT(!TestOutputs::idNamed(engine.outputDevices(), QLatin1String(DeviceName)).isEmpty(), Timeout);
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
    // All of it, but where the sound was moved here while playing.
    const int sounding = when == QLatin1String("switch") ? Rate : tone.frames() - Rate / 20;
    QVERIFY2(part.second - part.first > sounding,
             qPrintable(QStringLiteral("%1 frames sound").arg(part.second - part.first)));
    const int from = part.second - Rate, to = part.second - Rate / 5;
    const double level = rmsDb(recorded, from, to) - rmsDb(tone, Rate / 5, tone.frames() - Rate / 5);
    QVERIFY2(qAbs(level - expectedDb) < 0.1, qPrintable(QStringLiteral("%1 dB").arg(level)));
    // Moved there while playing, the sound began on the default output.
    if (when != QLatin1String("switch"))
        QCOMPARE(loudest(silent.stop()), 0);
}

VINDREL_GST_TEST_MAIN(TestPulseOutput)
#include "tst_pulseoutput.moc"
