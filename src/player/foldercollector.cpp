#include "player/foldercollector.h"

#include "findfile.h"
#include "player/trackcollector.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

std::atomic<FolderCollector::BatchHook> FolderCollector::s_batchHook{nullptr};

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

QString FolderCollector::canonicalPath(const QString& path) const
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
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
    // A walk waiting for room wakes, sees the stop and ends.
    m_room.release();
    m_worker->wait();
    FindFile::takeOver(this);
    delete m_worker;
    m_worker = nullptr;
    m_room.acquire(m_room.available());
    m_room.release(BatchesAhead);
    // Whatever the stopped walk has queued is stale from here on.
    ++m_generation;
}

// Runs on the worker thread.
void FolderCollector::walk(const QStringList& path_list, const QStringList& file_ends_filter,
                           quint64 generation)
{
    FindFile::lowerThreadPriority();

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
    int leftOut = 0;
    for (const QString& path : path_list) {
        // Each path is walked on its own, as the synchronous collection walks it.
        TrackCollector collector(file_ends_filter, &pending);
        if (!collector.collect(path, proceed)) {
            FindFile::handOver(this); // to the owner's join
            return;
        }
        leftOut += collector.leftOut();
    }
    count += int(pending.size());
    FindFile::handOver(this);
    QMetaObject::invokeMethod(
        this,
        [this, entries = std::move(pending), count, generation, leftOut] {
            arrive(entries, count, true, generation, leftOut);
        },
        Qt::QueuedConnection);
}

// Runs on the worker thread: hands the pending entries to this object's thread.
void FolderCollector::deliver(QVariantList* pending, int count, quint64 generation)
{
    m_room.acquire();
    if (m_stop)
        return;
    FindFile::handOver(this);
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

void FolderCollector::arrive(const QVariantList& entries, int count, bool last, quint64 generation,
                             int leftOut)
{
    FindFile::takeOver(this);
    if (generation != m_generation)
        return;
    if (!last)
        m_room.release();
    // A receiver may start another collection from its slot: nothing of this one follows then.
    if (!entries.isEmpty()) {
        Q_EMIT batch(entries);
        if (generation != m_generation)
            return;
        Q_EMIT progress(count);
        if (generation != m_generation)
            return;
    }
    if (!last)
        return;
    Q_EMIT finished(count);
    if (leftOut > 0 && generation == m_generation)
        Q_EMIT namesLeftOut(leftOut);
}
