// The playback engine on real GStreamer pipelines. What it plays is checked from the output
// itself: a capture output (VINDREL_AUDIO_SINK) writes every sample that would be heard to a
// file, which is compared with the signal the test wrote. No sound card is needed.
#include "logcapture.h"
#include "signalfiles.h"

#include <bb/multimedia/AudioEngine>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace

class TestAudioEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void playsInRealTimeWithoutSoundDevice();
    void playsEverySample_data();
    void playsEverySample();
    void seeksBeforePlaying();
    void pauseHoldsAndStopRewinds();
    void scalesByVolume();
    void reportsBrokenSources_data();
    void reportsBrokenSources();
    void refusesUnparsableOutput();
    void readsTagsAndEmbeddedPicture();

private:
    // A file of the given format holding the PCM; the test fails when it cannot be made.
    QString makeFile(const QString& name, const Pcm& pcm, const QString& encoder = QString());
    std::unique_ptr<AudioEngine> capturingEngine(int rate = 44100);
    Pcm captured(int rate = 44100) const;
    // Plays the engine's source to its end.
    bool playToEnd(AudioEngine* engine);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAudioEngine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qunsetenv(SinkVariable);
}

void TestAudioEngine::cleanup()
{
    qunsetenv(SinkVariable);
    m_dir.reset();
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

std::unique_ptr<AudioEngine> TestAudioEngine::capturingEngine(int rate)
{
    qputenv(SinkVariable, SignalFiles::captureSink(m_dir->filePath(QStringLiteral("heard.raw")), rate));
    return std::make_unique<AudioEngine>();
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
    SignalFiles::Tags tags{QStringLiteral("Köln Solo"), QStringLiteral("Some One"), QStringLiteral("Live"),
                           png};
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

    // A new source starts without the old one's tags.
    engine.setSource(QUrl::fromLocalFile(wav));
    QVERIFY(engine.metaData().isEmpty());
}

QTEST_GUILESS_MAIN(TestAudioEngine)
#include "tst_audioengine.moc"
