// The player's list model: ListModel's calls keep the rows and the database in the same
// order; unchanged files are labelled from the tag cache, changed ones are not; search.
#include "librarydatabase.h"
#include "tracklistmodel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

QVariantMap tags(const QString& title, const QString& artist, int track)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist},
            {QStringLiteral("track"), track}};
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
    // The path look-up follows every change.
    for (int i = 0; i < model.count(); ++i)
        QCOMPARE(model.indexOfPath(model.pathAt(i)), i);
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
        model.setLabels(1, tags(QStringLiteral("Beta"), QStringLiteral("Ann"), 2));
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

void TestTrackListModel::unchangedFilesAreLabelledFromTheCache_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("labelled");
    QTest::addRow("unchanged") << "" << true;
    QTest::addRow("rewritten, other size") << "grow" << false;
    QTest::addRow("same size, touched") << "touch" << false;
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
        model.setLabels(0, tags(QStringLiteral("Alpha"), QStringLiteral("Ann"), 1));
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

QTEST_GUILESS_MAIN(TestTrackListModel)
#include "tst_tracklistmodel.moc"
