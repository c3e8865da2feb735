#pragma once

#include <QString>

#include <gst/gst.h>

#include <functional>

namespace bench {

// Runs a gst-launch style pipeline description to its end, for making the files a benchmark
// plays or measures. prepare, when given, sees the pipeline before it starts (to set tags on one
// of its elements, say). False, with the reason on stderr, when the description does not parse,
// the pipeline fails or it does not end within the timeout.
bool runPipeline(const QString& description, GstClockTime timeout = GST_CLOCK_TIME_NONE,
                 const std::function<void(GstElement*)>& prepare = {});

} // namespace bench
