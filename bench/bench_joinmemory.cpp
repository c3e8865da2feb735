// Resident memory over many gapless joins of MP3 tracks that carry a large embedded cover, through
// AudioEngine and through a plain playbin that joins the same files, each in a process of its own.
// Every join brings the stream start, state changes, the tag messages with the picture and the
// engine's own messages: what the engine keeps of them shows as growth per join.
// Memory is measured from the end of a warm-up (buffer pools, caches and the allocator's arenas
// fill over the first few hundred joins, in a plain playbin as well) to the last join.
// Usage: bench_joinmemory [--joins N] [--warm-up W] [--cover-kb K] [--smoke]
#include "benchcommon.h"
#include "benchpipeline.h"

#include <bb/multimedia/AudioEngine>

#include <gst/gst.h>
#include <gst/tag/tag.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <malloc.h>

#include <cmath>
#include <cstdio>

using bb::multimedia::AudioEngine;

namespace {

const int Tracks = 3; // the files, joined round and round
const int TrackFrames = 11025;
const double GoalMiB = 5.0;

// A picture of noise, which PNG cannot compress: about kib KiB.
QByteArray noisePicture(int kib)
{
    const int side = qMax(8, int(std::sqrt(kib * 1024.0 / 3.0)));
    QImage image(side, side, QImage::Format_RGB888);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < side * 3; ++x)
            line[x] = uchar(random.bounded(256));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A quarter second of tone as MP3 with the picture in its ID3v2 tag.
bool makeTrack(const QString& path, const QByteArray& picture, int number)
{
    const QString description =
        QStringLiteral("audiotestsrc wave=sine freq=%1 samplesperbuffer=1024 num-buffers=%2 "
                       "! audio/x-raw,rate=44100,channels=2 ! lamemp3enc target=bitrate bitrate=128 "
                       "! id3v2mux name=tags ! filesink location=\"%3\"")
            .arg(440 + 110 * number)
            .arg((TrackFrames + 1023) / 1024)
            .arg(path);
    return bench::runPipeline(description, 60 * GST_SECOND, [&picture, number](GstElement* pipeline) {
        GstElement* tagger = gst_bin_get_by_name(GST_BIN(pipeline), "tags");
        GstSample* sample =
            gst_tag_image_data_to_image_sample(reinterpret_cast<const guint8*>(picture.constData()),
                                               guint(picture.size()), GST_TAG_IMAGE_TYPE_FRONT_COVER);
        if (tagger && sample)
            gst_tag_setter_add_tags(GST_TAG_SETTER(tagger), GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE, sample,
                                    GST_TAG_TITLE, qPrintable(QStringLiteral("Track %1").arg(number)),
                                    nullptr);
        if (sample)
            gst_sample_unref(sample);
        if (tagger)
            gst_object_unref(tagger);
    });
}

// Resident memory once freed memory has gone back to the system, so that it counts only what
// is still held.
qint64 heldKiB()
{
    malloc_trim(0);
    return bench::residentKiB();
}

struct Measure
{
    int warmUp = 0; // joins
    int joins = 0;
    qint64 afterWarmUp = -1;
    qint64 atEnd = -1;
    QList<qint64> steps; // after every tenth of the joins
};

// Takes the figures due after this join.
void joined(Measure* measure, int joins)
{
    ++measure->joins;
    if (measure->joins == measure->warmUp)
        measure->afterWarmUp = heldKiB();
    const int measured = measure->joins - measure->warmUp;
    if (measured > 0 && measured % qMax(1, (joins - measure->warmUp) / 10) == 0)
        measure->steps.append(heldKiB());
}

// Through the engine, as the player uses it: the next track is named as the one before it is
// taken.
Measure viaEngine(const QStringList& files, int joins, int warmUp)
{
    AudioEngine engine;
    Measure measure;
    measure.warmUp = warmUp;
    int named = 1;
    QObject::connect(&engine, &AudioEngine::nextSourceTaken, &engine, [&]() {
        engine.setNextSource(named < joins ? QUrl::fromLocalFile(files.at(++named % Tracks)) : QUrl());
    });
    QObject::connect(&engine, &AudioEngine::advanced, &engine, [&]() { joined(&measure, joins); });
    QEventLoop loop;
    QObject::connect(&engine, &AudioEngine::mediaStatusChanged, &loop,
                     [&loop](AudioEngine::MediaStatus status) {
                         if (status == AudioEngine::EndOfMedia || status == AudioEngine::InvalidMedia)
                             loop.quit();
                     });
    engine.setNextSource(QUrl::fromLocalFile(files.at(1)));
    engine.setSource(QUrl::fromLocalFile(files.at(0)));
    engine.play();
    loop.exec();
    measure.atEnd = heldKiB();
    return measure;
}

struct PlainJoins
{
    QStringList files;
    int joins = 0;
    QAtomicInt named = 1;
};

void nameNext(GstElement* playbin, gpointer data)
{
    auto* plain = static_cast<PlainJoins*>(data);
    const int next = plain->named.fetchAndAddOrdered(1);
    if (next <= plain->joins)
        g_object_set(playbin, "uri",
                     QUrl::fromLocalFile(plain->files.at(next % Tracks)).toEncoded().constData(), nullptr);
}

// The reference: playbin joining the same files, every bus message taken and released.
Measure viaPlaybin(const QStringList& files, int joins, int warmUp)
{
    Measure measure;
    measure.warmUp = warmUp;
    PlainJoins plain{files, joins};
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_parse_bin_from_description("fakesink sync=false", TRUE, nullptr);
    if (!playbin || !sink)
        return measure;
    g_object_set(playbin, "audio-sink", sink, "uri", QUrl::fromLocalFile(files.at(0)).toEncoded().constData(),
                 nullptr);
    g_signal_connect(playbin, "about-to-finish", G_CALLBACK(nameNext), &plain);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(playbin);
    bool started = false;
    for (bool done = false; !done;) {
        GstMessage* message = gst_bus_timed_pop(bus, 60 * GST_SECOND);
        if (!message)
            break;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STREAM_START:
            if (started)
                joined(&measure, joins);
            started = true;
            break;
        case GST_MESSAGE_EOS:
        case GST_MESSAGE_ERROR:
            done = true;
            break;
        default:
            break;
        }
        gst_message_unref(message);
    }
    measure.atEnd = heldKiB();
    gst_object_unref(bus);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return measure;
}

// One measurement in this process, printed for the parent as "joins after-warm-up at-end tenths...".
int runSubject(const QString& subject, const QStringList& files, int joins, int warmUp)
{
    qputenv("VINDREL_AUDIO_SINK", "fakesink sync=false");
    const Measure measure = subject == QLatin1String("engine") ? viaEngine(files, joins, warmUp)
                                                               : viaPlaybin(files, joins, warmUp);
    std::printf("%d %lld %lld", measure.joins, measure.afterWarmUp, measure.atEnd);
    for (qint64 step : measure.steps)
        std::printf(" %lld", step);
    std::printf("\n");
    return measure.joins == joins && measure.afterWarmUp > 0 ? 0 : 1;
}

// Runs one subject in a process of its own; false when it did not join as often as asked.
bool measureInChild(const QString& subject, const QStringList& files, int joins, int warmUp, Measure* measure)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--run"), subject, QStringLiteral("--joins"),
                            QString::number(joins - warmUp), QStringLiteral("--warm-up"),
                            QString::number(warmUp)} +
                    files);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "%s: the run did not finish\n", qPrintable(subject));
        return false;
    }
    const QList<QByteArray> figures = child.readAllStandardOutput().simplified().split(' ');
    if (figures.size() < 3 || child.exitCode() != 0) {
        std::fprintf(stderr, "%s: %s joins of %d\n", qPrintable(subject),
                     figures.isEmpty() ? "no" : figures.first().constData(), joins);
        return false;
    }
    measure->warmUp = warmUp;
    measure->joins = figures.at(0).toInt();
    measure->afterWarmUp = figures.at(1).toLongLong();
    measure->atEnd = figures.at(2).toLongLong();
    for (const QByteArray& step : figures.mid(3))
        measure->steps.append(step.toLongLong());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    const bool smoke = bench::smokeRun(argc, argv);
    // Joins measured, after the warm-up.
    const int warmUp = bench::intOption(argc, argv, "--warm-up", smoke ? 5 : 300);
    const int joins = warmUp + bench::intOption(argc, argv, "--joins", smoke ? 20 : 1000);
    const QStringList arguments = app.arguments();
    const int run = arguments.indexOf(QStringLiteral("--run"));
    if (run > 0 && run + 1 < arguments.size())
        return runSubject(arguments.at(run + 1), arguments.mid(arguments.size() - Tracks), joins, warmUp);

    const int coverKiB = bench::intOption(argc, argv, "--cover-kb", 600);
    QTemporaryDir dir;
    const QByteArray picture = noisePicture(coverKiB);
    QStringList files;
    for (int i = 0; i < Tracks && dir.isValid(); ++i) {
        files.append(dir.filePath(QStringLiteral("track%1.mp3").arg(i + 1)));
        if (!makeTrack(files.last(), picture, i))
            return 1;
    }
    std::printf(
        "%d gapless joins of %d MP3 tracks of %d ms, each with a %lld KiB cover; memory measured from join "
        "%d to join %d\n",
        joins, Tracks, TrackFrames * 1000 / 44100, qint64(picture.size()) / 1024, warmUp, joins);
    Measure engine, plain;
    if (!measureInChild(QStringLiteral("playbin"), files, joins, warmUp, &plain) ||
        !measureInChild(QStringLiteral("engine"), files, joins, warmUp, &engine))
        return 1;
    const auto growth = [](const Measure& m) { return (m.atEnd - m.afterWarmUp) / 1024.0; };
    const auto perJoin = [warmUp](const Measure& m) {
        return double(m.atEnd - m.afterWarmUp) / (m.joins - warmUp);
    };
    const auto report = [&](const char* name, const Measure& m) {
        QString steps;
        for (int i = 0; i < m.steps.size(); ++i)
            steps += QStringLiteral(" %1").arg(m.steps.at(i) / 1024.0, 0, 'f', 1);
        std::printf("%-14s %.1f MiB after join %d, %.1f MiB after join %d: %+.1f MiB (%+.1f KiB a join); in "
                    "tenths:%s\n",
                    name, m.afterWarmUp / 1024.0, warmUp, m.atEnd / 1024.0, m.joins, growth(m), perJoin(m),
                    qPrintable(steps));
    };
    report("engine:", engine);
    report("plain playbin:", plain);
    std::printf(
        "| resident memory over %d gapless joins, %lld KiB covers | %+.1f MiB (%+.1f KiB a join) | plain "
        "playbin %+.1f MiB | growth within %.0f MiB | %s |\n",
        joins - warmUp, qint64(picture.size()) / 1024, growth(engine), perJoin(engine), growth(plain),
        GoalMiB, growth(engine) <= GoalMiB ? "met" : "NOT met");
    return 0;
}
