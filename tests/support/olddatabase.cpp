/*
 * Builds a SQLite file with an older table layout, then runs the caller's statements on it. Both
 * public functions pass their version number to one writer, which picks the tag_cache columns by
 * it and stores it as user_version.
 */
#include "olddatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Gives back an empty string, or the failing statement with its error. The tables are created
// without IF NOT EXISTS, so the file must not hold them yet.
QString writeOldDatabase(const QString& file, int version, const QStringList& statements)
{
    const QString connection = QStringLiteral("old-version-writer");
    QString problem;
    {
        // This block ends db and query before removeDatabase(), which expects no object to be
        // using the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery query(db);
        // In tag_cache, %1 becomes the ctime column from version 2 on; for version 1 it becomes
        // nothing, so title follows mtime directly.
        const QStringList tables{
            QStringLiteral(
                "CREATE TABLE list_rows (generation INTEGER NOT NULL, ord INTEGER NOT NULL, "
                "path TEXT NOT NULL, name TEXT NOT NULL, title TEXT NOT NULL, artist TEXT NOT NULL, "
                "album TEXT NOT NULL, track INTEGER NOT NULL, resolved INTEGER NOT NULL, "
                "PRIMARY KEY (generation, ord)) WITHOUT ROWID"),
            QStringLiteral("CREATE TABLE list_state (key TEXT PRIMARY KEY, value) WITHOUT ROWID"),
            QStringLiteral("CREATE TABLE tag_cache (folder TEXT NOT NULL, name TEXT NOT NULL, "
                           "size INTEGER NOT NULL, mtime INTEGER NOT NULL, %1title TEXT NOT NULL, "
                           "artist TEXT NOT NULL, album TEXT NOT NULL, track INTEGER NOT NULL, "
                           "PRIMARY KEY (folder, name)) WITHOUT ROWID")
                .arg(version >= 2 ? QStringLiteral("ctime INTEGER NOT NULL, ") : QString()),
            QStringLiteral("PRAGMA user_version=%1").arg(version)};
        // The caller's statements run last because they need the tables; the first failure ends
        // the loop.
        for (const QString& statement : tables + statements) {
            if (!query.exec(statement)) {
                problem = statement + QStringLiteral(": ") + query.lastError().text();
                break;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return problem;
}

} // namespace

QString writeVersion1Database(const QString& file, const QStringList& statements)
{
    return writeOldDatabase(file, 1, statements);
}

QString writeVersion2Database(const QString& file, const QStringList& statements)
{
    return writeOldDatabase(file, 2, statements);
}
