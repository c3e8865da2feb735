/*
 * Checks how a track list is cut into runs, stretches of neighbouring rows whose files lie in the
 * same folder, and what each run reports about its tracks. Lists are written as short text lines,
 * turned into rows for a real TrackListModel, and a FolderRuns set on that model is asked where
 * runs start and what they hold. The last test changes the model under a living FolderRuns and
 * follows its two signals: layout changes are counted right after a move or removal, label changes
 * are waited for.
 */
#include "player/folderruns.h"
#include "player/tracklistmodel.h"

#include <QSignalSpy>
#include <QTest>

// Where the list's header rows go and what they tell: runs of rows from one folder.
class TestFolderRuns : public QObject
{
    Q_OBJECT

private:
    // "folder/file|artist|album|seconds" per row
    static QVariantList rows(const QStringList& described)
    {
        // Fields left out at the end of a line read as empty, so a bare path gives a row without
        // artist or album and with length 0. Seconds become milliseconds: "60" gives 60000.
        QVariantList result;
        for (const QString& line : described) {
            const QStringList parts = line.split(QLatin1Char('|'));
            result.append(QVariantMap{{QStringLiteral("path"), parts.value(0)},
                                      {QStringLiteral("artist"), parts.value(1)},
                                      {QStringLiteral("album"), parts.value(2)},
                                      {QStringLiteral("duration"), parts.value(3).toInt() * 1000}});
        }
        return result;
    }
    static QList<int> starts(const FolderRuns& runs, int count)
    {
        // Asks row by row, so the result lists the first row of each run in order.
        QList<int> result;
        for (int row = 0; row < count; ++row)
            if (runs.startsRun(row))
                result.append(row);
        return result;
    }

private Q_SLOTS:
    void runsStartWhereTheFolderChanges_data();
    void runsStartWhereTheFolderChanges();
    void aRunTellsWhatItsTracksShare_data();
    void aRunTellsWhatItsTracksShare();
    void movedRowsSplitARun();
};

void TestFolderRuns::runsStartWhereTheFolderChanges_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<int>>("expected");
    QTest::addRow("one folder") << QStringList{"/m/A/1.mp3", "/m/A/2.mp3", "/m/A/3.mp3"} << QList<int>{0};
    // A folder inside another is a folder of its own: /m/A/B does not belong to /m/A.
    QTest::addRow("many folders") << QStringList{"/m/A/1.mp3", "/m/A/2.mp3", "/m/B/1.mp3", "/m/A/B/1.mp3"}
                                  << QList<int>{0, 2, 3};
    // Same length and shared beginnings must not pass for one folder.
    QTest::addRow("look-alike folders")
        << QStringList{"/m/AB/1.mp3", "/m/AC/1.mp3", "/m/A/B1.mp3", "/m/AB1.mp3"} << QList<int>{0, 1, 2, 3};
    // Runs are about neighbours, not about folders as a whole: A gets two runs because B lies
    // between its rows.
    QTest::addRow("back to a folder")
        << QStringList{"/m/A/1.mp3", "/m/B/1.mp3", "/m/A/2.mp3"} << QList<int>{0, 1, 2};
    // Files directly under the root share a folder too, so the first two make one run.
    QTest::addRow("files at the top") << QStringList{"/1.mp3", "/2.mp3", "/m/1.mp3"} << QList<int>{0, 2};
}

void TestFolderRuns::runsStartWhereTheFolderChanges()
{
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, expected);
    TrackListModel model;
    model.append(QVariant(rows(paths)));
    FolderRuns runs;
    runs.setModel(&model);
    QCOMPARE(starts(runs, model.count()), expected);
    // Rows outside the list, just before the first and just after the last, start no run and do no
    // harm.
    QVERIFY(!runs.startsRun(-1));
    QVERIFY(!runs.startsRun(model.count()));
}

void TestFolderRuns::aRunTellsWhatItsTracksShare_data()
{
    QTest::addColumn<QStringList>("described");
    QTest::addColumn<int>("from");
    QTest::addColumn<QVariantMap>("expected");
    // Two runs of two rows: the first agrees in artist and album, the second only in the album.
    const QStringList album = {"/m/Kind/1.mp3|Miles|Kind of Blue|60", "/m/Kind/2.mp3|Miles|Kind of Blue|30",
                               "/m/Mix/1.mp3|Ann|Mix|10", "/m/Mix/2.mp3|Bob|Mix|20"};
    // The duration is the sum over the run, 60 and 30 seconds making 90000 ms.
    QTest::addRow("an album") << album << 0 << QVariantMap{{"folder", "/m/Kind"},
                                                           {"name", "Kind"},
                                                           {"first", 0},
                                                           {"count", 2},
                                                           {"duration", 90000.0},
                                                           {"artist", "Miles"},
                                                           {"album", "Kind of Blue"}};
    // Ann and Bob differ, so the artist is empty while the shared album stays.
    QTest::addRow("artists differ") << album << 2 << QVariantMap{{"folder", "/m/Mix"},  {"name", "Mix"},
                                                                 {"first", 2},          {"count", 2},
                                                                 {"duration", 30000.0}, {"artist", ""},
                                                                 {"album", "Mix"}};
    // The answer covers the rows from the one asked for to the end of the run, not the whole run:
    // one row, 30 seconds.
    QTest::addRow("from inside a run") << album << 1 << QVariantMap{{"folder", "/m/Kind"},
                                                                    {"name", "Kind"},
                                                                    {"first", 1},
                                                                    {"count", 1},
                                                                    {"duration", 30000.0},
                                                                    {"artist", "Miles"},
                                                                    {"album", "Kind of Blue"}};
    // A missing label counts as a different one: only the second row has the album Y, so none is
    // told.
    QTest::addRow("unlabelled") << QStringList{"/m/X/1.mp3", "/m/X/2.mp3||Y|5"} << 0
                                << QVariantMap{{"folder", "/m/X"}, {"name", "X"},        {"first", 0},
                                               {"count", 2},       {"duration", 5000.0}, {"artist", ""},
                                               {"album", ""}};
}

void TestFolderRuns::aRunTellsWhatItsTracksShare()
{
    QFETCH(QStringList, described);
    QFETCH(int, from);
    QFETCH(QVariantMap, expected);
    TrackListModel model;
    model.append(QVariant(rows(described)));
    FolderRuns runs;
    runs.setModel(&model);
    // Compares the whole map, so a key added to run() has to be added to each row of the data.
    QCOMPARE(runs.run(from), expected);
}

void TestFolderRuns::movedRowsSplitARun()
{
    TrackListModel model;
    model.append(
        QVariant(rows({"/m/A/1.mp3|x|A|1", "/m/A/2.mp3|x|A|1", "/m/A/3.mp3|x|A|1", "/m/B/1.mp3|y|B|1"})));
    FolderRuns runs;
    runs.setModel(&model);
    // Both spies start after setModel(), so signals sent while the model is set are not counted.
    QSignalSpy layout(&runs, &FolderRuns::layoutRevisionChanged);
    QSignalSpy labels(&runs, &FolderRuns::labelRevisionChanged);
    // Row 3 goes to row 1, and the order becomes A1, B1, A2, A3: B's track splits the run of A,
    // and the second part has two rows.
    model.move(3, 1);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(starts(runs, model.count()), (QList<int>{0, 1, 2}));
    QCOMPARE(runs.run(2).value(QStringLiteral("count")).toInt(), 2);
    // Without B's row the two parts of A are neighbours again and make one run.
    model.remove(1);
    QCOMPARE(layout.count(), 2);
    QCOMPARE(starts(runs, model.count()), QList<int>{0});
    // A new label is told once things settle, and the run tells it.
    model.setProperty(1, QStringLiteral("artist"), QStringLiteral("z"));
    // The signal comes later, from the event loop, and wait() returns as soon as it does; 30
    // seconds are only the limit.
    QVERIFY(labels.wait(30000));
    // A label does not move any header, so the layout count stays at 2.
    QCOMPARE(layout.count(), 2);
    // The artists are now x, z and x, so the run has none in common.
    QCOMPARE(runs.run(0).value(QStringLiteral("artist")).toString(), QString());
}

QTEST_GUILESS_MAIN(TestFolderRuns)
#include "tst_folderruns.moc"
