#pragma once

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "player/folderwatcher.h"
#include "player/playqueue.h"
#include "player/tracklistmodel.h"

class FolderCollector;
class QTimer;

// Fills the player's list from the chosen folders: the background collection's batches go
// straight into the list model (each file once, however many chosen folders reach it), and
// the rows that the tag cache cannot label go to the metadata resolver, whose reports label
// them in the model. The resolver is the scene's: obtained from the bridge's
// trackMetaDataResolver() on first need, fed with enqueue() and abort(), heard through its
// trackMetaDataResolved() signal. What plays is not decided here: the owner hears when a
// list is about to replace the rows and when rows arrive, and acts on its current track.
class LibraryFeed : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TrackListModel* model READ model WRITE setModel NOTIFY modelChanged)
    // The scene bridge (ApplicationUI or a stand-in); nothing is collected without one.
    Q_PROPERTY(QObject* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    // The metadata resolver; taken from the bridge on first need unless one is set.
    Q_PROPERTY(QObject* resolver READ resolver WRITE setResolver NOTIFY resolverChanged)
    Q_PROPERTY(QStringList folders READ folders WRITE setFolders NOTIFY foldersChanged)
    Q_PROPERTY(QStringList endings READ endings WRITE setEndings NOTIFY endingsChanged)
    Q_PROPERTY(bool collecting READ collecting NOTIFY collectingChanged)
    // Rows the running (or last) collection has brought so far.
    Q_PROPERTY(int collectedCount READ collectedCount NOTIFY collectedCountChanged)
    // The row whose labels are on show as the current track: its labelling is told.
    Q_PROPERTY(int currentRow READ currentRow WRITE setCurrentRow NOTIFY currentRowChanged)
    // Messages of a second start that follow each other within this many ms are one hand-over.
    Q_PROPERTY(int handOverGap READ handOverGap WRITE setHandOverGap NOTIFY handOverGapChanged)
    // The chosen folders are watched and the list follows what happens in them on disk (on by
    // default); off, it changes only when they are reloaded.
    Q_PROPERTY(bool liveFolders READ liveFolders WRITE setLiveFolders NOTIFY liveFoldersChanged)
    // The folders are being watched now: live folders on, and the kernel gave the watches.
    Q_PROPERTY(bool watching READ watching NOTIFY watchingChanged)
    // The play queue, when set: changes on disk leave its current row and the track the engine
    // has taken to join where they are, and the track queued next follows the list.
    Q_PROPERTY(PlayQueue* queue READ queue WRITE setQueue NOTIFY queueChanged)
public:
    explicit LibraryFeed(QObject* parent = nullptr);
    ~LibraryFeed() override;

    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    QObject* bridge() const;
    void setBridge(QObject* bridge);
    QObject* resolver() const;
    void setResolver(QObject* resolver);
    QStringList folders() const;
    void setFolders(const QStringList& folders);
    QStringList endings() const;
    void setEndings(const QStringList& endings);
    bool collecting() const;
    int collectedCount() const;
    int currentRow() const;
    void setCurrentRow(int row);
    int handOverGap() const;
    void setHandOverGap(int ms);

    // The folders become the chosen ones and are collected.
    Q_INVOKABLE void chooseFolders(const QStringList& paths);
    // Adds a folder unless the chosen ones already hold all of it (folderCovered() then).
    // Returns whether it was added.
    Q_INVOKABLE bool addFolder(const QString& path);
    // Whether the chosen folders hold everything under path: it is one of them or lies inside
    // one, as given or with its links resolved. Decided by the paths alone, never by a walk.
    Q_INVOKABLE bool coversFolder(const QString& path) const;
    Q_INVOKABLE void removeFolder(const QString& path);
    // Collects the chosen folders again; a collection running is replaced. The list on show
    // stays until the first rows of the new one arrive.
    Q_INVOKABLE void reload();
    // Stops the running collection; the rows so far stay.
    Q_INVOKABLE void cancel();
    // A list given whole (a play list) replaces the rows; a collection running stops. With
    // playOn, a track that plays goes on into the new list (see PlayerSession).
    Q_INVOKABLE void replaceRows(const QJSValue& rows);
    void replaceRows(const QVariantList& rows, bool playOn = false);
    // One file at the end of the list (a search hit, a file opened); while the folders are
    // collected it stays, and the collection does not list it again. Returns its row.
    Q_INVOKABLE int appendTrack(const QString& path, const QString& name);
    // A file picked from outside the list (a search hit): the row that already holds it, as
    // given or through its links, or a new one at the end. Returns the row.
    Q_INVOKABLE int addTrack(const QString& path, const QString& name);
    // The first row that holds the file, as given or with its links resolved, or -1.
    Q_INVOKABLE int indexOfFile(const QString& path) const;
    // The first row under the folder, as given or with its links resolved, or -1: where the
    // folder's own tracks start, found in the list instead of walking the folder again.
    Q_INVOKABLE int firstRowUnder(const QString& folder) const;

    // What the user handed the program (paths or file URLs, from a file manager, the command
    // line or a second start): a folder joins the chosen ones, audio files are added, a play
    // list is opened; the first of them plays. Anything else is refused (cannotOpen()). The
    // folders join first; the rest waits until their tracks are collected, and so does
    // whatever is handed over meanwhile, after it in order.
    Q_INVOKABLE void openItems(const QVariantList& items);
    // One message of a second start: it joins the hand-over of the messages just before it,
    // whose first item plays.
    Q_INVOKABLE void openHandedOver(const QVariantList& items);
    // Hands every unlabelled row to the resolver afresh (after rows moved or went).
    Q_INVOKABLE void resolvePending();
    // The resolver drops what it was asked; reports still on their way are not awaited.
    Q_INVOKABLE void abortResolving();

    // The path as the collection names what it finds there (links resolved), or "".
    Q_INVOKABLE QString canonicalPath(const QString& path) const;
    // The file's canonical path, or the path itself where there is none (or it is a URL).
    Q_INVOKABLE QString canonicalFile(const QString& path) const;
    // The first of count rows from first that holds path, or -1.
    Q_INVOKABLE int rowIn(const QString& path, int first, int count) const;
    // "." and ".." steps taken out of an absolute path, and a trailing "/".
    static QString normalised(const QString& path);

    bool liveFolders() const;
    void setLiveFolders(bool on);
    bool watching() const;
    PlayQueue* queue() const;
    void setQueue(PlayQueue* queue);
    // The watcher of the chosen folders (for tests and benchmarks).
    FolderWatcher* folderWatcher() const;
    // Changes on disk waiting to be put in the list.
    int pendingDiskChanges() const;

public Q_SLOTS:
    // A report of the resolver: labels the row it names, if the list still holds it there.
    void onTrackMetaDataResolved(int index, const QString& path, const QVariant& meta_data);

Q_SIGNALS:
    void modelChanged();
    void bridgeChanged();
    void resolverChanged();
    void foldersChanged();
    void endingsChanged();
    void collectingChanged();
    void collectedCountChanged();
    void currentRowChanged();
    void handOverGapChanged();
    // addFolder() of a folder the chosen ones hold already.
    void folderCovered(const QString& path);
    // The first rows of a new collection (or its end, when it found none) are about to
    // replace the list: still the old rows, for the owner to note its current track.
    void collectionReplacing();
    // Rows of the collection are in the list and with the resolver.
    void rowsArrived(int first, int count);
    // The collection has ended after count entries; the list it brought is the saved one.
    void collectionEnded(int count);
    // The collection was stopped before its end (cancel(), or a list given whole).
    void collectionCancelled();
    void namesLeftOut(int count);
    // A list given whole is about to replace the rows, and has replaced them; playOn: what
    // plays may go on into it.
    void rowsReplacing(bool playOn);
    void rowsReplaced(bool playOn);
    // The resolver labelled the current row.
    void currentLabelled();
    // A track was appended on its own (appendTrack(), addTrack()).
    void trackAppended(int row);
    // Items opened from outside: the row to play; a play list to open, which counts as opened
    // when the rows are replaced meanwhile; an item that is no folder, track or play list.
    void playRequested(int row);
    void listRequested(const QString& path);
    void cannotOpen(const QString& item);
    void liveFoldersChanged();
    // A watched folder went away (moved off, its card pulled): its tracks are kept, marked.
    // Told once for the folder, not for each of its rows.
    void folderAway(const QString& folder, int tracks);
    void watchingChanged();
    void queueChanged();
    // The list took in changes made to the chosen folders on disk.
    void diskChangesApplied();

private:
    struct Item
    {
        QString text;  // as handed over
        QString given; // the path it names, as given
        QString path;  // the same, normalised when absolute
    };

    void openAll(const QVariantList& items, bool joinsLast);
    void finishOpening(const QVector<Item>& items);
    int openItem(const QString& path);
    bool openList(const QString& path);
    bool dirExists(const QString& path) const;
    bool playingOn() const;
    QVariant askBridge(const char* method, const QVariantList& arguments) const;

    struct Batch
    {
        int first;
        int count;
    };

    void collect();
    void onTracks(const QVector<CollectedFile>& files);
    void onFinished(int count);
    void replaceForCollection();
    void beginReplacingRows();
    void endReplacingRows();
    void appendRows(const QVector<CollectedFile>& files);
    void connectResolver();
    void forgetReports();
    int batchRow(int index, const QString& path);
    QVariant withLength(const QVariant& labels) const;
    void setCollecting(bool on);
    void setCollectedCount(int count);

    // ---- live folders
    void connectLiveFolders();
    void rewatch();
    void setWatching(bool on);
    void onDiskChanged(const FolderWatcher::Changes& changes);
    void applyDiskStep();
    void applyChanges(const FolderWatcher::Changes& changes);
    void applyRenamed(const QString& from, const QString& to);
    void applyRescanned(const QList<int>& rows, const QStringList& files, QStringList* added);
    QHash<QString, QList<int>> rowsUnderEach(const QStringList& folders) const;
    void takeOut(const QList<int>& rows);
    void markMissing(int row, bool missing);
    void readAgain(int row);
    bool changedSinceRead(const QString& path) const;
    void insertFiles(QStringList paths);
    int placeOf(const QString& path, int skipFirst = -1, int skipLast = -1) const;
    void moveToPlace(int first, int last);
    bool isProtected(int row) const;
    QList<int> rowsUnder(const QString& folder) const;
    void followQueue();

    FolderCollector* m_collector;
    QPointer<TrackListModel> m_model;
    QPointer<QObject> m_bridge;
    QPointer<QObject> m_resolver;
    QStringList m_folders;
    QStringList m_endings;
    bool m_collecting = false;
    int m_collectedCount = 0;
    int m_currentRow = -1;
    // The old list stays on show until the first rows of the new one arrive.
    bool m_replaces = false;
    // Paths come canonical: a file that overlapping folders (or links) reach twice is one row.
    QSet<QString> m_seen;
    // Collected batches handed to the resolver, oldest first: it numbers each batch from 0
    // and reports its files in order.
    QVector<Batch> m_batches;
    // Tracks appended one by one while a list was being resolved: path -> row.
    QHash<QString, int> m_appended;
    // Items opened from outside that wait for the collection their folders started.
    QVector<Item> m_openWhenCollected;
    int m_handOverGap = 2000;
    qint64 m_lastHandOver = 0;
    // The first item of the running hand-over has played.
    bool m_handOverPlayed = false;
    // Counts lists given whole: a play list asked for has opened when it moved on.
    int m_replacements = 0;

    FolderWatcher* m_watcher;
    QTimer* m_rewatchTimer;
    QTimer* m_diskTimer;
    QPointer<PlayQueue> m_queue;
    bool m_live = true;
    bool m_watching = false;
    // The rows are the chosen folders' (not a play list's): files that appear join them.
    bool m_listFromFolders = true;
    // The chosen folders, canonical, in their order: where a new file's place is found.
    QStringList m_roots;
    // Changes on disk not in the list yet, oldest first, and files waiting for their rows.
    QVector<FolderWatcher::Changes> m_diskChanges;
    QStringList m_filesToInsert;
    // Files whose tags the resolver was asked for because they changed on disk.
    QSet<QString> m_readAgain;
};
