#pragma once

#include "player/tagcachereader.h"

#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <atomic>

class QThread;

// The recursive collection of files for the scene, on a worker thread at low priority: the
// same walk, order, filter and log lines as the synchronous collection, handed over in
// batches of entry maps as the walk goes. One collection at a time per object; a new one,
// or the object's end, stops and joins the one running.
class FolderCollector : public QObject
{
    Q_OBJECT
public:
    // Entries per batch at most; a batch also goes when it has waited BatchMilliseconds.
    static constexpr int BatchSize = 256;
    static constexpr int BatchMilliseconds = 50;
    // Batches handed over that this object's thread has not taken yet, at most: the walk waits
    // for a slower receiver, whose event loop then takes one batch per pass, never a flood.
    static constexpr int BatchesAhead = 1;

    explicit FolderCollector(QObject* parent = nullptr);
    ~FolderCollector() override;

    // For tests: called on the worker thread right after each batch has been handed over,
    // so that a test can hold a walk at a known point.
    using BatchHook = void (*)(FolderCollector* collector);
    static void setBatchHook(BatchHook hook);
    // Whether the running walk has been asked to stop; any thread may ask.
    bool stopRequested() const;

    // The path as the collection names what it finds there: absolute, every link resolved;
    // empty where nothing is. A look at the path itself, never a walk below it.
    Q_INVOKABLE QString canonicalPath(const QString& path) const;

    // The same collection for the player's list: the files come as tracks() instead of batch(),
    // each looked up in the tag cache of the database file cache_file (none for "") on the
    // worker, so that the receiver only puts them in its list.
    void collectTracks(const QStringList& path_list, const QStringList& file_ends_filter,
                       const QString& cache_file);

public Q_SLOTS:
    // Starts collecting below every path of path_list in turn, replacing this object's
    // previous collection; nothing of that one arrives after this call.
    void collect(const QStringList& path_list, const QStringList& file_ends_filter);
    // Stops the running collection, if any, and waits for its worker.
    void cancel();

Q_SIGNALS:
    // The next entries, in the order of the walk; on this object's thread.
    void batch(const QVariantList& entries);
    // The next files of collectTracks(), in the order of the walk; on this object's thread.
    void tracks(const QVector<CollectedFile>& files);
    // Entries collected so far by the current collection.
    void progress(int count);
    // The current collection has ended after count entries.
    void finished(int count);
    // Right after finished, when the collection left out folders or files (those that pass the
    // ending filter) because their names are not UTF-8: how many. A folder counts once.
    void namesLeftOut(int count);

private:
    // What a walk hands over: entry maps, or files looked up in a tag cache.
    struct Batch
    {
        QVariantList entries;
        QVector<CollectedFile> files;
    };

    void start(const QStringList& path_list, const QStringList& file_ends_filter, bool tracks,
               const QString& cache_file);
    // reader: null for entry maps; else the files are looked up with it (when it is open).
    void walk(const QStringList& path_list, const QStringList& file_ends_filter, quint64 generation,
              TagCacheReader* reader);
    void deliver(QVariantList* pending, int count, quint64 generation, TagCacheReader* reader);
    static Batch batchOf(QVariantList* pending, TagCacheReader* reader);
    void arrive(const Batch& batch, int count, bool last, quint64 generation, int leftOut = 0);

    static std::atomic<BatchHook> s_batchHook;

    QThread* m_worker = nullptr;
    // Set by this object's thread, read by the walk after every entry.
    std::atomic<bool> m_stop{false};
    // Room for batches ahead of the receiver; the walk takes one per batch, arrival gives it back.
    QSemaphore m_room{BatchesAhead};
    // Counts collections; batches of an earlier one are dropped on arrival.
    quint64 m_generation = 0;
};
