/*
 * Answers picture requests from a map and fills that map through a worker. coverOf() queues an
 * unknown folder, lookUpPending() sends the whole queue to the pool as one job, and found() stores
 * the results on this object's thread, then starts the next job. The job works on its own copy of
 * the folder list and leaves the maps alone, so they need no lock while callers stay on that
 * thread.
 */
#include "player/foldercovers.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

const QStringList FolderCovers::CoverNames = {QStringLiteral("cover.jpg"),  QStringLiteral("folder.jpg"),
                                              QStringLiteral("front.jpg"),  QStringLiteral("cover.png"),
                                              QStringLiteral("folder.png"), QStringLiteral("front.png")};

FolderCovers::FolderCovers(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
}

FolderCovers::~FolderCovers()
{
    // Drops jobs not yet begun, then waits for a running one, which still uses this object to post
    // its result.
    m_pool.clear();
    m_pool.waitForDone();
}

QString FolderCovers::pick(const QList<FindFile::FileInfo>& entries)
{
    int best = int(CoverNames.size());
    QString path;
    for (const FindFile::FileInfo& entry : entries) {
        if (entry.type != FindFile::FileInfo::TypeFile)
            continue;
        // Unlisted names give -1. With front.jpg (2) seen first, cover.jpg (0) replaces it, while
        // folder.png (4) would not.
        const int rank = int(CoverNames.indexOf(entry.name.toLower()));
        if (rank >= 0 && rank < best) {
            best = rank;
            path = entry.path;
        }
    }
    return path;
}

QString FolderCovers::find(const QString& folder)
{
    static const QStringList endings = {QStringLiteral(".jpg"), QStringLiteral(".png"),
                                        QStringLiteral(".JPG"), QStringLiteral(".PNG")};
    return pick(FindFile::getDirContent(folder, endings));
}

QString FolderCovers::coverOf(const QString& folder)
{
    const auto known = m_covers.constFind(folder);
    // A stored "" counts as known too, so a folder without a picture is not listed again.
    if (known != m_covers.constEnd())
        return known.value();
    if (folder.isEmpty() || m_asked.contains(folder))
        return QString();
    m_asked.insert(folder);
    m_pending.append(folder);
    lookUpPending();
    return QString();
}

void FolderCovers::remember(const QString& folder, const QString& cover)
{
    m_covers.insert(folder, cover.isEmpty() ? QString() : QUrl::fromLocalFile(cover).toString());
    // No longer being asked for, the folder is skipped in found(), so a look-up still under way
    // cannot overwrite this answer.
    m_asked.remove(folder);
    ++m_revision;
    Q_EMIT revisionChanged();
}

void FolderCovers::clear()
{
    m_covers.clear();
    m_asked.clear();
    // m_lookingUp stays as it is: a job already running still ends in found(), which resets it.
    m_pending.clear();
    ++m_revision;
    Q_EMIT revisionChanged();
}

int FolderCovers::revision() const
{
    return m_revision;
}

// One look-up at a time takes every folder asked meanwhile: a screenful of headers is one
// trip to the worker.
void FolderCovers::lookUpPending()
{
    if (m_lookingUp || m_pending.isEmpty())
        return;
    m_lookingUp = true;
    const QStringList folders = std::exchange(m_pending, QStringList());
    m_pool.start([this, folders] {
        FindFile::lowerThreadPriority();
        QHash<QString, QString> covers;
        for (const QString& folder : folders)
            covers.insert(folder, find(folder));
        // Posted to this object: the destructor waits for the pool, and a posted call to an
        // object that went is dropped with it.
        QMetaObject::invokeMethod(
            this, [this, covers] { found(covers); }, Qt::QueuedConnection);
    });
}

void FolderCovers::found(const QHash<QString, QString>& covers)
{
    m_lookingUp = false;
    for (auto it = covers.constBegin(); it != covers.constEnd(); ++it) {
        if (!m_asked.contains(it.key()))
            continue; // cleared meanwhile
        m_asked.remove(it.key());
        m_covers.insert(it.key(),
                        it.value().isEmpty() ? QString() : QUrl::fromLocalFile(it.value()).toString());
    }
    ++m_revision;
    Q_EMIT revisionChanged();
    // Folders asked for while the job ran have only been queued, so their look-up starts here.
    lookUpPending();
}
