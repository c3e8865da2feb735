// Live folders: the list follows what happens on disk below the chosen folders without a
// reload. Files copied in land where a reload would put them, files that go leave, a rename
// keeps its row and what is known of it, a file written again is read again, a burst is one
// change, a folder that goes away leaves its rows marked until it is back, and neither the row
// that plays nor the track taken to join it is disturbed. Past the kernel's limit of watches
// the folders left over are read again instead; the kernel's pseudo file systems are never
// watched, and links that loop are watched once.
#include "fakeengine.h"
#include "filetree.h"
#include "findfile.h"
#include "logcapture.h"
#include "player/folderwatcher.h"
#include "player/libraryfeed.h"
#include "player/playqueue.h"
#include "player/tracklistmodel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {
// Changes on disk reach the list within a second or two; a loaded machine gets far more.
constexpr int Patience = 30000;
} // namespace

// The scene's resolver: keeps what it is handed and reports on request, titled "T <name>".
class FakeResolver : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void enqueue(const QVariantList& file_infos) { batches.append(file_infos); }
    Q_INVOKABLE void abort() { batches.clear(); }

    void reportAll()
    {
        const QList<QVariantList> handed = std::exchange(batches, {});
        for (const QVariantList& batch : handed) {
            for (int i = 0; i < batch.size(); ++i) {
                const QVariantMap entry = batch.at(i).toMap();
                if (entry.value(QStringLiteral("type")).toString() != QLatin1String("file"))
                    continue;
                const QString path = entry.value(QStringLiteral("path")).toString();
                ++reads[path];
                Q_EMIT trackMetaDataResolved(
                    i, path,
                    QVariantMap{
                        {QStringLiteral("title"), QStringLiteral("T ") + QFileInfo(path).fileName()}});
            }
        }
    }

    QList<QVariantList> batches;
    QHash<QString, int> reads;

Q_SIGNALS:
    void trackMetaDataResolved(int index, const QString& path, const QVariant& meta_data);
};

class FakeBridge : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE bool dirExists(const QStringList& dir_path)
    {
        return QFileInfo(QLatin1Char('/') + dir_path.join(QLatin1Char('/'))).isDir();
    }
    Q_INVOKABLE QVariant trackMetaDataResolver() { return QVariant::fromValue<QObject*>(&resolver); }

    FakeResolver resolver;
};

struct Library
{
    explicit Library(const QString& database)
    {
        model.open(database);
        feed.setModel(&model);
        feed.setBridge(&bridge);
        feed.setEndings({QStringLiteral(".mp3")});
        queue.setModel(&model);
        queue.setEngine(&engine);
        feed.setQueue(&queue);
    }

    QStringList paths() const
    {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out.append(model.pathAt(i));
        return out;
    }
    QString failureOf(const QString& path) const
    {
        return model.valueAt(model.indexOfPath(path), QStringLiteral("failure")).toString();
    }

    FakeBridge bridge;
    TrackListModel model;
    FakeEngine engine;
    PlayQueue queue;
    LibraryFeed feed;
};

class TestLiveFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void theListFollowsTheDisk_data();
    void theListFollowsTheDisk();
    void aSubFolderFilledLater();
    void aRenameKeepsWhatIsKnown();
    void aRewrittenFileIsReadAgain();
    void aBurstIsOneChange();
    void aFolderThatGoesAwayIsMarkedUntilItReturns();
    void aChosenFolderAwayIsLookedForUntilItReturns();
    void thePlayingRowAndTheTakenTrackStay();
    void offMeansReloadOnly();
    void pastTheWatchLimitFoldersAreReadAgain_data();
    void pastTheWatchLimitFoldersAreReadAgain();
    void aRescanThatFindsNothingChangesNothing();
    void aRescanWatchesWhatThereIsRoomFor();
    void theWindowComingToTheFrontReadsThemAgain();
    void whatIsWatched_data();
    void whatIsWatched();

private:
    QString at(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    QStringList at(const QStringList& relatives) const
    {
        QStringList out;
        for (const QString& relative : relatives)
            out.append(at(relative));
        return out;
    }
    // The library on the tree, collected, watched, and every row labelled.
    void start();
    // The same, with the kernel taken to allow one watch: the chosen folder's own.
    void startPastTheLimit();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_outside;
    std::unique_ptr<Library> m_library;
};

void TestLiveFolders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString base = QFileInfo(m_dir->path()).canonicalFilePath();
    m_root = base + QStringLiteral("/music");
    m_outside = base + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(m_outside));
    for (const char* name : {"A/01.mp3", "A/03.mp3", "B/01.mp3", "top.mp3", "A/notes.txt"})
        QVERIFY(makeFile(at(QString::fromUtf8(name))));
}

void TestLiveFolders::cleanup()
{
    m_library.reset();
    FolderWatcher::setWatchLimitForTesting(-1);
    m_dir.reset();
}

void TestLiveFolders::start()
{
    m_library = std::make_unique<Library>(m_dir->filePath(QStringLiteral("library.db")));
    QSignalSpy ready(m_library->feed.folderWatcher(), &FolderWatcher::ready);
    m_library->feed.chooseFolders({m_root});
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->feed.collecting(), Patience);
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, Patience);
    QVERIFY(m_library->feed.watching());
    m_library->bridge.resolver.reportAll();
    QCOMPARE(m_library->model.labelledCount(), 4);
    QCOMPARE(m_library->paths(), at({"A/01.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"}));
}

// What is done on disk, by name.
using Action = std::function<bool(const QString& root, const QString& outside)>;
Q_DECLARE_METATYPE(Action)

static bool moved(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}

void TestLiveFolders::theListFollowsTheDisk_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("a file copied in lands at its place")
        << Action([](const QString& r, const QString&) { return makeFile(r + QStringLiteral("/A/02.mp3")); })
        << QStringList{"A/01.mp3", "A/02.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a file moved in from outside") << Action([](const QString& r, const QString& o) {
        return makeFile(o + QStringLiteral("/00.mp3")) &&
               moved(o + QStringLiteral("/00.mp3"), r + QStringLiteral("/B/00.mp3"));
    }) << QStringList{"A/01.mp3", "A/03.mp3", "B/00.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a file that is not a track is left out")
        << Action([](const QString& r, const QString&) { return makeFile(r + QStringLiteral("/A/02.txt")); })
        << QStringList{"A/01.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a file removed leaves") << Action([](const QString& r, const QString&) {
        return QFile::remove(r + QStringLiteral("/A/03.mp3"));
    }) << QStringList{"A/01.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a file moved away leaves") << Action([](const QString& r, const QString& o) {
        return moved(r + QStringLiteral("/top.mp3"), o + QStringLiteral("/top.mp3"));
    }) << QStringList{"A/01.mp3", "A/03.mp3", "B/01.mp3"};
    QTest::addRow("a file renamed to another ending leaves") << Action([](const QString& r, const QString&) {
        return moved(r + QStringLiteral("/A/03.mp3"), r + QStringLiteral("/A/03.bak"));
    }) << QStringList{"A/01.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a file renamed goes where its new name puts it")
        << Action([](const QString& r, const QString&) {
               return moved(r + QStringLiteral("/A/03.mp3"), r + QStringLiteral("/A/00.mp3"));
           })
        << QStringList{"A/00.mp3", "A/01.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a sub-folder made with its files comes before the files beside it")
        << Action([](const QString& r, const QString&) {
               return makeFile(r + QStringLiteral("/A/C/x.mp3")) &&
                      makeFile(r + QStringLiteral("/A/C/D/y.mp3"));
           })
        << QStringList{"A/C/D/y.mp3", "A/C/x.mp3", "A/01.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a folder with tracks moved in") << Action([](const QString& r, const QString& o) {
        return makeFile(o + QStringLiteral("/AB/1.mp3")) && makeFile(o + QStringLiteral("/AB/2.mp3")) &&
               moved(o + QStringLiteral("/AB"), r + QStringLiteral("/AB"));
    }) << QStringList{"A/01.mp3", "A/03.mp3", "AB/1.mp3", "AB/2.mp3", "B/01.mp3", "top.mp3"};
    QTest::addRow("a folder renamed moves its rows together") << Action([](const QString& r, const QString&) {
        return moved(r + QStringLiteral("/A"), r + QStringLiteral("/Z"));
    }) << QStringList{"B/01.mp3", "Z/01.mp3", "Z/03.mp3", "top.mp3"};
}

void TestLiveFolders::theListFollowsTheDisk()
{
    QFETCH(Action, action);
    QFETCH(QStringList, expected);
    start();
    QVERIFY(action(m_root, m_outside));
    QTRY_COMPARE_WITH_TIMEOUT(m_library->paths(), at(expected), Patience);
    // Nothing more comes after the change has settled: a later change finds the list as it was.
    QVERIFY(makeFile(at(QStringLiteral("zz.mp3"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_library->model.indexOfPath(at(QStringLiteral("zz.mp3"))) >= 0, Patience);
    QCOMPARE(m_library->paths(), at(expected + QStringList{"zz.mp3"}));
}

void TestLiveFolders::aSubFolderFilledLater()
{
    start();
    QVERIFY(QDir().mkpath(at(QStringLiteral("A/C/D"))));
    // The watcher has seen the empty folders once a track made after them is listed.
    QVERIFY(makeFile(at(QStringLiteral("B/02.mp3"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_library->model.indexOfPath(at(QStringLiteral("B/02.mp3"))) >= 0, Patience);
    QVERIFY(makeFile(at(QStringLiteral("A/C/x.mp3"))));
    QVERIFY(makeFile(at(QStringLiteral("A/C/D/y.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_library->paths(),
        at({"A/C/D/y.mp3", "A/C/x.mp3", "A/01.mp3", "A/03.mp3", "B/01.mp3", "B/02.mp3", "top.mp3"}),
        Patience);
}

void TestLiveFolders::aRenameKeepsWhatIsKnown()
{
    start();
    TrackListModel& model = m_library->model;
    QVERIFY(model.flush());
    const QString from = at(QStringLiteral("A/03.mp3"));
    const QString to = at(QStringLiteral("A/02.mp3"));
    QVERIFY(model.database()->cachedFolder(at(QStringLiteral("A"))).contains(QStringLiteral("03.mp3")));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QVERIFY(QFile::rename(from, to));
    QTRY_COMPARE_WITH_TIMEOUT(model.pathAt(1), to, Patience);
    // The same row, its labels kept: nothing is read again.
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(model.valueAt(1, QStringLiteral("title")).toString(), QStringLiteral("T 03.mp3"));
    QVERIFY(model.valueAt(1, QStringLiteral("resolved")).toBool());
    QVERIFY(m_library->bridge.resolver.batches.isEmpty());
    // The tag cache knows the file under its new name, so the next start labels it at once.
    const auto cached = model.database()->cachedFolder(at(QStringLiteral("A")));
    QVERIFY(!cached.contains(QStringLiteral("03.mp3")));
    QVERIFY(cached.contains(QStringLiteral("02.mp3")));
    LibraryDatabase::Labels labels;
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(to).constData(), &status), 0);
    QVERIFY(model.database()->lookup(
        to, status.st_size, qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
        qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec, &labels));
    QCOMPARE(labels.title, QStringLiteral("T 03.mp3"));
}

void TestLiveFolders::aRewrittenFileIsReadAgain()
{
    start();
    const QString path = at(QStringLiteral("B/01.mp3"));
    FakeResolver& resolver = m_library->bridge.resolver;
    QCOMPARE(resolver.reads.value(path), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QVERIFY(file.write("new tags") > 0);
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(!resolver.batches.isEmpty(), Patience);
    // Its labels stay on show meanwhile.
    const int row = m_library->model.indexOfPath(path);
    QCOMPARE(m_library->model.valueAt(row, QStringLiteral("title")).toString(), QStringLiteral("T 01.mp3"));
    resolver.reportAll();
    QCOMPARE(resolver.reads.value(path), 2);
    QVERIFY(m_library->model.valueAt(row, QStringLiteral("resolved")).toBool());
    QCOMPARE(m_library->paths(), at({"A/01.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"}));
}

void TestLiveFolders::aBurstIsOneChange()
{
    start();
    // A quiet time no copy of twenty small files comes near, however busy the machine.
    m_library->feed.folderWatcher()->setSettleTime(3000);
    QSignalSpy ready(m_library->feed.folderWatcher(), &FolderWatcher::ready);
    m_library->feed.setLiveFolders(false);
    m_library->feed.setLiveFolders(true);
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, Patience);
    QSignalSpy inserted(&m_library->model, &QAbstractItemModel::rowsInserted);
    // Into a folder watched already: every file makes events of its own.
    QStringList album;
    for (int i = 2; i <= 21; ++i) {
        album.append(QStringLiteral("B/%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(makeFile(at(album.last())));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_library->model.count(), 24, Patience);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(m_library->paths(),
             at(QStringList{"A/01.mp3", "A/03.mp3", "B/01.mp3"} + album + QStringList{"top.mp3"}));
    // All of it went to the resolver, and its reports label the rows where they landed.
    m_library->bridge.resolver.reportAll();
    QCOMPARE(m_library->model.labelledCount(), 24);
    QCOMPARE(m_library->model.valueAt(3, QStringLiteral("title")).toString(), QStringLiteral("T 02.mp3"));
}

void TestLiveFolders::aFolderThatGoesAwayIsMarkedUntilItReturns()
{
    start();
    const QStringList before = m_library->paths();
    QSignalSpy away(&m_library->feed, &LibraryFeed::folderAway);
    QVERIFY(QFile::rename(at(QStringLiteral("A")), m_outside + QStringLiteral("/A")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->failureOf(at(QStringLiteral("A/01.mp3"))).isEmpty(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->failureOf(at(QStringLiteral("A/03.mp3"))).isEmpty(), Patience);
    QCOMPARE(m_library->paths(), before);
    // Told once for the folder, with how many of its tracks stay.
    QCOMPARE(away.count(), 1);
    QCOMPARE(away.first().at(0).toString(), at(QStringLiteral("A")));
    QCOMPARE(away.first().at(1).toInt(), 2);
    QVERIFY(m_library->failureOf(at(QStringLiteral("B/01.mp3"))).isEmpty());
    // Back, with one track fewer and one more: as a reload would list it, unmarked.
    QVERIFY(QFile::remove(m_outside + QStringLiteral("/A/03.mp3")));
    QVERIFY(makeFile(m_outside + QStringLiteral("/A/04.mp3")));
    QVERIFY(QFile::rename(m_outside + QStringLiteral("/A"), at(QStringLiteral("A"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_library->paths(), at({"A/01.mp3", "A/04.mp3", "B/01.mp3", "top.mp3"}),
                              Patience);
    QVERIFY(m_library->failureOf(at(QStringLiteral("A/01.mp3"))).isEmpty());
    // The row that stayed kept its labels.
    QCOMPARE(m_library->model.valueAt(0, QStringLiteral("title")).toString(), QStringLiteral("T 01.mp3"));
}

// A chosen folder itself gone (its card pulled, say), no parent of it watched: it is looked for
// until it is back, and then read again.
void TestLiveFolders::aChosenFolderAwayIsLookedForUntilItReturns()
{
    start();
    const QString away = m_outside + QStringLiteral("/music");
    QVERIFY(QFile::rename(m_root, away));
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->failureOf(at(QStringLiteral("top.mp3"))).isEmpty(), Patience);
    QCOMPARE(m_library->model.count(), 4);
    QVERIFY(makeFile(away + QStringLiteral("/B/02.mp3")));
    QVERIFY(QFile::remove(away + QStringLiteral("/A/01.mp3")));
    QVERIFY(QFile::rename(away, m_root));
    QTRY_COMPARE_WITH_TIMEOUT(m_library->paths(), at({"A/03.mp3", "B/01.mp3", "B/02.mp3", "top.mp3"}),
                              Patience);
    for (const QString& path : m_library->paths())
        QVERIFY2(m_library->failureOf(path).isEmpty(), qPrintable(path));
    // Watched again: what changes now is followed.
    QVERIFY(makeFile(at(QStringLiteral("zz.mp3"))));
    QTRY_VERIFY_WITH_TIMEOUT(m_library->model.indexOfPath(at(QStringLiteral("zz.mp3"))) >= 0, Patience);
}

void TestLiveFolders::thePlayingRowAndTheTakenTrackStay()
{
    start();
    PlayQueue& queue = m_library->queue;
    const QString playing = at(QStringLiteral("A/01.mp3"));
    const QString next = at(QStringLiteral("A/03.mp3"));
    queue.start(0);
    queue.queueNext();
    QCOMPARE(m_library->engine.nextSource, QUrl::fromLocalFile(next));
    QCOMPARE(queue.take(QUrl::fromLocalFile(next)), 1);
    const int changesBefore = int(m_library->engine.changes.size());
    // A track lands between the playing one and the one taken to join it; rows above both
    // come and go; and the files of both go.
    QVERIFY(QDir().mkpath(at(QStringLiteral("0"))));
    QVERIFY(makeFile(at(QStringLiteral("0/first.mp3"))));
    QVERIFY(makeFile(at(QStringLiteral("A/02.mp3"))));
    QVERIFY(QFile::remove(playing));
    QVERIFY(QFile::remove(next));
    QTRY_VERIFY_WITH_TIMEOUT(m_library->model.indexOfPath(at(QStringLiteral("A/02.mp3"))) >= 0, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->failureOf(next).isEmpty(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->failureOf(playing).isEmpty(), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(m_library->model.indexOfPath(at(QStringLiteral("0/first.mp3"))) == 0, Patience);
    QCOMPARE(m_library->paths(),
             at({"0/first.mp3", "A/01.mp3", "A/02.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"}));
    QCOMPARE(queue.currentIndex(), 1);
    QCOMPARE(queue.takenUrl(), QUrl::fromLocalFile(next));
    QCOMPARE(queue.takenIndex(), 3);
    // The join is left alone: nothing the engine had was replaced.
    QCOMPARE(m_library->engine.changes.size(), changesBefore);
    QCOMPARE(queue.advance(QUrl::fromLocalFile(next)), 3);
}

void TestLiveFolders::offMeansReloadOnly()
{
    start();
    m_library->feed.setLiveFolders(false);
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->feed.watching(), Patience);
    // Nothing watches the folders: what changes on disk cannot reach the list.
    QVERIFY(!m_library->feed.folderWatcher()->isWatching());
    QVERIFY(makeFile(at(QStringLiteral("A/02.mp3"))));
    QVERIFY(QFile::remove(at(QStringLiteral("top.mp3"))));
    QCOMPARE(m_library->paths(), at({"A/01.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"}));
    m_library->feed.reload();
    QTRY_VERIFY_WITH_TIMEOUT(!m_library->feed.collecting(), Patience);
    QCOMPARE(m_library->paths(), at({"A/01.mp3", "A/02.mp3", "A/03.mp3", "B/01.mp3"}));
}

void TestLiveFolders::startPastTheLimit()
{
    LogCapture log;
    // Kept till cleanup(): a rescan watches the folders it reads when there is room.
    FolderWatcher::setWatchLimitForTesting(1);
    start();
    // The log names the folders read again instead, and how many there are.
    const QStringList lines = log.lines(QtInfoMsg).filter(QStringLiteral("max_user_watches"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QLatin1String("1 folders watched")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QLatin1String("2 folders are read again")), qPrintable(lines.first()));
    QVERIFY(lines.first().contains(at(QStringLiteral("A"))));
    QVERIFY(lines.first().contains(at(QStringLiteral("B"))));
}

void TestLiveFolders::pastTheWatchLimitFoldersAreReadAgain_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("rescan"); // false: seen without one, through a watched folder
    QTest::addRow("a file copied in")
        << Action([](const QString& r, const QString&) { return makeFile(r + QStringLiteral("/A/02.mp3")); })
        << QStringList{"A/01.mp3", "A/02.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"} << true;
    QTest::addRow("a file removed") << Action([](const QString& r, const QString&) {
        return QFile::remove(r + QStringLiteral("/A/03.mp3"));
    }) << QStringList{"A/01.mp3", "B/01.mp3", "top.mp3"}
                                    << true;
    QTest::addRow("a file renamed") << Action([](const QString& r, const QString&) {
        return moved(r + QStringLiteral("/B/01.mp3"), r + QStringLiteral("/B/00.mp3"));
    }) << QStringList{"A/01.mp3", "A/03.mp3", "B/00.mp3", "top.mp3"}
                                    << true;
    QTest::addRow("a sub-folder made with its files") << Action([](const QString& r, const QString&) {
        return makeFile(r + QStringLiteral("/A/C/x.mp3")) && makeFile(r + QStringLiteral("/A/C/D/y.mp3"));
    }) << QStringList{"A/C/D/y.mp3", "A/C/x.mp3", "A/01.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"}
                                                      << true;
    // Its watched parent sees it go; its files told nobody.
    QTest::addRow("a folder deleted") << Action([](const QString& r, const QString&) {
        return QDir(r + QStringLiteral("/B")).removeRecursively();
    }) << QStringList{"A/01.mp3", "A/03.mp3", "top.mp3"}
                                      << false;
    QTest::addRow("a file beside them, watched")
        << Action([](const QString& r, const QString&) { return makeFile(r + QStringLiteral("/also.mp3")); })
        << QStringList{"A/01.mp3", "A/03.mp3", "B/01.mp3", "also.mp3", "top.mp3"} << false;
}

void TestLiveFolders::pastTheWatchLimitFoldersAreReadAgain()
{
    QFETCH(Action, action);
    QFETCH(QStringList, expected);
    QFETCH(bool, rescan);
    startPastTheLimit();
    QVERIFY(m_library->feed.watching());
    FolderWatcher* watcher = m_library->feed.folderWatcher();
    QVERIFY(action(m_root, m_outside));
    if (rescan)
        watcher->rescan();
    QTRY_COMPARE_WITH_TIMEOUT(m_library->paths(), at(expected), Patience);
    // A folder found by a rescan is read again by the next one too.
    QVERIFY(makeFile(at(QStringLiteral("A/C/later.mp3"))));
    watcher->rescan();
    QTRY_VERIFY_WITH_TIMEOUT(m_library->model.indexOfPath(at(QStringLiteral("A/C/later.mp3"))) >= 0,
                             Patience);
}

// Reading the folders again when nothing changed in them leaves the list alone: no row is
// written, nothing is read again.
void TestLiveFolders::aRescanThatFindsNothingChangesNothing()
{
    startPastTheLimit();
    FolderWatcher* watcher = m_library->feed.folderWatcher();
    LogCapture log;
    QSignalSpy changed(watcher, &FolderWatcher::changed);
    QSignalSpy written(&m_library->model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&m_library->model, &QAbstractItemModel::rowsInserted);
    QSignalSpy done(watcher, &FolderWatcher::rescanDone);
    // A file that is no track changes nothing either.
    QVERIFY(makeFile(at(QStringLiteral("A/cover.jpg"))));
    for (int i = 0; i < 2; ++i) {
        watcher->rescan();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), i + 1, Patience);
        QCOMPARE(done.at(i).first().toInt(), 2);
    }
    QCOMPARE(changed.size(), 0);
    // Each rescan says what it read and found.
    QCOMPARE(log.lines(QtInfoMsg)
                 .filter(QStringLiteral("2 folders past the watch limit read again, 0 changes"))
                 .size(),
             2);
    QCOMPARE(written.size(), 0);
    QCOMPARE(inserted.size(), 0);
    QVERIFY(m_library->bridge.resolver.batches.isEmpty());
    // The same folders are read again, and what changes later in them is still found.
    QVERIFY(makeFile(at(QStringLiteral("B/02.mp3"))));
    watcher->rescan();
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, Patience);
    QCOMPARE(changed.first().first().value<FolderWatcher::Changes>().added,
             QStringList{at(QStringLiteral("B/02.mp3"))});
    // Told once: the next rescan compares with what this one found.
    watcher->rescan();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 4, Patience);
    QCOMPARE(changed.size(), 1);
}

// Watches given up elsewhere make room: the folders read again are watched from then on.
void TestLiveFolders::aRescanWatchesWhatThereIsRoomFor()
{
    startPastTheLimit();
    FolderWatcher* watcher = m_library->feed.folderWatcher();
    QSignalSpy done(watcher, &FolderWatcher::rescanDone);
    FolderWatcher::setWatchLimitForTesting(-1);
    watcher->rescan();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, Patience);
    QVERIFY(makeFile(at(QStringLiteral("A/02.mp3"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_library->paths(),
                              at({"A/01.mp3", "A/02.mp3", "A/03.mp3", "B/01.mp3", "top.mp3"}), Patience);
    watcher->rescan();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, Patience);
    QCOMPARE(done.at(1).first().toInt(), 0);
}

// Coming back to the window reads the folders past the limit again, but not over and over
// when the user switches windows often.
void TestLiveFolders::theWindowComingToTheFrontReadsThemAgain()
{
    startPastTheLimit();
    FolderWatcher* watcher = m_library->feed.folderWatcher();
    QSignalSpy done(watcher, &FolderWatcher::rescanDone);
    QVERIFY(makeFile(at(QStringLiteral("A/02.mp3"))));
    watcher->onApplicationStateChanged(Qt::ApplicationInactive);
    watcher->onApplicationStateChanged(Qt::ApplicationActive);
    QTRY_VERIFY_WITH_TIMEOUT(m_library->model.indexOfPath(at(QStringLiteral("A/02.mp3"))) >= 0, Patience);
    QCOMPARE(done.size(), 1);
    // Again at once: nothing is read. A rescan asked for after it ends after it, so by then
    // one that came from the window would have been told.
    watcher->onApplicationStateChanged(Qt::ApplicationInactive);
    watcher->onApplicationStateChanged(Qt::ApplicationActive);
    watcher->rescan();
    QTRY_VERIFY_WITH_TIMEOUT(done.size() >= 2, Patience);
    QTest::qWait(0);
    QCOMPARE(done.size(), 2);
}

void TestLiveFolders::whatIsWatched_data()
{
    // The tree made by init(): the chosen folder with A and B below it.
    QTest::addColumn<QString>("chosen");    // "@" stands for the chosen folder of the tree
    QTest::addColumn<QStringList>("links"); // "name=target", made in the tree first
    QTest::addColumn<int>("watched");
    const QString tree = QStringLiteral("@");
    QTest::addRow("an ordinary folder") << tree << QStringList() << 3;
    QTest::addRow("the process table") << QStringLiteral("/proc") << QStringList() << 0;
    QTest::addRow("a process's folder") << QStringLiteral("/proc/self") << QStringList() << 0;
    QTest::addRow("the system table") << QStringLiteral("/sys") << QStringList() << 0;
    QTest::addRow("the devices (devtmpfs)") << QStringLiteral("/dev") << QStringList() << 0;
    QTest::addRow("links to the process and system tables inside")
        << tree << QStringList{QStringLiteral("A/proc=/proc"), QStringLiteral("sys=/sys")} << 3;
    QTest::addRow("links to the folder itself and the one above (loops)")
        << tree << QStringList{QStringLiteral("A/self=."), QStringLiteral("A/up=..")} << 3;
    QTest::addRow("two folders linking to each other")
        << tree << QStringList{QStringLiteral("A/toB=../B"), QStringLiteral("B/toA=../A")} << 3;
}

void TestLiveFolders::whatIsWatched()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, links);
    QFETCH(int, watched);
    chosen.replace(QLatin1Char('@'), m_root);
    if (chosen == QLatin1String("/dev") && !FindFile::onPseudoFileSystem(chosen))
        QSKIP("/dev is no devtmpfs here");
    for (const QString& link : std::as_const(links)) {
        const QStringList parts = link.split(QLatin1Char('='));
        QVERIFY(QFile::link(parts.at(1), at(parts.at(0))));
    }
    // A walk that goes where it must not would fill the kernel's limit: a low one ends it soon.
    FolderWatcher::setWatchLimitForTesting(1000);
    FolderWatcher watcher;
    QSignalSpy ready(&watcher, &FolderWatcher::ready);
    watcher.watch({chosen}, {QStringLiteral(".mp3")});
    QVERIFY(ready.wait(Patience));
    QCOMPARE(ready.first().at(0).toInt(), watched);
    QCOMPARE(ready.first().at(1).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestLiveFolders)
#include "tst_livefolders.moc"
