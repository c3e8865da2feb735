#include "gstleaks.h"

#include <gst/gst.h>

#include <QByteArrayList>
#include <QRegularExpression>
#include <QtDebug>

namespace GstLeaks {

namespace {

const char* const TracerType = "GstLeaksTracer";

// The running leaks tracer, referenced; null when there is none.
GObject* runningTracer()
{
    if (!gst_is_initialized())
        return nullptr;
    GObject* found = nullptr;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* item = tracers; item; item = item->next) {
        if (!found && qstrcmp(G_OBJECT_TYPE_NAME(item->data), TracerType) == 0)
            found = G_OBJECT(gst_object_ref(item->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// What the tracer reports of each object still alive as GStreamer shuts down: one debug line
// of its own category at the trace level, "object-alive, type-name=..., description=...".
void collectAlive(GstDebugCategory* category, GstDebugLevel level, const gchar* /*file*/,
                  const gchar* /*function*/, gint /*line*/, GObject* /*object*/, GstDebugMessage* message,
                  gpointer data)
{
    if (level != GST_LEVEL_TRACE || qstrcmp(gst_debug_category_get_name(category), "GST_TRACER") != 0)
        return;
    const QByteArray text(gst_debug_message_get(message));
    if (text.startsWith("object-alive"))
        static_cast<QByteArrayList*>(data)->append(text);
}

// "type-name=(string)GstMessage, ..." gives GstMessage for "type-name".
QString field(const QString& record, const QString& name)
{
    const QRegularExpression pattern(
        QRegularExpression::escape(name) +
        QStringLiteral("=\\((?:string|uint|gpointer)\\)(\"(?:[^\"\\\\]|\\\\.)*\"|[^,;]*)"));
    QString value = pattern.match(record).captured(1);
    if (value.startsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2)
                    .replace(QStringLiteral("\\\""), QStringLiteral("\""))
                    .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return value;
}

// Adds the objects of a checkpoint's list to the count of each address (made) or takes them off
// (released). An address can come twice in one checkpoint: made, released and made again.
void countList(const GstStructure* checkpoint, const char* list, QHash<QByteArray, QPair<GType, int>>* made,
               bool created)
{
    const GValue* entries = gst_structure_get_value(checkpoint, list);
    const guint size = entries ? gst_value_list_get_size(entries) : 0;
    for (guint i = 0; i < size; ++i) {
        const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(entries, i));
        const QByteArray address(gst_structure_get_string(entry, "address"));
        if (created) {
            auto& count = (*made)[address];
            count.first = g_type_from_name(gst_structure_get_string(entry, "type-name"));
            ++count.second;
        } else {
            // Objects made before the census began are none of its business.
            auto found = made->find(address);
            if (found != made->end() && --found->second <= 0)
                made->erase(found);
        }
    }
}

// What the tracer follows: the kinds of object our code makes or keeps references to (the
// engine's pipeline, elements, bus and messages, the devices, the tags and pictures it reads).
// Pads are left out: our code holds its own elements' pads only while it links them, and
// playbin 1.22 itself now and then leaves one of its internal pads alive after its element
// (an input selector's, made in libgstplayback; seen in one run of three of the same test).
const char* const Followed = "GstMessage,GstElement,GstBus,GstDevice,GstDeviceMonitor,GstBuffer,GstSample,"
                             "GstTagList,GstCaps,GstQuery,GstEvent";

} // namespace

void init()
{
    const QByteArray tracers = qgetenv("GST_TRACERS");
    const QByteArray leaks = QByteArray("leaks(filters=\"") + Followed + "\")";
    if (!tracers.contains("leaks"))
        qputenv("GST_TRACERS", tracers.isEmpty() ? leaks : tracers + ';' + leaks);
    gst_init(nullptr, nullptr);
}

int finish(int status)
{
    if (!gst_is_initialized())
        return status;
    GObject* tracer = runningTracer();
    const bool tracing = tracer != nullptr;
    if (tracer)
        g_object_unref(tracer); // the tracer reports as it goes away, at the end of gst_deinit()
    QByteArrayList alive;
    if (tracing) {
        gst_debug_set_threshold_for_name("GST_TRACER", GST_LEVEL_TRACE);
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&collectAlive, &alive, nullptr);
    }
    gst_deinit();
    if (!tracing) {
        qWarning("GStreamer's leaks tracer did not run: objects left alive were not looked for");
        return status;
    }
    for (const QByteArray& record : qAsConst(alive)) {
        const QString text = QString::fromUtf8(record);
        const QString trace = field(text, QStringLiteral("trace"));
        qWarning().noquote() << "GStreamer object never released:" << field(text, QStringLiteral("type-name"))
                             << field(text, QStringLiteral("description")) << "with"
                             << field(text, QStringLiteral("ref-count")) << "references"
                             << (trace.isEmpty() ? QString() : QStringLiteral(", made at\n") + trace);
    }
    if (alive.isEmpty())
        return status;
    qWarning("%d GStreamer object(s) still alive at the end of the test (GST_LEAKS_TRACER_STACK_TRACE=1 "
             "tells where each was made)",
             int(alive.size()));
    return status != 0 ? status : 1;
}

Census::Census() : m_tracer(runningTracer())
{
    if (m_tracer)
        g_signal_emit_by_name(m_tracer, "activity-start-tracking");
}

Census::~Census()
{
    if (!m_tracer)
        return;
    g_signal_emit_by_name(m_tracer, "activity-stop-tracking");
    g_object_unref(m_tracer);
}

void Census::update()
{
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(m_tracer, "activity-get-checkpoint", &checkpoint);
    if (!checkpoint)
        return;
    // Made first, then released: an object made and released since the last look is gone.
    countList(checkpoint, "objects-created-list", &m_made, true);
    countList(checkpoint, "objects-removed-list", &m_made, false);
    gst_structure_free(checkpoint);
}

int Census::alive(GType type)
{
    if (!m_tracer)
        return -1;
    update();
    int count = 0;
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        count += g_type_is_a(it->first, type) ? it->second : 0;
    return count;
}

} // namespace GstLeaks
