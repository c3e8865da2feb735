#include "player/folderwatcher.h"

#include "findfile.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> s_watchLimit{-1};

constexpr uint32_t FolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool passes(const QString& name, const QStringList& endings)
{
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
    return path == folder ||
           path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// A name as the file system spells it; false for names that are not UTF-8, which the
// collection leaves out too.
bool decoded(const char* bytes, QString* name)
{
    *name = QFile::decodeName(bytes);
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
        return exists == other.exists && device == other.device && inode == other.inode;
    }
};

Identity identityOf(const QString& path)
{
    Identity identity;
    struct stat info;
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
    using Ready = std::function<void(int)>;

    Worker(Report report, Failure failure, Ready ready)
        : m_report(std::move(report)), m_failure(std::move(failure)), m_ready(std::move(ready)),
          m_settleTimer(new QTimer(this)), m_pollTimer(new QTimer(this))
    {
        m_settleTimer->setSingleShot(true);
        connect(m_settleTimer, &QTimer::timeout, this, [this] { flush(); });
        m_pollTimer->setInterval(FolderWatcher::ReturnPollMilliseconds);
        connect(m_pollTimer, &QTimer::timeout, this, [this] { lookForReturns(); });
    }

    ~Worker() override { close(); }

    void start(const QStringList& folders, const QStringList& endings, int settle)
    {
        close();
        m_endings = endings;
        m_settle = settle;
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0) {
            giveUp(QStringLiteral("the kernel gives no inotify instance (%1; fs.inotify.max_user_instances)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        for (const QString& folder : folders) {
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
            if (!watchTree(root, nullptr))
                return;
        }
        m_ready(int(m_dirOf.size()));
    }

    void close()
    {
        delete m_notifier;
        m_notifier = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_dirOf.clear();
        m_wdOf.clear();
        m_roots.clear();
        m_pending = FolderWatcher::Changes();
        m_state.clear();
        m_movedFrom.clear();
        m_created.clear();
        m_unmounted.clear();
        m_away.clear();
        m_settleTimer->stop();
        m_pollTimer->stop();
        m_burst.invalidate();
    }

private:
    // What the running burst did to one file, as far as it tells.
    enum class State { Created, Added, Removed, Rewritten };

    void giveUp(const QString& reason)
    {
        close();
        m_failure(reason);
    }

    // Watches a folder and every folder below it; the files found on the way go to files when
    // given. False when the kernel refuses a watch for want of room (everything is given up).
    bool watchTree(const QString& top, QStringList* files)
    {
        QStringList stack{top};
        while (!stack.isEmpty()) {
            const QString folder = stack.takeLast();
            if (m_wdOf.contains(folder))
                continue;
            if (!addWatch(folder))
                return m_fd >= 0;
            listFolder(folder, &stack, files);
        }
        return true;
    }

    bool addWatch(const QString& folder)
    {
        const int limit = s_watchLimit.load();
        int wd = -1;
        if (limit >= 0 && m_dirOf.size() >= limit) {
            errno = ENOSPC;
        } else {
            wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), FolderMask);
        }
        if (wd < 0) {
            if (errno == ENOSPC) {
                giveUp(QStringLiteral("the kernel refuses to watch more than %1 folders "
                                      "(fs.inotify.max_user_watches); %2 is not watched")
                           .arg(m_dirOf.size())
                           .arg(folder));
            }
            // A folder that went meanwhile, or that cannot be read, is left alone.
            return false;
        }
        m_dirOf.insert(wd, folder);
        m_wdOf.insert(folder, wd);
        return true;
    }

    // The sub-folders of a folder go onto the stack; its files, when asked, to files.
    void listFolder(const QString& folder, QStringList* stack, QStringList* files) const
    {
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
            if (type == DT_LNK || type == DT_UNKNOWN) {
                const QFileInfo info(path);
                type = info.isDir() ? DT_DIR : info.isFile() ? DT_REG : DT_UNKNOWN;
                canonical = info.canonicalFilePath();
            }
            if (type == DT_DIR && !canonical.isEmpty()) {
                if (!FindFile::onPseudoFileSystem(canonical))
                    stack->append(canonical);
            } else if (type == DT_REG && files && passes(name, m_endings) && !canonical.isEmpty()) {
                files->append(canonical);
            }
        }
        ::closedir(dir);
    }

    // Forgets the watches of a folder and the folders below it.
    void unwatchTree(const QString& top, bool remove)
    {
        const QList<QString> watched = m_wdOf.keys();
        for (const QString& folder : watched) {
            if (!isWithin(folder, top))
                continue;
            const int wd = m_wdOf.take(folder);
            m_dirOf.remove(wd);
            if (remove)
                ::inotify_rm_watch(m_fd, wd);
        }
    }

    // A folder renamed within the watched ones: its watches go on under the new name.
    void renameTree(const QString& from, const QString& to)
    {
        const QList<QString> watched = m_wdOf.keys();
        for (const QString& folder : watched) {
            if (!isWithin(folder, from))
                continue;
            const int wd = m_wdOf.take(folder);
            const QString moved = to + folder.mid(from.size());
            m_wdOf.insert(moved, wd);
            m_dirOf.insert(wd, moved);
        }
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                handle(*event);
                if (m_fd < 0)
                    return;
                at += sizeof(inotify_event) + event->len;
            }
        }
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
        if (event.mask & IN_Q_OVERFLOW) {
            overflowed();
            return;
        }
        const QString folder = m_dirOf.value(event.wd);
        if (folder.isEmpty())
            return;
        if (event.mask & IN_IGNORED) {
            m_dirOf.remove(event.wd);
            m_wdOf.remove(folder);
            return;
        }
        if (event.mask & IN_UNMOUNT) {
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
            m_movedFrom.insert(cookie, {path, true});
            return;
        }
        if (mask & IN_MOVED_TO) {
            const auto from = m_movedFrom.constFind(cookie);
            if (from != m_movedFrom.cend() && from->second) {
                const QString old = from->first;
                m_movedFrom.erase(from);
                renameTree(old, path);
                m_pending.renamed.append({old, path});
                return;
            }
        }
        if (mask & (IN_CREATE | IN_MOVED_TO)) {
            arrived(path);
            return;
        }
        if (mask & IN_DELETE)
            unwatchTree(path, false);
    }

    // A folder that appeared or came back: watched, and what it holds told.
    void arrived(const QString& path)
    {
        m_away.remove(path);
        QStringList files;
        if (!watchTree(path, &files))
            return;
        m_pending.rescanned.insert(path, files);
    }

    void fileEvent(uint32_t mask, uint32_t cookie, const QString& path)
    {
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
            const auto it = m_state.constFind(path);
            m_state.insert(path,
                           it != m_state.cend() && *it == State::Removed ? State::Rewritten : State::Created);
            m_created.insert(path, QElapsedTimer());
            m_created[path].start();
        } else if (mask & IN_CLOSE_WRITE) {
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
        if (it != m_state.cend() && (*it == State::Created || *it == State::Added)) {
            m_state.remove(from);
            m_created.remove(from);
            m_state.insert(to, State::Added);
            return;
        }
        const bool rewritten = it != m_state.cend() && *it == State::Rewritten;
        m_state.remove(from);
        m_pending.renamed.append({from, to});
        if (rewritten)
            m_state.insert(to, State::Rewritten);
    }

    void goneAway(const QString& folder)
    {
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
            unwatchTree(root, true);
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
            if (!now.exists || now == m_away.value(folder))
                continue;
            unwatchTree(folder, true);
            arrived(folder);
            if (m_fd < 0)
                return;
        }
        if (m_away.isEmpty())
            m_pollTimer->stop();
        if (!m_pending.isEmpty())
            flush();
    }

    void flush()
    {
        m_settleTimer->stop();
        // Moves whose other half never came left the watched folders.
        for (auto it = m_movedFrom.cbegin(); it != m_movedFrom.cend(); ++it) {
            if (it->second) {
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
            m_created.remove(it.key());
            it = m_state.erase(it);
        }
        m_burst.invalidate();
        if (open > 0)
            m_settleTimer->start(FolderWatcher::OpenFileMilliseconds);
        if (m_pending.isEmpty())
            return;
        const FolderWatcher::Changes changes = std::exchange(m_pending, {});
        m_report(changes);
    }

    // The topmost folders of a device that was unmounted went away; the rest with them.
    void awayByUnmount()
    {
        for (const QString& folder : std::as_const(m_unmounted)) {
            bool topmost = true;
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
    QStringList m_endings;
    QStringList m_roots;
    int m_settle = FolderWatcher::SettleMilliseconds;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_dirOf;
    QHash<QString, int> m_wdOf;
    FolderWatcher::Changes m_pending;
    QHash<QString, State> m_state;
    QHash<QString, QElapsedTimer> m_created;
    QHash<uint32_t, std::pair<QString, bool>> m_movedFrom;
    QSet<QString> m_unmounted;
    QHash<QString, Identity> m_away;
    QTimer* m_settleTimer;
    QTimer* m_pollTimer;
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
    qRegisterMetaType<FolderWatcher::Changes>();
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::setWatchLimitForTesting(int limit)
{
    s_watchLimit = limit;
}

void FolderWatcher::setSettleTime(int ms)
{
    m_settle = ms;
}

bool FolderWatcher::isWatching() const
{
    return m_thread != nullptr;
}

void FolderWatcher::watch(const QStringList& folders, const QStringList& endings)
{
    stop();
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
                    stop();
                    Q_EMIT unavailable(reason);
                },
                Qt::QueuedConnection);
        },
        [this, generation](int count) {
            QMetaObject::invokeMethod(
                this,
                [this, count, generation] {
                    if (generation == m_generation)
                        Q_EMIT ready(count);
                },
                Qt::QueuedConnection);
        });
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    m_thread->start(QThread::LowPriority);
    const int settle = m_settle;
    QMetaObject::invokeMethod(worker, [worker, folders, endings, settle] {
        FindFile::lowerThreadPriority();
        worker->start(folders, endings, settle);
    });
}

void FolderWatcher::stop()
{
    if (!m_thread)
        return;
    ++m_generation;
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
}

void FolderWatcher::arrive(const Changes& changes, quint64 generation)
{
    if (generation == m_generation)
        Q_EMIT changed(changes);
}
