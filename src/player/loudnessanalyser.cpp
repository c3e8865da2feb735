/*
 * Decodes an audio file through a GStreamer pipeline that ends in a fakesink, and meters the
 * samples in a pad probe in front of that sink. The calling thread sets up a Run, starts the
 * pipeline and waits on its bus, while the streaming thread fills the Run and posts an application
 * message when there is no need to go on. The Run's results are read without a lock, so the
 * pipeline has to be set to NULL first. Pausing blocks the streaming thread on m_resumed, and
 * cancelling ends both waits.
 */
#include "player/loudnessanalyser.h"

#include "player/truepeakmeter.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace {

const char* const StopMessage = "vindrel-loudness-stop";
// How long one wait on the bus lasts before cancelling is looked at again.
const GstClockTime BusWait = 200 * GST_MSECOND;

// Whether the tags carry a gain of their own: ReplayGain (any format) or Opus's R128 comments.
bool hasGainTags(const GstTagList* tags)
{
    gdouble value = 0;
    // The value is fetched but not used: having the tag is enough, even with a gain of 0 dB.
    if (gst_tag_list_get_double(tags, GST_TAG_TRACK_GAIN, &value) ||
        gst_tag_list_get_double(tags, GST_TAG_ALBUM_GAIN, &value))
        return true;
    // Extended comments are "KEY=value" strings and there may be several. The "=" is part of the
    // prefix, so a longer key with the same beginning does not match.
    const guint count = gst_tag_list_get_tag_size(tags, GST_TAG_EXTENDED_COMMENT);
    for (guint i = 0; i < count; ++i) {
        const gchar* comment = nullptr;
        if (gst_tag_list_peek_string_index(tags, GST_TAG_EXTENDED_COMMENT, i, &comment) && comment &&
            (g_str_has_prefix(comment, "R128_TRACK_GAIN=") || g_str_has_prefix(comment, "R128_ALBUM_GAIN=")))
            return true;
    }
    return false;
}

} // namespace

// One analysis: the meter and what the streaming thread found, read by the calling thread
// once the pipeline has stopped.
struct LoudnessAnalyser::Run
{
    LoudnessAnalyser* owner = nullptr;
    GstElement* sink = nullptr;
    // ebur128_destroy() takes the address of the pointer, hence the lambda as deleter.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter{
        nullptr, [](ebur128_state* st) { ebur128_destroy(&st); }};
    std::unique_ptr<TruePeakMeter> peak;
    int channels = 0;
    int rate = 0;
    quint64 frames = 0;
    bool tagged = false;
    bool stopped = false;

    // Ends the analysis early from the streaming thread. That thread cannot stop its own pipeline,
    // so it posts a message that wakes the loop in analyse(). The flag makes onData() drop what
    // still arrives and keeps a second message from being posted.
    void stop()
    {
        if (stopped)
            return;
        stopped = true;
        gst_element_post_message(
            sink, gst_message_new_application(GST_OBJECT(sink), gst_structure_new_empty(StopMessage)));
    }

    bool setFormat(GstCaps* caps)
    {
        GstAudioInfo info;
        if (!gst_audio_info_from_caps(&info, caps) || info.channels < 1)
            return false;
        rate = GST_AUDIO_INFO_RATE(&info);
        const int count = GST_AUDIO_INFO_CHANNELS(&info);
        // The first caps create both meters; later caps in the same stream come to the branch
        // below and keep what has been measured.
        if (!meter) {
            // The true peak is measured apart: libebur128 would oversample every sample for it.
            meter.reset(ebur128_init(unsigned(count), unsigned(rate), EBUR128_MODE_I));
            peak = std::make_unique<TruePeakMeter>(count, rate);
        } else if (count != channels || ebur128_change_parameters(meter.get(), unsigned(count),
                                                                  unsigned(rate)) != EBUR128_SUCCESS) {
            // A change of channels mid-file: what was measured so far stands for the file.
            return count == channels;
        }
        channels = count;
        // A mono track is heard from both speakers.
        if (meter && channels == 1)
            ebur128_set_channel(meter.get(), 0, EBUR128_DUAL_MONO);
        return meter != nullptr;
    }

    void add(GstBuffer* buffer)
    {
        GstMapInfo map;
        if (!meter || !gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        // A frame is one sample for each channel: 8192 bytes of stereo floats are 8192 / (2 * 4) =
        // 1024 frames.
        const size_t count = map.size / (size_t(channels) * sizeof(float));
        const auto* samples = reinterpret_cast<const float*>(map.data);
        ebur128_add_frames_float(meter.get(), samples, count);
        peak->add(samples, count);
        frames += count;
        gst_buffer_unmap(buffer, &map);
    }

    // On the streaming thread: every buffer and event that reaches the sink.
    static GstPadProbeReturn onData(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data)
    {
        auto* run = static_cast<Run*>(data);
        // The end-of-stream event is dropped here too once stopped, so analyse() relies on the
        // message from stop() to end its wait.
        if (run->stopped)
            return GST_PAD_PROBE_DROP;
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
            // Blocking here holds up the decoding behind it as well. The buffer in hand is not
            // lost: it is measured after the wait.
            run->owner->waitWhilePaused();
            run->add(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            // Caps refused at the start leave no meter, and the analysis fails. Refused later,
            // they end it with the frames counted up to there.
            if (!run->setFormat(caps))
                run->stop();
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            GstTagList* tags = nullptr;
            gst_event_parse_tag(event, &tags);
            if (tags && hasGainTags(tags)) {
                run->tagged = true;
                run->stop();
            }
        }
        return GST_PAD_PROBE_OK;
    }
};

void LoudnessAnalyser::setPaused(bool paused)
{
    QMutexLocker lock(&m_mutex);
    m_paused = paused;
    if (!paused)
        m_resumed.wakeAll();
}

void LoudnessAnalyser::cancel()
{
    // The flag is atomic because analyse() reads it without the mutex. It is still set under the
    // mutex, so that waitWhilePaused() cannot miss the wake between its check and its wait.
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    m_resumed.wakeAll();
}

void LoudnessAnalyser::waitWhilePaused()
{
    QMutexLocker lock(&m_mutex);
    while (m_paused && !m_cancelled)
        m_resumed.wait(&m_mutex);
}

LoudnessAnalyser::Result LoudnessAnalyser::analyse(const QString& path)
{
    Result result;
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GError* error = nullptr;
    // add() casts the bytes to interleaved floats, which the caps filter guarantees. With
    // sync=false the sink does not wait for the clock, so a file is decoded as fast as it can be.
    GstElement* pipeline =
        gst_parse_launch("filesrc name=source ! decodebin ! audioconvert ! "
                         "audio/x-raw,format=F32LE,layout=interleaved ! fakesink name=sink sync=false",
                         &error);
    if (!pipeline) {
        result.error = QString::fromUtf8(error ? error->message : "no pipeline");
        g_clear_error(&error);
        return result;
    }
    // A pipeline can come back together with an error that was recovered from, so the error is
    // cleared here as well.
    g_clear_error(&error);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(source);

    Run run;
    run.owner = this;
    run.sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(run.sink, "sink");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &Run::onData, &run, nullptr);
    gst_object_unref(pad);

    GstBus* bus = gst_element_get_bus(pipeline);
    bool ended = false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        result.error = QStringLiteral("does not open");
    } else {
        // A paused analysis stays in this loop too, with one timeout after the other.
        while (!m_cancelled) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, BusWait, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION));
            if (!message)
                continue;
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_ERROR) {
                GError* failure = nullptr;
                gst_message_parse_error(message, &failure, nullptr);
                result.error = QString::fromUtf8(failure ? failure->message : "decoding failed");
                g_clear_error(&failure);
            }
            // An error leaves this false, so a file that breaks off halfway is not reported as
            // measured.
            ended = type == GST_MESSAGE_EOS || type == GST_MESSAGE_APPLICATION;
            gst_message_unref(message);
            break;
        }
    }
    // Let a paused streaming thread go, so that the pipeline can stop.
    {
        // The mutex is released during the change to NULL: that change waits for the streaming
        // thread, which needs the mutex to leave waitWhilePaused(). The pause is put back
        // afterwards because it also holds for later analyses.
        QMutexLocker lock(&m_mutex);
        const bool paused = m_paused;
        m_paused = false;
        m_resumed.wakeAll();
        lock.unlock();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        lock.relock();
        m_paused = paused;
    }
    gst_object_unref(bus);
    gst_object_unref(run.sink);
    gst_object_unref(pipeline);

    // Cancelling comes first: the frames counted by then cover just a part of the file.
    if (m_cancelled) {
        result.status = Result::Cancelled;
    } else if (run.tagged) {
        result.status = Result::Tagged;
    } else if (ended && run.meter && run.frames > 0) {
        double loudness = 0;
        ebur128_loudness_global(run.meter.get(), &loudness);
        result.status = Result::Measured;
        // Silence throughout has no loudness (-inf): it is left as it is, at the reference.
        result.loudness = std::isfinite(loudness) ? loudness : ReferenceLufs;
        result.peak = run.peak->peak();
        // 441000 frames at 44100 Hz make 10 seconds.
        result.seconds = double(run.frames) / run.rate;
    } else if (result.error.isEmpty()) {
        // The status is still Failed, as Result starts out. An error from the bus is kept, being
        // more exact.
        result.error = QStringLiteral("no audio");
    }
    return result;
}
