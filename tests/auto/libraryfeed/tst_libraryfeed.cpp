// The library feed on a generated tree of empty tracks: the background collection's batches
// reach the list model in order and each file once, the resolver's reports label the rows
// without passing through a script, and a new choice, a reload or a quit while folders are
// collected leave no row of the replaced collection behind.
#include "filetree.h"
#include "player/foldercollector.h"
#include "player/libraryfeed.h"
#include "player/tracklistmodel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Stands in for the scene's resolver: keeps every list it is handed, and reports what the
// test asks, as the real one does, numbered by the place in the list it was handed.
class FakeResolver : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void enqueue(const QVariantList& file_infos) { batches.append(file_infos); }
    Q_INVOKABLE void abort()
    {
        ++aborts;
        batches.clear();
    }

    // Every file of every list handed over, in order: reported with the title "T <name>".
    void reportAll()
    {
        const QList<QVariantList> handed = batches;
        for (const QVariantList& batch : handed) {
            for (int i = 0; i < batch.size(); ++i) {
                const QVariantMap entry = batch.at(i).toMap();
                if (entry.value(QStringLiteral("type")).toString() != QLatin1String("file"))
                    continue;
                const QString path = entry.value(QStringLiteral("path")).toString();
                Q_EMIT trackMetaDataResolved(i, path, titled(path));
            }
        }
    }

    static QVariant titled(const QString& path)
    {
        return QVariantMap{{QStringLiteral("title"), QStringLiteral("T ") + QFileInfo(path).fileName()}};
    }

    QStringList handedPaths() const
    {
        QStringList paths;
        for (const QVariantList& batch : batches) {
            for (const QVariant& entry : batch)
                paths.append(entry.toMap().value(QStringLiteral("path")).toString());
        }
        return paths;
    }

    QList<QVariantList> batches;
    int aborts = 0;

Q_SIGNALS:
    void trackMetaDataResolved(int index, const QString& path, const QVariant& meta_data);
};

// The scene bridge as far as the feed needs it: the resolver, handed out on request, and a
// look at one folder or file.
class FakeBridge : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE bool dirExists(const QStringList& dir_path)
    {
        return QFileInfo(QLatin1Char('/') + dir_path.join(QLatin1Char('/'))).isDir();
    }
    // Only ever asked about one file here: it is there or not.
    Q_INVOKABLE QVariantList fetchFilesRecursively(const QStringList& path_list, const QStringList&)
    {
        QVariantList found;
        for (const QString& path : path_list) {
            if (QFileInfo(path).isFile())
                found.append(QVariantMap{{QStringLiteral("path"), path},
                                         {QStringLiteral("type"), QStringLiteral("file")}});
        }
        return found;
    }

    Q_INVOKABLE QVariant trackMetaDataResolver()
    {
        ++asked;
        return QVariant::fromValue<QObject*>(&resolver);
    }

    FakeResolver resolver;
    int asked = 0;
};

// One player's list: the model on its database, the feed that fills it, the bridge.
struct Library
{
    explicit Library(const QString& database)
    {
        opened = model.open(database);
        feed.setModel(&model);
        feed.setBridge(&bridge);
        feed.setEndings({QStringLiteral(".mp3")});
    }

    QStringList paths() const
    {
        QStringList out;
        for (int i = 0; i < model.count(); ++i)
            out.append(model.pathAt(i));
        return out;
    }

    QString opened;
    FakeBridge bridge;
    TrackListModel model;
    LibraryFeed feed;
};

class TestLibraryFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void collectionFillsTheModelInOrder_data();
    void collectionFillsTheModelInOrder();
    void reportsLabelTheirRows();
    void aNewChoiceMidwayReplacesIt_data();
    void aNewChoiceMidwayReplacesIt();
    void aQuitWhileCollectingKeepsTheListBefore();
    void aCoveredFolderIsNotAdded_data();
    void aCoveredFolderIsNotAdded();
    void openedItems_data();
    void openedItems();
    void aReloadLabelsFromTheCache_data();
    void aReloadLabelsFromTheCache();

private:
    QString at(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    // The tracks under a folder of the tree, in the walk's order.
    QStringList tracksOf(const QString& folder) const;
    bool collected(Library* library) const
    {
        return QTest::qWaitFor([library] { return !library->feed.collecting(); }, 60000);
    }

    QTemporaryDir m_dir;
    QString m_root;
};

void TestLibraryFeed::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    // 600 tracks in two folders: more than two of the collection's batches.
    for (int i = 0; i < 600; ++i) {
        const QString name = QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(makeFile(at((i < 300 ? QStringLiteral("many/a/") : QStringLiteral("many/b/")) + name)));
    }
    for (const char* name : {"x.mp3", "y.mp3", "z.mp3"})
        QVERIFY(makeFile(at(QStringLiteral("other/") + QLatin1String(name))));
    QVERIFY(makeFile(at(QStringLiteral("other/notes.txt"))));
    QVERIFY(makeFile(at(QStringLiteral("many2/lookalike.mp3"))));
    QVERIFY(QFile::link(at(QStringLiteral("many")), at(QStringLiteral("linked"))));
    QVERIFY(makeFile(at(QStringLiteral("with space/s.mp3"))));
    QFile list(at(QStringLiteral("mix.m3u8")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write((at(QStringLiteral("many2/lookalike.mp3")) + QLatin1Char('\n') +
                at(QStringLiteral("other/x.mp3")) + QLatin1Char('\n'))
                   .toUtf8());
}

QStringList TestLibraryFeed::tracksOf(const QString& folder) const
{
    QStringList out;
    if (folder == QLatin1String("other")) {
        for (const char* name : {"x.mp3", "y.mp3", "z.mp3"})
            out.append(at(QStringLiteral("other/") + QLatin1String(name)));
        return out;
    }
    for (int i = 0; i < 600; ++i) {
        if (folder == QLatin1String("many") || (folder == QLatin1String("many/a")) == (i < 300))
            out.append(at((i < 300 ? QStringLiteral("many/a/") : QStringLiteral("many/b/")) +
                          QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
    }
    return out;
}

void TestLibraryFeed::collectionFillsTheModelInOrder_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("one folder") << QStringList{at(QStringLiteral("many"))}
                                << tracksOf(QStringLiteral("many"));
    QTest::addRow("two folders, in the order chosen")
        << QStringList{at(QStringLiteral("other")), at(QStringLiteral("many"))}
        << tracksOf(QStringLiteral("other")) + tracksOf(QStringLiteral("many"));
    QTest::addRow("a folder, one inside it, the same again")
        << QStringList{at(QStringLiteral("many")), at(QStringLiteral("many/b")), at(QStringLiteral("many"))}
        << tracksOf(QStringLiteral("many"));
    QTest::addRow("the same files through a link")
        << QStringList{at(QStringLiteral("many/a")), at(QStringLiteral("linked"))}
        << tracksOf(QStringLiteral("many/a")) + tracksOf(QStringLiteral("many/b"));
}

// Each batch joins the end of the list, is handed to the resolver as it comes, and counts;
// a file that the chosen folders reach twice is one row.
void TestLibraryFeed::collectionFillsTheModelInOrder()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);
    Library library(m_dir.filePath(QStringLiteral("fill.db")));
    struct Step
    {
        int first, count, rows, shown;
    };
    QList<Step> steps;
    connect(&library.feed, &LibraryFeed::rowsArrived, this, [&](int first, int count) {
        steps.append({first, count, library.model.count(), library.feed.collectedCount()});
    });
    QSignalSpy ended(&library.feed, &LibraryFeed::collectionEnded);

    library.feed.chooseFolders(folders);
    QVERIFY(library.feed.collecting());
    QCOMPARE(library.feed.folders(), folders);
    QVERIFY(collected(&library));

    QCOMPARE(library.paths(), expected);
    QCOMPARE(ended.count(), 1);
    QVERIFY2(steps.size() >= 3, "the rows came in batches");
    int end = 0;
    for (const Step& step : std::as_const(steps)) {
        QCOMPARE(step.first, end);
        QCOMPARE(step.rows, step.first + step.count);
        QCOMPARE(step.shown, step.rows);
        end = step.rows;
    }
    // The resolver was asked once, and got every row once, in order, a batch at a time.
    QCOMPARE(library.bridge.asked, 1);
    QCOMPARE(library.bridge.resolver.batches.size(), steps.size());
    QCOMPARE(library.bridge.resolver.handedPaths(), expected);
    QVERIFY(library.model.flush());
    QVERIFY(!library.model.listUnfinished());
}

// Reports name a row by its place in the batch it came with; they label the model's rows,
// the current one is told, and what does not fit is dropped.
void TestLibraryFeed::reportsLabelTheirRows()
{
    Library library(m_dir.filePath(QStringLiteral("labels.db")));
    FakeResolver& resolver = library.bridge.resolver;
    library.feed.chooseFolders({at(QStringLiteral("many"))});
    QVERIFY(collected(&library));
    const QStringList expected = tracksOf(QStringLiteral("many"));
    QVERIFY(resolver.batches.size() >= 3);

    // Place 0 of the first batch does not hold the last file: dropped.
    Q_EMIT resolver.trackMetaDataResolved(0, expected.last(),
                                          FakeResolver::titled(QStringLiteral("Misplaced")));
    QCOMPARE(library.model.labelledCount(), 0);
    Q_EMIT resolver.trackMetaDataResolved(0, at(QStringLiteral("elsewhere/x.mp3")),
                                          FakeResolver::titled(QString()));
    QCOMPARE(library.model.labelledCount(), 0);

    library.feed.setCurrentRow(450);
    QSignalSpy current(&library.feed, &LibraryFeed::currentLabelled);
    resolver.reportAll();
    QCOMPARE(library.model.labelledCount(), 600);
    for (int row = 0; row < expected.size(); ++row) {
        QCOMPARE(library.model.valueAt(row, QStringLiteral("title")).toString(),
                 QStringLiteral("T ") + QFileInfo(expected.at(row)).fileName());
    }
    QCOMPARE(current.count(), 1);

    // A track added later goes to the resolver alone, numbered 0, and is found by its path.
    const QString added = at(QStringLiteral("other/y.mp3"));
    resolver.batches.clear();
    QCOMPARE(library.feed.appendTrack(added, QStringLiteral("y.mp3")), 600);
    QCOMPARE(resolver.batches.size(), 1);
    QCOMPARE(resolver.batches.first().size(), 1);
    Q_EMIT resolver.trackMetaDataResolved(0, added, FakeResolver::titled(added));
    QCOMPARE(library.model.valueAt(600, QStringLiteral("title")).toString(), QStringLiteral("T y.mp3"));
    QCOMPARE(library.model.valueAt(0, QStringLiteral("title")).toString(), QStringLiteral("T 000.mp3"));
}

void TestLibraryFeed::aNewChoiceMidwayReplacesIt_data()
{
    QTest::addColumn<bool>("reload");
    QTest::addRow("other folders chosen") << false;
    QTest::addRow("the same folders reloaded") << true;
}

// A new choice, or a reload, while the first rows of a collection are being taken in: the
// list ends as the new collection alone, each file once.
void TestLibraryFeed::aNewChoiceMidwayReplacesIt()
{
    QFETCH(bool, reload);
    Library library(m_dir.filePath(QStringLiteral("midway.db")));
    bool replaced = false;
    connect(&library.feed, &LibraryFeed::rowsArrived, this, [&] {
        if (replaced)
            return;
        replaced = true;
        if (reload)
            library.feed.reload();
        else
            library.feed.chooseFolders({at(QStringLiteral("other"))});
    });
    QSignalSpy replacing(&library.feed, &LibraryFeed::collectionReplacing);
    library.feed.chooseFolders({at(QStringLiteral("many"))});
    QVERIFY(collected(&library));
    QVERIFY(replaced);
    const QStringList expected = tracksOf(reload ? QStringLiteral("many") : QStringLiteral("other"));
    QCOMPARE(library.paths(), expected);
    QCOMPARE(library.feed.collectedCount(), int(expected.size()));
    QCOMPARE(replacing.count(), 2);
    // The resolver was told to drop the old rows and has the new ones alone.
    QVERIFY(library.bridge.resolver.aborts > 0);
    QCOMPARE(library.bridge.resolver.handedPaths(), expected);
    QVERIFY(library.model.flush());
    QVERIFY(!library.model.listUnfinished());
}

// A quit while folders are collected leaves the list saved before, and the next start knows
// that the folders are to be collected again.
void TestLibraryFeed::aQuitWhileCollectingKeepsTheListBefore()
{
    const QString database = m_dir.filePath(QStringLiteral("quit.db"));
    {
        Library library(database);
        QCOMPARE(library.opened, QString());
        library.feed.chooseFolders({at(QStringLiteral("other"))});
        QVERIFY(collected(&library));
        bool gone = false;
        connect(&library.feed, &LibraryFeed::rowsArrived, this, [&] {
            if (!gone) {
                gone = true;
                library.feed.cancel();
            }
        });
        library.feed.chooseFolders({at(QStringLiteral("many"))});
        QVERIFY(QTest::qWaitFor([&gone] { return gone; }, 60000));
        QVERIFY(library.model.flush());
    }
    Library again(database);
    QCOMPARE(again.opened, QString());
    QVERIFY(again.model.listUnfinished());
    QVERIFY(again.model.load() || QTest::qWaitFor([&again] { return again.model.count() == 3; }, 10000));
    QCOMPARE(again.paths(), tracksOf(QStringLiteral("other")));
}

void TestLibraryFeed::aCoveredFolderIsNotAdded_data()
{
    QTest::addColumn<QString>("folder");
    // The rows once the folder is added; 0 when it is covered and nothing is collected.
    QTest::addColumn<int>("rows");
    QTest::addRow("a chosen one") << at(QStringLiteral("many")) << 0;
    QTest::addRow("inside a chosen one") << at(QStringLiteral("many/a")) << 0;
    QTest::addRow("with a trailing slash") << at(QStringLiteral("many/b/")) << 0;
    QTest::addRow("with a step back") << at(QStringLiteral("many/a/../b")) << 0;
    QTest::addRow("the same through a link") << at(QStringLiteral("linked/b")) << 0;
    QTest::addRow("beside a chosen one") << at(QStringLiteral("other")) << 603;
    QTest::addRow("a name that only starts like one") << at(QStringLiteral("many2")) << 601;
}

// Decided by the paths alone: a covered folder changes nothing and is told; another is added
// and collected.
void TestLibraryFeed::aCoveredFolderIsNotAdded()
{
    QFETCH(QString, folder);
    QFETCH(int, rows);
    Library library(m_dir.filePath(QStringLiteral("covered.db")));
    library.feed.setFolders({at(QStringLiteral("many"))});
    QSignalSpy told(&library.feed, &LibraryFeed::folderCovered);
    const bool covered = rows == 0;
    QCOMPARE(library.feed.addFolder(folder), !covered);
    QCOMPARE(told.count(), covered ? 1 : 0);
    if (covered) {
        QCOMPARE(told.first().first().toString(), folder);
        QCOMPARE(library.feed.folders(), QStringList{at(QStringLiteral("many"))});
        QVERIFY(!library.feed.collecting());
        return;
    }
    QCOMPARE(library.feed.folders(), (QStringList{at(QStringLiteral("many")), folder}));
    QVERIFY(library.feed.collecting());
    QVERIFY(collected(&library));
    QCOMPARE(library.model.count(), rows);
}

void TestLibraryFeed::openedItems_data()
{
    // Items and rows name files below the tree; "@" stands for the tree's folder.
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("played"); // -1 for none
    QTest::addColumn<int>("refused");
    // A track plays on into the play list opened (the session's doing).
    QTest::addColumn<bool>("playingOn");
    const QStringList before{QStringLiteral("other/x.mp3"), QStringLiteral("other/y.mp3"),
                             QStringLiteral("other/z.mp3")};
    QTest::addRow("a folder by its file URL joins the chosen ones, and its first track plays")
        << QStringList{QStringLiteral("file://@/with%20space")}
        << QStringList{QStringLiteral("other"), QStringLiteral("with space")}
        << before + QStringList{QStringLiteral("with space/s.mp3")} << 3 << 0 << false;
    QTest::addRow("files are found in the list or added; the first plays")
        << QStringList{QStringLiteral("@/other/../other/y.mp3"), QStringLiteral("@/many2/lookalike.mp3")}
        << QStringList{QStringLiteral("other")} << before + QStringList{QStringLiteral("many2/lookalike.mp3")}
        << 1 << 0 << false;
    QTest::addRow("a play list replaces the list and plays from its start")
        << QStringList{QStringLiteral("@/mix.m3u8")} << QStringList{QStringLiteral("other")}
        << QStringList{QStringLiteral("many2/lookalike.mp3"), QStringLiteral("other/x.mp3")} << 0 << 0
        << false;
    QTest::addRow("a play list while a track plays on into it: nothing else is played")
        << QStringList{QStringLiteral("@/mix.m3u8")} << QStringList{QStringLiteral("other")}
        << QStringList{QStringLiteral("many2/lookalike.mp3"), QStringLiteral("other/x.mp3")} << -1 << 0
        << true;
    QTest::addRow("anything else is refused")
        << QStringList{QStringLiteral("@/other/notes.txt"), QStringLiteral("@/other/missing.mp3"),
                       QStringLiteral("relative/path.mp3"), QStringLiteral("http://example.org/a.mp3")}
        << QStringList{QStringLiteral("other")} << before << -1 << 4 << false;
    QTest::addRow("a file waits for the folder handed over with it")
        << QStringList{QStringLiteral("@/many2"), QStringLiteral("@/many/a/000.mp3")}
        << QStringList{QStringLiteral("other"), QStringLiteral("many2")}
        << before + QStringList{QStringLiteral("many2/lookalike.mp3"), QStringLiteral("many/a/000.mp3")} << 3
        << 0 << false;
}

// Items handed over from outside, after the folder "other" was collected; the test plays the
// owner that reads a play list and plays what is asked.
void TestLibraryFeed::openedItems()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, rows);
    QFETCH(int, played);
    QFETCH(int, refused);
    QFETCH(bool, playingOn);
    const auto below = [this](QStringList names) {
        for (QString& name : names)
            name = name.startsWith(QLatin1String("http")) || name.startsWith(QLatin1String("relative")) ? name
                   : name.startsWith(QLatin1String("file://@"))
                       ? QStringLiteral("file://") + m_root + name.mid(8)
                   : name.startsWith(QLatin1Char('@')) ? m_root + name.mid(1)
                                                       : at(name);
        return names;
    };
    Library library(m_dir.filePath(QStringLiteral("opened.db")));
    PlayQueue queue;
    queue.setModel(&library.model);
    library.feed.setQueue(&queue);
    library.feed.chooseFolders({at(QStringLiteral("other"))});
    QVERIFY(collected(&library));
    QList<int> plays;
    QStringList cannot;
    connect(&library.feed, &LibraryFeed::playRequested, this, [&plays](int row) { plays.append(row); });
    connect(&library.feed, &LibraryFeed::cannotOpen, this,
            [&cannot](const QString& item) { cannot.append(item); });
    connect(&library.feed, &LibraryFeed::listRequested, this,
            [&library, &queue, playingOn](const QString& path) {
                QFile file(path);
                QVariantList listed;
                if (file.open(QIODevice::ReadOnly)) {
                    const QStringList lines =
                        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                    for (const QString& line : lines)
                        listed.append(QVariantMap{{QStringLiteral("path"), line}});
                }
                library.feed.replaceRows(listed, playingOn);
                // The track that plays is not in the play list: the list's first follows it.
                if (playingOn)
                    queue.followFromTop();
            });

    QVariantList handed;
    for (const QString& item : below(items))
        handed.append(item);
    library.feed.openItems(handed);
    QVERIFY(collected(&library));
    QCOMPARE(library.feed.folders(), below(folders));
    QCOMPARE(library.paths(), below(rows));
    QCOMPARE(plays, played < 0 ? QList<int>() : QList<int>{played});
    QCOMPARE(cannot.size(), refused);

    // A later opening is a hand-over of its own: its first item plays too.
    plays.clear();
    const QString later = at(QStringLiteral("other/z.mp3"));
    library.feed.openItems({later});
    QCOMPARE(plays.size(), 1);
    QCOMPARE(library.model.pathAt(plays.first()), later);
}

QTEST_GUILESS_MAIN(TestLibraryFeed)
#include "tst_libraryfeed.moc"

void TestLibraryFeed::aReloadLabelsFromTheCache_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("files");
    // The files handed to the resolver after the reload; every other one comes labelled.
    QTest::addColumn<QStringList>("handed");
    QTest::addRow("nothing changed") << "none" << 3 << QStringList();
    QTest::addRow("a file rewritten since") << "rewritten" << 3 << strings({"002.mp3"});
    // More than a batch: the walk looks the first batch up before the reload's turn ends.
    QTest::addRow("tags reported just before the reload")
        << "unsaved" << FolderCollector::BatchSize + 10 << QStringList();
    QTest::addRow("the database file gone from its folder") << "removed" << 3 << QStringList();
    QTest::addRow("the database kept by another player")
        << "kept" << 3 << strings({"001.mp3", "002.mp3", "003.mp3"});
}

// A reload labels the rows of unchanged files from the tag cache (looked up beside the walk,
// or by the list itself where the walk could not read it) and hands the resolver the rest; a
// list kept in memory only, because another player keeps the database, reads nothing of it.
void TestLibraryFeed::aReloadLabelsFromTheCache()
{
    QFETCH(QString, change);
    QFETCH(int, files);
    QFETCH(QStringList, handed);
    const QString folder = at(QStringLiteral("cached-") + QString::fromLatin1(QTest::currentDataTag()));
    QStringList names;
    for (int i = 1; i <= files; ++i)
        names.append(QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0')));
    QStringList labelled;
    for (const QString& name : std::as_const(names)) {
        if (!handed.contains(name))
            labelled.append(name);
    }
    const auto write = [&](const QString& name, const QByteArray& content) {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    };
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : std::as_const(names))
        QVERIFY(write(name, name.toUtf8()));
    const QString database = folder + QStringLiteral(".db");
    auto library = std::make_unique<Library>(database);
    QCOMPARE(library->opened, QString());
    library->feed.chooseFolders({folder});
    QVERIFY(collected(library.get()));
    library->bridge.resolver.reportAll();
    QCOMPARE(library->model.labelledCount(), files);
    if (change != QLatin1String("unsaved"))
        QVERIFY(library->model.flush());
    if (change == QLatin1String("rewritten")) {
        QVERIFY(write(QStringLiteral("002.mp3"), "longer than it was"));
    } else if (change == QLatin1String("removed")) {
        QVERIFY(QFile::remove(database));
    }
    int keeper = -1;
    if (change == QLatin1String("kept")) {
        // Another player's lock on the database, which holds the cache as this one left it.
        library.reset();
        keeper = ::open(QFile::encodeName(database + QStringLiteral(".lock")).constData(), O_RDWR);
        QVERIFY(keeper >= 0);
        QCOMPARE(::flock(keeper, LOCK_EX | LOCK_NB), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept by another process")));
        library = std::make_unique<Library>(database);
        QCOMPARE(library->opened, QStringLiteral("busy"));
    }
    FakeResolver& resolver = library->bridge.resolver;
    resolver.batches.clear();
    std::atomic<int> delivered{0};
    static std::atomic<int>* s_delivered = nullptr;
    s_delivered = &delivered;
    FolderCollector::setBatchHook([](FolderCollector*) { ++*s_delivered; });
    library->feed.chooseFolders({folder});
    if (change == QLatin1String("unsaved")) {
        // The walk looks its first batch up while this thread has not turned yet.
        QDeadlineTimer deadline(60000);
        while (delivered == 0 && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QCOMPARE(delivered.load(), 1);
    }
    const bool again = collected(library.get());
    FolderCollector::setBatchHook(nullptr);
    if (keeper >= 0)
        ::close(keeper);
    QVERIFY(again);

    QStringList came;
    QStringList titled;
    for (int row = 0; row < library->model.count(); ++row) {
        const QString name = QFileInfo(library->model.pathAt(row)).fileName();
        came.append(name);
        const QString title = library->model.valueAt(row, QStringLiteral("title")).toString();
        if (library->model.valueAt(row, QStringLiteral("resolved")).toBool()) {
            titled.append(name);
            QCOMPARE(title, QStringLiteral("T ") + name);
        }
    }
    QCOMPARE(came, names);
    QCOMPARE(titled, labelled);
    // Labelled rows go along as "resolved", so that the places stay those of the rows.
    QStringList handedNames;
    for (const QVariantList& batch : std::as_const(resolver.batches)) {
        for (const QVariant& entry : batch) {
            const QVariantMap map = entry.toMap();
            if (map.value(QStringLiteral("type")).toString() == QLatin1String("file"))
                handedNames.append(QFileInfo(map.value(QStringLiteral("path")).toString()).fileName());
        }
    }
    QCOMPARE(handedNames, handed);
}
