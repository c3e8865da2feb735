// Resume by folder over the real list model, play queue and player, with an engine that does
// what it is told: the places kept in the list database (round trip, reopening, folders
// forgotten once their rows are gone), going on where a folder stopped after a restart or a
// kill, renamed and removed tracks, and where it applies (the setting and the 20-minute rule).
#include "boundprocess.h"
#include "fakeengine.h"
#include "player/folderresume.h"
#include "player/librarydatabase.h"
#include "player/playqueue.h"
#include "player/queueplayer.h"
#include "player/tracklistmodel.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Positions and lengths are in milliseconds, so 30 * Minute is 1800000. As a qint64 it also makes
// the sums below 64 bits wide.
constexpr qint64 Minute = 60 * 1000;

// A book of five chapters and an album of four songs, each in its own folder.
const QStringList Chapters{"c1.mp3", "c2.mp3", "c3.mp3", "c4.mp3", "c5.mp3"};
// The first letter of a name picks the folder in pathOf(), and the digit after it is read as the
// chapter's number where titles are expected. New names have to keep both.
const QStringList Songs{"a1.mp3", "a2.mp3", "a3.mp3", "a4.mp3"};

// The player's parts over one database file, wired as the controller wires them.
struct Rig
{
    // The database is opened last, when the parts already know each other, so whatever the model
    // announces while opening finds them connected.
    explicit Rig(const QString& database)
    {
        queue.setModel(&model);
        queue.setEngine(&engine);
        player.setQueue(&queue);
        player.setEngine(&engine);
        resume.setModel(&model);
        resume.setQueue(&queue);
        resume.setPlayer(&player);
        resume.setEngine(&engine);
        opened = model.open(database);
    }
    // The order of the members matters: they are destroyed from the last to the first, so resume
    // goes while the player, queue, engine and model it points to still exist.
    TrackListModel model;
    FakeEngine engine;
    PlayQueue queue;
    QueuePlayer player;
    FolderResume resume;
    // What model.open() returned. Empty means it opened; playUntilKilled() gives up on anything
    // else.
    QString opened;
};

// Creates missing folders on the way and leaves an empty file, closed when the QFile goes out of
// scope.
bool makeFile(const QString& path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly);
}

QString folderOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// A folder's place straight from the file, beside a process that keeps it open: {track, position},
// or an empty track.
QPair<QString, qint64> storedPoint(const QString& file, const QString& folder)
{
    // Stays empty with position 0 when the file, the table or the folder's row is not there yet.
    // The kill test counts on that: it polls before its first child has written anything.
    QPair<QString, qint64> point;
    {
        // The connection and the query live in an inner block because removeDatabase() needs every
        // copy of them gone first; otherwise Qt warns that the connection is still in use.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        raw.setDatabaseName(file);
        // Read-only, so that looking neither creates the file nor changes what the running child
        // writes. The timeout waits up to five seconds for a lock the child holds instead of
        // failing at once.
        raw.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QSqlQuery query(raw);
        if (raw.open() &&
            query.prepare(QStringLiteral("SELECT track, position FROM folder_resume WHERE folder = ?"))) {
            query.addBindValue(folder);
            if (query.exec() && query.next())
                point = {query.value(0).toString(), query.value(1).toLongLong()};
        }
        // Ends the statement, and with it the read lock, before the connection is closed.
        query.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return point;
}

// SQLite answers "ok" in a single row for a sound file. An empty verdict means that the file could
// not be opened or asked.
QString integrityOf(const QString& file)
{
    QString verdict;
    {
        // Opened with write access, unlike storedPoint(), so SQLite can first roll back a
        // transaction a killed process left half done.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("integrity"));
        raw.setDatabaseName(file);
        QSqlQuery query(raw);
        if (raw.open() && query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
            verdict = query.value(0).toString();
        query.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("integrity"));
    return verdict;
}

} // namespace

// Most tests tell a story in short text steps to a Rig and then ask its FolderResume for the
// book's place. A restart is a second Rig over the same database file: the rows are filled in
// again by the test, while the places have to come from the file.
class TestFolderResume : public QObject
{
    Q_OBJECT
public:
    // The child of the kill test: plays the book where it stopped (its third chapter at first)
    // on, a second of it every few ms, keeping its place every few ms, until it is killed.
    static int playUntilKilled(const QString& root, const QString& database);

private Q_SLOTS:
    void init();
    void cleanup();
    void storeRoundTrip_data();
    void storeRoundTrip();
    void foldersWhoseRowsAreGoneAreForgotten_data();
    void foldersWhoseRowsAreGoneAreForgotten();
    void goesOnWhereTheFolderStopped_data();
    void goesOnWhereTheFolderStopped();
    void killedWhilePlayingGoesOnThere();
    void renamedOrRemovedTracks_data();
    void renamedOrRemovedTracks();
    void renamedWhileTheListIsShown();
    void whereItApplies_data();
    void whereItApplies();
    void startOverForgetsThePlace();

private:
    // Static, because the child process of the kill test fills its list without a test object.
    // Without titled the chapters get empty titles, as files without tags would.
    static void fill(TrackListModel* model, const QString& root, const QList<qint64>& chapterLengths,
                     bool titled = true);
    QString book() const { return m_root + QStringLiteral("/book"); }
    QString album() const { return m_root + QStringLiteral("/album"); }
    QString pathOf(const QString& name) const;
    std::unique_ptr<Rig> newRig(const QList<qint64>& chapterLengths = {});
    static void reach(Rig* rig, qint64 ms);
    // Takes the owning pointer and not the Rig, since "restart" puts another Rig in its place.
    // References into the old one, such as its model, must not be used after that.
    void step(std::unique_ptr<Rig>* rig, const QString& what);
    QString playing(Rig* rig) const;

    // On the heap because QtTest calls init() and cleanup() around each data row, and each row
    // needs a new directory with no database in it.
    QTemporaryDir* m_dir = nullptr;
    QString m_root;
    QString m_database;
};

void TestFolderResume::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_root = m_dir->filePath(QStringLiteral("music"));
    m_database = m_dir->filePath(QStringLiteral("library.db"));
    // The files are empty. Their names are all that counts; titles and lengths come from fill().
    for (const QString& name : Chapters)
        QVERIFY(makeFile(m_root + QStringLiteral("/book/") + name));
    for (const QString& name : Songs)
        QVERIFY(makeFile(m_root + QStringLiteral("/album/") + name));
}

void TestFolderResume::cleanup()
{
    // Deleting the QTemporaryDir removes the directory from the disk. The rigs are locals of the
    // tests, so by now they have closed the database inside it.
    delete m_dir;
    m_dir = nullptr;
}

// The book's chapters ("Chapter 1" ...) with the lengths given (30 minutes each by default),
// then the album's four-minute songs.
void TestFolderResume::fill(TrackListModel* model, const QString& root, const QList<qint64>& chapterLengths,
                            bool titled)
{
    QVariantList rows;
    for (int i = 0; i < Chapters.size(); ++i) {
        // A list that is too short falls back to 30 minutes for the chapters it leaves out, so {}
        // means 30 minutes for all five. A 0 in the list is passed on as it is and stands for a
        // length not known.
        const qint64 length = i < chapterLengths.size() ? chapterLengths.at(i) : 30 * Minute;
        rows.append(QVariantMap{
            {QStringLiteral("path"), root + QStringLiteral("/book/") + Chapters.at(i)},
            {QStringLiteral("title"), titled ? QStringLiteral("Chapter %1").arg(i + 1) : QString()},
            {QStringLiteral("duration"), length}});
    }
    for (int i = 0; i < Songs.size(); ++i)
        rows.append(QVariantMap{{QStringLiteral("path"), root + QStringLiteral("/album/") + Songs.at(i)},
                                {QStringLiteral("title"), QStringLiteral("Song %1").arg(i + 1)},
                                {QStringLiteral("duration"), 4 * Minute}});
    // In an empty list the book takes rows 0 to 4 and the album rows 5 to 8. The tests that remove
    // a whole folder by row and count rely on this order.
    model->append(QVariant(rows));
}

QString TestFolderResume::pathOf(const QString& name) const
{
    // "c3.mp3" goes to the book; a name with any other first letter goes to the album.
    return (name.startsWith(QLatin1Char('c')) ? book() : album()) + QLatin1Char('/') + name;
}

std::unique_ptr<Rig> TestFolderResume::newRig(const QList<qint64>& chapterLengths)
{
    // Called again with the same database file, this is the next start of the player. The earlier
    // Rig should be gone by then.
    auto rig = std::make_unique<Rig>(m_database);
    fill(&rig->model, m_root, chapterLengths);
    return rig;
}

// The engine plays on to that place.
void TestFolderResume::reach(Rig* rig, qint64 ms)
{
    // The position is set before the signal, so a listener that asks the engine gets the same
    // value as the one it was sent.
    rig->engine.position = ms;
    Q_EMIT rig->engine.positionChanged(ms);
}

// One step of a story: "play c3" (a tap on the row), "at 754000" (ms), "pause", "end" (the
// track plays to its end and the next follows), "restart" (the player closes and starts again).
void TestFolderResume::step(std::unique_ptr<Rig>* rig, const QString& what)
{
    // Names in a step come without their ending: "play c3" becomes c3.mp3 and then the row of that
    // path.
    const QStringList words = what.split(QLatin1Char(' '));
    Rig* r = rig->get();
    if (words.first() == QLatin1String("play")) {
        // A new source starts at its beginning.
        r->engine.position = 0;
        r->player.play(r->model.indexOfPath(pathOf(words.at(1) + QStringLiteral(".mp3"))));
    } else if (words.first() == QLatin1String("at")) {
        reach(r, words.at(1).toLongLong());
    } else if (words.first() == QLatin1String("pause")) {
        r->engine.pause();
    } else if (words.first() == QLatin1String("end")) {
        // Reports the full length first, 1800000 for a chapter of 30 minutes, as an engine does on
        // reaching the end. Then the position goes back to 0 without a signal, because end() makes
        // the next track follow and that one starts at its beginning.
        reach(r, r->model.valueAt(r->queue.currentIndex(), QStringLiteral("duration")).toLongLong());
        r->engine.position = 0;
        r->engine.end();
    } else if (words.first() == QLatin1String("restart")) {
        // The old Rig has to go first. With the assignment alone the new one would be built, and
        // would open the database, while the old one still had it open.
        rig->reset();
        *rig = newRig();
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + what));
    }
}

QString TestFolderResume::playing(Rig* rig) const
{
    // With nothing current the answer is an empty string, which is what the rows expecting no
    // track compare with.
    const int current = rig->queue.currentIndex();
    return current < 0 ? QString() : QFileInfo(rig->model.pathAt(current)).fileName();
}

// ---- the store -----------------------------------------------------------------------------

void TestFolderResume::storeRoundTrip_data()
{
    QTest::addColumn<bool>("earlierFile");
    QTest::addRow("a new file") << false;
    // A file of the list's current version written before the places were kept.
    QTest::addRow("a file without the table") << true;
}

void TestFolderResume::storeRoundTrip()
{
    QFETCH(bool, earlierFile);
    if (earlierFile) {
        {
            // Writes a complete file of the current version; the block closes it before the second
            // connection changes it.
            LibraryDatabase db(m_database);
            QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        }
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            raw.setDatabaseName(m_database);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            // Only the table goes and the rest of the file stays as it was, so the open() further
            // down has to bring the table back by itself for the saves to work.
            QVERIFY(query.exec(QStringLiteral("DROP TABLE folder_resume")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
    }
    // Letters outside ASCII here, and an apostrophe and an empty title in the second place, have
    // to come back from the file unchanged.
    LibraryDatabase::ResumePoint book{QStringLiteral("/m/Hörbücher/Das Boot"),
                                      QStringLiteral("/m/Hörbücher/Das Boot/07.mp3"),
                                      QStringLiteral("Kapitel 7"),
                                      6,
                                      754000,
                                      1700000000000};
    LibraryDatabase::ResumePoint cast{QStringLiteral("/m/casts/it's"),
                                      QStringLiteral("/m/casts/it's/ep 1.ogg"),
                                      QString(),
                                      0,
                                      12000,
                                      1700000001000};
    {
        LibraryDatabase db(m_database);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        QVERIFY(db.saveResumePoint(book));
        QVERIFY(db.saveResumePoint(cast));
        // A folder has one place: the newer replaces it.
        book.position = 800000;
        // The time changes along with the position, so comparing the whole point shows that both
        // were replaced and not only one.
        book.updated += 5000;
        QVERIFY(db.saveResumePoint(book));
        QCOMPARE(db.resumePoints().size(), 2);
        QCOMPARE(db.resumePoints().value(book.folder), book);
    }
    {
        // A new object on the same file: what it returns can only have been read from the
        // database.
        LibraryDatabase db(m_database);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        const auto points = db.resumePoints();
        QCOMPARE(points.size(), 2);
        QCOMPARE(points.value(book.folder), book);
        QCOMPARE(points.value(cast.folder), cast);
        // Asking to drop a folder that was never stored is no error, and the places of folders not
        // named stay.
        QVERIFY(db.dropResumePoints({cast.folder, QStringLiteral("/not/kept")}));
        QCOMPARE(db.resumePoints().keys(), QList<QString>{book.folder});
        // A fresh start forgets them with the list.
        QVERIFY(db.clear());
        QVERIFY(db.resumePoints().isEmpty());
    }
}

void TestFolderResume::foldersWhoseRowsAreGoneAreForgotten_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");
    QTest::addRow("the book's rows removed") << "remove book" << false;
    QTest::addRow("another folder's rows removed") << "remove album" << true;
    // The kept place points into the removed chapter, but the book still has four rows, and a
    // folder is forgotten only when none are left.
    QTest::addRow("one chapter removed") << "remove c3" << true;
    QTest::addRow("the list replaced by one without it") << "replace" << false;
    QTest::addRow("the list emptied while folders are collected") << "collect" << true;
    // At a start, before the folders are collected.
    QTest::addRow("the list empty") << "clear" << true;
}

void TestFolderResume::foldersWhoseRowsAreGoneAreForgotten()
{
    QFETCH(QString, change);
    QFETCH(bool, kept);
    auto rig = newRig();
    step(&rig, QStringLiteral("play c3"));
    step(&rig, QStringLiteral("at 754000"));
    step(&rig, QStringLiteral("pause"));
    QCOMPARE(rig->resume.pointOf(book()).position, qint64(754000));
    // Moves on to the album, so the playing track is not one of the book's rows when these are
    // removed.
    step(&rig, QStringLiteral("play a1"));

    TrackListModel& model = rig->model;
    if (change == QLatin1String("remove book")) {
        // The first argument is the row, the second how many: rows 0 to 4 are the book.
        model.remove(0, Chapters.size());
    } else if (change == QLatin1String("remove album")) {
        model.remove(Chapters.size(), Songs.size());
    } else if (change == QLatin1String("remove c3")) {
        model.remove(model.indexOfPath(pathOf(QStringLiteral("c3.mp3"))));
    } else if (change == QLatin1String("clear")) {
        model.clear();
    } else if (change == QLatin1String("replace")) {
        model.setRows(QVariantList{QVariantMap{{QStringLiteral("path"), pathOf(QStringLiteral("a2.mp3"))}}});
    } else {
        // While folders are collected the list may be empty for a while, and pruning then must not
        // take that for folders that are gone. prune() is called by hand to look at just that
        // moment, before the rows return and collecting ends.
        rig->resume.setCollecting(true);
        model.clear();
        rig->resume.prune();
        QCOMPARE(rig->resume.pointOf(book()).track, pathOf(QStringLiteral("c3.mp3")));
        fill(&model, m_root, {});
        rig->resume.setCollecting(false);
    }
    // Forgotten by itself once the list has settled; what stays, stays when looked at again.
    if (kept) {
        rig->resume.prune();
        QCOMPARE(rig->resume.pointOf(book()).track, pathOf(QStringLiteral("c3.mp3")));
    } else {
        // Forgetting happens later by itself, so this polls and goes on as soon as the folder is
        // gone; the 30 seconds are only the limit. An unknown folder gives a point whose folder is
        // empty.
        QTRY_VERIFY_WITH_TIMEOUT(rig->resume.pointOf(book()).folder.isEmpty(), 30000);
    }
    // Closes the player's connection before the file is opened again, to check that the database
    // agrees with what was seen in memory.
    rig.reset();
    LibraryDatabase db(m_database);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QCOMPARE(db.resumePoints().contains(book()), kept);
}

// ---- going on --------------------------------------------------------------------------------

void TestFolderResume::goesOnWhereTheFolderStopped_data()
{
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QString>("track");
    QTest::addColumn<qint64>("position");

    QTest::addRow("paused half way") << QStringList{"play c3", "at 754000", "pause"} << "c3.mp3"
                                     << qint64(754000);
    QTest::addRow("paused half way, started again")
        << QStringList{"play c3", "at 754000", "pause", "restart"} << "c3.mp3" << qint64(754000);
    // Nothing pauses here: the place at 61000 has to be kept by the change to another folder
    // alone.
    QTest::addRow("kept while playing, closed without a pause")
        << QStringList{"play c2", "at 61000", "play a1", "restart"} << "c2.mp3" << qint64(61000);
    // The album's track ends and the next song follows, which must leave the book's place alone.
    QTest::addRow("another folder played meanwhile")
        << QStringList{"play c3", "at 754000", "play a2", "at 30000", "end"} << "c3.mp3" << qint64(754000);
    // At the end of c3 the queue moves to c4, so the place is c4 at 0, even though c4 is left
    // before any of it has played.
    QTest::addRow("a chapter played to its end")
        << QStringList{"play c3", "at 754000", "end", "play a1"} << "c4.mp3" << qint64(0);
    // c4 and c5 are both played long enough to count. The end of the last chapter finishes the
    // book, so no place is left, not even the earlier one in c4, and a restart does not bring it
    // back.
    QTest::addRow("the last chapter played to its end")
        << QStringList{"play c4", "at 20000", "play c5", "at 20000", "end", "restart"} << "" << qint64(0);
    // Five seconds of another chapter are too short to replace a place; the next row shows that
    // fifteen are enough.
    QTest::addRow("a chapter tapped for a moment keeps the place")
        << QStringList{"play c3", "at 754000", "play c1", "at 5000", "play a1"} << "c3.mp3" << qint64(754000);
    QTest::addRow("a chapter tapped and listened to takes the place")
        << QStringList{"play c3", "at 754000", "play c1", "at 15000", "pause"} << "c1.mp3" << qint64(15000);
    // With no earlier place, three seconds leave none behind, and the folder starts from its
    // beginning.
    QTest::addRow("started and left at once")
        << QStringList{"play c1", "at 3000", "play a1"} << "" << qint64(0);
}

void TestFolderResume::goesOnWhereTheFolderStopped()
{
    QFETCH(QStringList, story);
    QFETCH(QString, track);
    QFETCH(qint64, position);
    auto rig = newRig();
    QCOMPARE(rig->opened, QString());
    for (const QString& what : std::as_const(story))
        step(&rig, what);
    // Attached after the story, so only the notice of the resumeFolder() below is counted.
    QSignalSpy resumed(&rig->resume, &FolderResume::resumed);
    // Playing the folder: its place, or nothing (the caller plays it from its start).
    const bool went = rig->resume.resumeFolder(book());
    // An empty track in the data means that nothing is kept: resumeFolder() then returns false and
    // sends no notice.
    QCOMPARE(went, !track.isEmpty());
    if (!went) {
        QVERIFY(resumed.isEmpty());
        return;
    }
    QCOMPARE(playing(rig.get()), track);
    QCOMPARE(rig->engine.position, position);
    QCOMPARE(rig->engine.state, int(FakeEngine::Playing));
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(resumed.first().at(0).toString(), book());
    // The digit after the "c" is the chapter's number: "c3.mp3" gives "Chapter 3".
    QCOMPARE(resumed.first().at(1).toString(), QStringLiteral("Chapter %1").arg(track.at(1)));
    QCOMPARE(resumed.first().at(2).toLongLong(), position);
    // The folder view shows how far it is: the chapters before, and the place in this one.
    const QVariantMap progress = rig->resume.progress(book());
    QCOMPARE(progress.value(QStringLiteral("title")).toString(),
             QStringLiteral("Chapter %1").arg(track.at(1)));
    // For c3 at 754000, two whole chapters lie before it: (2 * 1800000 + 754000) / 9000000, about
    // 0.484. For c4 at 0 it is 5400000 / 9000000, exactly 0.6.
    const double done = ((track.at(1).digitValue() - 1) * 30 * Minute + position) / double(5 * 30 * Minute);
    QCOMPARE(progress.value(QStringLiteral("fraction")).toDouble(), done);
}

int TestFolderResume::playUntilKilled(const QString& root, const QString& database)
{
    // Runs in a process of its own, so it shares only the files and the database with the test
    // that started it.
    Rig rig(database);
    if (!rig.opened.isEmpty())
        return 2;
    fill(&rig.model, root, {});
    // Saves every 10 ms, so a kill at a random moment has a good chance to fall close to a write.
    rig.resume.setSaveInterval(10);
    // Started again, it goes on where it was killed.
    if (!rig.resume.resumeFolder(root + QStringLiteral("/book")))
        rig.player.play(rig.model.indexOfPath(root + QStringLiteral("/book/c3.mp3")));
    // Every 5 ms the position moves on by 1000, from 0 or from a kept place. Kept positions are
    // therefore whole seconds, which the parent checks. Only the position moves and the engine
    // never reports an end, so the child stays in c3.
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, &rig.engine,
                     [&rig] { reach(&rig, rig.engine.position + 1000); });
    clock.start(5);
    // Nothing here quits the loop. If the child returns by itself something went wrong, such as
    // the 2 above for a database that did not open.
    return QCoreApplication::exec();
}

// The player killed while a chapter plays: the next start goes on where the last kept place
// was, never before the place seen kept, and the file stays whole.
void TestFolderResume::killedWhilePlayingGoesOnThere()
{
    constexpr int Rounds = 5;
    // The seed is printed so that a failed run's delays can be drawn again by putting it in here.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo() << "kill moments drawn with seed" << seed;
    QRandomGenerator random(seed);
    for (int round = 0; round < Rounds; ++round) {
        const QString where = QStringLiteral("round %1").arg(round);
        // What the last round left, or 0 in the first one, when there is no database yet.
        const qint64 before = storedPoint(m_database, book()).second;
        qint64 seen = 0;
        {
            BoundProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            // With the program's name these make the four arguments that main() looks for.
            child.setArguments({QStringLiteral("--play-until-killed"), m_root, m_database});
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start();
            QVERIFY(child.waitForStarted());
            // A place well beyond the one kept by the round before.
            QTRY_VERIFY_WITH_TIMEOUT(storedPoint(m_database, book()).second > before + 20000, 60000);
            // Read again, since the child has played on meanwhile. This place is known to be in
            // the file, so whatever the kill leaves must not lie before it. Being more than 20000
            // past the last round takes at least 21 ticks of the child's clock.
            seen = storedPoint(m_database, book()).second;
            // Waits between 0 and 299 ms, and running out of time is the wanted result: true would
            // mean that the child had ended on its own.
            QVERIFY2(!child.waitForFinished(int(random.bounded(300u))),
                     "the child ended before it was killed");
            child.kill();
            QVERIFY(child.waitForFinished());
            // Qt reports a killed process as crashed. A normal exit would mean that the child had
            // returned before the kill reached it.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        // Checked before a Rig opens the file and writes to it.
        QCOMPARE(integrityOf(m_database), QStringLiteral("ok"));
        const QPair<QString, qint64> kept = storedPoint(m_database, book());
        QVERIFY2(kept.first == book() + QStringLiteral("/c3.mp3"),
                 qPrintable(where + QStringLiteral(": ") + kept.first));
        // Not being a whole second would mean a value the child never played to.
        QVERIFY2(kept.second >= seen && kept.second > before && kept.second % 1000 == 0,
                 qPrintable(where + QStringLiteral(": kept %1 after %2").arg(kept.second).arg(seen)));
        // Lives to the end of the round, so the database is closed again before the next child
        // starts.
        auto rig = newRig();
        QVERIFY(rig->resume.resumeFolder(book()));
        QCOMPARE(playing(rig.get()), QStringLiteral("c3.mp3"));
        QCOMPARE(rig->engine.position, kept.second);
    }
}

// ---- renamed, removed ------------------------------------------------------------------------

void TestFolderResume::renamedOrRemovedTracks_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<QString>("track");
    QTest::addColumn<qint64>("position");
    // The place moves to another track here, so it starts at 0: 754000 belonged to the removed
    // chapter.
    QTest::addRow("removed: the one that followed it") << "c3"
                                                       << "remove c3" << true << "c4.mp3" << qint64(0);
    // Nothing follows c5, so the nearest chapter before it is taken.
    QTest::addRow("the last removed: the one before it") << "c5"
                                                         << "remove c5" << true << "c4.mp3" << qint64(0);
    QTest::addRow("renamed: found by its title")
        << "c3"
        << "rename c3 03 - c3.mp3" << true << "03 - c3.mp3" << qint64(754000);
    // With neither path nor title to go by, the third file of the folder is taken, which is
    // c3b.mp3. It may be a different track, so the position is not carried over.
    QTest::addRow("renamed without tags: its place in the folder")
        << "c3"
        << "rename c3 c3b.mp3" << false << "c3b.mp3" << qint64(0);
    QTest::addRow("all but one removed") << "c3"
                                         << "keep c1" << true << "c1.mp3" << qint64(0);
    QTest::addRow("the folder gone") << "c3"
                                     << "remove book" << true << "" << qint64(0);
}

void TestFolderResume::renamedOrRemovedTracks()
{
    QFETCH(QString, kept);
    QFETCH(QString, change);
    QFETCH(bool, titled);
    QFETCH(QString, track);
    QFETCH(qint64, position);
    {
        // Not newRig(), which always gives titles. The block closes this first player before the
        // files change.
        auto rig = std::make_unique<Rig>(m_database);
        fill(&rig->model, m_root, {}, titled);
        step(&rig, QStringLiteral("play ") + kept);
        step(&rig, QStringLiteral("at 754000"));
        step(&rig, QStringLiteral("pause"));
    }
    // The files as they are at the next start; the list collected from them.
    const QStringList words = change.split(QLatin1Char(' '));
    const QString file = book() + QLatin1Char('/') + words.at(1) + QStringLiteral(".mp3");
    if (words.first() == QLatin1String("remove") && words.at(1) == QLatin1String("book"))
        QVERIFY(QDir(book()).removeRecursively());
    else if (words.first() == QLatin1String("remove"))
        QVERIFY(QFile::remove(file));
    else if (words.first() == QLatin1String("rename"))
        QVERIFY(QFile::rename(file, book() + QLatin1Char('/') + change.section(QLatin1Char(' '), 2)));
    // "keep c1" deletes the other four chapters; for the other changes this loop does nothing.
    for (const QString& name : Chapters) {
        if (words.first() == QLatin1String("keep") && !name.startsWith(words.at(1)))
            QVERIFY(QFile::remove(book() + QLatin1Char('/') + name));
    }
    auto rig = std::make_unique<Rig>(m_database);
    QVariantList rows;
    // Sorted by name, so "03 - c3.mp3" comes before c1.mp3 and is the first row, no longer the
    // third: only its title can find it. A removed folder gives an empty list and so no rows.
    QStringList files = QDir(book()).entryList(QDir::Files, QDir::Name);
    // The number of a title is the character after the first "c" of the name: 3 for "03 - c3.mp3"
    // as well as for "c3b.mp3".
    for (int i = 0; i < files.size(); ++i) {
        // The renamed file keeps its tags.
        const QString title =
            QStringLiteral("Chapter %1").arg(files.at(i).at(files.at(i).indexOf(QLatin1Char('c')) + 1));
        rows.append(QVariantMap{{QStringLiteral("path"), book() + QLatin1Char('/') + files.at(i)},
                                {QStringLiteral("title"), titled ? title : QString()},
                                {QStringLiteral("duration"), 30 * Minute}});
    }
    // One song, so that the list is not empty even when the book is gone.
    rows.append(QVariantMap{{QStringLiteral("path"), pathOf(QStringLiteral("a1.mp3"))}});
    rig->model.append(QVariant(rows));
    QCOMPARE(rig->resume.resumeFolder(book()), !track.isEmpty());
    QCOMPARE(playing(rig.get()), track);
    if (!track.isEmpty())
        QCOMPARE(rig->engine.position, position);
}

// Live folders rename the rows in place: a renamed chapter is found again, and a renamed folder
// is known by its new path at once (its tracks, their lengths).
void TestFolderResume::renamedWhileTheListIsShown()
{
    auto rig = newRig();
    step(&rig, QStringLiteral("play c3"));
    step(&rig, QStringLiteral("at 754000"));
    step(&rig, QStringLiteral("play a1"));
    // Asked before the renames too, so an answer remembered under the old path would show up in
    // the checks below.
    QVERIFY(rig->resume.appliesTo(book()));
    // Returns how many rows were changed, one for a file and all five for the folder below. Only
    // the list is renamed; the files on the disk keep their names.
    QCOMPARE(rig->model.renameFiles(pathOf(QStringLiteral("c3.mp3")), book() + QStringLiteral("/03 c3.mp3")),
             1);
    QVERIFY(rig->resume.resumeFolder(book()));
    QCOMPARE(playing(rig.get()), QStringLiteral("03 c3.mp3"));
    QCOMPARE(rig->engine.position, qint64(754000));

    // Differs from the old path only in the case of one letter, and still has to count as another
    // folder.
    const QString renamed = m_root + QStringLiteral("/Book");
    QCOMPARE(rig->model.renameFiles(book(), renamed), Chapters.size());
    QVERIFY(!rig->resume.appliesTo(book()));
    QVERIFY(rig->resume.appliesTo(renamed));
}

// ---- where it applies ------------------------------------------------------------------------

void TestFolderResume::whereItApplies_data()
{
    // The setting as a number: 0 is automatic, 1 always and 2 never, as the row names tell.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<qint64>>("lengths");
    QTest::addColumn<bool>("applies");
    const QList<qint64> long_{30 * Minute, 30 * Minute, 30 * Minute, 30 * Minute, 30 * Minute};
    const QList<qint64> short_{4 * Minute, 4 * Minute, 4 * Minute, 4 * Minute, 4 * Minute};
    const QList<qint64> twenty{20 * Minute, 20 * Minute, 20 * Minute, 20 * Minute, 20 * Minute};
    QTest::addRow("automatic, long tracks") << 0 << long_ << true;
    QTest::addRow("automatic, songs") << 0 << short_ << false;
    // The tracks have to be longer than 20 minutes; exactly 20 is not enough.
    QTest::addRow("automatic, 20 minutes exactly") << 0 << twenty << false;
    // Together 127 minutes, 25.4 on average, although three of the five chapters are very short.
    QTest::addRow("automatic, a long and short mix over 20 minutes")
        << 0 << QList<qint64>{2 * Minute, 2 * Minute, 3 * Minute, 60 * Minute, 60 * Minute} << true;
    // Chapters of unknown length are left out. Counted as 0 they would bring the average down to 5
    // minutes, and the rule would not apply.
    QTest::addRow("automatic, lengths known of some only")
        << 0 << QList<qint64>{0, 0, 0, 0, 25 * Minute} << true;
    QTest::addRow("automatic, no length known") << 0 << QList<qint64>{0, 0, 0, 0, 0} << false;
    QTest::addRow("always, songs") << 1 << short_ << true;
    QTest::addRow("never, long tracks") << 2 << long_ << false;
}

void TestFolderResume::whereItApplies()
{
    QFETCH(int, mode);
    QFETCH(QList<qint64>, lengths);
    QFETCH(bool, applies);
    auto rig = newRig(lengths);
    rig->resume.setMode(mode);
    QCOMPARE(rig->resume.appliesTo(book()), applies);
    step(&rig, QStringLiteral("play c2"));
    step(&rig, QStringLiteral("at 100000"));
    step(&rig, QStringLiteral("play a1"));
    // Where the rule does not apply nothing is kept at all, although 100 seconds would be long
    // enough, so there is no progress to show either.
    QCOMPARE(rig->resume.pointOf(book()).track.isEmpty(), !applies);
    QCOMPARE(rig->resume.progress(book()).isEmpty(), !applies);
    QCOMPARE(rig->resume.resumeFolder(book()), applies);
    // A resumeFolder() that returns false leaves the player alone: a1 plays on.
    QCOMPARE(playing(rig.get()), applies ? QStringLiteral("c2.mp3") : QStringLiteral("a1.mp3"));
}

void TestFolderResume::startOverForgetsThePlace()
{
    auto rig = newRig();
    step(&rig, QStringLiteral("play c3"));
    step(&rig, QStringLiteral("at 754000"));
    step(&rig, QStringLiteral("play a1"));
    // Start over right after the notice: the place is still waiting for the track to load.
    rig->engine.seekable = false;
    QVERIFY(rig->resume.resumeFolder(book()));
    QCOMPARE(rig->player.pendingPosition(), qint64(754000));
    // The waiting position has to go as well, or the first chapter would jump to 754000 once it
    // can seek.
    rig->resume.startOver(book());
    QCOMPARE(playing(rig.get()), QStringLiteral("c1.mp3"));
    QCOMPARE(rig->player.pendingPosition(), qint64(0));
    QVERIFY(rig->resume.pointOf(book()).track.isEmpty());
    QVERIFY(rig->resume.progress(book()).isEmpty());
    // After a restart only the database can know the place, so this shows that it was forgotten
    // there too.
    step(&rig, QStringLiteral("restart"));
    QVERIFY(!rig->resume.resumeFolder(book()));
}

int main(int argc, char** argv)
{
    // Made before the choice below, since the child needs it for its event loop and the test for
    // the program's own path.
    QCoreApplication app(argc, argv);
    // The test starts this same program as its child: the switch, the music folder and the
    // database, with the program's name four arguments. Anything else goes on to QtTest.
    if (argc == 4 && qstrcmp(argv[1], "--play-until-killed") == 0)
        return TestFolderResume::playUntilKilled(QString::fromLocal8Bit(argv[2]),
                                                 QString::fromLocal8Bit(argv[3]));
    TestFolderResume test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_folderresume.moc"
