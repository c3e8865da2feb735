#pragma once

#include "player/librarydatabase.h"
#include "player/tagcachereader.h"
#include "player/tracksorter.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QJSValue>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <memory>
#include <optional>

class QTimer;
class TrackMetaDataResolver;

// The player's list for the scene: rows held compactly here, with the calls of a ListModel
// and what a long list needs besides (bulk replacement, search, path look-up). Every change
// is written through to the library database in small transactions, one step per event-loop
// turn; new rows whose file is unchanged since its tags were cached are labelled at once.
class TrackListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The order the rows are shown (and played) in: a TrackSorter::Key. The list keeps its own
    // order (the folders', with moves by hand) beside it, and shows it again for FolderOrder.
    Q_PROPERTY(int sortKey READ sortKey WRITE setSortKey NOTIFY sortKeyChanged)
    // A sort is due or being worked out: the rows are not in sortKey's order yet.
    Q_PROPERTY(bool sorting READ sorting NOTIFY sortingChanged)
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        NameRole,
        TitleRole,
        ArtistRole,
        AlbumRole,
        TrackNumberRole,
        ResolvedRole,
        FailureRole,
        // How long the track lasts in ms, once its tags were read; 0 while unknown.
        DurationRole,
        // How far the track's loudness is known: LibraryDatabase::Loudness::State (0: not yet).
        LoudnessRole
    };
    Q_ENUM(Role)

    // Gap between the order keys of neighbouring rows when a list is written afresh; rows
    // inserted or moved take a key between their neighbours.
    static constexpr qint64 OrderGap = qint64(1) << 32;
    // Changes written to the database per event-loop turn, at most.
    static constexpr int WriteStep = 2000;
    // Labels reported by the resolver wait this long for more to share their transaction
    // (other changes are written on the next turn).
    static constexpr int LabelWriteMilliseconds = 200;
    // Rows read back from the database per step: one step at once, then on each later turn of
    // the event loop as many steps as LoadMilliseconds allow.
    static constexpr int LoadStep = 2000;
    // How long a write that failed (a full device) waits before it is tried again, in ms.
    static constexpr int RetryInterval = 2000;
    static constexpr int LoadMilliseconds = 25;
    // Lists of this many rows and more are sorted on a worker thread; shorter ones at once.
    static constexpr int SortInBackgroundFrom = 5000;
    // Rows labelled or added while the list is sorted find their places together, this long
    // after the last of them.
    static constexpr int ResortMilliseconds = 1000;
    static constexpr int ResortLatestMilliseconds = 5000;
    // Rows whose sort keys are copied for the worker per turn of the event loop.
    static constexpr int SortCopyStep = 10000;

    explicit TrackListModel(QObject* parent = nullptr);
    ~TrackListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const;

    int sortKey() const;
    void setSortKey(int key);
    bool sorting() const;
    // Whether the rows of a folder stay together in the order shown (the header rows need it).
    Q_INVOKABLE bool keepsFoldersTogether() const;

    // Opens the database (data/library.db under the current directory when file is empty).
    // Returns "" when it opened as it was, "corrupt" or "newer" when a file was moved aside,
    // "unavailable" when the list can only be kept in memory, "busy" when another process
    // keeps the database (the list is then kept in memory too, and the other one's left alone),
    // "full" when its device has no room to open it (in memory too; the file is left whole).
    Q_INVOKABLE QString open(const QString& file = QString());
    // The database the list is written to, or null.
    LibraryDatabase* database() const;
    Q_INVOKABLE bool isOpen() const;
    // Whether the database holds a list (an empty one counts); load() puts it in the model.
    Q_INVOKABLE bool hasStoredList() const;
    // Reads the stored list in, LoadStep rows now and some steps on each later turn of the
    // event loop, so that a long list holds nothing up. True when all rows are in; otherwise
    // loaded() follows. Any change to the rows first reads the rest at once.
    Q_INVOKABLE bool load();
    Q_INVOKABLE void finishLoading();
    bool loading() const;
    // {currentIndex, currentPath, position} as last saved.
    Q_INVOKABLE QVariantMap storedState() const;
    Q_INVOKABLE void saveState(int current_index, const QString& current_path, double position);
    // The shuffled play order kept beside the list (rows of it; empty for none). It is kept by
    // the rows' places in the list's own order, so that it outlasts a change of sort.
    QList<int> storedOrder() const;
    void saveOrder(const QList<int>& rows);
    // The tracks queued to play next, kept beside the list (paths, in their order).
    QStringList storedUpNext() const;
    void saveUpNext(const QStringList& paths);
    // Writes every pending change now (at quit); false when some could not be written (they
    // are kept, and tried again later while the model lives).
    Q_INVOKABLE bool flush();
    // Changes not yet written.
    Q_INVOKABLE int pendingChanges() const;
    // Rows whose tags were read (or found unreadable).
    Q_INVOKABLE int labelledCount() const;

    // ListModel's calls. get() hands out a live view of the row at that index.
    Q_INVOKABLE QObject* get(int index);
    Q_INVOKABLE void set(int index, const QVariantMap& values);
    using QObject::setProperty;
    Q_INVOKABLE void setProperty(int index, const QString& property, const QVariant& value);
    // A row (an object) or an array of rows; a row needs "path", the rest is optional.
    Q_INVOKABLE void append(const QJSValue& rows);
    Q_INVOKABLE void insert(int index, const QJSValue& rows);
    // The same for variant maps.
    void append(const QVariant& rows);
    // Rows for files named as their paths end (a collection's), in one step. Returns the row
    // of the first of them: the end of the list, or the next row compared while a collected
    // list is matched against the one on show (see startCollectedList()).
    int appendFiles(const QStringList& paths);
    // The same for files a collection looked up in the tag cache already: those it found there
    // come labelled, those it could not look up are looked up here.
    int appendCollected(const QVector<CollectedFile>& files);
    void insert(int index, const QVariant& rows);
    Q_INVOKABLE void remove(int index, int count = 1);
    // While the list is sorted, a move changes the order shown and played until the next sort,
    // never the list's own order.
    Q_INVOKABLE void move(int from, int to, int count = 1);
    Q_INVOKABLE void clear();

    // Empties the list for one that comes in parts (appended as they arrive): its rows are
    // written as they come, but the saved list stays the one before until commitList(), so
    // that a kill meanwhile never leaves part of a list saved. A stored list that load() is
    // still reading is not read further (and loaded() does not follow).
    Q_INVOKABLE void startList();
    Q_INVOKABLE void commitList();
    // startList() for a collection that may bring the list on show once more (a reload): the
    // rows stay while appendFiles() brings the same paths in the same order, each relabelled in
    // place where the tag cache now says otherwise, and nothing is written but what changed; a
    // stored list still being read back is read on as far as the comparison needs. The first
    // row that differs, a list that ends shorter or longer, or any other change to the rows
    // meanwhile, ends the comparison: the rows from there on go, and the rest comes as after
    // startList(). A list started and not committed yet is not compared: startList() then.
    Q_INVOKABLE void startCollectedList();
    // The collected list will not be completed (its collection was stopped): while it still
    // matched, the rows on show simply stay the list, as they are saved. Otherwise nothing
    // changes: the rows so far stay, and the saved list is still the one before.
    Q_INVOKABLE void abandonList();
    // Notes that a new list is on its way (written in turn with the other changes): until
    // one is committed, listUnfinished() tells a later start that the saved list is stale.
    // The tags read so far are cached at once, for the collection to find them there.
    Q_INVOKABLE void expectList();
    Q_INVOKABLE bool listUnfinished() const;
    // Replaces every row at once.
    Q_INVOKABLE void setRows(const QJSValue& rows);
    void setRows(const QVariantList& rows);
    // Every row as a map, in order.
    Q_INVOKABLE QVariantList rows() const;
    Q_INVOKABLE QString pathAt(int index) const;
    Q_INVOKABLE QVariant valueAt(int index, const QString& property) const;
    // The first row holding path, or -1.
    Q_INVOKABLE int indexOfPath(const QString& path) const;
    // The first row whose path lies below one of the folders (absolute, without a trailing
    // "/" but for the root), or -1.
    Q_INVOKABLE int indexUnder(const QStringList& folders) const;
    // The rows whose title, artist, album or name hold every word of text, ignoring case
    // and accents; at most limit, in order.
    Q_INVOKABLE QVariantList findRows(const QString& text, int limit) const;
    // What the metadata resolver is given: every row as an entry map, the labelled ones
    // with the type "resolved" so that reported indices stay the rows'; empty when every
    // row is labelled.
    Q_INVOKABLE QVariantList resolverBatch() const;
    // The same for count rows from first (to the end for -1), numbered from 0.
    QVariantList resolverBatch(int first, int count) const;
    // Hands the resolver's enqueue() the entries of count rows from first (all rows by
    // default), numbered from 0 as resolverBatch(); false when all of them are labelled.
    Q_INVOKABLE bool enqueueUnresolved(QObject* resolver, int first = 0, int count = -1) const;
    // The resolver's report for the row: its labels (none for an invalid meta_data), and the
    // same in the tag cache for as long as the file stays as it is. A report that only says
    // the resolver's watchdog ran out is not cached: the file is read again once in the
    // background when the resolver has nothing else to do, and at the next start or reload.
    Q_INVOKABLE void setLabels(int index, const QVariant& meta_data);
    // The length the player or the loudness measuring found for a file by decoding it, in ms.
    // Where it differs from the row's by DurationTolerance or more (a VBR MP3 without a header
    // stating its length, which the tag reader only estimates), the first row holding the
    // file takes it, and the tag cache too while the file stays as it was cached.
    Q_INVOKABLE void learnDuration(const QString& path, qint64 ms);
    static constexpr int DurationTolerance = 1000;
    // What the loudness scanner knows of the row's track (a LibraryDatabase::Loudness::State);
    // shown only, never written to the list.
    void setLoudness(int index, int state);
    // A file, or a folder of files, renamed on disk: the rows below from keep their labels,
    // their mark and their loudness under the new paths, and so does the tag cache (a renamed
    // file keeps its entry as long as its size and modification time stay). Returns how many
    // rows changed.
    int renameFiles(const QString& from, const QString& to);

Q_SIGNALS:
    void countChanged();
    void sortKeyChanged();
    void sortingChanged();
    // The rows changed places all at once (a sort): newRows[old] is each row's new place. Sent
    // between the layout's change and its announcement, so that what keeps rows by their
    // places is in line before the views ask.
    void reordered(const QList<int>& newRows);
    // The last rows of a stored list that load() did not read at once are in.
    void loaded();
    // The database was found damaged after it had opened: the rows are gone, the file was
    // moved aside and kind is "corrupt" (a fresh one is in use) or "unavailable" (none is).
    void databaseLost(const QString& kind);
    // Changes could not be written: reason is "full" (no space left) or "error". Told once
    // until a write succeeds again; nothing is dropped, the writes are tried again later, and
    // the saved list stays the one before until the new one is written whole.
    void saveFailed(const QString& reason);

private:
    struct Row
    {
        qint64 ord = 0;
        QString path;
        QString name; // null when it is the file name of path
        LibraryDatabase::Labels labels;
        QString failure;
        bool resolved = false;
        qint8 loudness = 0;
        // How often in a row its reading ran out of time; the tags are not known then.
        quint8 timeouts = 0;
    };

    static QString fileNameOf(const QString& path);
    QString nameOf(const Row& row) const;
    Row makeRow(const QVariantMap& map) const;
    Row makeRow(const QJSValue& object) const;
    QVector<Row> makeRows(const QVariant& rows);
    QVector<Row> makeRows(const QJSValue& rows);
    void writeCache();
    void labelFromCache(QVector<Row>* rows);
    void cacheLabels(const Row& row);
    void cacheDuration(const Row& row);
    void retryTimedOut();
    void pruneCacheStep();
    void replaceRows(QVector<Row> rows);
    bool canInsertAt(int index);
    void loadStep();
    // One step of the stored list while a collected one is compared with it.
    void loadMore();
    bool matchRow(const Row& fresh);
    void stopMatching();
    void dropDamagedList();
    QVariant value(const Row& row, int role) const;
    bool setValue(Row* row, int role, const QVariant& value);
    void insertRows(int index, QVector<Row> rows);
    void rewrite();
    void queue(LibraryDatabase::Change::Kind kind, const Row& row, qint64 to = 0, int delay_ms = 0);
    // The next write step in delay_ms at the latest.
    void scheduleWrite(int delay_ms = 0);
    void writeStep();
    void purgeStep();
    void writeFailed();
    void writeSucceeded();
    bool inRange(int index) const;
    // Sorting: the wanted order is worked out (now, or on a worker for a long list) and put in
    // place once it comes back, unless the rows changed meanwhile.
    void sortSoon(int delay_ms = 0);
    void startSort();
    struct SortJob
    {
        QVector<TrackSorter::Item> items;
        QVector<int> order;
    };
    TrackSorter::Item sortItem(const Row& row) const;
    void copySortItems(SortJob* job, int count) const;
    void copySortStep(const std::shared_ptr<SortJob>& job, quint64 request, int key);
    void takeOrder(quint64 request, int key, const QVector<int>& order);
    void arrange(const QVector<int>& order, int key);
    void arrangeOwnOrder();
    void setSortingState();
    void rowsRearranged();
    void labelsChanged();
    QVector<qint64> ordsInOwnOrder() const;
    void noteInserted(int index, const QVector<Row>& rows);
    bool writeUnsaved();
    void ordsAround(int index, int n, qint64* before, qint64* after) const;

    QVector<Row> m_rows;
    // Path -> its first row; emptied whenever rows come, go or move.
    mutable QHash<QString, int> m_firstRows;
    LibraryDatabase* m_database = nullptr;
    QTimer* m_writeTimer;
    QTimer* m_loadTimer;
    bool m_loading = false;
    // The ord of the last row read in while loading.
    qint64 m_loadAfter = 0;
    QVector<LibraryDatabase::Change> m_pending;
    // The generation of the list in the model; committed once its rows are written.
    qint64 m_generation = 0;
    bool m_purge = false;
    // A list started with startList() and not committed yet.
    bool m_holding = false;
    // A collected list is compared with the one on show (startCollectedList()): the rows
    // before m_matched are its first ones already, in place.
    bool m_matching = false;
    int m_matched = 0;
    // The resolver that rows were last handed to: it tells a time-out from a definite answer.
    mutable QPointer<TrackMetaDataResolver> m_resolver;
    // Rows timed out once wait for the resolver to run out of work, to be read once more.
    QTimer* m_retryTimer;
    bool m_retryDue = false;
    // After a collection, the tag cache is walked a step at a time and what it holds for
    // files the list no longer holds is dropped; the path where the next step starts.
    QTimer* m_pruneTimer;
    bool m_pruning = false;
    QString m_pruneAfter;
    // The last write failed: the next one waits RetryInterval, and the failure was told.
    bool m_failing = false;
    // The queue and the shuffled order when their last write failed (tried again).
    std::optional<QStringList> m_unsavedUpNext;
    std::optional<QList<int>> m_unsavedOrder;
    // The order wanted, and the one the rows are in (FolderOrder: the list's own).
    int m_sortKey = TrackSorter::FolderOrder;
    int m_shownKey = TrackSorter::FolderOrder;
    // Rows were labelled or added since the rows were sorted.
    bool m_sortStale = false;
    QElapsedTimer m_staleSince;
    QTimer* m_sortTimer;
    // Goes up whenever rows come, go or move: a sort worked out before is of no use then.
    quint64 m_layoutRevision = 0;
    // The sort on its way back from the worker (0 for none), and the revision it was made for.
    quint64 m_sortRequest = 0;
    quint64 m_sortRevision = 0;
    bool m_sorting = false;
};
