/*
 * Describes a GStreamer pipeline as text and has gst-launch-1.0 run it, blocking until the child
 * ends. Level and length become a volume factor and a buffer count, and tags go in ahead of the
 * encoder. The child's merged output serves as the reason on failure.
 */
#include "tonefiles.h"

#include "boundprocess.h"

#include <QStringList>

#include <cmath>

namespace ToneFiles {

bool write(const QString& path, double dbfs, const QString& encoder, QString* error, int channels,
           double seconds, const QString& tags)
{
    const int rate = 44100;
    const int perBuffer = 4410;
    // At -20 dBFS the volume is 0.1. Buffers last a tenth of a second, so 10 seconds make 100 and
    // other lengths round to that step.
    QString description =
        QStringLiteral("audiotestsrc wave=sine freq=1000 volume=%1 num-buffers=%2 samplesperbuffer=%3 ! "
                       "audio/x-raw,format=S16LE,rate=%4,channels=%5 ! audioconvert ! ")
            .arg(std::pow(10.0, dbfs / 20.0), 0, 'f', 8)
            .arg(qRound(seconds * rate / perBuffer))
            .arg(perBuffer)
            .arg(rate)
            .arg(channels);
    if (!tags.isEmpty())
        description += QStringLiteral("taginject tags=\"%1\" ! ").arg(tags);
    description += encoder + QStringLiteral(" ! filesink location=\"%1\"").arg(path);
    BoundProcess launch;
    launch.setProcessChannelMode(QProcess::MergedChannels);
    launch.start(QStringLiteral("gst-launch-1.0"),
                 QStringList{QStringLiteral("-q")} + QProcess::splitCommand(description));
    if (!launch.waitForFinished(120000) || launch.exitStatus() != QProcess::NormalExit ||
        launch.exitCode() != 0) {
        *error = QStringLiteral("gst-launch-1.0 %1: %2")
                     .arg(description, QString::fromLocal8Bit(launch.readAll()));
        return false;
    }
    return true;
}

} // namespace ToneFiles
