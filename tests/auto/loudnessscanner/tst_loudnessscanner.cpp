#include "player/loudnessscanner.h"
#include "player/tracklistmodel.h"
#include "signalfiles.h"
#include "tonefiles.h"

#include <bb/multimedia/AudioEngine>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using bb::multimedia::AudioEngine;
using Loudness = LibraryDatabase::Loudness;

namespace {

const int Timeout = 120000;
// The application measures only in idle time; beside a busy machine that can mean never, so
// these checks of what is measured run the scanner as an ordinary thread.

QVariantMap entry(const QString& path)
{
    return {{QStringLiteral("path"), path}};
}

QVariantMap labels(const QString& title)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("track"), 1}};
}

double rmsDb(const SignalFiles::Pcm& pcm, int from, int to)
{
    double sum = 0;
    for (int i = from * pcm.channels; i < to * pcm.channels; ++i)
        sum += double(pcm.samples.at(i)) * pcm.samples.at(i);
    return 10 * std::log10(sum / ((to - from) * pcm.channels) / (32768.0 * 32768.0));
}

} // namespace

class TestLoudnessScanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void measuresUntaggedTracks();
    void albumOnceTheFolderIsKnown();
    void changedFileIsMeasuredAgain();
    void waitsWhilePaused();
    void playsUntaggedTracksAtTheReference();
    void detailsTellWhatIsKnown_data();
    void detailsTellWhatIsKnown();
    void countsHowFarItHasCome();

private:
    // A tone file under the temporary folder, with its row in the model and its tags cached.
    QString addTone(const QString& name, double dbfs, const QString& tags = QString(), double seconds = 10.0);
    void cacheLabels(const QString& path);
    // Waits until the scanner kept a result for every one of these files.
    bool measured(const QStringList& paths);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TrackListModel> m_model;
    std::unique_ptr<LoudnessScanner> m_scanner;
};

void TestLoudnessScanner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_model = std::make_unique<TrackListModel>();
    QCOMPARE(m_model->open(m_dir->filePath(QStringLiteral("library.db"))), QString());
    m_scanner = std::make_unique<LoudnessScanner>(nullptr, QThread::NormalPriority);
}

void TestLoudnessScanner::cleanup()
{
    m_scanner.reset();
    m_model.reset();
    m_dir.reset();
}

QString TestLoudnessScanner::addTone(const QString& name, double dbfs, const QString& tags, double seconds)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!ToneFiles::write(path, dbfs, QStringLiteral("flacenc"), &error, 2, seconds, tags)) {
        qWarning().noquote() << error;
        return QString();
    }
    m_model->append(QVariant(QVariantList{entry(path)}));
    cacheLabels(path);
    return path;
}

// What the resolver's report does: the labels go into the tag cache with the file's times.
void TestLoudnessScanner::cacheLabels(const QString& path)
{
    const int row = m_model->indexOfPath(path);
    m_model->setLabels(row, labels(QFileInfo(path).baseName()));
    m_model->flush();
}

bool TestLoudnessScanner::measured(const QStringList& paths)
{
    for (QDeadlineTimer deadline(Timeout); !deadline.hasExpired(); QTest::qWait(50)) {
        bool all = true;
        for (const QString& path : paths)
            all = all && m_scanner->loudnessOfPath(path).state != Loudness::Unknown;
        if (all)
            return true;
    }
    return false;
}

void TestLoudnessScanner::measuresUntaggedTracks()
{
    const QString quiet = addTone(QStringLiteral("one/quiet.flac"), -20.0);
    const QString loud = addTone(QStringLiteral("two/loud.flac"), -10.0);
    const QString tagged =
        addTone(QStringLiteral("three/tagged.flac"), -10.0, QStringLiteral("replaygain-track-gain=-6.0"));
    const QString broken = m_dir->filePath(QStringLiteral("four/broken.flac"));
    QDir().mkpath(QFileInfo(broken).absolutePath());
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096);
    file.close();
    m_model->append(QVariant(QVariantList{entry(broken)}));
    cacheLabels(broken);
    QVERIFY(!quiet.isEmpty() && !loud.isEmpty() && !tagged.isEmpty());

    QSignalSpy finished(m_scanner.get(), &LoudnessScanner::finished);
    m_scanner->setModel(m_model.get());
    QVERIFY(measured({quiet, loud, tagged, broken}));
    QCOMPARE(m_scanner->loudnessOfPath(quiet).state, int(Loudness::Measured));
    QVERIFY(qAbs(m_scanner->loudnessOfPath(quiet).loudness - -20.0) < 0.5);
    QCOMPARE(m_scanner->loudnessOfPath(tagged).state, int(Loudness::Tagged));
    QCOMPARE(m_scanner->loudnessOfPath(broken).state, int(Loudness::Failed));
    // The list shows how far each track is known.
    const auto shown = [this](const QString& path) {
        return m_model->valueAt(m_model->indexOfPath(path), QStringLiteral("loudness")).toInt();
    };
    QCOMPARE(shown(quiet), int(Loudness::Measured));
    QCOMPARE(shown(tagged), int(Loudness::Tagged));
    QCOMPARE(shown(broken), int(Loudness::Failed));
    // Decoded to its end, a measured track's length goes to its row (its tags said none here)
    // and to the tag cache; a tagged or broken one keeps what its tags said.
    const auto length = [this](const QString& path) {
        return m_model->valueAt(m_model->indexOfPath(path), QStringLiteral("duration")).toInt();
    };
    QVERIFY2(qAbs(length(quiet) - 10000) < 50, qPrintable(QString::number(length(quiet))));
    QCOMPARE(length(tagged), 0);
    QCOMPARE(length(broken), 0);
    QVERIFY(m_model->flush());
    const QFileInfo quietFile(quiet);
    QCOMPARE(m_model->database()
                 ->cachedFolder(quietFile.absolutePath())
                 .value(quietFile.fileName())
                 .labels.duration,
             length(quiet));

    // Against ReplayGain's reference of -18 LUFS.
    const QVariantMap quietGains = m_scanner->loudnessOf(QUrl::fromLocalFile(quiet));
    QVERIFY2(qAbs(quietGains.value(QStringLiteral("trackGain")).toDouble() - 2.0) < 0.5,
             qPrintable(QVariant(quietGains).toString()));
    QVERIFY(qAbs(20 * std::log10(quietGains.value(QStringLiteral("trackPeak")).toDouble()) - -20.0) < 0.5);
    const QVariantMap loudGains = m_scanner->loudnessOf(QUrl::fromLocalFile(loud));
    QVERIFY(qAbs(loudGains.value(QStringLiteral("trackGain")).toDouble() - -8.0) < 0.5);
    // A tagged file's gain is its tags' (the engine reads them); a broken one has none.
    QVERIFY(m_scanner->loudnessOf(QUrl::fromLocalFile(tagged)).isEmpty());
    QVERIFY(m_scanner->loudnessOf(QUrl::fromLocalFile(broken)).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, Timeout);

    // Kept: a scanner over the same database later finds everything known.
    m_scanner.reset();
    m_scanner = std::make_unique<LoudnessScanner>(nullptr, QThread::NormalPriority);
    const QString path = loud;
    m_model->setRows(QVariantList{entry(path)});
    QCOMPARE(shown(path), int(Loudness::Unknown));
    m_scanner->setModel(m_model.get());
    QCOMPARE(m_scanner->loudnessOfPath(path).state, int(Loudness::Measured));
    QTRY_COMPARE_WITH_TIMEOUT(shown(path), int(Loudness::Measured), Timeout);
}

void TestLoudnessScanner::albumOnceTheFolderIsKnown()
{
    const QString quiet = addTone(QStringLiteral("album/1 quiet.flac"), -20.0, QString(), 10.0);
    const QString loud = addTone(QStringLiteral("album/2 loud.flac"), -10.0, QString(), 5.0);
    // A track of the same folder whose tags are not read yet: the album is not known.
    const QString late = m_dir->filePath(QStringLiteral("album/3 late.flac"));
    QString error;
    QVERIFY2(ToneFiles::write(late, -10.0, QStringLiteral("flacenc"), &error, 2, 5.0), qPrintable(error));
    QVERIFY(!quiet.isEmpty() && !loud.isEmpty());
    m_model->append(QVariant(QVariantList{entry(late)}));

    m_scanner->setModel(m_model.get());
    QVERIFY(measured({quiet, loud}));
    QVERIFY(m_scanner->loudnessOf(QUrl::fromLocalFile(quiet)).contains(QStringLiteral("trackGain")));
    QVERIFY(!m_scanner->loudnessOf(QUrl::fromLocalFile(quiet)).contains(QStringLiteral("albumGain")));

    cacheLabels(late);
    QVERIFY(measured({late}));
    // The album's loudness is the tracks' mean power over their lengths: 10 s at -20 LUFS and
    // 10 s at -10 LUFS make -12.6 LUFS, a gain of -5.4 dB; its peak is the loudest track's.
    const QVariantMap gains = m_scanner->loudnessOf(QUrl::fromLocalFile(quiet));
    const double expected = -18.0 - 10 * std::log10((std::pow(10.0, -2.0) + std::pow(10.0, -1.0)) / 2);
    QVERIFY2(qAbs(gains.value(QStringLiteral("albumGain")).toDouble() - expected) < 0.5,
             qPrintable(QVariant(gains).toString()));
    QVERIFY(qAbs(20 * std::log10(gains.value(QStringLiteral("albumPeak")).toDouble()) - -10.0) < 0.5);
    QCOMPARE(m_scanner->loudnessOf(QUrl::fromLocalFile(late)).value(QStringLiteral("albumGain")),
             gains.value(QStringLiteral("albumGain")));
}

void TestLoudnessScanner::changedFileIsMeasuredAgain()
{
    const QString path = addTone(QStringLiteral("changing.flac"), -20.0);
    QVERIFY(!path.isEmpty());
    m_scanner->setModel(m_model.get());
    QVERIFY(measured({path}));
    QVERIFY(qAbs(m_scanner->loudnessOfPath(path).loudness - -20.0) < 0.5);

    // Written anew, louder: what was measured no longer counts...
    QString error;
    QVERIFY2(ToneFiles::write(path, -10.0, QStringLiteral("flacenc"), &error), qPrintable(error));
    QCOMPARE(m_scanner->loudnessOfPath(path).state, int(Loudness::Unknown));
    QVERIFY(m_scanner->loudnessOf(QUrl::fromLocalFile(path)).isEmpty());
    // ...and once its tags are read again (a reload), it is measured again.
    QSignalSpy analysed(m_scanner.get(), &LoudnessScanner::analysed);
    cacheLabels(path);
    QTRY_VERIFY_WITH_TIMEOUT(analysed.count() > 0, Timeout);
    QCOMPARE(m_scanner->loudnessOfPath(path).state, int(Loudness::Measured));
    QVERIFY2(qAbs(m_scanner->loudnessOfPath(path).loudness - -10.0) < 0.5,
             qPrintable(QString::number(m_scanner->loudnessOfPath(path).loudness)));
}

void TestLoudnessScanner::waitsWhilePaused()
{
    const QString first = addTone(QStringLiteral("first.flac"), -20.0);
    QVERIFY(!first.isEmpty());
    QSignalSpy busy(m_scanner.get(), &LoudnessScanner::busyChanged);
    m_scanner->setPaused(true);
    m_scanner->setModel(m_model.get());
    // Nothing is handed over while paused, whatever the model says.
    QCoreApplication::processEvents();
    QVERIFY(!m_scanner->busy());
    QCOMPARE(busy.count(), 0);
    m_scanner->setPaused(false);
    QVERIFY(measured({first}));

    // Paused in the middle of a file, it holds that file until resumed.
    const QString second = addTone(QStringLiteral("second.flac"), -10.0, QString(), 300.0);
    QVERIFY(!second.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_scanner->busy(), Timeout);
    m_scanner->setPaused(true);
    QSignalSpy analysed(m_scanner.get(), &LoudnessScanner::analysed);
    QVERIFY(!analysed.wait(2000));
    QVERIFY(m_scanner->busy());
    m_scanner->setPaused(false);
    QVERIFY(measured({second}));
}

void TestLoudnessScanner::playsUntaggedTracksAtTheReference()
{
    const double seconds = 3.0;
    const QString quiet = addTone(QStringLiteral("play/1 quiet.flac"), -30.0, QString(), seconds);
    const QString loud = addTone(QStringLiteral("play/2 loud.flac"), -6.0, QString(), seconds);
    QVERIFY(!quiet.isEmpty() && !loud.isEmpty());
    m_scanner->setModel(m_model.get());
    QVERIFY(measured({quiet, loud}));

    QFile heard(m_dir->filePath(QStringLiteral("heard.raw")));
    QVERIFY(heard.open(QIODevice::WriteOnly | QIODevice::Append));
    qputenv("VINDREL_AUDIO_SINK", SignalFiles::captureSink(heard.handle(), 44100));
    AudioEngine engine;
    qunsetenv("VINDREL_AUDIO_SINK");
    m_scanner->setEngine(&engine);
    QCOMPARE(engine.loudnessSource(), m_scanner.get());
    engine.setNextSource(QUrl::fromLocalFile(loud));
    engine.setSource(QUrl::fromLocalFile(quiet));
    engine.play();
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), AudioEngine::EndOfMedia, Timeout);

    const SignalFiles::Pcm pcm = SignalFiles::readRaw(heard.fileName(), 44100);
    const int frames = int(seconds * 44100);
    QCOMPARE(pcm.frames(), 2 * frames);
    // At -18 LUFS a stereo sine's peak is at -18 dBFS, its power 3 dB below that.
    const double target = -18.0 - 10 * std::log10(2.0);
    const double quietDb = rmsDb(pcm, 4410, frames - 4410);
    const double loudDb = rmsDb(pcm, frames + 4410, 2 * frames - 4410);
    QVERIFY2(qAbs(quietDb - target) < 1.0, qPrintable(QStringLiteral("quiet track at %1 dBFS").arg(quietDb)));
    QVERIFY2(qAbs(loudDb - target) < 1.0, qPrintable(QStringLiteral("loud track at %1 dBFS").arg(loudDb)));
}

void TestLoudnessScanner::detailsTellWhatIsKnown_data()
{
    QTest::addColumn<QString>("kind"); // "tone", "tagged", "broken", or "later": one not looked at yet
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("loudness");
    QTest::addRow("measured") << QStringLiteral("tone") << QStringLiteral("measured") << -20.0;
    QTest::addRow("with gain tags") << QStringLiteral("tagged") << QStringLiteral("tagged") << 0.0;
    QTest::addRow("does not decode") << QStringLiteral("broken") << QStringLiteral("failed") << 0.0;
    QTest::addRow("not looked at yet") << QStringLiteral("later") << QStringLiteral("unknown") << 0.0;
}

void TestLoudnessScanner::detailsTellWhatIsKnown()
{
    QFETCH(QString, kind);
    QFETCH(QString, state);
    QFETCH(double, loudness);
    QString path;
    if (kind == QLatin1String("broken")) {
        path = m_dir->filePath(QStringLiteral("broken.flac"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096);
        file.close();
        m_model->append(QVariant(QVariantList{entry(path)}));
        cacheLabels(path);
    } else {
        path = addTone(QStringLiteral("track.flac"), -20.0,
                       kind == QLatin1String("tagged") ? QStringLiteral("replaygain-track-gain=-6.0")
                                                       : QString());
        QVERIFY(!path.isEmpty());
    }
    if (kind != QLatin1String("later")) {
        m_scanner->setModel(m_model.get());
        QVERIFY(measured({path}));
    }
    const QVariantMap details = m_scanner->loudnessDetails(path);
    QCOMPARE(details.value(QStringLiteral("state")).toString(), state);
    QCOMPARE(details.contains(QStringLiteral("loudness")), state == QLatin1String("measured"));
    if (details.contains(QStringLiteral("loudness"))) {
        QVERIFY(qAbs(details.value(QStringLiteral("loudness")).toDouble() - loudness) < 0.5);
        // The tone peaks at the level it was made at, in dB as the details show it.
        QVERIFY(qAbs(details.value(QStringLiteral("peak")).toDouble() - -20.0) < 0.5);
    }
}

// While files are measured the scanner says so, and how many of the list's tracks are known;
// once none is left it is done, with every track counted.
void TestLoudnessScanner::countsHowFarItHasCome()
{
    const QStringList paths = {
        addTone(QStringLiteral("a/1.flac"), -20.0), addTone(QStringLiteral("a/2.flac"), -15.0),
        addTone(QStringLiteral("b/3.flac"), -10.0, QStringLiteral("replaygain-track-gain=-6.0"))};
    QVERIFY(!paths.contains(QString()));
    // A row that is no local file is neither measured nor counted.
    m_model->append(QVariant(QVariantList{entry(QStringLiteral("http://example.org/stream.mp3"))}));
    QSignalSpy measuring(m_scanner.get(), &LoudnessScanner::measuringChanged);
    QSignalSpy finished(m_scanner.get(), &LoudnessScanner::finished);
    QList<QPair<int, int>> shown;
    connect(m_scanner.get(), &LoudnessScanner::progressChanged, this, [&] {
        shown.append({m_scanner->knownCount(), m_scanner->trackCount()});
    });
    m_scanner->setModel(m_model.get());
    QVERIFY(measuring.wait(Timeout));
    QVERIFY(m_scanner->measuring());
    QCOMPARE(shown.value(0), qMakePair(0, 3));
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0, Timeout);
    QVERIFY(!m_scanner->measuring());
    QCOMPARE(measuring.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_scanner->knownCount(), 3, Timeout);
    QCOMPARE(m_scanner->trackCount(), 3);
    // The count only grows while nothing is taken away.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY(shown.at(i).first >= shown.at(i - 1).first);
}

QTEST_MAIN(TestLoudnessScanner)
#include "tst_loudnessscanner.moc"
