/*
 * Provides a GStreamer source element that reads a local file only while a process-wide gate is
 * open, which lets a test hold a pipeline back and release it. install() has to run first: it
 * registers the element, and GStreamer can then find it for the URLs that url() makes. GstBaseSrc
 * drives each instance, opening the file in start() and asking fill() for one block after another,
 * each of which waits at the gate. The test's thread and the streaming threads share the gate, the
 * flushing flags and the list of starts under one mutex.
 */
#include "gatedsource.h"

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The URLs, the protocol list and getUri() all take the scheme from here, so they cannot drift
// apart.
const char* const Scheme = "gated";

// The gate, for every gated source alike.
GMutex gateMutex;
// Signalled when either thing fill() waits for changes: the gate opens or a source starts
// flushing.
GCond gateChanged;
// Open at first, so sources read freely until a test calls shut(). Under gateMutex.
bool gateOpen = true;
// The names of the outermost bins that gated sources started reading in (opened their
// file), one for each start; under gateMutex.
GPtrArray* startedIn = nullptr;

// Climbs from the source to the ancestor that has no parent, normally the pipeline, and records
// its name. A source in no bin records its own name.
void noteStart(GstElement* source)
{
    // An extra reference of its own lets the loop treat each step alike: gst_object_get_parent()
    // returns a new reference, and the one below is dropped in exchange.
    GstObject* top = GST_OBJECT(gst_object_ref(source));
    while (GstObject* parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    g_mutex_lock(&gateMutex);
    if (!startedIn)
        startedIn = g_ptr_array_new_with_free_func(g_free);
    // The name is a copy, owned by the array, so it stays valid after the pipeline is gone.
    g_ptr_array_add(startedIn, gst_object_get_name(top));
    g_mutex_unlock(&gateMutex);
    gst_object_unref(top);
}

struct GatedSrc
{
    // Must stay the first member: GObject and the casts here treat a pointer to the instance as a
    // pointer to its base.
    GstBaseSrc parent;
    // Owned, allocated by GLib; null until a URI with a path is set.
    gchar* location;
    // -1 while no file is open.
    int fd;
    guint64 size;
    bool flushing; // under gateMutex
};

struct GatedSrcClass
{
    GstBaseSrcClass parent;
};

GType gatedSrcType();

GatedSrc* gated(gpointer object)
{
    return reinterpret_cast<GatedSrc*>(object);
}

gboolean start(GstBaseSrc* base)
{
    GatedSrc* src = gated(base);
    struct stat info;
    // Without a location there is nothing to open, and -1 leads to the same error as a failed
    // open.
    src->fd = src->location ? ::open(src->location, O_RDONLY | O_CLOEXEC) : -1;
    if (src->fd < 0 || fstat(src->fd, &info) != 0) {
        GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("cannot open %s", src->location), (nullptr));
        return FALSE;
    }
    src->size = guint64(info.st_size);
    // Noted only after the file has opened, so failed starts are not counted.
    noteStart(GST_ELEMENT(base));
    return TRUE;
}

gboolean stop(GstBaseSrc* base)
{
    GatedSrc* src = gated(base);
    if (src->fd >= 0)
        ::close(src->fd);
    // Marks the file as closed, so a second stop does not close a descriptor number that may by
    // then belong to something else.
    src->fd = -1;
    return TRUE;
}

gboolean getSize(GstBaseSrc* base, guint64* size)
{
    *size = gated(base)->size;
    return TRUE;
}

gboolean isSeekable(GstBaseSrc* /*base*/)
{
    return TRUE;
}

// GstBaseSrc calls this to get a blocked fill() to return, as for a seek or a state change.
// Setting the flag under the mutex means a thread about to wait cannot miss the wake-up.
gboolean unlock(GstBaseSrc* base)
{
    g_mutex_lock(&gateMutex);
    gated(base)->flushing = true;
    g_cond_broadcast(&gateChanged);
    g_mutex_unlock(&gateMutex);
    return TRUE;
}

// Lets fill() wait at the gate again after a flush. Clearing the flag can end no wait, so nobody
// is woken.
gboolean unlockStop(GstBaseSrc* base)
{
    g_mutex_lock(&gateMutex);
    gated(base)->flushing = false;
    g_mutex_unlock(&gateMutex);
    return TRUE;
}

GstFlowReturn fill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer)
{
    GatedSrc* src = gated(base);
    g_mutex_lock(&gateMutex);
    // Checked in a loop because a broadcast wakes the waiting sources together, including those
    // whose own state has not changed, and a wait may also end for no reason.
    while (!gateOpen && !src->flushing)
        g_cond_wait(&gateChanged, &gateMutex);
    // Copied while the lock is held, so that the slow file read below runs without it and holds up
    // neither the test nor other sources.
    const bool flushing = src->flushing;
    g_mutex_unlock(&gateMutex);
    if (flushing)
        return GST_FLOW_FLUSHING;
    if (offset >= src->size)
        return GST_FLOW_EOS;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_FLOW_ERROR;
    // Reads at the given offset without using the file position, so a seek needs no work of its
    // own.
    const ssize_t read = pread(src->fd, map.data, MIN(length, map.size), off_t(offset));
    gst_buffer_unmap(buffer, &map);
    if (read < 0)
        return GST_FLOW_ERROR;
    // Shrinks the buffer to what was read. For a file of 10000 bytes, a request for 4096 at offset
    // 8192 yields 1808, and one at offset 10000 has already ended the stream above.
    gst_buffer_resize(buffer, 0, read);
    return read == 0 ? GST_FLOW_EOS : GST_FLOW_OK;
}

GstURIType uriType(GType /*type*/)
{
    return GST_URI_SRC;
}

const gchar* const* protocols(GType /*type*/)
{
    // Static because the caller gets a pointer to the list and does not copy it; the null entry
    // ends it.
    static const gchar* const list[] = {Scheme, nullptr};
    return list;
}

gchar* getUri(GstURIHandler* handler)
{
    return g_strdup_printf("%s://%s", Scheme, gated(handler)->location);
}

gboolean setUri(GstURIHandler* handler, const gchar* uri, GError** /*error*/)
{
    GatedSrc* src = gated(handler);
    GstUri* parsed = gst_uri_from_string(uri);
    g_free(src->location);
    src->location = parsed ? gst_uri_get_path(parsed) : nullptr;
    if (parsed)
        gst_uri_unref(parsed);
    return src->location != nullptr;
}

void initUriHandler(gpointer iface, gpointer /*data*/)
{
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = uriType;
    handler->get_protocols = protocols;
    handler->get_uri = getUri;
    handler->set_uri = setUri;
}

void finalize(GObject* object)
{
    g_free(gated(object)->location);
    // The base class's finalize must still run to release what it holds, after this class's own
    // field has been freed.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void classInit(gpointer klass, gpointer /*data*/)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Gated file source", "Source/File",
                                          "Reads a file while the test lets it", "Vindrel tests");
    // GstBaseSrc builds its pad from the class's template named "src", so the template needs
    // exactly that name.
    static GstStaticPadTemplate pad =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &pad);
    auto* source = GST_BASE_SRC_CLASS(klass);
    source->start = start;
    source->stop = stop;
    source->get_size = getSize;
    source->is_seekable = isSeekable;
    source->unlock = unlock;
    source->unlock_stop = unlockStop;
    source->fill = fill;
}

void instanceInit(GTypeInstance* instance, gpointer /*klass*/)
{
    GatedSrc* src = gated(instance);
    src->location = nullptr;
    src->fd = -1;
    src->size = 0;
    src->flushing = false;
}

GType gatedSrcType()
{
    // Registered on the first call and kept, since GObject refuses a second type of the same name.
    // Initialising a static is thread-safe in C++.
    static const GType type = []() {
        const GTypeInfo info = {sizeof(GatedSrcClass), nullptr, nullptr,      classInit, nullptr, nullptr,
                                sizeof(GatedSrc),      0,       instanceInit, nullptr};
        const GType registered =
            g_type_register_static(GST_TYPE_BASE_SRC, "VindrelTestGatedSrc", &info, GTypeFlags(0));
        const GInterfaceInfo handler = {initUriHandler, nullptr, nullptr};
        // Added before any instance exists; without this interface GStreamer could not choose the
        // element by URI.
        g_type_add_interface_static(registered, GST_TYPE_URI_HANDLER, &handler);
        return registered;
    }();
    return type;
}

} // namespace

namespace GatedSource {

bool install()
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // GStreamer has to be initialised before this runs. The result is remembered, so repeated
    // calls are harmless and report the same outcome.
    static const bool registered =
        gst_element_register(nullptr, "vindreltestgatedsrc", GST_RANK_PRIMARY, gatedSrcType());
    return registered;
}

QUrl url(const QString& path)
{
    QUrl url = QUrl::fromLocalFile(path);
    url.setScheme(QString::fromLatin1(Scheme));
    return url;
}

// Wakes nobody, since closing the gate ends no wait. A block already past the gate is still
// delivered; the source stops at its next one.
void shut()
{
    g_mutex_lock(&gateMutex);
    gateOpen = false;
    g_mutex_unlock(&gateMutex);
}

void open()
{
    g_mutex_lock(&gateMutex);
    gateOpen = true;
    g_cond_broadcast(&gateChanged);
    g_mutex_unlock(&gateMutex);
}

// Counts starts, not sources now running: entries are never removed, so a source started twice in
// the same pipeline counts as 2. Before the first start there is no list and the answer is 0.
int readersStartedIn(const QByteArray& pipeline)
{
    int count = 0;
    g_mutex_lock(&gateMutex);
    for (guint i = 0; startedIn && i < startedIn->len; ++i)
        count += pipeline == static_cast<const char*>(g_ptr_array_index(startedIn, i)) ? 1 : 0;
    g_mutex_unlock(&gateMutex);
    return count;
}

} // namespace GatedSource
