/*
 * Builds synthetic two-tone PCM, writes it as a WAV file, turns that file into other formats and
 * reads captured raw output back for comparison. Encoding starts from a WAV already on disk:
 * encode() hands it either to the lame program or to encodeTagged(), which runs a GStreamer
 * pipeline from file to file and blocks until it ends. An ID3v2 tag can then be put before the
 * result. captureSink() describes the output whose bytes readRaw() later parses, so both must
 * agree on 16-bit little-endian stereo.
 */
#include "signalfiles.h"

#include <gst/gst.h>
#include <gst/tag/tag.h>

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <cmath>

namespace SignalFiles {

// Frames are turned into sample indexes by the channel count: in stereo, slice(100, 50) takes
// samples 200 to 299. A count past the end gives a shorter part.
Pcm Pcm::slice(int first, int count) const
{
    Pcm part;
    part.rate = rate;
    part.channels = channels;
    part.samples = samples.mid(first * channels, count * channels);
    return part;
}

// The phase depends only on the frame index, so slices of one tone join up again without a step.
// The peak of 12000 is about 0.366 of full scale, which leaves some 8.7 dB before a raised gain
// clips.
Pcm tone(int frames, int rate, double leftHz, double rightHz)
{
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = 2;
    pcm.samples.resize(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        pcm.samples[2 * i] = qint16(std::lround(12000.0 * std::sin(2 * M_PI * leftHz * t)));
        pcm.samples[2 * i + 1] = qint16(std::lround(12000.0 * std::sin(2 * M_PI * rightHz * t)));
    }
    return pcm;
}

namespace {

void appendLe32(QByteArray* out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out->append(bytes, 4);
}

void appendLe16(QByteArray* out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out->append(bytes, 2);
}

} // namespace

bool writeWav(const QString& path, const Pcm& pcm)
{
    const quint32 dataSize = quint32(pcm.samples.size() * 2);
    QByteArray out("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36. 800 stereo frames hold 3200 data bytes, so 3236 is written.
    appendLe32(&out, 36 + dataSize);
    out.append("WAVEfmt ");
    appendLe32(&out, 16);
    appendLe16(&out, 1);
    appendLe16(&out, quint16(pcm.channels));
    appendLe32(&out, quint32(pcm.rate));
    appendLe32(&out, quint32(pcm.rate * pcm.channels * 2));
    appendLe16(&out, quint16(pcm.channels * 2));
    appendLe16(&out, 16);
    out.append("data");
    appendLe32(&out, dataSize);
    for (qint16 sample : pcm.samples)
        appendLe16(&out, quint16(sample));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// The data has no header, so the rate is taken on trust from the caller and the channels stay at
// the default of 2. A file that cannot be opened gives zero frames; an odd last byte is dropped.
Pcm readRaw(const QString& path, int rate)
{
    Pcm pcm;
    pcm.rate = rate;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pcm;
    const QByteArray in = file.readAll();
    pcm.samples.resize(int(in.size() / 2));
    for (int i = 0; i < pcm.samples.size(); ++i)
        pcm.samples[i] = qFromLittleEndian<qint16>(in.constData() + 2 * i);
    return pcm;
}

namespace {

bool encodeWithLame(const QString& wavPath, const QString& outPath, const QStringList& options,
                    QString* error)
{
    QProcess lame;
    // Merged, so that what lame prints on its error stream reaches the message below.
    lame.setProcessChannelMode(QProcess::MergedChannels);
    lame.start(QStringLiteral("lame"),
               QStringList{QStringLiteral("--quiet")} + options + QStringList{wavPath, outPath});
    // Also false when the program could not be started, not just after 60 seconds.
    if (!lame.waitForFinished(60000) || lame.exitStatus() != QProcess::NormalExit || lame.exitCode() != 0) {
        *error =
            QStringLiteral("lame: %1 %2").arg(lame.errorString(), QString::fromLocal8Bit(lame.readAll()));
        return false;
    }
    return true;
}

} // namespace

bool encode(const QString& wavPath, const QString& outPath, const QString& encoder, QString* error)
{
    // The space matters: "lamemp3enc ..." has to go to GStreamer. "lame -b 320" passes on the
    // options -b and 320.
    const QLatin1String lame("lame ");
    if (encoder.startsWith(lame))
        return encodeWithLame(wavPath, outPath,
                              encoder.mid(lame.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts), error);
    return encodeTagged(wavPath, outPath, encoder, Tags(), error);
}

namespace {

// Must run before the pipeline starts, as the encoder writes its tags at the head of the stream.
// Where the named element is no tag setter, the tags are dropped without an error.
void setTags(GstElement* pipeline, const Tags& tags)
{
    GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
    if (!encoder)
        return;
    if (GST_IS_TAG_SETTER(encoder)) {
        GstTagSetter* setter = GST_TAG_SETTER(encoder);
        const QByteArray title = tags.title.toUtf8(), artist = tags.artist.toUtf8(),
                         album = tags.album.toUtf8();
        if (!title.isEmpty())
            gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title.constData(), nullptr);
        if (!artist.isEmpty())
            gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, artist.constData(),
                                    nullptr);
        if (!album.isEmpty())
            gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_ALBUM, album.constData(), nullptr);
        // Appended, since all comments share one tag: replacing would keep only the last.
        for (const QString& comment : tags.comments)
            gst_tag_setter_add_tags(setter, GST_TAG_MERGE_APPEND, GST_TAG_EXTENDED_COMMENT,
                                    comment.toUtf8().constData(), nullptr);
        if (!tags.picture.isEmpty()) {
            GstSample* sample = gst_tag_image_data_to_image_sample(
                reinterpret_cast<const guint8*>(tags.picture.constData()), guint(tags.picture.size()),
                GST_TAG_IMAGE_TYPE_FRONT_COVER);
            if (sample) {
                gst_tag_setter_add_tags(setter, GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE, sample, nullptr);
                gst_sample_unref(sample);
            }
        }
    }
    gst_object_unref(encoder);
}

} // namespace

bool encodeTagged(const QString& wavPath, const QString& outPath, const QString& encoder, const Tags& tags,
                  QString* error)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // The first element of the encoder description is the one that takes the tags.
    QString named = encoder;
    const int bang = named.indexOf(QLatin1Char('!'));
    // "vorbisenc quality=0.8 ! oggmux" gets the name before the "!", so setTags() finds vorbisenc,
    // not oggmux.
    named.insert(bang < 0 ? named.size() : bang, QStringLiteral(" name=encoder "));
    const QString description =
        QStringLiteral("filesrc location=\"%1\" ! wavparse ! audioconvert ! %2 ! filesink location=\"%3\"")
            .arg(wavPath, named, outPath);
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
    // The parser can return a pipeline and an error together; that counts as a failure too, and
    // both are freed.
    if (!pipeline || parseError) {
        *error = QString::fromUtf8(parseError ? parseError->message : "no pipeline");
        if (parseError)
            g_error_free(parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    setTags(pipeline, tags);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Waits on the bus directly, so no main loop is needed. After 60 seconds the message is null.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool done = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!done) {
        GError* failure = nullptr;
        if (message)
            gst_message_parse_error(message, &failure, nullptr);
        *error = QString::fromUtf8(failure ? failure->message : "timed out");
        if (failure)
            g_error_free(failure);
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be in the NULL state before its last reference goes; this also closes the
    // output file before the caller reads it.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return done;
}

namespace {

// ID3v2.4 sizes: 7 bits to a byte, most significant first.
void appendSyncsafe(QByteArray* out, quint32 value)
{
    // 200 becomes 0, 0, 1, 72, as 128 + 72. Only the low 28 bits fit.
    for (int shift = 21; shift >= 0; shift -= 7)
        out->append(char((value >> shift) & 0x7f));
}

} // namespace

bool prependId3v2(const QString& path, const QStringList& comments)
{
    QByteArray frames;
    for (const QString& comment : comments) {
        // Split at the first "=", so a value may contain more of them.
        const int equals = comment.indexOf(QLatin1Char('='));
        // UTF-8 text: description, a zero, the value.
        const QByteArray body =
            '\x03' + comment.left(equals).toUtf8() + '\0' + comment.mid(equals + 1).toUtf8();
        frames += "TXXX";
        // The size counts the body without the 10-byte frame header: "A=b" gives 4, for the
        // encoding byte, A, the zero and b.
        appendSyncsafe(&frames, quint32(body.size()));
        frames += QByteArray(2, '\0');
        frames += body;
    }
    // The length is given because the literal holds zero bytes, where a plain C string would end.
    QByteArray tag("ID3\x04\x00\x00", 6);
    appendSyncsafe(&tag, quint32(frames.size()));
    tag += frames;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Read in full before the file is opened again, which truncates it.
    const QByteArray audio = file.readAll();
    file.close();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(tag + audio) == tag.size() + audio.size();
}

// Without sync=true fdsink does not wait for the clock. The descriptor stays the caller's and has
// to be open for as long as the pipeline writes.
QByteArray captureSink(int fd, int rate, bool realTime)
{
    return "audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=2,rate=" +
           QByteArray::number(rate) + " ! fdsink " + (realTime ? "sync=true " : "") +
           "fd=" + QByteArray::number(fd);
}

} // namespace SignalFiles
