#include "foldercollector.h"

#include "trackcollector.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define VINDREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VINDREL_TSAN 1
#endif
#endif
#ifdef VINDREL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

std::atomic<FolderCollector::BatchHook> FolderCollector::s_batchHook{nullptr};

namespace {
// How far below the interface the walk runs.
constexpr int NiceStep = 10;

// Happens-before edges that Qt provides through code the thread sanitizer cannot see (the
// event queue, QThread::wait); no-ops in every other build.
void handOver(const void* token)
{
#ifdef VINDREL_TSAN
    __tsan_release(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

void takeOver(const void* token)
{
#ifdef VINDREL_TSAN
    __tsan_acquire(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}
} // namespace

FolderCollector::FolderCollector(QObject* parent) : QObject(parent) {}

FolderCollector::~FolderCollector()
{
    // The worker reaches into this object; it must be gone before the object is.
    cancel();
}

void FolderCollector::setBatchHook(BatchHook hook)
{
    s_batchHook = hook;
}

bool FolderCollector::stopRequested() const
{
    return m_stop;
}

void FolderCollector::collect(const QStringList& path_list, const QStringList& file_ends_filter)
{
    cancel();
    const quint64 generation = ++m_generation;
    m_stop = false;
    m_worker = QThread::create(
        [this, path_list, file_ends_filter, generation] { walk(path_list, file_ends_filter, generation); });
    m_worker->setParent(this);
    m_worker->start(QThread::LowPriority);
}

void FolderCollector::cancel()
{
    if (!m_worker)
        return;
    m_stop = true;
    m_worker->wait();
    takeOver(this);
    delete m_worker;
    m_worker = nullptr;
    // Whatever the stopped walk has queued is stale from here on.
    ++m_generation;
}

// Runs on the worker thread.
void FolderCollector::walk(const QStringList& path_list, const QStringList& file_ends_filter,
                           quint64 generation)
{
    // Qt's thread priorities mean nothing to Linux's normal scheduler: the walk lowers its own
    // thread's nice value, so that a collection over a huge tree yields to the interface.
    const int current = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), std::min(current + NiceStep, 19));

    QVariantList pending;
    int count = 0;
    QElapsedTimer sinceBatch;
    sinceBatch.start();
    const TrackCollector::Proceed proceed = [&] {
        if (m_stop)
            return false;
        if (pending.size() >= BatchSize ||
            (!pending.isEmpty() && sinceBatch.elapsed() >= BatchMilliseconds)) {
            count += int(pending.size());
            deliver(&pending, count, generation);
            sinceBatch.restart();
        }
        return !m_stop.load();
    };
    for (const QString& path : path_list) {
        // Each path is walked on its own, as the synchronous collection walks it.
        if (!TrackCollector(file_ends_filter, &pending).collect(path, proceed)) {
            handOver(this); // to the owner's join
            return;
        }
    }
    count += int(pending.size());
    handOver(this);
    QMetaObject::invokeMethod(
        this,
        [this, entries = std::move(pending), count, generation] { arrive(entries, count, true, generation); },
        Qt::QueuedConnection);
}

// Runs on the worker thread: hands the pending entries to this object's thread.
void FolderCollector::deliver(QVariantList* pending, int count, quint64 generation)
{
    handOver(this);
    QMetaObject::invokeMethod(
        this,
        [this, entries = std::move(*pending), count, generation] {
            arrive(entries, count, false, generation);
        },
        Qt::QueuedConnection);
    pending->clear();
    if (BatchHook hook = s_batchHook.load())
        hook(this);
}

void FolderCollector::arrive(const QVariantList& entries, int count, bool last, quint64 generation)
{
    takeOver(this);
    if (generation != m_generation)
        return;
    if (!entries.isEmpty()) {
        Q_EMIT batch(entries);
        Q_EMIT progress(count);
    }
    if (last)
        Q_EMIT finished(count);
}
