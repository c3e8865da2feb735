// The real media player and its tag reader helper, on generated files.
#include "audiofixtures.h"
#include "deliberatecrash.h"
#include "logcapture.h"
#include "testmain.h"
#include "trackmetadataresolver.h"

#include <bb/multimedia/MediaPlayer>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using AudioFixtures::Format;
using bb::multimedia::MediaError;
using bb::multimedia::MediaPlayer;

Q_DECLARE_METATYPE(AudioFixtures::Format)

namespace {

QVariantMap metaData(const QString& title, const QString& album, const QString& artist, int track)
{
    return QVariantMap{{QStringLiteral("title"), title},
                       {QStringLiteral("album"), album},
                       {QStringLiteral("artist"), artist},
                       {QStringLiteral("track"), track}};
}

// The helper processes this test started, found through /proc.
QList<pid_t> helperPids()
{
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.contains("(vindrel-tagread") && fields.size() > 1 && fields.at(1).toInt() == getpid())
            pids.append(pid);
    }
    return pids;
}

} // namespace

class TestMediaPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryFormat_data();
    void readsEveryFormat();
    void untitledFileIsNamedAfterItsFile();
    void refusesWhatIsNotARegularAudioFile_data();
    void refusesWhatIsNotARegularAudioFile();
    void corruptTagStillGivesTheAudio();
    void noStaleNotification();
    void survivesHelperCrash();
    void survivesHelperKilledBetweenFiles();
    void survivesHelperHang();
    void resolverFindsNamesWithSpecialCharacters();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Sets the source and prepares; returns prepare()'s (or setSourceUrl()'s) code.
    static MediaError::Type open(MediaPlayer& player, const QString& file);
    static void expectResolves(MediaPlayer& player, const QString& file, const QString& title);

    QTemporaryDir m_dir;
};

MediaError::Type TestMediaPlayer::open(MediaPlayer& player, const QString& file)
{
    const MediaError::Type error = player.setSourceUrl(QUrl::fromLocalFile(file));
    return error != MediaError::None ? error : player.prepare();
}

void TestMediaPlayer::expectResolves(MediaPlayer& player, const QString& file, const QString& title)
{
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, file), MediaError::None);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toMap().value(QStringLiteral("title")).toString(), title);
}

void TestMediaPlayer::readsEveryFormat_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");

    const QString unicode = QString::fromUtf8("Ünïcødé ♫ 歌");
    QTest::newRow("mp3 id3v1") << Format::Mp3Id3v1 << QStringLiteral("v1.mp3") << QStringLiteral("Plain Title");
    QTest::newRow("mp3 id3v2") << Format::Mp3Id3v2 << QStringLiteral("v2.mp3") << unicode;
    QTest::newRow("flac") << Format::Flac << QStringLiteral("a.flac") << unicode;
    QTest::newRow("ogg vorbis") << Format::OggVorbis << QStringLiteral("a.ogg") << unicode;
    QTest::newRow("opus") << Format::Opus << QStringLiteral("a.opus") << unicode;
    QTest::newRow("m4a") << Format::M4a << QStringLiteral("a.m4a") << unicode;
    QTest::newRow("wav") << Format::Wav << QStringLiteral("a.wav") << unicode;
    QTest::newRow("aiff") << Format::Aiff << QStringLiteral("a.aiff") << unicode;
}

void TestMediaPlayer::readsEveryFormat()
{
    QFETCH(Format, format);
    QFETCH(QString, name);
    QFETCH(QString, title);
    const QString file = path(name);
    QVERIFY(AudioFixtures::write(file, format, {title, QStringLiteral("The Album"), QStringLiteral("The Artist"), 7}));

    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, file), MediaError::None);
    QCOMPARE(spy.count(), 0); // delivered through the event loop, not from prepare()
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toMap(), metaData(title, QStringLiteral("The Album"), QStringLiteral("The Artist"), 7));
}

void TestMediaPlayer::untitledFileIsNamedAfterItsFile()
{
    const QString file = path(QStringLiteral("Untitled Song.live.flac"));
    QVERIFY(AudioFixtures::write(file, Format::Flac, {QString(), QStringLiteral("Album"), QString(), 3}));
    const QString bare = path(QStringLiteral("bare.mp3"));
    QVERIFY(AudioFixtures::write(bare, Format::Mp3Id3v2, {}));

    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, file), MediaError::None);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toMap(), metaData(QStringLiteral("Untitled Song.live"), QStringLiteral("Album"), QString(), 3));
    expectResolves(player, bare, QStringLiteral("bare"));
}

void TestMediaPlayer::refusesWhatIsNotARegularAudioFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("error");

    QTest::newRow("missing") << path(QStringLiteral("missing.mp3")) << int(MediaError::SourceUnavailable);

    const QString fifo = path(QStringLiteral("fifo.mp3"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("fifo") << fifo << int(MediaError::InvalidParameter);
    const QString fifoLink = path(QStringLiteral("fifolink.mp3"));
    QVERIFY(QFile::link(fifo, fifoLink));
    QTest::newRow("link to a fifo") << fifoLink << int(MediaError::InvalidParameter);
    const QString deviceLink = path(QStringLiteral("zero.mp3"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), deviceLink));
    QTest::newRow("link to a device") << deviceLink << int(MediaError::InvalidParameter);
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.mp3"));
    QTest::newRow("folder") << path(QStringLiteral("folder.mp3")) << int(MediaError::InvalidParameter);

    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    };
    QTest::newRow("text named mp3") << write(QStringLiteral("text.mp3"), QByteArray("just some words\n").repeated(100))
                                    << int(MediaError::UnsupportedMediaType);
    QTest::newRow("empty mp3") << write(QStringLiteral("empty.mp3"), QByteArray())
                               << int(MediaError::UnsupportedMediaType);
    QTest::newRow("text named flac") << write(QStringLiteral("text.flac"), QByteArray("fLaC and nothing else"))
                                     << int(MediaError::UnsupportedMediaType);
    QTest::newRow("unknown ending") << write(QStringLiteral("notes.txt"), QByteArray("notes"))
                                    << int(MediaError::UnsupportedMediaType);

    // An ID3v2 tag cut off in the middle, with no audio behind it.
    const QString whole = path(QStringLiteral("whole.mp3"));
    AudioFixtures::write(whole, Format::Mp3Id3v2, {QStringLiteral("T").repeated(3000), {}, {}, 0});
    QFile source(whole);
    source.open(QIODevice::ReadOnly);
    QTest::newRow("truncated tag") << write(QStringLiteral("truncated.mp3"), source.read(1500))
                                   << int(MediaError::UnsupportedMediaType);

    const QString unreadable = write(QStringLiteral("unreadable.mp3"), AudioFixtures::mpegFrames(10));
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    if (::geteuid() != 0)
        QTest::newRow("unreadable") << unreadable << int(MediaError::SourceUnavailable);
}

void TestMediaPlayer::refusesWhatIsNotARegularAudioFile()
{
    QFETCH(QString, file);
    QFETCH(int, error);
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(int(open(player, file)), error);
    QVERIFY(!spy.wait(300));
    // The player is still good for the next file.
    const QString good = path(QStringLiteral("good.wav"));
    QVERIFY(AudioFixtures::write(good, Format::Wav, {QStringLiteral("Good"), {}, {}, 0}));
    expectResolves(player, good, QStringLiteral("Good"));
}

void TestMediaPlayer::corruptTagStillGivesTheAudio()
{
    // An ID3v2 header whose frames are garbage, in front of valid audio.
    QByteArray tag("ID3\x03\x00\x00\x00\x00\x02\x00", 10);
    QByteArray body(256, '\xEE');
    body.replace(0, 10, QByteArray("TIT2\x7F\xFF\xFF\xFF\x00\x00", 10));
    const QString file = path(QStringLiteral("Corrupt Tag.mp3"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(tag + body + AudioFixtures::mpegFrames(20));
    out.close();

    MediaPlayer player;
    expectResolves(player, file, QStringLiteral("Corrupt Tag"));
}

void TestMediaPlayer::noStaleNotification()
{
    const QString a = path(QStringLiteral("first.ogg"));
    const QString b = path(QStringLiteral("second.ogg"));
    QVERIFY(AudioFixtures::write(a, Format::OggVorbis, {QStringLiteral("First"), {}, {}, 0}));
    QVERIFY(AudioFixtures::write(b, Format::OggVorbis, {QStringLiteral("Second"), {}, {}, 0}));

    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, a), MediaError::None);
    player.reset();
    QVERIFY(!spy.wait(300));

    QCOMPARE(open(player, a), MediaError::None);
    QCOMPARE(open(player, b), MediaError::None);
    QVERIFY(spy.wait(5000));
    QVERIFY(!spy.wait(300));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Second"));

    QCOMPARE(open(player, a), MediaError::None);
    QCOMPARE(player.setSourceUrl(QUrl()), MediaError::None);
    QVERIFY(!spy.wait(300));
    QCOMPARE(player.prepare(), MediaError::InvalidState);
}

void TestMediaPlayer::survivesHelperCrash()
{
    // TagLib follows nested MP4 atoms without a depth limit, until the stack runs out.
    const QString deep = path(QStringLiteral("deep.m4a"));
    QFile out(deep);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("\0\0\0\x14" "ftypM4A \0\0\0\0M4A ", 20) + QByteArray("\0\0\0\0moov", 8).repeated(200000));
    out.close();
    const QString good = path(QStringLiteral("after crash.opus"));
    QVERIFY(AudioFixtures::write(good, Format::Opus, {QStringLiteral("After"), {}, {}, 0}));

    LogCapture log;
    // The helper started with the player is the one this file crashes (its replacement,
    // started at once, is marked as well).
    auto crash = std::make_unique<DeliberateCrash>(QStringLiteral("tagreader-on-nested-mp4-atoms"));
    MediaPlayer player;
    const MediaError::Type error = open(player, deep);
    crash.reset();
    // Under heavy load the crash may come later than the reply bound; both end the helper.
    QVERIFY2(error == MediaError::Internal || error == MediaError::Timeout, qPrintable(QString::number(error)));
    QCOMPARE(log.linesStartingWith(QStringLiteral("MediaPlayer: the tag reader")).size(), 1);
    expectResolves(player, good, QStringLiteral("After"));
}

void TestMediaPlayer::survivesHelperKilledBetweenFiles()
{
    const QString good = path(QStringLiteral("killed.aiff"));
    QVERIFY(AudioFixtures::write(good, Format::Aiff, {QStringLiteral("Again"), {}, {}, 0}));
    auto crash = std::make_unique<DeliberateCrash>(QStringLiteral("tagreader-killed-with-sigsegv"));
    MediaPlayer player;
    expectResolves(player, good, QStringLiteral("Again"));
    const QList<pid_t> before = helperPids();
    QCOMPARE(before.size(), 1);
    // The same helper serves every file.
    expectResolves(player, good, QStringLiteral("Again"));
    QCOMPARE(helperPids(), before);

    ::kill(before.first(), SIGSEGV);
    QTRY_VERIFY_WITH_TIMEOUT(!helperPids().contains(before.first()), 5000);
    crash.reset();
    expectResolves(player, good, QStringLiteral("Again"));
    QCOMPARE(helperPids().size(), 1);
}

void TestMediaPlayer::survivesHelperHang()
{
    // A WavPack block without samples whose size wraps to zero: TagLib 1.13 reads it forever.
    QByteArray block("wvpk", 4);
    for (quint32 field : {0xFFFFFFF8u, 0x0407u, 44100u, 0u, 0u, (9u << 23) | 1u, 0u}) {
        if (field == 0x0407u) {
            block.append("\x07\x04\x00\x00", 4); // version, track, index
            continue;
        }
        block.append(reinterpret_cast<const char*>(&field), 4);
    }
    const QString hang = path(QStringLiteral("hang.wv"));
    QFile out(hang);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(block + QByteArray(64, '\0'));
    out.close();
    const QString good = path(QStringLiteral("after hang.m4a"));
    QVERIFY(AudioFixtures::write(good, Format::M4a, {QStringLiteral("Later"), {}, {}, 0}));

    LogCapture log;
    MediaPlayer player;
    QCOMPARE(open(player, hang), MediaError::Timeout);
    QCOMPARE(log.linesStartingWith(QStringLiteral("MediaPlayer: the tag reader did not answer")).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(helperPids().size(), 1, 5000); // the hung one is gone
    expectResolves(player, good, QStringLiteral("Later"));
}

void TestMediaPlayer::resolverFindsNamesWithSpecialCharacters()
{
    const QStringList names{QStringLiteral("Track #1.mp3"), QStringLiteral("why?.mp3"), QStringLiteral("100%25.mp3"),
                            QStringLiteral("new\nline.mp3"), QString::fromUtf8("Ωmega ünïcode.mp3")};
    QVariantList list;
    for (const QString& name : names) {
        QVERIFY(AudioFixtures::write(path(name), Format::Mp3Id3v2, {QStringLiteral("T ") + name, {}, {}, 0}));
        list.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("path"), path(name)},
                                {QStringLiteral("type"), QStringLiteral("file")}});
    }
    // A decoy that the URL parsing of "100%25.mp3" would have hit.
    QVERIFY(AudioFixtures::write(path(QStringLiteral("100%.mp3")), Format::Mp3Id3v2, {QStringLiteral("decoy"), {}, {}, 0}));

    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue(list);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), names.size(), 10000);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(spy.at(i).at(0).toInt(), i);
        QCOMPARE(spy.at(i).at(2).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("T ") + names.at(i));
    }
}

VINDREL_TEST_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
