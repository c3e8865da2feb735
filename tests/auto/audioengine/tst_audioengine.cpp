// The playback engine on real GStreamer pipelines. What it plays is checked from the output
// itself: a capture output (VINDREL_AUDIO_SINK) writes every sample that would be heard to a
// file, which is compared with the signal the test wrote. No sound card is needed.
#include "gatedsource.h"
#include "gstleaks.h"
#include "logcapture.h"
#include "signalfiles.h"
#include "testoutputs.h"

#include <bb/cascades/QmlDocument>
#include <bb/multimedia/AudioEngine>

#include <gst/gst.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <memory>

using bb::multimedia::AudioEngine;
using SignalFiles::Pcm;

Q_DECLARE_METATYPE(bb::multimedia::AudioEngine::MediaStatus)

namespace {
const int Timeout = 30000;
const char* const SinkVariable = "VINDREL_AUDIO_SINK";

// The frame where two signals first differ, or -1 when one is exactly the other.
int firstDifference(const Pcm& heard, const Pcm& expected)
{
    const int frames = qMin(heard.frames(), expected.frames());
    for (int i = 0; i < frames * heard.channels; ++i) {
        if (heard.samples.at(i) != expected.samples.at(i))
            return i / heard.channels;
    }
    return heard.frames() == expected.frames() ? -1 : frames;
}

// The loudness of frames [from, to), in dB relative to full scale.
double rmsDb(const Pcm& pcm, int from, int to)
{
    double sum = 0;
    for (int i = from * pcm.channels; i < to * pcm.channels; ++i)
        sum += double(pcm.samples.at(i)) * pcm.samples.at(i);
    return 10 * std::log10(sum / ((to - from) * pcm.channels) / (32768.0 * 32768.0));
}

// The RMS difference between two signals over the 2000 frames around a frame. A lossy codec
// differs by about a hundred from the tone; one sample lost or doubled before that frame puts
// the tone off by a sixtieth of its period, an error of several hundred.
double errorAround(const Pcm& heard, const Pcm& expected, int at)
{
    double sum = 0;
    for (int i = (at - 1000) * 2; i < (at + 1000) * 2; ++i) {
        const double error = heard.samples.at(i) - expected.samples.at(i);
        sum += error * error;
    }
    return std::sqrt(sum / 4000);
}

// The shift, within a few frames, that best lines heard frames [from, to) up with the
// expected ones: 0 where nothing is lost or doubled before them. A shift of one frame is an
// error of several hundred against the tone; a lossy codec's own error stays well below that,
// even where a track starts.
int bestShift(const Pcm& heard, const Pcm& expected, int from, int to)
{
    int best = 0;
    double least = -1;
    for (int shift = -4; shift <= 4; ++shift) {
        double sum = 0;
        for (int i = from * 2; i < to * 2; ++i) {
            const double error = heard.samples.at(i + shift * 2) - expected.samples.at(i);
            sum += error * error;
        }
        if (least < 0 || sum < least) {
            least = sum;
            best = shift;
        }
    }
    return best;
}

} // namespace

class TestAudioEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void playsInRealTimeWithoutSoundDevice();
    void playsEverySample_data();
    void playsEverySample();
    void seeksBeforePlaying();
    void pauseHoldsAndStopRewinds();
    void stopsRightAfterAJoin_data();
    void stopsRightAfterAJoin();
    void scalesByVolume();
    void reportsBrokenSources_data();
    void reportsBrokenSources();
    void refusesUnparsableOutput();
    void readsTagsAndEmbeddedPicture();
    void playsFromAScene();

    void joinsWithoutGap_data();
    void joinsWithoutGap();
    void keepsEncodedLength_data();
    void keepsEncodedLength();
    void joinsAcrossSampleRates();
    void leavesOutMissingNext();
    void skipsBrokenNext();
    void joinsASlowNextTrack();
    void releasesMessagesWhilePlaying();
    void goesAwayWhileTheNextTrackIsChecked_data();
    void goesAwayWhileTheNextTrackIsChecked();
    void queuedNextFollowsTheUser_data();
    void queuedNextFollowsTheUser();

    void appliesReplayGain_data();
    void appliesReplayGain();
    void replayGainFollowsEachJoinedTrack();
    void appliesMeasuredGains_data();
    void appliesMeasuredGains();
    void measuredGainOfTheQueuedTrackStays_data();
    void measuredGainOfTheQueuedTrackStays();

    void reportsTrackDetails_data();
    void reportsTrackDetails();
    void reportsGainInUse_data();
    void reportsGainInUse();
    void findsTheLengthOfEachTrackPlayed();

    void listsOutputDevices();
    void playsThroughTheChosenDevice();
    void movesToAnotherDeviceWhilePlaying();
    void fallsBackWhenTheDeviceGoes_data();
    void fallsBackWhenTheDeviceGoes();
    void refusesUnknownDevice();
    void sinkVariableOverridesTheChosenDevice();

private:
    // A file of the given format holding the PCM; the test fails when it cannot be made.
    QString makeFile(const QString& name, const Pcm& pcm, const QString& encoder = QString());
    std::unique_ptr<AudioEngine> capturingEngine(int rate = 44100, bool realTime = false);
    // Cuts the PCM at the given frames into files of one format; empty when that fails.
    QStringList cutIntoFiles(const Pcm& pcm, const QVector<int>& cuts, const QString& encoder,
                             const QString& suffix);
    Pcm captured(int rate = 44100) const;
    // Plays the engine's source to its end.
    bool playToEnd(AudioEngine* engine);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QFile> m_heard;
    std::unique_ptr<GstLeaks::Census> m_census;
};

void TestAudioEngine::initTestCase()
{
    // Before any engine: a device monitor finds the providers as it is made.
    QVERIFY(TestOutputs::install());
    QVERIFY(GatedSource::install());
}

void TestAudioEngine::init()
{
    m_census = std::make_unique<GstLeaks::Census>();
    QVERIFY(m_census->isActive());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qunsetenv(SinkVariable);
}

void TestAudioEngine::cleanup()
{
    GatedSource::open();
    TestOutputs::removeAll();
    qunsetenv(SinkVariable);
    m_heard.reset();
    m_dir.reset();
    // Nothing a test made outlives it: no engine (each one has its playbin), and none of the
    // bus messages that its engines handled. The census ends here even when a check fails.
    const std::unique_ptr<GstLeaks::Census> census = std::move(m_census);
    QTRY_COMPARE_WITH_TIMEOUT(census->alive(GST_TYPE_PIPELINE), 0, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(census->alive(GST_TYPE_MESSAGE), 0, Timeout);
}

QString TestAudioEngine::makeFile(const QString& name, const Pcm& pcm, const QString& encoder)
{
    const QString wav = m_dir->filePath(name + QStringLiteral(".wav"));
    if (!SignalFiles::writeWav(wav, pcm))
        return QString();
    if (encoder.isEmpty())
        return wav;
    const QString out = m_dir->filePath(name);
    QString error;
    if (!SignalFiles::encode(wav, out, encoder, &error)) {
        qWarning().noquote() << "encoding" << name << "failed:" << error;
        return QString();
    }
    return out;
}

std::unique_ptr<AudioEngine> TestAudioEngine::capturingEngine(int rate, bool realTime)
{
    m_heard = std::make_unique<QFile>(m_dir->filePath(QStringLiteral("heard.raw")));
    // Appending: fdsink rewinds its descriptor whenever it starts again.
    if (!m_heard->open(QIODevice::WriteOnly | QIODevice::Append))
        qFatal("cannot write the capture file");
    qputenv(SinkVariable, SignalFiles::captureSink(m_heard->handle(), rate, realTime));
    return std::make_unique<AudioEngine>();
}

QStringList TestAudioEngine::cutIntoFiles(const Pcm& pcm, const QVector<int>& cuts, const QString& encoder,
                                          const QString& suffix)
{
    QStringList paths;
    int first = 0;
    for (int i = 0; i <= cuts.size(); ++i) {
        const int end = i < cuts.size() ? cuts.at(i) : pcm.frames();
        QString name = QStringLiteral("part%1").arg(i + 1);
        if (!encoder.isEmpty())
            name += QLatin1Char('.') + suffix;
        const QString path = makeFile(name, pcm.slice(first, end - first), encoder);
        if (path.isEmpty())
            return QStringList();
        paths.append(path);
        first = end;
    }
    return paths;
}

Pcm TestAudioEngine::captured(int rate) const
{
    return SignalFiles::readRaw(m_dir->filePath(QStringLiteral("heard.raw")), rate);
}

bool TestAudioEngine::playToEnd(AudioEngine* engine)
{
    QSignalSpy ended(engine, &AudioEngine::mediaStatusChanged);
    engine->play();
    for (QDeadlineTimer deadline(Timeout); !deadline.hasExpired();) {
        if (engine->mediaStatus() == AudioEngine::EndOfMedia)
            return true;
        if (engine->mediaStatus() == AudioEngine::InvalidMedia)
            return false;
        ended.wait(1000);
    }
    return false;
}

void TestAudioEngine::playsInRealTimeWithoutSoundDevice()
{
    const QString path = makeFile(QStringLiteral("tone"), SignalFiles::tone(44100 * 3 / 2, 44100));
    QVERIFY(!path.isEmpty());
    AudioEngine engine;
    QCOMPARE(engine.output(), QStringLiteral("default"));
    QSignalSpy statuses(&engine, &AudioEngine::mediaStatusChanged);
    QSignalSpy positions(&engine, &AudioEngine::positionChanged);
    engine.setSource(QUrl::fromLocalFile(path));
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::LoadedMedia, Timeout);
    QCOMPARE(engine.duration(), 1500);
    QVERIFY(engine.isSeekable());

    QElapsedTimer clock;
    clock.start();
    engine.play();
    QCOMPARE(engine.playbackState(), AudioEngine::PlayingState);
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
    // Without a sound device the sound is discarded at the pace it would be heard.
    QVERIFY2(clock.elapsed() >= 1300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(engine.playbackState(), AudioEngine::StoppedState);
    QCOMPARE(engine.position(), 1500);
    QCOMPARE(statuses.first().first().value<AudioEngine::MediaStatus>(), AudioEngine::LoadingMedia);
    // The position moved on in steps while it played, never backwards.
    QVERIFY(positions.count() >= 5);
    for (int i = 1; i < positions.count(); ++i)
        QVERIFY(positions.at(i).first().toLongLong() >= positions.at(i - 1).first().toLongLong());
}

void TestAudioEngine::playsEverySample_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addRow("wav") << QString();
    QTest::addRow("flac") << QStringLiteral("flacenc");
}

void TestAudioEngine::playsEverySample()
{
    QFETCH(QString, encoder);
    const Pcm tone = SignalFiles::tone(30011, 44100);
    const QString path =
        makeFile(QStringLiteral("tone.") + QLatin1String(QTest::currentDataTag()), tone, encoder);
    QVERIFY(!path.isEmpty());
    auto engine = capturingEngine();
    engine->setSource(QUrl::fromLocalFile(path));
    QVERIFY(playToEnd(engine.get()));
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), tone.frames());
    QCOMPARE(firstDifference(heard, tone), -1);
}

void TestAudioEngine::seeksBeforePlaying()
{
    const Pcm tone = SignalFiles::tone(44100 * 2, 44100);
    const QString path = makeFile(QStringLiteral("tone"), tone);
    QVERIFY(!path.isEmpty());
    auto engine = capturingEngine();
    engine->setSource(QUrl::fromLocalFile(path));
    // Asked before the source is even loaded: kept until it is.
    engine->setPosition(1000);
    QVERIFY(playToEnd(engine.get()));
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), 44100);
    QCOMPARE(firstDifference(heard, tone.slice(44100, 44100)), -1);
}

void TestAudioEngine::pauseHoldsAndStopRewinds()
{
    const QString path = makeFile(QStringLiteral("tone"), SignalFiles::tone(44100 * 3, 44100));
    QVERIFY(!path.isEmpty());
    AudioEngine engine;
    QSignalSpy states(&engine, &AudioEngine::playbackStateChanged);
    engine.setSource(QUrl::fromLocalFile(path));
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= 300, Timeout);

    engine.pause();
    QCOMPARE(engine.playbackState(), AudioEngine::PausedState);
    const qint64 held = engine.position();
    QSignalSpy moved(&engine, &AudioEngine::positionChanged);
    // Nothing is to happen here, so a short look is all it takes.
    QTest::qWait(500);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(engine.position(), held);

    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(engine.position() > held + 100, Timeout);
    engine.stop();
    QCOMPARE(engine.playbackState(), AudioEngine::StoppedState);
    QCOMPARE(engine.position(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::LoadedMedia, Timeout);
    QCOMPARE(engine.duration(), 3000);
    QCOMPARE(states.count(), 4); // playing, paused, playing, stopped
}

// Stop at once after Play on a track so short that it is read to its end while it loads,
// with the next one handed over to join, as Next then Stop gives with short tracks; or in
// the moment the next one is taken or joined. Playbin keeps the finished track's decoder
// aside with its thread still running for a moment after the hand-over; a preroll from READY
// then deadlocked on playbin's lock, one run in a few under load. The engine rewinds the
// track it plays and prerolls it again.
void TestAudioEngine::stopsRightAfterAJoin_data()
{
    QTest::addColumn<QString>("when");
    QTest::addRow("right after play") << "play";
    QTest::addRow("when the next is taken") << "taken";
    QTest::addRow("when it joins") << "joined";
}

void TestAudioEngine::stopsRightAfterAJoin()
{
    QFETCH(QString, when);
    const QString first = makeFile(QStringLiteral("first"), SignalFiles::tone(800, 8000));
    const QString second = makeFile(QStringLiteral("second"), SignalFiles::tone(8000, 8000));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    for (int round = 0; round < 15; ++round) {
        auto engine = capturingEngine(8000, false);
        if (when == QLatin1String("taken"))
            connect(engine.get(), &AudioEngine::nextSourceTaken, engine.get(), &AudioEngine::stop);
        if (when == QLatin1String("joined"))
            connect(engine.get(), &AudioEngine::advanced, engine.get(), &AudioEngine::stop);
        engine->setNextSource(QUrl::fromLocalFile(second));
        engine->setSource(QUrl::fromLocalFile(first));
        engine->play();
        if (when == QLatin1String("play"))
            engine->stop();
        QTRY_COMPARE_WITH_TIMEOUT(engine->playbackState(), AudioEngine::StoppedState, Timeout);
        QTRY_COMPARE_WITH_TIMEOUT(engine->mediaStatus(), AudioEngine::LoadedMedia, Timeout);
        QCOMPARE(engine->position(), 0);
        // What is loaded again is the track the engine names as its source. (Right after Play
        // the first track is read to its end while it loads, and the next one is taken to join
        // again: the duration is then the one of the track that sounds next.)
        if (when != QLatin1String("play")) {
            const qint64 length = engine->source() == QUrl::fromLocalFile(first) ? 100 : 1000;
            QTRY_COMPARE_WITH_TIMEOUT(engine->duration(), length, Timeout);
        }
    }
}

void TestAudioEngine::scalesByVolume()
{
    const Pcm tone = SignalFiles::tone(22050, 44100);
    const QString path = makeFile(QStringLiteral("tone"), tone);
    QVERIFY(!path.isEmpty());
    auto engine = capturingEngine();
    QSignalSpy volumes(engine.get(), &AudioEngine::volumeChanged);
    engine->setVolume(0.5);
    engine->setVolume(7.0); // out of range: the loudest there is
    engine->setVolume(0.5);
    QCOMPARE(volumes.count(), 3);
    QCOMPARE(engine->volume(), 0.5);
    engine->setSource(QUrl::fromLocalFile(path));
    QVERIFY(playToEnd(engine.get()));
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), tone.frames());
    for (int i = 0; i < tone.samples.size(); ++i)
        QVERIFY2(qAbs(heard.samples.at(i) - tone.samples.at(i) / 2) <= 1, qPrintable(QString::number(i)));
}

void TestAudioEngine::reportsBrokenSources_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<AudioEngine::Error>("error");
    QTest::addRow("missing") << QStringLiteral("gone.flac") << QByteArray() << AudioEngine::ResourceError;
    QTest::addRow("not audio") << QStringLiteral("notes.mp3") << QByteArray("just some words\n").repeated(200)
                               << AudioEngine::FormatError;
    QTest::addRow("truncated wav header")
        << QStringLiteral("cut.wav") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << AudioEngine::FormatError;
}

void TestAudioEngine::reportsBrokenSources()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(AudioEngine::Error, error);
    const QString path = m_dir->filePath(name);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    LogCapture log;
    AudioEngine engine;
    QSignalSpy errors(&engine, &AudioEngine::errorOccurred);
    engine.setSource(QUrl::fromLocalFile(path));
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::InvalidMedia, Timeout);
    QCOMPARE(engine.playbackState(), AudioEngine::StoppedState);
    QCOMPARE(engine.error(), error);
    QVERIFY(!engine.errorString().isEmpty());
    QVERIFY(errors.count() >= 1);
    QVERIFY(!log.linesStartingWith(QStringLiteral("Playback error for")).isEmpty());

    // The engine is not stuck: a good source plays after the broken one.
    const QString good = makeFile(QStringLiteral("good"), SignalFiles::tone(4410, 44100));
    QVERIFY(!good.isEmpty());
    engine.setSource(QUrl::fromLocalFile(good));
    QCOMPARE(engine.error(), AudioEngine::NoError);
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
}

void TestAudioEngine::refusesUnparsableOutput()
{
    const QString path = makeFile(QStringLiteral("tone"), SignalFiles::tone(4410, 44100));
    QVERIFY(!path.isEmpty());
    LogCapture log;
    qputenv(SinkVariable, "no-such-element-anywhere ! ((");
    AudioEngine engine;
    const QStringList refusals = log.linesStartingWith(QStringLiteral("Audio output refused"));
    QCOMPARE(refusals.count(), 1);
    QVERIFY(refusals.first().contains(QLatin1String(SinkVariable)));
    QCOMPARE(engine.output(), QStringLiteral("default"));
    engine.setSource(QUrl::fromLocalFile(path));
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
}

void TestAudioEngine::readsTagsAndEmbeddedPicture()
{
    QImage cover(24, 16, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(cover.save(&buffer, "PNG"));
    const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
    QVERIFY(SignalFiles::writeWav(wav, SignalFiles::tone(8820, 44100)));
    const QString path = m_dir->filePath(QStringLiteral("tagged.flac"));
    QString error;
    SignalFiles::Tags tags{
        QStringLiteral("Köln Solo"), QStringLiteral("Some One"), QStringLiteral("Live"), png, {}};
    QVERIFY2(SignalFiles::encodeTagged(wav, path, QStringLiteral("flacenc"), tags, &error),
             qPrintable(error));

    AudioEngine engine;
    engine.setSource(QUrl::fromLocalFile(path));
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(engine.metaData().value(QStringLiteral("title")).toString(), tags.title,
                              Timeout);
    QCOMPARE(engine.metaData().value(QStringLiteral("artist")).toString(), tags.artist);
    QCOMPARE(engine.metaData().value(QStringLiteral("album")).toString(), tags.album);
    QTRY_VERIFY_WITH_TIMEOUT(engine.metaData().contains(QStringLiteral("coverArtImage")), Timeout);
    const QImage picture = engine.metaData().value(QStringLiteral("coverArtImage")).value<QImage>();
    QCOMPARE(picture.size(), cover.size());
    QCOMPARE(picture.pixel(3, 3), cover.pixel(3, 3));
    // And its bytes as the file holds them, to be written out as they are.
    QCOMPARE(engine.metaData().value(QStringLiteral("coverArtData")).toByteArray(), png);

    // A new source starts without the old one's tags.
    engine.setSource(QUrl::fromLocalFile(wav));
    QVERIFY(engine.metaData().isEmpty());
}

void TestAudioEngine::playsFromAScene()
{
    const QString path = makeFile(QStringLiteral("tone"), SignalFiles::tone(4410, 44100));
    QVERIFY(!path.isEmpty());
    bb::cascades::registerQmlTypes();
    QQmlEngine qml;
    QQmlComponent component(&qml);
    component.setData(R"(
        import QtQml
        import bb.multimedia 1.0
        QtObject {
            property string file
            property bool ended: false
            property AudioEngine player: AudioEngine {
                source: file
                volume: 0.25
                onMediaStatusChanged: {
                    if (mediaStatus === AudioEngine.LoadedMedia)
                        play()
                    else if (mediaStatus === AudioEngine.EndOfMedia)
                        ended = true
                }
            }
        })",
                      QUrl());
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> scene(component.createWithInitialProperties(
        {{QStringLiteral("file"), QUrl::fromLocalFile(path).toString()}}));
    QVERIFY2(scene, qPrintable(component.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(scene->property("ended").toBool(), Timeout);
    auto* player = scene->property("player").value<AudioEngine*>();
    QVERIFY(player);
    QCOMPARE(player->volume(), 0.25);
    QCOMPARE(player->playbackState(), AudioEngine::StoppedState);
}

// Queues each part as the next once the one before it is taken, as a play list would.
// Measured gains for the engine to ask for, the same for every source.
class FixedLoudness : public QObject
{
    Q_OBJECT
public:
    explicit FixedLoudness(const QVariantMap& gains) : m_gains(gains) {}
    Q_INVOKABLE QVariantMap loudnessOf(const QUrl& /*source*/) const { return m_gains; }

private:
    QVariantMap m_gains;
};

class Chain : public QObject
{
public:
    Chain(AudioEngine* engine, const QStringList& paths) : m_engine(engine), m_paths(paths)
    {
        // The next one first: a short source may be read to its end while it loads.
        queueAfter(QUrl::fromLocalFile(paths.first()));
        engine->setSource(QUrl::fromLocalFile(paths.first()));
        connect(engine, &AudioEngine::nextSourceTaken, this, &Chain::queueAfter);
        connect(engine, &AudioEngine::nextSourceFailed, this, &Chain::queueAfter);
    }

private:
    void queueAfter(const QUrl& current)
    {
        const int at = m_paths.indexOf(current.toLocalFile());
        m_engine->setNextSource(at >= 0 && at + 1 < m_paths.size() ? QUrl::fromLocalFile(m_paths.at(at + 1))
                                                                   : QUrl());
    }

    AudioEngine* m_engine;
    QStringList m_paths;
};

void TestAudioEngine::joinsWithoutGap_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("rate");
    // Lossless formats must come back sample for sample; lossy ones with every sample in
    // place, which shows as a small error against the tone everywhere, the joins included.
    QTest::addColumn<bool>("lossy");
    QTest::addRow("wav") << QString() << QStringLiteral("wav") << 44100 << false;
    QTest::addRow("flac") << QStringLiteral("flacenc") << QStringLiteral("flac") << 44100 << false;
    QTest::addRow("opus") << QStringLiteral("opusenc bitrate=256000 ! oggmux") << QStringLiteral("opus")
                          << 48000 << true;
    QTest::addRow("vorbis") << QStringLiteral("vorbisenc quality=0.8 ! oggmux") << QStringLiteral("ogg")
                            << 44100 << true;
    // At 48 kHz each of the three parts' ends falls between two nanoseconds.
    QTest::addRow("vorbis 48 kHz") << QStringLiteral("vorbisenc quality=0.8 ! oggmux")
                                   << QStringLiteral("ogg") << 48000 << true;
    QTest::addRow("mp3 lame header") << QStringLiteral("lame -b 320") << QStringLiteral("mp3") << 44100
                                     << true;
    QTest::addRow("mp3 lame header vbr")
        << QStringLiteral("lame -V 2") << QStringLiteral("mp3") << 44100 << true;
    QTest::addRow("mp3 lame header 48 kHz")
        << QStringLiteral("lame -b 320") << QStringLiteral("mp3") << 48000 << true;
}

void TestAudioEngine::joinsWithoutGap()
{
    QFETCH(QString, encoder);
    QFETCH(QString, suffix);
    QFETCH(int, rate);
    QFETCH(bool, lossy);
    // A continuous tone cut inside codec frames (FLAC's 4096 and MP3's 1152 samples alike).
    const Pcm tone = SignalFiles::tone(110000, rate);
    const QVector<int> cuts{33333, 77777};
    const QStringList parts = cutIntoFiles(tone, cuts, encoder, suffix);
    QVERIFY(!parts.isEmpty());
    auto engine = capturingEngine(rate);
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    QSignalSpy ends(engine.get(), &AudioEngine::mediaStatusChanged);
    Chain chain(engine.get(), parts);
    QVERIFY(playToEnd(engine.get()));

    QCOMPARE(advanced.count(), 2);
    QCOMPARE(advanced.at(0).first().toUrl(), QUrl::fromLocalFile(parts.at(1)));
    QCOMPARE(advanced.at(1).first().toUrl(), QUrl::fromLocalFile(parts.at(2)));
    QCOMPARE(engine->source(), QUrl::fromLocalFile(parts.at(2)));
    QCOMPARE(engine->duration(), qint64(110000 - 77777) * 1000 / rate);
    int endings = 0;
    for (const auto& change : ends)
        endings += change.first().value<AudioEngine::MediaStatus>() == AudioEngine::EndOfMedia ? 1 : 0;
    QCOMPARE(endings, 1);
    const Pcm heard = captured(rate);
    QCOMPARE(heard.frames(), tone.frames());
    if (!lossy) {
        QCOMPARE(firstDifference(heard, tone), -1);
        return;
    }
    for (int at : {4000, cuts.at(0), cuts.at(1), 106000}) {
        const double rms = errorAround(heard, tone, at);
        QVERIFY2(rms < 150, qPrintable(QStringLiteral("around %1: %2").arg(at).arg(rms)));
    }
    // Right before and right after each join, the tone in its place to the sample.
    for (int cut : cuts) {
        QCOMPARE(bestShift(heard, tone, cut - 300, cut), 0);
        QCOMPARE(bestShift(heard, tone, cut, cut + 300), 0);
    }
}

void TestAudioEngine::keepsEncodedLength_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("fromMs"); // where playing starts
    // Every track as long as what went into it. The Vorbis lengths are not a whole number of
    // nanoseconds, where rounding the end of the track in time rather than in samples has left
    // a sample too many.
    const QString vorbis = QStringLiteral("vorbisenc ! oggmux");
    const QString ogg = QStringLiteral("ogg");
    QTest::addRow("vorbis 44.1 kHz") << vorbis << ogg << 44100 << 33333 << 0;
    QTest::addRow("vorbis 48 kHz, 1.234 s") << vorbis << ogg << 48000 << 59232 << 0;
    QTest::addRow("vorbis 48 kHz, from 0.5 s") << vorbis << ogg << 48000 << 59232 << 500;
    const QString opus = QStringLiteral("opusenc bitrate=256000 ! oggmux");
    QTest::addRow("opus, 1.234 s") << opus << QStringLiteral("opus") << 48000 << 59232 << 0;
    // The encoder delay and padding in the LAME header are taken off: 1.234 s, every sample.
    const QString mp3 = QStringLiteral("mp3");
    QTest::addRow("mp3 lame header, 1.234 s") << QStringLiteral("lame -b 320") << mp3 << 44100 << 54419 << 0;
    QTest::addRow("mp3 lame header, from 0.5 s")
        << QStringLiteral("lame -b 320") << mp3 << 44100 << 54419 << 500;
    QTest::addRow("mp3 lame header vbr, 1.234 s")
        << QStringLiteral("lame -V 2") << mp3 << 44100 << 54419 << 0;
}

void TestAudioEngine::keepsEncodedLength()
{
    QFETCH(QString, encoder);
    QFETCH(QString, suffix);
    QFETCH(int, rate);
    QFETCH(int, frames);
    QFETCH(int, fromMs);
    const Pcm tone = SignalFiles::tone(frames, rate);
    const QString path = makeFile(QStringLiteral("tone.") + suffix, tone, encoder);
    QVERIFY(!path.isEmpty());
    auto engine = capturingEngine(rate);
    engine->setSource(QUrl::fromLocalFile(path));
    if (fromMs > 0)
        engine->setPosition(fromMs);
    QVERIFY(playToEnd(engine.get()));
    const int first = int(qint64(rate) * fromMs / 1000);
    const Pcm expected = tone.slice(first, frames - first);
    const Pcm heard = captured(rate);
    QCOMPARE(heard.frames(), expected.frames());
    // Neither delayed nor early, from the start to the end.
    const int count = expected.frames();
    for (int at : {2000, count / 2, count - 1000}) {
        const double rms = errorAround(heard, expected, at);
        QVERIFY2(rms < 150, qPrintable(QStringLiteral("around %1: %2").arg(at).arg(rms)));
    }
    QCOMPARE(bestShift(heard, expected, 100, 400), 0);
    QCOMPARE(bestShift(heard, expected, count - 400, count - 100), 0);
}

void TestAudioEngine::joinsAcrossSampleRates()
{
    // 48 kHz after 44.1 kHz: the output keeps its rate, each track keeps its pitch and length.
    const Pcm first = SignalFiles::tone(44100, 44100, 440, 440);
    const Pcm second = SignalFiles::tone(48000, 48000, 880, 880);
    const QString a = makeFile(QStringLiteral("first"), first);
    const QString b = makeFile(QStringLiteral("second"), second);
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    auto engine = capturingEngine(48000);
    engine->setVolume(0.5);
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    Chain chain(engine.get(), {a, b});
    QVERIFY(playToEnd(engine.get()));
    QCOMPARE(advanced.count(), 1);
    const Pcm heard = captured(48000);
    // Two seconds at 48 kHz, give or take what resampling rounds at the join.
    QVERIFY2(qAbs(heard.frames() - 96000) <= 64, qPrintable(QString::number(heard.frames())));

    // The pitch of each half, from its rising zero crossings, and its loudness.
    const auto measure = [&heard](int from, int to, double* hz, int* peak) {
        int crossings = 0;
        *peak = 0;
        for (int i = from + 1; i < to; ++i) {
            const qint16 before = heard.samples.at(2 * (i - 1)), now = heard.samples.at(2 * i);
            crossings += before < 0 && now >= 0 ? 1 : 0;
            *peak = qMax(*peak, qAbs(int(now)));
        }
        *hz = crossings * 48000.0 / (to - from);
    };
    double hz = 0;
    int peak = 0;
    measure(2400, 45600, &hz, &peak);
    QVERIFY2(qAbs(hz - 440) < 5, qPrintable(QString::number(hz)));
    QVERIFY2(qAbs(peak - 6000) < 200, qPrintable(QString::number(peak)));
    measure(50400, 93600, &hz, &peak);
    QVERIFY2(qAbs(hz - 880) < 5, qPrintable(QString::number(hz)));
    QVERIFY2(qAbs(peak - 6000) < 200, qPrintable(QString::number(peak)));
}

void TestAudioEngine::leavesOutMissingNext()
{
    const Pcm tone = SignalFiles::tone(44100, 44100);
    const QStringList parts = cutIntoFiles(tone, {20000}, QString(), QStringLiteral("wav"));
    QVERIFY(!parts.isEmpty());
    auto engine = capturingEngine();
    QSignalSpy failed(engine.get(), &AudioEngine::nextSourceFailed);
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    engine->setNextSource(QUrl::fromLocalFile(parts.at(1)));
    engine->setSource(QUrl::fromLocalFile(parts.at(0)));
    QVERIFY(QFile::remove(parts.at(1)));
    QVERIFY(playToEnd(engine.get()));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toUrl(), QUrl::fromLocalFile(parts.at(1)));
    QCOMPARE(advanced.count(), 0);
    QCOMPARE(engine->source(), QUrl::fromLocalFile(parts.at(0)));
    QCOMPARE(engine->nextSource(), QUrl());
    QCOMPARE(firstDifference(captured(), tone.slice(0, 20000)), -1);
}

void TestAudioEngine::skipsBrokenNext()
{
    // Good, broken, good: the broken one is found out ahead of its turn and the two good ones
    // join as if it had never been there.
    const Pcm tone = SignalFiles::tone(60000, 44100);
    const QString first = makeFile(QStringLiteral("first"), tone.slice(0, 25000));
    const QString last = makeFile(QStringLiteral("last"), tone.slice(25000, 35000));
    QVERIFY(!first.isEmpty() && !last.isEmpty());
    const QString broken = m_dir->filePath(QStringLiteral("broken.flac"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("fLaC but not really").repeated(100));
    file.close();
    auto engine = capturingEngine();
    QSignalSpy errors(engine.get(), &AudioEngine::errorOccurred);
    QSignalSpy failed(engine.get(), &AudioEngine::nextSourceFailed);
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    Chain chain(engine.get(), {first, broken, last});
    QVERIFY(playToEnd(engine.get()));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toUrl(), QUrl::fromLocalFile(broken));
    QCOMPARE(advanced.count(), 1);
    QCOMPARE(engine->source(), QUrl::fromLocalFile(last));
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), tone.frames());
    QCOMPARE(firstDifference(heard, tone), -1);
}

void TestAudioEngine::joinsASlowNextTrack()
{
    // The next track reads slowly (a network share, a drive waking up): its check ahead of its
    // turn runs out of time without a byte read. That is no refusal: it is joined as its data
    // comes, late but whole.
    const Pcm tone = SignalFiles::tone(44100, 44100);
    const QStringList parts = cutIntoFiles(tone, {22050}, QString(), QStringLiteral("wav"));
    QVERIFY(!parts.isEmpty());
    const QUrl slow = GatedSource::url(parts.at(1));
    GatedSource::shut();
    LogCapture log;
    auto engine = capturingEngine();
    QSignalSpy errors(engine.get(), &AudioEngine::errorOccurred);
    QSignalSpy failed(engine.get(), &AudioEngine::nextSourceFailed);
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    engine->setNextSource(slow);
    engine->setSource(QUrl::fromLocalFile(parts.at(0)));
    engine->play();
    // The gate opens once the check has given up.
    QTRY_VERIFY_WITH_TIMEOUT(
        failed.count() > 0 ||
            !log.linesStartingWith(QStringLiteral("Next track not checked in time")).isEmpty(),
        Timeout);
    GatedSource::open();
    QVERIFY(playToEnd(engine.get()));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(advanced.count(), 1);
    QCOMPARE(engine->source(), slow);
    QCOMPARE(firstDifference(captured(), tone), -1);
}

void TestAudioEngine::releasesMessagesWhilePlaying()
{
    // Tracks with a picture in their tags, joined: each join brings state changes, a stream
    // start, the engine's own messages and tags with the picture. The engine lets go of each
    // message once handled, while it lives on; one that kept them would hold several for every
    // join, and the pictures with them.
    QImage cover(64, 64, QImage::Format_RGB32);
    cover.fill(Qt::darkRed);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(cover.save(&buffer, "PNG"));
    const Pcm tone = SignalFiles::tone(44100, 44100);
    QStringList parts;
    for (int i = 0; i < 6; ++i) {
        const QString wav = m_dir->filePath(QStringLiteral("part%1.wav").arg(i + 1));
        QVERIFY(SignalFiles::writeWav(wav, tone.slice(i * 7350, 7350)));
        parts.append(m_dir->filePath(QStringLiteral("part%1.flac").arg(i + 1)));
        SignalFiles::Tags tags{QStringLiteral("Part %1").arg(i + 1), QString(), QString(), png, {}};
        QString error;
        QVERIFY2(SignalFiles::encodeTagged(wav, parts.last(), QStringLiteral("flacenc"), tags, &error),
                 qPrintable(error));
    }
    auto engine = capturingEngine();
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    Chain chain(engine.get(), parts);
    QVERIFY(playToEnd(engine.get()));
    QCOMPARE(advanced.count(), parts.size() - 1);
    QVERIFY(engine->metaData().contains(QStringLiteral("coverArtImage")));
    QTRY_COMPARE_WITH_TIMEOUT(m_census->alive(GST_TYPE_MESSAGE), 0, Timeout);
}

void TestAudioEngine::goesAwayWhileTheNextTrackIsChecked_data()
{
    QTest::addColumn<bool>("playing");
    QTest::newRow("paused") << false;
    QTest::newRow("playing") << true;
}

void TestAudioEngine::goesAwayWhileTheNextTrackIsChecked()
{
    // The current track is short, so it is read to its end at once, and its streaming thread,
    // holding its pad's lock, asks for the next track; the next one reads slowly, so it is
    // still being checked, and the thread waits for that. The engine goes away then (the
    // program quits): that thread has to be let go at once, and nothing may be handed over
    // to the pipeline being taken down, which could hang the quit for good.
    QFETCH(bool, playing);
    const Pcm tone = SignalFiles::tone(4410, 44100);
    const QStringList parts = cutIntoFiles(tone, {2205}, QString(), QStringLiteral("wav"));
    QVERIFY(!parts.isEmpty());
    const QUrl first = QUrl::fromLocalFile(parts.at(0));
    const QUrl slow = GatedSource::url(parts.at(1));
    GatedSource::shut();
    qputenv(SinkVariable, "fakesink sync=false");
    // The engine lives and dies on a thread of its own, so that a hang fails this test
    // instead of stopping the run.
    struct Outcome
    {
        std::atomic<bool> loaded{false};
        // Readers of the slow track the engine's playbin started while it went away.
        std::atomic<int> startedMeanwhile{-1};
    };
    auto outcome = std::make_shared<Outcome>();
    QThread* owner = QThread::create([outcome, first, slow, playing]() {
        const QByteArray player = "vindrel-player";
        auto engine = std::make_unique<AudioEngine>();
        QSignalSpy status(engine.get(), &AudioEngine::mediaStatusChanged);
        engine->setNextSource(slow);
        engine->setSource(first);
        playing ? engine->play() : engine->pause();
        for (QDeadlineTimer deadline(Timeout);
             engine->mediaStatus() == AudioEngine::LoadingMedia && !deadline.hasExpired();)
            status.wait(200);
        outcome->loaded = engine->mediaStatus() == AudioEngine::LoadedMedia;
        const int before = GatedSource::readersStartedIn(player);
        engine.reset();
        outcome->startedMeanwhile = GatedSource::readersStartedIn(player) - before;
    });
    owner->start();
    if (!owner->wait(QDeadlineTimer(2 * Timeout))) {
        // Left running: a QThread cannot be deleted while it runs.
        QFAIL("destroying the engine hung");
    }
    delete owner;
    QVERIFY(outcome->loaded);
    // The slow track was opened by its check only, never by the pipeline being taken down.
    QCOMPARE(outcome->startedMeanwhile.load(), 0);
}

void TestAudioEngine::queuedNextFollowsTheUser_data()
{
    QTest::addColumn<QString>("move");
    QTest::addRow("pause and go on") << QStringLiteral("pause");
    QTest::addRow("seek back") << QStringLiteral("seek");
    QTest::addRow("another next") << QStringLiteral("renext");
    QTest::addRow("pick another track") << QStringLiteral("pick");
}

void TestAudioEngine::queuedNextFollowsTheUser()
{
    QFETCH(QString, move);
    const Pcm tone = SignalFiles::tone(44100 * 3, 44100);
    // Three tracks: 1.5 s, then 1 s, then 0.5 s.
    const QStringList parts = cutIntoFiles(tone, {66150, 110250}, QString(), QStringLiteral("wav"));
    QVERIFY(!parts.isEmpty());
    auto engine = capturingEngine(44100, true);
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    engine->setNextSource(QUrl::fromLocalFile(parts.at(1)));
    engine->setSource(QUrl::fromLocalFile(parts.at(0)));
    engine->play();
    QTRY_VERIFY_WITH_TIMEOUT(engine->position() >= 500, Timeout);

    Pcm expectedTail;
    if (move == QLatin1String("pause")) {
        engine->pause();
        QTest::qWait(200);
        QCOMPARE(engine->playbackState(), AudioEngine::PausedState);
        engine->play();
        expectedTail = tone.slice(0, 110250); // the first two, whole
    } else if (move == QLatin1String("seek")) {
        engine->setPosition(1000);
        expectedTail = tone.slice(44100, 110250 - 44100);
    } else if (move == QLatin1String("renext")) {
        engine->changeNextSource(QUrl::fromLocalFile(parts.at(2)));
        expectedTail = tone.slice(110250, 22050);
    } else {
        engine->setSource(QUrl::fromLocalFile(parts.at(2)));
        engine->play();
        expectedTail = tone.slice(110250, 22050);
    }
    QTRY_COMPARE_WITH_TIMEOUT(engine->mediaStatus(), AudioEngine::EndOfMedia, Timeout);
    QCOMPARE(advanced.count(), move == QLatin1String("pick") ? 0 : 1);
    QCOMPARE(engine->source(), QUrl::fromLocalFile(parts.at(
                                   move == QLatin1String("pause") || move == QLatin1String("seek") ? 1 : 2)));
    const Pcm heard = captured();
    QVERIFY2(heard.frames() >= expectedTail.frames(), qPrintable(QString::number(heard.frames())));
    const Pcm tail = heard.slice(heard.frames() - expectedTail.frames(), expectedTail.frames());
    QCOMPARE(firstDifference(tail, expectedTail), -1);
}

void TestAudioEngine::appliesReplayGain_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("preamp");
    QTest::addColumn<double>("fallback");
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<double>("expectedDb"); // against the signal as written
    // The comments go into an ID3v2 tag (TXXX frames) before the encoded file, not through
    // the encoder.
    QTest::addColumn<bool>("id3v2");

    const QString flac = QStringLiteral("flacenc");
    const QString opus = QStringLiteral("opusenc bitrate=256000 ! oggmux");
    const QStringList both{
        QStringLiteral("REPLAYGAIN_TRACK_GAIN=-6.00 dB"), QStringLiteral("REPLAYGAIN_ALBUM_GAIN=-2.00 dB"),
        QStringLiteral("REPLAYGAIN_TRACK_PEAK=0.366211"), QStringLiteral("REPLAYGAIN_ALBUM_PEAK=0.5")};
    const int off = AudioEngine::ReplayGainOff, track = AudioEngine::ReplayGainTrack,
              album = AudioEngine::ReplayGainAlbum;
    QTest::addRow("untagged") << flac << 44100 << track << 0.0 << 0.0 << QStringList() << 0.0 << false;
    QTest::addRow("track") << flac << 44100 << track << 0.0 << 0.0 << both << -6.0 << false;
    QTest::addRow("album") << flac << 44100 << album << 0.0 << 0.0 << both << -2.0 << false;
    QTest::addRow("off") << flac << 44100 << off << 3.0 << -4.0 << both << 0.0 << false;
    QTest::addRow("album, only a track gain")
        << flac << 44100 << album << 0.0 << 0.0
        << QStringList{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-6.00 dB")} << -6.0 << false;
    QTest::addRow("pre-amp") << flac << 44100 << track << 2.5 << 0.0 << both << -3.5 << false;
    // +10 dB asked, but the peak of 0.5 allows only twice the level.
    QTest::addRow("clipping prevention") << flac << 44100 << track << 0.0 << 0.0
                                         << QStringList{QStringLiteral("REPLAYGAIN_TRACK_GAIN=+10.00 dB"),
                                                        QStringLiteral("REPLAYGAIN_TRACK_PEAK=0.5")}
                                         << 20 * std::log10(2.0) << false;
    QTest::addRow("clipping prevention, album peak")
        << flac << 44100 << album << 10.0 << 0.0 << both << 20 * std::log10(2.0) << false;
    QTest::addRow("fallback") << flac << 44100 << track << 3.0 << -4.0 << QStringList() << -4.0 << false;
    // -11 dB against -23 LUFS is -6 dB against ReplayGain's reference.
    QTest::addRow("opus r128 track") << opus << 48000 << track << 0.0 << 0.0
                                     << QStringList{QStringLiteral("R128_TRACK_GAIN=-2816"),
                                                    QStringLiteral("R128_ALBUM_GAIN=-1792")}
                                     << -6.0 << false;
    QTest::addRow("opus r128 album") << opus << 48000 << album << 0.0 << 0.0
                                     << QStringList{QStringLiteral("R128_TRACK_GAIN=-2816"),
                                                    QStringLiteral("R128_ALBUM_GAIN=-1792")}
                                     << -2.0 << false;
    const QString mp3 = QStringLiteral("lamemp3enc target=bitrate bitrate=320");
    QTest::addRow("mp3 id3v2 txxx") << mp3 << 44100 << album << 0.0 << 0.0 << both << -2.0 << true;
    QTest::addRow("mp3 ape")
        << QStringLiteral("taginject tags=\"replaygain-track-gain=-6.0,replaygain-album-gain=-2.0\" ! "
                          "lamemp3enc target=bitrate bitrate=320 ! apev2mux")
        << 44100 << track << 0.0 << 0.0 << QStringList() << -6.0 << false;
}

void TestAudioEngine::appliesReplayGain()
{
    QFETCH(QString, encoder);
    QFETCH(int, rate);
    QFETCH(int, mode);
    QFETCH(double, preamp);
    QFETCH(double, fallback);
    QFETCH(QStringList, comments);
    QFETCH(double, expectedDb);
    QFETCH(bool, id3v2);
    const Pcm tone = SignalFiles::tone(rate, rate);
    const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
    QVERIFY(SignalFiles::writeWav(wav, tone));
    const QString path = m_dir->filePath(QStringLiteral("tagged.audio"));
    SignalFiles::Tags tags;
    if (!id3v2)
        tags.comments = comments;
    QString error;
    QVERIFY2(SignalFiles::encodeTagged(wav, path, encoder, tags, &error), qPrintable(error));
    if (id3v2)
        QVERIFY(SignalFiles::prependId3v2(path, comments));

    auto engine = capturingEngine(rate);
    QCOMPARE(engine->replayGainMode(), AudioEngine::ReplayGainTrack);
    engine->setReplayGainMode(AudioEngine::ReplayGainMode(mode));
    engine->setReplayGainPreamp(preamp);
    engine->setReplayGainFallback(fallback);
    engine->setSource(QUrl::fromLocalFile(path));
    QVERIFY(playToEnd(engine.get()));
    const Pcm heard = captured(rate);
    // Every sample where a lossy codec keeps the length; MP3 without a LAME header may not.
    QVERIFY2(qAbs(heard.frames() - tone.frames()) <= 4096, qPrintable(QString::number(heard.frames())));
    // Past the codec's start-up, short of its end: the whole track at one gain.
    const int from = rate / 10, to = qMin(heard.frames(), tone.frames()) - rate / 10;
    const double gain = rmsDb(heard, from, to) - rmsDb(tone, from, to);
    QVERIFY2(qAbs(gain - expectedDb) < 0.1, qPrintable(QStringLiteral("%1 dB").arg(gain)));
}

void TestAudioEngine::replayGainFollowsEachJoinedTrack()
{
    // Tagged, untagged, tagged, joined without a gap: each track at its own gain from its first
    // sample to its last, the untagged one at the fallback gain, not at its predecessor's.
    const Pcm tone = SignalFiles::tone(90000, 44100);
    const QVector<int> cuts{30011, 60013};
    const QVector<QStringList> comments{{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-6.00 dB")},
                                        {},
                                        {QStringLiteral("REPLAYGAIN_TRACK_GAIN=-1.00 dB")}};
    const QVector<double> gainsDb{-6.0, -3.0, -1.0};
    QStringList parts;
    for (int i = 0, first = 0; i < 3; ++i) {
        const int end = i < cuts.size() ? cuts.at(i) : tone.frames();
        const QString wav = m_dir->filePath(QStringLiteral("part%1.wav").arg(i + 1));
        QVERIFY(SignalFiles::writeWav(wav, tone.slice(first, end - first)));
        parts.append(m_dir->filePath(QStringLiteral("part%1.flac").arg(i + 1)));
        SignalFiles::Tags tags;
        tags.comments = comments.at(i);
        QString error;
        QVERIFY2(SignalFiles::encodeTagged(wav, parts.last(), QStringLiteral("flacenc"), tags, &error),
                 qPrintable(error));
        first = end;
    }
    auto engine = capturingEngine();
    engine->setReplayGainFallback(-3.0);
    QSignalSpy advanced(engine.get(), &AudioEngine::advanced);
    Chain chain(engine.get(), parts);
    QVERIFY(playToEnd(engine.get()));
    QCOMPARE(advanced.count(), 2);
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), tone.frames());
    for (int i = 0, first = 0; i < 3; ++i) {
        const int end = i < cuts.size() ? cuts.at(i) : tone.frames();
        const double gain = rmsDb(heard, first, end) - rmsDb(tone, first, end);
        QVERIFY2(qAbs(gain - gainsDb.at(i)) < 0.1,
                 qPrintable(QStringLiteral("track %1: %2 dB").arg(i + 1).arg(gain)));
        // Sample by sample at both ends of the track: the gain changes right at the join.
        const double linear = std::pow(10.0, gainsDb.at(i) / 20.0);
        for (int frame : {first, first + 1, end - 2, end - 1}) {
            for (int c = 0; c < 2; ++c) {
                const int at = frame * 2 + c;
                const double expected = tone.samples.at(at) * linear;
                // The gain element works in 16-bit integers: a little rounding, nothing like
                // the 41 % between neighbouring tracks' gains.
                QVERIFY2(qAbs(heard.samples.at(at) - expected) <= 2 + qAbs(expected) * 0.002,
                         qPrintable(QStringLiteral("frame %1: %2 instead of %3")
                                        .arg(frame)
                                        .arg(heard.samples.at(at))
                                        .arg(expected)));
            }
        }
        first = end;
    }
}

void TestAudioEngine::appliesMeasuredGains_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("preamp");
    QTest::addColumn<QVariantMap>("measured");
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<double>("expectedDb");

    const int track = AudioEngine::ReplayGainTrack, album = AudioEngine::ReplayGainAlbum;
    const QVariantMap measured{{QStringLiteral("trackGain"), -5.0},
                               {QStringLiteral("trackPeak"), 0.4},
                               {QStringLiteral("albumGain"), -3.0},
                               {QStringLiteral("albumPeak"), 0.5}};
    QTest::addRow("track") << track << 0.0 << measured << QStringList() << -5.0;
    QTest::addRow("album") << album << 0.0 << measured << QStringList() << -3.0;
    QTest::addRow("pre-amp") << track << 2.0 << measured << QStringList() << -3.0;
    QTest::addRow("album mode, no album yet")
        << album << 0.0
        << QVariantMap{{QStringLiteral("trackGain"), -5.0}, {QStringLiteral("trackPeak"), 0.4}}
        << QStringList() << -5.0;
    // +10 dB asked, but the measured peak of 0.5 allows only twice the level.
    QTest::addRow("clipping prevention")
        << track << 0.0
        << QVariantMap{{QStringLiteral("trackGain"), 10.0}, {QStringLiteral("trackPeak"), 0.5}}
        << QStringList() << 20 * std::log10(2.0);
    QTest::addRow("tags win") << track << 0.0 << measured
                              << QStringList{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-8.00 dB")} << -8.0;
    QTest::addRow("tags win in album mode") << album << 0.0 << measured
                                            << QStringList{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-8.00 dB"),
                                                           QStringLiteral("REPLAYGAIN_ALBUM_GAIN=-7.00 dB")}
                                            << -7.0;
    // A tagged peak alone is no gain: the measured one stays.
    QTest::addRow("a tagged peak alone")
        << track << 0.0 << measured << QStringList{QStringLiteral("REPLAYGAIN_TRACK_PEAK=0.9")} << -5.0;
    QTest::addRow("none measured") << track << 0.0 << QVariantMap() << QStringList() << -4.0;
}

void TestAudioEngine::appliesMeasuredGains()
{
    QFETCH(int, mode);
    QFETCH(double, preamp);
    QFETCH(QVariantMap, measured);
    QFETCH(QStringList, comments);
    QFETCH(double, expectedDb);
    const Pcm tone = SignalFiles::tone(44100, 44100);
    const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
    QVERIFY(SignalFiles::writeWav(wav, tone));
    const QString path = m_dir->filePath(QStringLiteral("measured track.flac"));
    SignalFiles::Tags tags;
    tags.comments = comments;
    QString error;
    QVERIFY2(SignalFiles::encodeTagged(wav, path, QStringLiteral("flacenc"), tags, &error),
             qPrintable(error));

    FixedLoudness loudness(measured);
    auto engine = capturingEngine();
    engine->setLoudnessSource(&loudness);
    engine->setReplayGainMode(AudioEngine::ReplayGainMode(mode));
    engine->setReplayGainPreamp(preamp);
    engine->setReplayGainFallback(-4.0);
    engine->setSource(QUrl::fromLocalFile(path));
    QVERIFY(playToEnd(engine.get()));
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), tone.frames());
    const int from = 4410, to = tone.frames() - 4410;
    const double gain = rmsDb(heard, from, to) - rmsDb(tone, from, to);
    QVERIFY2(qAbs(gain - expectedDb) < 0.1, qPrintable(QStringLiteral("%1 dB").arg(gain)));
}

void TestAudioEngine::measuredGainOfTheQueuedTrackStays_data()
{
    QTest::addColumn<int>("before");
    for (int before : {0, 15, 16, 31, 100})
        QTest::addRow("%d asked before", before) << before;
}

void TestAudioEngine::measuredGainOfTheQueuedTrackStays()
{
    // However many sources were asked about before, the queued one's measured gain is still
    // there when it joins, as is the one that plays first.
    QFETCH(int, before);
    const Pcm tone = SignalFiles::tone(44100, 44100);
    const QString first = makeFile(QStringLiteral("first.flac"), tone, QStringLiteral("flacenc"));
    const QString second = makeFile(QStringLiteral("second.flac"), tone, QStringLiteral("flacenc"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    FixedLoudness loudness({{QStringLiteral("trackGain"), -6.0}});
    auto engine = capturingEngine();
    engine->setLoudnessSource(&loudness);
    for (int i = 0; i < before; ++i)
        engine->setNextSource(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("gone%1.flac").arg(i))));
    engine->setNextSource(QUrl::fromLocalFile(second));
    engine->setSource(QUrl::fromLocalFile(first));
    QVERIFY(playToEnd(engine.get()));
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), 2 * tone.frames());
    for (int part = 0; part < 2; ++part) {
        const int from = 4410, to = tone.frames() - 4410, offset = part * tone.frames();
        const double gain = rmsDb(heard, offset + from, offset + to) - rmsDb(tone, from, to);
        QVERIFY2(qAbs(gain - -6.0) < 0.1,
                 qPrintable(QStringLiteral("track %1: %2 dB").arg(part + 1).arg(gain)));
    }
}

void TestAudioEngine::reportsTrackDetails_data()
{
    QTest::addColumn<QString>("encoder"); // empty: the WAV file as written
    QTest::addColumn<int>("rate");
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("depth");   // lossless only
    QTest::addColumn<int>("minKbps"); // lossy only
    QTest::addColumn<int>("maxKbps");
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("genre");

    const QStringList dated{QStringLiteral("DATE=1987-05-01"), QStringLiteral("GENRE=Jazz")};
    QTest::addRow("flac") << QStringLiteral("flacenc") << 44100 << dated << QStringLiteral("FLAC") << 2 << 16
                          << 0 << 0 << 1987 << QStringLiteral("Jazz");
    QTest::addRow("flac, 24 bit mono at 96 kHz")
        << QStringLiteral("audioconvert ! audio/x-raw,format=S24LE,channels=1 ! flacenc") << 96000
        << QStringList() << QStringLiteral("FLAC") << 1 << 24 << 0 << 0 << 0 << QString();
    QTest::addRow("wav") << QString() << 44100 << QStringList() << QStringLiteral("WAV") << 2 << 16 << 0 << 0
                         << 0 << QString();
    QTest::addRow("mp3") << QStringLiteral("lamemp3enc target=bitrate bitrate=128 cbr=true") << 44100
                         << QStringList() << QStringLiteral("MP3") << 2 << 0 << 127 << 129 << 0 << QString();
    QTest::addRow("mp3, mono at 22.05 kHz")
        << QStringLiteral(
               "audioconvert ! audio/x-raw,channels=1 ! lamemp3enc target=bitrate bitrate=64 cbr=true")
        << 22050 << QStringList() << QStringLiteral("MP3") << 1 << 0 << 63 << 65 << 0 << QString();
    QTest::addRow("ogg vorbis") << QStringLiteral("vorbisenc bitrate=96000 ! oggmux") << 44100
                                << QStringList{QStringLiteral("DATE=2003"), QStringLiteral("GENRE=Folk")}
                                << QStringLiteral("Ogg Vorbis") << 2 << 0 << 95 << 97 << 2003
                                << QStringLiteral("Folk");
    // Opus tags carry no bitrate: the file's size over its length stands in, headers and all.
    QTest::addRow("opus") << QStringLiteral("opusenc bitrate=64000 ! oggmux") << 48000 << QStringList()
                          << QStringLiteral("Opus") << 2 << 0 << 56 << 80 << 0 << QString();
}

void TestAudioEngine::reportsTrackDetails()
{
    QFETCH(QString, encoder);
    QFETCH(int, rate);
    QFETCH(QStringList, comments);
    QFETCH(QString, format);
    QFETCH(int, channels);
    QFETCH(int, depth);
    QFETCH(int, minKbps);
    QFETCH(int, maxKbps);
    QFETCH(int, year);
    QFETCH(QString, genre);
    const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
    QVERIFY(SignalFiles::writeWav(wav, SignalFiles::tone(rate, rate)));
    QString path = wav;
    if (!encoder.isEmpty()) {
        path = m_dir->filePath(QStringLiteral("tone.audio"));
        SignalFiles::Tags tags;
        tags.comments = comments;
        QString error;
        QVERIFY2(SignalFiles::encodeTagged(wav, path, encoder, tags, &error), qPrintable(error));
    }

    auto engine = capturingEngine();
    QVERIFY(engine->trackDetails().isEmpty());
    QSignalSpy changed(engine.get(), &AudioEngine::trackDetailsChanged);
    engine->setSource(QUrl::fromLocalFile(path));
    QVERIFY(playToEnd(engine.get()));
    QVERIFY(changed.count() > 0);
    const QVariantMap details = engine->trackDetails();
    QCOMPARE(details.value(QStringLiteral("format")).toString(), format);
    QCOMPARE(details.value(QStringLiteral("lossless")).toBool(), depth > 0);
    QCOMPARE(details.value(QStringLiteral("sampleRate")).toInt(), rate);
    QCOMPARE(details.value(QStringLiteral("channels")).toInt(), channels);
    QCOMPARE(details.value(QStringLiteral("bitDepth")).toInt(), depth);
    const int kbps = int(details.value(QStringLiteral("bitrate")).toLongLong() / 1000);
    QVERIFY2(kbps >= minKbps && kbps <= maxKbps, qPrintable(QStringLiteral("%1 kbit/s").arg(kbps)));
    QCOMPARE(details.value(QStringLiteral("year")).toInt(), year);
    QCOMPARE(details.value(QStringLiteral("genre")).toString(), genre);

    // Another source starts from nothing: no detail of this one stays with it.
    engine->setSource(QUrl());
    QVERIFY(engine->trackDetails().isEmpty());
}

void TestAudioEngine::reportsGainInUse_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("preamp");
    QTest::addColumn<QVariantMap>("measured");
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<QString>("source");
    QTest::addColumn<double>("gainDb");

    const int off = AudioEngine::ReplayGainOff, track = AudioEngine::ReplayGainTrack,
              album = AudioEngine::ReplayGainAlbum;
    const QStringList both{QStringLiteral("REPLAYGAIN_TRACK_GAIN=-6.20 dB"),
                           QStringLiteral("REPLAYGAIN_ALBUM_GAIN=-2.50 dB")};
    const QVariantMap measured{{QStringLiteral("trackGain"), -5.0}, {QStringLiteral("albumGain"), -3.0}};
    QTest::addRow("track tags") << track << 0.0 << QVariantMap() << both << QStringLiteral("track") << -6.2;
    QTest::addRow("album tags") << album << 0.0 << QVariantMap() << both << QStringLiteral("album") << -2.5;
    QTest::addRow("album mode, track tag only")
        << album << 0.0 << QVariantMap() << both.mid(0, 1) << QStringLiteral("track") << -6.2;
    QTest::addRow("pre-amp") << track << 2.0 << QVariantMap() << both << QStringLiteral("track") << -4.2;
    QTest::addRow("measured") << track << 0.0 << measured << QStringList() << QStringLiteral("measuredTrack")
                              << -5.0;
    QTest::addRow("measured album") << album << 0.0 << measured << QStringList()
                                    << QStringLiteral("measuredAlbum") << -3.0;
    QTest::addRow("tags win over measured")
        << track << 0.0 << measured << both << QStringLiteral("track") << -6.2;
    // Untagged and unmeasured: the fallback level of the settings (-4 dB here).
    QTest::addRow("untagged") << track << 2.0 << QVariantMap() << QStringList() << QStringLiteral("none")
                              << -4.0;
    QTest::addRow("off") << off << 0.0 << measured << both << QStringLiteral("off") << qQNaN();
}

void TestAudioEngine::reportsGainInUse()
{
    QFETCH(int, mode);
    QFETCH(double, preamp);
    QFETCH(QVariantMap, measured);
    QFETCH(QStringList, comments);
    QFETCH(QString, source);
    QFETCH(double, gainDb);
    const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
    QVERIFY(SignalFiles::writeWav(wav, SignalFiles::tone(44100, 44100)));
    const QString path = m_dir->filePath(QStringLiteral("tone.flac"));
    SignalFiles::Tags tags;
    tags.comments = comments;
    QString error;
    QVERIFY2(SignalFiles::encodeTagged(wav, path, QStringLiteral("flacenc"), tags, &error),
             qPrintable(error));

    FixedLoudness loudness(measured);
    auto engine = capturingEngine();
    engine->setLoudnessSource(&loudness);
    engine->setReplayGainMode(AudioEngine::ReplayGainMode(mode));
    engine->setReplayGainPreamp(preamp);
    engine->setReplayGainFallback(-4.0);
    engine->setSource(QUrl::fromLocalFile(path));
    const auto detail = [&engine](const char* key) {
        return engine->trackDetails().value(QLatin1String(key));
    };
    QTRY_COMPARE_WITH_TIMEOUT(engine->mediaStatus(), AudioEngine::LoadedMedia, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(detail("gainSource").toString(), source, Timeout);
    if (qIsNaN(gainDb))
        QVERIFY(!detail("gain").isValid());
    else
        QVERIFY2(qAbs(detail("gain").toDouble() - gainDb) < 0.01, qPrintable(detail("gain").toString()));

    // The settings change what is shown for the track that is loaded.
    engine->setReplayGainMode(mode == AudioEngine::ReplayGainOff ? AudioEngine::ReplayGainTrack
                                                                 : AudioEngine::ReplayGainOff);
    QCOMPARE(detail("gainSource").toString() == QLatin1String("off"), mode != AudioEngine::ReplayGainOff);
}

void TestAudioEngine::findsTheLengthOfEachTrackPlayed()
{
    // Two tracks joined, and a third loaded anew and left before its end: the lengths of the
    // two played to their ends, each its own, the one left none.
    const Pcm tone = SignalFiles::tone(90000, 44100);
    const QStringList parts = cutIntoFiles(tone, {30011}, QStringLiteral("flacenc"), QStringLiteral("flac"));
    QVERIFY(!parts.isEmpty());
    auto engine = capturingEngine();
    QSignalSpy found(engine.get(), &AudioEngine::lengthFound);
    {
        Chain chain(engine.get(), parts);
        QVERIFY(playToEnd(engine.get()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, Timeout);
    const QVector<qint64> expected{qRound64(30011 * 1000.0 / 44100), qRound64(59989 * 1000.0 / 44100)};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(found.at(i).at(0).toUrl(), QUrl::fromLocalFile(parts.at(i)));
        QVERIFY2(
            qAbs(found.at(i).at(1).toLongLong() - expected.at(i)) <= 1,
            qPrintable(QStringLiteral("track %1: %2 ms").arg(i + 1).arg(found.at(i).at(1).toLongLong())));
    }
    found.clear();
    engine->setSource(QUrl::fromLocalFile(parts.at(1)));
    QTRY_COMPARE_WITH_TIMEOUT(engine->mediaStatus(), AudioEngine::LoadedMedia, Timeout);
    engine->setSource(QUrl::fromLocalFile(parts.at(0)));
    QVERIFY(playToEnd(engine.get()));
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, Timeout);
    QCOMPARE(found.at(0).at(0).toUrl(), QUrl::fromLocalFile(parts.at(0)));
}

void TestAudioEngine::listsOutputDevices()
{
    TestOutputs::add(QStringLiteral("Desk speakers"), "fakesink sync=true");
    AudioEngine engine;
    const QVariantMap first = engine.outputDevices().value(0).toMap();
    QCOMPARE(first.value(QStringLiteral("id")).toString(), QStringLiteral("default"));
    QCOMPARE(engine.outputDevice(), QStringLiteral("default"));
    const QString desk = TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("Desk speakers"));
    QVERIFY2(!desk.isEmpty() && desk != QLatin1String("default"), qPrintable(desk));

    // Devices come and go while the engine runs.
    QSignalSpy changed(&engine, &AudioEngine::outputDevicesChanged);
    TestOutputs::add(QStringLiteral("USB headset"), "fakesink sync=true");
    QTRY_VERIFY_WITH_TIMEOUT(
        !TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("USB headset")).isEmpty(), Timeout);
    QVERIFY(changed.count() >= 1);
    const QString headset = TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("USB headset"));
    QVERIFY(headset != desk);
    QVERIFY(TestOutputs::remove(QStringLiteral("Desk speakers")));
    QTRY_VERIFY_WITH_TIMEOUT(
        TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("Desk speakers")).isEmpty(), Timeout);
    QCOMPARE(engine.outputDevices().value(0).toMap().value(QStringLiteral("id")).toString(),
             QStringLiteral("default"));

    // The id is what settings keep: another engine, later, knows the device by the same one.
    AudioEngine later;
    QCOMPARE(TestOutputs::idNamed(later.outputDevices(), QStringLiteral("USB headset")), headset);
}

void TestAudioEngine::playsThroughTheChosenDevice()
{
    const Pcm tone = SignalFiles::tone(30011, 44100);
    const QString path = makeFile(QStringLiteral("tone"), tone);
    QVERIFY(!path.isEmpty());
    m_heard = std::make_unique<QFile>(m_dir->filePath(QStringLiteral("heard.raw")));
    QVERIFY(m_heard->open(QIODevice::WriteOnly | QIODevice::Append));
    TestOutputs::add(QStringLiteral("Capture"), SignalFiles::captureSink(m_heard->handle(), 44100));

    AudioEngine engine;
    const QString id = TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("Capture"));
    QVERIFY(!id.isEmpty());
    QSignalSpy chosen(&engine, &AudioEngine::outputDeviceChanged);
    engine.setOutputDevice(id);
    QCOMPARE(engine.outputDevice(), id);
    QCOMPARE(engine.output(), id);
    QCOMPARE(chosen.count(), 1);
    engine.setSource(QUrl::fromLocalFile(path));
    QVERIFY(playToEnd(&engine));
    const Pcm heard = captured();
    QCOMPARE(heard.frames(), tone.frames());
    QCOMPARE(firstDifference(heard, tone), -1);

    // Back to the default output: the device hears no more.
    engine.setOutputDevice(QString());
    QCOMPARE(engine.outputDevice(), QStringLiteral("default"));
    QCOMPARE(engine.output(), QStringLiteral("default"));
    QVERIFY(playToEnd(&engine));
    QCOMPARE(captured().frames(), tone.frames());
}

void TestAudioEngine::movesToAnotherDeviceWhilePlaying()
{
    const Pcm tone = SignalFiles::tone(44100 * 3, 44100);
    const QString path = makeFile(QStringLiteral("tone"), tone);
    QVERIFY(!path.isEmpty());
    m_heard = std::make_unique<QFile>(m_dir->filePath(QStringLiteral("heard.raw")));
    QVERIFY(m_heard->open(QIODevice::WriteOnly | QIODevice::Append));
    TestOutputs::add(QStringLiteral("Capture"), SignalFiles::captureSink(m_heard->handle(), 44100));

    AudioEngine engine;
    QSignalSpy errors(&engine, &AudioEngine::errorOccurred);
    engine.setSource(QUrl::fromLocalFile(path));
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= 800, Timeout);
    const qint64 switchedAt = engine.position();
    engine.setOutputDevice(TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("Capture")));
    QCOMPARE(engine.output(), engine.outputDevice());
    QCOMPARE(engine.playbackState(), AudioEngine::PlayingState);
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
    QCOMPARE(errors.count(), 0);

    // The device heard the rest of the track, from about where it was, and exactly that.
    const Pcm heard = captured();
    const int rest = tone.frames() - int(switchedAt * 44100 / 1000);
    QVERIFY2(
        heard.frames() <= rest + 2205 && heard.frames() >= rest - 44100 / 2,
        qPrintable(QStringLiteral("%1 frames heard, %2 left at the switch").arg(heard.frames()).arg(rest)));
    QCOMPARE(firstDifference(heard, tone.slice(tone.frames() - heard.frames(), heard.frames())), -1);
}

void TestAudioEngine::fallsBackWhenTheDeviceGoes_data()
{
    QTest::addColumn<bool>("unplugged");
    QTest::addRow("unplugged") << true;
    QTest::addRow("sink fails") << false;
}

void TestAudioEngine::fallsBackWhenTheDeviceGoes()
{
    QFETCH(bool, unplugged);
    const Pcm tone = SignalFiles::tone(44100 * 3, 44100);
    const QString path = makeFile(QStringLiteral("tone"), tone);
    QVERIFY(!path.isEmpty());
    m_heard = std::make_unique<QFile>(m_dir->filePath(QStringLiteral("heard.raw")));
    QVERIFY(m_heard->open(QIODevice::WriteOnly | QIODevice::Append));
    TestOutputs::add(QStringLiteral("Headphones"), SignalFiles::captureSink(m_heard->handle(), 44100, true));

    LogCapture log;
    AudioEngine engine;
    engine.setOutputDevice(TestOutputs::idNamed(engine.outputDevices(), QStringLiteral("Headphones")));
    QVERIFY(engine.outputDevice() != QLatin1String("default"));
    QSignalSpy lost(&engine, &AudioEngine::outputDeviceLost);
    QSignalSpy errors(&engine, &AudioEngine::errorOccurred);
    engine.setSource(QUrl::fromLocalFile(path));
    engine.play();
    QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= 500, Timeout);

    if (unplugged)
        QVERIFY(TestOutputs::remove(QStringLiteral("Headphones")));
    else
        QVERIFY(TestOutputs::fail(QStringLiteral("Headphones")));
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, Timeout);
    QCOMPARE(lost.first().first().toString(), QStringLiteral("Headphones"));
    QCOMPARE(engine.outputDevice(), QStringLiteral("default"));
    QCOMPARE(engine.output(), QStringLiteral("default"));
    QVERIFY(!log.linesStartingWith(QStringLiteral("Output device lost: Headphones")).isEmpty());

    // Playback goes on through the default output, from where it was.
    QCOMPARE(engine.playbackState(), AudioEngine::PlayingState);
    const qint64 lostAt = engine.position();
    QVERIFY2(lostAt >= 400, qPrintable(QString::number(lostAt)));
    QTRY_VERIFY_WITH_TIMEOUT(engine.position() >= lostAt + 300, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(lost.count(), 1);
    QVERIFY2(captured().frames() < tone.frames() - 44100, qPrintable(QString::number(captured().frames())));
}

void TestAudioEngine::refusesUnknownDevice()
{
    const QString path = makeFile(QStringLiteral("tone"), SignalFiles::tone(4410, 44100));
    QVERIFY(!path.isEmpty());
    LogCapture log;
    AudioEngine engine;
    QSignalSpy chosen(&engine, &AudioEngine::outputDeviceChanged);
    engine.setOutputDevice(QStringLiteral("nowhere:no-such-output"));
    QCOMPARE(engine.outputDevice(), QStringLiteral("default"));
    QCOMPARE(engine.output(), QStringLiteral("default"));
    QCOMPARE(chosen.count(), 0);
    const QStringList refusals = log.linesStartingWith(QStringLiteral("Output device refused"));
    QCOMPARE(refusals.count(), 1);
    QVERIFY(refusals.first().contains(QLatin1String("nowhere:no-such-output")));
    engine.setSource(QUrl::fromLocalFile(path));
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);
}

void TestAudioEngine::sinkVariableOverridesTheChosenDevice()
{
    const Pcm tone = SignalFiles::tone(8820, 44100);
    const QString path = makeFile(QStringLiteral("tone"), tone);
    QVERIFY(!path.isEmpty());
    const QString other = m_dir->filePath(QStringLiteral("other.raw"));
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::WriteOnly | QIODevice::Append));
    TestOutputs::add(QStringLiteral("Other"), SignalFiles::captureSink(otherFile.handle(), 44100));
    auto engine = capturingEngine();
    const QString described = engine->output();
    QVERIFY(described != QLatin1String("default"));
    engine->setOutputDevice(TestOutputs::idNamed(engine->outputDevices(), QStringLiteral("Other")));
    QCOMPARE(engine->outputDevice(), TestOutputs::idNamed(engine->outputDevices(), QStringLiteral("Other")));
    QCOMPARE(engine->output(), described);
    engine->setSource(QUrl::fromLocalFile(path));
    QVERIFY(playToEnd(engine.get()));
    QCOMPARE(captured().frames(), tone.frames());
    QCOMPARE(QFileInfo(other).size(), 0);
}

VINDREL_GST_TEST_MAIN(TestAudioEngine)
#include "tst_audioengine.moc"
