/*
 * Checks the analyser's three outcomes on files made on the spot: plain tones are measured, tones
 * with gain tags are passed over and undecodable content fails. The data functions supply the
 * rows, and each test writes its file before handing the path to a new analyser. Tones come from
 * gst-launch-1.0, so its encoders have to be installed.
 */
#include "player/loudnessanalyser.h"
#include "tonefiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using Result = LoudnessAnalyser::Result;

class TestLoudnessAnalyser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void measuresTones_data();
    void measuresTones();
    void passesOverTaggedFiles_data();
    void passesOverTaggedFiles();
    void refusesWhatDoesNotDecode_data();
    void refusesWhatDoesNotDecode();

private:
    // Shared by all tests. Files are named after their rows, and the prefixes "tagged " and
    // "broken " keep the tests' files apart.
    QTemporaryDir m_dir;
};

void TestLoudnessAnalyser::measuresTones_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<double>("dbfs");
    QTest::addColumn<int>("channels");
    const QString flac = QStringLiteral("flacenc");
    const QString mp3 = QStringLiteral("lamemp3enc target=bitrate bitrate=320");
    QTest::addRow("flac -20 dBFS") << flac << -20.0 << 2;
    QTest::addRow("flac -10 dBFS") << flac << -10.0 << 2;
    QTest::addRow("mp3 -20 dBFS") << mp3 << -20.0 << 2;
    QTest::addRow("mp3 -10 dBFS") << mp3 << -10.0 << 2;
    // One channel alone carries half the power of two, about 3 dB less. The expected value is
    // still -20, so the tolerance of 0.5 fails a mono tone that is not counted for both speakers.
    QTest::addRow("flac mono -20 dBFS") << flac << -20.0 << 1;
    QTest::addRow("wav -3 dBFS") << QStringLiteral("wavenc") << -3.0 << 2;
}

void TestLoudnessAnalyser::measuresTones()
{
    QFETCH(QString, encoder);
    QFETCH(double, dbfs);
    QFETCH(int, channels);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QString error;
    QVERIFY2(ToneFiles::write(path, dbfs, encoder, &error, channels), qPrintable(error));
    LoudnessAnalyser analyser;
    const Result result = analyser.analyse(path);
    QCOMPARE(result.status, Result::Measured);
    QVERIFY2(qAbs(result.loudness - ToneFiles::expectedLufs(dbfs)) < 0.5,
             qPrintable(QStringLiteral("%1 LUFS").arg(result.loudness)));
    // A sine's true peak is its amplitude.
    const double peakDb = 20 * std::log10(result.peak);
    // The peak is a linear amplitude: 0.1 gives 20 * log10(0.1) = -20 dB.
    QVERIFY2(qAbs(peakDb - dbfs) < 0.5, qPrintable(QStringLiteral("peak at %1 dBFS").arg(peakDb)));
    // MP3 adds its encoder's delay and padding.
    QVERIFY2(result.seconds >= 9.99 && result.seconds < 10.1, qPrintable(QString::number(result.seconds)));
}

void TestLoudnessAnalyser::passesOverTaggedFiles_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("tags");
    QTest::addRow("flac track gain") << QStringLiteral("flacenc")
                                     << QStringLiteral("replaygain-track-gain=-6.0");
    // An album gain without a track gain is enough to count as tagged.
    QTest::addRow("flac album gain") << QStringLiteral("flacenc")
                                     << QStringLiteral("replaygain-album-gain=-2.0");
    // The encoder text is a piece of pipeline and may hold several elements; here id3v2mux follows
    // the encoder to write the tags. The comma separates two tags.
    QTest::addRow("mp3 id3v2") << QStringLiteral("lamemp3enc target=bitrate bitrate=320 ! id3v2mux")
                               << QStringLiteral("replaygain-track-gain=-6.0,replaygain-track-peak=0.5");
}

void TestLoudnessAnalyser::passesOverTaggedFiles()
{
    QFETCH(QString, encoder);
    QFETCH(QString, tags);
    const QString path =
        m_dir.filePath(QStringLiteral("tagged ") + QString::fromLatin1(QTest::currentDataTag()));
    QString error;
    // Channels and seconds repeat their defaults only to reach the tags, the last parameter.
    QVERIFY2(ToneFiles::write(path, -20.0, encoder, &error, 2, 10.0, tags), qPrintable(error));
    LoudnessAnalyser analyser;
    QCOMPARE(analyser.analyse(path).status, Result::Tagged);
}

void TestLoudnessAnalyser::refusesWhatDoesNotDecode_data()
{
    // Bytes and not text: the FLAC row contains zeros, hence its explicit length of 8.
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("text") << QByteArray("not audio at all\n").repeated(200);
    QTest::addRow("empty") << QByteArray();
    // A FLAC stream marker and nothing after it.
    QTest::addRow("cut short") << QByteArray("fLaC\x00\x00\x00\x22", 8);
}

void TestLoudnessAnalyser::refusesWhatDoesNotDecode()
{
    QFETCH(QByteArray, content);
    const QString path =
        m_dir.filePath(QStringLiteral("broken ") + QString::fromLatin1(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the buffered bytes, so the analyser finds the whole content on disk.
    file.close();
    // Used for both files, so the second call also shows that an analyser still answers after a
    // failure.
    LoudnessAnalyser analyser;
    const Result result = analyser.analyse(path);
    QCOMPARE(result.status, Result::Failed);
    QVERIFY(!result.error.isEmpty());
    // A file that is not there at all.
    QCOMPARE(analyser.analyse(m_dir.filePath(QStringLiteral("missing.flac"))).status, Result::Failed);
}

QTEST_GUILESS_MAIN(TestLoudnessAnalyser)
#include "tst_loudnessanalyser.moc"
