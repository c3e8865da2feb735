#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QStringList>

class QThread;

// Watches the chosen folders and every folder below them through the kernel's inotify, on a
// thread of its own, and tells what changed on disk in settled bursts: a copy of an album is
// one report, not one per file. Paths are canonical, as the collection names files; files
// are those that pass the ending filter. One set of folders at a time per object.
//
// When the kernel refuses more watches (fs.inotify.max_user_watches), the folders past its
// limit are read again instead, by rescan(): when the window comes to the front and every few
// minutes. Folders on the kernel's pseudo file systems (/proc, /sys, /dev ...) are never
// watched. Without inotify at all, unavailable() tells why: the list then follows the folders
// only when reloaded.
class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    // What changed since the last report.
    struct Changes
    {
        // Files that appeared (copied or moved in, or in a new folder), and files that went.
        QStringList added;
        QStringList removed;
        // Files or folders renamed or moved within the watched folders: (from, to).
        QList<QPair<QString, QString>> renamed;
        // Files written again in place (tags edited).
        QStringList rewritten;
        // Folders that went away as a whole (moved away, their device unmounted).
        QStringList away;
        // Folders that appeared or came back, with every file below them now, in no order:
        // what the list holds below them is brought in line with that.
        QHash<QString, QStringList> rescanned;

        bool isEmpty() const;
    };

    // How long a burst must stay quiet before it is told, and how long a long one runs at most
    // before what it brought so far is told, in ms.
    static constexpr int SettleMilliseconds = 300;
    static constexpr int LongestWaitMilliseconds = 1500;
    // A file created and not closed yet (a copy under way) waits this long at most, in ms.
    static constexpr int OpenFileMilliseconds = 3000;
    // How often folders that went away are looked for, in ms.
    static constexpr int ReturnPollMilliseconds = 1000;
    // How often folders past the watch limit are read again, and how soon after the last time
    // the window coming to the front reads them again, in ms.
    static constexpr int RescanMilliseconds = 5 * 60 * 1000;
    static constexpr int FocusRescanGapMilliseconds = 30 * 1000;

    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Watches these folders (as given; links are resolved) for files with these endings (all
    // files for none), replacing what was watched before. ready() follows once every folder
    // below them is watched.
    void watch(const QStringList& folders, const QStringList& endings);
    // Gives up every watch.
    void stop();
    bool isWatching() const;
    // The quiet time of a burst, in ms (for tests that copy slowly on a busy machine).
    void setSettleTime(int ms);
    // For tests: the kernel is taken to refuse watches beyond this many (-1: its own limit).
    static void setWatchLimitForTesting(int limit);

public Q_SLOTS:
    // Reads the folders past the watch limit again, on the watcher's thread; what changed in
    // them is told by changed(), nothing when nothing did.
    void rescan();
    // The window came to the front (Qt::ApplicationActive): rescan(), unless the last time
    // was less than FocusRescanGapMilliseconds ago. Connected to the application's state.
    void onApplicationStateChanged(Qt::ApplicationState state);

Q_SIGNALS:
    // Every folder is watched or, past the kernel's limit, read again now and then: how many.
    void ready(int watched, int rescanned);
    // A rescan() is over: how many folders it read.
    void rescanDone(int folders);
    void changed(const FolderWatcher::Changes& changes);
    // Watching stopped for good (no inotify, or its limit reached): why, for the log.
    void unavailable(const QString& reason);

private:
    void arrive(const Changes& changes, quint64 generation);

    QThread* m_thread = nullptr;
    // Lives on m_thread; deleted there when it ends.
    QObject* m_worker = nullptr;
    quint64 m_generation = 0;
    int m_settle = SettleMilliseconds;
    // When the window last brought a rescan.
    QElapsedTimer m_focusRescan;
};

Q_DECLARE_METATYPE(FolderWatcher::Changes)
