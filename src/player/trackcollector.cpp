#include "player/trackcollector.h"

#include <QDebug>
#include <QFileInfo>

using Entry = FindFile::FileInfo;

namespace {
const char OpenLine[] = "fetchFilesRecursively >>>>>>>>>>>>>>>>>>>>>";
const char OpenTail[] = ">>>>>>>>>>>>>>>>>>>>>>>>>>>";
const char CloseLine[] = "<<<<<<<<<<<<<<<<<<<<<<<";
} // namespace

TrackCollector::TrackCollector(const QStringList& file_ends_filter, QVariantList* result)
    : m_filter(file_ends_filter), m_result(result), m_log(FindFile::debugEnabled())
{}

bool TrackCollector::collect(const QString& path, const Proceed& proceed)
{
    const QFileInfo info(path);
    const bool isFile = info.isFile();
    const bool isDir = info.isDir();
    visit(path, isFile, isDir, info.fileName(), isFile || isDir ? info.canonicalFilePath() : QString());
    while (!m_stack.isEmpty()) {
        if (proceed && !proceed())
            return false;
        step();
    }
    return true;
}

// Writes the same lines, in the same order, as collecting each entry by a recursive call would.
void TrackCollector::step()
{
    Frame& frame = m_stack.last();
    if (frame.next == frame.entries.size()) {
        close(frame.path);
        m_chain.leave();
        m_stack.removeLast();
        return;
    }
    Entry& entry = frame.entries[frame.next++];
    const bool isLink = frame.linkNames.contains(entry.name);
    const bool plainName = FindFile::nameRoundTrips(entry.name);
    if (entry.type == Entry::TypeFile && !isLink && plainName && !frame.canonicalPath.isEmpty()) {
        // Most of a collection: a file in a folder, its canonical path joined from the folder's,
        // its listed path made only for the log.
        const QString canonical = FindFile::canonicalPathOf(entry, frame.canonicalPath, false);
        addFile(m_log && entry.path.isEmpty() ? FindFile::joinedPath(frame.filePrefix, entry.name)
                                              : entry.path,
                entry.name, canonical);
        return;
    }
    if (entry.path.isEmpty()) // files are listed without their path
        entry.path = FindFile::joinedPath(frame.filePrefix, entry.name);
    if (isLink || !plainName) {
        // The listing saw the link's target at its time; look at it the way a
        // top-level path is looked at.
        const QFileInfo info(entry.path);
        visit(entry.path, info.isFile(), info.isDir(), entry.name, info.canonicalFilePath());
        return;
    }
    const QString canonical = FindFile::canonicalPathOf(entry, frame.canonicalPath, false);
    if (entry.type == Entry::TypeFile) {
        addFile(entry.path, entry.name, canonical);
        return;
    }
    const QString path = entry.path; // the frame may move when a folder is pushed
    visit(path, false, entry.type == Entry::TypeDir, entry.name, canonical);
}

// The lines and the entry map of one file below a listed folder.
void TrackCollector::addFile(const QString& path, const QString& name, const QString& canonical)
{
    if (m_log) {
        qDebug() << OpenLine << path << OpenTail;
        qDebug() << "+++" << canonical;
        close(path);
    }
    m_result->append(Entry::entryMap(name, canonical, Entry::TypeFile));
}

void TrackCollector::visit(const QString& path, bool isFile, bool isDir, const QString& name,
                           const QString& canonical)
{
    if (m_log)
        qDebug() << OpenLine << path << OpenTail;
    if (isFile) {
        if (m_log)
            qDebug() << "+++" << canonical;
        m_result->append(Entry::entryMap(name, canonical, Entry::TypeFile));
    } else if (isDir) {
        // A folder named by the caller is listed whatever it is; below it, nothing on a
        // pseudo file system is entered.
        FindFile::OpenFolder folder(path);
        if (!m_stack.isEmpty() && folder.onPseudoFileSystem()) {
            qDebug() << "--- not descending into" << path << "which is on a pseudo file system";
            close(path);
            return;
        }
        if (!m_chain.enter(canonical)) {
            qDebug() << "--- not descending again into" << path << "which leads back to" << canonical;
            close(path);
            return;
        }
        Frame frame;
        frame.path = path;
        frame.canonicalPath = canonical;
        int leftOut = 0;
        frame.entries = FindFile::listDir(&folder, m_filter, &frame.linkNames, &frame.filePrefix, &leftOut);
        m_leftOut += leftOut;
        if (m_log)
            qDebug() << "\t+++" << frame.entries.size() << path;
        m_stack.append(std::move(frame));
        return;
    }
    close(path);
}

void TrackCollector::close(const QString& path) const
{
    if (m_log)
        qDebug() << CloseLine << path << CloseLine;
}
