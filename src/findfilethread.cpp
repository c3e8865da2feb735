#include "findfilethread.h"

#include "findfile.h"

#include <QDebug>
#include <QFileInfo>

std::atomic<FindFileThread::ListingHook> FindFileThread::s_listingHook{nullptr};

namespace {

// One folder of the walk that is being worked through.
struct SearchFrame
{
    QList<FindFile::FileInfo> entries;
    QSet<QString> linkNames;
    QString canonicalPath;
    QString filePrefix; // what the listing's files, listed without a path, go below
    qsizetype next = 0;
};
} // namespace

FindFileThread::FindFileThread(QObject* parent)
    : QThread(parent)
{
}

FindFileThread::~FindFileThread()
{
    // A thread object must never go while its thread runs, however its owner ends.
    stop();
}

void FindFileThread::startSearch(const QString& parent_path, const QString& search_string)
{
    m_searchRootPath = parent_path;
    m_searchString = search_string;
    // Cleared here and never by the walk, so a stop request made right after the start,
    // before the walk has begun, still ends it.
    m_breakSearch = false;
    start(QThread::LowPriority);
}

void FindFileThread::stopAndDelete()
{
    stop();
    delete this;
}

void FindFileThread::hitArrived(const QObject* receiver)
{
    FindFile::takeOver(receiver);
}

void FindFileThread::stop()
{
    if (isRunning()) {
        m_breakSearch = true;
        wait();
    }
    FindFile::takeOver(this);
}

void FindFileThread::setListingHook(ListingHook hook)
{
    s_listingHook = hook;
}

void FindFileThread::listed()
{
    if (ListingHook hook = s_listingHook.load())
        hook(this);
}

bool FindFileThread::stopRequested() const
{
    return m_breakSearch;
}

void FindFileThread::run()
{
    FindFile::lowerThreadPriority();
    searchDir(m_searchRootPath, m_searchString);
    FindFile::handOver(this);
}

// Depth first in listing order: a matching folder before what lies inside it, everything
// inside a folder before the next entry of the folder holding it. Walked with an explicit
// stack, and never into a folder that leads back to one on the way down.
void FindFileThread::searchDir(const QString& parent_path, const QString& search_string)
{
    if (m_breakSearch)
        return;
    FindFile::FolderChain chain;
    QList<SearchFrame> stack;
    SearchFrame root;
    root.canonicalPath = QFileInfo(parent_path).canonicalFilePath();
    root.entries = FindFile::listDir(parent_path, QStringList(), &root.linkNames, &root.filePrefix);
    chain.enter(root.canonicalPath);
    stack.append(std::move(root));
    listed();
    while (!stack.isEmpty()) {
        SearchFrame& frame = stack.last();
        if (m_breakSearch)
            return;
        if (frame.next == frame.entries.size()) {
            chain.leave();
            stack.removeLast();
            continue;
        }
        // Only read before a folder is pushed, which may move the frames.
        const FindFile::FileInfo& entry = frame.entries.at(frame.next++);
        if (entry.name.contains(search_string, Qt::CaseInsensitive)) {
            const QVariant hit = FindFile::FileInfo::entryMap(
                entry.name,
                entry.path.isEmpty() ? FindFile::joinedPath(frame.filePrefix, entry.name) : entry.path,
                entry.type);
            FindFile::handOver(parent());
            Q_EMIT fileFound(hit);
        }
        if (entry.type != FindFile::FileInfo::TypeDir)
            continue;
        const QString canonical =
            FindFile::canonicalPathOf(entry, frame.canonicalPath, frame.linkNames.contains(entry.name));
        FindFile::OpenFolder folder(entry.path);
        if (folder.onPseudoFileSystem()) {
            qDebug() << "--- not searching" << entry.path << "which is on a pseudo file system";
            continue;
        }
        if (!chain.enter(canonical))
            continue;
        if (m_breakSearch)
            return;
        SearchFrame child;
        child.canonicalPath = canonical;
        child.entries = FindFile::listDir(&folder, QStringList(), &child.linkNames, &child.filePrefix);
        stack.append(std::move(child));
        listed();
    }
}
