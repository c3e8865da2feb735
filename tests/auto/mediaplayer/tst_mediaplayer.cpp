// The real media player and its tag reader helper, on generated files.
#include "audiofixtures.h"
#include "deliberatecrash.h"
#include "filetree.h"
#include "logcapture.h"
#include "multimedia/filetitle.h"
#include "tagreaderprotocol.h"
#include "testmain.h"
#include "trackmetadataresolver.h"

#include <bb/multimedia/MediaPlayer>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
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

// Maps are compared key by key, so a tag that is merely empty must still be present: an artist of
// QString() matches an empty entry, not a missing one. There is no "duration" here, which is why
// the other side of the comparison goes through tagsOf().
QVariantMap metaData(const QString& title, const QString& album, const QString& artist, int track)
{
    return QVariantMap{{QStringLiteral("title"), title},
                       {QStringLiteral("album"), album},
                       {QStringLiteral("artist"), artist},
                       {QStringLiteral("track"), track}};
}

// The tags of a notification; its "duration" is checked on its own.
QVariantMap tagsOf(const QList<QVariant>& notification)
{
    // Argument 0 of the recorded signal is the map. toMap() gives a copy, so taking the length out
    // leaves the spy's record as it was.
    QVariantMap tags = notification.at(0).toMap();
    tags.remove(QStringLiteral("duration"));
    return tags;
}

// A mono 8 kHz 16-bit WAV file of that many samples of silence.
bool writeWav(const QString& path, quint32 samples)
{
    // Two bytes a sample at 8000 samples a second: 20000 samples make 40000 data bytes and last
    // 2.5 s. The RIFF size counts what follows it, that is 4 bytes of "WAVE", 8 + 16 of the format
    // chunk and 8 of the data header, 36 in all, plus the data: 40036 here.
    const quint32 rate = 8000;
    const quint32 dataBytes = samples * 2;
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    // QDataStream writes big-endian unless told otherwise, while WAV numbers are little-endian.
    // This must come before the first number goes out.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, uncompressed PCM, one channel, the rate, the bytes per
    // second (8000 * 2 = 16000), 2 bytes a frame, 16 bits a sample. The widths matter as much as
    // the values, since the stream writes each number in the size of its type.
    out << quint32(16) << quint16(1) << quint16(1) << rate << rate * 2 << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    file.append(QByteArray(int(dataBytes), '\0'));
    QFile wav(path);
    return wav.open(QIODevice::WriteOnly) && wav.write(file) == file.size();
}

// The helper processes this test started, found through /proc (by the first 15 bytes of the
// program's name, as the kernel keeps them).
QList<pid_t> helperPids(const QByteArray& name = "vindrel-tagread")
{
    // Only direct children of this process count, so helpers of another test running at the same
    // time stay out. A child that has ended but was not yet waited for is still listed by the
    // kernel; a test that waits for a pid to vanish from this list therefore also proves that the
    // player reaped it.
    QList<pid_t> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        // A process may end between the listing and this open; it is then skipped like the entries
        // of /proc that are no numbers.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name stands in brackets and may itself hold blanks or brackets, so the fields are
        // counted from the last closing one. From "812 (vindrel-tagread) S 790 ..." the part after
        // ") " splits into "S", "790" and so on: field 1 is the parent's pid.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.contains("(" + name + ")") && fields.size() > 1 && fields.at(1).toInt() == getpid())
            pids.append(pid);
    }
    return pids;
}

// Whether a process has a file open, seen through /proc.
bool hasOpen(pid_t pid, const QString& file)
{
    // Each entry in this folder is a symbolic link to what the descriptor refers to. The kernel
    // gives the resolved path, so the file asked about must be an absolute path without links in
    // it. For a process that is gone the list is empty and the answer is false.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList entries = fds.entryList(QDir::Files | QDir::System);
    for (const QString& fd : entries) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == file)
            return true;
    }
    return false;
}

// The player goes by the ending as well as the content (a text called notes.txt is refused), so a
// fixture needs the one that fits its format. The switch has no default, which lets the compiler
// point out a format that was added but not handled.
QString extension(Format format)
{
    switch (format) {
    case Format::Mp3Id3v1:
    case Format::Mp3Id3v2:
        return QStringLiteral("mp3");
    case Format::Flac:
        return QStringLiteral("flac");
    case Format::OggVorbis:
        return QStringLiteral("ogg");
    case Format::Opus:
        return QStringLiteral("opus");
    case Format::M4a:
        return QStringLiteral("m4a");
    case Format::Wav:
        return QStringLiteral("wav");
    case Format::Aiff:
        return QStringLiteral("aiff");
    }
    return QString();
}

} // namespace

// Qt Test calls the private slots in the order they are declared. A slot ending in _data is no
// test of its own: it fills the table for the slot of the same name, which then runs once for each
// row. cleanup() runs after each row, not only after each function.
class TestMediaPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsEveryFormat_data();
    void readsEveryFormat();
    void untitledFileIsNamedAfterItsFile();
    void titleFromFileName_data();
    void readsTheLength();
    void titleFromFileName();
    void readsTrackNumbers_data();
    void readsTrackNumbers();
    void refusesWhatIsNotARegularAudioFile_data();
    void refusesWhatIsNotARegularAudioFile();
    void noMetaDataForWhatIsNotAudio_data();
    void noMetaDataForWhatIsNotAudio();
    void corruptTagStillGivesTheAudio();
    void noStaleNotification();
    void survivesHelperCrash();
    void survivesHelperKilledBetweenFiles();
    void survivesHelperHang();
    void resolverFindsNamesWithSpecialCharacters();
    void resolverReportsHungFilesInOrder();
    void helperEndsOnOverlongRequest();
    void helperRefusesNulInPath();
    void helperRunsWithLimits();
    void replacesHelperThatAnswersBadly_data();
    void replacesHelperThatAnswersBadly();
    void triesAgainAfterHelperThatDoesNotGreet();
    void readsAheadWhatIsHinted_data();
    void readsAheadWhatIsHinted();
    void answerAtHandStillComesThroughTheEventLoop();
    void hangWhileReadingAheadCostsOnlyThatFile();
    void crashWhileReadingAheadCostsOnlyThatFile();
    void cleanup();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Sets the source and prepares; returns prepare()'s (or setSourceUrl()'s) code.
    static MediaError::Type open(MediaPlayer& player, const QString& file);
    static int openAsOrdinaryUser(const QString& file);
    static void expectResolves(MediaPlayer& player, const QString& file, const QString& title);

    // Lives as long as the test object and is deleted with it. Since it is shared, a test either
    // uses names of its own or writes its file afresh, as the ones with good.wav do.
    QTemporaryDir m_dir;
};

MediaError::Type TestMediaPlayer::open(MediaPlayer& player, const QString& file)
{
    // fromLocalFile() encodes characters such as # and ?, which would otherwise cut the path. If
    // the source is refused, its code is returned and prepare() is not called, so a caller cannot
    // tell from the code alone which of the two steps refused.
    const MediaError::Type error = player.setSourceUrl(QUrl::fromLocalFile(file));
    return error != MediaError::None ? error : player.prepare();
}

void TestMediaPlayer::expectResolves(MediaPlayer& player, const QString& file, const QString& title)
{
    // The spy is new for each call and sees only what comes after this point; a late notification
    // for an earlier file would therefore show up as a wrong title at index 0. A failing check
    // returns from this function only: the failure is recorded, but the calling test goes on.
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

    // Accented Latin letters, a symbol and a Chinese character, so that a detour through an 8-bit
    // encoding would damage the title. ID3v1 has no Unicode and only 30 bytes for a title, hence
    // the plain one in its row.
    const QString unicode = QString::fromUtf8("Ünïcødé ♫ 歌");
    QTest::newRow("mp3 id3v1") << Format::Mp3Id3v1 << QStringLiteral("v1.mp3")
                               << QStringLiteral("Plain Title");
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
    QVERIFY(AudioFixtures::write(file, format,
                                 {title, QStringLiteral("The Album"), QStringLiteral("The Artist"), 7}));

    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, file), MediaError::None);
    QCOMPARE(spy.count(), 0); // delivered through the event loop, not from prepare()
    // wait() returns true only for a signal emitted while it waits. Had the notification come
    // during prepare(), it would time out here.
    QVERIFY(spy.wait(5000));
    QCOMPARE(tagsOf(spy.at(0)),
             metaData(title, QStringLiteral("The Album"), QStringLiteral("The Artist"), 7));
}

void TestMediaPlayer::untitledFileIsNamedAfterItsFile()
{
    const QString file = path(QStringLiteral("Untitled Song.live.flac"));
    // Only the title is replaced by the file's name. The empty artist has to come through as
    // empty, and album and track as written.
    QVERIFY(AudioFixtures::write(file, Format::Flac, {QString(), QStringLiteral("Album"), QString(), 3}));
    const QString bare = path(QStringLiteral("bare.mp3"));
    QVERIFY(AudioFixtures::write(bare, Format::Mp3Id3v2, {}));

    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, file), MediaError::None);
    QVERIFY(spy.wait(5000));
    QCOMPARE(tagsOf(spy.at(0)),
             metaData(QStringLiteral("Untitled Song.live"), QStringLiteral("Album"), QString(), 3));
    expectResolves(player, bare, QStringLiteral("bare"));
    // The name is made readable: the track number goes, underscores read as blanks.
    const QString numbered = path(QStringLiteral("03 - Night_Drive.mp3"));
    QVERIFY(AudioFixtures::write(numbered, Format::Mp3Id3v2, {}));
    expectResolves(player, numbered, QStringLiteral("Night Drive"));
}

void TestMediaPlayer::readsTheLength()
{
    const QString longer = path(QStringLiteral("long.wav"));
    QVERIFY(writeWav(longer, 20000)); // 2.5 s
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, longer), MediaError::None);
    QVERIFY(spy.wait(5000));
    // The length is given in milliseconds: 20000 samples at 8000 a second are 2.5 s, so 2500.
    QCOMPARE(spy.at(0).at(0).toMap().value(QStringLiteral("duration")), QVariant(2500));
}

void TestMediaPlayer::titleFromFileName_data()
{
    // The rows fix how careful the clean-up is. A leading track number goes only if a real name is
    // left: "01 - 2" and "07" stay whole. A single digit needs more than a blank behind it, so
    // "1.Night Drive" loses its number and "2 Unlimited" keeps it. Four digits are taken as part
    // of the name, and so are digits that run into letters, as in "10cc".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");

    // What it is, the file's name, the title shown.
    static constexpr struct
    {
        const char* tag;
        const char* name;
        const char* title;
    } rows[] = {
        {"plain", "Night Drive.flac", "Night Drive"},
        {"only the last ending goes", "Untitled Song.live.flac", "Untitled Song.live"},
        {"number, dash", "01 - Night Drive.mp3", "Night Drive"},
        {"number, dot", "01. Night Drive.mp3", "Night Drive"},
        {"number, dot, no blank", "1.Night Drive.mp3", "Night Drive"},
        {"number, blank", "01 Night Drive.mp3", "Night Drive"},
        {"number, dash, no blanks", "07-Night Drive.mp3", "Night Drive"},
        {"number, bracket", "12) Night Drive.mp3", "Night Drive"},
        {"disc and track", "1-03 Night Drive.mp3", "Night Drive"},
        {"disc and track, dot", "2.11 Night Drive.mp3", "Night Drive"},
        {"record side", "A1 Night Drive.mp3", "Night Drive"},
        {"record side, dash", "b2 - Night Drive.mp3", "Night Drive"},
        {"underscores", "04_Night_Drive.ogg", "Night Drive"},
        {"underscores around the dash", "04_-_Night_Drive.ogg", "Night Drive"},
        {"doubled blanks", "04  -  Night   Drive.ogg", "Night Drive"},
        {"only the first number goes", "03 - 99 Balloons.mp3", "99 Balloons"},
        {"only a number", "07.mp3", "07"},
        {"only disc and track", "1-03.mp3", "1-03"},
        {"only a side", "A1.wav", "A1"},
        {"number and dash only", "01 - .mp3", "01 -"},
        {"number and number", "01 - 2.mp3", "01 - 2"},
        {"blanks only", "  .mp3", "  .mp3"},
        {"one digit and a blank is a name", "2 Unlimited.mp3", "2 Unlimited"},
        {"digits in a word", "10cc - Rubber Bullets.mp3", "10cc - Rubber Bullets"},
        {"a year", "1999 - Party.mp3", "1999 - Party"},
        {"a letter without number", "A-ha - Take On Me.mp3", "A-ha - Take On Me"},
        {"no ending", "05 Night Drive", "Night Drive"},
        {"hidden file", ".flac", ".flac"},
        {"letters beyond ASCII", "02 - \u00dcberfahrt.opus", "\u00dcberfahrt"},
    };
    // The literals hold UTF-8, which matters for the row with the umlaut. The tag is only the
    // row's label in the test output.
    for (const auto& row : rows)
        QTest::newRow(row.tag) << QString::fromUtf8(row.name) << QString::fromUtf8(row.title);
}

void TestMediaPlayer::titleFromFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QCOMPARE(bb::multimedia::titleFromFileName(name), title);
}

void TestMediaPlayer::readsTrackNumbers_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("track"); // the player's "track"; invalid: left out
    QTest::addColumn<QVariant>("shown"); // the resolver's "track"

    // An invalid QVariant is also what QVariantMap::value() gives for a key that is not there.
    // Comparing with it checks that the entry was left out, not that it was set to 0.
    const QVariant none;
    const QVariant seven(7);
    // Text tags hold any text.
    const QList<QPair<Format, const char*>> textFormats{{Format::Mp3Id3v2, "id3v2"},
                                                        {Format::Flac, "flac"},
                                                        {Format::OggVorbis, "ogg vorbis"},
                                                        {Format::Opus, "opus"}};
    // Player and resolver differ on purpose in these rows. The player passes on any whole number
    // that fits, 0 and -4 included, while the resolver keeps only numbers that make sense as a
    // track. Text such as "7/12" counts up to the stroke.
    for (const auto& [format, label] : textFormats) {
        QTest::addRow("%s 7", label) << format << QStringLiteral("7") << seven << seven;
        QTest::addRow("%s 07", label) << format << QStringLiteral("07") << seven << seven;
        QTest::addRow("%s 7 of 12", label) << format << QStringLiteral("7/12") << seven << seven;
        QTest::addRow("%s -4", label) << format << QStringLiteral("-4") << QVariant(-4) << none;
        QTest::addRow("%s 0", label) << format << QStringLiteral("0") << QVariant(0) << none;
        // A failed conversion commonly yields 0, so this row is the counterpart of the one with
        // "0": there the player reports 0, here nothing at all.
        QTest::addRow("%s abc", label) << format << QStringLiteral("abc") << none << none;
        // The number is 2^32 + 7. Cut down to 32 bits it would turn into 7 and look like a good
        // track number, so this row would catch a silent wrap-around.
        QTest::addRow("%s beyond int", label) << format << QStringLiteral("4294967303") << none << none;
    }
    // MP4 keeps number and total as signed 16-bit values, ID3v1 a single byte.
    QTest::newRow("m4a 7") << Format::M4a << QStringLiteral("7") << seven << seven;
    QTest::newRow("m4a 7 of 12") << Format::M4a << QStringLiteral("7/12") << seven << seven;
    QTest::newRow("m4a -4") << Format::M4a << QStringLiteral("-4") << QVariant(-4) << none;
    QTest::newRow("id3v1 7") << Format::Mp3Id3v1 << QStringLiteral("7") << seven << seven;
    // In ID3v1 a zero byte in the track's place is the same as no track number, so unlike in the
    // text formats there is no 0 to report.
    QTest::newRow("id3v1 0") << Format::Mp3Id3v1 << QStringLiteral("0") << none << none;
}

void TestMediaPlayer::readsTrackNumbers()
{
    QFETCH(Format, format);
    QFETCH(QString, text);
    QFETCH(QVariant, track);
    QFETCH(QVariant, shown);
    // Rows with the same ending write the same file again, each with its own number. The number
    // goes in as text, because rows such as "abc" or "7/12" have no form as an int.
    const QString file = path(QStringLiteral("track.") + extension(format));
    QVERIFY(AudioFixtures::write(file, format, {QStringLiteral("Numbered"), {}, {}, 0}, text));

    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, file), MediaError::None);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toMap().value(QStringLiteral("track")), track);

    // A report that only says the resolver's watchdog ran out (a fresh tag reader slow to start
    // on a busy machine) tells nothing of the number: the file is asked again, as the list does.
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy resolved(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    QVariantMap result;
    // The slot keeps only reports that are answers, so result stays empty as long as the watchdog
    // alone has spoken. It refers to local variables; the connection ends with the resolver, which
    // is local too.
    connect(&resolver, &TrackMetaDataResolver::trackMetaDataResolved, this,
            [&](int, const QString&, const QVariant& meta_data) {
                if (!resolver.lastReportTimedOut())
                    result = meta_data.toMap();
            });
    // Each enqueue() brings exactly one report, whether an answer or a time-out, so after the n-th
    // try the spy must hold n. The loop ends with the first answer, or after five tries, and then
    // the title check below fails on the empty result.
    for (int asked = 1; asked <= 5 && result.isEmpty(); ++asked) {
        resolver.enqueue(
            {QVariantMap{{QStringLiteral("path"), file}, {QStringLiteral("type"), QStringLiteral("file")}}});
        QTRY_COMPARE_WITH_TIMEOUT(resolved.count(), asked, 5000);
    }
    QCOMPARE(result.value(QStringLiteral("title")).toString(), QStringLiteral("Numbered"));
    QCOMPARE(result.value(QStringLiteral("track")), shown);
}

// The files are made here, once, before the first row runs; the test function only receives paths
// and the codes it should see.
void TestMediaPlayer::refusesWhatIsNotARegularAudioFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("error");

    QTest::newRow("missing") << path(QStringLiteral("missing.mp3")) << int(MediaError::SourceUnavailable);

    // Opening a FIFO for reading blocks until somebody writes to it, so the player has to find out
    // what the file is before it reads. The same holds for the links below, which look like
    // ordinary names until they are followed.
    const QString fifo = path(QStringLiteral("fifo.mp3"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("fifo") << fifo << int(MediaError::InvalidParameter);
    const QString fifoLink = path(QStringLiteral("fifolink.mp3"));
    QVERIFY(QFile::link(fifo, fifoLink));
    QTest::newRow("link to a fifo") << fifoLink << int(MediaError::InvalidParameter);
    const QString deviceLink = path(QStringLiteral("zero.mp3"));
    // Reading this device never comes to an end, so a check of the link alone, without its target,
    // would not be enough.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), deviceLink));
    QTest::newRow("link to a device") << deviceLink << int(MediaError::InvalidParameter);
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.mp3"));
    QTest::newRow("folder") << path(QStringLiteral("folder.mp3")) << int(MediaError::InvalidParameter);

    // A NUL would cut the name at an existing file.
    const QString cut = path(QStringLiteral("cut.mp3"));
    QVERIFY(AudioFixtures::write(cut, Format::Mp3Id3v2, {QStringLiteral("Cut"), {}, {}, 0}));
    QTest::newRow("NUL in the name") << cut + QChar(u'\0') + QStringLiteral("x.mp3")
                                     << int(MediaError::InvalidParameter);
    // Half the limit times the two bytes of "a/" comes to about the limit by itself, and the
    // folder in front and the name behind take it over. There is no such file either, so the code
    // also shows that the length is checked first: otherwise it would be SourceUnavailable.
    QTest::newRow("name beyond the request limit")
        << path(QStringLiteral("a/").repeated(int(tagreaderprotocol::MaxRequestBytes / 2)) +
                QStringLiteral("x.mp3"))
        << int(MediaError::InvalidParameter);

    const QString unreadable = path(QStringLiteral("unreadable.mp3"));
    QVERIFY(AudioFixtures::write(unreadable, Format::Mp3Id3v2, {QStringLiteral("Secret"), {}, {}, 0}));
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    // Checked as an ordinary user (see refusesWhatIsNotARegularAudioFile), whom permissions bind.
    QTest::newRow("unreadable") << unreadable << int(MediaError::SourceUnavailable);
}

// What a player on a thread with an ordinary user's file rights makes of the file.
int TestMediaPlayer::openAsOrdinaryUser(const QString& file)
{
    // Stays -1 if the switch to an ordinary user did not work or the player was never run, so such
    // a failure cannot pass for one of the player's own codes. The player is created inside the
    // function handed over, since it must live on the thread that has those rights.
    int error = -1;
    const bool ran = asOrdinaryUser([&file, &error] {
        MediaPlayer player;
        error = int(open(player, file));
    });
    return ran ? error : -1;
}

void TestMediaPlayer::refusesWhatIsNotARegularAudioFile()
{
    QFETCH(QString, file);
    QFETCH(int, error);
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    // The only row that depends on file rights. A process running as root could read the file
    // regardless, so here both opens go through openAsOrdinaryUser().
    if (QByteArray(QTest::currentDataTag()) == "unreadable") {
        // Let others into the folder, so that only the file's own rights refuse it; a plain
        // text beside it passes those checks and is refused for its content.
        QVERIFY(
            QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFileDevice::ExeOther));
        const QString text = path(QStringLiteral("readable.mp3"));
        QFile words(text);
        QVERIFY(words.open(QIODevice::WriteOnly) && words.write("only words\n") > 0);
        words.close();
        // The control for the check after it. If the folder itself were closed to that user, both
        // files would give SourceUnavailable; being refused for its content shows that this one
        // could be reached and read.
        QCOMPARE(openAsOrdinaryUser(text), int(MediaError::UnsupportedMediaType));
        QCOMPARE(openAsOrdinaryUser(file), error);
    } else {
        QCOMPARE(int(open(player, file)), error);
    }
    // The player is still good for the next file, and the refused one was never read: its
    // notification would have come first.
    const QString good = path(QStringLiteral("good.wav"));
    QVERIFY(AudioFixtures::write(good, Format::Wav, {QStringLiteral("Good"), {}, {}, 0}));
    QCOMPARE(open(player, good), MediaError::None);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Good"));
}

void TestMediaPlayer::noMetaDataForWhatIsNotAudio_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("refusedAtOnce");

    // Gives back the full path, or an empty string if the file could not be written. The file is
    // closed when the function returns, so its bytes are on disk before the test opens it.
    const auto write = [this](const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return file.fileName();
    };
    // Empty files and files that start as plain text are told apart without the helper.
    QTest::newRow("text named mp3") << write(QStringLiteral("text.mp3"),
                                             QByteArray("just some words\n").repeated(100))
                                    << true;
    QTest::newRow("empty mp3") << write(QStringLiteral("empty.mp3"), QByteArray()) << true;
    // Starts with the four letters that mark a real FLAC file, yet goes on as text. The marker
    // alone must not save it from being refused at once.
    QTest::newRow("text named flac") << write(QStringLiteral("text.flac"),
                                              QByteArray("fLaC and nothing else"))
                                     << true;
    QTest::newRow("unknown ending") << write(QStringLiteral("notes.txt"), QByteArray("notes")) << true;
    // The length is given because the bytes contain a NUL, at which a plain C string would end. It
    // is 9 as the literal's own terminator is counted in: 8 written bytes and one more, 450 after
    // repeating.
    QTest::newRow("binary noise") << write(QStringLiteral("noise.mp3"),
                                           QByteArray("\x01\x02noise\x00", 9).repeated(50))
                                  << false;
    QTest::newRow("text after a binary byte")
        << write(QStringLiteral("late.ogg"), QByteArray("\x01") + QByteArray("words ").repeated(50)) << false;

    // An ID3v2 tag cut off in the middle, with no audio behind it.
    const QString whole = path(QStringLiteral("whole.mp3"));
    // The title alone takes at least 3000 bytes, so the first 1500 bytes of the file end in the
    // middle of the tag. The tag's header holds binary bytes, which is why this file gets past
    // prepare() and only the helper can reject it.
    AudioFixtures::write(whole, Format::Mp3Id3v2, {QStringLiteral("T").repeated(3000), {}, {}, 0});
    QFile source(whole);
    source.open(QIODevice::ReadOnly);
    QTest::newRow("truncated tag") << write(QStringLiteral("truncated.mp3"), source.read(1500)) << false;
}

void TestMediaPlayer::noMetaDataForWhatIsNotAudio()
{
    // Plain text and empty files are refused by prepare(); anything else only the helper can
    // tell, after prepare() has returned: no notification comes, which the resolver's watchdog
    // reports as a failed file.
    QFETCH(QString, file);
    QFETCH(bool, refusedAtOnce);
    LogCapture log;
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    // What the helper tells is definite, and said so: the resolver's watchdog report for it is
    // no time-out to read again.
    QSignalSpy unavailable(&player, &MediaPlayer::metaDataUnavailable);
    if (refusedAtOnce) {
        QCOMPARE(open(player, file), MediaError::UnsupportedMediaType);
    } else {
        QCOMPARE(open(player, file), MediaError::None);
        QCOMPARE(unavailable.count(), 0); // through the event loop, never from prepare()
        // Waits for the log line, as no metadata signal will come to wait for. The signal that
        // metadata is unavailable belongs to the same event and must have been sent exactly once
        // by then.
        QTRY_COMPARE_WITH_TIMEOUT(
            log.linesStartingWith(QStringLiteral("MediaPlayer: no metadata for")).size(), 1, 5000);
        QVERIFY(log.lines().last().endsWith(QLatin1String("not audio")));
        QCOMPARE(unavailable.count(), 1);
    }
    QCOMPARE(spy.count(), 0);
    const QString good = path(QStringLiteral("good.wav"));
    QVERIFY(AudioFixtures::write(good, Format::Wav, {QStringLiteral("Good"), {}, {}, 0}));
    expectResolves(player, good, QStringLiteral("Good"));
    // This spy has been connected from the start, so the one entry is the good file's; the refused
    // one added nothing, not even late. The good file must not add to the unavailable count
    // either.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(unavailable.count(), refusedAtOnce ? 0 : 1);
}

void TestMediaPlayer::corruptTagStillGivesTheAudio()
{
    // An ID3v2 header whose frames are garbage, in front of valid audio.
    QByteArray tag("ID3\x03\x00\x00\x00\x00\x02\x00", 10);
    // The header above states its size in 7-bit groups: 0, 0, 2, 0 means 2 * 128 = 256, which is
    // exactly this body. The valid audio therefore starts where the header says it does, and only
    // the frames inside are broken.
    QByteArray body(256, '\xEE');
    // A title frame whose size field reads 0x7FFFFFFF, about 2 GB inside a tag of 256 bytes. It
    // replaces the first ten filler bytes rather than being put in front of them, so the body
    // keeps its length.
    body.replace(0, 10, QByteArray("TIT2\x7F\xFF\xFF\xFF\x00\x00", 10));
    const QString file = path(QStringLiteral("Corrupt Tag.mp3"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(tag + body + AudioFixtures::mpegFrames(20));
    out.close();

    MediaPlayer player;
    expectResolves(player, file, QStringLiteral("Corrupt Tag"));
}

// Three ways to lose interest in a file while its answer is still owed: reset(), another source,
// and an empty source. In none of them may the old answer come through.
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
    // Waiting for silence can only be done for a limited time. The 300 ms give an answer already
    // under way the chance to arrive and fail the test.
    QVERIFY(!spy.wait(300));

    QCOMPARE(open(player, a), MediaError::None);
    // The second file is opened before the event loop has run, so the first one's answer is still
    // outstanding. Exactly one notification may follow, and it has to carry the second title.
    QCOMPARE(open(player, b), MediaError::None);
    QVERIFY(spy.wait(5000));
    QVERIFY(!spy.wait(300));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Second"));

    QCOMPARE(open(player, a), MediaError::None);
    // Clearing the source is no error in itself. It does leave the player without anything to
    // prepare, hence InvalidState below.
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
    // A file type atom of 0x14 = 20 bytes, then 200000 headers of 8 bytes. A size of 0 means that
    // an atom reaches to the end of the file, so each of them contains all that follow: 1.6 MB
    // nested 200000 deep. The first literal is split because \x14 followed directly by the f of
    // ftyp would be read as one longer hex number.
    out.write(QByteArray("\0\0\0\x14"
                         "ftypM4A \0\0\0\0M4A ",
                         20) +
              QByteArray("\0\0\0\0moov", 8).repeated(200000));
    out.close();
    const QString good = path(QStringLiteral("after crash.opus"));
    QVERIFY(AudioFixtures::write(good, Format::Opus, {QStringLiteral("After"), {}, {}, 0}));

    LogCapture log;
    // The helper started with the player is the one this file crashes (its replacement,
    // started at once, is marked as well).
    auto crash = std::make_unique<DeliberateCrash>(QStringLiteral("tagreader-on-nested-mp4-atoms"));
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, deep), MediaError::None);
    QTRY_COMPARE_WITH_TIMEOUT(
        log.linesStartingWith(QStringLiteral("MediaPlayer: the tag reader stopped on")).size(), 1, 10000);
    // Ends the marking before the next file, so that a crash while reading the good file would not
    // pass as an expected one.
    crash.reset();
    QCOMPARE(spy.count(), 0);
    expectResolves(player, good, QStringLiteral("After"));
}

void TestMediaPlayer::survivesHelperKilledBetweenFiles()
{
    const QString good = path(QStringLiteral("killed.aiff"));
    QVERIFY(AudioFixtures::write(good, Format::Aiff, {QStringLiteral("Again"), {}, {}, 0}));
    MediaPlayer player;
    expectResolves(player, good, QStringLiteral("Again"));
    // Exactly one helper is expected without reading ahead; its pid is kept to show that the
    // second file is served by the same process.
    const QList<pid_t> before = helperPids();
    QCOMPARE(before.size(), 1);
    // The same helper serves every file.
    expectResolves(player, good, QStringLiteral("Again"));
    QCOMPARE(helperPids(), before);

    // SIGKILL, not a crash signal: a sanitizer in the helper would report a crash as a finding.
    ::kill(before.first(), SIGKILL);
    // The pid leaves the list only once the player has reaped it, so after this the player has
    // noticed the loss and the next file cannot go to the dead helper.
    QTRY_VERIFY_WITH_TIMEOUT(!helperPids().contains(before.first()), 5000);
    expectResolves(player, good, QStringLiteral("Again"));
    QCOMPARE(helperPids().size(), 1);
}

void TestMediaPlayer::survivesHelperHang()
{
    const QString hang = path(QStringLiteral("hang.wv"));
    QFile out(hang);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(AudioFixtures::hangingWavPack());
    out.close();
    const QString good = path(QStringLiteral("after hang.m4a"));
    QVERIFY(AudioFixtures::write(good, Format::M4a, {QStringLiteral("Later"), {}, {}, 0}));

    LogCapture log;
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, hang), MediaError::None);
    // The player has one file and no hints, so there is a single helper and it is the one that
    // will hang. Its pid is needed below to tell it from its replacement.
    QTRY_COMPARE_WITH_TIMEOUT(helperPids().size(), 1, 5000);
    const pid_t hung = helperPids().constFirst();
    QTRY_VERIFY_WITH_TIMEOUT(hasOpen(hung, hang), 5000); // reading it, for ever
    // As the resolver does when its watchdog gives up: the owed answer is abandoned, and the
    // helper with it, without waiting for either.
    QCOMPARE(player.reset(), MediaError::None);
    // Checked without a wait: reset() has to give up on the answer and write the warning before it
    // returns.
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("MediaPlayer: the tag reader did not answer in time on")).size(),
        1);
    QTRY_VERIFY_WITH_TIMEOUT(!helperPids().contains(hung), 5000);
    QCOMPARE(spy.count(), 0);
    expectResolves(player, good, QStringLiteral("Later"));
}

void TestMediaPlayer::resolverFindsNamesWithSpecialCharacters()
{
    const QStringList names{QStringLiteral("Track #1.mp3"), QStringLiteral("why?.mp3"),
                            QStringLiteral("100%25.mp3"), QStringLiteral("new\nline.mp3"),
                            QString::fromUtf8("Ωmega ünïcode.mp3")};
    QVariantList list;
    for (const QString& name : names) {
        QVERIFY(AudioFixtures::write(path(name), Format::Mp3Id3v2, {QStringLiteral("T ") + name, {}, {}, 0}));
        list.append(QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("path"), path(name)},
                                {QStringLiteral("type"), QStringLiteral("file")}});
    }
    // A decoy that the URL parsing of "100%25.mp3" would have hit.
    QVERIFY(AudioFixtures::write(path(QStringLiteral("100%.mp3")), Format::Mp3Id3v2,
                                 {QStringLiteral("decoy"), {}, {}, 0}));

    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    // Titles by path, from reports that are answers; a report that only says the watchdog ran
    // out (a tag reader slow to start on a busy machine) is asked again, as the list does.
    QHash<QString, QString> titles;
    connect(&resolver, &TrackMetaDataResolver::trackMetaDataResolved, this,
            [&](int, const QString& file, const QVariant& meta_data) {
                if (!resolver.lastReportTimedOut())
                    titles.insert(file, meta_data.toMap().value(QStringLiteral("title")).toString());
            });
    resolver.enqueue(list);
    // One report comes for each file, time-outs included, so the count is right even if some
    // titles are still missing. The loop below checks that reports keep the order of the list and
    // carry its index and path.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), names.size(), 10000);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(spy.at(i).at(0).toInt(), i);
        QCOMPARE(spy.at(i).at(1).toString(), path(names.at(i)));
    }
    // Asks again only for files that so far had nothing but time-outs, five rounds at most. A file
    // that was answered without a title is in the hash with an empty string; it is not asked again
    // and fails the comparison at the end.
    for (int round = 0; round < 5 && titles.size() < names.size(); ++round) {
        QVariantList again;
        for (const QVariant& item : std::as_const(list)) {
            if (!titles.contains(item.toMap().value(QStringLiteral("path")).toString()))
                again.append(item);
        }
        const int before = spy.count();
        resolver.enqueue(again);
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), before + again.size(), 10000);
    }
    for (const QString& name : names)
        QCOMPARE(titles.value(path(name)), QStringLiteral("T ") + name);
}

void TestMediaPlayer::resolverReportsHungFilesInOrder()
{
    QVariantList list;
    // Hung and good files alternate, so each good one has to be read by a helper started after one
    // was given up on, and each report has to wait for its turn behind a hang.
    for (const QString& name : {QStringLiteral("1 hang.wv"), QStringLiteral("2 good.mp3"),
                                QStringLiteral("3 hang.wv"), QStringLiteral("4 good.ogg")}) {
        const QString file = path(name);
        if (name.contains(QLatin1String("hang"))) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(AudioFixtures::hangingWavPack());
        } else {
            const Format format = name.endsWith(QLatin1String(".mp3")) ? Format::Mp3Id3v2 : Format::OggVorbis;
            QVERIFY(AudioFixtures::write(file, format, {name, {}, {}, 0}));
        }
        list.append(
            QVariantMap{{QStringLiteral("path"), file}, {QStringLiteral("type"), QStringLiteral("file")}});
    }
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue(list);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 4, 20000);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(spy.at(i).at(0).toInt(), i);
    // A file that was given up on is still reported, with an invalid value in place of its tags,
    // so that the list can move on.
    QVERIFY(!spy.at(0).at(2).isValid());
    QCOMPARE(spy.at(1).at(2).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("2 good.mp3"));
    QVERIFY(!spy.at(2).at(2).isValid());
    QCOMPARE(spy.at(3).at(2).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("4 good.ogg"));
    // Each hung helper was given up on and reaped; one fresh helper is left.
    QTRY_COMPARE_WITH_TIMEOUT(helperPids().size(), 1, 5000);
}

namespace {

// Starts the real helper directly and reads its greeting.
bool startHelper(QProcess& helper)
{
    // Bypasses the player, so that requests can be sent which the player itself would refuse to
    // pass on.
    helper.setProgram(QStringLiteral(VINDREL_TAGREADER));
    helper.start();
    if (!helper.waitForStarted(10000))
        return false;
    // A pipe may hand over the greeting in pieces, so the loop goes on until four bytes are there.
    // It also ends when the helper exits or stays silent for ten seconds, and the comparison after
    // it then fails.
    while (helper.bytesAvailable() < 4 && helper.waitForReadyRead(10000)) {
    }
    return helper.read(4) == QByteArray(tagreaderprotocol::ReadyMagic, 4);
}

QByteArray request(const QByteArray& path)
{
    // Four bytes of length in the machine's own byte order, then the path without a terminator: a
    // path of 5 bytes makes a request of 9. Both ends run on the same machine, so no byte order
    // has to be agreed on.
    const quint32 length = quint32(path.size());
    return QByteArray(reinterpret_cast<const char*>(&length), 4) + path;
}

// Reads one answer and gives its verdict and first text; verdict -1 when none came.
QPair<int, QString> answer(QProcess& helper)
{
    while (helper.bytesAvailable() < 4 && helper.waitForReadyRead(10000)) {
    }
    quint32 length = 0;
    if (helper.read(reinterpret_cast<char*>(&length), 4) != 4)
        return {-1, QString()};
    // The length counts only what follows it. If the helper dies halfway, the loop ends and read()
    // returns what there is, which the size check below then judges.
    while (helper.bytesAvailable() < length && helper.waitForReadyRead(10000)) {
    }
    const QByteArray body = helper.read(length);
    // The verdict and the length of the first text take 4 bytes each, so less than 8 is no answer.
    // A refusal needs those 8 bytes too, with a text length of 0, to be told from silence.
    if (body.size() < 8)
        return {-1, QString()};
    quint32 verdict = 0;
    quint32 titleLength = 0;
    memcpy(&verdict, body.constData(), 4);
    memcpy(&titleLength, body.constData() + 4, 4);
    // mid() stops at the end of the body, so a text length that claims too much gives a shorter
    // title and no read beyond the data.
    return {int(verdict), QString::fromUtf8(body.mid(8, titleLength))};
}

} // namespace

void TestMediaPlayer::helperEndsOnOverlongRequest()
{
    QProcess helper;
    QVERIFY(startHelper(helper));
    // One byte over the limit, and that many bytes really follow, so the helper has to stop
    // because of the length and not for want of data.
    const quint32 length = tagreaderprotocol::MaxRequestBytes + 1;
    helper.write(QByteArray(reinterpret_cast<const char*>(&length), 4) + QByteArray(int(length), 'a'));
    // write() only queues the bytes; they are sent while this waits. The exit status below then
    // tells a helper that ended by itself from one that crashed.
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.readAll(), QByteArray()); // no answer to it
}

void TestMediaPlayer::helperRefusesNulInPath()
{
    const QString file = path(QStringLiteral("named.flac"));
    QVERIFY(AudioFixtures::write(file, Format::Flac, {QStringLiteral("Named"), {}, {}, 0}));
    QProcess helper;
    QVERIFY(startHelper(helper));
    // Cut at the NUL, the name would be that of a real file.
    helper.write(request(QFile::encodeName(file) + QByteArray("\0.mp3", 5)));
    QCOMPARE(answer(helper), qMakePair(int(tagreaderprotocol::Missing), QString()));
    // The same process has to answer this one, so a refused path does not end the helper or put
    // the stream of requests out of step.
    helper.write(request(QFile::encodeName(file)));
    QCOMPARE(answer(helper), qMakePair(int(tagreaderprotocol::Ok), QStringLiteral("Named")));
    // The end of its input is the helper's sign to finish, and it should do so with exit code 0.
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitCode(), 0);
}

void TestMediaPlayer::helperRunsWithLimits()
{
    const QString file = path(QStringLiteral("limits.ogg"));
    QVERIFY(AudioFixtures::write(file, Format::OggVorbis, {QStringLiteral("Limits"), {}, {}, 0}));
    MediaPlayer player;
    expectResolves(player, file, QStringLiteral("Limits"));
    QCOMPARE(helperPids().size(), 1);
    QFile limits(QStringLiteral("/proc/%1/limits").arg(helperPids().constFirst()));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    QMap<QString, QString> soft;
    for (const QByteArray& line : limits.readAll().split('\n')) {
        // The kernel pads the limit's name so that the values start at column 26; the first value
        // is the soft limit, the second the hard one. From "Max stack size" and "1048576 1048576
        // bytes" the map gets 1048576. The empty piece after the last line break still splits into
        // one empty field, so constFirst() has something to return.
        const QList<QByteArray> fields = line.mid(26).simplified().split(' ');
        soft.insert(QString::fromLatin1(line.left(26).trimmed()), QString::fromLatin1(fields.constFirst()));
    }
    // 1048576 bytes are 1 MiB of stack.
    QCOMPARE(soft.value(QStringLiteral("Max stack size")), QStringLiteral("1048576"));
    QCOMPARE(soft.value(QStringLiteral("Max core file size")), QStringLiteral("0"));
#if defined(__SANITIZE_ADDRESS__)
    // Leaves the function here, so a build with the sanitizer has still checked stack and core
    // size. GCC announces the sanitizer by a macro, Clang through __has_feature; that test is
    // nested because a compiler without it could not parse the call in the same condition.
    QSKIP("The sanitizer's shadow memory needs the address space; the helper leaves it unlimited");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("The sanitizer's shadow memory needs the address space; the helper leaves it unlimited");
#endif
#endif
    // 512 << 20 is 536870912 bytes, 512 MiB, which still fits into an int.
    QCOMPARE(soft.value(QStringLiteral("Max address space")), QString::number(512 << 20));
}

void TestMediaPlayer::replacesHelperThatAnswersBadly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning");

    const QString malformed = QStringLiteral("MediaPlayer: the tag reader sent a malformed answer on");
    QTest::newRow("longer than the limit") << QStringLiteral("oversized.mp3") << malformed;
    QTest::newRow("shorter than a verdict") << QStringLiteral("tiny.mp3") << malformed;
    QTest::newRow("title beyond the answer") << QStringLiteral("overrun.mp3") << malformed;
    // Each of the two answers is well formed; the fault is that there is one too many. The row
    // matches on a shorter beginning than the others because this is not a malformed answer as
    // such.
    QTest::newRow("two answers") << QStringLiteral("twice.mp3")
                                 << QStringLiteral("MediaPlayer: the tag reader sent");
}

void TestMediaPlayer::replacesHelperThatAnswersBadly()
{
    QFETCH(QString, name);
    QFETCH(QString, warning);
    // Has to come before the player is constructed, since that is when the first helper is
    // started.
    MediaPlayer::setHelperProgramForTesting(QStringLiteral(STANDIN_TAGREADER));
    // The stand-in answers from the name alone; the byte only gets the file past prepare().
    for (const QString& file : {name, QStringLiteral("fine.mp3")}) {
        QFile touch(path(file));
        QVERIFY(touch.open(QIODevice::WriteOnly));
        QCOMPARE(touch.write("\0", 1), 1);
    }
    LogCapture log;
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, path(name)), MediaError::None);
    QTRY_COMPARE_WITH_TIMEOUT(log.linesStartingWith(warning).size(), 1, 5000);
    QVERIFY(log.linesStartingWith(warning).constFirst().contains(name));
    if (name != QLatin1String("twice.mp3")) // its first answer may have been taken before the second came
        QCOMPARE(spy.count(), 0);
    // Drops a notification that the first of two answers may have brought, so that the last entry
    // below belongs to the good file.
    spy.clear();
    // A fresh helper answers the next file.
    expectResolves(player, path(QStringLiteral("fine.mp3")), QStringLiteral("fine.mp3"));
    QCOMPARE(spy.constLast().constFirst().toMap().value(QStringLiteral("track")), QVariant(3));
}

void TestMediaPlayer::triesAgainAfterHelperThatDoesNotGreet()
{
    MediaPlayer::setHelperProgramForTesting(QStringLiteral(STANDIN_TAGREADER));
    const QString file = path(QStringLiteral("greeted.mp3"));
    QFile touch(file);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    QCOMPARE(touch.write("\0", 1), 1);
    // The byte may still be in QFile's buffer. Without closing, the player could find an empty
    // file and refuse it in prepare(), before the greeting matters.
    touch.close();
    LogCapture log;
    qputenv("STANDIN_GREETING", "HTTP");
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, file), MediaError::None);
    QTRY_COMPARE_WITH_TIMEOUT(
        log.linesStartingWith(QStringLiteral("MediaPlayer: the tag reader did not greet")).size(), 1, 5000);
    QVERIFY(log.lines().last().endsWith(QLatin1String("trying again with the next file")));
    QTRY_COMPARE_WITH_TIMEOUT(helperPids("standintagreade").size(), 0, 5000); // not started again by itself
    qunsetenv("STANDIN_GREETING");
    expectResolves(player, file, QStringLiteral("greeted.mp3"));
    QCOMPARE(spy.count(), 1);
}

namespace {

// The files the stand-ins were asked about so far, sorted: two of them read ahead side by side.
QStringList standInLog(const QString& file)
{
    // Before the first request there is no log yet; an empty list then lets the polling checks
    // simply go on.
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList names = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

} // namespace

void TestMediaPlayer::readsAheadWhatIsHinted_data()
{
    QTest::addColumn<QStringList>("hinted"); // after the first file was asked for
    QTest::addColumn<QStringList>("asked");  // the first file, then the rest, each awaited
    QTest::addColumn<QStringList>("helperLog");

    // Turns "b c" into b.mp3 and c.mp3, to keep the rows readable.
    const auto names = [](const char* text) {
        QStringList files = QString::fromLatin1(text).split(QLatin1Char(' '));
        for (QString& file : files)
            file += QStringLiteral(".mp3");
        return files;
    };
    // In these three rows each file is read exactly once: a hint saves the later request, and a
    // hinted file that is passed over costs one read but does no harm. The file d of the third row
    // was not hinted and is read when its turn comes.
    QTest::newRow("each in turn") << names("b c d") << names("a b c d") << names("a b c d");
    QTest::newRow("one passed over") << names("b c d") << names("a c d") << names("a b c d");
    QTest::newRow("all passed over") << names("b c") << names("a d") << names("a b c d");
    // A file that was not expected drops the hints: a hinted file asked for later is asked anew.
    QTest::newRow("one not hinted") << names("b c") << names("a x c") << names("a b c x c");
}

void TestMediaPlayer::readsAheadWhatIsHinted()
{
    QFETCH(QStringList, hinted);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, helperLog);
    MediaPlayer::setHelperProgramForTesting(QStringLiteral(STANDIN_TAGREADER));
    const QString log = path(QStringLiteral("asked.log"));
    QFile::remove(log);
    qputenv("STANDIN_LOG", QFile::encodeName(log));
    for (const QString& name : hinted + asked) {
        QFile touch(path(name));
        QVERIFY(touch.open(QIODevice::WriteOnly));
        QCOMPARE(touch.write("\0", 1), 1);
    }
    QStringList hintedPaths;
    for (const QString& name : hinted)
        hintedPaths.append(path(name));

    LogCapture warnings;
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    for (int i = 0; i < asked.size(); ++i) {
        const QString& name = asked.at(i);
        QCOMPARE(open(player, path(name)), MediaError::None);
        // The hints come after the first source has been set, while its answer is still owed. From
        // then on reading ahead and the requested file are under way together.
        if (i == 0)
            player.readAhead(hintedPaths);
        QVERIFY(spy.wait(5000));
        // The stand-in answers with the file's name: every answer goes to the file it is for.
        QCOMPARE(spy.constLast().constFirst().toMap().value(QStringLiteral("title")).toString(), name);
        if (i == 0) // the hinted files were asked about without waiting to be set as sources
            QTRY_COMPARE_WITH_TIMEOUT(standInLog(log), sorted(QStringList{asked.first()} + hinted), 5000);
    }
    // One notification for each file asked for. Hinted files that were never set as source stay
    // silent, and the comparison after this one shows that none was read more often than planned.
    QCOMPARE(spy.count(), asked.size());
    QCOMPARE(standInLog(log), sorted(helperLog));
    QCOMPARE(warnings.linesStartingWith(QStringLiteral("MediaPlayer:")), QStringList());
}

void TestMediaPlayer::answerAtHandStillComesThroughTheEventLoop()
{
    MediaPlayer::setHelperProgramForTesting(QStringLiteral(STANDIN_TAGREADER));
    const QString log = path(QStringLiteral("asked.log"));
    QFile::remove(log);
    qputenv("STANDIN_LOG", QFile::encodeName(log));
    for (const QString& name : {QStringLiteral("first.mp3"), QStringLiteral("second.mp3")}) {
        QFile touch(path(name));
        QVERIFY(touch.open(QIODevice::WriteOnly));
        QCOMPARE(touch.write("\0", 1), 1);
    }
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, path(QStringLiteral("first.mp3"))), MediaError::None);
    player.readAhead({path(QStringLiteral("second.mp3"))});
    QVERIFY(spy.wait(5000));
    // The log entry proves that the second file has been asked about before it becomes the source;
    // its answer is then in or about to come.
    QTRY_COMPARE_WITH_TIMEOUT(standInLog(log),
                              (QStringList{QStringLiteral("first.mp3"), QStringLiteral("second.mp3")}), 5000);

    // Whether or not its answer is in already, it never comes from prepare(), nor after a reset.
    QCOMPARE(open(player, path(QStringLiteral("second.mp3"))), MediaError::None);
    QCOMPARE(spy.count(), 1);
    // The reset gives up the answer that was read ahead too, which the three entries in the log
    // confirm below: one for the first file and two for the second.
    QCOMPARE(player.reset(), MediaError::None);
    QVERIFY(!spy.wait(300));
    QCOMPARE(spy.count(), 1);
    // Asked for again, it is read again.
    expectResolves(player, path(QStringLiteral("second.mp3")), QStringLiteral("second.mp3"));
    QCOMPARE(standInLog(log), (QStringList{QStringLiteral("first.mp3"), QStringLiteral("second.mp3"),
                                           QStringLiteral("second.mp3")}));
}

void TestMediaPlayer::hangWhileReadingAheadCostsOnlyThatFile()
{
    const QString before = path(QStringLiteral("before.mp3"));
    const QString hang = path(QStringLiteral("ahead hang.wv"));
    const QString after = path(QStringLiteral("after.flac"));
    QVERIFY(AudioFixtures::write(before, Format::Mp3Id3v2, {QStringLiteral("Before"), {}, {}, 0}));
    QFile out(hang);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(AudioFixtures::hangingWavPack());
    out.close();
    QVERIFY(AudioFixtures::write(after, Format::Flac, {QStringLiteral("After"), {}, {}, 0}));

    LogCapture log;
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, before), MediaError::None);
    // The hanging file stands first, so the one behind it shows whether a stuck helper holds up
    // the rest of the hints.
    player.readAhead({hang, after});
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Before"));
    // Read ahead by one of the helpers, for ever.
    pid_t hung = 0;
    // The lambda is called anew at each poll and notes the pid as it goes. There can be two
    // helpers while reading ahead, so the one that hangs is recognised by the file it holds open.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const pid_t pid : helperPids()) {
                if (hasOpen(pid, hang))
                    hung = pid;
            }
            return hung != 0;
        }(),
        5000);

    // Setting the file as source while a helper is already stuck on it is no error; the player
    // simply keeps waiting, and no notification comes.
    QCOMPARE(open(player, hang), MediaError::None);
    QVERIFY(!spy.wait(300));
    // As the resolver's watchdog does: the file is given up on, and the helper with it.
    QCOMPARE(player.reset(), MediaError::None);
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("MediaPlayer: the tag reader did not answer in time on")).size(),
        1);
    QTRY_VERIFY_WITH_TIMEOUT(!helperPids().contains(hung), 5000);
    // The file behind it is read all the same.
    expectResolves(player, after, QStringLiteral("After"));
    // Only "Before" and "After": the spy watched the whole run, so the hanging file brought
    // nothing at any point.
    QCOMPARE(spy.count(), 2);
}

void TestMediaPlayer::crashWhileReadingAheadCostsOnlyThatFile()
{
    const QString before = path(QStringLiteral("before.opus"));
    const QString deep = path(QStringLiteral("ahead deep.m4a"));
    const QString after = path(QStringLiteral("after.ogg"));
    QVERIFY(AudioFixtures::write(before, Format::Opus, {QStringLiteral("Before"), {}, {}, 0}));
    QFile out(deep);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray("\0\0\0\x14"
                         "ftypM4A \0\0\0\0M4A ",
                         20) +
              QByteArray("\0\0\0\0moov", 8).repeated(200000));
    out.close();
    QVERIFY(AudioFixtures::write(after, Format::OggVorbis, {QStringLiteral("After"), {}, {}, 0}));

    LogCapture log;
    const QString stopped = QStringLiteral("MediaPlayer: the tag reader stopped on");
    auto crash = std::make_unique<DeliberateCrash>(QStringLiteral("tagreader-on-nested-mp4-atoms"));
    MediaPlayer player;
    QSignalSpy spy(&player, &MediaPlayer::metaDataChanged);
    QCOMPARE(open(player, before), MediaError::None);
    player.readAhead({deep, after});
    QVERIFY(spy.wait(5000));
    // The crash happens while the file is merely hinted. It must be logged then, once and with
    // that file's name, although the file was never set as source.
    QTRY_COMPARE_WITH_TIMEOUT(log.linesStartingWith(stopped).size(), 1, 10000);
    QVERIFY(log.linesStartingWith(stopped).constFirst().contains(deep));

    // The file it stopped on brings no metadata and is not read again.
    QCOMPARE(open(player, deep), MediaError::None);
    QVERIFY(!spy.wait(300));
    QCOMPARE(player.reset(), MediaError::None);
    crash.reset();
    expectResolves(player, after, QStringLiteral("After"));
    QCOMPARE(spy.count(), 2);
    // Still the one crash from reading ahead, so neither opening the file nor resetting sent it to
    // a helper again. There is no time-out warning either: for a file already known to have
    // failed, reset() has no answer left to give up on.
    QCOMPARE(log.linesStartingWith(stopped).size(), 1);
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("MediaPlayer: the tag reader did not answer in time")).size(),
        0);
}

void TestMediaPlayer::cleanup()
{
    qunsetenv("STANDIN_LOG");
    qunsetenv("STANDIN_GREETING");
    MediaPlayer::setHelperProgramForTesting(QString());
}

// The class with Q_OBJECT is defined in a source file, not a header, so the code moc generates for
// it has to be included below, after the definition.
VINDREL_TEST_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
