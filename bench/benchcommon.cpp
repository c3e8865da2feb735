/*
 * Builds the file trees that the benchmarks run over and supplies their timing, memory and command
 * line helpers. A tree gets its marker file as the very last step, so a later run over the same
 * root skips the writing, while a run that broke off leaves no marker and the next one fills in
 * what is missing. The tagged trees hold an ID3v2 tag and a little audio in each file, the others
 * only empty files with the right names. Memory and load figures come from /proc, so they need
 * Linux.
 */
#include "benchcommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <taglib/id3v2tag.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

namespace {
// An existing file is left as it is, since opening it for writing would truncate it. A new one
// stays empty.
bool touch(const QString& path)
{
    QFile file(path);
    if (file.exists())
        return true;
    return file.open(QIODevice::WriteOnly);
}

// Finds a line such as "VmRSS:    1234 kB" and returns 1234. The result is -1 when the file cannot
// be read or has no such field.
qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // With the colon the key matches a whole field name, not the beginning of a longer one.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
// An ID3v2.3 text frame: id, size (plain big-endian in this version), no flags, Latin-1 text.
QByteArray id3Frame(const char* id, const QByteArray& text)
{
    QByteArray frame(id, 4);
    // The size counts the text and its encoding byte but not the ten header bytes: "Song 7" has 6
    // characters, so 7 is written as 0, 0, 0, 7.
    const quint32 size = quint32(text.size() + 1);
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.append(char((size >> shift) & 0xFF));
    // The length has to be given, as an append without it would stop at the first zero byte.
    frame.append("\0\0\0", 3); // flags, then the encoding byte
    return frame + text;
}

QByteArray taggedMp3(const QByteArray& title, const QByteArray& album, const QByteArray& artist, int track)
{
    // Taggers leave room behind the frames so that a later edit need not move the audio.
    QByteArray frames = id3Frame("TIT2", title) + id3Frame("TALB", album) + id3Frame("TPE1", artist) +
                        id3Frame("TRCK", QByteArray::number(track) + "/20") + QByteArray(512, '\0');
    // The size after these six bytes covers frames and padding, not the header. With the texts
    // "Song 0", "Album 0", "Artist 0" and "1/20" the frames take 69 bytes, 581 with the padding;
    // 581 is 4 * 128 + 69, so the size bytes are 0, 0, 4, 69.
    QByteArray tag("ID3\x03\0\0", 6);
    // The tag's size is synchsafe: seven bits a byte.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.append(char((frames.size() >> shift) & 0x7F));
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame.
    QByteArray frame("\xFF\xFB\x90\x00", 4);
    // 144 * 128000 / 44100 is 417.9, cut to 417 because the header's padding bit is not set.
    frame.append(QByteArray(417 - 4, '\0'));
    // A frame holds 1152 samples, about 26 ms, so four of them make roughly a tenth of a second.
    return tag + frames + frame.repeated(4);
}
// Frames of silence for a track: what lame makes of a tenth of a second of silence, or the
// hand-made frames where lame cannot be run.
QByteArray silentMp3(const QString& root)
{
    QProcess lame;
    // Raw input has no header to describe it, so rate, width, sign and byte order are all given
    // here. The two dashes stand for standard input and standard output.
    lame.start(QStringLiteral("lame"),
               {QStringLiteral("-r"), QStringLiteral("-s"), QStringLiteral("44.1"),
                QStringLiteral("--bitwidth"), QStringLiteral("16"), QStringLiteral("--signed"),
                QStringLiteral("--little-endian"), QStringLiteral("-m"), QStringLiteral("m"),
                QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("--silent"), QStringLiteral("-"),
                QStringLiteral("-")});
    if (lame.waitForStarted()) {
        // 4410 mono samples of two bytes are 0.1 s at 44.1 kHz.
        lame.write(QByteArray(4410 * 2, '\0'));
        // Closing the channel marks the end of the input; without it lame would wait for more
        // samples until the timeout below.
        lame.closeWriteChannel();
        if (lame.waitForFinished(60000) && lame.exitStatus() == QProcess::NormalExit &&
            lame.exitCode() == 0) {
            const QByteArray audio = lame.readAllStandardOutput();
            if (!audio.isEmpty())
                return audio;
        }
    }
    // Reached when lame is missing, fails, takes over a minute or writes nothing, so the caller
    // gets audio in each case.
    std::fprintf(stderr, "lame did not run: the tracks below %s get hand-made frames\n", qPrintable(root));
    QByteArray frame("\xFF\xFB\x90\x00", 4);
    frame.append(QByteArray(417 - 4, '\0'));
    return frame.repeated(4);
}

QByteArray id3v2Tag(int index, int folder, int artist, int track)
{
    TagLib::ID3v2::Tag tag;
    tag.setTitle(TagLib::String("Song " + std::to_string(index)));
    tag.setAlbum(TagLib::String("Album " + std::to_string(folder)));
    tag.setArtist(TagLib::String("Artist " + std::to_string(artist)));
    tag.setTrack(unsigned(track));
    const TagLib::ByteVector bytes = tag.render();
    // The length is passed because the tag contains zero bytes, and the bytes are copied before
    // TagLib's vector goes out of scope.
    return QByteArray(bytes.data(), int(bytes.size()));
}

// The synthetic library's layout: 20 tracks to an album folder, 100 albums to an artist.
QString albumFolder(const QString& root, int i)
{
    // Index 2045 gives folder 102, which is "Artist 001/Album 002".
    const int folder = i / 20;
    return QStringLiteral("%1/Artist %2/Album %3")
        .arg(root)
        .arg(folder / 100, 3, 10, QLatin1Char('0'))
        .arg(folder % 100, 3, 10, QLatin1Char('0'));
}

// Tracks count from 1 within their folder: index 2045 is the sixth there, "06 Track.mp3".
QString trackPath(const QString& root, int i)
{
    return QStringLiteral("%1/%2 Track.mp3")
        .arg(albumFolder(root, i))
        .arg(i % 20 + 1, 2, 10, QLatin1Char('0'));
}

} // namespace

// Returns the paths in index order, whether they were written now or earlier, or an empty list on
// failure. File names and marker are the same as in makeTaggedTree, so the two need different
// roots.
QStringList makeLameTaggedTree(const QString& root, int count)
{
    QStringList paths;
    paths.reserve(count);
    // The count is part of the name, so a finished tree of 40 files does not pass for one of 100;
    // the larger run keeps the 40 and adds the rest.
    const QString done = root + QStringLiteral("/.complete-%1").arg(count);
    const bool complete = QFile::exists(done);
    QByteArray audio;
    for (int i = 0; i < count; ++i) {
        const int folder = i / 20;
        const int track = i % 20 + 1;
        const int artist = folder / 100;
        const QString dir = albumFolder(root, i);
        const QString path = trackPath(root, i);
        paths.append(path);
        if (complete || QFile::exists(path))
            continue;
        // The audio is made at the first missing file and reused for the rest, so lame runs at
        // most once, and not at all when no file is missing.
        if (audio.isEmpty() && (!QDir().mkpath(root) || (audio = silentMp3(root)).isEmpty()))
            return {};
        if (!QDir().mkpath(dir))
            return {};
        QFile file(path);
        const QByteArray bytes = id3v2Tag(i, folder, artist, track) + audio;
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    // Written last, because the marker makes later runs skip the check of each file.
    if (!complete && !touch(done))
        return {};
    return paths;
}

// The first field is the average over one minute; -1 means that the file could not be opened.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : -1;
}

QStringList makeTaggedTree(const QString& root, int count)
{
    QStringList paths;
    paths.reserve(count);
    const QString done = root + QStringLiteral("/.complete-%1").arg(count);
    const bool complete = QFile::exists(done);
    for (int i = 0; i < count; ++i) {
        const int folder = i / 20;
        const int track = i % 20 + 1;
        const int artist = folder / 100;
        const QString dir = albumFolder(root, i);
        const QString path = trackPath(root, i);
        paths.append(path);
        if (complete || QFile::exists(path))
            continue;
        // The first track makes the folder for the other 19, which relies on the indexes going up
        // in order. Where that track already exists, so does its folder.
        if (track == 1 && !QDir().mkpath(dir))
            return {};
        QFile file(path);
        const QByteArray bytes =
            taggedMp3("Song " + QByteArray::number(i), "Album " + QByteArray::number(folder),
                      "Artist " + QByteArray::number(artist), track);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
    }
    if (!complete && !touch(done))
        return {};
    return paths;
}

// The switch counts only as the first argument; callers read their positional arguments after it.
bool smokeRun(int argc, char** argv)
{
    return argc > 1 && qstrcmp(argv[1], "--smoke") == 0;
}

// Each artist gets 100 albums of 20 empty tracks and a cover, so 2,000 tracks. The marker does not
// carry the number of artists, so a root belongs to one number.
bool makeTree(const QString& root, int artists)
{
    const QString done = root + QStringLiteral("/.complete");
    if (QFile::exists(done))
        return true;
    for (int artist = 0; artist < artists; ++artist) {
        for (int album = 0; album < 100; ++album) {
            const QString folder = QStringLiteral("%1/Artist %2/Album %3")
                                       .arg(root)
                                       .arg(artist, 2, 10, QLatin1Char('0'))
                                       .arg(album, 3, 10, QLatin1Char('0'));
            if (!QDir().mkpath(folder))
                return false;
            for (int track = 1; track <= 20; ++track) {
                if (!touch(QStringLiteral("%1/%2 Track.mp3").arg(folder).arg(track, 2, 10, QLatin1Char('0'))))
                    return false;
            }
            if (!touch(folder + QStringLiteral("/cover.jpg")))
                return false;
        }
    }
    return touch(done);
}

// The time includes starting the process. A find that cannot start or crashes gives -1, but its
// exit code is not looked at, so a run that met unreadable folders still counts.
double timeFind(const QStringList& arguments)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"), arguments);
    if (!find.waitForFinished(-1) || find.exitStatus() != QProcess::NormalExit)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// User and system time together; who is handed to getrusage, for example RUSAGE_SELF or
// RUSAGE_CHILDREN.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes a copy, so sorting leaves the caller's list in its order. An even count gives the mean of
// the middle two: 4, 1, 3, 2 gives 2.5.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

qint64 residentKiB()
{
    return statusKiB("VmRSS");
}

qint64 peakResidentKiB()
{
    return statusKiB("VmHWM");
}

// Writing 5 sets the kernel's peak back to the present resident size, so that peakResidentKiB then
// tells the peak of what follows.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Starts this same program again with other arguments and waits without a time limit. The result
// is its exit code, or -1 when it did not start or crashed.
int runChild(const QStringList& arguments, const QStringList& environment, const QString& stderrFile)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // The child's standard output goes to the parent's, while its standard error goes to the file
    // or is dropped.
    child.setStandardErrorFile(stderrFile.isEmpty() ? QProcess::nullDevice() : stderrFile);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

// The first occurrence decides, and a value that is no number, zero or negative gives the
// fallback. A name that comes last has no value behind it and is passed over.
int intOption(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0) {
            bool ok = false;
            const int value = QByteArray(argv[i + 1]).toInt(&ok);
            return ok && value > 0 ? value : fallback;
        }
    }
    return fallback;
}

QString stringOption(int argc, char** argv, const char* name, const QString& fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return fallback;
}

// The last folder may be short: 45 files make folders of 20, 20 and 5 tracks, each with a cover
// that is not counted in files.
bool makeTracks(const QString& root, int files)
{
    const QString done = root + QStringLiteral("/.complete-%1").arg(files);
    if (QFile::exists(done))
        return true;
    constexpr int TracksPerAlbum = 20;
    constexpr int AlbumsPerArtist = 100;
    for (int first = 0; first < files; first += TracksPerAlbum) {
        const int album = first / TracksPerAlbum;
        const QString folder = QStringLiteral("%1/Artist %2/Album %3")
                                   .arg(root)
                                   .arg(album / AlbumsPerArtist, 2, 10, QLatin1Char('0'))
                                   .arg(album % AlbumsPerArtist, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int track = 1; track <= TracksPerAlbum && first + track <= files; ++track) {
            if (!touch(QStringLiteral("%1/%2 Track.mp3").arg(folder).arg(track, 2, 10, QLatin1Char('0'))))
                return false;
        }
        if (!touch(folder + QStringLiteral("/cover.jpg")))
            return false;
    }
    return touch(done);
}

// The count in the name keeps trees of different sizes in separate roots.
QString defaultTree(int files)
{
    return QDir::temp().filePath(QStringLiteral("vindrel-bench-%1").arg(files));
}

void printRatioRow(const QString& what, double subjectMs, const QString& reference, double referenceMs,
                   double goalRatio)
{
    // 1500 ms against 1000 ms is 1.50x. Without a reference time the ratio is 0, which the test
    // below treats as a goal not met.
    const double ratio = referenceMs > 0 ? subjectMs / referenceMs : 0;
    const QString goal =
        goalRatio > 0 ? QStringLiteral("<= %1x").arg(goalRatio, 0, 'f', 1) : QStringLiteral("none");
    // A goal of zero or less means that the row is only informative, shown as "none" and "-".
    const QString met = goalRatio <= 0                    ? QStringLiteral("-")
                        : ratio > 0 && ratio <= goalRatio ? QStringLiteral("met")
                                                          : QStringLiteral("NOT met");
    std::printf("| %s | %.3f s | %s %.3f s (%.2fx) | %s | %s |\n", qPrintable(what), subjectMs / 1000,
                qPrintable(reference), referenceMs / 1000, ratio, qPrintable(goal), qPrintable(met));
    std::fflush(stdout);
}

} // namespace bench
