#pragma once

#include "findfile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// The depth-first collection of the files below one path, as entry maps, with the ending
// filter, the loop guard and the debug lines of the recursive collection. Walked with an
// explicit stack so that deep trees cannot exhaust the thread's stack. The synchronous and
// the background collection both walk with it.
class TrackCollector
{
public:
    // Asked after each entry the walk has looked at; false ends the walk there.
    using Proceed = std::function<bool()>;

    TrackCollector(const QStringList& file_ends_filter, QVariantList* result);

    // path: one complete path, looked at with symbolic links followed. Appends what it finds
    // to the result; false when proceed ended the walk early.
    bool collect(const QString& path, const Proceed& proceed = Proceed());
    // Folders and files (those that pass the filter) that the listings of this collector's
    // walks left out because their names are not UTF-8; a folder counts once, whatever it holds.
    int leftOut() const { return m_leftOut; }

private:
    // One folder of the collection that is being worked through, with its listing.
    struct Frame
    {
        QString path;
        QString canonicalPath;
        QString filePrefix; // what the listing's files, listed without a path, go below
        QList<FindFile::FileInfo> entries;
        QSet<QString> linkNames;
        qsizetype next = 0;
    };

    void step();
    void visit(const QString& path, bool isFile, bool isDir, const QString& name, const QString& canonical);
    void addFile(const QString& path, const QString& name, const QString& canonical);
    void close(const QString& path) const;

    const QStringList& m_filter;
    QVariantList* m_result;
    const bool m_log;
    FindFile::FolderChain m_chain;
    QList<Frame> m_stack;
    int m_leftOut = 0;
};
