// The list database: damaged, foreign and newer files are moved aside whole; the list, its
// state and the tag cache come back as written; an uncommitted list never shows.
#include "boundprocess.h"
#include "olddatabase.h"
#include "player/librarydatabase.h"
#include "player/tracklistmodel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using Change = LibraryDatabase::Change;
using Row = LibraryDatabase::Row;

// Lets the enum travel through a QVariant, which is how the test table's "expected" column stores
// a value and how QFETCH takes it out again.
Q_DECLARE_METATYPE(LibraryDatabase::Opened)

namespace {

// Labels are derived from the title and ord, so a test can rebuild the same row later and compare.
// makeRow(5, "/m/a.mp3", "Alpha", true) gives the artist "Artist of Alpha", track 5 % 20 + 1 = 6
// and duration 5 * 60000 + 1234 = 301234. An empty title leaves every label empty or zero, like a
// file whose tags were not read.
Row makeRow(qint64 ord, const QString& path, const QString& title = QString(), bool resolved = false)
{
    Row row;
    row.ord = ord;
    row.path = path;
    row.name = QFileInfo(path).fileName();
    row.labels.title = title;
    row.labels.artist = title.isEmpty() ? QString() : QStringLiteral("Artist of ") + title;
    row.labels.album = title.isEmpty() ? QString() : QStringLiteral("Album");
    row.labels.track = title.isEmpty() ? 0 : int(ord % 20) + 1;
    // The added 1234 keeps the duration from being zero when ord is a multiple of 7, so a row with
    // a title and an ord of zero or more can be told from one without a duration.
    row.labels.duration = title.isEmpty() ? 0 : int(ord % 7) * 60000 + 1234;
    row.resolved = resolved;
    return row;
}

// The generation says which list the row belongs to. Rows of a generation stay out of rows() until
// a Commit for that same generation is applied, so a list may be inserted over several apply()
// calls.
Change insert(qint64 generation, const Row& row)
{
    Change change;
    change.kind = Change::Insert;
    change.generation = generation;
    change.row = row;
    return change;
}

// Carries no row, just the generation that rows() is to return from now on. Rows of that
// generation must be inserted before it or in the same batch ahead of it.
Change commit(qint64 generation)
{
    Change change;
    change.kind = Change::Commit;
    change.generation = generation;
    return change;
}

// A list of count rows written as generation 1 and committed.
bool writeList(LibraryDatabase& db, int count)
{
    QVector<Change> changes;
    // Row i gets ord i * 10, so a count of 3 gives the places 0, 10 and 20. The rows come back in
    // the order they were made, and other tests rely on these places and paths.
    for (int i = 0; i < count; ++i)
        changes.append(
            insert(1, makeRow(i * 10, QStringLiteral("/music/%1.mp3").arg(i), QStringLiteral("T%1").arg(i))));
    // The commit goes last in the same batch, so the list is written and made current by a single
    // apply().
    changes.append(commit(1));
    return db.apply(changes);
}

// Keeps the order of the rows, so comparing two results checks the sequence of the list as well as
// its content.
QStringList paths(const QVector<Row>& rows)
{
    QStringList result;
    for (const Row& row : rows)
        result.append(row.path);
    return result;
}

// A file that cannot be opened gives an empty array, the same as an empty file. Callers compare
// the result with bytes they know.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly cuts an existing file to nothing first, and the QFile closes on return, so the bytes
// are on file for whoever opens it next. An empty array leaves a file of zero length and still
// counts as written, since 0 == 0.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The files beside the database whose name starts with the database's and the given mark.
QStringList movedAside(const QString& folder, const QString& mark)
{
    // Folders are listed too, because a folder sitting in the database's place is moved aside as
    // it is. The mark keeps other neighbours out: "corrupt-" does not match "library.db.lock".
    return QDir(folder).entryList({QStringLiteral("library.db.") + mark + QLatin1Char('*')},
                                  QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Opens a file in a folder that cannot be written: 0 when that is refused and nothing changes.
int openProbe(const QString& file)
{
    // The result becomes the exit code of a child process, so each failure has its own number: 1
    // when the file was opened after all, 2 when a change was accepted although nothing is open.
    LibraryDatabase db(file);
    if (db.open() != LibraryDatabase::Opened::Unavailable || db.isOpen())
        return 1;
    // A commit needs no row, which makes it the smallest change to try on a database that refused
    // to open. apply() has to answer false for it.
    Change change;
    change.kind = Change::Commit;
    change.generation = 7;
    return db.apply({change}) ? 2 : 0;
}

// A player's list in progress in another process: a committed list of 10 rows, then rows of a
// new list written beside it and not committed yet. Says "held" on its output, waits for a
// line on its input, commits the new list and ends: 0 when all of that was written.
int holdProbe(const QString& file, int rows)
{
    // The database object lives until this function returns, so the file stays held during the
    // wait for input. Exit codes tell the stages apart: 1 for opening or the first list, 2 for a
    // step of the new list, 3 for the exchange with the parent, 4 for the final commit or its row
    // count.
    LibraryDatabase db(file);
    if (db.open() != LibraryDatabase::Opened::Fresh || !writeList(db, 10))
        return 1;
    // Writes the new list in steps of 2000 rows, each its own apply(). With 10240 rows that is six
    // steps, the last holding rows 10000 to 10239; with 10 rows it is one short step.
    for (int first = 0; first < rows; first += 2000) {
        QVector<Change> step;
        for (int i = first; i < qMin(rows, first + 2000); ++i)
            step.append(insert(2, makeRow(i, QStringLiteral("/new/%1.mp3").arg(i))));
        if (!db.apply(step))
            return 2;
    }
    QFile out;
    QFile in;
    // The flush is needed because output to a pipe is buffered, and the parent waits for this line
    // before it goes on. readLine() blocks until the parent writes a line; an empty result means
    // the input was closed without one.
    if (!out.open(stdout, QIODevice::WriteOnly) || out.write("held\n") != 5 || !out.flush() ||
        !in.open(stdin, QIODevice::ReadOnly) || in.readLine().isEmpty())
        return 3;
    // The condition takes in both tests: the commit must succeed and the list read back must have
    // exactly the new number of rows, otherwise the result is 4.
    return db.apply({commit(2)}) && db.rows().size() == rows ? 0 : 4;
}

} // namespace

// Tests LibraryDatabase through its public calls, against real files. Each test works in a
// temporary folder of its own, so none depends on what another left behind. Many write in an inner
// block, let the object go out of scope to close the file, and open it again to see what was
// really stored; others reach past the class with a raw SQLite connection to prepare or inspect a
// file. The refusal and two-process tests also run this same program as a child, through the
// options main() looks for.
class TestLibraryDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs a slot with the one of the same name plus "_data" and runs the test once per
    // row that slot adds, so the two have to be renamed together.
    void damagedFilesAreMovedAsideWhole_data();
    void damagedFilesAreMovedAsideWhole();
    void damageFoundByTheLaterCheck();
    void aFolderThatCannotBeWrittenIsRefused();
    void aMissingDataFolderIsNotMade();
    void rowsRoundTrip_data();
    void rowsRoundTrip();
    void anUncommittedListNeverShows();
    void staleRowsArePurgedInSteps();
    void aFailedChangeAppliesNothing();
    void stateRoundTrips();
    void upNextRoundTrips_data();
    void upNextRoundTrips();
    void cacheHitsOnlyOnSameSizeAndTimes_data();
    void cacheHitsOnlyOnSameSizeAndTimes();
    void anEarlierVersionIsBroughtUpToDate();
    void version2FilesAreReadAgainForTheirDurations();
    void version3FilesKeepTheirDurationsAndGetLoudness();
    void cacheIsWalkedAndDroppedByPath();
    void loudnessStaysWhileTheFileDoes_data();
    void loudnessStaysWhileTheFileDoes();
    void aSecondProcessLeavesTheListAlone();
};

void TestLibraryDatabase::damagedFilesAreMovedAsideWhole_data()
{
    // "kind" picks how the test prepares the file, "expected" is what open() must answer, and
    // "mark" is the part of the moved file's name after "library.db.". An empty mark says that
    // nothing may be moved.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<LibraryDatabase::Opened>("expected");
    QTest::addColumn<QString>("mark");
    QTest::addRow("garbage") << "garbage" << LibraryDatabase::Opened::MovedAside << "corrupt-";
    QTest::addRow("truncated") << "truncated" << LibraryDatabase::Opened::MovedAside << "corrupt-";
    QTest::addRow("broken page") << "broken page" << LibraryDatabase::Opened::MovedAside << "corrupt-";
    // SQLite takes a file of zero length for a new, empty database, so there is nothing to keep
    // and nothing is moved.
    QTest::addRow("zero bytes") << "zero bytes" << LibraryDatabase::Opened::Fresh << "";
    QTest::addRow("newer version") << "newer" << LibraryDatabase::Opened::NewerMovedAside << "newer-";
    // This file is a sound SQLite database, so an integrity check alone would pass it. It has to
    // be told apart by what is in it.
    QTest::addRow("another program's tables")
        << "foreign" << LibraryDatabase::Opened::MovedAside << "corrupt-";
    QTest::addRow("a folder in its place") << "folder" << LibraryDatabase::Opened::MovedAside << "corrupt-";
}

void TestLibraryDatabase::damagedFilesAreMovedAsideWhole()
{
    QFETCH(QString, kind);
    QFETCH(LibraryDatabase::Opened, expected);
    QFETCH(QString, mark);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("library.db"));

    if (kind == QLatin1String("garbage")) {
        QByteArray bytes;
        // A fixed pattern rather than random bytes, so a failure can be repeated. It starts 0,
        // 138, which is not the text every SQLite file begins with. The largest product, 8999 *
        // 7919, still fits an int.
        for (int i = 0; i < 9000; ++i)
            bytes.append(char((i * 7919) % 251));
        QVERIFY(writeBytes(file, bytes));
    } else if (kind == QLatin1String("truncated") || kind == QLatin1String("broken page")) {
        {
            LibraryDatabase db(file);
            QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
            // Enough rows to spread the list over many pages, so that the middle of the file lies
            // well past the first page.
            QVERIFY(writeList(db, 3000));
        } // closing folds the journal into the file
        QByteArray bytes = readAll(file);
        // Guards the damage done below: half of more than 100000 bytes is far beyond the file's
        // header, and 4096 bytes written from there stay inside the array.
        QVERIFY(bytes.size() > 100000);
        if (kind == QLatin1String("truncated")) {
            // The half that is left still begins with a proper SQLite header, so the damage shows
            // up from the missing pages and not from the first bytes.
            bytes.truncate(bytes.size() / 2);
        } else {
            // Scribble over a page in the middle of the rows' tree.
            for (int i = 0; i < 4096; ++i)
                bytes[bytes.size() / 2 + i] = char(0xA5 ^ i);
        }
        QVERIFY(writeBytes(file, bytes));
    } else if (kind == QLatin1String("zero bytes")) {
        QVERIFY(writeBytes(file, QByteArray()));
    } else if (kind == QLatin1String("newer") || kind == QLatin1String("foreign")) {
        const QString name = QStringLiteral("probe-") + kind;
        {
            // A named connection of its own keeps this raw access apart from the application's
            // default one. The block around it ends the query and the connection object before
            // removeDatabase(), which Qt requires for the name to be released without a warning.
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            raw.setDatabaseName(file);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            // One above SchemaVersion is the smallest version this program must take for a newer
            // one. The "foreign" case leaves user_version at SQLite's default of 0 and differs
            // just by its unknown table.
            if (kind == QLatin1String("newer")) {
                QVERIFY(query.exec(
                    QStringLiteral("PRAGMA user_version=%1").arg(LibraryDatabase::SchemaVersion + 1)));
            }
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
            QVERIFY(query.exec(QStringLiteral("INSERT INTO notes VALUES ('keep me')")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(name);
    } else if (kind == QLatin1String("folder")) {
        // mkpath() makes library.db itself a folder. The note inside lets the test see that the
        // folder was moved with its content.
        QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
        QVERIFY(writeBytes(file + QStringLiteral("/inside/note"), "keep me"));
    }
    // Taken before open(), because open() may move the file and put a new one in its place.
    const QByteArray before =
        QFileInfo(file).isDir() ? readAll(file + QStringLiteral("/inside/note")) : readAll(file);

    // Both messages must come for a file that is moved: QtTest fails a test when an ignored
    // message does not arrive. For an empty mark nothing is announced, so a warning about a move
    // would be left over.
    if (!mark.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is unusable")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved .* aside to")));
    }
    // Fails the test on a warning that does not begin with "library database", for example one
    // from Qt's SQL classes about a connection still in use. The class's own warnings start with
    // that text and pass this filter.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!library database)")));
    LibraryDatabase db(file);
    const LibraryDatabase::Opened opened = db.open();
    QCOMPARE(opened, expected);
    QVERIFY(db.isOpen());
    // Whatever the old file held, the database in its place starts without rows and without a
    // committed list.
    QVERIFY(db.rows().isEmpty());
    QVERIFY(!db.hasList());

    if (mark.isEmpty()) {
        QVERIFY(db.movedTo().isEmpty());
        return;
    }
    // Exactly one entry: a second one would mean the file was moved in pieces or more than once.
    const QStringList aside = movedAside(dir.path(), mark);
    QCOMPARE(aside.size(), 1);
    // movedTo() gives the full path, while the folder listing gives bare names.
    QCOMPARE(dir.filePath(aside.first()), db.movedTo());
    // Whatever was there is kept byte for byte.
    const QString kept = db.movedTo();
    QCOMPARE(QFileInfo(kept).isDir() ? readAll(kept + QStringLiteral("/inside/note")) : readAll(kept),
             before);
    // And the new file works.
    QVERIFY(writeList(db, 3));
    QCOMPARE(db.rows().size(), 3);
}

// A file whose first page is fine opens at once; the check beside the start finds the
// broken page, and the file is then moved aside whole for a fresh one.
void TestLibraryDatabase::damageFoundByTheLaterCheck()
{
    // The same kind of damage as "broken page" in the test above, but opened with Check::Later, so
    // here open() succeeds first and the fault is reported afterwards by a signal.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        QVERIFY(writeList(db, 3000));
    }
    QByteArray bytes = readAll(file);
    // Overwrites 4096 bytes from the middle of the file and leaves the first page as it was, so
    // opening finds nothing wrong.
    for (int i = 0; i < 4096; ++i)
        bytes[bytes.size() / 2 + i] = char(0x5A ^ i);
    QVERIFY(writeBytes(file, bytes));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed its check")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("moved .* aside to")));
    LibraryDatabase db(file);
    // The spy is connected before open(), since the check starts with it and its signal must not
    // go by unseen.
    QSignalSpy damaged(&db, &LibraryDatabase::damaged);
    // Fresh despite the broken page: with Check::Later this answer does not yet vouch for the
    // whole file.
    QCOMPARE(db.open(LibraryDatabase::Check::Later), LibraryDatabase::Opened::Fresh);
    // wait() runs the event loop, which lets the result of the check be delivered here. It gives
    // up after 30 seconds.
    QVERIFY(damaged.wait(30000));
    // The signal reports the damage; the caller then asks for the exchange. Afterwards the same
    // object is open on a new, empty file and movedTo() names the old one.
    QVERIFY(db.replaceDamaged());
    QVERIFY(db.isOpen());
    // Compared with the scribbled bytes, not with the sound file: the damaged file is to be kept
    // exactly as it was found.
    QCOMPARE(readAll(db.movedTo()), bytes);
    QVERIFY(db.rows().isEmpty());
    QVERIFY(writeList(db, 2));
    QCOMPARE(db.rows().size(), 2);
}

void TestLibraryDatabase::aFolderThatCannotBeWrittenIsRefused()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        QVERIFY(writeList(db, 5));
    }
    const QByteArray before = readAll(file);
    // Read and enter, but no write, for everyone. The database can still be found and read, but no
    // file can be made, renamed or removed beside it.
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(dir.path(), readOnly));
    // Permission bits do not hold back the super-user, so run as root the read-only folder would
    // refuse nothing and the test would prove nothing.
    if (::geteuid() == 0) {
        // The super-user writes anywhere: the refusal is tried by this program run as nobody.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        // A copy of this program where nobody can run it: the build tree may sit in a folder
        // only its owner enters (a checkout under mktemp -d).
        const QFile::Permissions runnable = readOnly | QFile::WriteOwner;
        // A second temporary folder, because the first is now closed to writing and its listing is
        // compared at the end.
        QTemporaryDir probeDir;
        QVERIFY(probeDir.isValid());
        QVERIFY(QFile::setPermissions(probeDir.path(), runnable));
        const QString program = probeDir.filePath(QStringLiteral("probe"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        QVERIFY(QFile::setPermissions(program, runnable));
        QProcess probe;
        // Runs in the child between fork and exec, where just simple system calls are allowed. The
        // group is changed first: once the user is no longer root, setgid() would be refused. If
        // either fails the child leaves with 3, so the probe cannot go on as root and the exit
        // code check fails.
        probe.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
        });
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        // Under the sanitizers the reports folder is the build tree's, which nobody may not write
        // in: the probe's reports go to its error output, and still fail it with their exit code.
        // The suppression files may lie below a folder only the owner can enter (a checkout in a
        // private temporary folder): the probe reads copies beside itself.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Variables that are not set are passed over, so a build without sanitizers runs the probe
        // with the environment unchanged.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            const QString key = QLatin1String(name);
            if (!env.contains(key))
                continue;
            QStringList options = env.value(key).split(QLatin1Char(':'));
            for (QString& option : options) {
                if (!option.startsWith(QLatin1String("suppressions=")))
                    continue;
                // Takes everything after the first equals sign, so a path that has one itself
                // stays whole: "suppressions=/a/b=c" gives "/a/b=c".
                const QString original = option.section(QLatin1Char('='), 1);
                // Named after the variable, as in "ASAN_OPTIONS.supp", so the copies for the three
                // variables cannot overwrite each other.
                const QString copy = probeDir.filePath(key + QStringLiteral(".supp"));
                QVERIFY(QFile::copy(original, copy));
                QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadOther));
                // The loop variable is a reference, so this changes the entry in the list that is
                // joined again below.
                option = QStringLiteral("suppressions=") + copy;
            }
            // Added at the end because the sanitizers read their options from left to right, and
            // the last log_path given is the one that counts.
            env.insert(key, options.join(QLatin1Char(':')) + QStringLiteral(":log_path=stderr"));
        }
        probe.setProcessEnvironment(env);
        // The option and the file make three arguments with the program name, which is the count
        // main() checks for before it calls openProbe().
        probe.start(program, {QStringLiteral("--open-as-probe"), file});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
    } else {
        // The warning is expected in this process just here, where the file is opened in it. In
        // the other branch the probe prints it to its own output.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write in")));
        QCOMPARE(openProbe(file), 0);
    }
    // Write access is given back so that the temporary folder can be emptied and removed when the
    // test ends.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(readAll(file), before);
    // The lock file was made with the database, before the folder was closed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("library.db"), QStringLiteral("library.db.lock")}));
}

void TestLibraryDatabase::aMissingDataFolderIsNotMade()
{
    QTemporaryDir dir;
    // The folder "data" does not exist. Opening must report that it cannot write there and leave
    // the file system as it is.
    const QString file = dir.filePath(QStringLiteral("data/library.db"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot write in")));
    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Unavailable);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("data"))));
    // rows() may be called on a database that did not open; it answers with an empty list.
    QVERIFY(db.rows().isEmpty());
}

void TestLibraryDatabase::rowsRoundTrip_data()
{
    // "batches" is the number of apply() calls the rows are spread over before the commit. Rows
    // must be given in rising ord, because the test compares them by position with what rows()
    // returns in that order.
    QTest::addColumn<QVector<Row>>("written");
    QTest::addColumn<int>("batches");
    QTest::addRow("one row") << QVector<Row>{makeRow(0, QStringLiteral("/m/a.mp3"))} << 1;
    QTest::addRow("labels and flags")
        << QVector<Row>{makeRow(5, QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha"), true),
                        makeRow(9, QStringLiteral("/m/b.mp3"), QString(), true),
                        makeRow(12, QStringLiteral("/m/c.mp3"))}
        << 2;
    // The place -4 also takes negative numbers through the database: the remainder keeps its sign
    // in C++, so the track is -4 + 1 = -3 and the duration -4 * 60000 + 1234 = -238766. A title of
    // two blanks is not empty, so its other labels are filled in.
    QTest::addRow("texts beyond ASCII, quotes, blanks")
        << QVector<Row>{makeRow(-4, QStringLiteral("/m/Wïnter 'n' \"Sömmer\".flac"),
                                QStringLiteral("Ünïcødé ✓ 日本")),
                        makeRow(3, QStringLiteral("/m/  spaced  .mp3"), QStringLiteral("  "), true)}
        << 1;
    QVector<Row> many;
    // Shifting by 32 bits puts each place after the first beyond a 32-bit number: row 1 lies at
    // 4294967296, row 999 at 4290672328704. Every third row has no title and every second one is
    // resolved, so the flags and labels vary independently.
    for (int i = 0; i < 1000; ++i)
        many.append(makeRow(qint64(i) << 32, QStringLiteral("/m/%1/x.ogg").arg(i),
                            i % 3 ? QStringLiteral("T%1").arg(i) : QString(), i % 2));
    QTest::addRow("a thousand rows in ten steps") << many << 10;
}

void TestLibraryDatabase::rowsRoundTrip()
{
    QFETCH(QVector<Row>, written);
    QFETCH(int, batches);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        // Rounds up so that no row is left over. Three rows in 2 batches give (3 + 1) / 2 = 2, so
        // steps of two and one; a thousand in 10 give 1009 / 10 = 100.
        const int step = (int(written.size()) + batches - 1) / batches;
        for (int begin = 0; begin < written.size(); begin += step) {
            QVector<Change> changes;
            for (int i = begin; i < qMin(int(written.size()), begin + step); ++i)
                changes.append(insert(1, written.at(i)));
            QVERIFY(db.apply(changes));
        }
        // The commit comes in an apply() of its own, so the generation must hold together over all
        // the separate steps before it.
        QVERIFY(db.apply({commit(1)}));
    }
    LibraryDatabase db(file);
    // Fresh is also the answer for an existing, sound file. It means that the file in place is
    // used, not that it is empty, which is why hasList() is asked next.
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QVERIFY(db.hasList());
    const QVector<Row> read = db.rows();
    QCOMPARE(read.size(), written.size());
    for (int i = 0; i < read.size(); ++i) {
        QCOMPARE(read.at(i).ord, written.at(i).ord);
        QCOMPARE(read.at(i).path, written.at(i).path);
        QCOMPARE(read.at(i).name, written.at(i).name);
        QCOMPARE(read.at(i).labels.title, written.at(i).labels.title);
        QCOMPARE(read.at(i).labels.artist, written.at(i).labels.artist);
        QCOMPARE(read.at(i).labels.album, written.at(i).labels.album);
        QCOMPARE(read.at(i).labels.duration, written.at(i).labels.duration);
        QCOMPARE(read.at(i).labels.track, written.at(i).labels.track);
        QCOMPARE(read.at(i).resolved, written.at(i).resolved);
    }

    // Single changes: a label, a move, a removal.
    Change update;
    // An Update finds its row by generation and ord and replaces the labels and the flag, so the
    // ord in the copied row must stay untouched.
    update.kind = Change::Update;
    update.generation = 1;
    update.row = read.first();
    update.row.labels.title = QStringLiteral("Renamed");
    update.row.resolved = true;
    Change move;
    move.kind = Change::Move;
    move.generation = 1;
    move.row = read.first();
    // One past the last place in use puts the row at the end. With the places 5, 9 and 12 the
    // first row goes from 5 to 13; with a single row at 0 it goes to 1.
    move.to = read.last().ord + 1;
    // The order matters: the update addresses the row by its old place, which is gone once the
    // move has been applied.
    QVERIFY(db.apply({update, move}));
    QVector<Row> after = db.rows();
    QCOMPARE(after.last().path, read.first().path);
    // The move was built from the row as first read, with the old title. That the new title
    // survives shows a Move changes the place and leaves the stored labels alone.
    QCOMPARE(after.last().labels.title, QStringLiteral("Renamed"));
    QVERIFY(after.last().resolved);
    Change removal;
    removal.kind = Change::Delete;
    removal.generation = 1;
    // Taken from the list read after the move, so it carries the row's new place; the one in
    // read.first() no longer exists.
    removal.row = after.last();
    QVERIFY(db.apply({removal}));
    QCOMPARE(db.rows().size(), read.size() - 1);
}

void TestLibraryDatabase::anUncommittedListNeverShows()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QVERIFY(writeList(db, 4));
    const QStringList first = paths(db.rows());
    // A new list half written, as a kill would leave it.
    QVERIFY(db.apply({insert(2, makeRow(0, QStringLiteral("/new/a.mp3"))),
                      insert(2, makeRow(1, QStringLiteral("/new/b.mp3")))}));
    QCOMPARE(paths(db.rows()), first);
    // The generation is what rows() goes by, so it has to stay at 1 while rows of generation 2 are
    // already stored.
    QCOMPARE(db.generation(), 1);
    // The last row and the commit share one step, so a reader sees either the old list or all
    // three new rows.
    QVERIFY(db.apply({insert(2, makeRow(2, QStringLiteral("/new/c.mp3"))), commit(2)}));
    QCOMPARE(db.generation(), 2);
    QCOMPARE(paths(db.rows()), (QStringList{QStringLiteral("/new/a.mp3"), QStringLiteral("/new/b.mp3"),
                                            QStringLiteral("/new/c.mp3")}));
}

void TestLibraryDatabase::staleRowsArePurgedInSteps()
{
    QTemporaryDir dir;
    LibraryDatabase db(dir.filePath(QStringLiteral("library.db")));
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QVERIFY(writeList(db, 25));
    // The commit of generation 2 turns the 25 rows of generation 1 into leftovers: still stored,
    // no longer shown, and waiting to be purged.
    QVERIFY(db.apply({insert(2, makeRow(0, QStringLiteral("/new/a.mp3"))), commit(2)}));
    QVERIFY(db.hasStaleRows());
    Change purge;
    purge.kind = Change::Purge;
    // For a Purge, ord is no place in the list but the largest number of stale rows to remove in
    // this step.
    purge.row.ord = 10;
    int steps = 0;
    // The bound of 10 ends the loop even if a purge removes nothing. With 25 stale rows the steps
    // take 10, 10 and 5, which is the 3 checked below.
    while (db.hasStaleRows() && steps < 10) {
        QVERIFY(db.apply({purge}));
        ++steps;
    }
    QCOMPARE(steps, 3);
    QCOMPARE(paths(db.rows()), QStringList{QStringLiteral("/new/a.mp3")});
}

void TestLibraryDatabase::aFailedChangeAppliesNothing()
{
    QTemporaryDir dir;
    LibraryDatabase db(dir.filePath(QStringLiteral("library.db")));
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QVERIFY(writeList(db, 3));
    const QVector<Row> before = db.rows();
    // Moving a row onto the place of another breaks the key: the whole step is undone.
    Change update;
    // A change that is valid by itself and stands before the failing one. Its title shows whether
    // work already done in the step is taken back.
    update.kind = Change::Update;
    update.generation = 1;
    update.row = before.at(0);
    update.row.labels.title = QStringLiteral("Not kept");
    Change clash;
    clash.kind = Change::Move;
    clash.generation = 1;
    clash.row = before.at(1);
    // Moves the row at place 10 to place 20, where the third row already is.
    clash.to = before.at(2).ord;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("failed")));
    QVERIFY(!db.apply({update, clash}));
    // Both checks are needed: this one shows the earlier update undone, the next that no row was
    // moved or lost.
    QCOMPARE(db.rows().at(0).labels.title, before.at(0).labels.title);
    QCOMPARE(paths(db.rows()), paths(before));
}

void TestLibraryDatabase::stateRoundTrips()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        // With nothing saved yet the index is -1, which cannot be mistaken for the first row.
        QCOMPARE(db.state().currentIndex, -1);
        LibraryDatabase::State state;
        state.currentIndex = 41;
        state.currentPath = QStringLiteral("/m/Wïnter.mp3");
        // Larger than a 32-bit number can hold, so a position cut short on its way to the file or
        // back would show.
        state.position = 123456789012;
        QVERIFY(db.saveState(state));
    }
    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QCOMPARE(db.state().currentIndex, 41);
    QCOMPARE(db.state().currentPath, QStringLiteral("/m/Wïnter.mp3"));
    QCOMPARE(db.state().position, 123456789012);
    // A saved state does not make a list: hasList() stays false until a generation has been
    // committed.
    QVERIFY(!db.hasList());
}

void TestLibraryDatabase::upNextRoundTrips_data()
{
    // What is stored under the queue's key: the paths kept, or a value written by hand.
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("read");

    // A line break, quotes, commas and brackets would each upset a plain joined text, and the name
    // given twice shows that the queue is not reduced to distinct paths.
    const QStringList odd{QStringLiteral("/m/line\nbreak.wav"), QStringLiteral("/m/\"quoted\", [x].wav"),
                          QStringLiteral("/m/Wïnter.mp3"), QStringLiteral("/m/Wïnter.mp3")};
    QTest::addRow("names with a line break, quotes and brackets, one twice") << odd << QString() << odd;
    QTest::addRow("emptied") << QStringList() << QString() << QStringList();
    // This is valid JSON, but an object and not an array. The reader must treat it as an empty
    // queue and not as a damaged database.
    QTest::addRow("not a list: nothing queued") << QStringList() << "{\"a\": 1}" << QStringList();
    QTest::addRow("not JSON: nothing queued") << QStringList() << "/m/a.wav" << QStringList();
    // The number, the null and the empty string are skipped one by one, and the valid path beside
    // them is kept.
    QTest::addRow("entries that are no paths are left out")
        << QStringList() << "[\"/m/a.wav\", 3, null, \"\"]" << QStringList{QStringLiteral("/m/a.wav")};
}

void TestLibraryDatabase::upNextRoundTrips()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        QVERIFY(db.upNext().isEmpty());
        // Saves another queue first, so the second save must replace it. In the "emptied" case a
        // save that skipped an empty list would leave before.wav behind.
        QVERIFY(db.saveUpNext({QStringLiteral("/m/before.wav")}));
        QVERIFY(db.saveUpNext(paths));
    }
    if (!stored.isEmpty()) {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("by hand"));
        raw.setDatabaseName(file);
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        // An UPDATE is enough, because the saves above have already made the row for this key. A
        // misspelt key would still let exec() succeed, and then the old queue would be read.
        query.prepare(QStringLiteral("UPDATE list_state SET value = ? WHERE key = 'up_next'"));
        query.addBindValue(stored);
        QVERIFY(query.exec());
        raw.close();
    }
    // Called after the block, when the query and the connection object are gone. For the rows that
    // write nothing by hand the name is unknown, and Qt then does nothing.
    QSqlDatabase::removeDatabase(QStringLiteral("by hand"));
    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QFETCH(QStringList, read);
    QCOMPARE(db.upNext(), read);
}

void TestLibraryDatabase::cacheHitsOnlyOnSameSizeAndTimes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("mtime");
    QTest::addColumn<qint64>("ctime");
    QTest::addColumn<bool>("hit");
    // The test stores these same two values with the size 4000. Each row but the first differs
    // from that in one respect, so each part of the comparison is tried alone.
    const qint64 m = 1700000000123;
    const qint64 c = 1700000000123456789;
    QTest::addRow("same file") << "/m/a.mp3" << qint64(4000) << m << c << true;
    QTest::addRow("grown") << "/m/a.mp3" << qint64(4001) << m << c << false;
    QTest::addRow("touched") << "/m/a.mp3" << qint64(4000) << m + 1 << c << false;
    // Size and modification time can both be put back after a file was rewritten; the change time
    // still tells, and a difference of one is enough.
    QTest::addRow("changed, size and time kept") << "/m/a.mp3" << qint64(4000) << m << c + 1 << false;
    QTest::addRow("another file") << "/m/b.mp3" << qint64(4000) << m << c << false;
    // Paths are compared with their case, as two files may differ in nothing else.
    QTest::addRow("other case") << "/m/A.mp3" << qint64(4000) << m << c << false;
}

void TestLibraryDatabase::cacheHitsOnlyOnSameSizeAndTimes()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(qint64, mtime);
    QFETCH(qint64, ctime);
    QFETCH(bool, hit);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        Change cache;
        cache.kind = Change::CacheTags;
        cache.row = makeRow(0, QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha"));
        // An earlier reading with other stamps, replaced by the next one within the same apply().
        // Changes must therefore take effect in the order given.
        cache.size = 999;
        cache.mtime = 5;
        cache.ctime = 6;
        Change again = cache; // a later reading replaces the earlier one
        again.size = 4000;
        again.mtime = 1700000000123;
        again.ctime = 1700000000123456789;
        QVERIFY(db.apply({cache, again}));
    }
    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    LibraryDatabase::Labels labels;
    QCOMPARE(db.lookup(path, size, mtime, ctime, &labels), hit);
    if (hit) {
        QCOMPARE(labels, makeRow(0, QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha")).labels);
        // Asked twice, answered twice: the prepared look-up is reused.
        QVERIFY(db.lookup(path, size, mtime, ctime, &labels));
    }
    // The stamps of the first reading no longer match: the cache keeps one entry per path, and the
    // later reading took its place.
    QVERIFY(!db.lookup(QStringLiteral("/m/a.mp3"), 999, 5, 6, &labels));
}

// Files cached before durations were kept are read once more (their durations, and the
// readable titles of untagged files, come with that); the list keeps its labels meanwhile.
void TestLibraryDatabase::version2FilesAreReadAgainForTheirDurations()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    // The helper gives back a text describing what went wrong, empty when the old file was
    // written. The statements fill it as a version 2 program would have left it: one list row, the
    // committed generation 3 and one cached file.
    const QString problem = writeVersion2Database(
        file,
        {QStringLiteral(
             "INSERT INTO list_rows VALUES (3, 10, '/m/a.mp3', 'a.mp3', 'Alpha', 'Ann', 'Al', 1, 1)"),
         QStringLiteral("INSERT INTO list_state VALUES ('generation', 3)"),
         QStringLiteral("INSERT INTO tag_cache VALUES ('/m', 'a.mp3', 4000, 1700000000123, 17, 'Alpha', "
                        "'Ann', 'Al', 1)")});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    LibraryDatabase db(file);
    // Bringing the file up to date is part of open(), and the answer is the same as for a current
    // file.
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QCOMPARE(db.rows().size(), 1);
    QCOMPARE(db.rows().first().labels.title, QStringLiteral("Alpha"));
    QCOMPARE(db.rows().first().labels.duration, 0);
    LibraryDatabase::Labels labels;
    // Size and both times are those in the cache, yet the look-up must miss: a hit would hand out
    // labels without a duration, and the file would not be read again.
    QVERIFY(!db.lookup(QStringLiteral("/m/a.mp3"), 4000, 1700000000123, 17, &labels));

    // Read again: cached with its duration, and the list row takes it too.
    Change cache;
    cache.kind = Change::CacheTags;
    // ord matters here just for the labels makeRow() derives: 1 gives a duration of 61234. The row
    // below uses 10 and gets 181234, so the two checks at the end cannot pass by mixing up the
    // cache and the list.
    cache.row = makeRow(1, QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha"));
    cache.size = 4000;
    cache.mtime = 1700000000123;
    cache.ctime = 17;
    Change update;
    update.kind = Change::Update;
    // Generation 3 and place 10 must match the row written into the old file, since an Update
    // finds its row by them.
    update.generation = 3;
    update.row = makeRow(10, QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha"), true);
    QVERIFY(db.apply({cache, update}));
    QVERIFY(db.lookup(QStringLiteral("/m/a.mp3"), 4000, 1700000000123, 17, &labels));
    QCOMPARE(labels.duration, cache.row.labels.duration);
    QVERIFY(labels.duration > 0);
    QCOMPARE(db.rows().first().labels.duration, update.row.labels.duration);
}

// A file of version 3 (durations, no loudness yet) keeps its cached labels and durations: no
// file is read again, and none has a loudness until measured.
void TestLibraryDatabase::version3FilesKeepTheirDurationsAndGetLoudness()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    Change cache;
    cache.kind = Change::CacheTags;
    cache.row = makeRow(0, QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha"));
    // Set by hand so that it differs from the 1234 makeRow() would give for place 0, and can be
    // recognised after the upgrade.
    cache.row.labels.duration = 215000;
    cache.size = 4000;
    cache.mtime = 5;
    cache.ctime = 6;
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        QVERIFY(db.apply({cache}));
    }
    {
        // Made into a file of version 3, as the program before measured loudness wrote it.
        QSqlDatabase raw =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("to-version-3"));
        raw.setDatabaseName(file);
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        // Taking away the four loudness columns and setting the version back makes open() treat
        // the file as an old one. The rows and the other columns stay as this program wrote them.
        for (const char* column : {"loudness_state", "loudness", "peak", "seconds"})
            QVERIFY2(query.exec(QStringLiteral("ALTER TABLE tag_cache DROP COLUMN ") + QLatin1String(column)),
                     qPrintable(query.lastError().text()));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=3")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("to-version-3"));

    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    LibraryDatabase::Labels labels;
    // A hit, unlike for version 2: the stored durations are still good, so the cached labels count
    // without another reading.
    QVERIFY(db.lookup(QStringLiteral("/m/a.mp3"), 4000, 5, 6, &labels));
    QCOMPARE(labels.duration, 215000);
    // cachedFolder() returns the files of one folder keyed by bare name. The state is kept as a
    // plain int, hence the cast of the enum.
    QCOMPARE(db.cachedFolder(QStringLiteral("/m")).value(QStringLiteral("a.mp3")).loudness.state,
             int(LibraryDatabase::Loudness::Unknown));
    LibraryDatabase::Loudness loudness;
    loudness.state = LibraryDatabase::Loudness::Measured;
    loudness.loudness = -9.5;
    // The size and both times name the file as it was when measured. They must equal those in the
    // cache, or nothing is stored.
    QVERIFY(db.storeLoudness(QStringLiteral("/m/a.mp3"), 4000, 5, 6, loudness));
    QCOMPARE(db.cachedFolder(QStringLiteral("/m")).value(QStringLiteral("a.mp3")).loudness.loudness, -9.5);
}

void TestLibraryDatabase::loudnessStaysWhileTheFileDoes_data()
{
    // The file's size, modification and change time when its tags are read again.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("mtime");
    QTest::addColumn<qint64>("ctime");
    QTest::addColumn<bool>("kept");
    // The test first caches the file with size 4000 and the times 5 and 6. Each further row
    // changes one of the three, and any one change must drop the loudness.
    QTest::addRow("unchanged") << qint64(4000) << qint64(5) << qint64(6) << true;
    QTest::addRow("new size") << qint64(4001) << qint64(5) << qint64(6) << false;
    QTest::addRow("new modification time") << qint64(4000) << qint64(7) << qint64(6) << false;
    QTest::addRow("new change time") << qint64(4000) << qint64(5) << qint64(8) << false;
}

void TestLibraryDatabase::loudnessStaysWhileTheFileDoes()
{
    QFETCH(qint64, size);
    QFETCH(qint64, mtime);
    QFETCH(qint64, ctime);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    LibraryDatabase db(dir.filePath(QStringLiteral("library.db")));
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    const QString path = QStringLiteral("/m/a.flac");
    Change cache;
    cache.kind = Change::CacheTags;
    cache.row = makeRow(0, path, QStringLiteral("Alpha"));
    cache.size = 4000;
    cache.mtime = 5;
    cache.ctime = 6;
    QVERIFY(db.apply({cache}));
    LibraryDatabase::Loudness loudness;
    loudness.state = LibraryDatabase::Loudness::Measured;
    // All fields are given values of their own, so one column stored in place of another would be
    // noticed. QCOMPARE allows for rounding in doubles, which 0.98 needs.
    loudness.loudness = -14.5;
    loudness.peak = 0.98;
    loudness.seconds = 201.5;
    // Measured from a file that has changed since its tags were read: not kept, nor for a
    // file never cached.
    QVERIFY(!db.storeLoudness(path, 4000, 5, 7, loudness));
    QVERIFY(!db.storeLoudness(QStringLiteral("/m/b.flac"), 4000, 5, 6, loudness));
    // Shows that the refused calls above left no trace, not even in part.
    QCOMPARE(db.cachedFolder(QStringLiteral("/m")).value(QStringLiteral("a.flac")).loudness.state,
             int(LibraryDatabase::Loudness::Unknown));
    QVERIFY(db.storeLoudness(path, 4000, 5, 6, loudness));

    // Its tags read again, new labels and all.
    cache.row = makeRow(0, path, QStringLiteral("Alpha, edited"));
    cache.size = size;
    cache.mtime = mtime;
    cache.ctime = ctime;
    // Caching the tags again replaces the labels in every case; the loudness of the old entry is
    // carried over just when size, modification time and change time are all the same.
    QVERIFY(db.apply({cache}));
    const LibraryDatabase::Cached cached =
        db.cachedFolder(QStringLiteral("/m")).value(QStringLiteral("a.flac"));
    QCOMPARE(cached.labels.title, QStringLiteral("Alpha, edited"));
    QCOMPARE(cached.size, size);
    QCOMPARE(cached.ctime, ctime);
    if (kept) {
        QCOMPARE(cached.loudness.state, int(LibraryDatabase::Loudness::Measured));
        QCOMPARE(cached.loudness.loudness, -14.5);
        QCOMPARE(cached.loudness.peak, 0.98);
        QCOMPARE(cached.loudness.seconds, 201.5);
    } else {
        // A changed file may sound different, so its old measurement is forgotten and the state
        // goes back to Unknown.
        QCOMPARE(cached.loudness.state, int(LibraryDatabase::Loudness::Unknown));
    }
}

// A file of version 1 keeps its list and its state; its cached tags stay, but without a
// change time they label nothing until read again. A newer version than this program's is
// still moved aside (damagedFilesAreMovedAsideWhole).
void TestLibraryDatabase::anEarlierVersionIsBroughtUpToDate()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    // The tag_cache row has eight values here against nine in the version 2 file: the change time
    // is the one missing. The second list row has empty labels, so both kinds of row go through
    // the upgrade.
    const QString problem = writeVersion1Database(
        file,
        {QStringLiteral(
             "INSERT INTO list_rows VALUES (3, 10, '/m/a.mp3', 'a.mp3', 'Alpha', 'Ann', 'Al', 1, 1)"),
         QStringLiteral("INSERT INTO list_rows VALUES (3, 20, '/m/b.mp3', 'b.mp3', '', '', '', 0, 0)"),
         QStringLiteral("INSERT INTO list_state VALUES ('generation', 3)"),
         QStringLiteral("INSERT INTO list_state VALUES ('current_index', 1)"),
         QStringLiteral("INSERT INTO tag_cache VALUES ('/m', 'a.mp3', 4000, 1700000000123, 'Alpha', 'Ann', "
                        "'Al', 1)")});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        QVERIFY(db.movedTo().isEmpty());
        QCOMPARE(paths(db.rows()), (QStringList{"/m/a.mp3", "/m/b.mp3"}));
        QCOMPARE(db.rows().first().labels.title, QStringLiteral("Alpha"));
        QCOMPARE(db.state().currentIndex, 1);
        // The cached row is still there when its folder is listed, although lookup() refuses it
        // below. Listing does not compare stamps, looking up does.
        const QHash<QString, LibraryDatabase::Cached> cached = db.cachedFolder(QStringLiteral("/m"));
        QCOMPARE(cached.size(), 1);
        QCOMPARE(cached.value(QStringLiteral("a.mp3")).labels.title, QStringLiteral("Alpha"));
        QCOMPARE(cached.value(QStringLiteral("a.mp3")).loudness.state,
                 int(LibraryDatabase::Loudness::Unknown));
        LibraryDatabase::Labels labels;
        // Tries -1 and 0 as well as a real time, so that no value standing in for the missing
        // change time can be matched by a caller.
        for (const qint64 ctime : {qint64(-1), qint64(0), qint64(1700000000123456789)})
            QVERIFY(!db.lookup(QStringLiteral("/m/a.mp3"), 4000, 1700000000123, ctime, &labels));
        // Read again, it is cached with its change time.
        Change cache;
        cache.kind = Change::CacheTags;
        cache.row = makeRow(0, QStringLiteral("/m/a.mp3"), QStringLiteral("Alpha"));
        cache.size = 4000;
        cache.mtime = 1700000000123;
        cache.ctime = 1700000000123456789;
        QVERIFY(db.apply({cache}));
        QVERIFY(db.lookup(QStringLiteral("/m/a.mp3"), 4000, 1700000000123, 1700000000123456789, &labels));
    }
    // Opened again, it is of this version and nothing more changes.
    QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version-check"));
    raw.setDatabaseName(file);
    QVERIFY(raw.open());
    {
        // The block ends the query before the connection is closed and given up.
        QSqlQuery query(raw);
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        QCOMPARE(query.value(0).toInt(), LibraryDatabase::SchemaVersion);
    }
    raw.close();
    // raw lives on in this function, so it is emptied by hand: removeDatabase() wants no object
    // left that still refers to the connection.
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("version-check"));
    // The second opening finds the current version. The look-up that was stored before must still
    // hit and both list rows must remain.
    LibraryDatabase again(file);
    QCOMPARE(again.open(), LibraryDatabase::Opened::Fresh);
    LibraryDatabase::Labels labels;
    QVERIFY(again.lookup(QStringLiteral("/m/a.mp3"), 4000, 1700000000123, 1700000000123456789, &labels));
    QCOMPARE(again.rows().size(), 2);
}

// The cache is walked a step at a time in its own order, and rows are dropped by path.
void TestLibraryDatabase::cacheIsWalkedAndDroppedByPath()
{
    QTemporaryDir dir;
    LibraryDatabase db(dir.filePath(QStringLiteral("library.db")));
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    // The names are chosen to upset a simple order: "/m/a b" sorts before "/m/a/" as text, and
    // "/m/a/sub" lies below a folder that has files of its own.
    const QStringList files{"/m/b/1.mp3", "/m/a/2.mp3", "/m/a/1.mp3", "/m/a b/1.mp3", "/m/a/sub/1.mp3"};
    QVector<Change> changes;
    for (const QString& path : files) {
        Change cache;
        cache.kind = Change::CacheTags;
        cache.row.path = path;
        changes.append(cache);
    }
    QVERIFY(db.apply(changes));
    QStringList walked;
    QString after;
    // Each call asks for at most two paths after the last one seen; an empty start means the
    // beginning. Five files give steps of 2, 2 and 1, and a fourth, empty answer ends the walk.
    for (QStringList step; !(step = db.cachedPaths(after, 2)).isEmpty(); after = step.last()) {
        QVERIFY(step.size() <= 2);
        walked += step;
    }
    // The order of the walk is the cache's own affair, so both lists are sorted before comparing.
    // The count and the comparison together show that no path was left out or met twice.
    QCOMPARE(walked.size(), files.size());
    QStringList sorted = files;
    sorted.sort();
    QStringList found = walked;
    found.sort();
    QCOMPARE(found, sorted);
    // A path that is not in the cache is no failure, and neither is an empty list. Five entries
    // less one leave four.
    QVERIFY(db.dropCached({QStringLiteral("/m/a/1.mp3"), QStringLiteral("/m/none.mp3")}));
    QVERIFY(db.dropCached({}));
    QCOMPARE(db.cachedPaths(QString(), 100).size(), files.size() - 1);
    QVERIFY(!db.cachedPaths(QString(), 100).contains(QStringLiteral("/m/a/1.mp3")));
    QVERIFY(db.cachedFolder(QStringLiteral("/m/a")).contains(QStringLiteral("2.mp3")));
}

// Two processes on one data folder: while one writes a new list beside its saved one, a
// second finds the database kept (the list model: "busy") and deletes nothing of it, though
// to it those rows look like the leftovers of a crash. Once the first is gone, even killed,
// the database is free again.
void TestLibraryDatabase::aSecondProcessLeavesTheListAlone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("library.db"));
    const int rows = 10240;
    BoundProcess holder;
    // Sends just the child's error output on to the test's. Its standard output stays readable
    // here, as the "held" line comes that way.
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--hold"), file, QString::number(rows)});
    // Waits for the line or for the child's end, so a holder that fails early fails the test at
    // once and not after two minutes. The line is sent when all rows of the new list are written
    // and uncommitted.
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 120000);
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    // An ignored message covers one occurrence, so it is announced again before the model opens
    // the same file.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept by another process")));
    LibraryDatabase second(file);
    // Busy is an answer of its own: the file is neither damaged nor unwritable, so it must not be
    // moved aside.
    QCOMPARE(second.open(), LibraryDatabase::Opened::Busy);
    QVERIFY(!second.isOpen());
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept by another process")));
        TrackListModel model;
        QCOMPARE(model.open(file), QStringLiteral("busy"));
        // A model that did open would purge the other's new rows now, a step per turn.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isOpen() || !model.database()->hasStaleRows(), 60000);
        // The model has to go on working in memory. Its rows must not reach the file the other
        // process holds, and flush() still succeeds.
        model.setRows({QVariantMap{{QStringLiteral("path"), QStringLiteral("/second/a.mp3")}}});
        QVERIFY(model.flush());
    }

    // The holder waits in readLine(), so the line break is what lets it go on to its commit.
    holder.write("commit\n");
    QVERIFY(holder.waitForFinished(120000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.exitCode(), 0);
    {
        LibraryDatabase db(file);
        QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
        // All 10240 rows are there, so neither the second database nor the model has deleted or
        // replaced any of the new list.
        QCOMPARE(db.rows().size(), rows);
    }

    // A holder killed outright leaves no lock behind.
    BoundProcess killed;
    killed.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--hold"), file, QStringLiteral("10")});
    QTRY_VERIFY_WITH_TIMEOUT(killed.canReadLine() || killed.state() == QProcess::NotRunning, 120000);
    QCOMPARE(killed.readLine(), QByteArray("held\n"));
    // Killed while it waits for its line: no destructor runs and generation 2 is not committed, so
    // the ten rows read below are those of a committed list.
    killed.kill();
    QVERIFY(killed.waitForFinished(60000));
    LibraryDatabase db(file);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    QCOMPARE(db.rows().size(), 10);
}

// With "--open-as-probe FILE" the program only opens that file, for the refusal test run as
// another user: 0 when it was refused cleanly, without a database open.
int main(int argc, char** argv)
{
    // Made before the options are looked at, because both probes use Qt's SQL drivers, which need
    // an application object.
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--open-as-probe") == 0)
        return openProbe(QString::fromLocal8Bit(argv[2]));
    // These options are handled before QTest::qExec(), which would reject them as unknown. The
    // exact argument counts leave QtTest's own options to the call below.
    if (argc == 4 && qstrcmp(argv[1], "--hold") == 0)
        return holdProbe(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    TestLibraryDatabase test;
    // QTEST_MAIN would do this itself; with a main() written by hand it has to be asked for, so
    // that QtTest knows the folder of the sources.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_librarydatabase.moc"
