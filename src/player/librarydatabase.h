#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;
class QThread;

// The player's list, its current track and the tag cache, kept in one SQLite file in the
// sandbox's data folder. Every call is one transaction; a kill at any moment leaves the last
// committed state. A file that is damaged or from a newer program is moved aside, never deleted.
// One process keeps the file at a time (see open()); another one finds it Busy.
class LibraryDatabase : public QObject
{
    Q_OBJECT
public:
    // 2: the tag cache keeps each file's change time (st_ctime) beside its size and mtime.
    // 3: the list and the tag cache keep each track's duration.
    // 4: the tag cache keeps each file's measured loudness and peak.
    static constexpr int SchemaVersion = 4;

    // What open() found.
    enum class Opened {
        Fresh,           // a usable database (new or existing)
        MovedAside,      // the file was damaged and was moved aside; a new one is in use
        NewerMovedAside, // the file came from a newer program and was moved aside
        Unavailable,     // no database can be kept (the folder cannot be written): the list lives in memory
        Busy,            // another process keeps this file: nothing of it is touched here
        Full             // the device has no room to open the file: it is left as it is
    };
    Q_ENUM(Opened)

    struct Labels
    {
        QString title;
        QString artist;
        QString album;
        int track = 0;
        // How long the track lasts, in ms; 0 when unknown.
        int duration = 0;
        bool operator==(const Labels& other) const
        {
            return title == other.title && artist == other.artist && album == other.album &&
                   track == other.track && duration == other.duration;
        }
    };

    // What the loudness analysis found for a file, kept with its labels in the tag cache.
    struct Loudness
    {
        enum State {
            Unknown = 0,  // not analysed yet
            Measured = 1, // loudness (LUFS), true peak (linear) and length (s) hold
            Tagged = 2,   // the file carries gain tags of its own: not measured
            Failed = 3    // it did not decode
        };
        int state = Unknown;
        double loudness = 0;
        double peak = 0;
        double seconds = 0;
    };

    // One row of the list; ord places it (rows are read in ascending ord).
    struct Row
    {
        qint64 ord = 0;
        QString path;
        QString name;
        Labels labels;
        bool resolved = false;
    };

    struct State
    {
        int currentIndex = -1;
        QString currentPath;
        qint64 position = 0;
    };

    // One queued change of the list or the cache; see apply().
    struct Change
    {
        // Expect: a list of this generation or later is on its way (see listUnfinished()).
        enum Kind { Insert, Update, Delete, Move, Commit, Purge, CacheTags, Expect };
        Kind kind = Insert;
        qint64 generation = 0;
        Row row;          // Insert, Update (labels, resolved), Delete and Move (row.ord: where it was)
        qint64 to = 0;    // Move: the new ord
        qint64 size = -1; // CacheTags: the file's size and modification time (ms since the epoch)
        qint64 mtime = 0;
        qint64 ctime = -1; // CacheTags: the file's change time (ns since the epoch)
    };

    explicit LibraryDatabase(const QString& file_path, QObject* parent = nullptr);
    ~LibraryDatabase() override;

    // The default file: data/library.db under the current directory.
    static QString defaultPath();

    // When the full check of the file's pages runs: before open() returns, or on a worker
    // thread (it reads the whole file), damaged() following when it fails.
    enum class Check { Now, Later };
    Opened open(Check when = Check::Now);
    // Moves the open file aside as damaged and opens a fresh one in its place.
    bool replaceDamaged();
    bool isOpen() const;
    QString filePath() const;
    // Where open() moved a bad file, or empty.
    QString movedTo() const;

    // The list as last committed: its generation and its rows in order.
    qint64 generation() const;
    QVector<Row> rows() const;
    // At most limit rows (all for -1) of a generation whose ord follows after, in order.
    QVector<Row> rows(qint64 generation, qint64 after, int limit) const;
    // Whether a list was ever committed (an empty list counts).
    bool hasList() const;
    // Whether a list was expected and none was committed since: the committed one is no
    // longer the one asked for.
    bool listUnfinished() const;

    // Why the last apply() or saveState() failed.
    enum class Failure {
        None,
        Full, // no space left on the device, or the file's size limit reached
        Other
    };
    Q_ENUM(Failure)
    Failure lastFailure() const;
    // Leaves the file room for that many more pages (-1: no cap), as a nearly full device
    // would: for tests.
    bool limitRoomForTesting(int pages);

    // Applies the changes in order in one transaction; false (and nothing applied) on failure.
    // A list is replaced by inserting its rows under a new generation, in as many calls as
    // suit, then committing that generation; a kill before the commit leaves the old list.
    // Purge drops up to row.ord rows of other generations than the committed one.
    bool apply(const QVector<Change>& changes);
    // Whether rows of other generations than the committed one are left.
    bool hasStaleRows() const;

    State state() const;
    bool saveState(const State& state);
    // The shuffled play order kept with the list, as rows of it in play order; empty when
    // none was kept. Written in one transaction like the list: a kill leaves the old one.
    QList<int> playOrder() const;
    bool savePlayOrder(const QList<int>& rows);
    // The tracks queued to play next, as paths in their order; kept beside the list in one
    // statement, so a kill leaves the queue as it was before or after a change.
    QStringList upNext() const;
    bool saveUpNext(const QStringList& paths);

    // What the cache holds for a file; size is -1 when it holds nothing. A row cached before
    // change times were kept has the ctime -1, which no file has: it is read again once.
    struct Cached
    {
        qint64 size = -1;
        qint64 mtime = 0;
        qint64 ctime = -1;
        Labels labels;
        Loudness loudness;
    };
    // What tells that a file is as it was when its tags were read: its size, modification time
    // (ms) and change time (ns). Tag editors may keep the size and set the modification time
    // back; nothing sets the change time back.
    struct Stamp
    {
        qint64 size = -1;
        qint64 mtime = 0;
        qint64 ctime = -1;
    };
    // The stamp of a regular file; false when there is none to look at.
    static bool stampOf(const QString& path, Stamp* stamp);
    // Whether what the cache holds was read from the file as it is now.
    static bool isFresh(const Cached& cached, const Stamp& stamp);
    // The query behind cachedFolder(), for a connection of another thread: prepared once, run
    // once per folder; false when it failed.
    static bool prepareFolderQuery(QSqlQuery* query);
    static bool runFolderQuery(QSqlQuery* query, const QString& folder, QHash<QString, Cached>* result);

    // The cached labels of a file, if its size, modification and change time are those cached.
    bool lookup(const QString& path, qint64 size, qint64 mtime, qint64 ctime, Labels* labels) const;
    // Everything cached for the files of one folder, by file name.
    QHash<QString, Cached> cachedFolder(const QString& folder) const;
    // At most limit paths of cached files that follow after (a path; empty for the first), in
    // the cache's order; for walking the whole cache a step at a time.
    QStringList cachedPaths(const QString& after, int limit) const;
    // Keeps what the loudness analysis found for a file whose cached size, modification and
    // change time are these (false, and nothing kept, where they are not: the file changed
    // since its tags were read, or they never were). Re-reading a changed file's tags forgets
    // its loudness, so that it is analysed again.
    bool storeLoudness(const QString& path, qint64 size, qint64 mtime, qint64 ctime,
                       const Loudness& loudness);
    // Drops what the cache holds for these files, in one transaction.
    bool dropCached(const QStringList& paths);
    // Moves what the cache holds for a renamed file, or for every file below a renamed folder,
    // to the new paths. A file given its new size and times (size -1 for none) takes the new
    // change time where size and modification time are those cached: a rename changes no tag.
    bool moveCached(const QString& from, const QString& to, qint64 size = -1, qint64 mtime = 0,
                    qint64 ctime = -1);
    static QString folderOf(const QString& path);
    static QString nameOf(const QString& path);

    // Where a folder's listening stopped: the track (its path, and its place among the
    // folder's rows then), the position in it, and when it was kept (ms since the epoch).
    struct ResumePoint
    {
        QString folder;
        QString track;
        QString title;
        int index = 0;
        qint64 position = 0;
        qint64 updated = 0;
        bool operator==(const ResumePoint& other) const
        {
            return folder == other.folder && track == other.track && title == other.title &&
                   index == other.index && position == other.position && updated == other.updated;
        }
    };
    // Every folder's point, by folder (a few rows: one per folder started and not finished).
    QHash<QString, ResumePoint> resumePoints() const;
    // Keeps one folder's point (replacing the one before) in one transaction.
    bool saveResumePoint(const ResumePoint& point);
    // Forgets the points of these folders, in one transaction.
    bool dropResumePoints(const QStringList& folders);

    // Empties the list, its state and the cache (for a fresh start).
    bool clear();

Q_SIGNALS:
    // The check that open() left for later found the file damaged.
    void damaged();

private:
    static QString quickCheck(const QSqlDatabase& db);
    static QString verdictOf(const QSqlError& error);
    void checkLater();
    void checkDone(const QString& verdict);
    bool openConnection();
    void closeConnection();
    QString check(bool full);
    bool createSchema();
    bool createTables();
    bool createResumeTable();
    bool migrate(int from);
    bool moveAside(const QString& reason);
    enum class Lock { Held, Busy, Failed };
    Lock lock();
    void unlock();
    void noteFailure(const QSqlError& error);
    bool exec(QSqlQuery& query) const;
    bool execText(const QString& text) const;

    QString m_filePath;
    // The cache look-up runs once per row: prepared once per connection.
    mutable std::unique_ptr<QSqlQuery> m_lookup;
    QString m_connection;
    QString m_movedTo;
    bool m_open = false;
    Failure m_failure = Failure::None;
    // An exclusive lock on this file beside the database (library.db.lock), held from open()
    // to the end of this object: one process keeps the list at a time. The kernel drops it
    // when the process dies.
    QString m_lockPath;
    QThread* m_checker = nullptr;
};
