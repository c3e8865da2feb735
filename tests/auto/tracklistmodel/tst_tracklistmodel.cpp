// The player's list model: ListModel's calls keep the rows and the database in the same
// order; unchanged files are labelled from the tag cache, changed ones are not; search.
#include "fakemediaplayer.h"
#include "olddatabase.h"
#include "player/librarydatabase.h"
#include "player/tracklistmodel.h"
#include "trackmetadataresolver.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QVariantMap entry(const QString& path)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("name"), QFileInfo(path).fileName()}};
}

QStringList modelPaths(const TrackListModel& model)
{
    QStringList result;
    for (int i = 0; i < model.count(); ++i)
        result.append(model.pathAt(i));
    return result;
}

// The list as a second connection reads it from the file.
QStringList storedPaths(const QString& file)
{
    LibraryDatabase db(file);
    if (db.open() != LibraryDatabase::Opened::Fresh)
        return {QStringLiteral("<does not open>")};
    QStringList result;
    for (const LibraryDatabase::Row& row : db.rows())
        result.append(row.path);
    return result;
}

QVariantList letters(const QString& text)
{
    QVariantList result;
    for (const QChar c : text)
        result.append(entry(QStringLiteral("/m/") + c + QStringLiteral(".mp3")));
    return result;
}

QString lettersOf(const QStringList& paths)
{
    QString result;
    for (const QString& path : paths)
        result.append(path.at(3));
    return result;
}

bool touch(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

qint64 changeTime(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0
               ? qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec
               : -1;
}

// Rewrites a file's tag in place as a tag editor does that keeps the size and sets the
// modification time back: only the change time tells. Written again until the change time
// moves on, since it ticks coarsely.
bool retagInPlace(const QString& path, const QByteArray& content)
{
    const QDateTime modified = QFileInfo(path).lastModified();
    const qint64 before = changeTime(path);
    for (int i = 0; i < 1000 && changeTime(path) == before; ++i) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || file.size() != content.size() ||
            file.write(content) != content.size() || !file.flush())
            return false;
        if (!file.setFileTime(modified, QFileDevice::FileModificationTime))
            return false;
        file.close();
        if (changeTime(path) == before)
            QTest::qWait(5);
    }
    return changeTime(path) != before && QFileInfo(path).lastModified() == modified &&
           QFileInfo(path).size() == content.size();
}

// What the cache holds, read through a second connection.
QStringList cachedPaths(const QString& file)
{
    LibraryDatabase db(file);
    if (db.open() != LibraryDatabase::Opened::Fresh)
        return {QStringLiteral("<does not open>")};
    return db.cachedPaths(QString(), 1000000);
}

// The resolver's report; duration in ms, left out when 0.
QVariantMap tags(const QString& title, const QString& artist, int track, int duration = 0)
{
    QVariantMap map{{QStringLiteral("title"), title},
                    {QStringLiteral("artist"), artist},
                    {QStringLiteral("track"), track}};
    if (duration > 0)
        map.insert(QStringLiteral("duration"), duration);
    return map;
}

} // namespace

class TestTrackListModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void changesReachTheDatabaseInOrder_data();
    void changesReachTheDatabaseInOrder();
    void manyMovesToOnePlaceKeepTheOrder();
    void aListComingInPartsIsSavedWhole_data();
    void aListComingInPartsIsSavedWhole();
    void resolverBatchOfSomeRows();
    void rowsAndStateComeBack();
    void aLongListIsReadBackInSteps();
    void aListStartedWhileTheStoredOneComesBackReplacesIt();
    void aCollectedListLikeTheOneOnShowKeepsItsRows_data();
    void aCollectedListLikeTheOneOnShowKeepsItsRows();
    void aCollectedListIsComparedWhileTheStoredOneComesBack_data();
    void aCollectedListIsComparedWhileTheStoredOneComesBack();
    void unchangedFilesAreLabelledFromTheCache_data();
    void unchangedFilesAreLabelledFromTheCache();
    void findRowsIgnoresCaseAndAccents_data();
    void findRowsIgnoresCaseAndAccents();
    void resolverBatchKeepsThePlaces();
    void getIsALiveView();
    void failuresAreNotKept();
    void withoutADatabaseTheListLivesInMemory();
    void aListFromADamagedFileIsDropped();
    void indexUnderAFolder_data();
    void indexUnderAFolder();
    void timedOutReadsAreNotCachedAndReadAgain();
    void cacheRowsFromBeforeChangeTimesAreReadAgain();
    void cacheKeepsOnlyWhatTheCollectedListHolds();
    void aFailedWriteKeepsTheOldListWhole_data();
    void aFailedWriteKeepsTheOldListWhole();
    void theQueueAndOrderAreWrittenOnceThereIsRoom_data();
    void theQueueAndOrderAreWrittenOnceThereIsRoom();
    void foldersOrderComesBackExactlyAfterASort_data();
    void foldersOrderComesBackExactlyAfterASort();
    void aLongListIsSortedOnAWorker();
    void sortedRowsFindTheirPlacesOnceLabelled();
    void aPlayOrderSavedWhileSortedComesBack();
};

// Each step: an operation and its arguments; the list starts as "abcdef".
void TestTrackListModel::changesReachTheDatabaseInOrder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::addRow("append one") << QStringList{"append g"} << "abcdefg";
    QTest::addRow("append several") << QStringList{"append xyz"} << "abcdefxyz";
    QTest::addRow("insert at the top") << QStringList{"insert 0 x"} << "xabcdef";
    QTest::addRow("insert in the middle") << QStringList{"insert 3 xy"} << "abcxydef";
    QTest::addRow("remove") << QStringList{"remove 2 2"} << "abef";
    QTest::addRow("move down") << QStringList{"move 1 4 1"} << "acdebf";
    QTest::addRow("move up") << QStringList{"move 4 0 1"} << "eabcdf";
    QTest::addRow("move a block to the end") << QStringList{"move 0 3 3"} << "defabc";
    QTest::addRow("move to the end and back") << QStringList{"move 0 5 1", "move 5 0 1"} << "abcdef";
    QTest::addRow("replace, then change")
        << QStringList{"set uvw", "append x", "move 3 0 1", "remove 1 1"} << "xvw";
    QTest::addRow("clear, then append") << QStringList{"clear", "append q"} << "q";
    QTest::addRow("everything") << QStringList{"insert 6 g", "remove 0 1", "move 0 5 1", "insert 2 z",
                                               "append h"}
                                << "cdzefgbh";
    // A path listed twice is found at its first row.
    QTest::addRow("a second row of a path, before its first") << QStringList{"insert 1 e"} << "aebcdef";
    QTest::addRow("a second row of a path, after its first") << QStringList{"insert 2 a"} << "abacdef";
    QTest::addRow("a second row of a path, appended") << QStringList{"append b"} << "abcdefb";
    QTest::addRow("inserts one after another")
        << QStringList{"insert 0 x", "insert 7 y", "insert 3 zz", "append x"} << "xabzzcdefyx";
}

void TestTrackListModel::changesReachTheDatabaseInOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.open(file), QString());
    model.setRows(letters(QStringLiteral("abcdef")));
    // Written in steps: the old list (none) stays until the new one is committed.
    QCOMPARE(storedPaths(file), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
    QCOMPARE(lettersOf(storedPaths(file)), QStringLiteral("abcdef"));
    QCOMPARE(model.indexOfPath(QStringLiteral("/m/f.mp3")), 5);
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString op = words.at(0);
        if (op == QLatin1String("append"))
            model.append(letters(words.at(1)));
        else if (op == QLatin1String("insert"))
            model.insert(words.at(1).toInt(), letters(words.at(2)));
        else if (op == QLatin1String("remove"))
            model.remove(words.at(1).toInt(), words.at(2).toInt());
        else if (op == QLatin1String("move"))
            model.move(words.at(1).toInt(), words.at(2).toInt(), words.at(3).toInt());
        else if (op == QLatin1String("set"))
            model.setRows(letters(words.at(1)));
        else if (op == QLatin1String("clear"))
            model.clear();
    }
    QCOMPARE(lettersOf(modelPaths(model)), expected);
    // The path look-up follows every change: each path at its first row.
    const QStringList paths = modelPaths(model);
    for (int i = 0; i < model.count(); ++i)
        QCOMPARE(model.indexOfPath(model.pathAt(i)), int(paths.indexOf(model.pathAt(i))));
    QCOMPARE(model.indexOfPath(QStringLiteral("/m/none.mp3")), -1);
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
    QCOMPARE(lettersOf(storedPaths(file)), expected);
}

void TestTrackListModel::manyMovesToOnePlaceKeepTheOrder()
{
    // Play-next over and over puts rows between the same two neighbours: the keys between
    // them run out, and the list is written anew in order.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    QVariantList rows;
    for (int i = 0; i < 100; ++i)
        rows.append(entry(QStringLiteral("/m/%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
    model.setRows(rows);
    for (int i = 0; i < 70; ++i)
        model.move(model.count() - 1, 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
    QCOMPARE(storedPaths(file), modelPaths(model));
    QCOMPARE(model.pathAt(1), QStringLiteral("/m/030.mp3"));
}

void TestTrackListModel::aListComingInPartsIsSavedWhole_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    // Whether a start afterwards learns that the list asked for never became the saved one.
    QTest::addColumn<bool>("unfinished");
    QTest::addRow("parts, then done")
        << "abc" << QStringList{"expect", "start", "append xy", "append z", "commit"} << "xyz" << false;
    QTest::addRow("no list before") << "" << QStringList{"expect", "start", "append xy", "commit"} << "xy"
                                    << false;
    QTest::addRow("changed while coming")
        << "abc" << QStringList{"start", "append wxyz", "move 3 0 1", "remove 1 1", "append v", "commit"}
        << "zxyv" << false;
    QTest::addRow("started again") << "abc" << QStringList{"expect", "start",     "append xy", "expect",
                                                           "start",  "append pq", "commit"}
                                   << "pq" << false;
    QTest::addRow("replaced whole meanwhile")
        << "abc" << QStringList{"expect", "start", "append xy", "set uv"} << "uv" << false;
    QTest::addRow("never done") << "abc" << QStringList{"expect", "start", "append xy", "append z"} << "abc"
                                << true;
    QTest::addRow("expected, nothing came yet") << "abc" << QStringList{"expect"} << "abc" << true;
    QTest::addRow("expected after a list was set")
        << "abc" << QStringList{"set uv", "expect"} << "uv" << true;
    QTest::addRow("no rows at all") << "abc" << QStringList{"expect", "start", "commit"} << "" << false;
}

void TestTrackListModel::aListComingInPartsIsSavedWhole()
{
    QFETCH(QString, before);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QFETCH(bool, unfinished);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    QString committed = before;
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        if (!before.isEmpty()) {
            // Two lists in a row: the first one's rows are left to be dropped in later steps.
            model.setRows(letters(QStringLiteral("old")));
            model.flush();
            model.setRows(letters(before));
            model.flush();
        }
        for (const QString& step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString op = words.at(0);
            if (op == QLatin1String("expect"))
                model.expectList();
            else if (op == QLatin1String("start"))
                model.startList();
            else if (op == QLatin1String("append"))
                model.append(letters(words.at(1)));
            else if (op == QLatin1String("move"))
                model.move(words.at(1).toInt(), words.at(2).toInt(), words.at(3).toInt());
            else if (op == QLatin1String("remove"))
                model.remove(words.at(1).toInt(), words.at(2).toInt());
            else if (op == QLatin1String("set"))
                model.setRows(letters(words.at(1)));
            else if (op == QLatin1String("commit"))
                model.commitList();
            if (op == QLatin1String("set") || op == QLatin1String("commit"))
                committed = lettersOf(modelPaths(model));
            // Every step written, and the write steps after it (dropping old rows among them)
            // given their turns: until it is done, the saved list is the one before, whole.
            QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
            for (int turn = 0; turn < 20; ++turn)
                QCoreApplication::processEvents();
            QCOMPARE(lettersOf(storedPaths(file)), committed);
        }
        QCOMPARE(committed, expected);
    }
    // What a restart reads back, once the dropped rows are gone too.
    TrackListModel again;
    QCOMPARE(again.open(file), QString());
    QCOMPARE(again.listUnfinished(), unfinished);
    QVERIFY(again.load());
    QCOMPARE(lettersOf(modelPaths(again)), expected);
    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    // Rows of a list that never became the saved one are dropped after the restart.
    QTRY_VERIFY_WITH_TIMEOUT(!db.hasStaleRows(), 10000);
}

void TestTrackListModel::resolverBatchOfSomeRows()
{
    TrackListModel model;
    model.setRows(letters(QStringLiteral("abcde")));
    model.setLabels(1, tags(QStringLiteral("B"), QString(), 0));
    model.setLabels(2, tags(QStringLiteral("C"), QString(), 0));
    // Numbered from 0 at the first row asked for; labelled rows keep their places.
    const QVariantList batch = model.resolverBatch(1, 3);
    QCOMPARE(batch.size(), 3);
    QCOMPARE(batch.at(0).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("resolved"));
    QCOMPARE(batch.at(2).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("file"));
    QCOMPARE(batch.at(2).toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/m/d.mp3"));
    QVERIFY(model.resolverBatch(1, 2).isEmpty());
    QCOMPARE(model.resolverBatch(3, -1).size(), 2);
    QVERIFY(model.resolverBatch(6, 1).isEmpty());
    QVERIFY(model.resolverBatch(-1, 1).isEmpty());
}

void TestTrackListModel::rowsAndStateComeBack()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        QVERIFY(!model.hasStoredList());
        QVariantMap first = entry(QStringLiteral("/m/a.mp3"));
        first.insert(QStringLiteral("name"), QStringLiteral("Shown name"));
        model.setRows({first, entry(QStringLiteral("/m/b.mp3"))});
        model.setLabels(1, tags(QStringLiteral("Beta"), QStringLiteral("Ann"), 2, 215000));
        QCOMPARE(model.data(model.index(1), TrackListModel::DurationRole).toInt(), 215000);
        model.saveState(1, QStringLiteral("/m/b.mp3"), 61234);
    } // the model writes what is left as it goes
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    QVERIFY(model.hasStoredList());
    QCOMPARE(model.count(), 0);
    QSignalSpy counted(&model, &TrackListModel::countChanged);
    model.load();
    QCOMPARE(counted.count(), 1);
    QCOMPARE(modelPaths(model), (QStringList{QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3")}));
    QCOMPARE(model.valueAt(0, QStringLiteral("name")).toString(), QStringLiteral("Shown name"));
    QCOMPARE(model.valueAt(1, QStringLiteral("name")).toString(), QStringLiteral("b.mp3"));
    QCOMPARE(model.valueAt(1, QStringLiteral("title")).toString(), QStringLiteral("Beta"));
    QCOMPARE(model.valueAt(1, QStringLiteral("trackNumber")).toInt(), 2);
    QCOMPARE(model.valueAt(1, QStringLiteral("duration")).toInt(), 215000);
    QCOMPARE(model.valueAt(0, QStringLiteral("duration")).toInt(), 0);
    QCOMPARE(model.rows().at(1).toMap().value(QStringLiteral("duration")).toInt(), 215000);
    QCOMPARE(model.valueAt(1, QStringLiteral("resolved")).toBool(), true);
    QCOMPARE(model.valueAt(0, QStringLiteral("resolved")).toBool(), false);
    const QVariantMap state = model.storedState();
    QCOMPARE(state.value(QStringLiteral("currentIndex")).toInt(), 1);
    QCOMPARE(state.value(QStringLiteral("currentPath")).toString(), QStringLiteral("/m/b.mp3"));
    QCOMPARE(state.value(QStringLiteral("position")).toLongLong(), 61234);
}

void TestTrackListModel::aLongListIsReadBackInSteps()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const int total = TrackListModel::LoadStep * 2 + 7;
    QStringList written;
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        QVariantList rows;
        for (int i = 0; i < total; ++i) {
            written.append(QStringLiteral("/m/%1/t%2.mp3").arg(i / 20).arg(i));
            rows.append(entry(written.last()));
        }
        model.setRows(rows);
    }
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    QSignalSpy loaded(&model, &TrackListModel::loaded);
    QVERIFY(!model.load());
    QCOMPARE(model.count(), TrackListModel::LoadStep);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(modelPaths(model), written);

    // A change while the list comes in reads the rest first, then applies.
    TrackListModel changed;
    QAbstractItemModelTester tester(&changed, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(changed.open(file), QString());
    QSignalSpy changedLoaded(&changed, &TrackListModel::loaded);
    QVERIFY(!changed.load());
    changed.move(0, 1, 1);
    QCOMPARE(changedLoaded.count(), 1);
    QCOMPARE(changed.count(), total);
    QCOMPARE(changed.pathAt(0), written.at(1));
    QCOMPARE(changed.pathAt(1), written.at(0));
    QCOMPARE(changed.pathAt(total - 1), written.last());
}

// A list started while the stored one is still being read back: the rest of the stored list
// is not read in only to be dropped, the saved list stays the stored one, whole, until the
// new one is committed, and then it is the new one, whole and in order.
void TestTrackListModel::aListStartedWhileTheStoredOneComesBackReplacesIt()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const int total = TrackListModel::LoadStep * 3;
    QStringList stored;
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        QVariantList rows;
        for (int i = 0; i < total; ++i) {
            stored.append(QStringLiteral("/old/%1/t%2.mp3").arg(i / 20).arg(i));
            rows.append(entry(stored.last()));
        }
        model.setRows(rows);
    }
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.open(file), QString());
    QVERIFY(!model.load());
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy loaded(&model, &TrackListModel::loaded);
    model.expectList();
    model.startList();
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model.count(), 0);
    QStringList fresh;
    for (int part = 0; part < 3; ++part) {
        QVariantList rows;
        for (int i = 0; i < 700; ++i) {
            fresh.append(QStringLiteral("/new/%1/t%2.mp3").arg(part).arg(i));
            rows.append(entry(fresh.last()));
        }
        model.append(rows);
        QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
        QCOMPARE(storedPaths(file), stored);
    }
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(modelPaths(model), fresh);
    model.commitList();
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
    QCOMPARE(storedPaths(file), fresh);

    TrackListModel again;
    QCOMPARE(again.open(file), QString());
    QVERIFY(!again.listUnfinished());
    QSignalSpy againLoaded(&again, &TrackListModel::loaded);
    if (!again.load())
        QVERIFY(againLoaded.wait(10000));
    QCOMPARE(modelPaths(again), fresh);
}

// Paths as a collection hands them to appendFiles().
QStringList letterPaths(const QString& text)
{
    QStringList result;
    for (const QChar c : text)
        result.append(QStringLiteral("/m/") + c + QStringLiteral(".mp3"));
    return result;
}

qint64 storedGeneration(const QString& file)
{
    LibraryDatabase db(file);
    return db.open() == LibraryDatabase::Opened::Fresh ? db.generation() : -1;
}

void TestTrackListModel::aCollectedListLikeTheOneOnShowKeepsItsRows_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    // Whether the rows on show and the saved list stayed (no row went or came, no new list
    // was written).
    QTest::addColumn<bool>("kept");
    QTest::addRow("the same list, in parts")
        << QStringList{"files ab", "files cd", "commit"} << "abcd" << true;
    QTest::addRow("the same list, one part") << QStringList{"files abcd", "commit"} << "abcd" << true;
    QTest::addRow("differs midway") << QStringList{"files ab", "files xd", "commit"} << "abxd" << false;
    QTest::addRow("differs within a part") << QStringList{"files abxd", "commit"} << "abxd" << false;
    QTest::addRow("ends shorter") << QStringList{"files abc", "commit"} << "abc" << false;
    QTest::addRow("goes on longer") << QStringList{"files abcd", "files e", "commit"} << "abcde" << false;
    QTest::addRow("nothing found") << QStringList{"commit"} << "" << false;
    QTest::addRow("another list") << QStringList{"files xy", "commit"} << "xy" << false;
    QTest::addRow("a row added meanwhile")
        << QStringList{"files ab", "append z", "files cd", "commit"} << "abzcd" << false;
    QTest::addRow("a row removed meanwhile")
        << QStringList{"files ab", "remove 0", "files cd", "commit"} << "bcd" << false;
    QTest::addRow("started again midway")
        << QStringList{"files ab", "start", "files abcd", "commit"} << "abcd" << true;
    QTest::addRow("stopped midway") << QStringList{"files ab", "abandon"} << "abcd" << true;
    QTest::addRow("stopped after it differed") << QStringList{"files ax", "abandon"} << "ax" << false;
}

// A reload that brings the list on show again leaves its rows in place and writes no new list;
// whatever differs ends up as the collected list alone, saved whole.
void TestTrackListModel::aCollectedListLikeTheOneOnShowKeepsItsRows()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.open(file), QString());
    model.setRows(letters(QStringLiteral("abcd")));
    // Row b was labelled; its file is gone now, so the collection brings it unlabelled.
    model.setLabels(1, tags(QStringLiteral("Bee"), QStringLiteral("Ann"), 2));
    QVERIFY(model.flush());
    const qint64 generation = storedGeneration(file);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.expectList();
    model.startCollectedList();
    bool committed = false;
    for (const QString& step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString op = words.at(0);
        if (op == QLatin1String("files")) {
            const QStringList paths = letterPaths(words.at(1));
            const int first = model.appendFiles(paths);
            // The rows handed in stand where the call says.
            QCOMPARE(modelPaths(model).mid(first, paths.size()), paths);
        } else if (op == QLatin1String("append")) {
            model.append(letters(words.at(1)));
        } else if (op == QLatin1String("remove")) {
            model.remove(words.at(1).toInt());
        } else if (op == QLatin1String("start")) {
            model.startCollectedList();
        } else if (op == QLatin1String("abandon")) {
            model.abandonList();
        } else if (op == QLatin1String("commit")) {
            model.commitList();
            committed = true;
        }
    }
    QCOMPARE(lettersOf(modelPaths(model)), expected);
    QVERIFY(model.flush());
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(lettersOf(storedPaths(file)), committed || kept ? expected : QStringLiteral("abcd"));
    // The saved list is another one only once a different list was committed.
    QCOMPARE(storedGeneration(file) == generation, kept || !committed);
    QCOMPARE(removed.isEmpty() && inserted.isEmpty() && reset.isEmpty(), kept);
    // A list that came whole is the one asked for.
    QCOMPARE(model.listUnfinished(), !committed);
    if (!kept)
        return;
    // The row whose file went is unlabelled, on show and saved.
    QCOMPARE(model.valueAt(1, QStringLiteral("resolved")).toBool(), false);
    QCOMPARE(model.valueAt(1, QStringLiteral("title")).toString(), QString());
    TrackListModel again;
    QCOMPARE(again.open(file), QString());
    QVERIFY(again.load());
    QCOMPARE(again.valueAt(1, QStringLiteral("resolved")).toBool(), false);
    QCOMPARE(again.labelledCount(), 0);
}

void TestTrackListModel::aCollectedListIsComparedWhileTheStoredOneComesBack_data()
{
    QTest::addColumn<int>("differsAt"); // -1: none
    QTest::addColumn<int>("collected"); // rows, of the stored list's 3 steps
    const int all = TrackListModel::LoadStep * 3;
    QTest::addRow("the same list") << -1 << all;
    QTest::addRow("the last row differs") << all - 1 << all;
    QTest::addRow("a row of the first step differs") << 10 << all;
    QTest::addRow("ends after two steps") << -1 << TrackListModel::LoadStep * 2;
}

// A reload at once after a start: the stored list is read on as far as the comparison needs,
// never all at once ahead of it, and the same list stays the saved one.
void TestTrackListModel::aCollectedListIsComparedWhileTheStoredOneComesBack()
{
    QFETCH(int, differsAt);
    QFETCH(int, collected);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const int total = TrackListModel::LoadStep * 3;
    QStringList stored;
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        QVariantList rows;
        for (int i = 0; i < total; ++i) {
            stored.append(QStringLiteral("/m/%1/t%2.mp3").arg(i / 20).arg(i));
            rows.append(entry(stored.last()));
        }
        model.setRows(rows);
    }
    const qint64 generation = storedGeneration(file);
    QStringList fresh = stored.mid(0, collected);
    if (differsAt >= 0)
        fresh[differsAt] = QStringLiteral("/other.mp3");

    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.open(file), QString());
    QVERIFY(!model.load());
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.expectList();
    model.startCollectedList();
    // The first part of the collection, labelled and handed to the resolver as the feed does,
    // needs no more than the first step read back.
    QCOMPARE(model.appendFiles(fresh.mid(0, 256)), 0);
    QCOMPARE(model.resolverBatch(0, 256).size(), 256);
    QCOMPARE(model.count(), differsAt >= 0 && differsAt < 256 ? 256 : TrackListModel::LoadStep);
    for (int at = 256; at < collected; at += 256)
        model.appendFiles(fresh.mid(at, 256));
    model.commitList();
    QCOMPARE(modelPaths(model), fresh);
    QVERIFY(model.flush());
    QCOMPARE(storedPaths(file), fresh);
    const bool same = differsAt < 0 && collected == total;
    QCOMPARE(storedGeneration(file) == generation, same);
    QCOMPARE(removed.isEmpty(), same);
    // Nothing of the stored list comes after the collected one.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(model.count(), collected);
    QVERIFY(!model.listUnfinished());
}

void TestTrackListModel::unchangedFilesAreLabelledFromTheCache_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("labelled");
    QTest::addRow("unchanged") << "" << true;
    QTest::addRow("rewritten, other size") << "grow" << false;
    QTest::addRow("same size, touched") << "touch" << false;
    QTest::addRow("retagged in place, size and time kept") << "retag" << false;
    QTest::addRow("gone") << "remove" << false;
}

void TestTrackListModel::unchangedFilesAreLabelledFromTheCache()
{
    QFETCH(QString, change);
    QFETCH(bool, labelled);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const QString track = dir.filePath(QStringLiteral("music/a.mp3"));
    const QString other = dir.filePath(QStringLiteral("music/b.mp3"));
    QVERIFY(touch(track, "first content"));
    QVERIFY(touch(other, "other content"));
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        model.setRows({entry(track), entry(other)});
        QCOMPARE(model.resolverBatch().size(), 2);
        model.setLabels(0, tags(QStringLiteral("Alpha"), QStringLiteral("Ann"), 1, 185000));
        // A file whose tags could not be read is cached as such: it is not read again either.
        model.setLabels(1, QVariant());
    }
    if (change == QLatin1String("grow")) {
        QVERIFY(touch(track, "first content, longer"));
    } else if (change == QLatin1String("touch")) {
        QFile handle(track);
        QVERIFY(handle.open(QIODevice::ReadWrite));
        QVERIFY(handle.setFileTime(QFileInfo(track).lastModified().addSecs(-60),
                                   QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(track));
    } else if (change == QLatin1String("retag")) {
        QVERIFY(retagInPlace(track, "FIRST CONTENT"));
    }
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    // The same files collected again, in a new list.
    model.setRows({entry(other), entry(track)});
    QCOMPARE(model.valueAt(0, QStringLiteral("resolved")).toBool(), true);
    QCOMPARE(model.valueAt(0, QStringLiteral("title")).toString(), QString());
    QCOMPARE(model.valueAt(1, QStringLiteral("resolved")).toBool(), labelled);
    QCOMPARE(model.valueAt(1, QStringLiteral("title")).toString(),
             labelled ? QStringLiteral("Alpha") : QString());
    QCOMPARE(model.valueAt(1, QStringLiteral("artist")).toString(),
             labelled ? QStringLiteral("Ann") : QString());
    QCOMPARE(model.valueAt(1, QStringLiteral("duration")).toInt(), labelled ? 185000 : 0);
    // Only what the cache could not label goes to the resolver.
    const QVariantList batch = model.resolverBatch();
    QCOMPARE(batch.size(), labelled ? 0 : 2);
    if (!labelled) {
        QCOMPARE(batch.at(0).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("resolved"));
        QCOMPARE(batch.at(1).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("file"));
        QCOMPARE(batch.at(1).toMap().value(QStringLiteral("path")).toString(), track);
    }
    // Appending labels from the cache too.
    model.append(entry(other));
    QCOMPARE(model.valueAt(2, QStringLiteral("resolved")).toBool(), true);
}

void TestTrackListModel::findRowsIgnoresCaseAndAccents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("rows");
    QTest::addRow("title, other case") << "MORNING" << QVariantList{1};
    QTest::addRow("accent in the row") << "winter" << QVariantList{2};
    QTest::addRow("accent in the query") << "wïnter" << QVariantList{2};
    QTest::addRow("artist in two rows") << "marlow" << QVariantList{1, 3};
    QTest::addRow("file name") << "harbour" << QVariantList{0};
    QTest::addRow("words anywhere") << "marlow  hours" << QVariantList{3};
    QTest::addRow("nothing") << "zzz" << QVariantList{};
    QTest::addRow("blank") << "  " << QVariantList{};
}

void TestTrackListModel::findRowsIgnoresCaseAndAccents()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, rows);
    TrackListModel model;
    model.setRows({entry(QStringLiteral("/m/02 Harbour.mp3")), entry(QStringLiteral("/m/a.mp3")),
                   entry(QStringLiteral("/m/b.mp3")), entry(QStringLiteral("/m/c.mp3"))});
    model.setLabels(1, QVariantMap{{QStringLiteral("title"), QStringLiteral("Morning")},
                                   {QStringLiteral("artist"), QStringLiteral("Jo Marlow")}});
    model.setLabels(2, QVariantMap{{QStringLiteral("title"), QStringLiteral("Wïnter")},
                                   {QStringLiteral("album"), QStringLiteral("Quiet Hours")}});
    model.setLabels(3, QVariantMap{{QStringLiteral("title"), QStringLiteral("Rain")},
                                   {QStringLiteral("artist"), QStringLiteral("MARLOW")},
                                   {QStringLiteral("album"), QStringLiteral("Quiet hours")}});
    QCOMPARE(model.findRows(text, 100), rows);
    QCOMPARE(model.findRows(QStringLiteral("a"), 1).size(), 1);
}

void TestTrackListModel::resolverBatchKeepsThePlaces()
{
    TrackListModel model;
    model.setRows(letters(QStringLiteral("abc")));
    model.setLabels(1, tags(QStringLiteral("B"), QString(), 0));
    const QVariantList batch = model.resolverBatch();
    QCOMPARE(batch.size(), 3);
    QCOMPARE(batch.at(1).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("resolved"));
    QCOMPARE(batch.at(2).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("file"));
    QCOMPARE(batch.at(2).toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/m/c.mp3"));
    QCOMPARE(model.labelledCount(), 1);
    model.setLabels(0, QVariant());
    model.setLabels(2, QVariant());
    QVERIFY(model.resolverBatch().isEmpty());
    QCOMPARE(model.labelledCount(), 3);
}

void TestTrackListModel::getIsALiveView()
{
    TrackListModel model;
    model.setRows(letters(QStringLiteral("ab")));
    QObject* row = model.get(1);
    QVERIFY(row);
    QCOMPARE(row->property("path").toString(), QStringLiteral("/m/b.mp3"));
    QCOMPARE(row->property("title").toString(), QString());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setLabels(1, tags(QStringLiteral("Later"), QString(), 4));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(row->property("title").toString(), QStringLiteral("Later"));
    QCOMPARE(row->property("trackNumber").toInt(), 4);
    QCOMPARE(model.get(2), nullptr);
    delete row;
}

void TestTrackListModel::failuresAreNotKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        model.setRows(letters(QStringLiteral("ab")));
        model.setProperty(0, QStringLiteral("failure"), QStringLiteral("Not a playable audio file"));
        model.set(1, {{QStringLiteral("title"), QStringLiteral("Set")}, {QStringLiteral("resolved"), true}});
        QCOMPARE(model.valueAt(0, QStringLiteral("failure")).toString(),
                 QStringLiteral("Not a playable audio file"));
    }
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    model.load();
    QCOMPARE(model.valueAt(0, QStringLiteral("failure")).toString(), QString());
    QCOMPARE(model.valueAt(1, QStringLiteral("title")).toString(), QStringLiteral("Set"));
}

void TestTrackListModel::withoutADatabaseTheListLivesInMemory()
{
    QTemporaryDir dir;
    TrackListModel model;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write in")));
    QCOMPARE(model.open(dir.filePath(QStringLiteral("missing/library.db"))), QStringLiteral("unavailable"));
    QVERIFY(!model.isOpen());
    model.setRows(letters(QStringLiteral("abc")));
    model.move(0, 2, 1);
    QCOMPARE(lettersOf(modelPaths(model)), QStringLiteral("bca"));
    QCOMPARE(model.pendingChanges(), 0);
    QVERIFY(!model.hasStoredList());
}

void TestTrackListModel::aListFromADamagedFileIsDropped()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        QVariantList rows;
        for (int i = 0; i < 3000; ++i)
            rows.append(
                entry(QStringLiteral("/m/%1/a rather long file name number %2.mp3").arg(i / 20).arg(i)));
        model.setRows(rows);
    }
    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    QVERIFY(damaged.seek(damaged.size() / 2));
    QVERIFY(damaged.write(QByteArray(4096, '\x5a')) == 4096);
    damaged.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed its check")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved .* aside to")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!library database)")));
    TrackListModel model;
    QSignalSpy lost(&model, &TrackListModel::databaseLost);
    QCOMPARE(model.open(file), QString());
    model.load();
    QVERIFY(lost.wait(30000));
    QCOMPARE(lost.first().first().toString(), QStringLiteral("corrupt"));
    QCOMPARE(model.count(), 0);
    // The fresh file keeps what comes next.
    model.setRows(letters(QStringLiteral("xy")));
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
    QCOMPARE(lettersOf(storedPaths(file)), QStringLiteral("xy"));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("library.db.corrupt-*")}).size(), 1);
}

void TestTrackListModel::indexUnderAFolder_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<int>("row");
    QTest::addRow("a folder's first row") << QStringList{"/m/b"} << 1;
    QTest::addRow("with a trailing slash") << QStringList{"/m/b/"} << 1;
    QTest::addRow("deeper down") << QStringList{"/m/b/c"} << 3;
    QTest::addRow("a name that only starts alike") << QStringList{"/m/bb"} << 2;
    QTest::addRow("the first of two folders") << QStringList{"/m/b/c", "/m/bb"} << 2;
    QTest::addRow("the root") << QStringList{"/"} << 0;
    QTest::addRow("none holds a row") << QStringList{"/m/x", "/n"} << -1;
    QTest::addRow("no absolute folder") << QStringList{"m/b", ""} << -1;
    QTest::addRow("no folder") << QStringList() << -1;
}

void TestTrackListModel::indexUnderAFolder()
{
    QFETCH(QStringList, folders);
    QFETCH(int, row);
    TrackListModel model;
    QVariantList rows;
    for (const char* path : {"/m/a.mp3", "/m/b/x.mp3", "/m/bb/y.mp3", "/m/b/c/z.mp3", "/m/b/w.mp3"})
        rows.append(entry(QString::fromLatin1(path)));
    model.setRows(rows);
    QCOMPARE(model.indexUnder(folders), row);
}

// A report that only says the watchdog ran out is no answer: it is not cached, the row is
// saved as unread, and the file is read once more in the background when the resolver has
// nothing else to do. A file that times out again waits for the next start or reload.
void TestTrackListModel::timedOutReadsAreNotCachedAndReadAgain()
{
    using FakeMediaPlayer::Script;
    FakeMediaPlayer::clear();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const QString late = dir.filePath(QStringLiteral("music/late.mp3"));   // slow once, then read
    const QString stuck = dir.filePath(QStringLiteral("music/stuck.mp3")); // never answers
    const QString tagged = dir.filePath(QStringLiteral("music/tagged.mp3"));
    const QString refused = dir.filePath(QStringLiteral("music/refused.mp3")); // a definite "no tags"
    for (const QString& path : {late, stuck, tagged, refused})
        QVERIFY(touch(path, path.toUtf8()));
    Script taggedScript;
    taggedScript.metaData = tags(QStringLiteral("Tagged"), QString(), 0);
    FakeMediaPlayer::setScript(tagged, taggedScript);
    Script refusedScript;
    refusedScript.prepareError = bb::multimedia::MediaError::UnsupportedMediaType;
    FakeMediaPlayer::setScript(refused, refusedScript);
    const auto sourcesOf = [](const QString& path) {
        return FakeMediaPlayer::sources().count(QUrl::fromLocalFile(path));
    };
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        TrackMetaDataResolver resolver(nullptr);
        // As the scene does: each report goes to its row. The slow file answers once it has
        // timed out.
        connect(&resolver, &TrackMetaDataResolver::trackMetaDataResolved, &model,
                [&](int index, const QString& path, const QVariant& metaData) {
                    model.setLabels(index, metaData);
                    if (path == late && !metaData.isValid()) {
                        QCOMPARE(model.valueAt(0, QStringLiteral("title")).toString(), QString());
                        Script lateScript;
                        lateScript.metaData = tags(QStringLiteral("Late"), QStringLiteral("Ann"), 3);
                        FakeMediaPlayer::setScript(late, lateScript);
                    }
                });
        model.setRows({entry(late), entry(stuck), entry(tagged), entry(refused)});
        QVERIFY(model.enqueueUnresolved(&resolver));
        // The first time-out is reported to the scene as before, as a row without labels; the
        // read in the background then finds the tags.
        QTRY_COMPARE_WITH_TIMEOUT(model.valueAt(0, QStringLiteral("title")).toString(),
                                  QStringLiteral("Late"), 10000);
        QCOMPARE(model.valueAt(2, QStringLiteral("title")).toString(), QStringLiteral("Tagged"));
        QTRY_COMPARE_WITH_TIMEOUT(sourcesOf(stuck), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(resolver.isIdle(), 10000);
        // Once each: neither the definite answers nor the second time-out are read again.
        QCoreApplication::processEvents();
        QVERIFY(resolver.isIdle());
        QCOMPARE(sourcesOf(stuck), 2);
        QCOMPARE(sourcesOf(late), 2);
        QCOMPARE(sourcesOf(tagged), 1);
        QCOMPARE(sourcesOf(refused), 1);
    }
    // A restart reads the saved list: only the file that timed out comes unread.
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        QVERIFY(model.load());
        QCOMPARE(model.valueAt(0, QStringLiteral("title")).toString(), QStringLiteral("Late"));
        QCOMPARE(model.labelledCount(), 3);
        const QVariantList batch = model.resolverBatch();
        QCOMPARE(batch.size(), 4);
        QCOMPARE(batch.at(1).toMap().value(QStringLiteral("path")).toString(), stuck);
        QCOMPARE(batch.at(1).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("file"));
    }
    // So does a reload: the cache holds every file but that one.
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    model.setRows({entry(refused), entry(tagged), entry(stuck), entry(late)});
    QCOMPARE(model.labelledCount(), 3);
    QCOMPARE(model.valueAt(3, QStringLiteral("artist")).toString(), QStringLiteral("Ann"));
    QCOMPARE(model.valueAt(2, QStringLiteral("resolved")).toBool(), false);
}

// A cache row written before change times were kept cannot tell a file retagged in place:
// its file is read once more, and the list saved then is kept as it was.
void TestTrackListModel::cacheRowsFromBeforeChangeTimesAreReadAgain()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const QString track = dir.filePath(QStringLiteral("music/a.mp3"));
    QVERIFY(touch(track, "content"));
    const QFileInfo info(track);
    const QString problem = writeVersion1Database(
        file, {QStringLiteral("INSERT INTO list_state VALUES ('generation', 1)"),
               QStringLiteral("INSERT INTO list_rows VALUES (1, 0, '%1', 'a.mp3', 'Old', 'Ann', '', 1, 1)")
                   .arg(track),
               QStringLiteral("INSERT INTO tag_cache VALUES ('%1', 'a.mp3', %2, %3, 'Old', 'Ann', '', 1)")
                   .arg(info.absolutePath())
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch())});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    // The list stays.
    QVERIFY(model.load());
    QCOMPARE(modelPaths(model), QStringList{track});
    QCOMPARE(model.valueAt(0, QStringLiteral("title")).toString(), QStringLiteral("Old"));
    // A reload reads the file once more ...
    model.setRows({entry(track)});
    QCOMPARE(model.valueAt(0, QStringLiteral("resolved")).toBool(), false);
    model.setLabels(0, tags(QStringLiteral("New"), QStringLiteral("Ann"), 1));
    model.flush();
    // ... and from then on the cache knows it.
    model.setRows({entry(track)});
    QCOMPARE(model.valueAt(0, QStringLiteral("title")).toString(), QStringLiteral("New"));
}

// When a collection ends, what the cache holds for files the list no longer holds goes, a step
// at a time; another list taking over stops that, and a collection that found nothing (a
// drive not mounted) keeps the cache for its return.
void TestTrackListModel::cacheKeepsOnlyWhatTheCollectedListHolds()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const int gone = TrackListModel::WriteStep * 2 + 500;
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        QVector<LibraryDatabase::Change> changes;
        for (int i = 0; i < gone + 2; ++i) {
            LibraryDatabase::Change cache;
            cache.kind = LibraryDatabase::Change::CacheTags;
            cache.row.path = i < gone ? QStringLiteral("/gone/%1/%2.mp3").arg(i / 10).arg(i)
                                      : QStringLiteral("/kept/%1.mp3").arg(i - gone);
            cache.size = 1;
            cache.ctime = 1;
            changes.append(cache);
        }
        QVERIFY(db.apply(changes));
    }
    QCOMPARE(cachedPaths(file).size(), gone + 2);
    const QStringList kept{QStringLiteral("/kept/0.mp3"), QStringLiteral("/kept/1.mp3")};

    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    // Nothing found: nothing dropped.
    model.startList();
    model.commitList();
    model.flush();
    QCoreApplication::processEvents();
    QCOMPARE(cachedPaths(file).size(), gone + 2);

    // Another list replacing the collected one stops the pruning where it is.
    model.startList();
    model.append(QVariant(QVariantList{entry(kept.at(0))}));
    model.commitList();
    model.setRows({entry(kept.at(1))});
    QCoreApplication::processEvents();
    model.flush();
    QCOMPARE(cachedPaths(file).size(), gone + 2);

    model.startList();
    model.append(QVariant(
        QVariantList{entry(kept.at(0)), entry(QStringLiteral("/elsewhere/x.mp3")), entry(kept.at(1))}));
    model.commitList();
    QTRY_COMPARE_WITH_TIMEOUT(cachedPaths(file), kept, 30000);
}

QVariantList manyRows(int count, const QString& tag)
{
    QVariantList rows;
    for (int i = 0; i < count; ++i)
        rows.append(entry(
            QStringLiteral("/m/%1/%2 a rather long file name number %3.mp3").arg(i / 20).arg(tag).arg(i)));
    return rows;
}

QStringList pathsOf(const QVariantList& rows)
{
    QStringList paths;
    for (const QVariant& row : rows)
        paths.append(row.toMap().value(QStringLiteral("path")).toString());
    return paths;
}

// A device that fills up while a long list replaces a short one: the database is given room
// for so many pages more (a 2,000-row step takes about 50). Until every row of the new list is
// written, the old one stays the saved list; the failure is told once, and the writes are tried
// again until they pass (room made) or the player closes (the old list is what comes back).
void TestTrackListModel::aFailedWriteKeepsTheOldListWhole_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("roomMade");
    QTest::addRow("no room for a step") << 4 << false;
    QTest::addRow("room for one step") << 70 << false;
    QTest::addRow("full for a moment") << 4 << true;
    QTest::addRow("full for a moment after one step") << 70 << true;
}

void TestTrackListModel::aFailedWriteKeepsTheOldListWhole()
{
    QFETCH(int, room);
    QFETCH(bool, roomMade);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const QVariantList oldRows = manyRows(100, QStringLiteral("old"));
    const QVariantList newRows = manyRows(10000, QStringLiteral("new"));
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        model.setRows(oldRows);
        QVERIFY(model.flush());
        QVERIFY(model.database()->limitRoomForTesting(room));
        QSignalSpy failed(&model, &TrackListModel::saveFailed);
        model.setRows(newRows);
        QVERIFY(failed.wait(30000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("full"));
        // Everything that can be written now is; what cannot waits, and the old list stays.
        const bool flushed = model.flush();
        QCOMPARE(storedPaths(file), pathsOf(oldRows));
        QVERIFY(!flushed);
        QVERIFY(model.pendingChanges() > 0);
        if (roomMade) {
            QVERIFY(model.database()->limitRoomForTesting(-1));
            QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 60000);
            QCOMPARE(storedPaths(file), pathsOf(newRows));
        }
        QCOMPARE(failed.count(), 1);
    } // closed as the player quits: what could not be written is given up
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    model.load();
    model.finishLoading();
    QCOMPARE(modelPaths(model), pathsOf(roomMade ? newRows : oldRows));
}

// The queue and the shuffled order are written once at each change. One that meets a full
// disk is kept and written once there is room again, without waiting for the player to quit
// (a player killed later keeps it), and the failure is told once.
void TestTrackListModel::theQueueAndOrderAreWrittenOnceThereIsRoom_data()
{
    QTest::addColumn<bool>("queue");
    QTest::addRow("the queue") << true;
    QTest::addRow("the shuffled order") << false;
}

void TestTrackListModel::theQueueAndOrderAreWrittenOnceThereIsRoom()
{
    QFETCH(bool, queue);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const QVariantList rows = manyRows(2000, QStringLiteral("queued"));
    const QStringList paths = pathsOf(rows);
    QList<int> order;
    for (int i = int(rows.size()) - 1; i >= 0; --i)
        order.append(i);
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    model.setRows(rows);
    QVERIFY(model.flush());
    QVERIFY(model.database()->limitRoomForTesting(0));
    QSignalSpy failed(&model, &TrackListModel::saveFailed);
    if (queue)
        model.saveUpNext(paths);
    else
        model.saveOrder(order);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("full"));
    QVERIFY(queue ? model.storedUpNext().isEmpty() : model.storedOrder().isEmpty());
    QVERIFY(model.database()->limitRoomForTesting(-1));
    if (queue)
        QTRY_COMPARE_WITH_TIMEOUT(model.storedUpNext(), paths, 30000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(model.storedOrder(), order, 30000);
    QCOMPARE(failed.count(), 1);
}

// ---- sorting ------------------------------------------------------------------------------

namespace {

// Rows a to e with tags; the letters of g and on have none.
QVariantList taggedLetters(const QString& letters)
{
    // title, artist, album, track, length
    const QHash<QChar, QVariantList> tagsOf{
        {QLatin1Char('a'), {"Track 10", "beta", "Zed", 2, 300000}},
        {QLatin1Char('b'), {"track 2", "Alpha", "zed", 1, 100000}},
        {QLatin1Char('c'), {"Émilie", "", "Abbey", 3, 0}},
        {QLatin1Char('d'), {"alt-J", "Beta", "Abbey", 1, 200000}},
        {QLatin1Char('e'), {"Alpha", "alpha", "", 0, 50000}},
    };
    QVariantList rows;
    for (const QChar c : letters) {
        QVariantMap row = entry(QStringLiteral("/m/") + c + QStringLiteral(".mp3"));
        const QVariantList tags = tagsOf.value(c);
        if (!tags.isEmpty()) {
            row.insert(QStringLiteral("title"), tags.at(0));
            row.insert(QStringLiteral("artist"), tags.at(1));
            row.insert(QStringLiteral("album"), tags.at(2));
            row.insert(QStringLiteral("trackNumber"), tags.at(3));
            row.insert(QStringLiteral("duration"), tags.at(4));
            row.insert(QStringLiteral("resolved"), true);
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

void TestTrackListModel::foldersOrderComesBackExactlyAfterASort_data()
{
    QTest::addColumn<int>("key");
    // The rows as sorted, and the list's own order after a row was added after the first row
    // shown and the last row shown was taken out.
    QTest::addColumn<QString>("sorted");
    QTest::addColumn<QString>("own");

    // The own order is "eabcd": e was moved to the top by hand before the sort.
    QTest::addRow("folders' order") << int(TrackSorter::FolderOrder) << "eabcd"
                                    << "egabc";
    QTest::addRow("title") << int(TrackSorter::Title) << "edcba"
                           << "egbcd";
    QTest::addRow("artist") << int(TrackSorter::Artist) << "bedac"
                            << "eabgd";
    QTest::addRow("album") << int(TrackSorter::Album) << "dcbae"
                           << "abcdg";
    QTest::addRow("length") << int(TrackSorter::Length) << "ebdac"
                            << "egabd";
}

void TestTrackListModel::foldersOrderComesBackExactlyAfterASort()
{
    QFETCH(int, key);
    QFETCH(QString, sorted);
    QFETCH(QString, own);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.open(file), QString());
    model.setRows(taggedLetters(QStringLiteral("abcde")));
    model.move(4, 0, 1);
    QCOMPARE(lettersOf(modelPaths(model)), QStringLiteral("eabcd"));

    model.setSortKey(key);
    QVERIFY(!model.sorting());
    QCOMPARE(lettersOf(modelPaths(model)), sorted);
    // The sort is shown, not saved: the database keeps the list's own order.
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
    QCOMPARE(lettersOf(storedPaths(file)), QStringLiteral("eabcd"));

    model.insert(1, QVariant(entry(QStringLiteral("/m/g.mp3"))));
    QCOMPARE(model.pathAt(1), QStringLiteral("/m/g.mp3"));
    model.remove(model.count() - 1);

    model.setSortKey(TrackSorter::FolderOrder);
    QVERIFY(!model.sorting());
    QCOMPARE(lettersOf(modelPaths(model)), own);
    QTRY_COMPARE_WITH_TIMEOUT(model.pendingChanges(), 0, 10000);
    QCOMPARE(lettersOf(storedPaths(file)), own);
}

void TestTrackListModel::aLongListIsSortedOnAWorker()
{
    TrackListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int total = TrackListModel::SortInBackgroundFrom + 10;
    QVariantList rows;
    for (int i = 0; i < total; ++i) {
        QVariantMap row = entry(QStringLiteral("/m/%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        row.insert(QStringLiteral("title"), QStringLiteral("Song %1").arg(total - i));
        row.insert(QStringLiteral("resolved"), true);
        rows.append(row);
    }
    model.setRows(rows);
    QSignalSpy reordered(&model, &TrackListModel::reordered);
    model.setSortKey(TrackSorter::Title);
    // Nothing moved yet: the order is worked out beside the event loop.
    QVERIFY(model.sorting());
    QCOMPARE(model.pathAt(0), QStringLiteral("/m/00000.mp3"));
    // A row moved meanwhile: the order worked out for the rows where they were is not used.
    model.move(total - 1, 0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!model.sorting(), 30000);
    QCOMPARE(reordered.count(), 1);
    QCOMPARE(model.count(), total);
    for (int row = 0; row < model.count(); ++row)
        QCOMPARE(model.valueAt(row, QStringLiteral("title")).toString(),
                 QStringLiteral("Song %1").arg(row + 1));
    // Each row's new place: the row moved to the top ("Song 1") is first.
    const QList<int> newRows = reordered.first().first().value<QList<int>>();
    QCOMPARE(newRows.size(), total);
    QCOMPARE(newRows.at(0), 0);
    QCOMPARE(newRows.at(1), total - 1);
}

void TestTrackListModel::sortedRowsFindTheirPlacesOnceLabelled()
{
    TrackListModel model;
    model.setRows(letters(QStringLiteral("abcd")));
    model.setSortKey(TrackSorter::Title);
    QCOMPARE(lettersOf(modelPaths(model)), QStringLiteral("abcd"));
    // Labels come one by one: the row stays where it is shown while they do.
    model.setLabels(0, tags(QStringLiteral("zz top"), QString(), 0));
    QCOMPARE(lettersOf(modelPaths(model)), QStringLiteral("abcd"));
    QVERIFY(model.sorting());
    QTRY_COMPARE_WITH_TIMEOUT(lettersOf(modelPaths(model)), QStringLiteral("bcda"), 10000);
    QVERIFY(!model.sorting());
    // A row added goes where it is asked to, and then to its place.
    model.append(QVariant(entry(QStringLiteral("/m/0.mp3"))));
    QCOMPARE(lettersOf(modelPaths(model)), QStringLiteral("bcda0"));
    QTRY_COMPARE_WITH_TIMEOUT(lettersOf(modelPaths(model)), QStringLiteral("0bcda"), 10000);
}

void TestTrackListModel::aPlayOrderSavedWhileSortedComesBack()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    QStringList saved;
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        model.setRows(taggedLetters(QStringLiteral("abcde")));
        model.setSortKey(TrackSorter::Title);
        const QList<int> order{4, 0, 2, 1, 3};
        for (int row : order)
            saved.append(model.pathAt(row));
        model.saveOrder(order);
    }
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    model.setSortKey(TrackSorter::Title);
    QVERIFY(model.load());
    const auto pathsOfOrder = [&model] {
        QStringList paths;
        for (int row : model.storedOrder())
            paths.append(model.pathAt(row));
        return paths;
    };
    // Read back in its own order first, then sorted: the order names the same tracks both times.
    QCOMPARE(lettersOf(modelPaths(model)), QStringLiteral("abcde"));
    QCOMPARE(pathsOfOrder(), saved);
    QTRY_VERIFY_WITH_TIMEOUT(!model.sorting(), 10000);
    QCOMPARE(lettersOf(modelPaths(model)), QStringLiteral("edcba"));
    QCOMPARE(pathsOfOrder(), saved);
}

QTEST_GUILESS_MAIN(TestTrackListModel)
#include "tst_tracklistmodel.moc"
