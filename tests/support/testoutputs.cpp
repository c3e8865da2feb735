/*
 * Implements a GStreamer device provider whose devices are made and removed by test code. The
 * outputs list owns the devices; add() and remove() change it and also tell the provider if it is
 * started, while probe() and start() hand over what the list holds. Each device remembers the last
 * sink it made, so that fail() can post an error from it. One mutex guards the list and those
 * remembered sinks, and calls that notify the provider or post messages are made after it is
 * released.
 */
#include "testoutputs.h"

#include <gst/gst.h>

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

const char* const ProviderName = "vindreltestoutputs";

// The parent struct must come first, since GObject and the casts here treat a pointer to either as
// the same address. description is an owned string; lastSink is an owned reference, or null until
// a sink is made.
struct TestOutput
{
    GstDevice parent;
    gchar* description;
    GstElement* lastSink;
};

struct TestOutputClass
{
    GstDeviceClass parent;
};

struct TestProvider
{
    GstDeviceProvider parent;
};

struct TestProviderClass
{
    GstDeviceProviderClass parent;
};

QMutex outputsMutex;
QList<GstDevice*> outputs; // referenced

// Called by GStreamer when someone wants a sink for this device. Returns null when the description
// does not parse.
GstElement* createElement(GstDevice* device, const gchar* name)
{
    auto* output = reinterpret_cast<TestOutput*>(device);
    GError* error = nullptr;
    // TRUE makes ghost pads for unlinked pads, so the bin can be linked like a single sink.
    GstElement* sink = gst_parse_bin_from_description(output->description, TRUE, &error);
    if (error) {
        g_warning("test output sink does not parse: %s", error->message);
        g_error_free(error);
        // The parser can report an error and still return a partly built element, which has to be
        // released.
        if (sink)
            gst_object_unref(sink);
        return nullptr;
    }
    if (name)
        gst_object_set_name(GST_OBJECT(sink), name);
    QMutexLocker lock(&outputsMutex);
    if (output->lastSink)
        gst_object_unref(output->lastSink);
    // An extra reference for fail(), so the sink stays valid after its pipeline drops it. The next
    // sink or finalizeOutput() releases it.
    output->lastSink = GST_ELEMENT(gst_object_ref(sink));
    return sink;
}

void finalizeOutput(GObject* object)
{
    auto* output = reinterpret_cast<TestOutput*>(object);
    g_free(output->description);
    if (output->lastSink)
        gst_object_unref(output->lastSink);
    // The parent class is looked up from the object's own class, which works only while nothing
    // derives from this type; for a subtype this function would find itself and recurse endlessly.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void outputClassInit(gpointer klass, gpointer /*data*/)
{
    GST_DEVICE_CLASS(klass)->create_element = &createElement;
    G_OBJECT_CLASS(klass)->finalize = &finalizeOutput;
}

GType outputType()
{
    // The static makes registration happen once, as GObject refuses a second type of the same
    // name.
    static const GType type =
        g_type_register_static_simple(GST_TYPE_DEVICE, "VindrelTestOutput", sizeof(TestOutputClass),
                                      &outputClassInit, sizeof(TestOutput), nullptr, GTypeFlags(0));
    return type;
}

// The caller receives a list with a reference of its own to each device.
GList* probe(GstDeviceProvider* /*provider*/)
{
    QMutexLocker lock(&outputsMutex);
    GList* list = nullptr;
    for (GstDevice* device : qAsConst(outputs))
        list = g_list_append(list, gst_object_ref(device));
    return list;
}

// Watching starts with every output there is.
gboolean start(GstDeviceProvider* provider)
{
    // Works on a copy so that the provider is not called with outputsMutex held.
    QList<GstDevice*> current;
    {
        QMutexLocker lock(&outputsMutex);
        current = outputs;
    }
    for (GstDevice* device : qAsConst(current))
        gst_device_provider_device_add(provider, device);
    return TRUE;
}

// Nothing to undo: the outputs stay in the list, ready for the next start().
void stop(GstDeviceProvider* /*provider*/) {}

void providerClassInit(gpointer klass, gpointer /*data*/)
{
    auto* providerClass = GST_DEVICE_PROVIDER_CLASS(klass);
    providerClass->probe = &probe;
    providerClass->start = &start;
    providerClass->stop = &stop;
    gst_device_provider_class_set_static_metadata(providerClass, "Test outputs", "Sink/Audio",
                                                  "Sound outputs the tests add and take away", "Vindrel");
}

GType providerType()
{
    static const GType type = g_type_register_static_simple(GST_TYPE_DEVICE_PROVIDER, "VindrelTestOutputs",
                                                            sizeof(TestProviderClass), &providerClassInit,
                                                            sizeof(TestProvider), nullptr, GTypeFlags(0));
    return type;
}

// The provider when it watches (so the monitors hear of changes), else null; referenced.
GstDeviceProvider* watchingProvider()
{
    GstDeviceProvider* provider = gst_device_provider_factory_get_by_name(ProviderName);
    if (provider && !gst_device_provider_is_started(provider)) {
        gst_object_unref(provider);
        return nullptr;
    }
    return provider;
}

// Removes the first device of that name from the list without releasing it: the list's reference
// passes to the caller. Null when there is none.
GstDevice* take(const QString& name)
{
    QMutexLocker lock(&outputsMutex);
    for (int i = 0; i < outputs.size(); ++i) {
        gchar* shown = gst_device_get_display_name(outputs.at(i));
        const bool found = QString::fromUtf8(shown) == name;
        g_free(shown);
        if (found)
            return outputs.takeAt(i);
    }
    return nullptr;
}

} // namespace

namespace TestOutputs {

bool install()
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // GStreamer has to be initialised by this point. Later calls return the first result without
    // registering again.
    static const bool registered =
        gst_device_provider_register(nullptr, ProviderName, GST_RANK_PRIMARY, providerType());
    return registered;
}

// For the name Left, node.name becomes test.Left. When the provider is not started, the device
// only joins the list, and start() reports it later.
void add(const QString& name, const QByteArray& sinkDescription)
{
    remove(name);
    GstStructure* properties = gst_structure_new("properties", "node.name", G_TYPE_STRING,
                                                 ("test." + name.toUtf8()).constData(), nullptr);
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
    auto* device =
        GST_DEVICE(g_object_new(outputType(), "display-name", name.toUtf8().constData(), "caps", caps,
                                "device-class", "Audio/Sink", "properties", properties, nullptr));
    // The device holds its own caps and properties by now, so the local ones are released.
    gst_caps_unref(caps);
    gst_structure_free(properties);
    // Turns the floating reference into a real one, which the list then owns.
    gst_object_ref_sink(device);
    // Set before the device is published, since createElement() reads it.
    reinterpret_cast<TestOutput*>(device)->description = g_strdup(sinkDescription.constData());
    {
        QMutexLocker lock(&outputsMutex);
        outputs.append(device);
    }
    if (GstDeviceProvider* provider = watchingProvider()) {
        gst_device_provider_device_add(provider, device);
        gst_object_unref(provider);
    }
}

bool remove(const QString& name)
{
    GstDevice* device = take(name);
    if (!device)
        return false;
    if (GstDeviceProvider* provider = watchingProvider()) {
        // The reference from take() keeps the device alive through this call; it is dropped just
        // below.
        gst_device_provider_device_remove(provider, device);
        gst_object_unref(provider);
    }
    gst_object_unref(device);
    return true;
}

void removeAll()
{
    // Names are gathered first because remove() locks the same non-recursive mutex and changes the
    // list.
    QStringList names;
    {
        QMutexLocker lock(&outputsMutex);
        for (GstDevice* device : qAsConst(outputs)) {
            gchar* shown = gst_device_get_display_name(device);
            names.append(QString::fromUtf8(shown));
            g_free(shown);
        }
    }
    for (const QString& name : qAsConst(names))
        remove(name);
}

bool fail(const QString& name)
{
    GstElement* sink = nullptr;
    {
        QMutexLocker lock(&outputsMutex);
        for (GstDevice* device : qAsConst(outputs)) {
            gchar* shown = gst_device_get_display_name(device);
            auto* output = reinterpret_cast<TestOutput*>(device);
            // The reference is taken under the lock, so a new sink replacing lastSink cannot free
            // this one before the message is posted.
            if (QString::fromUtf8(shown) == name && output->lastSink)
                sink = GST_ELEMENT(gst_object_ref(output->lastSink));
            g_free(shown);
        }
    }
    if (!sink)
        return false;
    GError* error =
        g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "The sound device went away");
    // Posting takes over the message, which carries its own copy of the error; the local error is
    // still ours to free. True is returned whether or not a bus received it.
    gst_element_post_message(sink, gst_message_new_error(GST_OBJECT(sink), error, "test output failed"));
    g_error_free(error);
    gst_object_unref(sink);
    return true;
}

// The parameter hides the file's own device list, so no lock is needed here.
QString idNamed(const QVariantList& outputs, const QString& name)
{
    for (const QVariant& output : outputs) {
        const QVariantMap entry = output.toMap();
        if (entry.value(QStringLiteral("name")).toString() == name)
            return entry.value(QStringLiteral("id")).toString();
    }
    return QString();
}

} // namespace TestOutputs
