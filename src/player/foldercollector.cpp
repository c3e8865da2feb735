#include "player/foldercollector.h"

#include "findfile.h"
#include "player/tagcachereader.h"
#include "player/trackcollector.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <optional>

namespace {
const QString PathKey = QStringLiteral("path");
} // namespace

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
    start(path_list, file_ends_filter, false, QString());
}

void FolderCollector::collectTracks(const QStringList& path_list, const QStringList& file_ends_filter,
                                    const QString& cache_file)
{
    start(path_list, file_ends_filter, true, cache_file);
}

void FolderCollector::start(const QStringList& path_list, const QStringList& file_ends_filter, bool tracks,
                            const QString& cache_file)
{
    cancel();
    const quint64 generation = ++m_generation;
    m_stop = false;
    m_worker = QThread::create([this, path_list, file_ends_filter, generation, tracks, cache_file] {
        // The reader's connection belongs to the worker: made and closed there.
        std::optional<TagCacheReader> reader;
        if (tracks)
            reader.emplace(cache_file);
        walk(path_list, file_ends_filter, generation, reader ? &*reader : nullptr);
    });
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
                           quint64 generation, TagCacheReader* reader)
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
            deliver(&pending, count, generation, reader);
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
    Batch last = batchOf(&pending, reader);
    FindFile::handOver(this);
    QMetaObject::invokeMethod(
        this,
        [this, batch = std::move(last), count, generation, leftOut] {
            arrive(batch, count, true, generation, leftOut);
        },
        Qt::QueuedConnection);
}

// Runs on the worker thread: the entries as they go to this object's thread.
FolderCollector::Batch FolderCollector::batchOf(QVariantList* pending, TagCacheReader* reader)
{
    Batch batch;
    if (!reader) {
        batch.entries = std::move(*pending);
        pending->clear();
        return batch;
    }
    batch.files.resize(pending->size());
    for (qsizetype i = 0; i < pending->size(); ++i)
        batch.files[i].path = pending->at(i).toMap().value(PathKey).toString();
    pending->clear();
    reader->label(&batch.files);
    return batch;
}

// Runs on the worker thread: hands the pending entries to this object's thread.
void FolderCollector::deliver(QVariantList* pending, int count, quint64 generation, TagCacheReader* reader)
{
    // Looked up before waiting for room: the receiver takes the batch before this one meanwhile.
    Batch next = batchOf(pending, reader);
    m_room.acquire();
    if (m_stop)
        return;
    FindFile::handOver(this);
    QMetaObject::invokeMethod(
        this, [this, batch = std::move(next), count, generation] { arrive(batch, count, false, generation); },
        Qt::QueuedConnection);
    if (BatchHook hook = s_batchHook.load())
        hook(this);
}

void FolderCollector::arrive(const Batch& batch, int count, bool last, quint64 generation, int leftOut)
{
    FindFile::takeOver(this);
    if (generation != m_generation)
        return;
    if (!last)
        m_room.release();
    // A receiver may start another collection from its slot: nothing of this one follows then.
    if (!batch.entries.isEmpty() || !batch.files.isEmpty()) {
        if (batch.files.isEmpty())
            Q_EMIT this->batch(batch.entries);
        else
            Q_EMIT tracks(batch.files);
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
