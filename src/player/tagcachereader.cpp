/*
 * Copies labels from the tag cache into collected files. The constructor opens a connection and
 * prepares one query, which label() runs again for each folder it comes to. m_query is set only
 * once both steps succeeded, so it alone tells whether look-ups work; m_connection is set before
 * them and tells the destructor that a connection needs removing.
 */
#include "player/tagcachereader.h"

#include <QDebug>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {
std::atomic<int> s_readers{0};
} // namespace

TagCacheReader::TagCacheReader(const QString& file)
{
    if (file.isEmpty())
        return;
    // Qt registers connections by name for the whole process, so each reader takes its own number;
    // the counter is atomic as readers may be made on different threads.
    m_connection = QStringLiteral("tag-cache-reader-%1").arg(++s_readers);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    // Never creates the file; a reader seldom waits (a checkpoint), and then not for long: the
    // list's own connection looks up what this one could not.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
    if (!db.open()) {
        qWarning() << "tag cache: cannot read" << file << "beside the collection:" << db.lastError().text();
        return;
    }
    auto query = std::make_unique<QSqlQuery>(db);
    if (!LibraryDatabase::prepareFolderQuery(query.get())) {
        qWarning() << "tag cache: cannot read" << file
                   << "beside the collection:" << query->lastError().text();
        return;
    }
    m_query = std::move(query);
}

TagCacheReader::~TagCacheReader()
{
    // The query goes first, and the handle below ends with its block: removeDatabase() wants
    // nothing left that uses the connection.
    m_query.reset();
    if (m_connection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool TagCacheReader::isOpen() const
{
    return m_query != nullptr;
}

void TagCacheReader::label(QVector<CollectedFile>* files)
{
    if (!m_query)
        return;
    QString folder;
    QHash<QString, LibraryDatabase::Cached> cached;
    bool readable = false;
    bool fetched = false;
    for (CollectedFile& file : *files) {
        const QString fileFolder = LibraryDatabase::folderOf(file.path);
        // Only neighbours share a query: files from folders a, a, b, a take three.
        if (!fetched || fileFolder != folder) {
            folder = fileFolder;
            cached.clear();
            readable = LibraryDatabase::runFolderQuery(m_query.get(), folder, &cached);
            if (!readable)
                qWarning() << "tag cache: cannot read the cache of" << folder
                           << "beside the collection:" << m_query->lastError().text();
            fetched = true;
        }
        if (!readable)
            continue;
        // The folder was read, so a file without a stamp or a fresh entry ends as Uncached, and
        // appendCollected() does not look it up again.
        file.state = CollectedFile::Uncached;
        LibraryDatabase::Stamp stamp;
        if (!LibraryDatabase::stampOf(file.path, &stamp))
            continue;
        const auto it = cached.constFind(LibraryDatabase::nameOf(file.path));
        if (it == cached.cend() || !LibraryDatabase::isFresh(*it, stamp))
            continue;
        file.labels = it->labels;
        file.state = CollectedFile::Cached;
    }
}
