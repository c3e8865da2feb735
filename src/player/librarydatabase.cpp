/*
 * Keeps a music player's list, its playing state, a cache of tags and loudness, and a resume point
 * per folder in one SQLite file. open() comes first: it takes a lock file, checks the database,
 * moves an unusable one aside and builds or migrates the tables; until it succeeds, reads give
 * empty or default results and writes give false. List rows carry a generation number, so that a
 * new list can be written beside the current one and made current by one change in apply(). The
 * full check can run on a worker thread with a connection of its own, which reports back through
 * damaged().
 */
#include "player/librarydatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <QtEndian>

#include <cstring>

#include <atomic>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Qt keeps its SQL connections in one registry for the whole process, by name, so two objects need
// different names: the first gets "library-1", the next "library-2".
std::atomic<int> connectionCounter{0};

// The keys of list_state. They are stored in the file: with a changed text, a value saved earlier
// under the old one would no longer be found.
const QString GenerationKey = QStringLiteral("generation");
const QString CurrentIndexKey = QStringLiteral("current_index");
const QString CurrentPathKey = QStringLiteral("current_path");
const QString PositionKey = QStringLiteral("position");
// The shuffled order as little-endian 32-bit rows: 400 kB for 100,000 rows, where their
// paths would take megabytes.
const QString PlayOrderKey = QStringLiteral("play_order");
// The tracks queued to play before the list goes on: their paths as a JSON array (a name may
// hold any character but "/" and NUL).
const QString UpNextKey = QStringLiteral("up_next");
// The generation that a list still being written is to have. listUnfinished() compares it with the
// current generation.
const QString ExpectedKey = QStringLiteral("expected");
// Starts a check's verdict when the file could not be checked, rather than found damaged.
const QString TroubleMark = QStringLiteral("trouble: ");

// Whether the folder's device is (nearly) full: SQLite reports a journal it cannot grow as an
// I/O error, not as a full disk.
bool deviceFull(const QString& folder)
{
    // Free space is counted in blocks open to ordinary users, in 64 bits. With blocks of 4096
    // bytes, 200 free ones make 819,200 bytes and count as full; 256 make exactly 1 MiB and do
    // not. When statvfs() itself fails, the device is not taken to be full.
    struct statvfs info;
    return ::statvfs(QFile::encodeName(folder).constData(), &info) == 0 &&
           qint64(info.f_bavail) * qint64(info.f_frsize) < 1024 * 1024;
}

} // namespace

// Touches nothing on disk: that starts with open(). The path is made absolute at once, so a later
// change of the working directory cannot lead to another file.
LibraryDatabase::LibraryDatabase(const QString& file_path, QObject* parent)
    : QObject(parent), m_filePath(QFileInfo(file_path).absoluteFilePath()),
      m_connection(QStringLiteral("library-%1").arg(++connectionCounter))
{}

LibraryDatabase::~LibraryDatabase()
{
    // The worker's code uses this object, so it must be over before members go. A verdict it has
    // queued by then is dropped with the object.
    if (m_checker)
        m_checker->wait();
    closeConnection();
    // The lock goes last: no other process can take the file while this object's connection is
    // still open.
    unlock();
}

// Depends on the working directory at the time of the call.
QString LibraryDatabase::defaultPath()
{
    return QDir::currentPath() + QLatin1String("/data/library.db");
}

QString LibraryDatabase::filePath() const
{
    return m_filePath;
}

// Where the last open() or replaceDamaged() put an unusable file; empty when nothing was moved. It
// can be set even though the call failed, when the move worked and the new file did not.
QString LibraryDatabase::movedTo() const
{
    return m_movedTo;
}

bool LibraryDatabase::isOpen() const
{
    return m_open;
}

// Can be called again on an open object: it starts over with a new connection but keeps the lock
// it has. With Check::Later the quick look at the version is still done here, and the reading of
// the whole file is left to checkLater().
LibraryDatabase::Opened LibraryDatabase::open(Check when)
{
    closeConnection();
    m_movedTo.clear();
    const QFileInfo file(m_filePath);
    const QFileInfo folder(file.absolutePath());
    // The data folder belongs to the sandbox; it is never made here.
    if (!folder.isDir() || !folder.isWritable()) {
        qWarning() << "library database: cannot write in" << folder.absoluteFilePath()
                   << "- the list is kept in memory only";
        return Opened::Unavailable;
    }
    // Taken before the database is touched, since even opening it may write. Once held, the lock
    // stays with this object until its end, also when a later step of open() fails.
    if (m_lockPath.isEmpty()) {
        const Lock locked = lock();
        if (locked != Lock::Held)
            return locked == Lock::Busy ? Opened::Busy : Opened::Unavailable;
    }
    // Stands for a file that needed no moving: one just created as well as one from an earlier run
    // that passed its check.
    Opened result = Opened::Fresh;
    QString problem;
    // A folder in the file's place is handled like damage: it is renamed out of the way below, and
    // a new file is made.
    if (file.isDir())
        problem = QStringLiteral("a folder stands in its place");
    else if (!openConnection())
        problem = QStringLiteral("it does not open");
    else
        problem = check(when == Check::Now);
    // Must be tested before the general case: a passing trouble is a non-empty text too, and would
    // otherwise get a sound file moved aside.
    if (problem.startsWith(TroubleMark)) {
        // Not damage: the file stays as it is for a later start, and this one keeps none.
        qWarning() << "library database:" << m_filePath << "cannot be used now:" << problem;
        closeConnection();
        return deviceFull(folder.absoluteFilePath()) ? Opened::Full : Opened::Unavailable;
    }
    // What is left is either a file of a newer program or one that cannot be used. Both are kept
    // under another name, so nothing in them is lost, and the list starts empty.
    if (!problem.isEmpty()) {
        const bool newer = problem == QLatin1String("newer");
        qWarning() << "library database:" << m_filePath << "is unusable:" << problem;
        // SQLite must let go of the file before it is renamed, or the connection would go on with
        // the moved one.
        closeConnection();
        if (!moveAside(newer ? QStringLiteral("newer") : QStringLiteral("corrupt")))
            return Opened::Unavailable;
        result = newer ? Opened::NewerMovedAside : Opened::MovedAside;
        // The name is free now, so SQLite creates a new file here. A problem with this one is not
        // answered with another move: the database is then unavailable.
        if (!openConnection() || !check(true).isEmpty()) {
            closeConnection();
            return Opened::Unavailable;
        }
    }
    if (!createSchema()) {
        closeConnection();
        return deviceFull(folder.absoluteFilePath()) ? Opened::Full : Opened::Unavailable;
    }
    // Set only now, with the tables in place: the reading and writing methods test this flag
    // before they use the connection.
    m_open = true;
    // Started after the schema is done, so that the worker does not meet the tables halfway
    // through a migration.
    if (when == Check::Later)
        checkLater();
    return result;
}

// Gives "ok" or the first thing found wrong; further rows of the answer are not read. It takes the
// connection as an argument because check() and the worker thread each use their own.
QString LibraryDatabase::quickCheck(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")))
        return verdictOf(query.lastError());
    if (!query.next())
        return QStringLiteral("no answer to a check");
    return query.value(0).toString();
}

// A statement that failed on the file: damage when SQLite says so (SQLITE_CORRUPT, SQLITE_NOTADB),
// else a passing trouble (a full device, a file it cannot read now) that leaves the file as it is.
QString LibraryDatabase::verdictOf(const QSqlError& error)
{
    // The code is compared as text, as Qt hands it over. A full disk, code 13, thus gives a text
    // that begins with TroubleMark, which open() and checkDone() look for.
    const QString code = error.nativeErrorCode();
    const bool damage = code == QLatin1String("11") || code == QLatin1String("26");
    return damage ? error.text() : TroubleMark + error.text();
}

// The full check reads the whole file: on a worker thread, with a connection of its own.
void LibraryDatabase::checkLater()
{
    // An earlier check is waited for, not cancelled: both would use the same connection name. The
    // wait blocks the caller until that check has read its file.
    if (m_checker) {
        m_checker->wait();
        delete m_checker;
    }
    // Copied for the worker, which reads no member of this object while it runs.
    const QString file = m_filePath;
    // A Qt connection may be used only in the thread that made it, so the worker cannot borrow the
    // main one.
    const QString connection = m_connection + QStringLiteral("-check");
    m_checker = QThread::create([this, file, connection] {
        QString verdict;
        {
            // The inner block ends the life of this handle before removeDatabase() below; Qt warns
            // of a connection still in use otherwise.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(file);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            // A file that does not open here is reported as trouble, not as damage: it says
            // nothing about the content.
            verdict = db.open() ? quickCheck(db) : TroubleMark + db.lastError().text();
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        // Dropped with this object, whose end waits for this thread.
        QMetaObject::invokeMethod(
            this, [this, verdict] { checkDone(verdict); }, Qt::QueuedConnection);
    });
    // The thread object belongs to this one and is deleted with it, after the destructor has
    // waited for its end.
    m_checker->setParent(this);
    m_checker->start(QThread::LowPriority);
}

// Runs on this object's own thread, through the queued call. A verdict that arrives after the
// database was closed is ignored.
void LibraryDatabase::checkDone(const QString& verdict)
{
    if (!m_open || verdict == QLatin1String("ok"))
        return;
    if (verdict.startsWith(TroubleMark)) {
        qWarning() << "library database:" << m_filePath << "could not be checked:" << verdict;
        return;
    }
    qWarning() << "library database:" << m_filePath << "failed its check:" << verdict;
    // Nothing is moved or closed here: the file stays in use until replaceDamaged() is called.
    Q_EMIT damaged();
}

// Puts an empty database in the place of a damaged one that is already in use. The lock from
// open() is left as it is, for it hangs on the path and not on the file that is renamed.
bool LibraryDatabase::replaceDamaged()
{
    closeConnection();
    m_movedTo.clear();
    // The order matters: each step needs the one before, and the first that fails ends the chain.
    // The new file holds the tables but no rows, so what the list had must be written again by the
    // caller.
    if (!moveAside(QStringLiteral("corrupt")) || !openConnection() || !check(true).isEmpty() ||
        !createSchema()) {
        closeConnection();
        return false;
    }
    m_open = true;
    return true;
}

namespace {

// The locks this process holds, by lock file: several objects here may keep the same file
// (a reader beside the list model), but only one process.
struct HeldLock
{
    // Open for as long as users is above zero; closing it gives the lock back.
    int fd = -1;
    // How many LibraryDatabase objects share the lock.
    int users = 0;
};
// Guards heldLocks and the counts in it, as objects on different threads may lock and unlock at
// the same time.
QMutex heldLocksMutex;
QHash<QString, HeldLock> heldLocks;

} // namespace

// Another process that keeps the file (a second start, one that missed the hand-over) would
// take this one's list in progress for the leftovers of a crash: the lock keeps it out.
LibraryDatabase::Lock LibraryDatabase::lock()
{
    // A file of its own beside the database: the lock holds on while moveAside() renames the
    // database and a new one takes its name.
    const QString lockPath = m_filePath + QLatin1String(".lock");
    QMutexLocker locker(&heldLocksMutex);
    // This look-up creates an entry when there is none, so the ways out that fail have to remove
    // it again.
    HeldLock& held = heldLocks[lockPath];
    // A lock by flock() belongs to the opened descriptor, not to the process: a second open() here
    // would be refused as if another process held it. Further objects are counted instead.
    if (held.users > 0) {
        ++held.users;
        m_lockPath = lockPath;
        return Lock::Held;
    }
    // Not inherited by the helpers this process starts: the lock ends with this process.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning() << "library database: cannot open" << lockPath << ::strerror(errno);
        heldLocks.remove(lockPath);
        return Lock::Failed;
    }
    // Asks without waiting, so a second program start gets its answer at once. Only a call broken
    // off by a signal is repeated.
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Read before the warning is written, which may change errno. EWOULDBLOCK means that
        // someone else has the lock; another error says nothing about that and is told as Failed.
        const bool busy = errno == EWOULDBLOCK;
        qWarning() << "library database:" << m_filePath
                   << (busy ? "is kept by another process: this one leaves it alone" : "cannot be locked");
        ::close(fd);
        heldLocks.remove(lockPath);
        return busy ? Lock::Busy : Lock::Failed;
    }
    held.fd = fd;
    held.users = 1;
    m_lockPath = lockPath;
    return Lock::Held;
}

// Gives back this object's share, and the lock itself with the last one. The lock file stays on
// disk: its presence means nothing, only the lock on it does.
void LibraryDatabase::unlock()
{
    if (m_lockPath.isEmpty())
        return;
    QMutexLocker locker(&heldLocksMutex);
    const auto it = heldLocks.find(m_lockPath);
    // Cleared so that a second call does nothing and cannot count the same object down twice.
    m_lockPath.clear();
    if (it == heldLocks.end() || --it->users > 0)
        return;
    ::close(it->fd);
    heldLocks.erase(it);
}

// SQLite creates a missing file here. It also opens a file that is no database without complaint,
// since it reads it only with the first statement: that is left to check(). After a failure the
// connection's name is still registered, so closeConnection() has to follow.
bool LibraryDatabase::openConnection()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_filePath);
    // A busy file (another connection writing) is waited for a while rather than failed.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        qWarning() << "library database: cannot open" << m_filePath << db.lastError().text();
        return false;
    }
    return true;
}

// Harmless when nothing is open. Used before a new start, before the file is renamed, and to clean
// up after a step that failed.
void LibraryDatabase::closeConnection()
{
    m_open = false;
    // The prepared statement belongs to the connection and must go before it. cachedFolder()
    // prepares a new one when it is next needed.
    m_lookup.reset();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // False asks for the handle without opening the database. The block ends its life before
        // removeDatabase(), which wants no handle left.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Empty when the open file can be used; "newer" for a file of a newer program; else what is wrong.
QString LibraryDatabase::check(bool full)
{
    // Works on the connection that openConnection() made, before m_open is set.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    if (full) {
        // Comes first: the version is worth reading only when the file itself is sound. Without
        // the full check, damage still shows when one of the small queries below runs into it.
        const QString verdict = quickCheck(db);
        if (verdict != QLatin1String("ok"))
            return verdict;
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version")))
        return verdictOf(query.lastError());
    if (!query.next())
        return QStringLiteral("no version");
    const int version = query.value(0).toInt();
    query.finish();
    // A newer program may have tables that this one would misread or spoil, so it is not opened
    // for use. An older version is no problem here: createSchema() migrates it.
    if (version > SchemaVersion)
        return QStringLiteral("newer");
    if (version == 0) {
        // Version 0 is a new file; one that already holds tables belongs to someone else.
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return verdictOf(query.lastError());
        if (!query.next())
            return QStringLiteral("no table list");
        if (query.value(0).toInt() > 0)
            return QStringLiteral("tables of an unknown kind");
    }
    return QString();
}

// The journal settings come before the transaction because SQLite does not change them within one.
// A full device often shows first here, which is why open() asks deviceFull() after a failure.
bool LibraryDatabase::createSchema()
{
    // WAL with NORMAL sync: a killed process loses at most what it had not committed, and a
    // commit costs no flush to disk of its own.
    if (!execText(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !execText(QStringLiteral("PRAGMA synchronous=NORMAL")))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return false;
    const int version = query.value(0).toInt();
    query.finish();
    // An up-to-date file needs no transaction, just the table that lives outside the version.
    if (version == SchemaVersion)
        return createResumeTable();
    // Tables and version number change together. A process killed on the way leaves the file at
    // its old version with its old tables, and the next open() does the whole step again.
    db.transaction();
    const bool ok = (version == 0 ? createTables() : migrate(version)) &&
                    execText(QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit() && createResumeTable();
}

// The folders' resume points live apart from the versioned tables: a file of any version gets
// the table once its version is set (a kill before leaves a file that is still new), and an
// earlier program leaves it alone.
bool LibraryDatabase::createResumeTable()
{
    // Runs at each successful open, on old files as on new ones; IF NOT EXISTS makes that
    // harmless. A change to these columns would not reach files that already have the table.
    return execText(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS folder_resume (folder TEXT PRIMARY KEY, track TEXT NOT NULL, "
        "title TEXT NOT NULL DEFAULT '', ord INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL, "
        "updated INTEGER NOT NULL) WITHOUT ROWID"));
}

// Makes the newest form of the tables, for a new file. A column added here needs a step in
// migrate() too, with the same name and a default, or old and new files would differ. WITHOUT
// ROWID stores the rows in the order of their key, so that a stretch of the list is read in one
// run. The value column of list_state has no type because it holds numbers, texts and bytes.
bool LibraryDatabase::createTables()
{
    const char* const tables[] = {
        "CREATE TABLE list_rows (generation INTEGER NOT NULL, ord INTEGER NOT NULL, path TEXT NOT NULL, "
        "name TEXT NOT NULL, title TEXT NOT NULL, artist TEXT NOT NULL, album TEXT NOT NULL, "
        "track INTEGER NOT NULL, resolved INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY (generation, ord)) WITHOUT ROWID",
        "CREATE TABLE list_state (key TEXT PRIMARY KEY, value) WITHOUT ROWID",
        // Keyed by folder, then name: rows come folder by folder, and one look-up answers a folder.
        "CREATE TABLE tag_cache (folder TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, "
        "mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, title TEXT NOT NULL, artist TEXT NOT NULL, "
        "album TEXT NOT NULL, track INTEGER NOT NULL, duration INTEGER NOT NULL DEFAULT 0, "
        "loudness_state INTEGER NOT NULL DEFAULT 0, loudness REAL NOT NULL DEFAULT 0, "
        "peak REAL NOT NULL DEFAULT 0, seconds REAL NOT NULL DEFAULT 0, "
        "PRIMARY KEY (folder, name)) WITHOUT ROWID",
    };
    // The first failure ends the loop; createSchema() then rolls back the tables already made.
    for (const char* table : tables) {
        if (!execText(QString::fromLatin1(table)))
            return false;
    }
    return true;
}

// Brings the tables of an earlier version up to this one, keeping the list and its state.
bool LibraryDatabase::migrate(int from)
{
    // 1 -> 2: cached rows get the change time -1, which no file has, so each file is read
    // once more and cached with its real one; the list keeps its labels meanwhile.
    if (from == 1 &&
        !execText(QStringLiteral("ALTER TABLE tag_cache ADD COLUMN ctime INTEGER NOT NULL DEFAULT -1")))
        return false;
    // 2 -> 3: durations, unknown (0) until each file is read once more, which the change time
    // -1 brings about; files named by their name get the readable title of this version then.
    if (from <= 2 &&
        (!execText(QStringLiteral("ALTER TABLE list_rows ADD COLUMN duration INTEGER NOT NULL DEFAULT 0")) ||
         !execText(QStringLiteral("ALTER TABLE tag_cache ADD COLUMN duration INTEGER NOT NULL DEFAULT 0")) ||
         !execText(QStringLiteral("UPDATE tag_cache SET ctime = -1"))))
        return false;
    // 3 -> 4: no file's loudness is known yet.
    const char* const loudnessColumns[] = {"loudness_state INTEGER NOT NULL DEFAULT 0",
                                           "loudness REAL NOT NULL DEFAULT 0", "peak REAL NOT NULL DEFAULT 0",
                                           "seconds REAL NOT NULL DEFAULT 0"};
    // SQLite adds one column per statement. The steps of this method build on each other: a file
    // of version 1 goes through all three, one of version 2 skips the first, one of version 3 gets
    // just these four columns.
    for (const char* column : loudnessColumns) {
        if (from <= 3 &&
            !execText(QStringLiteral("ALTER TABLE tag_cache ADD COLUMN ") + QLatin1String(column)))
            return false;
    }
    qInfo() << "library database: brought" << m_filePath << "from version" << from << "to" << SchemaVersion;
    return true;
}

// Renames within the same folder, to the file's name with the reason and the UTC time added. When
// that name is taken, -1, -2 and so on are tried, so an earlier copy is not overwritten. The
// connection must be closed before.
bool LibraryDatabase::moveAside(const QString& reason)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = QStringLiteral("%1.%2-%3").arg(m_filePath, reason, stamp);
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = QStringLiteral("%1.%2-%3-%4").arg(m_filePath, reason, stamp).arg(n);
    if (!QDir().rename(m_filePath, target)) {
        qWarning() << "library database: cannot move" << m_filePath << "aside to" << target;
        return false;
    }
    // The journal files belong to the file they journal: they go with it.
    for (const QLatin1String suffix : {QLatin1String("-wal"), QLatin1String("-shm")}) {
        // A -wal file left behind would lie beside the new database under the name SQLite looks
        // for. A failure here is not reported, for the main file has already moved.
        if (QFileInfo::exists(m_filePath + suffix))
            QDir().rename(m_filePath + suffix, target + suffix);
    }
    // Set only once the rename has worked, so movedTo() does not name a file that is not there.
    m_movedTo = target;
    qWarning() << "library database: moved" << m_filePath << "aside to" << target;
    return true;
}

// Runs a prepared statement and logs a failure with its text but without the bound values. The
// error stays in the query, where the caller can take it for noteFailure().
bool LibraryDatabase::exec(QSqlQuery& query) const
{
    if (query.exec())
        return true;
    qWarning() << "library database:" << query.lastQuery() << "failed:" << query.lastError().text();
    return false;
}

// Meant to be read right after a write gave false. On an open database apply(), saveState(),
// savePlayOrder(), saveUpNext() and saveResumePoint() set it back to None when they begin.
LibraryDatabase::Failure LibraryDatabase::lastFailure() const
{
    return m_failure;
}

// SQLite's "database or disk is full" (SQLITE_FULL) covers both a full device and the page cap.
void LibraryDatabase::noteFailure(const QSqlError& error)
{
    // Either sign is enough: the code, or SQLite's message when the code does not show it.
    const bool full = error.nativeErrorCode() == QLatin1String("13") ||
                      error.databaseText().contains(QLatin1String("disk is full"), Qt::CaseInsensitive);
    m_failure = full ? Failure::Full : Failure::Other;
}

bool LibraryDatabase::limitRoomForTesting(int pages)
{
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("PRAGMA page_count")) || !query.next())
        return false;
    // The cap is the present size plus the pages allowed: with 50 pages in the file and 10 given,
    // it stops growing at 60 and writes that need more fail as on a full disk. A negative number
    // sets a very high cap instead.
    const qint64 limit = pages < 0 ? qint64(1073741823) : query.value(0).toLongLong() + pages;
    query.finish();
    return execText(QStringLiteral("PRAGMA max_page_count=%1").arg(limit));
}

bool LibraryDatabase::execText(const QString& text) const
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (query.exec(text))
        return true;
    qWarning() << "library database:" << text << "failed:" << query.lastError().text();
    return false;
}

// The number of the list that counts as current. 0 is also the answer when nothing is stored or
// the read fails; hasList() tells whether a number is stored at all.
qint64 LibraryDatabase::generation() const
{
    if (!m_open)
        return 0;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT value FROM list_state WHERE key = ?"));
    query.addBindValue(GenerationKey);
    return exec(query) && query.next() ? query.value(0).toLongLong() : 0;
}

// True once a list was committed, even an empty one: it looks for the stored generation, not for
// rows.
bool LibraryDatabase::hasList() const
{
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT 1 FROM list_state WHERE key = ?"));
    query.addBindValue(GenerationKey);
    return exec(query) && query.next();
}

QVector<LibraryDatabase::Row> LibraryDatabase::rows() const
{
    // The whole current list: the lowest possible number as the start, and -1, which SQLite takes
    // as no limit.
    return rows(generation(), std::numeric_limits<qint64>::min(), -1);
}

// Reads a list in steps: the caller passes the ord of the last row it got as the next start.
// Because this goes by key and not by count, gaps in ord do no harm: after 20, with rows 20, 35
// and 40, the next step begins at 35.
QVector<LibraryDatabase::Row> LibraryDatabase::rows(qint64 generation, qint64 after, int limit) const
{
    QVector<Row> result;
    if (!m_open)
        return result;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Rows are read once from front to back, so Qt need not keep the ones already passed.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT ord, path, name, title, artist, album, track, resolved, duration "
                                 "FROM list_rows WHERE generation = ? AND ord > ? ORDER BY ord LIMIT ?"));
    query.addBindValue(generation);
    query.addBindValue(after);
    query.addBindValue(limit);
    if (!exec(query))
        return result;
    if (limit > 0)
        result.reserve(limit);
    while (query.next()) {
        Row row;
        // The columns are taken by position: this block and the SELECT above must change together.
        row.ord = query.value(0).toLongLong();
        row.path = query.value(1).toString();
        row.name = query.value(2).toString();
        row.labels.title = query.value(3).toString();
        row.labels.artist = query.value(4).toString();
        row.labels.album = query.value(5).toString();
        row.labels.track = query.value(6).toInt();
        row.resolved = query.value(7).toBool();
        row.labels.duration = query.value(8).toInt();
        result.append(std::move(row));
    }
    return result;
}

// Carries out a batch in the given order, as a whole or not at all. A new list is typically
// announced with Expect, written with Insert under a higher generation, and made current by
// Commit; Purge then removes the rows of other generations. After false the file is as it was
// before the call, and lastFailure() gives the reason unless the database was not open.
bool LibraryDatabase::apply(const QVector<Change>& changes)
{
    if (!m_open)
        return false;
    if (changes.isEmpty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    m_failure = Failure::None;
    if (!db.transaction()) {
        qWarning() << "library database: no transaction:" << db.lastError().text();
        noteFailure(db.lastError());
        return false;
    }
    // Each kind of statement is prepared once per call, when first needed. A null text binds
    // as NULL: coalesce() keeps it an empty text.
    QSqlQuery statements[Change::Expect + 1];
    // Indexed by the kind of change: the order here must be that of the enumerators, and the
    // number of question marks must fit the values bound below. In the tag_cache statement a bare
    // column means the stored row and "excluded" the new one; SQLite works out the values from the
    // old row, so the comparison still sees the old size and times although the same statement
    // replaces them.
    const char* texts[Change::Expect + 1] = {
        "INSERT OR REPLACE INTO list_rows (generation, ord, path, name, title, artist, album, track, "
        "resolved, duration) VALUES (?, ?, ?, coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), "
        "coalesce(?, ''), ?, ?, ?)",
        "UPDATE list_rows SET title = coalesce(?, ''), artist = coalesce(?, ''), album = coalesce(?, ''), "
        "track = ?, resolved = ?, duration = ? "
        "WHERE generation = ? AND ord = ?",
        "DELETE FROM list_rows WHERE generation = ? AND ord = ?",
        "UPDATE list_rows SET ord = ? WHERE generation = ? AND ord = ?",
        "INSERT OR REPLACE INTO list_state (key, value) VALUES (?, ?)",
        // "Not the current generation" as two ranges of the key: "<>" would walk the whole list.
        "DELETE FROM list_rows WHERE (generation, ord) IN (SELECT generation, ord FROM list_rows, "
        "(SELECT coalesce((SELECT value FROM list_state WHERE key = ?), 0) AS current) "
        "WHERE generation < current OR generation > current LIMIT ?)",
        // The loudness stays for as long as the file does; a changed file is analysed again.
        "INSERT INTO tag_cache (folder, name, size, mtime, ctime, title, artist, album, track, duration) "
        "VALUES (?, ?, ?, ?, ?, coalesce(?, ''), coalesce(?, ''), coalesce(?, ''), ?, ?) "
        "ON CONFLICT (folder, name) DO UPDATE SET title = excluded.title, artist = excluded.artist, "
        "album = excluded.album, track = excluded.track, duration = excluded.duration, "
        "loudness_state = CASE WHEN size = excluded.size "
        "AND mtime = excluded.mtime AND ctime = excluded.ctime THEN loudness_state ELSE 0 END, "
        "size = excluded.size, mtime = excluded.mtime, ctime = excluded.ctime",
        "INSERT OR REPLACE INTO list_state (key, value) VALUES (?, ?)",
    };
    bool ok = true;
    for (const Change& change : changes) {
        QSqlQuery& query = statements[change.kind];
        // An empty text marks a statement not prepared yet. A batch of a thousand inserts prepares
        // its statement once, and a batch without moves never prepares that of the moves.
        if (query.lastQuery().isEmpty()) {
            query = QSqlQuery(db);
            if (!query.prepare(QString::fromLatin1(texts[change.kind]))) {
                qWarning() << "library database: cannot prepare:" << query.lastError().text();
                noteFailure(query.lastError());
                ok = false;
                break;
            }
        }
        const Row& row = change.row;
        // Values are bound by position and start over after each run, so the order of the calls in
        // a case must follow the question marks of its statement.
        switch (change.kind) {
        case Change::Insert:
            query.addBindValue(change.generation);
            query.addBindValue(row.ord);
            // The path is the one text here without coalesce(): a null one breaks NOT NULL and
            // fails the batch.
            query.addBindValue(row.path);
            query.addBindValue(row.name);
            query.addBindValue(row.labels.title);
            query.addBindValue(row.labels.artist);
            query.addBindValue(row.labels.album);
            query.addBindValue(row.labels.track);
            query.addBindValue(row.resolved ? 1 : 0);
            query.addBindValue(row.labels.duration);
            break;
        case Change::Update:
            query.addBindValue(row.labels.title);
            query.addBindValue(row.labels.artist);
            query.addBindValue(row.labels.album);
            query.addBindValue(row.labels.track);
            query.addBindValue(row.resolved ? 1 : 0);
            query.addBindValue(row.labels.duration);
            // The key comes last, as in the WHERE part. When no such row exists nothing is
            // changed, and that is not an error.
            query.addBindValue(change.generation);
            query.addBindValue(row.ord);
            break;
        case Change::Delete:
            query.addBindValue(change.generation);
            query.addBindValue(row.ord);
            break;
        case Change::Move:
            // The new place must be free at this moment: a taken one breaks the primary key and
            // undoes the batch. To shift rows 1, 2 and 3 up by one, the caller moves 3 first, then
            // 2, then 1.
            query.addBindValue(change.to);
            query.addBindValue(change.generation);
            query.addBindValue(row.ord);
            break;
        case Change::Commit:
            // This single value switches lists: from here on rows() reads the rows of the new
            // generation.
            query.addBindValue(GenerationKey);
            query.addBindValue(change.generation);
            break;
        case Change::Purge:
            query.addBindValue(GenerationKey);
            // For this kind ord is no place in the list but the most rows to delete, so that a
            // large old list can go in small steps. The current generation is looked up by the
            // statement itself, so a Commit earlier in the same batch already counts.
            query.addBindValue(row.ord);
            break;
        case Change::CacheTags:
            // The path is split as in the other tag_cache methods; a row stored under another
            // split would not be found again.
            query.addBindValue(folderOf(row.path));
            query.addBindValue(nameOf(row.path));
            query.addBindValue(change.size);
            query.addBindValue(change.mtime);
            query.addBindValue(change.ctime);
            query.addBindValue(row.labels.title);
            query.addBindValue(row.labels.artist);
            query.addBindValue(row.labels.album);
            query.addBindValue(row.labels.track);
            query.addBindValue(row.labels.duration);
            break;
        case Change::Expect:
            query.addBindValue(ExpectedKey);
            // Here generation is the one being worked towards; the current one stays as it is.
            query.addBindValue(change.generation);
            break;
        }
        // The reason is taken before the rollback, which would leave an error of its own.
        if (!exec(query)) {
            noteFailure(query.lastError());
            ok = false;
            break;
        }
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    // A commit can still fail, for instance when the device fills up, and leaves the transaction
    // open: the rollback ends it, so that the next call can begin one.
    if (!db.commit()) {
        qWarning() << "library database: commit failed:" << db.lastError().text();
        noteFailure(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

bool LibraryDatabase::listUnfinished() const
{
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT value FROM list_state WHERE key = ?"));
    query.addBindValue(ExpectedKey);
    // With 8 expected and 7 current the writing of list 8 was broken off; once 8 is committed the
    // two are equal and the answer is false. Without an expected value it is false as well.
    return exec(query) && query.next() && query.value(0).toLongLong() > generation();
}

bool LibraryDatabase::hasStaleRows() const
{
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Two ranges of the key: "<>" would walk the whole current list.
    query.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM list_rows WHERE generation < ?) "
                                 "OR EXISTS (SELECT 1 FROM list_rows WHERE generation > ?)"));
    // Fetched once for both ranges. Rows above it come from a list that was not committed, rows
    // below it from one that was replaced.
    const qint64 current = generation();
    query.addBindValue(current);
    query.addBindValue(current);
    return exec(query) && query.next() && query.value(0).toBool();
}

// A key that is missing leaves its field at the default. The other keys of the table, such as the
// play order and the queue, are passed over.
LibraryDatabase::State LibraryDatabase::state() const
{
    State result;
    if (!m_open)
        return result;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT key, value FROM list_state")))
        return result;
    while (query.next()) {
        const QString key = query.value(0).toString();
        if (key == CurrentIndexKey)
            result.currentIndex = query.value(1).toInt();
        else if (key == CurrentPathKey)
            result.currentPath = query.value(1).toString();
        else if (key == PositionKey)
            result.position = query.value(1).toLongLong();
    }
    return result;
}

bool LibraryDatabase::saveState(const State& state)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    m_failure = Failure::None;
    // The three values belong together: in one transaction, a kill in between cannot leave the new
    // index with the old path or position.
    if (!db.transaction()) {
        noteFailure(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO list_state (key, value) VALUES (?, ?)"));
    const std::pair<QString, QVariant> values[] = {{CurrentIndexKey, state.currentIndex},
                                                   {CurrentPathKey, state.currentPath},
                                                   {PositionKey, state.position}};
    for (const auto& [key, value] : values) {
        query.addBindValue(key);
        query.addBindValue(value);
        if (!exec(query)) {
            noteFailure(query.lastError());
            db.rollback();
            return false;
        }
    }
    if (db.commit())
        return true;
    noteFailure(db.lastError());
    db.rollback();
    return false;
}

// Empty when nothing is stored or it cannot be read. The numbers come back as they were saved,
// without a comparison with the present list.
QList<int> LibraryDatabase::playOrder() const
{
    QList<int> rows;
    if (!m_open)
        return rows;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT value FROM list_state WHERE key = ?"));
    query.addBindValue(PlayOrderKey);
    if (!query.exec() || !query.next())
        return rows;
    const QByteArray bytes = query.value(0).toByteArray();
    // Counts whole numbers of 4 bytes: 10 bytes give 2 rows, and the 2 bytes left over are not
    // read.
    const qsizetype n = bytes.size() / qsizetype(sizeof(qint32));
    rows.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        rows.append(qFromLittleEndian<qint32>(bytes.constData() + i * sizeof(qint32)));
    return rows;
}

bool LibraryDatabase::savePlayOrder(const QList<int>& rows)
{
    if (!m_open)
        return false;
    // Left unfilled because the loop writes all of it, 4 bytes a row. Row 258 becomes the bytes 2,
    // 1, 0, 0 on a machine of either byte order, which is what playOrder() expects.
    QByteArray bytes(rows.size() * qsizetype(sizeof(qint32)), Qt::Uninitialized);
    for (qsizetype i = 0; i < rows.size(); ++i)
        qToLittleEndian<qint32>(rows.at(i), bytes.data() + i * sizeof(qint32));
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    m_failure = Failure::None;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO list_state (key, value) VALUES (?, ?)"));
    query.addBindValue(PlayOrderKey);
    query.addBindValue(bytes);
    if (exec(query))
        return true;
    noteFailure(query.lastError());
    return false;
}

// What tells one state of a file from another. stat() follows links, so a link gives the values of
// its target; folders, devices and missing files give false and leave the stamp untouched.
bool LibraryDatabase::stampOf(const QString& path, Stamp* stamp)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    stamp->size = qint64(info.st_size);
    // The two times have different units: milliseconds here, nanoseconds for ctime. A time of 5 s
    // and 250,000,000 ns becomes 5250 as mtime and 5250000000 as ctime. The cache stores them in
    // these units, so a change of either would make the stored rows look stale.
    stamp->mtime = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    stamp->ctime = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return true;
}

// All three values must be equal. The change time also catches a file whose size and modification
// time were kept or set back. Negative values do not count as fresh, which is how the -1 that
// migrate() writes makes a file be read again.
bool LibraryDatabase::isFresh(const Cached& cached, const Stamp& stamp)
{
    return cached.size >= 0 && cached.size == stamp.size && cached.mtime == stamp.mtime &&
           cached.ctime >= 0 && cached.ctime == stamp.ctime;
}

// The queue in its order, leaving out entries that are no text or are empty. Something other than
// an array is logged and gives an empty queue, as does a value that was never saved.
QStringList LibraryDatabase::upNext() const
{
    if (!m_open)
        return {};
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT value FROM list_state WHERE key = ?"));
    query.addBindValue(UpNextKey);
    if (!query.exec() || !query.next())
        return {};
    QStringList paths;
    const QJsonDocument document = QJsonDocument::fromJson(query.value(0).toByteArray());
    if (!document.isArray()) {
        qInfo() << "library database: the queue kept is no list of paths, nothing is queued";
        return paths;
    }
    const QJsonArray items = document.array();
    for (const QJsonValue& item : items) {
        if (item.isString() && !item.toString().isEmpty())
            paths.append(item.toString());
    }
    return paths;
}

// Replaces the whole queue; an empty one is stored as an empty array.
bool LibraryDatabase::saveUpNext(const QStringList& paths)
{
    if (!m_open)
        return false;
    m_failure = Failure::None;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO list_state (key, value) VALUES (?, ?)"));
    query.addBindValue(UpNextKey);
    query.addBindValue(
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Compact)));
    if (exec(query))
        return true;
    noteFailure(query.lastError());
    return false;
}

bool LibraryDatabase::lookup(const QString& path, qint64 size, qint64 mtime, qint64 ctime,
                             Labels* labels) const
{
    // Reads all rows of the folder to answer for one file. For many files of the same folder, one
    // cachedFolder() and isFresh() for each are cheaper. A file not in the cache yields a default
    // entry, and the labels are written only on success.
    const Cached cached = cachedFolder(folderOf(path)).value(nameOf(path));
    if (!isFresh(cached, Stamp{size, mtime, ctime}))
        return false;
    *labels = cached.labels;
    return true;
}

// The order of the columns is what runFolderQuery() reads by position.
bool LibraryDatabase::prepareFolderQuery(QSqlQuery* query)
{
    query->setForwardOnly(true);
    return query->prepare(
        QStringLiteral("SELECT name, size, mtime, ctime, title, artist, album, track, duration, "
                       "loudness_state, loudness, peak, seconds FROM tag_cache WHERE folder = ?"));
}

// Adds to the hash by file name and does not empty it first. The query must come from
// prepareFolderQuery() and can be used again for the next folder.
bool LibraryDatabase::runFolderQuery(QSqlQuery* query, const QString& folder, QHash<QString, Cached>* result)
{
    query->addBindValue(folder);
    if (!query->exec())
        return false;
    while (query->next()) {
        Cached cached;
        cached.size = query->value(1).toLongLong();
        cached.mtime = query->value(2).toLongLong();
        cached.ctime = query->value(3).toLongLong();
        cached.labels.title = query->value(4).toString();
        cached.labels.artist = query->value(5).toString();
        cached.labels.album = query->value(6).toString();
        cached.labels.track = query->value(7).toInt();
        cached.labels.duration = query->value(8).toInt();
        cached.loudness.state = query->value(9).toInt();
        cached.loudness.loudness = query->value(10).toDouble();
        cached.loudness.peak = query->value(11).toDouble();
        cached.loudness.seconds = query->value(12).toDouble();
        result->insert(query->value(0).toString(), cached);
    }
    // Ends the read, so that the kept statement does not hold on to an old state of the file
    // between two calls.
    query->finish();
    return true;
}

QHash<QString, LibraryDatabase::Cached> LibraryDatabase::cachedFolder(const QString& folder) const
{
    QHash<QString, Cached> result;
    if (!m_open)
        return result;
    // Prepared at the first call and kept, as this is asked folder after folder; closeConnection()
    // drops it.
    if (!m_lookup) {
        m_lookup = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        prepareFolderQuery(m_lookup.get());
    }
    if (!runFolderQuery(m_lookup.get(), folder, &result)) {
        qWarning() << "library database: the tag cache of" << folder
                   << "could not be read:" << m_lookup->lastError().text();
        result.clear();
    }
    return result;
}

// Walks the cache in steps: the last path of one step is the start of the next. Folders are
// compared first, then names: after /m/a/2.mp3 comes /m/a/3.mp3, and then /m/b/1.mp3. The paths
// are those cached, whether or not the files still exist.
QStringList LibraryDatabase::cachedPaths(const QString& after, int limit) const
{
    QStringList result;
    if (!m_open)
        return result;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    // A range of the key, so that each step starts where the last one ended.
    query.prepare(QStringLiteral("SELECT folder, name FROM tag_cache WHERE (folder, name) > (?, ?) "
                                 "ORDER BY folder, name LIMIT ?"));
    // A null text would bind as NULL, and a comparison with NULL matches no row, so the start has
    // to be an actual text.
    query.addBindValue(after.isEmpty() ? QString(QLatin1String("")) : folderOf(after));
    query.addBindValue(after.isEmpty() ? QString(QLatin1String("")) : nameOf(after));
    query.addBindValue(limit);
    if (!exec(query))
        return result;
    while (query.next())
        result.append(query.value(0).toString() + QLatin1Char('/') + query.value(1).toString());
    return result;
}

// Stores the result only for the state of the file that was analysed. When the cached row has
// another size or time by now, or is gone, nothing matches and the result is dropped.
bool LibraryDatabase::storeLoudness(const QString& path, qint64 size, qint64 mtime, qint64 ctime,
                                    const Loudness& loudness)
{
    if (!m_open)
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(
        QStringLiteral("UPDATE tag_cache SET loudness_state = ?, loudness = ?, peak = ?, seconds = ? "
                       "WHERE folder = ? AND name = ? AND size = ? AND mtime = ? AND ctime = ?"));
    query.addBindValue(loudness.state);
    query.addBindValue(loudness.loudness);
    query.addBindValue(loudness.peak);
    query.addBindValue(loudness.seconds);
    query.addBindValue(folderOf(path));
    query.addBindValue(nameOf(path));
    query.addBindValue(size);
    query.addBindValue(mtime);
    query.addBindValue(ctime);
    if (!exec(query)) {
        noteFailure(query.lastError());
        return false;
    }
    // False without an SQL error means that no row matched; lastFailure() says nothing about that
    // case.
    return query.numRowsAffected() == 1;
}

// Forgets single files, all of them or none. Paths that are not cached are no error, and a
// folder's path does not take the files below it along.
bool LibraryDatabase::dropCached(const QStringList& paths)
{
    if (!m_open)
        return false;
    if (paths.isEmpty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM tag_cache WHERE folder = ? AND name = ?"));
    for (const QString& path : paths) {
        query.addBindValue(folderOf(path));
        query.addBindValue(nameOf(path));
        if (!exec(query)) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// Keeps the cached tags and loudness through a rename, so the files need not be read again. It
// need not know whether the path is a file or a folder: both statements run, and one that finds
// nothing changes nothing. Rows already cached under the new path are replaced.
bool LibraryDatabase::moveCached(const QString& from, const QString& to, qint64 size, qint64 mtime,
                                 qint64 ctime)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    QSqlQuery file(db);
    // A rename changes a file's ctime, so the new one is taken over, but only when size and mtime
    // show the same content. Otherwise the old ctime stays, isFresh() fails, and the file is read
    // again.
    file.prepare(
        QStringLiteral("UPDATE OR REPLACE tag_cache SET folder = ?, name = ?, ctime = CASE WHEN "
                       "size = ? AND mtime = ? THEN ? ELSE ctime END WHERE folder = ? AND name = ?"));
    file.addBindValue(folderOf(to));
    file.addBindValue(nameOf(to));
    file.addBindValue(size);
    file.addBindValue(mtime);
    file.addBindValue(ctime);
    file.addBindValue(folderOf(from));
    file.addBindValue(nameOf(from));
    // Everything below the folder: "/" sorts right before "0".
    QSqlQuery folder(db);
    folder.prepare(QStringLiteral("UPDATE OR REPLACE tag_cache SET folder = ? || substr(folder, ?) "
                                  "WHERE folder = ? OR (folder >= ? AND folder < ?)"));
    folder.addBindValue(to);
    // substr() counts from 1, so this is the first character after the old folder. With /m/a moved
    // to /m/x, the cut is at 5: /m/a/b keeps "/b" and becomes /m/x/b, and /m/a itself keeps
    // nothing and becomes /m/x.
    folder.addBindValue(from.size() + 1);
    folder.addBindValue(from);
    // From "/m/a/" up to, but without, "/m/a0": /m/a/b lies inside, a neighbour such as /m/ab does
    // not. As a range of the key it needs no walk through the whole cache.
    folder.addBindValue(from + QLatin1Char('/'));
    folder.addBindValue(from + QLatin1Char('0'));
    if (!exec(file) || !exec(folder)) {
        noteFailure(db.lastError());
        db.rollback();
        return false;
    }
    return db.commit();
}

QString LibraryDatabase::folderOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

QString LibraryDatabase::nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// One point at most for a folder, as the folder is the key of the table. The column ord comes back
// as index.
QHash<QString, LibraryDatabase::ResumePoint> LibraryDatabase::resumePoints() const
{
    QHash<QString, ResumePoint> points;
    if (!m_open)
        return points;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT folder, track, title, ord, position, updated FROM folder_resume")))
        return points;
    while (query.next()) {
        ResumePoint point;
        point.folder = query.value(0).toString();
        point.track = query.value(1).toString();
        point.title = query.value(2).toString();
        point.index = query.value(3).toInt();
        point.position = query.value(4).toLongLong();
        point.updated = query.value(5).toLongLong();
        points.insert(point.folder, point);
    }
    return points;
}

// Replaces the folder's earlier point. Only a null title is turned into an empty text; a null
// folder or track breaks the table's rules and the save fails.
bool LibraryDatabase::saveResumePoint(const ResumePoint& point)
{
    if (!m_open)
        return false;
    m_failure = Failure::None;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // One statement: its own transaction, committed whole or not at all.
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO folder_resume (folder, track, title, ord, position, "
                                 "updated) VALUES (?, ?, coalesce(?, ''), ?, ?, ?)"));
    query.addBindValue(point.folder);
    query.addBindValue(point.track);
    query.addBindValue(point.title);
    query.addBindValue(point.index);
    query.addBindValue(point.position);
    query.addBindValue(point.updated);
    if (exec(query))
        return true;
    noteFailure(query.lastError());
    return false;
}

// All or none; a folder without a point is no error, and folders below a given one keep theirs.
bool LibraryDatabase::dropResumePoints(const QStringList& folders)
{
    if (!m_open)
        return false;
    if (folders.isEmpty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM folder_resume WHERE folder = ?"));
    for (const QString& folder : folders) {
        query.addBindValue(folder);
        if (!exec(query)) {
            noteFailure(query.lastError());
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// Empties the four tables in one transaction and keeps the file, its version and the lock.
// Afterwards hasList() is false and generation() is 0, and the play order and the queue are gone
// with list_state.
bool LibraryDatabase::clear()
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    // The chain stops at the first failure, and the rollback below brings back what was already
    // deleted.
    if (execText(QStringLiteral("DELETE FROM list_rows")) &&
        execText(QStringLiteral("DELETE FROM list_state")) &&
        execText(QStringLiteral("DELETE FROM tag_cache")) &&
        execText(QStringLiteral("DELETE FROM folder_resume")))
        return db.commit();
    db.rollback();
    return false;
}
