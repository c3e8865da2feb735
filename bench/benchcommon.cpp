#include "benchcommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {
bool touch(const QString& path)
{
    QFile file(path);
    if (file.exists())
        return true;
    return file.open(QIODevice::WriteOnly);
}

qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

bool smokeRun(int argc, char** argv)
{
    return argc > 1 && qstrcmp(argv[1], "--smoke") == 0;
}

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

bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

int runChild(const QStringList& arguments, const QStringList& environment, const QString& stderrFile)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    child.setStandardErrorFile(stderrFile.isEmpty() ? QProcess::nullDevice() : stderrFile);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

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

QString defaultTree(int files)
{
    return QDir::temp().filePath(QStringLiteral("vindrel-bench-%1").arg(files));
}

void printRatioRow(const QString& what, double subjectMs, const QString& reference, double referenceMs,
                   double goalRatio)
{
    const double ratio = referenceMs > 0 ? subjectMs / referenceMs : 0;
    const QString goal =
        goalRatio > 0 ? QStringLiteral("<= %1x").arg(goalRatio, 0, 'f', 1) : QStringLiteral("none");
    const QString met = goalRatio <= 0                    ? QStringLiteral("-")
                        : ratio > 0 && ratio <= goalRatio ? QStringLiteral("met")
                                                          : QStringLiteral("NOT met");
    std::printf("| %s | %.3f s | %s %.3f s (%.2fx) | %s | %s |\n", qPrintable(what), subjectMs / 1000,
                qPrintable(reference), referenceMs / 1000, ratio, qPrintable(goal), qPrintable(met));
    std::fflush(stdout);
}

} // namespace bench
