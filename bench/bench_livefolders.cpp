// Live folders under a copy: BASE tracks are chosen and watched, then COPY more are copied in
// (20 to an album folder) by another thread, as a file manager would. Measures the longest
// stall of the main thread (a 5 ms timer that should keep ticking), the time until every
// copied track is listed and the CPU time the player spent meanwhile (the process's, less
// the copying thread's), beside a reload of the same library in the same run; the time to
// watch FOLDERS folders against QFileSystemWatcher adding them on the main thread, and the
// memory the watches take; and the time from `cp -r` of a tagged 20-track album into a
// watched folder until all its rows are labelled from their tags.
//   bench_livefolders [--files BASE] [--copy COPY] [--folders FOLDERS]
//                     (defaults 10,000, 10,000 and 5,000; the trees live in a temporary folder)
//   bench_livefolders --smoke   (200 + 200 tracks, 50 folders; fails when nothing was measured)
#include "benchcommon.h"
#include "player/folderwatcher.h"
#include "player/libraryfeed.h"
#include "player/tracklistmodel.h"
#include "trackmetadataresolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include <sys/resource.h>

namespace {

// The longest gap between the ticks of a 5 ms timer, less the 5 ms, while it runs.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = qMax(m_longest, m_since.restart() - 5); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Runs the event loop until done() holds; false after limit ms.
bool runUntil(const std::function<bool()>& done, int limit = 600000)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The scene bridge as far as the list needs it: the tag reader that labels the rows.
class Bridge : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE QVariant trackMetaDataResolver()
    {
        if (!m_resolver)
            m_resolver = new TrackMetaDataResolver(this);
        return QVariant::fromValue<QObject*>(m_resolver);
    }

private:
    TrackMetaDataResolver* m_resolver = nullptr;
};

double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A tagged album copied with cp -r into a watched library: ms until all its rows are labelled
// from their tags, or -1.
qint64 albumLabelled(const QString& base)
{
    const QString source = base + QStringLiteral("/album-source");
    const QStringList album = bench::makeTaggedTree(source, 20);
    const QString library = base + QStringLiteral("/album-library");
    if (album.size() != 20 || !bench::makeTracks(library, 100))
        return -1;
    TrackListModel model;
    model.open(base + QStringLiteral("/album.db"));
    Bridge bridge;
    LibraryFeed feed;
    feed.setModel(&model);
    feed.setBridge(&bridge);
    feed.setEndings({QStringLiteral(".mp3")});
    QSignalSpy ready(feed.folderWatcher(), &FolderWatcher::ready);
    feed.chooseFolders({library});
    if (!runUntil(
            [&] { return !feed.collecting() && !ready.isEmpty() && model.labelledCount() == model.count(); }))
        return -1;
    const int before = model.count();
    QElapsedTimer clock;
    clock.start();
    const QString folder = QFileInfo(album.first()).absolutePath();
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-r"), folder, library + QStringLiteral("/Copied album")});
    const bool labelled =
        runUntil([&] { return model.count() == before + 20 && model.labelledCount() == model.count(); });
    cp.waitForFinished();
    return labelled && cp.exitCode() == 0 ? clock.elapsed() : -1;
}

bool writeAlbums(const QString& root, int files)
{
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/Copied %2").arg(root).arg(i / 20, 4, 10, QLatin1Char('0'));
        if (i % 20 == 0 && !QDir().mkpath(folder))
            return false;
        QFile file(QStringLiteral("%1/%2 Track.mp3").arg(folder).arg(i % 20 + 1, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(512, '\0')) != 512)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const bool smoke = bench::smokeRun(argc, argv);
    const int base = smoke ? 200 : bench::intOption(argc, argv, "--files", 10000);
    const int copy = smoke ? 200 : bench::intOption(argc, argv, "--copy", 10000);
    const int folders = smoke ? 50 : bench::intOption(argc, argv, "--folders", 5000);
    QTemporaryDir dir;
    const QString library = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/library");
    if (!dir.isValid() || !bench::makeTracks(library, base)) {
        std::fprintf(stderr, "cannot make the library\n");
        return 1;
    }

    // Watching many folders: our watcher (its own thread) against QFileSystemWatcher.
    const QString many = dir.filePath(QStringLiteral("folders"));
    QStringList paths;
    for (int i = 0; i < folders; ++i) {
        paths.append(QStringLiteral("%1/%2/%3").arg(many).arg(i / 100).arg(i % 100));
        QDir().mkpath(paths.last());
    }
    QElapsedTimer clock;
    {
        const qint64 rssBefore = bench::residentKiB();
        FolderWatcher watcher;
        QSignalSpy ready(&watcher, &FolderWatcher::ready);
        QSignalSpy refused(&watcher, &FolderWatcher::unavailable);
        StallMeter stall;
        stall.start();
        clock.start();
        watcher.watch({many}, {QStringLiteral(".mp3")});
        runUntil([&] { return !ready.isEmpty() || !refused.isEmpty(); });
        const qint64 ours = clock.elapsed();
        const qint64 ourStall = stall.stop();
        const qint64 rssWatching = bench::residentKiB();
        const int watched = ready.isEmpty() ? 0 : ready.first().first().toInt();
        QFileSystemWatcher qt;
        clock.restart();
        const QStringList failed = qt.addPaths(paths);
        const qint64 theirs = clock.elapsed();
        std::printf("watching %d folders: FolderWatcher %lld ms (%s, main thread stall %lld ms); "
                    "QFileSystemWatcher::addPaths %lld ms on the main thread (%lld refused)\n",
                    watched, qint64(ours), refused.isEmpty() ? "all watched" : "refused", qint64(ourStall),
                    qint64(theirs), qint64(failed.size()));
        // The kernel keeps about 1 KB per watch (its inotify mark and the inode it pins),
        // charged to the user's max_user_watches, not to this process's resident memory.
        std::printf("memory of %d watches: resident %+lld KiB in the process (%lld -> %lld KiB); "
                    "in the kernel about 1 KB each, some %d KB, outside the process\n",
                    watched, qint64(rssWatching - rssBefore), qint64(rssBefore), qint64(rssWatching),
                    watched);
    }

    TrackListModel model;
    model.open(dir.filePath(QStringLiteral("library.db")));
    QObject bridge;
    LibraryFeed feed;
    feed.setModel(&model);
    feed.setBridge(&bridge);
    feed.setEndings({QStringLiteral(".mp3")});
    QSignalSpy ready(feed.folderWatcher(), &FolderWatcher::ready);
    feed.chooseFolders({library});
    if (!runUntil([&] { return !feed.collecting() && !ready.isEmpty(); })) {
        std::fprintf(stderr, "the library was not collected and watched\n");
        return 1;
    }

    StallMeter stall;
    stall.start();
    clock.restart();
    std::atomic<qint64> copied{-1};
    std::atomic<double> copierCpu{0};
    const double cpuBefore = bench::cpuSeconds(RUSAGE_SELF);
    std::thread copier([&] {
        QElapsedTimer took;
        took.start();
        copied = writeAlbums(library + QStringLiteral("/new"), copy) ? took.elapsed() : -2;
        copierCpu = threadCpuSeconds();
    });
    const bool listed = runUntil([&] { return model.count() == base + copy; });
    const qint64 liveMs = clock.elapsed();
    const qint64 liveStall = stall.stop();
    copier.join();
    const double playerCpu = bench::cpuSeconds(RUSAGE_SELF) - cpuBefore - copierCpu;
    if (!listed || copied < 0) {
        std::fprintf(stderr, "the copy was not listed (%d of %d rows)\n", model.count(), base + copy);
        return 1;
    }

    stall.start();
    clock.restart();
    feed.reload();
    runUntil([&] { return !feed.collecting(); });
    const qint64 reloadMs = clock.elapsed();
    const qint64 reloadStall = stall.stop();

    std::printf("%d tracks copied into a watched library of %d (the copy took %lld ms):\n", copy, base,
                qint64(copied));
    std::printf("  all listed %lld ms after the copy started, longest main-thread stall %lld ms, "
                "player CPU %.2f s (the copying thread's left out)\n",
                qint64(liveMs), qint64(liveStall), playerCpu);
    std::printf("  reload of the same %d tracks: %lld ms, longest main-thread stall %lld ms\n", model.count(),
                qint64(reloadMs), qint64(reloadStall));
    bench::printRatioRow(QStringLiteral("live folders: %1 copied tracks listed").arg(copy), double(liveMs),
                         QStringLiteral("reload"), double(reloadMs), 0);
    std::printf("  stall goal <= 50 ms: %s (load average %.1f; the reload's stall beside it is the "
                "machine's own share)\n",
                liveStall <= 50 ? "met" : "NOT met", bench::loadAverage());
    if (model.count() != base + copy)
        return 1;

    const qint64 albumMs = albumLabelled(dir.path());
    if (albumMs < 0) {
        std::fprintf(stderr, "the copied album was not labelled\n");
        return 1;
    }
    std::printf("a tagged 20-track album copied in with cp -r: all its rows labelled %lld ms after the copy "
                "started\n",
                qint64(albumMs));
    return 0;
}

#include "bench_livefolders.moc"
