#include "benchcommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>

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

} // namespace bench
