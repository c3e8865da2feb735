#pragma once

#include "player/librarydatabase.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>

class QSqlQuery;

// One file a collection found, with what the tag cache says of it.
struct CollectedFile
{
    enum State : quint8 {
        NotLookedUp, // no cache could be read for it: the list's own database is asked
        Uncached,    // the cache holds nothing for the file as it is now
        Cached       // labels holds what the cache holds for it
    };
    QString path;
    LibraryDatabase::Labels labels;
    State state = NotLookedUp;
};
Q_DECLARE_METATYPE(CollectedFile)

// The tag cache read on the thread that made this object, through a read-only connection of
// its own, so that a collection labels its files where it walks. The list's database is in WAL
// mode: this reader never waits for its writer, nor the writer for it.
class TagCacheReader
{
public:
    // file: the list's database; empty, or one that cannot be opened, looks nothing up.
    explicit TagCacheReader(const QString& file);
    ~TagCacheReader();
    TagCacheReader(const TagCacheReader&) = delete;
    TagCacheReader& operator=(const TagCacheReader&) = delete;

    bool isOpen() const;
    // Each file is looked at (one stat()) and labelled where the cache holds it as it is now;
    // one query per folder. Files of a folder whose query failed stay NotLookedUp.
    void label(QVector<CollectedFile>* files);

private:
    QString m_connection;
    std::unique_ptr<QSqlQuery> m_query;
};
