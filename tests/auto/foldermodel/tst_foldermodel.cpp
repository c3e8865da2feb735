/*
 * Drives a FolderModel over directories made on disk for the purpose and checks the rows, counts,
 * crumbs and signals it gives back. Each test builds its own tree in a QTemporaryDir, hands the
 * model its roots, then opens a folder. A listing arrives later through the event loop, so the
 * tests wait for the listed signal, or poll with the QTRY macros where a value may settle after
 * it. Tests share no model or files, so they can run singly and in any order.
 */
#include "filetree.h"
#include "player/foldercovers.h"
#include "player/foldermodel.h"
#include "player/tracklistmodel.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The folder view's model against real folders: order, pictures, what the list holds under
// each folder, folders that go while open, names in other encodings, a long folder.
class TestFolderModel : public QObject
{
    Q_OBJECT

private:
    // Keeps the row order, so comparing the result checks sorting as well as content.
    static QStringList names(const FolderModel& model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result.append(model.get(row).value(QStringLiteral("name")).toString());
        return result;
    }
    // The spy is connected before open(), so a signal sent from within that call is not lost. The
    // count is looked at first because wait() succeeds only on a further signal. False means that
    // no listing came within 30 seconds.
    static bool openAndWait(FolderModel* model, const QString& folder)
    {
        QSignalSpy listed(model, &FolderModel::listed);
        model->open(folder);
        return listed.count() > 0 || listed.wait(30000);
    }
    static QVariantMap track(const QString& path, int duration)
    {
        return {{QStringLiteral("path"), path}, {QStringLiteral("duration"), duration}};
    }

private Q_SLOTS:
    // The listing's line per entry would bury the test's own output.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void listsFoldersFirstWithTheirPictures_data();
    void listsFoldersFirstWithTheirPictures();
    void countsTheListsTracksUnderEachFolder();
    void pathBarAndUpFollowTheChosenFolders();
    void folderThatGoesWhileOpenGivesWay();
    void foldersChangeWhileOpen();
    void namesInOtherEncodings();
    void longFolderIsListedOffTheMainThread();
};

// Qt Test runs the test of the same name once for each row added here.
void TestFolderModel::listsFoldersFirstWithTheirPictures_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    // "" for no picture, else the picture's file name under the folder
    QTest::addColumn<QStringList>("pictures");

    // Files are given out of order, and notes.txt has an ending the test does not ask for, so it
    // must be missing from the result.
    QTest::addRow("folders first, each group by name")
        << strings({"b.mp3", "Zed/x.mp3", "a.flac", "Alpha/y.mp3", "notes.txt"})
        << strings({"Alpha", "Zed", "a.flac", "b.mp3"}) << strings({"", "", "", ""});
    // A takes Folder.JPG over front.jpg whatever its case, and C takes cover.jpg over folder.jpg.
    // B has a cover.png yet expects front.jpg, and the name picture.jpg in D gives nothing.
    QTest::addRow("cover before folder before front, any case")
        << strings({"A/front.jpg", "A/Folder.JPG", "A/1.mp3", "B/cover.png", "B/front.jpg", "C/cover.jpg",
                    "C/folder.jpg", "D/picture.jpg"})
        << strings({"A", "B", "C", "D"}) << strings({"Folder.JPG", "front.jpg", "cover.jpg", ""});
}

void TestFolderModel::listsFoldersFirstWithTheirPictures()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, pictures);
    QTemporaryDir dir;
    for (const QString& file : files)
        QVERIFY(makeFile(dir.filePath(file)));
    FolderModel model;
    // The tester follows the model's signals from here on and fails the test if they disagree with
    // its rows.
    QAbstractItemModelTester tester(&model);
    model.setEndings(strings({".mp3", ".flac"}));
    model.setRoots({dir.path()});
    QVERIFY(openAndWait(&model, dir.path()));
    QCOMPARE(names(model), expected);
    for (int row = 0; row < expected.size(); ++row) {
        const QString folder = dir.filePath(expected.at(row));
        const QString picture =
            pictures.at(row).isEmpty()
                ? QString()
                : QUrl::fromLocalFile(folder + QLatin1Char('/') + pictures.at(row)).toString();
        // The cover is polled because it may still be unset when the listing is announced.
        QTRY_COMPARE_WITH_TIMEOUT(model.get(row).value(QStringLiteral("cover")).toString(), picture, 30000);
        QCOMPARE(model.get(row).value(QStringLiteral("isFolder")).toBool(), QFileInfo(folder).isDir());
    }
}

void TestFolderModel::countsTheListsTracksUnderEachFolder()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* file : {"A/1.mp3", "A/2.mp3", "A/Disc 2/3.mp3", "AB/4.mp3", "5.mp3", "6.mp3"})
        QVERIFY(makeFile(dir.filePath(QString::fromUtf8(file))));
    // Declared before the model, which keeps following this list, so that the list is destroyed
    // after it.
    TrackListModel tracks;
    // "AB" must not count for "A", nor a row outside the folder; 6.mp3 is not in the list.
    tracks.append(QVariant(QVariantList{track(root + "/A/1.mp3", 1000), track(root + "/A/Disc 2/3.mp3", 500),
                                        track(root + "/AB/4.mp3", 7000), track(root + "/5.mp3", 250),
                                        track(root + "/A/2.mp3", 0), track(root + "x/A/9.mp3", 9000)}));
    FolderModel model;
    model.setTracks(&tracks);
    model.setRoots({root});
    // With no folder open the rows are the roots themselves. The root sums the first five tracks
    // at every depth: 1000 + 500 + 7000 + 250 + 0 = 8750.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.get(0).value(QStringLiteral("trackCount")).toInt(), 5);
    QCOMPARE(model.get(0).value(QStringLiteral("duration")).toLongLong(), 8750);
    QVERIFY(openAndWait(&model, root));
    QCOMPARE(names(model), strings({"A", "AB", "5.mp3", "6.mp3"}));
    // Count and duration for each row: A takes in its subfolder, 1000 + 500 + 0 = 1500 over three
    // tracks, and a file row counts itself if it is in the list.
    const QList<QPair<int, qint64>> expected = {{3, 1500}, {1, 7000}, {1, 250}, {0, 0}};
    for (int row = 0; row < expected.size(); ++row) {
        QCOMPARE(model.get(row).value(QStringLiteral("trackCount")).toInt(), expected.at(row).first);
        QCOMPARE(model.get(row).value(QStringLiteral("duration")).toLongLong(), expected.at(row).second);
    }
    // The numbers are rows of the track list, not of the folder model. The folder may be given
    // with or without a closing slash.
    QCOMPARE(model.rowsUnder(root + "/A/"), (QList<int>{0, 1, 4}));
    QCOMPARE(model.rowsUnder(root + "/AB"), QList<int>{2});
    // The list changes: the counts follow once it settles.
    tracks.remove(0);
    tracks.append(QVariant(QVariantList{track(root + "/6.mp3", 3000)}));
    QTRY_COMPARE_WITH_TIMEOUT(model.get(0).value(QStringLiteral("trackCount")).toInt(), 2, 30000);
    QCOMPARE(model.get(0).value(QStringLiteral("duration")).toLongLong(), 500);
    QTRY_COMPARE_WITH_TIMEOUT(model.get(3).value(QStringLiteral("trackCount")).toInt(), 1, 30000);
}

void TestFolderModel::pathBarAndUpFollowTheChosenFolders()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("Music/Jazz/Album/1.mp3")));
    const QString music = dir.filePath("Music");
    FolderModel model;
    // The closing slash must not show in the name or the crumb's path. "Other" is never created,
    // yet a root is still listed.
    model.setRoots({music + QLatin1Char('/'), dir.filePath("Other")});
    QCOMPARE(names(model), strings({"Music", "Other"}));
    QVERIFY(openAndWait(&model, music + "/Jazz/Album"));
    QVariantList crumbs = model.crumbs();
    // Crumbs start at the chosen root, not at the top of the file system: Music, Jazz, Album.
    QCOMPARE(crumbs.size(), 3);
    QCOMPARE(crumbs.at(0).toMap().value(QStringLiteral("path")).toString(), music);
    QCOMPARE(crumbs.at(2).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Album"));
    QCOMPARE(crumbs.at(2).toMap().value(QStringLiteral("path")).toString(), music + "/Jazz/Album");
    QVERIFY(model.up());
    QCOMPARE(model.folder(), music + "/Jazz");
    QVERIFY(model.up());
    QCOMPARE(model.folder(), music);
    // Going up from a root leads to the list of roots, where the folder is empty and a further
    // up() returns false.
    QVERIFY(model.up());
    QCOMPARE(model.folder(), QString());
    QCOMPARE(names(model), strings({"Music", "Other"}));
    QVERIFY(!model.up());
    // A chosen folder taken away takes the view back to the top.
    QVERIFY(openAndWait(&model, music + "/Jazz"));
    model.setRoots({dir.filePath("Other")});
    QCOMPARE(model.folder(), QString());
    QCOMPARE(names(model), strings({"Other"}));
}

void TestFolderModel::folderThatGoesWhileOpenGivesWay()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("A/B/C/1.mp3")));
    FolderModel model;
    QAbstractItemModelTester tester(&model);
    model.setRoots({dir.path()});
    QVERIFY(openAndWait(&model, dir.filePath("A/B/C")));
    QCOMPARE(model.rowCount(), 1);
    QSignalSpy gone(&model, &FolderModel::folderGone);
    // Takes away the open folder and its parent together, so the nearest one left is A, two levels
    // up.
    QVERIFY(QDir(dir.filePath("A/B")).removeRecursively());
    QVERIFY(gone.wait(30000));
    // The signal carries the folder that was lost, not the one the view moved to.
    QCOMPARE(gone.at(0).at(0).toString(), dir.filePath("A/B/C"));
    QCOMPARE(model.folder(), dir.filePath("A"));
    // The signal can come before A has been listed, so the row count waits for loading to end.
    QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 30000);
    QCOMPARE(model.rowCount(), 0);
    // Opening a folder that is not there lands at the nearest one that is.
    gone.clear();
    model.open(dir.filePath("A/missing/deeper"));
    QVERIFY(gone.wait(30000));
    QCOMPARE(model.folder(), dir.filePath("A"));
}

void TestFolderModel::foldersChangeWhileOpen()
{
    QTemporaryDir dir;
    QVERIFY(makeFile(dir.filePath("1.mp3")));
    FolderModel model;
    model.setRoots({dir.path()});
    QVERIFY(openAndWait(&model, dir.path()));
    QCOMPARE(names(model), strings({"1.mp3"}));
    // Nothing is called on the model here: it has to notice the change itself and put the new
    // folder ahead of the file.
    QVERIFY(makeFile(dir.filePath("New/2.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(names(model), strings({"New", "1.mp3"}), 30000);
}

void TestFolderModel::namesInOtherEncodings()
{
    QTemporaryDir dir;
    // Names are written as raw bytes because a QString cannot carry the ones that are not valid
    // UTF-8.
    RawNames raw;
    const QByteArray folder = QFile::encodeName(dir.path());
    QVERIFY(raw.make(folder, "caf\xe9.mp3")); // Latin-1: no name the program can hand on
    QVERIFY(raw.make(folder, "Caf\xc3\xa9.mp3"));
    QVERIFY(raw.makeDir(folder, "\xe6\x97\xa5\xe6\x9c\xac"));
    QVERIFY(raw.makeDir(folder, "M\xfcller"));
    FolderModel model;
    model.setRoots({dir.path()});
    QVERIFY(openAndWait(&model, dir.path()));
    // Four entries exist, but the two with a lone Latin-1 byte are left out of the listing.
    QCOMPARE(names(model), QStringList({QStringLiteral("日本"), QStringLiteral("Café.mp3")}));
    QCOMPARE(model.get(1).value(QStringLiteral("path")).toString(), dir.path() + QStringLiteral("/Café.mp3"));
    QVERIFY(openAndWait(&model, dir.path() + QStringLiteral("/日本")));
    QCOMPARE(model.crumbs().last().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("日本"));
}

void TestFolderModel::longFolderIsListedOffTheMainThread()
{
    QTemporaryDir dir;
    const int files = 5000;
    // Padding to four digits makes order by name the same as order by number, so the last row is
    // track 4999.
    for (int i = 0; i < files; ++i)
        QVERIFY(makeFile(dir.filePath(QStringLiteral("track %1.mp3").arg(i, 4, 10, QLatin1Char('0')))));
    FolderModel model;
    model.setRoots({dir.path()});
    // openAndWait() would hide the state between open() and the signal, which is what this test
    // looks at.
    QSignalSpy listed(&model, &FolderModel::listed);
    model.open(dir.path());
    // Nothing is listed before the event loop runs: the listing is on the worker.
    QVERIFY(model.loading());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(listed.count(), 0);
    QVERIFY(listed.wait(60000));
    QVERIFY(!model.loading());
    // Read without polling: all rows must be in place by the time listed is sent.
    QCOMPARE(model.rowCount(), files);
    QCOMPARE(model.get(files - 1).value(QStringLiteral("name")).toString(), QStringLiteral("track 4999.mp3"));
}

// Supplies a QCoreApplication, whose event loop the waits need, without requiring a display.
QTEST_GUILESS_MAIN(TestFolderModel)
#include "tst_foldermodel.moc"
