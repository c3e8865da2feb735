#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QTest>

#include <glib-object.h>

// GStreamer's leaks tracer for the tests that run pipelines. Reference-counted objects that
// nobody releases (a bus message, a buffer, a pipeline) are still reachable from GStreamer's
// own bookkeeping, so a leak checker that looks for unreachable memory never reports them; the
// tracer knows every object made and which of them are still alive.
namespace GstLeaks {

// Starts GStreamer with the leaks tracer: GST_TRACERS gains "leaks" unless it names it
// already. Call it first in main, before anything else starts GStreamer.
void init();

// Shuts GStreamer down (gst_deinit), which makes the tracer list every object still alive.
// Each one is printed, and a passing run fails: returns the exit status to end with. Call it
// at the end of main, once every pipeline, engine and thread is gone.
int finish(int status);

// Counts the objects that a stretch of a test makes and does not release, from the tracer's
// record of objects made and released since the census began. One census at a time.
class Census
{
public:
    Census();
    ~Census();
    Census(const Census&) = delete;
    Census& operator=(const Census&) = delete;

    // False when the tracer is not running (init() was not called first).
    bool isActive() const { return m_tracer != nullptr; }
    // Objects of the type or a subtype made since the census began and alive now; -1 when
    // the census is not active.
    int alive(GType type);

private:
    void update();

    GObject* m_tracer = nullptr;
    QHash<QByteArray, QPair<GType, int>> m_made; // address -> type and count, made and not released
};

} // namespace GstLeaks

// QTEST_GUILESS_MAIN for tests of pipelines: the leaks tracer runs throughout, and an object
// still alive at the end fails the run.
#define VINDREL_GST_TEST_MAIN(TestObject)                                                                    \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        GstLeaks::init();                                                                                    \
        QCoreApplication app(argc, argv);                                                                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        int status = 0;                                                                                      \
        {                                                                                                    \
            TestObject tc;                                                                                   \
            QTEST_SET_MAIN_SOURCE_PATH                                                                       \
            status = QTest::qExec(&tc, argc, argv);                                                          \
        }                                                                                                    \
        return GstLeaks::finish(status);                                                                     \
    }
