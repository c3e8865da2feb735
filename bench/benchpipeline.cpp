/*
 * Builds a GStreamer pipeline from its text, lets the caller adjust it, plays it and blocks on its
 * bus until end of stream, an error or the timeout.
 */
#include "benchpipeline.h"

#include <cstdio>

namespace bench {

bool runPipeline(const QString& description, GstClockTime timeout,
                 const std::function<void(GstElement*)>& prepare)
{
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // The parser can return a pipeline and set an error as well; that counts as failure too, so
    // both are released here.
    if (!pipeline || error) {
        std::fprintf(stderr, "cannot make the pipeline %s: %s\n", qPrintable(description),
                     error ? error->message : "no pipeline");
        g_clear_error(&error);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    if (prepare)
        prepare(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Null after the timeout; GST_CLOCK_TIME_NONE waits without limit.
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, timeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool done = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!done)
        std::fprintf(stderr, "the pipeline %s %s\n", qPrintable(description),
                     message ? "failed" : "did not end");
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return done;
}

} // namespace bench
