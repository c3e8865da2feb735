#include <bb/multimedia/AudioEngine>

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QWaitCondition>

#include <algorithm>
#include <cmath>
#include <optional>

namespace bb::multimedia {

namespace {

Q_LOGGING_CATEGORY(lcEngine, "vindrel.audioengine")

const char* const SinkVariable = "VINDREL_AUDIO_SINK";
const char* const DefaultOutput = "default";
// playbin's flags: audio only. Its own volume stays at 1.0: playbin hands it to a sink with a
// volume of its own (a sound server's stream), which loses it when the stream is made anew for
// another source. The engine's volume is an element just before the output instead.
const guint PlayFlagAudio = 1u << 1;
const char* const NextRefusedMessage = "vindrel-next-refused";
const char* const NextTakenMessage = "vindrel-next-taken";
const int AnswerWaitMs = 1000;
// How long a next source may take to be checked, and how long a join waits for that.
const int CheckTimeoutMs = 3000;
// How often an output that failed is tried again.
const int OutputRetryMs = 1000;

using MessagePtr = std::shared_ptr<GstMessage>;

// The gain element takes no more than this (+20 dB).
const double MaxLinearGain = 10.0;
// Measured gains kept at most (the current source, the next ones, and a few given before).
const int MeasuredKept = 16;
// R128 gains in Opus are relative to -23 LUFS; ReplayGain's reference level is about -18 LUFS.
const double R128ToReplayGain = 5.0;

// The ReplayGain tags of one track, in dB and linear peak; unset where the track has none.
struct TrackGains
{
    std::optional<double> track;
    std::optional<double> album;
    std::optional<double> trackPeak;
    std::optional<double> albumPeak;
};

// The gain a track plays at, and which of its gains that is.
struct GainChoice
{
    enum Kind { Off, Track, Album, Fallback };
    Kind kind = Off;
    double linear = 1.0;
};

GainChoice chooseGain(const TrackGains& gains, int mode, double preamp, double fallback)
{
    GainChoice choice;
    if (mode == AudioEngine::ReplayGainOff)
        return choice;
    const bool album = mode == AudioEngine::ReplayGainAlbum && gains.album;
    const std::optional<double> decibels = album ? gains.album : gains.track;
    if (!decibels) {
        choice.kind = GainChoice::Fallback;
        choice.linear = qBound(0.0, std::pow(10.0, fallback / 20.0), MaxLinearGain);
        return choice;
    }
    choice.kind = album ? GainChoice::Album : GainChoice::Track;
    double linear = std::pow(10.0, (*decibels + preamp) / 20.0);
    // Clipping prevention: the tagged peak, raised by the gain, stays at full scale at most.
    const std::optional<double> peak = album && gains.albumPeak ? gains.albumPeak : gains.trackPeak;
    if (peak && *peak > 0 && linear * *peak > 1.0)
        linear = 1.0 / *peak;
    choice.linear = qBound(0.0, linear, MaxLinearGain);
    return choice;
}

double linearGain(const TrackGains& gains, int mode, double preamp, double fallback)
{
    return chooseGain(gains, mode, preamp, fallback).linear;
}

// Reads what the tags hold into *gains; true when they held any gain or peak.
bool readGains(const GstTagList* tags, TrackGains* gains)
{
    bool found = false;
    const auto take = [tags, &found](const char* tag, std::optional<double>* into) {
        double value = 0;
        if (gst_tag_list_get_double(tags, tag, &value)) {
            *into = value;
            found = true;
        }
    };
    take(GST_TAG_TRACK_GAIN, &gains->track);
    take(GST_TAG_ALBUM_GAIN, &gains->album);
    take(GST_TAG_TRACK_PEAK, &gains->trackPeak);
    take(GST_TAG_ALBUM_PEAK, &gains->albumPeak);
    // Opus keeps R128_TRACK_GAIN/R128_ALBUM_GAIN (Q7.8 dB), which reach us as extended
    // comments "KEY=value"; they win over REPLAYGAIN_* in the same file.
    const guint comments = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    for (guint i = 0; i < comments; ++i) {
        const gchar* comment = nullptr;
        if (!gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, i, &comment) || !comment)
            continue;
        const QByteArray text(comment);
        const int equals = text.indexOf('=');
        if (equals < 0)
            continue;
        QByteArray key = text.left(equals).toUpper();
        const int language = key.indexOf('[');
        if (language >= 0)
            key.truncate(language);
        bool ok = false;
        const int q78 = text.mid(equals + 1).trimmed().toInt(&ok);
        if (!ok || (key != "R128_TRACK_GAIN" && key != "R128_ALBUM_GAIN"))
            continue;
        (key == "R128_TRACK_GAIN" ? gains->track : gains->album) = q78 / 256.0 + R128ToReplayGain;
        found = true;
    }
    return found;
}

// The measured gains a loudness source gives for one track, as TrackGains; none where it has none.
TrackGains measuredGains(const QVariantMap& map)
{
    TrackGains gains;
    const auto take = [&map](const char* key, std::optional<double>* value) {
        const QVariant held = map.value(QLatin1String(key));
        bool ok = false;
        const double number = held.toDouble(&ok);
        if (held.isValid() && ok && std::isfinite(number))
            *value = number;
    };
    take("trackGain", &gains.track);
    take("albumGain", &gains.album);
    take("trackPeak", &gains.trackPeak);
    take("albumPeak", &gains.albumPeak);
    return gains;
}

// A local file's stream ids start with the SHA-256 of the URI its file source reports (which
// the source makes from the file name in its own way): the key the measured gains are kept by.
QByteArray streamKey(const QUrl& source)
{
    gchar* uri = gst_filename_to_uri(QFile::encodeName(source.toLocalFile()).constData(), nullptr);
    if (!uri)
        return QByteArray();
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, uri, -1);
    const QByteArray key(sum);
    g_free(sum);
    g_free(uri);
    return key;
}

QByteArray streamKey(GstEvent* streamStart)
{
    const gchar* id = nullptr;
    gst_event_parse_stream_start(streamStart, &id);
    const QByteArray text(id ? id : "");
    const qsizetype slash = text.indexOf('/');
    return slash < 0 ? text : text.left(slash);
}

QString fromUtf8(const gchar* text)
{
    return QString::fromUtf8(text ? text : "");
}

// Where the track now passing playbin's audio filter ends, and its sample format. Only the
// streaming thread of that pad touches it.
struct TrackEnd
{
    TrackEnd()
    {
        gst_segment_init(&segment, GST_FORMAT_UNDEFINED);
        gst_audio_info_init(&format);
    }

    GstSegment segment;
    GstAudioInfo format;
    bool formatKnown = false;
    // The track's stream key, and the stream time where its last sample so far ends.
    // Its engine generation: a track whose pipeline was taken down meanwhile did not end.
    QByteArray key;
    GstClockTime played = GST_CLOCK_TIME_NONE;
    quint64 generation = 0;
};

// What is known of the track now passing the gain element: its decoded format, what its tags
// say of its encoding, and the gains it plays at.
struct StreamDetails
{
    QString codec;
    QString container;
    QString genre;
    int rate = 0;
    int channels = 0;
    int depth = 0;
    int kbps = 0;        // the tags' bitrate, else their nominal one
    int nominalKbps = 0; // kept apart: a later average wins over it
    int year = 0;
    TrackGains gains;
    bool measured = false;
    // The stream they are of: its start may come again (its pads linked anew) without the
    // caps and tags that followed it.
    QByteArray streamId;

    bool operator==(const StreamDetails& other) const
    {
        return codec == other.codec && container == other.container && genre == other.genre &&
               rate == other.rate && channels == other.channels && depth == other.depth &&
               kbps == other.kbps && year == other.year && measured == other.measured &&
               gains.track == other.gains.track && gains.album == other.gains.album &&
               gains.trackPeak == other.gains.trackPeak && gains.albumPeak == other.gains.albumPeak;
    }
    bool operator!=(const StreamDetails& other) const { return !(*this == other); }
};

QString tagString(const GstTagList* tags, const char* tag)
{
    gchar* value = nullptr;
    if (!gst_tag_list_get_string(tags, tag, &value))
        return QString();
    const QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

// Takes what a tag list says of the encoding, the year and the genre into *details.
void readDetails(const GstTagList* tags, StreamDetails* details)
{
    for (const auto& [tag, into] : {std::pair{GST_TAG_AUDIO_CODEC, &details->codec},
                                    std::pair{GST_TAG_CONTAINER_FORMAT, &details->container},
                                    std::pair{GST_TAG_GENRE, &details->genre}}) {
        const QString text = tagString(tags, tag);
        if (!text.isEmpty())
            *into = text;
    }
    guint bitrate = 0;
    if (gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate) && bitrate > 0) {
        details->nominalKbps = int((bitrate + 500) / 1000);
        if (details->kbps == 0)
            details->kbps = details->nominalKbps;
    }
    // A parser's running average over what it read so far: a variable bitrate settles on it.
    if (gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate) && bitrate > 0)
        details->kbps = int((bitrate + 500) / 1000);
    GstDateTime* when = nullptr;
    if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &when)) {
        if (gst_date_time_has_year(when))
            details->year = gst_date_time_get_year(when);
        gst_date_time_unref(when);
    }
    GDate* date = nullptr;
    if (details->year == 0 && gst_tag_list_get_date(tags, GST_TAG_DATE, &date)) {
        if (g_date_valid(date))
            details->year = g_date_get_year(date);
        g_date_free(date);
    }
}

// The short name a format is known by, from GStreamer's description of the codec and its
// container; the description itself for one not named here.
QString formatName(const QString& codec, const QString& container)
{
    const auto has = [&codec](const char* word) {
        return codec.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    if (has("flac"))
        return QStringLiteral("FLAC");
    if (has("layer 3") || has("mp3"))
        return QStringLiteral("MP3");
    if (has("layer 2"))
        return QStringLiteral("MP2");
    if (has("vorbis"))
        return QStringLiteral("Ogg Vorbis");
    if (has("opus"))
        return QStringLiteral("Opus");
    if (has("alac") || has("apple lossless"))
        return QStringLiteral("ALAC");
    if (has("aac"))
        return QStringLiteral("AAC");
    if (has("wavpack"))
        return QStringLiteral("WavPack");
    if (has("pcm") || has("uncompressed")) {
        if (container.contains(QLatin1String("wav"), Qt::CaseInsensitive))
            return QStringLiteral("WAV");
        if (container.contains(QLatin1String("aiff"), Qt::CaseInsensitive))
            return QStringLiteral("AIFF");
        return QStringLiteral("PCM");
    }
    return codec;
}

bool isLossless(const QString& format)
{
    static const QStringList lossless{QStringLiteral("FLAC"),    QStringLiteral("ALAC"),
                                      QStringLiteral("WavPack"), QStringLiteral("WAV"),
                                      QStringLiteral("AIFF"),    QStringLiteral("PCM")};
    return lossless.contains(format);
}

} // namespace

// What the main thread and GStreamer's threads share. GStreamer's threads read and write
// only this, under the mutex, and never touch a Qt object.
struct AudioEngineShared
{
    QMutex mutex;
    // Only for posting events to it; null once the engine is being destroyed, from which
    // moment GStreamer's threads post nothing and wait for nothing.
    AudioEngine* engine = nullptr;
    QUrl next; // what the main thread wants joined next
    // What the about-to-finish handler gave playbin and is not heard yet, oldest first. Each
    // new stream group after the first one of a source is the next of these.
    QList<QUrl> handedOver;
    bool firstGroupPending = true;
    guint lastGroup = 0;
    // After a hand-over the main thread is asked for the source after it; the handler waits a
    // little for the answer, since a short track can be read to its end before that arrives.
    QWaitCondition answered;
    bool awaitingAnswer = false;
    // Set while the main thread takes the pipeline down: a join then would take nextSource
    // away for a source that is being dropped, and its report would be dropped with it.
    bool halting = false;
    // The next source is checked (can it be decoded?) ahead of its turn, on a worker thread.
    QUrl checking;
    QUrl unusable;
    // Raised whenever the engine starts over (new source, stop), so that messages of what
    // played before, still on their way, are dropped.
    quint64 generation = 0;
    // ReplayGain: the gain element in playbin's audio filter, and what sets it. It is set on
    // the streaming thread as each track's events pass that element, so a track's gain begins
    // and ends with its own samples, a gapless join included.
    GstElement* gain = nullptr; // playbin's
    int gainMode = AudioEngine::ReplayGainTrack;
    double preamp = 0;
    double fallback = 0;
    TrackGains gains; // of the track now passing the gain element
    // The gains its tags hold, and whether the gains in use are measured ones (tags win).
    TrackGains tagGains;
    bool measuredInUse = false;
    // Measured gains of the sources given lately, by stream key (see streamKey()).
    QHash<QByteArray, TrackGains> measured;
    QList<QByteArray> measuredOrder; // oldest first
    TrackEnd trackEnd;               // streaming thread only, no lock
    // Of the track now passing the gain element; and what the engine shows (main thread only).
    StreamDetails details;
    StreamDetails shown;
    // The local sources given lately by their stream keys, newest last (main thread only).
    QHash<QByteArray, QUrl> sourcesByKey;
    QList<QByteArray> sourceKeys;

    // Under the mutex.
    void applyGain()
    {
        if (gain)
            g_object_set(gain, "volume", linearGain(gains, gainMode, preamp, fallback), nullptr);
    }

    // Under the mutex: hands the details to the engine's thread where they changed.
    void postDetails(const StreamDetails& before)
    {
        if (details == before || !engine)
            return;
        AudioEngine* target = engine;
        const quint64 posted = generation;
        const StreamDetails copy = details;
        QMetaObject::invokeMethod(
            target,
            [target, posted, copy]() {
                if (posted != target->m_shared->generation)
                    return;
                target->m_shared->shown = copy;
                target->refreshTrackDetails();
            },
            Qt::QueuedConnection);
    }

    static void foundLength(AudioEngine* engine, const QByteArray& key, qint64 ms)
    {
        const QUrl source = engine->m_shared->sourcesByKey.value(key);
        if (!source.isEmpty())
            Q_EMIT engine->lengthFound(source, ms);
    }

    static void deliver(AudioEngine* engine, quint64 generation, const MessagePtr& message,
                        const QUrl& joined)
    {
        // A refused next source concerns nextSource, which outlives a change of source.
        const GstStructure* details = GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_APPLICATION
                                          ? gst_message_get_structure(message.get())
                                          : nullptr;
        const bool refusal = details && gst_structure_has_name(details, NextRefusedMessage);
        if (generation != engine->m_shared->generation && !refusal)
            return;
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_STREAM_START)
            engine->handleStreamStart(joined);
        else
            engine->handleMessage(message.get());
    }

    // Which handed-over source a stream start is, decided as it is posted: by the time the
    // main thread sees it, later ones may have been handed over already.
    QUrl joinedBy(GstMessage* message)
    {
        guint group = 0;
        const bool grouped = gst_message_parse_group_id(message, &group);
        if (grouped && !firstGroupPending && group == lastGroup)
            return QUrl();
        lastGroup = group;
        if (firstGroupPending) {
            firstGroupPending = false;
            return QUrl();
        }
        return handedOver.isEmpty() ? QUrl() : handedOver.takeFirst();
    }
};

namespace {

// Every bus message goes to the engine's thread as a queued call: this works with any Qt
// event dispatcher (a GLib bus watch would need Qt's GLib one) and needs no polling.
// A sync handler that drops a message owns the bus's reference to it: the queued call takes
// that reference over and releases it once delivered (or dropped with a dead engine).
GstBusSyncReply forwardMessage(GstBus* /*bus*/, GstMessage* message, gpointer data)
{
    auto* shared = static_cast<AudioEngineShared*>(data);
    MessagePtr held(message, &gst_message_unref);
    AudioEngine* engine = nullptr;
    quint64 generation = 0;
    QUrl joined;
    {
        QMutexLocker lock(&shared->mutex);
        engine = shared->engine;
        if (!engine)
            return GST_BUS_DROP;
        generation = shared->generation;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STREAM_START)
            joined = shared->joinedBy(message);
    }
    // Events for the engine are dropped with it, so a late message never reaches a dead one.
    QMetaObject::invokeMethod(
        engine,
        [engine, generation, held, joined]() {
            AudioEngineShared::deliver(engine, generation, held, joined);
        },
        Qt::QueuedConnection);
    return GST_BUS_DROP;
}

// Runs on the streaming thread for each event before the gain element. A track's events come
// in its own order, stream start first and its tags before its first samples: so a new track
// starts at the fallback gain and takes its own gain from its own tags, wherever the tags and
// stream starts of neighbouring tracks are on the bus.
// The decoded format into *details, from caps.
void readFormat(GstCaps* caps, StreamDetails* details)
{
    GstAudioInfo format;
    if (!caps || !gst_audio_info_from_caps(&format, caps))
        return;
    details->rate = GST_AUDIO_INFO_RATE(&format);
    details->channels = GST_AUDIO_INFO_CHANNELS(&format);
    details->depth = GST_AUDIO_INFO_DEPTH(&format);
}

GstPadProbeReturn onGainEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* shared = static_cast<AudioEngineShared*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) {
        const QByteArray key = streamKey(event);
        QMutexLocker lock(&shared->mutex);
        const StreamDetails before = shared->details;
        const auto measured = shared->measured.constFind(key);
        shared->measuredInUse = measured != shared->measured.cend();
        shared->gains = shared->measuredInUse ? *measured : TrackGains();
        shared->tagGains = TrackGains();
        shared->applyGain();
        const gchar* id = nullptr;
        gst_event_parse_stream_start(event, &id);
        if (shared->details.streamId != id) {
            shared->details = StreamDetails();
            shared->details.streamId = id;
        }
        shared->details.gains = shared->gains;
        shared->details.measured = shared->measuredInUse;
        shared->postDetails(before);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        QMutexLocker lock(&shared->mutex);
        const StreamDetails before = shared->details;
        readFormat(caps, &shared->details);
        shared->postDetails(before);
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        GstTagList* tags = nullptr;
        gst_event_parse_tag(event, &tags);
        if (!tags)
            return GST_PAD_PROBE_OK;
        QMutexLocker lock(&shared->mutex);
        const StreamDetails before = shared->details;
        if (readGains(tags, &shared->tagGains)) {
            // A gain in the tags wins over a measured one; peaks alone do not replace it.
            const bool tagged = shared->tagGains.track || shared->tagGains.album;
            if (tagged || !shared->measuredInUse) {
                shared->gains = shared->tagGains;
                shared->measuredInUse = false;
            }
            shared->applyGain();
        }
        readDetails(tags, &shared->details);
        // Caps come before tags, but a pad linked anew passes on only what changed: the ones
        // the pad holds are this stream's.
        if (shared->details.rate <= 0) {
            GstCaps* caps = gst_pad_get_current_caps(pad);
            readFormat(caps, &shared->details);
            if (caps)
                gst_caps_unref(caps);
        }
        shared->details.gains = shared->gains;
        shared->details.measured = shared->measuredInUse;
        shared->postDetails(before);
    }
    return GST_PAD_PROBE_OK;
}

// Where the buffer ends in its track's own time: the furthest so far is how long the track is.
void notePlayed(TrackEnd* end, GstBuffer* buffer)
{
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer) ||
        end->segment.format != GST_FORMAT_TIME)
        return;
    const guint64 time = gst_segment_to_stream_time(&end->segment, GST_FORMAT_TIME,
                                                    GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
    if (GST_CLOCK_TIME_IS_VALID(time) && (!GST_CLOCK_TIME_IS_VALID(end->played) || time > end->played))
        end->played = time;
}

// Hands the length of the track that ended at the gain element to the engine's thread.
void reportLength(AudioEngineShared* shared, TrackEnd* end)
{
    const QByteArray key = end->key;
    const GstClockTime played = end->played;
    end->key.clear();
    end->played = GST_CLOCK_TIME_NONE;
    if (key.isEmpty() || !GST_CLOCK_TIME_IS_VALID(played))
        return;
    const qint64 ms = qint64((played + GST_MSECOND / 2) / GST_MSECOND);
    AudioEngine* engine = nullptr;
    {
        QMutexLocker lock(&shared->mutex);
        if (shared->generation != end->generation || !shared->engine)
            return;
        engine = shared->engine;
    }
    QMetaObject::invokeMethod(
        engine, [engine, key, ms]() { AudioEngineShared::foundLength(engine, key, ms); },
        Qt::QueuedConnection);
}

// GStreamer 1.22's audio decoders cut a track's last buffer at the end of its segment, a time
// in whole nanoseconds, and turn the time cut off into samples rounded down: a track whose
// length is not a whole number of nanoseconds (Ogg Vorbis, for one) keeps a sample too many,
// which is heard at every join. Cut here at the sample nearest to the segment's end instead.
GstPadProbeReturn onTrackData(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data)
{
    TrackEnd& end = static_cast<AudioEngineShared*>(data)->trackEnd;
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START || GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
            // The track before was decoded to its end: the length its samples make is known.
            auto* shared = static_cast<AudioEngineShared*>(data);
            reportLength(shared, &end);
            if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START) {
                end.key = streamKey(event);
                QMutexLocker lock(&shared->mutex);
                end.generation = shared->generation;
            }
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(event, &end.segment);
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            end.formatKnown = caps && gst_audio_info_from_caps(&end.format, caps);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstSegment& segment = end.segment;
    notePlayed(&end, buffer);
    const int rate = GST_AUDIO_INFO_RATE(&end.format), bpf = GST_AUDIO_INFO_BPF(&end.format);
    if (!end.formatKnown || rate <= 0 || bpf <= 0 || segment.format != GST_FORMAT_TIME || segment.rate < 0 ||
        !GST_CLOCK_TIME_IS_VALID(segment.stop) || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const guint64 first = gst_util_uint64_scale_round(GST_BUFFER_PTS(buffer), rate, GST_SECOND);
    const guint64 last = gst_util_uint64_scale_round(segment.stop, rate, GST_SECOND);
    const gsize frames = gst_buffer_get_size(buffer) / gsize(bpf);
    // Only the one sample that rounding leaves over: anything further past the end is the
    // decoder's to judge.
    if (first + frames != last + 1)
        return GST_PAD_PROBE_OK;
    if (frames == 1)
        return GST_PAD_PROBE_DROP;
    const gsize kept = frames - 1;
    buffer = gst_audio_buffer_truncate(gst_buffer_make_writable(buffer), bpf, 0, kept);
    if (buffer)
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(kept, GST_SECOND, rate);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return buffer ? GST_PAD_PROBE_OK : GST_PAD_PROBE_HANDLED;
}

// Runs on a GStreamer thread when the current source has been read to its end: the next URI
// has to be set right here for playbin to join it without a gap.
void onAboutToFinish(GstElement* playbin, gpointer data)
{
    auto* shared = static_cast<AudioEngineShared*>(data);
    QUrl next;
    bool missing = false;
    {
        QMutexLocker lock(&shared->mutex);
        // Waits (bounded) while the main thread is to name the next source, or while the named
        // one is being checked; a source found broken is dropped and another one asked for.
        // Never while the pipeline is taken down: the main thread then waits for this thread.
        QDeadlineTimer deadline(AnswerWaitMs + CheckTimeoutMs);
        while (!deadline.hasExpired() && !shared->halting && shared->engine) {
            if (shared->awaitingAnswer) {
                if (!shared->answered.wait(&shared->mutex, QDeadlineTimer(AnswerWaitMs)))
                    break;
            } else if (!shared->next.isEmpty() && shared->checking == shared->next) {
                shared->answered.wait(&shared->mutex, deadline);
            } else if (!shared->next.isEmpty() && shared->next == shared->unusable) {
                shared->next.clear();
                shared->awaitingAnswer = true;
            } else {
                break;
            }
        }
        shared->awaitingAnswer = false;
        if (shared->halting || !shared->engine)
            return;
        next = shared->next;
        shared->next.clear();
        missing = next.isLocalFile() && !QFileInfo::exists(next.toLocalFile());
        if (!next.isEmpty() && !missing) {
            shared->handedOver.append(next);
            shared->awaitingAnswer = true;
        }
    }
    if (next.isEmpty())
        return;
    if (!missing)
        g_object_set(playbin, "uri", next.toEncoded().constData(), nullptr);
    // Outside the lock: posting runs the bus handler, which takes it too.
    GstStructure* details = gst_structure_new(missing ? NextRefusedMessage : NextTakenMessage, "uri",
                                              G_TYPE_STRING, next.toEncoded().constData(), nullptr);
    gst_element_post_message(playbin, gst_message_new_application(GST_OBJECT(playbin), details));
}

// The output: the bin described in VINDREL_AUDIO_SINK where that parses, else the default
// sound output, which discards the sound in real time when there is no sound device.
GstElement* makeSink(QString* description)
{
    const QByteArray wanted = qgetenv(SinkVariable).trimmed();
    if (!wanted.isEmpty()) {
        GError* error = nullptr;
        GstElement* bin = gst_parse_bin_from_description(wanted.constData(), TRUE, &error);
        if (bin && !error) {
            *description = QString::fromUtf8(wanted);
            return bin;
        }
        qCWarning(lcEngine).noquote()
            << "Audio output refused:" << SinkVariable << "=" << QString::fromUtf8(wanted)
            << "does not parse (" << fromUtf8(error ? error->message : nullptr)
            << "), using the default output";
        if (error)
            g_error_free(error);
        if (bin)
            gst_object_unref(bin);
    }
    *description = QStringLiteral("default");
    return gst_element_factory_make("autoaudiosink", nullptr);
}

AudioEngine::Error errorFor(const GError* error)
{
    if (error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
            return AudioEngine::AccessDeniedError;
        return AudioEngine::ResourceError;
    }
    if (error->domain == GST_STREAM_ERROR)
        return AudioEngine::FormatError;
    return AudioEngine::ResourceError;
}

// Whether autoaudiosink, set to READY, found no sound output and stands in with a sink that
// discards the sound.
bool discardsSound(GstElement* autoSink)
{
    bool discards = false;
    GstIterator* children = gst_bin_iterate_elements(GST_BIN(autoSink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory && qstrcmp(GST_OBJECT_NAME(factory), "fakesink") == 0)
            discards = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    return discards;
}

bool isWithin(GstObject* object, GstElement* ancestor)
{
    for (GstObject* o = object; o; o = GST_OBJECT_PARENT(o)) {
        if (o == GST_OBJECT(ancestor))
            return true;
    }
    return false;
}

// A stable id for an output device, to keep in settings: its provider's name and the name the
// sound system knows it by (PulseAudio's and ALSA's "internal-name", PipeWire's node name),
// the shown name where there is neither.
QString deviceId(GstDevice* device)
{
    QString key;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar* name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        key = fromUtf8(name);
        g_free(name);
    }
    if (GstStructure* properties = gst_device_get_properties(device)) {
        for (const char* field : {"node.name", "object.path", "device.name"}) {
            if (key.isEmpty())
                key = fromUtf8(gst_structure_get_string(properties, field));
        }
        gst_structure_free(properties);
    }
    if (key.isEmpty()) {
        gchar* shown = gst_device_get_display_name(device);
        key = fromUtf8(shown);
        g_free(shown);
    }
    QString provider;
    if (GstObject* parent = gst_object_get_parent(GST_OBJECT(device))) {
        if (GST_IS_DEVICE_PROVIDER(parent)) {
            GstDeviceProviderFactory* factory = gst_device_provider_get_factory(GST_DEVICE_PROVIDER(parent));
            if (factory)
                provider = fromUtf8(GST_OBJECT_NAME(factory));
        }
        gst_object_unref(parent);
    }
    return provider.isEmpty() ? key : provider + QLatin1Char(':') + key;
}

// The monitor's devices with their ids, in the monitor's order; an id met twice gets a number.
// The devices are referenced: unref them.
QList<QPair<QString, GstDevice*>> listDevices(GstDeviceMonitor* monitor)
{
    QList<QPair<QString, GstDevice*>> devices;
    GList* list = monitor ? gst_device_monitor_get_devices(monitor) : nullptr;
    for (GList* item = list; item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        const QString id = deviceId(device);
        QString unique = id;
        for (int n = 2; std::any_of(devices.cbegin(), devices.cend(),
                                    [&unique](const auto& known) { return known.first == unique; });
             ++n)
            unique = id + QLatin1Char('#') + QString::number(n);
        devices.append({unique, device});
    }
    g_list_free(list);
    return devices;
}

void unrefDevices(const QList<QPair<QString, GstDevice*>>& devices)
{
    for (const auto& device : devices)
        gst_object_unref(device.second);
}

} // namespace

// Hands the device monitor's news to the engine's thread; the engine clears its pointer as it
// goes, under the mutex, so a late message never reaches a dead engine.
struct AudioEngineDeviceWatch
{
    QMutex mutex;
    AudioEngine* engine = nullptr;

    static GstBusSyncReply forward(GstBus* /*bus*/, GstMessage* message, gpointer data)
    {
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
        case GST_MESSAGE_DEVICE_REMOVED:
        case GST_MESSAGE_DEVICE_CHANGED: {
            auto* watch = static_cast<std::shared_ptr<AudioEngineDeviceWatch>*>(data)->get();
            QMutexLocker lock(&watch->mutex);
            if (AudioEngine* engine = watch->engine)
                QMetaObject::invokeMethod(
                    engine, [engine]() { engine->refreshDevices(); }, Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
        // Dropped here, so released here: the bus hands its reference to the handler.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    static void release(gpointer data) { delete static_cast<std::shared_ptr<AudioEngineDeviceWatch>*>(data); }
};

AudioEngine::AudioEngine(QObject* parent)
    : QObject(parent), m_shared(std::make_shared<AudioEngineShared>()),
      m_deviceWatch(std::make_shared<AudioEngineDeviceWatch>()), m_device(QLatin1String(DefaultOutput))
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    m_shared->engine = this;
    m_checks.setMaxThreadCount(1);
    m_positionTimer.setInterval(100);
    connect(&m_positionTimer, &QTimer::timeout, this, &AudioEngine::pollPosition);
    m_outputRetry.setInterval(OutputRetryMs);
    connect(&m_outputRetry, &QTimer::timeout, this, &AudioEngine::retryOutput);
    setupPipeline();
    setupDeviceMonitor();
}

AudioEngine::~AudioEngine()
{
    {
        QMutexLocker lock(&m_deviceWatch->mutex);
        m_deviceWatch->engine = nullptr;
    }
    // First of all, GStreamer's threads are told: a streaming thread that waits in the
    // about-to-finish handler (for a next source, or for its check) would hold its pad's stream
    // lock while the pipeline is taken down below, which waits for that lock; and a source
    // handed over now would be built into a pipeline that is going away. From here on they
    // return at once and post nothing.
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->engine = nullptr;
        m_shared->halting = true;
        m_shared->answered.wakeAll();
    }
    if (m_monitor) {
        gst_device_monitor_stop(m_monitor);
        GstBus* bus = gst_device_monitor_get_bus(m_monitor);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_monitor);
    }
    // A check still running uses GStreamer, which is to be left as it was found.
    m_checks.waitForDone();
    if (!m_playbin)
        return;
    // Stopping joins GStreamer's threads; only then is the bus handler safe to drop.
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->gain = nullptr;
    }
    GstBus* bus = gst_element_get_bus(m_playbin);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_playbin);
}

void AudioEngine::setupPipeline()
{
    m_playbin = gst_element_factory_make("playbin", "vindrel-player");
    if (!m_playbin) {
        qCWarning(lcEngine) << "GStreamer's playbin is missing; nothing can play";
        m_output = QStringLiteral("none");
        return;
    }
    gst_object_ref_sink(m_playbin);
    m_sink = makeSink(&m_output);
    m_sinkOverridden = m_output != QLatin1String(DefaultOutput);
    m_sink = withVolume(m_sink);
    if (m_sink)
        g_object_set(m_playbin, "audio-sink", m_sink, nullptr);
    g_object_set(m_playbin, "flags", PlayFlagAudio, nullptr);
    setupReplayGain();
    g_signal_connect(m_playbin, "about-to-finish", G_CALLBACK(onAboutToFinish), m_shared.get());
    GstBus* bus = gst_element_get_bus(m_playbin);
    gst_bus_set_sync_handler(bus, &forwardMessage, m_shared.get(), nullptr);
    gst_object_unref(bus);
}

// Our own volume element for ReplayGain, not rgvolume: that one keeps the last tags it saw
// across a gapless join, so a track without tags would play at its predecessor's gain.
void AudioEngine::setupReplayGain()
{
    GstElement* gain = gst_element_factory_make("volume", "vindrel-replaygain");
    if (!gain) {
        qCWarning(lcEngine) << "GStreamer's volume element is missing; ReplayGain is off";
        return;
    }
    GstPad* pad = gst_element_get_static_pad(gain, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &onGainEvent, m_shared.get(), nullptr);
    // Every track passes here, so this is also where each one is cut at its exact end.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
                      &onTrackData, m_shared.get(), nullptr);
    gst_object_unref(pad);
    g_object_set(m_playbin, "audio-filter", gain, nullptr);
    QMutexLocker lock(&m_shared->mutex);
    m_shared->gain = gain;
    m_shared->applyGain();
}

// The output with the user's volume in front of it, as one bin: the same for every output,
// kept across tracks and restarts, and right before the sink so that a change is heard at
// once (playbin's audio filter has a queue after it). Set from the engine's thread only.
GstElement* AudioEngine::withVolume(GstElement* sink)
{
    if (!sink)
        return nullptr;
    GstElement* volume = gst_element_factory_make("volume", "vindrel-volume");
    if (!volume) {
        qCWarning(lcEngine) << "GStreamer's volume element is missing; the volume stays at full";
        m_volumeElement = nullptr;
        return sink;
    }
    g_object_set(volume, "volume", m_volume, nullptr);
    GstElement* output = gst_bin_new("vindrel-output");
    gst_bin_add_many(GST_BIN(output), volume, sink, nullptr);
    if (!gst_element_link(volume, sink))
        qCWarning(lcEngine) << "The volume could not be put before the output";
    GstPad* pad = gst_element_get_static_pad(volume, "sink");
    gst_element_add_pad(output, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    m_volumeElement = volume;
    return output;
}

// The outputs come from GStreamer's device monitor (PipeWire, PulseAudio, ALSA: whichever
// providers are installed); its news arrives on the engine's thread as queued calls.
void AudioEngine::setupDeviceMonitor()
{
    m_deviceWatch->engine = this;
    m_monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(m_monitor, "Audio/Sink", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(m_monitor);
    gst_bus_set_sync_handler(bus, &AudioEngineDeviceWatch::forward,
                             new std::shared_ptr<AudioEngineDeviceWatch>(m_deviceWatch),
                             &AudioEngineDeviceWatch::release);
    gst_object_unref(bus);
    if (!gst_device_monitor_start(m_monitor))
        qCInfo(lcEngine) << "No sound output devices are watched; the default output is used";
    refreshDevices();
}

void AudioEngine::refreshDevices()
{
    QVariantList devices;
    devices.append(QVariantMap{{QStringLiteral("id"), QLatin1String(DefaultOutput)},
                               {QStringLiteral("name"), QStringLiteral("Default output")}});
    const auto listed = listDevices(m_monitor);
    for (const auto& device : listed) {
        gchar* name = gst_device_get_display_name(device.second);
        devices.append(
            QVariantMap{{QStringLiteral("id"), device.first}, {QStringLiteral("name"), fromUtf8(name)}});
        g_free(name);
    }
    unrefDevices(listed);
    if (devices != m_devices) {
        m_devices = devices;
        Q_EMIT outputDevicesChanged();
    }
    const bool chosenThere =
        std::any_of(m_devices.cbegin(), m_devices.cend(), [this](const QVariant& device) {
            return device.toMap().value(QStringLiteral("id")).toString() == m_device;
        });
    if (!chosenThere)
        loseDevice();
}

GstDevice* AudioEngine::findDevice(const QString& id) const
{
    GstDevice* found = nullptr;
    const auto listed = listDevices(m_monitor);
    for (const auto& device : listed) {
        if (!found && device.first == id)
            found = GST_DEVICE(gst_object_ref(device.second));
    }
    unrefDevices(listed);
    return found;
}

void AudioEngine::setOutputDevice(const QString& id)
{
    const QString wanted = id.isEmpty() ? QLatin1String(DefaultOutput) : id;
    if (wanted == m_device)
        return;
    GstElement* sink = nullptr;
    QString name;
    if (wanted != QLatin1String(DefaultOutput)) {
        GstDevice* device = findDevice(wanted);
        if (!device) {
            qCWarning(lcEngine).noquote()
                << "Output device refused:" << wanted << "is not among the outputs, using the default output";
        } else {
            gchar* shown = gst_device_get_display_name(device);
            name = fromUtf8(shown);
            g_free(shown);
            sink = m_sinkOverridden ? nullptr : gst_device_create_element(device, nullptr);
            if (!sink && !m_sinkOverridden)
                qCWarning(lcEngine).noquote()
                    << "Output device refused:" << name << "gives no sink, using the default output";
            gst_object_unref(device);
            if (!sink && !m_sinkOverridden)
                name.clear();
        }
    }
    const QString chosen = name.isEmpty() ? QLatin1String(DefaultOutput) : wanted;
    if (chosen == m_device)
        return;
    // Whether the default output is a real one decides, should this device go, whether
    // losing it too is to be waited out.
    if (m_device == QLatin1String(DefaultOutput) && !m_sinkOverridden && !m_defaultReal)
        probeDefaultOutput();
    m_device = chosen;
    m_deviceName = name;
    if (m_sinkOverridden) {
        qCInfo(lcEngine).noquote() << "Output device" << m_device << "chosen; the sound still goes to"
                                   << SinkVariable;
    } else {
        if (!sink)
            sink = gst_element_factory_make("autoaudiosink", nullptr);
        // Another output chosen while the last one was unavailable: this one is tried.
        PlaybackState state = m_state;
        if (!m_outputAvailable) {
            state = m_resumeOnOutput ? PlayingState : m_state;
            m_outputAvailable = true;
            m_resumeOnOutput = false;
            m_outputRetry.stop();
            Q_EMIT outputAvailableChanged(true);
        }
        useSink(sink, m_device, state);
    }
    Q_EMIT outputDeviceChanged(m_device);
}

// playbin takes another sink only when stopped: so it is stopped, and what played is loaded
// again at its position, the queued next source with it.
void AudioEngine::useSink(GstElement* sink, const QString& output, PlaybackState state)
{
    if (!m_playbin || !sink)
        return;
    pollPosition();
    const qint64 position = m_pendingSeek >= 0 ? m_pendingSeek : m_position;
    const bool prerolled = m_status == LoadingMedia || m_status == LoadedMedia;
    QUrl next;
    {
        QMutexLocker lock(&m_shared->mutex);
        next = m_shared->handedOver.isEmpty() ? m_shared->next : m_shared->handedOver.first();
    }
    halt(GST_STATE_NULL);
    sink = withVolume(sink);
    g_object_set(m_playbin, "audio-sink", sink, nullptr);
    m_sink = sink;
    if (output != m_output) {
        m_output = output;
        Q_EMIT outputChanged(m_output);
    }
    qCInfo(lcEngine).noquote() << "Sound goes to" << output;
    if (state != StoppedState) {
        reloadAt(position, next, state);
    } else if (prerolled) {
        setStatus(LoadingMedia);
        setPipelineState(GST_STATE_PAUSED);
    }
}

void AudioEngine::loseDevice()
{
    if (m_device == QLatin1String(DefaultOutput))
        return;
    const QString name = m_deviceName.isEmpty() ? m_device : m_deviceName;
    qCWarning(lcEngine).noquote() << "Output device lost:" << name
                                  << "- the sound goes to the default output";
    m_device = QLatin1String(DefaultOutput);
    m_deviceName.clear();
    if (!m_sinkOverridden) {
        // The default output is not there either where the sound server went with the device.
        if (probeDefaultOutput() || !m_defaultReal)
            useSink(gst_element_factory_make("autoaudiosink", nullptr), m_device, m_state);
        else
            loseOutput(QStringLiteral("the default output cannot be opened either"));
    }
    Q_EMIT outputDeviceChanged(m_device);
    Q_EMIT outputDeviceLost(name);
}

// The output failed under what plays (its sound server went away, say), which is no fault of
// the track: nothing is heard, so nothing plays. The track is held, paused at its position, on
// a sink that takes nothing while paused, until the output opens again.
void AudioEngine::loseOutput(const QString& reason)
{
    const bool resume =
        m_state == PlayingState || m_playWhenSought || (!m_outputAvailable && m_resumeOnOutput);
    // A position asked of the failed output may be 0: held where play() last started from.
    if (m_playedFrom > m_position && m_pendingSeek < 0)
        m_pendingSeek = m_playedFrom;
    if (!m_sinkOverridden)
        m_defaultReal = true;
    qCWarning(lcEngine).noquote() << "Sound output failed:" << reason << "- paused until it is back";
    const bool wasAvailable = m_outputAvailable;
    m_outputAvailable = false;
    useSink(gst_element_factory_make("fakesink", nullptr), QStringLiteral("none"),
            m_state == StoppedState ? StoppedState : PausedState);
    m_resumeOnOutput = resume;
    m_outputRetry.start();
    if (wasAvailable) {
        Q_EMIT outputAvailableChanged(false);
        Q_EMIT outputFailed(reason);
    }
}

void AudioEngine::retryOutput()
{
    if (m_outputAvailable) {
        m_outputRetry.stop();
        return;
    }
    QString output = m_device;
    GstElement* sink = nullptr;
    if (m_sinkOverridden) {
        sink = makeSink(&output);
        if (!sink)
            return;
        gst_object_ref_sink(sink);
        const bool opens = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        sink = opens ? makeSink(&output) : nullptr;
    } else if (probeDefaultOutput()) {
        sink = gst_element_factory_make("autoaudiosink", nullptr);
    }
    if (!sink)
        return;
    m_outputRetry.stop();
    m_outputAvailable = true;
    qCInfo(lcEngine).noquote() << "Sound output is back";
    const PlaybackState state = m_resumeOnOutput ? PlayingState : m_state;
    m_resumeOnOutput = false;
    useSink(sink, output, state);
    Q_EMIT outputAvailableChanged(true);
}

bool AudioEngine::probeDefaultOutput()
{
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink)
        return false;
    gst_object_ref_sink(sink);
    const bool real =
        gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && !discardsSound(sink);
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    if (real)
        m_defaultReal = true;
    return real;
}

AudioEngine::ReplayGainMode AudioEngine::replayGainMode() const
{
    QMutexLocker lock(&m_shared->mutex);
    return ReplayGainMode(m_shared->gainMode);
}

void AudioEngine::setReplayGainMode(ReplayGainMode mode)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->gainMode == mode)
            return;
        m_shared->gainMode = mode;
        m_shared->applyGain();
    }
    refreshTrackDetails();
    Q_EMIT replayGainModeChanged(mode);
}

double AudioEngine::replayGainPreamp() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->preamp;
}

void AudioEngine::setReplayGainPreamp(double decibels)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        if (!std::isfinite(decibels) || m_shared->preamp == decibels)
            return;
        m_shared->preamp = decibels;
        m_shared->applyGain();
    }
    refreshTrackDetails();
    Q_EMIT replayGainPreampChanged(decibels);
}

double AudioEngine::replayGainFallback() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->fallback;
}

void AudioEngine::setReplayGainFallback(double decibels)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        if (!std::isfinite(decibels) || m_shared->fallback == decibels)
            return;
        m_shared->fallback = decibels;
        m_shared->applyGain();
    }
    refreshTrackDetails();
    Q_EMIT replayGainFallbackChanged(decibels);
}

QUrl AudioEngine::nextSource() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->next;
}

void AudioEngine::setNextSource(const QUrl& next)
{
    noteMeasured(next);
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->awaitingAnswer = false;
        m_shared->answered.wakeAll();
        if (m_shared->next == next)
            return;
        m_shared->next = next;
        if (!next.isEmpty())
            m_shared->checking = next;
    }
    if (!next.isEmpty() && m_playbin)
        startCheck(next);
    Q_EMIT nextSourceChanged(next);
}

// A broken next source would stop playback at the join, taking the end of the current one
// with it; so it is decoded on trial ahead of its turn, and refused if it fails.
void AudioEngine::startCheck(const QUrl& next)
{
    std::shared_ptr<AudioEngineShared> shared = m_shared;
    m_checks.start([shared, next]() {
        QString reason;
        GError* error = nullptr;
        GstDiscoverer* discoverer = gst_discoverer_new(CheckTimeoutMs * GST_MSECOND, &error);
        GstDiscovererInfo* info =
            discoverer ? gst_discoverer_discover_uri(discoverer, next.toEncoded().constData(), &error)
                       : nullptr;
        if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_TIMEOUT) {
            // A slow read (a network share, a drive waking up) is no refusal: the track is
            // joined as its data comes, and a real fault shows when it plays.
            qCInfo(lcEngine).noquote()
                << "Next track not checked in time, joined as it reads:" << next.toString();
        } else if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
            reason = error ? QString::fromUtf8(error->message) : QStringLiteral("cannot be read");
        } else {
            GList* streams = gst_discoverer_info_get_audio_streams(info);
            if (!streams)
                reason = QStringLiteral("no sound in it");
            gst_discoverer_stream_info_list_free(streams);
        }
        if (error)
            g_error_free(error);
        if (info)
            g_object_unref(info);
        if (discoverer)
            g_object_unref(discoverer);
        AudioEngine* engine = nullptr;
        {
            QMutexLocker lock(&shared->mutex);
            engine = shared->engine; // null once the engine is being destroyed
            if (shared->checking == next)
                shared->checking.clear();
            if (!reason.isEmpty())
                shared->unusable = next;
            else if (shared->unusable == next)
                shared->unusable.clear();
            shared->answered.wakeAll();
        }
        // Straight to the engine, not over the bus, which drops what is posted while the
        // pipeline is being stopped.
        if (!reason.isEmpty() && engine)
            QMetaObject::invokeMethod(
                engine, [engine, next, reason]() { engine->refuseNext(next, reason); }, Qt::QueuedConnection);
    });
}

void AudioEngine::refuseNext(const QUrl& next, const QString& reason)
{
    qCWarning(lcEngine).noquote() << "Next track not joined:" << next.toString() << "(" << reason << ")";
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->next == next)
            m_shared->next.clear();
    }
    Q_EMIT nextSourceChanged(nextSource());
    Q_EMIT nextSourceFailed(next, reason);
}

void AudioEngine::changeNextSource(const QUrl& next)
{
    noteMeasured(next);
    QUrl handedOver;
    {
        QMutexLocker lock(&m_shared->mutex);
        handedOver = m_shared->handedOver.value(0);
    }
    if (handedOver.isEmpty() || handedOver == next || m_state == StoppedState) {
        setNextSource(next);
        return;
    }
    pollPosition();
    reloadAt(m_position, next, m_state);
}

void AudioEngine::setSource(const QUrl& source)
{
    noteMeasured(source);
    load(source, 0);
}

QObject* AudioEngine::loudnessSource() const
{
    return m_loudnessSource;
}

void AudioEngine::setLoudnessSource(QObject* source)
{
    if (m_loudnessSource == source)
        return;
    m_loudnessSource = source;
    Q_EMIT loudnessSourceChanged();
}

// Keeps which source a stream key stands for, so that a length found for a stream is its
// source's. Only the latest few are kept.
void AudioEngine::rememberSource(const QUrl& source)
{
    if (!source.isLocalFile())
        return;
    const QByteArray key = streamKey(source);
    m_shared->sourceKeys.removeAll(key);
    m_shared->sourceKeys.append(key);
    m_shared->sourcesByKey.insert(key, source);
    while (m_shared->sourceKeys.size() > MeasuredKept)
        m_shared->sourcesByKey.remove(m_shared->sourceKeys.takeFirst());
}

// Asks the loudness source for the measured gains of a source about to be played or joined,
// and keeps them for when its stream starts. Only the latest few are kept.
void AudioEngine::noteMeasured(const QUrl& source)
{
    rememberSource(source);
    if (!m_loudnessSource || !source.isLocalFile())
        return;
    QVariantMap map;
    if (!QMetaObject::invokeMethod(m_loudnessSource, "loudnessOf", Q_RETURN_ARG(QVariantMap, map),
                                   Q_ARG(QUrl, source)))
        return;
    const TrackGains gains = measuredGains(map);
    const QByteArray key = streamKey(source);
    QMutexLocker lock(&m_shared->mutex);
    // The oldest go first: the sources given last are the ones about to play.
    m_shared->measuredOrder.removeAll(key);
    m_shared->measured.remove(key);
    if (!gains.track)
        return;
    m_shared->measured.insert(key, gains);
    m_shared->measuredOrder.append(key);
    while (m_shared->measuredOrder.size() > MeasuredKept)
        m_shared->measured.remove(m_shared->measuredOrder.takeFirst());
}

// Loads the source to play from the position: what it shows from the start, so a reload in
// the middle of a track never shows its beginning in between.
void AudioEngine::load(const QUrl& source, qint64 position)
{
    if (!m_playbin)
        return;
    // Down to NULL, not READY: after a source that failed to preroll, READY leaves playbin
    // holding that source, and its errors would come back for the new one.
    halt(GST_STATE_NULL);
    const bool changed = source != m_source;
    m_source = source;
    m_pendingSeek = -1;
    m_playedFrom = -1;
    m_playWhenSought = false;
    m_positionTimer.stop();
    clearMetaData();
    clearTrackDetails();
    m_seekable = false;
    Q_EMIT seekableChanged(false);
    if (m_duration != -1) {
        m_duration = -1;
        Q_EMIT durationChanged(m_duration);
    }
    if (m_position != position) {
        m_position = position;
        Q_EMIT positionChanged(position);
    }
    if (m_error != NoError) {
        m_error = NoError;
        m_errorString.clear();
        Q_EMIT errorChanged();
    }
    setState(StoppedState);
    if (changed)
        Q_EMIT sourceChanged(source);
    if (source.isEmpty()) {
        setStatus(NoMedia);
        return;
    }
    g_object_set(m_playbin, "uri", source.toEncoded().constData(), nullptr);
    setStatus(LoadingMedia);
    // Prerolling finds the duration and whether the source plays at all.
    setPipelineState(GST_STATE_PAUSED);
}

void AudioEngine::play()
{
    if (!m_playbin || m_source.isEmpty())
        return;
    if (!m_outputAvailable) {
        // Nothing would be heard: it plays once the output is back.
        m_resumeOnOutput = true;
        retryOutput();
        return;
    }
    if (m_status == EndOfMedia || m_status == InvalidMedia) {
        // Starts the source again from its beginning.
        setPipelineState(GST_STATE_READY);
        m_status = LoadingMedia;
        Q_EMIT mediaStatusChanged(m_status);
    }
    m_playedFrom = m_status == LoadedMedia ? m_position : -1;
    if (m_pendingSeek >= 0) {
        // Not a sample before the asked position: playing starts once the seek is done.
        m_playWhenSought = true;
        setState(PlayingState);
        return;
    }
    if (!setPipelineState(GST_STATE_PLAYING))
        return;
    setState(PlayingState);
    m_positionTimer.start();
}

void AudioEngine::pause()
{
    if (!m_playbin || m_source.isEmpty())
        return;
    m_playWhenSought = false;
    m_resumeOnOutput = false;
    if (!setPipelineState(GST_STATE_PAUSED))
        return;
    setState(PausedState);
    m_positionTimer.stop();
    pollPosition();
}

void AudioEngine::stop()
{
    m_resumeOnOutput = false;
    if (!m_playbin || m_state == StoppedState)
        return;
    // Back to the start, prerolled again so that duration and seeking stay known.
    m_pendingSeek = -1;
    m_playWhenSought = false;
    // Down to NULL, not READY: for a moment after a join playbin keeps the finished track's
    // decoder outside the pipeline with its thread still running, and a preroll from READY
    // takes that decoder back while holding the lock the thread's last event waits for: a
    // deadlock. NULL takes both decoders down first.
    halt(GST_STATE_NULL);
    m_positionTimer.stop();
    setState(StoppedState);
    if (m_position != 0) {
        m_position = 0;
        Q_EMIT positionChanged(0);
    }
    if (m_status != InvalidMedia && m_status != NoMedia) {
        // The source is named again: playbin's own is the one last handed over to join.
        g_object_set(m_playbin, "uri", m_source.toEncoded().constData(), nullptr);
        setStatus(LoadingMedia);
        setPipelineState(GST_STATE_PAUSED);
    }
}

void AudioEngine::setPosition(qint64 position)
{
    if (!m_playbin || m_source.isEmpty())
        return;
    position = qMax<qint64>(0, position);
    m_playedFrom = -1;
    QUrl handedOver;
    {
        QMutexLocker lock(&m_shared->mutex);
        handedOver = m_shared->handedOver.value(0);
    }
    if (!handedOver.isEmpty()) {
        reloadAt(position, handedOver, m_state);
        return;
    }
    if (m_status == LoadingMedia || !m_seekable) {
        m_pendingSeek = position;
        if (m_state == PlayingState) {
            setPipelineState(GST_STATE_PAUSED);
            m_playWhenSought = true;
        }
        return;
    }
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(m_playbin, GST_FORMAT_TIME, flags, position * GST_MSECOND)) {
        qCWarning(lcEngine) << "Seek to" << position << "ms refused for" << m_source.toString();
        return;
    }
    m_position = position;
    Q_EMIT positionChanged(position);
}

// Once playbin holds the next source, a flushing seek in the current one skips straight to
// that next one; so the current source is loaded afresh at the position instead, and the
// next one queued again.
void AudioEngine::reloadAt(qint64 position, const QUrl& next, PlaybackState state)
{
    load(m_source, position);
    setNextSource(next);
    m_pendingSeek = position;
    if (state == PlayingState)
        play();
    else if (state == PausedState)
        pause();
}

void AudioEngine::setVolume(double volume)
{
    volume = qBound(0.0, volume, 1.0);
    if (qFuzzyCompare(volume, m_volume))
        return;
    m_volume = volume;
    if (m_volumeElement)
        g_object_set(m_volumeElement, "volume", volume, nullptr);
    Q_EMIT volumeChanged(volume);
}

bool AudioEngine::setPipelineState(int state)
{
    if (gst_element_set_state(m_playbin, GstState(state)) == GST_STATE_CHANGE_FAILURE) {
        // The bus carries the reason; the error handler reports it.
        qCWarning(lcEngine) << "Playback could not change state for" << m_source.toString();
        return false;
    }
    return true;
}

void AudioEngine::halt(int state)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->halting = true;
        m_shared->answered.wakeAll();
    }
    setPipelineState(state);
    startOver();
}

void AudioEngine::startOver()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->halting = false;
    m_shared->handedOver.clear();
    m_shared->firstGroupPending = true;
    m_shared->awaitingAnswer = false;
    m_shared->answered.wakeAll();
    ++m_shared->generation;
}

void AudioEngine::setState(PlaybackState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT playbackStateChanged(state);
}

void AudioEngine::setStatus(MediaStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT mediaStatusChanged(status);
}

void AudioEngine::setErrorState(Error error, const QString& errorString)
{
    m_error = error;
    m_errorString = errorString;
    Q_EMIT errorChanged();
    Q_EMIT errorOccurred(error, errorString);
}

// The details shown for the current track, from what its stream said and the gain settings.
void AudioEngine::refreshTrackDetails()
{
    const QVariantMap details = describeDetails();
    if (details == m_trackDetails)
        return;
    m_trackDetails = details;
    Q_EMIT trackDetailsChanged();
}

void AudioEngine::clearTrackDetails()
{
    {
        // What plays next starts afresh, even where it is the same stream again.
        QMutexLocker lock(&m_shared->mutex);
        m_shared->details = StreamDetails();
    }
    m_shared->shown = StreamDetails();
    refreshTrackDetails();
}

QVariantMap AudioEngine::describeDetails() const
{
    const StreamDetails& shown = m_shared->shown;
    QVariantMap details;
    if (shown.codec.isEmpty() && shown.rate <= 0)
        return details;
    const QString format = formatName(shown.codec, shown.container);
    const bool lossless = isLossless(format);
    if (!format.isEmpty())
        details.insert(QStringLiteral("format"), format);
    if (!shown.codec.isEmpty())
        details.insert(QStringLiteral("codec"), shown.codec);
    details.insert(QStringLiteral("lossless"), lossless);
    if (shown.rate > 0)
        details.insert(QStringLiteral("sampleRate"), shown.rate);
    if (shown.channels > 0)
        details.insert(QStringLiteral("channels"), shown.channels);
    if (lossless && shown.depth > 0)
        details.insert(QStringLiteral("bitDepth"), shown.depth);
    const qint64 bitrate = lossless ? 0 : shown.kbps > 0 ? qint64(shown.kbps) * 1000 : averageBitrate();
    if (bitrate > 0)
        details.insert(QStringLiteral("bitrate"), bitrate);
    if (shown.year > 0)
        details.insert(QStringLiteral("year"), shown.year);
    if (!shown.genre.isEmpty())
        details.insert(QStringLiteral("genre"), shown.genre);
    GainChoice choice;
    {
        QMutexLocker lock(&m_shared->mutex);
        choice = chooseGain(shown.gains, m_shared->gainMode, m_shared->preamp, m_shared->fallback);
    }
    static const char* const tagged[] = {"off", "track", "album", "none"};
    static const char* const measured[] = {"off", "measuredTrack", "measuredAlbum", "none"};
    details.insert(QStringLiteral("gainSource"),
                   QString::fromLatin1((shown.measured ? measured : tagged)[choice.kind]));
    if (choice.kind != GainChoice::Off)
        details.insert(QStringLiteral("gain"), choice.linear > 0 ? 20.0 * std::log10(choice.linear) : -100.0);
    return details;
}

// Bits per second over the whole file, for a lossy stream whose tags give no bitrate (Opus):
// the file's size over its length, 0 while either is unknown.
qint64 AudioEngine::averageBitrate() const
{
    if (m_duration <= 0 || !m_source.isLocalFile())
        return 0;
    const qint64 size = QFileInfo(m_source.toLocalFile()).size();
    return size > 0 ? (size * 8 * 1000 / m_duration + 500) / 1000 * 1000 : 0;
}

void AudioEngine::clearMetaData()
{
    if (m_metaData.isEmpty())
        return;
    m_metaData.clear();
    Q_EMIT metaDataChanged();
}

void AudioEngine::handleMessage(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        if (m_status == LoadingMedia)
            setStatus(LoadedMedia);
        refreshDuration();
        refreshSeekable();
        applyPendingSeek();
        pollPosition();
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        refreshDuration();
        break;
    case GST_MESSAGE_TAG:
        handleTags(message);
        break;
    case GST_MESSAGE_EOS:
        refreshDuration();
        setPipelineState(GST_STATE_READY);
        m_positionTimer.stop();
        if (m_duration > 0 && m_position != m_duration) {
            m_position = m_duration;
            Q_EMIT positionChanged(m_position);
        }
        setState(StoppedState);
        setStatus(EndOfMedia);
        break;
    case GST_MESSAGE_ERROR:
        handleError(message);
        break;
    case GST_MESSAGE_WARNING: {
        GError* error = nullptr;
        gst_message_parse_warning(message, &error, nullptr);
        qCWarning(lcEngine).noquote() << "Playback warning:" << fromUtf8(error ? error->message : nullptr);
        if (error)
            g_error_free(error);
        break;
    }
    case GST_MESSAGE_APPLICATION: {
        const GstStructure* details = gst_message_get_structure(message);
        if (details && gst_structure_has_name(details, NextTakenMessage)) {
            Q_EMIT nextSourceTaken(QUrl::fromEncoded(gst_structure_get_string(details, "uri")));
            Q_EMIT nextSourceChanged(nextSource());
        } else if (details && gst_structure_has_name(details, NextRefusedMessage)) {
            refuseNext(QUrl::fromEncoded(gst_structure_get_string(details, "uri")),
                       QStringLiteral("missing"));
        }
        break;
    }
    default:
        break;
    }
}

void AudioEngine::handleStreamStart(const QUrl& joined)
{
    if (joined.isEmpty())
        return;
    // The sound of the queued source has reached the output: it is the current one now.
    m_source = joined;
    m_playedFrom = -1;
    clearMetaData();
    m_duration = -1;
    refreshDuration();
    refreshSeekable();
    m_position = 0;
    pollPosition();
    Q_EMIT sourceChanged(joined);
    Q_EMIT nextSourceChanged(nextSource());
    Q_EMIT positionChanged(m_position);
    Q_EMIT advanced(joined);
}

void AudioEngine::handleError(GstMessage* message)
{
    // The output's failure is the output's, not the track's. A chosen device that fails is
    // taken as gone: the default output takes over; where that fails, it is waited for.
    if (m_sink && isWithin(GST_MESSAGE_SRC(message), m_sink)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = fromUtf8(error ? error->message : nullptr);
        if (error)
            g_error_free(error);
        if (m_device != QLatin1String(DefaultOutput) && !m_sinkOverridden) {
            qCWarning(lcEngine).noquote() << "Output device failed:" << reason;
            loseDevice();
        } else {
            loseOutput(reason);
        }
        return;
    }
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const Error kind = error ? errorFor(error) : ResourceError;
    const QString text = fromUtf8(error ? error->message : nullptr);
    QUrl failed;
    {
        QMutexLocker lock(&m_shared->mutex);
        failed = m_shared->handedOver.value(0);
    }
    // An error of a source handed over for joining belongs to that source, not to the one
    // still sounding; the current source becomes it, so that whoever skips skips that one.
    if (!failed.isEmpty()) {
        m_source = failed;
        clearMetaData();
        clearTrackDetails();
        m_duration = -1;
        m_position = 0;
        Q_EMIT sourceChanged(failed);
        Q_EMIT durationChanged(m_duration);
        Q_EMIT positionChanged(m_position);
    }
    qCWarning(lcEngine).noquote() << "Playback error for" << m_source.toString() << ":" << text << "("
                                  << fromUtf8(debug) << ")";
    if (error)
        g_error_free(error);
    g_free(debug);
    setPipelineState(GST_STATE_NULL);
    // One failure is one report: the further errors it set off are dropped.
    startOver();
    m_positionTimer.stop();
    setState(StoppedState);
    setStatus(InvalidMedia);
    setErrorState(kind, text);
}

void AudioEngine::handleTags(GstMessage* message)
{
    // Tags are taken as the output receives them, in step with the sound: a queued source's
    // tags arrive only once it is heard.
    if (m_sink && !isWithin(GST_MESSAGE_SRC(message), m_sink))
        return;
    GstTagList* tags = nullptr;
    gst_message_parse_tag(message, &tags);
    if (!tags)
        return;
    QVariantMap updated = m_metaData;
    const struct
    {
        const char* tag;
        const char* key;
    } texts[] = {
        {GST_TAG_TITLE, "title"}, {GST_TAG_ARTIST, "artist"},
        {GST_TAG_ALBUM, "album"}, {GST_TAG_ALBUM_ARTIST, "albumArtist"},
        {GST_TAG_GENRE, "genre"},
    };
    for (const auto& entry : texts) {
        gchar* value = nullptr;
        if (gst_tag_list_get_string(tags, entry.tag, &value))
            updated.insert(QString::fromLatin1(entry.key), QString::fromUtf8(value));
        g_free(value);
    }
    guint number = 0;
    if (gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &number))
        updated.insert(QStringLiteral("trackNumber"), number);
    GstSample* sample = nullptr;
    if (gst_tag_list_get_sample(tags, GST_TAG_IMAGE, &sample) ||
        gst_tag_list_get_sample(tags, GST_TAG_PREVIEW_IMAGE, &sample)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const QImage image = QImage::fromData(map.data, int(map.size));
            if (!image.isNull()) {
                updated.insert(QStringLiteral("coverArtImage"), image);
                // The picture as the file holds it, for writing it out without encoding it anew.
                updated.insert(QStringLiteral("coverArtData"),
                               QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size)));
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_tag_list_unref(tags);
    if (updated != m_metaData) {
        m_metaData = updated;
        Q_EMIT metaDataChanged();
    }
}

void AudioEngine::pollPosition()
{
    gint64 nanoseconds = 0;
    if (!m_playbin || !gst_element_query_position(m_playbin, GST_FORMAT_TIME, &nanoseconds))
        return;
    const qint64 position = nanoseconds / GST_MSECOND;
    // Right after a join playbin may still answer with the previous track's duration.
    refreshDuration();
    if (position == m_position)
        return;
    m_position = position;
    Q_EMIT positionChanged(position);
}

void AudioEngine::refreshDuration()
{
    gint64 nanoseconds = 0;
    if (!m_playbin || !gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &nanoseconds))
        return;
    const qint64 duration = nanoseconds / GST_MSECOND;
    if (duration == m_duration)
        return;
    m_duration = duration;
    Q_EMIT durationChanged(duration);
    // A bitrate worked out from the length changes with it.
    if (!m_trackDetails.isEmpty() && !m_trackDetails.value(QStringLiteral("lossless")).toBool() &&
        m_shared->shown.kbps == 0)
        refreshTrackDetails();
}

void AudioEngine::refreshSeekable()
{
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    if (gst_element_query(m_playbin, query))
        gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(query);
    if (bool(seekable) == m_seekable)
        return;
    m_seekable = seekable;
    Q_EMIT seekableChanged(m_seekable);
}

void AudioEngine::applyPendingSeek()
{
    if (m_pendingSeek < 0)
        return;
    const qint64 target = m_pendingSeek;
    m_pendingSeek = -1;
    // A source that cannot seek plays from its start.
    if (m_seekable)
        setPosition(target);
    if (m_playWhenSought) {
        m_playWhenSought = false;
        play();
    }
}

} // namespace bb::multimedia
