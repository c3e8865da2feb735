/*
 * Follows folder trees with inotify on a thread of its own and tells its owner, in bundles, what
 * came, went, was renamed or was written again. The worker gathers kernel events into per-file
 * states and a pending set of changes, and flush() hands them over once a burst has settled or has
 * lasted too long. Folders the kernel has no watch left for are listed and compared with a later
 * listing instead, and folders that went away are looked for on a timer. Reports cross to the
 * owner's thread as queued calls stamped with a generation, so those of a stopped worker are
 * dropped.
 */
#include "player/folderwatcher.h"

#include "findfile.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Negative means no limit besides the kernel's. Atomic because the watcher's thread reads it while
// another thread may set it.
std::atomic<int> s_watchLimit{-1};

// IN_CLOSE_WRITE tells of a written file once its writer closes it, not at each write. IN_ONLYDIR
// makes adding a watch fail for a path that is no folder, and IN_EXCL_UNLINK ends the events of
// files that were deleted but are still held open.
constexpr uint32_t FolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool passes(const QString& name, const QStringList& endings)
{
    // No endings means no filter: each name passes.
    if (endings.isEmpty())
        return true;
    for (const QString& ending : endings) {
        if (name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString joined(const QString& folder, const QString& name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

bool isWithin(const QString& path, const QString& folder)
{
    // The slash is added so that "/a/bc" does not count as within "/a/b"; the root already ends in
    // one.
    return path == folder ||
           path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// A name as the file system spells it; false for names that are not UTF-8, which the
// collection leaves out too.
bool decoded(const char* bytes, QString* name)
{
    *name = QFile::decodeName(bytes);
    // Bytes that do not survive the way to QString and back would give a path that no longer opens
    // the file.
    return QFile::encodeName(*name) == QByteArray(bytes);
}

// Which file a path names, to tell a folder that came back from the empty place it left.
struct Identity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity& other) const
    {
        // Two places that do not exist compare equal, as both keep device and inode at 0.
        return exists == other.exists && device == other.device && inode == other.inode;
    }
};

// A file as it was when last read: a change of size or time means it was written again.
struct Stamp
{
    // Stays -1 when the file could not be looked at, which no real size equals.
    qint64 size = -1;
    qint64 modified = 0; // ns
    bool operator==(const Stamp& other) const { return size == other.size && modified == other.modified; }
    bool operator!=(const Stamp& other) const { return !(*this == other); }
};

Stamp stampOf(const QString& path)
{
    Stamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        stamp.size = info.st_size;
        // Whole nanoseconds, so that two writes within one second still differ where the file
        // system keeps such times.
        stamp.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    return stamp;
}

// What a folder past the watch limit held when it was last read: its files that pass the
// filter and its sub-folders, by canonical path.
struct Listing
{
    QHash<QString, Stamp> files;
    QStringList folders;
};

// The kernel's limit of watches, for the log.
QString kernelWatchLimit()
{
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().trimmed());
}

// How many folders a rescan reads in one turn of the watcher's event loop, so that the
// kernel's events are not kept waiting by a long one.
constexpr int RescanStep = 64;

Identity identityOf(const QString& path)
{
    Identity identity;
    struct stat info;
    // A file at that path counts as no folder there, just like a missing one.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
    }
    return identity;
}

// The inotify side, on the watcher's thread: the watches, and the changes of the running
// burst until it settles.
class Worker : public QObject
{
public:
    using Report = std::function<void(const FolderWatcher::Changes&)>;
    using Failure = std::function<void(const QString&)>;
    using Ready = std::function<void(int, int)>;

    using Rescanned = std::function<void(int)>;

    // The timers are children of the worker, so they move to its thread along with it. The four
    // callbacks are called on that thread and have to carry their news over themselves.
    Worker(Report report, Failure failure, Ready ready, Rescanned rescanned)
        : m_report(std::move(report)), m_failure(std::move(failure)), m_ready(std::move(ready)),
          m_rescanned(std::move(rescanned)), m_settleTimer(new QTimer(this)), m_pollTimer(new QTimer(this)),
          m_rescanTimer(new QTimer(this))
    {
        m_rescanTimer->setInterval(FolderWatcher::RescanMilliseconds);
        connect(m_rescanTimer, &QTimer::timeout, this, [this] { rescan(); });
        m_settleTimer->setSingleShot(true);
        connect(m_settleTimer, &QTimer::timeout, this, [this] { flush(); });
        m_pollTimer->setInterval(FolderWatcher::ReturnPollMilliseconds);
        connect(m_pollTimer, &QTimer::timeout, this, [this] { lookForReturns(); });
    }

    ~Worker() override { close(); }

    void start(const QStringList& folders, const QStringList& endings, int settle)
    {
        // Starting again begins from nothing: old watches and untold changes are dropped.
        close();
        m_endings = endings;
        m_settle = settle;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            // The text is made from errno before giveUp() closes things, which could change it.
            giveUp(QStringLiteral("the kernel gives no inotify instance (%1; fs.inotify.max_user_instances)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        for (const QString& folder : folders) {
            // Canonical paths let two spellings of one folder, say through a link, count as one
            // root. The result is empty for a folder that does not exist, and then the given path
            // is kept.
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            const QString root = canonical.isEmpty() ? folder : canonical;
            if (m_roots.contains(root))
                continue;
            m_roots.append(root);
            if (canonical.isEmpty()) {
                // Away before it was watched: nothing went, but its return is looked for.
                m_away.insert(root, Identity());
                m_pollTimer->start();
                continue;
            }
            if (FindFile::onPseudoFileSystem(root)) {
                qInfo().noquote() << "live folders:" << root
                                  << "is on one of the kernel's pseudo file systems and is not watched";
                continue;
            }
            // No list is passed for the files: what is there at the start is not told, just what
            // changes from then on.
            if (!watchTree(root, nullptr))
                return;
        }
        logPolled();
        m_ready(int(m_dirOf.size()), int(m_polled.size()));
    }

    // Reads the folders past the watch limit again, a few at a time.
    void rescan()
    {
        // A rescan still under way is not begun anew; the second request is dropped.
        if (m_fd < 0 || !m_rescanQueue.isEmpty())
            return;
        m_rescanQueue = m_polled.keys();
        // Sorted, a folder comes before those below it. When it turns out to be gone, its
        // sub-folders have left m_polled by the time their turn comes, and rescanFolder() passes
        // over them.
        std::sort(m_rescanQueue.begin(), m_rescanQueue.end());
        m_rescanCount = 0;
        m_rescanFound = 0;
        rescanStep();
    }

    void close()
    {
        // The notifier goes before the descriptor it listens on is closed.
        delete m_notifier;
        m_notifier = nullptr;
        // Closing the descriptor makes the kernel drop its watches, so they need not be removed
        // one by one.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_dirOf.clear();
        m_wdOf.clear();
        m_roots.clear();
        // Changes gathered but not yet reported are lost here.
        m_pending = FolderWatcher::Changes();
        m_state.clear();
        m_movedFrom.clear();
        m_created.clear();
        m_unmounted.clear();
        m_away.clear();
        m_polled.clear();
        m_rescanQueue.clear();
        m_settleTimer->stop();
        m_pollTimer->stop();
        m_rescanTimer->stop();
        m_burst.invalidate();
    }

private:
    // What the running burst did to one file, as far as it tells.
    enum class State { Created, Added, Removed, Rewritten };

    void giveUp(const QString& reason)
    {
        // Closed first, so the failure is told when nothing is watched any more.
        close();
        m_failure(reason);
    }

    // NoRoom leads to reading the folder again from time to time, Failed to leaving it out.
    enum class Watch { Added, NoRoom, Failed };

    // Watches a folder and every folder below it as far as the kernel lets; the folders past
    // its limit are listed, to be read again by rescan(). The files found on the way go to
    // files when given. False when watching stopped for good.
    bool watchTree(const QString& top, QStringList* files)
    {
        QStringList stack{top};
        while (!stack.isEmpty()) {
            const QString folder = stack.takeLast();
            // A known folder is skipped together with its sub-folders, which ends loops made by
            // links. It also means that files stays empty for a tree still on record, so
            // overflowed() and lookForReturns() forget the tree before they bring it in.
            if (m_wdOf.contains(folder) || m_polled.contains(folder))
                continue;
            switch (addWatch(folder)) {
            case Watch::Added:
                // Listed after the watch is set: a file made in between is then seen by the
                // listing or by an event, while the other order could miss it.
                listFolder(folder, &stack, files);
                break;
            case Watch::NoRoom:
                poll(folder, &stack, files);
                break;
            case Watch::Failed:
                // A folder that went meanwhile, or that cannot be read, is left alone.
                break;
            }
            if (m_fd < 0)
                return false;
        }
        return true;
    }

    Watch addWatch(const QString& folder)
    {
        const int limit = s_watchLimit.load();
        int wd = -1;
        // Acts like the kernel running out of watches, so that the same path is taken below.
        if (limit >= 0 && m_dirOf.size() >= limit) {
            errno = ENOSPC;
        } else {
            wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), FolderMask);
        }
        if (wd < 0)
            return errno == ENOSPC ? Watch::NoRoom : Watch::Failed;
        // The two maps mirror each other: events come with the number, tree operations with the
        // path.
        m_dirOf.insert(wd, folder);
        m_wdOf.insert(folder, wd);
        return Watch::Added;
    }

    // A folder past the watch limit: what it holds now is kept, to be compared with later.
    void poll(const QString& folder, QStringList* stack, QStringList* files)
    {
        Listing listing = listPolled(folder);
        if (files)
            *files += listing.files.keys();
        *stack += listing.folders;
        // Stored last, since the move empties the listing that the lines above read.
        m_polled.insert(folder, std::move(listing));
        // Runs from the first polled folder on. It is not restarted while active, or a steady flow
        // of new folders would keep putting the rescan off.
        if (!m_rescanTimer->isActive())
            m_rescanTimer->start();
    }

    Listing listPolled(const QString& folder) const
    {
        Listing listing;
        QStringList files;
        // Sub-folders go into the listing itself here, not onto a stack, as the caller decides
        // what to do with them.
        listFolder(folder, &listing.folders, &files);
        for (const QString& file : std::as_const(files))
            listing.files.insert(file, stampOf(file));
        return listing;
    }

    void rescanStep()
    {
        // With 200 folders to read this takes four turns: three of 64 and one of 8.
        for (int n = 0; n < RescanStep && !m_rescanQueue.isEmpty(); ++n) {
            rescanFolder(m_rescanQueue.takeFirst());
            ++m_rescanCount;
            if (m_fd < 0)
                return;
        }
        if (!m_rescanQueue.isEmpty()) {
            // A timer of 0 ms lets the event loop handle waiting kernel events before the next
            // turn. These may change m_polled, so each folder is looked up afresh.
            QTimer::singleShot(0, this, [this] { rescanStep(); });
            return;
        }
        if (m_rescanCount > 0) {
            qInfo().noquote()
                << QStringLiteral(
                       "live folders: %1 folders past the watch limit read again, %2 changes found")
                       .arg(m_rescanCount)
                       .arg(m_rescanFound);
        }
        // Told without the settle time, which is started by kernel events alone. The report goes
        // out before m_rescanned, so the owner gets the changes ahead of the end of the rescan.
        if (!m_pending.isEmpty())
            flush();
        m_rescanned(m_rescanCount);
    }

    // One folder past the watch limit read again: what changed in it is told; a sub-folder new
    // to it is brought in whole, and one gone takes what the list holds below it along.
    void rescanFolder(const QString& folder)
    {
        const auto it = m_polled.constFind(folder);
        if (it == m_polled.cend())
            return; // gone with a folder above it
        // A copy, because m_polled is changed below and the iterator would not outlive that.
        const Listing before = *it;
        // Room may have been made meanwhile.
        const bool watched = addWatch(folder) == Watch::Added;
        // Read after the attempt to watch: if that worked, nothing can slip in between this
        // listing and the first event.
        const Listing now = listPolled(folder);
        if (watched)
            m_polled.remove(folder);
        else
            m_polled.insert(folder, now);
        // A file in the new listing alone was added. One in both with another stamp, say 100 bytes
        // then and 120 now, was rewritten.
        for (auto file = now.files.cbegin(); file != now.files.cend(); ++file) {
            const auto was = before.files.constFind(file.key());
            if (was == before.files.cend()) {
                m_pending.added.append(file.key());
                ++m_rescanFound;
            } else if (*was != file.value()) {
                m_pending.rewritten.append(file.key());
                ++m_rescanFound;
            }
        }
        for (auto file = before.files.cbegin(); file != before.files.cend(); ++file) {
            if (!now.files.contains(file.key())) {
                m_pending.removed.append(file.key());
                ++m_rescanFound;
            }
        }
        for (const QString& sub : now.folders) {
            if (!before.folders.contains(sub)) {
                // A new sub-folder is told through its whole content, so its files are not listed
                // singly as added.
                arrived(sub);
                ++m_rescanFound;
            }
        }
        for (const QString& sub : before.folders) {
            // Missing from the listing is not enough: a folder reached through a link may still
            // exist after the link was removed.
            if (!now.folders.contains(sub) && !identityOf(sub).exists) {
                unwatchTree(sub, true);
                // An empty list for a folder says that nothing is left below it.
                m_pending.rescanned.insert(sub, {});
                ++m_rescanFound;
            }
        }
    }

    // Which folders past the watch limit are read again, for the log: the topmost of them.
    void logPolled() const
    {
        if (m_polled.isEmpty())
            return;
        QStringList topmost;
        for (auto it = m_polled.cbegin(); it != m_polled.cend(); ++it) {
            // For "/a" the parent comes out as an empty string, which is not in m_polled, so such
            // a folder counts as topmost.
            const QString parent = it.key().left(it.key().lastIndexOf(QLatin1Char('/')));
            if (!m_polled.contains(parent))
                topmost.append(it.key());
        }
        std::sort(topmost.begin(), topmost.end());
        constexpr int Named = 10;
        // With 13 topmost folders ten are named and 3 counted; with ten or fewer this is zero or
        // negative and the ending is left off.
        const qsizetype more = topmost.size() - Named;
        qInfo().noquote() << QStringLiteral(
                                 "live folders: %1 folders watched; the kernel refuses more "
                                 "(fs.inotify.max_user_watches = %2), so %3 folders are read again when the "
                                 "window comes to the front and every %4 minutes: %5%6")
                                 .arg(m_dirOf.size())
                                 .arg(kernelWatchLimit())
                                 .arg(m_polled.size())
                                 .arg(FolderWatcher::RescanMilliseconds / 60000)
                                 .arg(topmost.mid(0, Named).join(QStringLiteral(", ")))
                                 .arg(more > 0 ? QStringLiteral(" and %1 more below other folders").arg(more)
                                               : QString());
    }

    // The sub-folders of a folder go onto the stack; its files, when asked, to files.
    void listFolder(const QString& folder, QStringList* stack, QStringList* files) const
    {
        // A folder that cannot be opened lists as empty.
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            return;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            QString name;
            if (!decoded(entry->d_name, &name))
                continue;
            const QString path = joined(folder, name);
            unsigned char type = entry->d_type;
            QString canonical = path;
            // The type from readdir() spares a look at each plain entry. Links and file systems
            // that give no type need QFileInfo, which follows links, and a link to nowhere ends up
            // with an empty canonical path.
            if (type == DT_LNK || type == DT_UNKNOWN) {
                const QFileInfo info(path);
                type = info.isDir() ? DT_DIR : info.isFile() ? DT_REG : DT_UNKNOWN;
                canonical = info.canonicalFilePath();
            }
            if (type == DT_DIR && !canonical.isEmpty()) {
                // Tested on the canonical path, so a link cannot lead into a pseudo file system
                // either.
                if (!FindFile::onPseudoFileSystem(canonical))
                    stack->append(canonical);
            } else if (type == DT_REG && files && passes(name, m_endings) && !canonical.isEmpty()) {
                // A link is filtered by its own name but told by the path of its target.
                files->append(canonical);
            }
        }
        ::closedir(dir);
    }

    // Forgets the watches of a folder and the folders below it.
    void unwatchTree(const QString& top, bool remove)
    {
        // erase() gives the next valid position, so the hash can be thinned out while it is
        // walked.
        for (auto it = m_polled.begin(); it != m_polled.end();) {
            if (isWithin(it.key(), top))
                it = m_polled.erase(it);
            else
                ++it;
        }
        // Walks a copy of the keys, as take() changes the hash.
        const QList<QString> watched = m_wdOf.keys();
        for (const QString& folder : watched) {
            if (!isWithin(folder, top))
                continue;
            const int wd = m_wdOf.take(folder);
            m_dirOf.remove(wd);
            // Once the number has left m_dirOf, late events for it, among them the IN_IGNORED that
            // the removal brings, find no folder and are passed over. Without remove, the kernel
            // is taken to have dropped the watch itself.
            if (remove)
                ::inotify_rm_watch(m_fd, wd);
        }
    }

    // A folder renamed within the watched ones: its watches go on under the new name.
    void renameTree(const QString& from, const QString& to)
    {
        // A watch belongs to the folder itself and not to its path, so just the maps change.
        // Renaming "/m/old" to "/m/new" turns "/m/old/cd1" into "/m/new" plus "/cd1" under the
        // same number.
        const QList<QString> watched = m_wdOf.keys();
        for (const QString& folder : watched) {
            if (!isWithin(folder, from))
                continue;
            const int wd = m_wdOf.take(folder);
            const QString moved = to + folder.mid(from.size());
            m_wdOf.insert(moved, wd);
            m_dirOf.insert(wd, moved);
        }
        const QList<QString> polled = m_polled.keys();
        for (const QString& folder : polled) {
            if (!isWithin(folder, from))
                continue;
            const Listing listing = m_polled.take(folder);
            Listing moved;
            // A listing can hold targets of links outside the renamed folder; their paths stay as
            // they were.
            for (auto it = listing.files.cbegin(); it != listing.files.cend(); ++it)
                moved.files.insert(isWithin(it.key(), from) ? to + it.key().mid(from.size()) : it.key(),
                                   it.value());
            for (const QString& sub : listing.folders)
                moved.folders.append(isWithin(sub, from) ? to + sub.mid(from.size()) : sub);
            m_polled.insert(to + folder.mid(from.size()), moved);
        }
    }

    void readEvents()
    {
        // Events are read in place, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            // The descriptor does not block: once the waiting events are read, read() fails and
            // the loop ends.
            if (length <= 0)
                break;
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                handle(*event);
                // Handling an event may end the watching, and then the descriptor is gone and
                // nothing may be timed any more.
                if (m_fd < 0)
                    return;
                // Events vary in length: the fixed part is followed by len bytes of name and
                // padding.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // The burst's clock starts with its first batch and runs until flush() clears it. Each
        // further batch puts the settle timer back to its full time, which is why the total needs
        // a limit of its own.
        if (!m_burst.isValid())
            m_burst.start();
        // A long burst is told as it goes; a short one once it has settled.
        if (m_burst.elapsed() >= FolderWatcher::LongestWaitMilliseconds)
            flush();
        else
            m_settleTimer->start(m_settle);
    }

    void handle(const inotify_event& event)
    {
        // Must come before the look-up: an overflow belongs to no watch, so it would be taken for
        // one already forgotten.
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed();
            return;
        }
        const QString folder = m_dirOf.value(event.wd);
        if (folder.isEmpty())
            return;
        // The kernel has dropped this watch, and may give a message of this kind after a deletion,
        // an unmount or a removal.
        if (event.mask & IN_IGNORED) {
            m_dirOf.remove(event.wd);
            m_wdOf.remove(folder);
            return;
        }
        if (event.mask & IN_UNMOUNT) {
            // Only collected here: an unmount brings one event for each watched folder, and
            // flush() picks the topmost of them.
            m_unmounted.insert(folder);
            return;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // Below a root, the parent's own event tells of it.
            if (m_roots.contains(folder)) {
                unwatchTree(folder, true);
                goneAway(folder);
            }
            return;
        }
        QString name;
        // Without a name the event is about the watched folder itself, not about something in it.
        if (event.len == 0 || !decoded(event.name, &name))
            return;
        const QString path = joined(folder, name);
        if (event.mask & IN_ISDIR)
            folderEvent(event.mask, event.cookie, path);
        else
            fileEvent(event.mask, event.cookie, path);
    }

    void folderEvent(uint32_t mask, uint32_t cookie, const QString& path)
    {
        if (mask & IN_MOVED_FROM) {
            // Both halves of a move carry the same cookie. The first waits here for the second, or
            // for flush(), which takes it as a move out of the watched folders. The flag tells
            // folders from files.
            m_movedFrom.insert(cookie, {path, true});
            return;
        }
        if (mask & IN_MOVED_TO) {
            const auto from = m_movedFrom.constFind(cookie);
            if (from != m_movedFrom.cend() && from->second) {
                const QString old = from->first;
                // The path is copied before the entry is erased, since the iterator points into
                // it.
                m_movedFrom.erase(from);
                renameTree(old, path);
                m_pending.renamed.append({old, path});
                return;
            }
        }
        // A move with no known first half came from outside and is treated like a new folder.
        if (mask & (IN_CREATE | IN_MOVED_TO)) {
            arrived(path);
            return;
        }
        if (mask & IN_DELETE) {
            // Files below it past the watch limit told nobody they went: the list drops them.
            if (std::any_of(m_polled.keyBegin(), m_polled.keyEnd(),
                            [&path](const QString& folder) { return isWithin(folder, path); }))
                m_pending.rescanned.insert(path, {});
            // Comes after the check above, since it empties m_polled of these folders. The watches
            // ended with the deleted folder, so there are none to remove.
            unwatchTree(path, false);
        }
    }

    // A folder that appeared or came back: watched, and what it holds told.
    void arrived(const QString& path)
    {
        m_away.remove(path);
        QStringList files;
        if (!watchTree(path, &files))
            return;
        // The list of files stands for the whole content of the folder as found now.
        m_pending.rescanned.insert(path, files);
    }

    void fileEvent(uint32_t mask, uint32_t cookie, const QString& path)
    {
        // Moves are paired before the filter is asked, because a rename may carry a file across it
        // in either direction.
        if (mask & IN_MOVED_FROM) {
            m_movedFrom.insert(cookie, {path, false});
            return;
        }
        if (mask & IN_MOVED_TO) {
            const auto from = m_movedFrom.constFind(cookie);
            if (from != m_movedFrom.cend() && !from->second) {
                const QString old = from->first;
                m_movedFrom.erase(from);
                renamed(old, path);
            } else {
                appeared(path);
            }
            return;
        }
        if (!passes(nameOf(path), m_endings))
            return;
        if (mask & IN_CREATE) {
            // A file deleted and made again within one burst is the same path with new content, so
            // it becomes Rewritten and not Added.
            const auto it = m_state.constFind(path);
            m_state.insert(path,
                           it != m_state.cend() && *it == State::Removed ? State::Rewritten : State::Created);
            // Measures how long the file has gone without being closed; flush() holds it back
            // meanwhile.
            m_created.insert(path, QElapsedTimer());
            m_created[path].start();
        } else if (mask & IN_CLOSE_WRITE) {
            // With no state yet, the file was there before the burst and was written again. A
            // Created file is now complete and becomes Added; other states stay as they are.
            const auto it = m_state.find(path);
            m_created.remove(path);
            if (it == m_state.end())
                m_state.insert(path, State::Rewritten);
            else if (*it == State::Created)
                *it = State::Added;
        } else if (mask & IN_DELETE) {
            gone(path);
        }
    }

    void appeared(const QString& path)
    {
        if (!passes(nameOf(path), m_endings))
            return;
        const auto it = m_state.constFind(path);
        // A file moved in has its content already, so it skips Created and need not wait for a
        // close.
        m_state.insert(path, it != m_state.cend() && *it == State::Removed ? State::Rewritten : State::Added);
        m_created.remove(path);
    }

    void gone(const QString& path)
    {
        if (!passes(nameOf(path), m_endings))
            return;
        m_created.remove(path);
        const auto it = m_state.constFind(path);
        // What came and went within the burst was never there.
        if (it != m_state.cend() && (*it == State::Created || *it == State::Added))
            m_state.remove(path);
        else
            m_state.insert(path, State::Removed);
    }

    // A file renamed within the watched folders; a name the filter passes on one side only
    // makes it come or go.
    void renamed(const QString& from, const QString& to)
    {
        // With the ending ".mp3", "song.part" renamed to "song.mp3" appears, and the opposite
        // rename makes it go.
        const bool was = passes(nameOf(from), m_endings);
        const bool is = passes(nameOf(to), m_endings);
        if (!was || !is) {
            if (was)
                gone(from);
            if (is)
                appeared(to);
            return;
        }
        const auto it = m_state.constFind(from);
        // The old name was not reported yet, so the file is told once, as added under its new
        // name.
        if (it != m_state.cend() && (*it == State::Created || *it == State::Added)) {
            m_state.remove(from);
            m_created.remove(from);
            m_state.insert(to, State::Added);
            return;
        }
        // Read before the removal below, after which the iterator is no longer valid.
        const bool rewritten = it != m_state.cend() && *it == State::Rewritten;
        m_state.remove(from);
        m_pending.renamed.append({from, to});
        if (rewritten)
            m_state.insert(to, State::Rewritten);
    }

    void goneAway(const QString& folder)
    {
        // Keeps what stands at the path now. After an unmount that is the empty mount point, which
        // exists but must not pass for the folder's return.
        m_away.insert(folder, identityOf(folder));
        m_pending.away.append(folder);
        m_pollTimer->start();
    }

    // Too many events at once: the kernel dropped some. Everything is watched and told afresh.
    void overflowed()
    {
        qWarning() << "live folders: too many changes at once; the watched folders are read again";
        const QStringList roots = m_roots;
        for (const QString& root : roots) {
            // Without forgetting the tree first, watchTree() would skip it as known and find no
            // files.
            unwatchTree(root, true);
            // Roots that are away are left to lookForReturns().
            if (!m_away.contains(root))
                arrived(root);
        }
    }

    // Folders that went away are looked at now and then: one that is there again (its device
    // mounted again, or moved back) is watched and read again.
    void lookForReturns()
    {
        const QList<QString> away = m_away.keys();
        for (const QString& folder : away) {
            const Identity now = identityOf(folder);
            // Not back while nothing is there or the same place is still seen. A folder missing
            // from the start was stored as not existing, so whatever folder turns up there counts.
            if (!now.exists || now == m_away.value(folder))
                continue;
            unwatchTree(folder, true);
            arrived(folder);
            if (m_fd < 0)
                return;
        }
        if (m_away.isEmpty())
            m_pollTimer->stop();
        // Told at once, as a return may come without a kernel event to start the settle timer.
        if (!m_pending.isEmpty())
            flush();
    }

    void flush()
    {
        m_settleTimer->stop();
        // Moves whose other half never came left the watched folders.
        for (auto it = m_movedFrom.cbegin(); it != m_movedFrom.cend(); ++it) {
            if (it->second) {
                // The folder lives on elsewhere with its watches still active, so these have to be
                // removed explicitly.
                unwatchTree(it->first, true);
                goneAway(it->first);
            } else {
                gone(it->first);
            }
        }
        m_movedFrom.clear();
        awayByUnmount();
        int open = 0;
        for (auto it = m_state.begin(); it != m_state.end();) {
            // A new file is held back until it is closed, so that a half-written one is not told.
            // After OpenFileMilliseconds it is told all the same: a hard link, for example, is
            // created without ever being closed.
            if (it.value() == State::Created &&
                m_created.value(it.key()).elapsed() < FolderWatcher::OpenFileMilliseconds) {
                ++open;
                ++it;
                continue;
            }
            switch (it.value()) {
            case State::Created:
            case State::Added:
                m_pending.added.append(it.key());
                break;
            case State::Removed:
                m_pending.removed.append(it.key());
                break;
            case State::Rewritten:
                m_pending.rewritten.append(it.key());
                break;
            }
            // Done before the erase, which would take the key away.
            m_created.remove(it.key());
            it = m_state.erase(it);
        }
        m_burst.invalidate();
        // A file held back may bring no further event, so the timer has to come round for it.
        if (open > 0)
            m_settleTimer->start(FolderWatcher::OpenFileMilliseconds);
        if (m_pending.isEmpty())
            return;
        // m_pending is emptied before the report, so the next burst starts with a clean set.
        const FolderWatcher::Changes changes = std::exchange(m_pending, {});
        m_report(changes);
    }

    // The topmost folders of a device that was unmounted went away; the rest with them.
    void awayByUnmount()
    {
        for (const QString& folder : std::as_const(m_unmounted)) {
            bool topmost = true;
            // With "/mnt/usb" and "/mnt/usb/a" both unmounted, just "/mnt/usb" is told; the other
            // lies within it.
            for (const QString& other : std::as_const(m_unmounted)) {
                if (other != folder && isWithin(folder, other))
                    topmost = false;
            }
            if (topmost)
                goneAway(folder);
        }
        m_unmounted.clear();
    }

    Report m_report;
    Failure m_failure;
    Ready m_ready;
    Rescanned m_rescanned;
    QStringList m_endings;
    // Canonical where the folder existed at the start, without duplicates.
    QStringList m_roots;
    int m_settle = FolderWatcher::SettleMilliseconds;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_dirOf;
    QHash<QString, int> m_wdOf;
    FolderWatcher::Changes m_pending;
    // The net effect of the running burst on each file, by path; flush() turns it into changes.
    QHash<QString, State> m_state;
    QHash<QString, QElapsedTimer> m_created;
    // First halves of moves by cookie: the old path, and whether it was a folder.
    QHash<uint32_t, std::pair<QString, bool>> m_movedFrom;
    QSet<QString> m_unmounted;
    // Folders looked for by the poll timer, with what stood at their path when they went.
    QHash<QString, Identity> m_away;
    // The folders past the watch limit, and those a rescan has still to read.
    QHash<QString, Listing> m_polled;
    QStringList m_rescanQueue;
    int m_rescanCount = 0;
    int m_rescanFound = 0;
    QTimer* m_settleTimer;
    QTimer* m_pollTimer;
    QTimer* m_rescanTimer;
    QElapsedTimer m_burst;
};

} // namespace

bool FolderWatcher::Changes::isEmpty() const
{
    return added.isEmpty() && removed.isEmpty() && renamed.isEmpty() && rewritten.isEmpty() &&
           away.isEmpty() && rescanned.isEmpty();
}

FolderWatcher::FolderWatcher(QObject* parent) : QObject(parent)
{
    // Registered so that signals carrying Changes can go through queued connections.
    qRegisterMetaType<FolderWatcher::Changes>();
    // Coming back to the window is when changes made meanwhile are looked for.
    // A program without a window (a plain QCoreApplication) has no such state to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &FolderWatcher::onApplicationStateChanged);
}

void FolderWatcher::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || !m_thread)
        return;
    // Before the first rescan the clock is invalid, so the first return to the window is served at
    // once; later ones within the gap are passed over.
    if (m_focusRescan.isValid() && m_focusRescan.elapsed() < FocusRescanGapMilliseconds)
        return;
    m_focusRescan.start();
    rescan();
}

void FolderWatcher::rescan()
{
    if (!m_worker)
        return;
    auto* worker = static_cast<Worker*>(m_worker);
    // Runs on the worker's thread. watch() queued the start before it, so a rescan asked for right
    // away comes after that.
    QMetaObject::invokeMethod(worker, [worker] { worker->rescan(); });
}

FolderWatcher::~FolderWatcher()
{
    // The worker's callbacks hold this object's pointer, so its thread has to end first.
    stop();
}

void FolderWatcher::setWatchLimitForTesting(int limit)
{
    // Read whenever a folder is to be watched; watches already set stay.
    s_watchLimit = limit;
}

void FolderWatcher::setSettleTime(int ms)
{
    // Handed to the worker when it is made, so it takes effect with the next watch().
    m_settle = ms;
}

bool FolderWatcher::isWatching() const
{
    return m_thread != nullptr;
}

void FolderWatcher::watch(const QStringList& folders, const QStringList& endings)
{
    stop();
    // Each worker's callbacks keep the number they were made with. A call still queued when the
    // worker is replaced finds another number and does nothing.
    const quint64 generation = ++m_generation;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("folderwatcher"));
    auto* worker = new Worker(
        [this, generation](const Changes& changes) {
            QMetaObject::invokeMethod(
                this, [this, changes, generation] { arrive(changes, generation); }, Qt::QueuedConnection);
        },
        [this, generation](const QString& reason) {
            QMetaObject::invokeMethod(
                this,
                [this, reason, generation] {
                    if (generation != m_generation)
                        return;
                    qWarning().noquote() << "live folders:" << reason
                                         << "- the list follows the folders only when they are reloaded";
                    // Stopped before the signal, so a receiver finds isWatching() false and may
                    // call watch() again.
                    stop();
                    Q_EMIT unavailable(reason);
                },
                Qt::QueuedConnection);
        },
        [this, generation](int watched, int polled) {
            QMetaObject::invokeMethod(
                this,
                [this, watched, polled, generation] {
                    if (generation == m_generation)
                        Q_EMIT ready(watched, polled);
                },
                Qt::QueuedConnection);
        },
        [this, generation](int count) {
            QMetaObject::invokeMethod(
                this,
                [this, count, generation] {
                    if (generation == m_generation)
                        Q_EMIT rescanDone(count);
                },
                Qt::QueuedConnection);
        });
    // An object with a parent cannot move to another thread, hence the worker has none and is
    // deleted when the thread finishes.
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    m_thread->start(QThread::LowPriority);
    const int settle = m_settle;
    // Queued to the new thread, so inotify, the notifier and the timers are used there and the
    // caller does not wait for the trees to be read.
    QMetaObject::invokeMethod(worker, [worker, folders, endings, settle] {
        FindFile::lowerThreadPriority();
        worker->start(folders, endings, settle);
    });
}

void FolderWatcher::stop()
{
    if (!m_thread)
        return;
    // Raised first, so that reports already queued are dropped on arrival.
    ++m_generation;
    m_thread->quit();
    // Blocks until the call now running on the worker returns. The worker is deleted as the thread
    // finishes, so just the pointer is cleared below.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
}

void FolderWatcher::arrive(const Changes& changes, quint64 generation)
{
    // Checked on this object's thread, the one that changes m_generation, so no lock is needed.
    if (generation == m_generation)
        Q_EMIT changed(changes);
}
