// The background collection: the same entries, order and log lines as the synchronous one,
// handed over in batches; replacing and destroying collections mid-walk; the scene type; the
// player's collection, labelled from the tag cache on the worker.
#include "applicationui.h"
#include "filetree.h"
#include "player/foldercollector.h"
#include "player/librarydatabase.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/AbstractPane>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Joins the first argument of the recorded emissions in the order they arrived. The result can
// then be compared with the single list of the synchronous walk, wherever the batches were cut.
QVariantList concatenated(const QSignalSpy& batches)
{
    QVariantList result;
    for (const QList<QVariant>& call : batches)
        result.append(call.at(0).toList());
    return result;
}

// Reduces entries to their paths, for checks on which files came and in what order. An entry
// without a path would give an empty string and keep its place, so the positions still line up.
QStringList paths(const QVariantList& entries)
{
    QStringList result;
    for (const QVariant& entry : entries)
        result.append(entry.toMap().value(QStringLiteral("path")).toString());
    return result;
}

// folders folders of files files each below root.
bool makeWideTree(const QString& root, int folders, int files)
{
    for (int folder = 0; folder < folders; ++folder) {
        for (int file = 0; file < files; ++file) {
            // File numbers are padded to four digits, so order by name is order by number up to
            // 9999: folder 2, file 7 gives f2/t0007.mp3. Folder numbers are not padded, which
            // keeps the same order for up to ten folders.
            if (!makeFile(QStringLiteral("%1/f%2/t%3.mp3")
                              .arg(root)
                              .arg(folder)
                              .arg(file, 4, 10, QLatin1Char('0'))))
                return false;
        }
    }
    return true;
}

// Every message written while it lives, with whether it came from the main thread.
class ThreadLog
{
public:
    // The pointer is set before the handler goes in: a message may come from another thread at
    // once, and handler() uses s_current without a null check.
    ThreadLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&ThreadLog::handler);
    }
    ~ThreadLog()
    {
        // Undone in reverse for the same reason: the earlier handler is back before the pointer is
        // cleared.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        // The list is copied under the lock, since a worker may be appending to it while the test
        // reads.
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    int fromMainThread() const
    {
        QMutexLocker lock(&m_mutex);
        return m_fromMain;
    }

private:
    // Qt calls this on the thread that wrote the message, so the current thread tells where the
    // message came from. Type and context are dropped, and nothing is passed on to the earlier
    // handler: captured lines do not show in the test output.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        ThreadLog* log = s_current;
        QMutexLocker lock(&log->m_mutex);
        log->m_lines.append(message);
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++log->m_fromMain;
    }

    // Qt's message handler is a plain function without a context argument, so the object is
    // reached through this static. It has room for one ThreadLog at a time; a second must not be
    // created before the first is gone.
    static ThreadLog* s_current;
    mutable QMutex m_mutex;
    QStringList m_lines;
    int m_fromMain = 0;
    QtMessageHandler m_previous;
};
ThreadLog* ThreadLog::s_current = nullptr;

// Holds a walk right after its n-th batch until the collector is asked to stop or the test
// lets it go; a stop that never comes ends the hold after ten seconds.
struct BatchHold
{
    // Batches are counted from 1, so 0 matches none of them and turns the hold into a mere
    // counter.
    int holdAt = 1;
    // Goes on counting over all collections made while the hold is installed; it does not start
    // again with a new one.
    std::atomic<int> batches{0};
    // Stays at -100, outside the nice range of -20 to 19, until a first batch has been made.
    std::atomic<int> nice{-100};
    std::atomic<bool> let{false};
    // Tells a hold that ended by a stop request from one that ran into its deadline. Tests read it
    // once collect() or the destructor has returned, so a true value also shows that the call had
    // waited for the worker.
    std::atomic<bool> sawStop{false};
    // Released once, when the held batch is reached. A test that acquires it knows the walk is
    // standing still.
    QSemaphore held;

    static BatchHold* current;
    // Runs on the walking thread, between one batch and the next. Being a plain function, it finds
    // its hold through the static pointer and does nothing when none is installed.
    static void hook(FolderCollector* collector)
    {
        BatchHold* hold = current;
        if (!hold)
            return;
        const int batch = ++hold->batches;
        // On Linux, getpriority() with a thread id gives the nice value of that one thread, so it
        // has to be asked for here, on the worker, and not from the test.
        if (batch == 1)
            hold->nice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
        if (batch != hold->holdAt)
            return;
        // Released before the wait starts: the test has to get past its acquire to request the
        // stop this loop is waiting for.
        hold->held.release();
        QDeadlineTimer deadline(10000);
        while (!collector->stopRequested() && !hold->let && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        // Sampled after the loop, so a hold ended by the deadline leaves false here and the test
        // fails instead of hanging.
        hold->sawStop = collector->stopRequested();
    }
};
BatchHold* BatchHold::current = nullptr;

// Installs a hold for as long as the object lives. Tests declare it before the collector, or
// before the collector's parent; locals are destroyed in reverse order, so the collector is gone
// before the hook and the hold are taken away.
class HoldScope
{
public:
    explicit HoldScope(BatchHold* hold)
    {
        BatchHold::current = hold;
        FolderCollector::setBatchHook(&BatchHold::hook);
    }
    ~HoldScope()
    {
        FolderCollector::setBatchHook(nullptr);
        BatchHold::current = nullptr;
    }
};

} // namespace

// Most tests take their expected result from ApplicationUI::fetchFilesRecursively on the same tree
// and compare the collector's signals with it. The sandbox and m_ui are shared by the whole run,
// while m_tree is new for each test function and data row. Results arrive through the event loop,
// so tests connect first, call collect() and then wait for finished.
class TestFolderCollector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void sameAsSynchronous_data();
    void sameAsSynchronous();
    void sameLogLinesFromTheWorker();
    void namesNotUtf8AreCounted_data();
    void namesNotUtf8AreCounted();
    void newCollectionReplacesRunningOne();
    void newCollectionFromTheBatchSlot_data();
    void newCollectionFromTheBatchSlot();
    void walkWaitsForTheReceiver();
    void destructionMidWalkJoins();
    void workerRunsBelowInterface();
    // Leaves m_ui null. Qt Test runs the slots in the order declared here, so tests that call
    // fetchFilesRecursively have to stay above this one.
    void sceneDocumentCreatesFolderCollector();
    void canonicalPath_data();
    void canonicalPath();
    void tracksAreLabelledFromTheCache_data();
    void tracksAreLabelledFromTheCache();

private:
    TestSandbox* m_sandbox = nullptr;
    // Null once the scene test has run; deleting it in cleanupTestCase() is then a no-op.
    ApplicationUI* m_ui = nullptr;
    QTemporaryDir* m_tree = nullptr;
    // Builds the name without looking at the disk, so it serves for files that are meant to be
    // missing as well.
    QString tree(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? m_tree->path() : m_tree->filePath(relative);
    }
};

void TestFolderCollector::initTestCase()
{
    m_sandbox = new TestSandbox;
    QVERIFY(m_sandbox->isValid());
    m_ui = new ApplicationUI(theApp());
}

void TestFolderCollector::cleanupTestCase()
{
    // The application object goes first, while the sandbox it was created in still exists.
    delete m_ui;
    delete m_sandbox;
}

// Qt Test calls this before every data row too, so each row builds its files in an empty folder.
void TestFolderCollector::init()
{
    m_tree = new QTemporaryDir;
    QVERIFY(m_tree->isValid());
}

void TestFolderCollector::cleanup()
{
    delete m_tree;
    m_tree = nullptr;
}

// Shape picks the tree to build; roots are relative to it. No expected entries are listed: a row
// asks that both walks agree, also on questions of letter case such as the filter .OGG or the file
// z.MP3.
void TestFolderCollector::sameAsSynchronous_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QStringList>("filter");

    QTest::newRow("nested folders") << "nested" << strings({"m"}) << QStringList();
    QTest::newRow("nested, filtered") << "nested" << strings({"m"}) << strings({".mp3", ".OGG"});
    // A root that is a file, with a filter its name does not pass: both walks have to treat it
    // alike.
    QTest::newRow("one file named") << "nested" << strings({"m/a.mp3"}) << strings({".flac"});
    // The roots overlap, as m contains m/b, and the missing one stands between them, so the walk
    // has to go on after it.
    QTest::newRow("several roots, one missing")
        << "nested" << strings({"m/b", "gone", "m"}) << strings({".mp3"});
    QTest::newRow("only missing") << "nested" << strings({"gone"}) << QStringList();
    QTest::newRow("no roots") << "nested" << QStringList() << QStringList();
    QTest::newRow("loop through a link") << "loop" << strings({"m"}) << QStringList();
    // The link m/sub/back leads to m, above the starting folder, so this walk reaches its own root
    // again from outside.
    QTest::newRow("loop, entered below") << "loop" << strings({"m/sub"}) << QStringList();
    QTest::newRow("many batches") << "wide" << strings({"w"}) << strings({".mp3"});
}

void TestFolderCollector::sameAsSynchronous()
{
    QFETCH(QString, shape);
    QFETCH(QStringList, roots);
    QFETCH(QStringList, filter);
    if (shape == QLatin1String("nested") || shape == QLatin1String("loop")) {
        for (const char* file :
             {"m/a.mp3", "m/b/c.ogg", "m/b/d.txt", "m/b/e/f.mp3", "m/z.MP3", "m/.hidden.mp3"})
            QVERIFY(makeFile(tree(QLatin1String(file))));
    }
    // Two kinds of loop on top of the nested files: sub/back points to m by its full path, and
    // self points to the folder it lies in.
    if (shape == QLatin1String("loop")) {
        QVERIFY(makeFile(tree(QStringLiteral("m/sub/deeper/g.mp3"))));
        QVERIFY(QFile::link(tree(QStringLiteral("m")), tree(QStringLiteral("m/sub/back"))));
        QVERIFY(QFile::link(QStringLiteral("."), tree(QStringLiteral("m/self"))));
    }
    // Each folder holds 50 files more than a batch may, so none fits into one batch. Together that
    // is 3 * BatchSize + 150 entries, enough for the check on at least three batches below.
    if (shape == QLatin1String("wide"))
        QVERIFY(makeWideTree(tree(QStringLiteral("w")), 3, FolderCollector::BatchSize + 50));
    QStringList full;
    for (const QString& root : roots)
        full.append(tree(root));

    // The rules are global to the process. A failing check returns from the function at once, so
    // the outcome of the wait is kept in a variable and checked after the rules are restored;
    // otherwise later tests, such as the one comparing log lines, would run with debug output off.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QVariantList expected = m_ui->fetchFilesRecursively(full, filter);
    FolderCollector collector;
    QSignalSpy batches(&collector, &FolderCollector::batch);
    QSignalSpy progress(&collector, &FolderCollector::progress);
    QSignalSpy finished(&collector, &FolderCollector::finished);
    collector.collect(full, filter);
    const bool ended = finished.wait(60000);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);

    // Compares whole entries with all their fields, and their order, not just the paths.
    QCOMPARE(concatenated(batches), expected);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(expected.size()));
    // A running count after every batch, ending at the whole.
    QCOMPARE(progress.size(), batches.size());
    // Batches of 3 and then 2 entries have to report 3 and then 5. Since an empty batch is refused
    // as well, a collection without entries emits neither batch nor progress, just finished with
    // 0.
    int seen = 0;
    for (int i = 0; i < batches.size(); ++i) {
        seen += int(batches.at(i).first().toList().size());
        QVERIFY(!batches.at(i).first().toList().isEmpty());
        QCOMPARE(progress.at(i).first().toInt(), seen);
    }
    if (shape == QLatin1String("wide")) {
        QVERIFY(batches.size() >= 3);
        for (const QList<QVariant>& call : batches)
            QVERIFY(call.first().toList().size() <= FolderCollector::BatchSize);
    }
    // Two empty lists would be equal as well; this makes sure the loop rows compared something.
    if (shape == QLatin1String("loop"))
        QVERIFY(!expected.isEmpty());
}

void TestFolderCollector::sameLogLinesFromTheWorker()
{
    for (const char* file : {"m/a.mp3", "m/b/c.ogg", "m/b/e/f.mp3"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    // A link back to m gives the walk one folder it has already visited, for the line about not
    // descending again that is counted below.
    QVERIFY(QFile::link(tree(QStringLiteral("m")), tree(QStringLiteral("m/b/back"))));
    const QStringList roots{tree(QStringLiteral("m")), tree(QStringLiteral("gone"))};
    QStringList expected;
    {
        // The inner block ends this log before the second one is created, as both use the same
        // static pointer.
        ThreadLog log;
        m_ui->fetchFilesRecursively(roots, strings({".mp3"}));
        expected = log.lines();
    }
    // Guards the comparison: with debug output off, both logs would be empty and equal.
    QVERIFY(expected.size() > 10);
    QVERIFY(expected.filter(QStringLiteral("--- not descending again into")).size() == 1);

    // Declared before the collector and so destroyed after it: the worker still has a log to write
    // to for as long as it can run.
    ThreadLog log;
    FolderCollector collector;
    QSignalSpy finished(&collector, &FolderCollector::finished);
    collector.collect(roots, strings({".mp3"}));
    QVERIFY(finished.wait(60000));
    QCOMPARE(log.lines(), expected);
    // Not one line may come from the main thread, which covers creating the collector and calling
    // collect() too.
    QCOMPARE(log.fromMainThread(), 0);
}

void TestFolderCollector::namesNotUtf8AreCounted_data()
{
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<int>("leftOut"); // 0: no signal

    // m holds a.mp3 and bad\xff.mp3; m/b holds c.mp3, worse\xfe.mp3 and notes\xfd.txt;
    // m/dir\xe9 (never entered) holds in.mp3.
    QTest::newRow("files passing the filter and the folder") << strings({"m"}) << strings({".mp3"}) << 3;
    // Without a filter notes\xfd.txt counts as well: bad, worse, notes and the folder make 4,
    // against 3 with .mp3.
    QTest::newRow("every file") << strings({"m"}) << QStringList() << 4;
    // The same name counts once for each root that reaches it: m/b gives 1 (worse), then m gives 3
    // (bad, worse and the folder), 4 in all.
    QTest::newRow("summed over roots") << strings({"m/b", "m"}) << strings({".mp3"}) << 4;
    // Both odd names in m/b fail the filter, and the odd folder lies in m, outside this root. A
    // count of 0 is not signalled.
    QTest::newRow("filter passes none of them") << strings({"m/b"}) << strings({".ogg"}) << 0;
    QTest::newRow("clean folder") << strings({"clean"}) << QStringList() << 0;
}

void TestFolderCollector::namesNotUtf8AreCounted()
{
    QFETCH(QStringList, roots);
    QFETCH(QStringList, filter);
    QFETCH(int, leftOut);
    for (const char* file : {"m/a.mp3", "m/b/c.mp3", "clean/d.mp3"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    RawNames raw;
    // These names are built as bytes because they are not valid UTF-8 and would not survive a
    // QString. A \x escape takes in every hex digit after it, so what follows one here is a dot or
    // the end of the literal.
    const QByteArray m = QFile::encodeName(tree(QStringLiteral("m")));
    QVERIFY(raw.make(m, "bad\xff.mp3"));
    QVERIFY(raw.make(m + "/b", "worse\xfe.mp3"));
    QVERIFY(raw.make(m + "/b", "notes\xfd.txt"));
    QVERIFY(raw.makeDir(m, "dir\xe9"));
    QVERIFY(raw.make(m + "/dir\xe9", "in.mp3"));
    QStringList full;
    for (const QString& root : roots)
        full.append(tree(root));

    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QVariantList expected = m_ui->fetchFilesRecursively(full, filter);
    FolderCollector collector;
    QSignalSpy batches(&collector, &FolderCollector::batch);
    // One list for both signals, as two separate spies would not show which came first. 0 is free
    // to mark the end, since the count is not sent when it is 0.
    QList<int> order; // 0: finished, else the count left out
    connect(&collector, &FolderCollector::finished, this, [&order] { order.append(0); });
    connect(&collector, &FolderCollector::namesLeftOut, this, [&order](int count) { order.append(count); });
    collector.collect(full, filter);
    // Waits for the first of the two signals; the count is expected to have come along with the
    // end.
    QTRY_VERIFY_WITH_TIMEOUT(!order.isEmpty(), 60000);
    QLoggingCategory::setFilterRules(QString());

    // The entries are those with clean names, as ever; the count comes after the end.
    QCOMPARE(concatenated(batches), expected);
    const QList<int> expectedOrder = leftOut > 0 ? QList<int>{0, leftOut} : QList<int>{0};
    QCOMPARE(order, expectedOrder);
}

void TestFolderCollector::newCollectionReplacesRunningOne()
{
    QVERIFY(makeWideTree(tree(QStringLiteral("first")), 4, FolderCollector::BatchSize));
    QVERIFY(makeFile(tree(QStringLiteral("second/x.mp3"))));
    QVERIFY(makeFile(tree(QStringLiteral("second/y/z.mp3"))));
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QVariantList expected =
        m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("second"))}, QStringList());

    // Holds at batch 1. The counter runs on into the second collection, whose first batch is
    // number 2 or later, so that one is not held.
    BatchHold hold;
    HoldScope scope(&hold);
    FolderCollector collector;
    QSignalSpy batches(&collector, &FolderCollector::batch);
    QSignalSpy progress(&collector, &FolderCollector::progress);
    QSignalSpy finished(&collector, &FolderCollector::finished);
    collector.collect({tree(QStringLiteral("first"))}, QStringList());
    // The first walk has handed over a batch, which waits in the queue, and is held.
    QVERIFY(hold.held.tryAcquire(1, 60000));
    // Called while the first worker stands in the hook. The call requests the stop and returns
    // after the worker has left the hold, which the next check relies on.
    collector.collect({tree(QStringLiteral("second"))}, QStringList());
    QVERIFY(hold.sawStop);
    const bool ended = finished.wait(60000);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);
    // Gives anything still queued from the first collection a chance to arrive and spoil the
    // comparison.
    QCoreApplication::processEvents();
    // The batch already queued by the replaced walk must not show up: entries of the second folder
    // alone are accepted.
    QCOMPARE(paths(concatenated(batches)), paths(expected));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(expected.size()));
    QCOMPARE(progress.last().first().toInt(), int(expected.size()));
}

void TestFolderCollector::newCollectionFromTheBatchSlot_data()
{
    QTest::addColumn<int>("firstFiles");
    // The whole first walk in its last hand-over (batch and end together), and in several.
    QTest::addRow("one batch") << 3;
    QTest::addRow("several batches") << 3 * FolderCollector::BatchSize;
}

// A receiver that starts the next collection from its batch slot gets nothing more of the
// one that handed it the batch: no progress, no end.
void TestFolderCollector::newCollectionFromTheBatchSlot()
{
    // Calls collect() from inside the collector's own batch signal, so the collector is replaced
    // while it is still handing over results of the old walk.
    QFETCH(int, firstFiles);
    QVERIFY(makeWideTree(tree(QStringLiteral("first")), 1, firstFiles));
    QVERIFY(makeFile(tree(QStringLiteral("second/x.mp3"))));
    QVERIFY(makeFile(tree(QStringLiteral("second/y/z.mp3"))));
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    FolderCollector collector;
    QStringList seen;
    QList<int> ends;
    QList<int> counts;
    bool replaced = false;
    connect(&collector, &FolderCollector::batch, &collector, [&](const QVariantList& entries) {
        seen += paths(entries);
        // The second collection's batch comes through this slot too; without the flag, each batch
        // would start yet another collection.
        if (!replaced) {
            replaced = true;
            collector.collect({tree(QStringLiteral("second"))}, QStringList());
        }
    });
    connect(&collector, &FolderCollector::progress, &collector, [&](int count) { counts.append(count); });
    QSignalSpy finished(&collector, &FolderCollector::finished);
    connect(&collector, &FolderCollector::finished, &collector, [&](int count) { ends.append(count); });
    collector.collect({tree(QStringLiteral("first"))}, QStringList());
    const bool ended = finished.wait(60000);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);
    QCoreApplication::processEvents();
    QVERIFY(replaced);
    // What followed the first batch is the second collection alone.
    const qsizetype firstBatch = seen.size() - 2;
    // The second folder gives two entries, so whatever precedes the last two came from the first.
    // With 3 files there, seen has 5 paths and firstBatch is 3.
    QVERIFY(firstBatch > 0);
    // y/z.mp3 comes before x.mp3 because the walk goes into subfolders before it lists a folder's
    // own files.
    const QStringList second{tree(QStringLiteral("second/y/z.mp3")), tree(QStringLiteral("second/x.mp3"))};
    QCOMPARE(seen.mid(firstBatch), second);
    // One end and one count, both 2: the first collection delivered its batch, but neither the
    // progress nor the end belonging to it.
    QCOMPARE(ends, QList<int>{2});
    QCOMPARE(counts, QList<int>{2});
}

// While the receiving thread takes nothing, the walk hands over only so many batches and
// waits; once it takes them, the rest follows, all of it.
void TestFolderCollector::walkWaitsForTheReceiver()
{
    // Eight folders of BatchSize files need at least eight batches. That has to stay above
    // BatchesAhead, or the walk could finish without ever having to wait.
    QVERIFY(makeWideTree(tree(QStringLiteral("w")), 8, FolderCollector::BatchSize));
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const QVariantList expected =
        m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("w"))}, QStringList());
    BatchHold hold;
    // The hook just counts here, so that the collector's own limit is what stops the walk.
    hold.holdAt = 0;
    HoldScope scope(&hold);
    FolderCollector collector;
    QSignalSpy batches(&collector, &FolderCollector::batch);
    QSignalSpy finished(&collector, &FolderCollector::finished);
    collector.collect({tree(QStringLiteral("w"))}, QStringList());
    // No events are processed here, so nothing is taken.
    QDeadlineTimer reached(30000);
    // Yields instead of using a Qt wait, which would process events, take batches from the queue
    // and so let the walk go on.
    while (hold.batches < FolderCollector::BatchesAhead && !reached.hasExpired())
        QThread::yieldCurrentThread();
    QCOMPARE(hold.batches.load(), FolderCollector::BatchesAhead);
    // Watches for another 300 ms whether the worker goes past the limit, ending early if the count
    // moves.
    QDeadlineTimer more(300);
    while (hold.batches == FolderCollector::BatchesAhead && !more.hasExpired())
        QThread::yieldCurrentThread();
    QCOMPARE(hold.batches.load(), FolderCollector::BatchesAhead);
    // This wait runs the event loop, which takes the queued batches and so lets the worker
    // continue to the end.
    const bool ended = finished.wait(60000);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);
    QCOMPARE(paths(concatenated(batches)), paths(expected));
    // Shows that the walk stopped at the limit with work left, not because it had run out of
    // files.
    QVERIFY(batches.size() > FolderCollector::BatchesAhead);
}

void TestFolderCollector::destructionMidWalkJoins()
{
    QVERIFY(makeWideTree(tree(QStringLiteral("w")), 4, FolderCollector::BatchSize));
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    BatchHold hold;
    HoldScope scope(&hold);
    // Parent of the collector and context of the slot. It outlives the deleted collector, so a
    // batch that got through late would still be counted; and if a check fails before the delete,
    // it takes the collector with it.
    QObject receiver;
    int arrived = 0;
    auto* collector = new FolderCollector(&receiver);
    connect(collector, &FolderCollector::batch, &receiver, [&arrived] { ++arrived; });
    collector->collect({tree(QStringLiteral("w"))}, strings({".mp3"}));
    // Blocks without processing events, so the first batch is still undelivered when the collector
    // is deleted.
    QVERIFY(hold.held.tryAcquire(1, 60000));
    delete collector;
    // The worker was stopped and waited for: it saw the stop and made no batch after it.
    QVERIFY(hold.sawStop);
    // The tree holds enough for at least four batches, so a count of 1 means that the walk really
    // broke off.
    QCOMPARE(hold.batches.load(), 1);
    // Delivers whatever is left in the queues before the check that nothing reached the receiver.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(arrived, 0);
}

void TestFolderCollector::workerRunsBelowInterface()
{
    QVERIFY(makeWideTree(tree(QStringLiteral("w")), 2, FolderCollector::BatchSize));
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    BatchHold hold;
    hold.holdAt = 0;
    HoldScope scope(&hold);
    FolderCollector collector;
    QSignalSpy finished(&collector, &FolderCollector::finished);
    collector.collect({tree(QStringLiteral("w"))}, QStringList());
    const bool ended = finished.wait(60000);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);
    const int interfaceNice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    // The worker has to be ten steps nicer than the main thread, up to the limit of 19: a main
    // thread at 0 expects 10, one at 12 expects 19.
    QCOMPARE(hold.nice.load(), std::min(interfaceNice + 10, 19));
}

void TestFolderCollector::sceneDocumentCreatesFolderCollector()
{
    QVERIFY(makeFile(tree(QStringLiteral("Music/a.mp3"))));
    QVERIFY(makeFile(tree(QStringLiteral("Music/notes.txt"))));
    QVERIFY(makeFile(tree(QStringLiteral("b.mp3"))));
    // The total starts at -1, so an end with 0 entries can be told from no end at all. The filter
    // leaves out notes.txt, hence the 2 waited for below.
    const QByteArray document =
        "import bb.cascades 1.0\n"
        "import app.lib 1.0\n"
        "Page {\n"
        "    property var names: []\n"
        "    property int total: -1\n"
        "    FolderCollector {\n"
        "        id: collector\n"
        "        onBatch: (entries) => { for (const e of entries) names = names.concat([e.name]) }\n"
        "        onFinished: (count) => { total = count }\n"
        "    }\n"
        "    Component.onCompleted: collector.collect([\"" +
        tree().toUtf8() +
        "\"], [\".mp3\"])\n"
        "}\n";
    // A sandbox of its own: the engine keeps what it found, or missed, at a document's address.
    TestSandbox sandbox;
    // Written before the application object is created, because the scene is expected to be there
    // as soon as its constructor returns.
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), document));
    // The shared object makes way for one that loads this document.
    delete m_ui;
    m_ui = new ApplicationUI(theApp());
    QPointer<bb::cascades::AbstractPane> root = theApp()->scene();
    QVERIFY(root);
    QTRY_COMPARE_WITH_TIMEOUT(root->property("total").toInt(), 2, 30000);
    QCOMPARE(root->property("names").toStringList(), strings({"a.mp3", "b.mp3"}));
    // Deleted while the local sandbox still exists, then cleared so that cleanupTestCase() does
    // not delete it again.
    delete m_ui;
    m_ui = nullptr;
}

// Both columns are relative to the tree; an empty canonical path means that an empty string is
// expected.
void TestFolderCollector::canonicalPath_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("canonical");

    QTest::newRow("folder") << "m"
                            << "m";
    QTest::newRow("file") << "m/b/c.mp3"
                          << "m/b/c.mp3";
    QTest::newRow("dots") << "m/b/../b/./c.mp3"
                          << "m/b/c.mp3";
    QTest::newRow("folder through a link") << "via/b"
                                           << "m/b";
    QTest::newRow("file through a link") << "via/b/c.mp3"
                                         << "m/b/c.mp3";
    QTest::newRow("linked file") << "m/alias.mp3"
                                 << "m/b/c.mp3";
    QTest::newRow("missing") << "m/gone.mp3"
                             << "";
    QTest::newRow("broken link") << "m/dangling"
                                 << "";
}

// What the player compares its rows with: the path with its links resolved, or nothing.
void TestFolderCollector::canonicalPath()
{
    QFETCH(QString, given);
    QFETCH(QString, canonical);
    QVERIFY(makeFile(tree(QStringLiteral("m/b/c.mp3"))));
    QVERIFY(QFile::link(tree(QStringLiteral("m")), tree(QStringLiteral("via"))));
    QVERIFY(QFile::link(tree(QStringLiteral("m/b/c.mp3")), tree(QStringLiteral("m/alias.mp3"))));
    // The target m/nothing is not created, which is what makes this link broken.
    QVERIFY(QFile::link(tree(QStringLiteral("m/nothing")), tree(QStringLiteral("m/dangling"))));
    // The temporary folder may itself lie behind a link, so the expected paths start from its
    // canonical form. For example, via/b/c.mp3 has to give this root followed by /m/b/c.mp3.
    const QString root = QFileInfo(tree()).canonicalFilePath();
    FolderCollector collector;
    QCOMPARE(collector.canonicalPath(tree(given)),
             canonical.isEmpty() ? QString() : root + QLatin1Char('/') + canonical);
    // Asked for directly, since tree() turns an empty name into the root folder.
    QCOMPARE(collector.canonicalPath(QString()), QString());
}

VINDREL_TEST_MAIN(TestFolderCollector)
#include "tst_foldercollector.moc"

void TestFolderCollector::tracksAreLabelledFromTheCache_data()
{
    // Selects what the collector is given: the real file, no path, a path with no file, or a file
    // with other contents. Uncached means that the lookup worked but found no matching entry;
    // NotLookedUp means that there was no cache to ask.
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("cached");
    // How the cached stamp of a/1.mp3 differs from the file's.
    QTest::addColumn<qint64>("sizeOff");
    QTest::addColumn<qint64>("mtimeOff");
    QTest::addColumn<qint64>("ctimeOff");
    QTest::addColumn<bool>("withoutCtime");
    QTest::addColumn<int>("expected");
    const int cached = CollectedFile::Cached;
    const int uncached = CollectedFile::Uncached;
    const int notLookedUp = CollectedFile::NotLookedUp;
    QTest::addRow("unchanged since cached") << "open" << true << 0LL << 0LL << 0LL << false << cached;
    QTest::addRow("size differs") << "open" << true << 1LL << 0LL << 0LL << false << uncached;
    QTest::addRow("modification time differs") << "open" << true << 0LL << 1LL << 0LL << false << uncached;
    // A tag editor can keep the size and put the modification time back, but the system still
    // moves the change time, so that alone has to make the entry stale.
    QTest::addRow("retagged, size and modification time kept")
        << "open" << true << 0LL << 0LL << 1LL << false << uncached;
    // Such entries carry -1 as change time, which does not match the file's, so they count as
    // stale although size and modification time agree.
    QTest::addRow("cached before change times were kept")
        << "open" << true << 0LL << 0LL << 0LL << true << uncached;
    QTest::addRow("not in the cache") << "open" << false << 0LL << 0LL << 0LL << false << uncached;
    QTest::addRow("no cache given") << "none" << true << 0LL << 0LL << 0LL << false << notLookedUp;
    QTest::addRow("database file not there")
        << "missing" << true << 0LL << 0LL << 0LL << false << notLookedUp;
    QTest::addRow("not a database") << "garbage" << true << 0LL << 0LL << 0LL << false << notLookedUp;
}

// The player's collection looks each file up in the tag cache on the worker, through a
// connection of its own beside the list's (which stays open and writing): labels only for a
// file whose size, modification and change time are those cached; a cache it cannot read
// leaves the files to be looked up by the list itself.
void TestFolderCollector::tracksAreLabelledFromTheCache()
{
    QFETCH(QString, database);
    QFETCH(bool, cached);
    QFETCH(qint64, sizeOff);
    QFETCH(qint64, mtimeOff);
    QFETCH(qint64, ctimeOff);
    QFETCH(bool, withoutCtime);
    QFETCH(int, expected);
    const QStringList files{tree(QStringLiteral("music/a/1.mp3")), tree(QStringLiteral("music/a/2.mp3")),
                            tree(QStringLiteral("music/b/3.mp3"))};
    // The contents are written before any stamp is taken, as a later write would change the times.
    // Each file has 19 bytes, so a size offset of 1 caches 20 and no longer matches.
    for (const QString& path : files) {
        QVERIFY(makeFile(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("ID3 and some frames") > 0);
    }
    const QString dbFile = tree(QStringLiteral("data/library.db"));
    QVERIFY(QDir().mkpath(tree(QStringLiteral("data"))));
    LibraryDatabase db(dbFile);
    QCOMPARE(db.open(), LibraryDatabase::Opened::Fresh);
    // a/1.mp3 as the row asks, b/3.mp3 as it is: another folder's query.
    QVector<LibraryDatabase::Change> changes;
    // Takes the file's real stamp, shifts it by the given offsets and queues a change; nothing
    // reaches the database before apply(). A failing QVERIFY in here returns from the lambda
    // alone.
    const auto cache = [&](const QString& path, const QString& title, qint64 size, qint64 mtime,
                           qint64 ctime) {
        LibraryDatabase::Stamp stamp;
        QVERIFY(LibraryDatabase::stampOf(path, &stamp));
        LibraryDatabase::Change change;
        change.kind = LibraryDatabase::Change::CacheTags;
        change.row.path = path;
        change.row.labels.title = title;
        change.row.resolved = true;
        change.size = stamp.size + size;
        change.mtime = stamp.mtime + mtime;
        // A negative argument is not an offset: it stores -1, for an entry without a change time.
        change.ctime = ctime < 0 ? -1 : stamp.ctime + ctime;
        changes.append(change);
    };
    if (cached)
        cache(files.at(0), QStringLiteral("One"), sizeOff, mtimeOff, withoutCtime ? -1 : ctimeOff);
    cache(files.at(2), QStringLiteral("Three"), 0, 0, 0);
    QVERIFY(db.apply(changes));
    // Just the path handed to the collector varies. The database opened above stays as it is, with
    // its entries written, in every row.
    QString given = dbFile;
    if (database == QLatin1String("none")) {
        given.clear();
    } else if (database == QLatin1String("missing")) {
        given = tree(QStringLiteral("data/gone.db"));
    } else if (database == QLatin1String("garbage")) {
        given = tree(QStringLiteral("data/garbage.db"));
        QFile garbage(given);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        QVERIFY(garbage.write(QByteArray(8192, 'x')) > 0);
    }

    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    FolderCollector collector;
    QSignalSpy tracks(&collector, &FolderCollector::tracks);
    QSignalSpy batches(&collector, &FolderCollector::batch);
    QSignalSpy finished(&collector, &FolderCollector::finished);
    collector.collectTracks({tree(QStringLiteral("music"))}, {QStringLiteral(".mp3")}, given);
    const bool ended = finished.wait(60000);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(ended);
    // This collection reports through tracks instead of batch.
    QCOMPARE(batches.size(), 0);
    QVector<CollectedFile> found;
    for (const QList<QVariant>& call : std::as_const(tracks))
        found += call.first().value<QVector<CollectedFile>>();
    QCOMPARE(found.size(), files.size());
    // Paths come back canonical and in the order of files: folder a before b, and by name within
    // a.
    for (qsizetype i = 0; i < files.size(); ++i)
        QCOMPARE(found.at(i).path, QFileInfo(files.at(i)).canonicalFilePath());

    // The row's expectation concerns the first file alone. The other two show that a stale entry
    // beside them changes nothing: 2.mp3 has no entry, and b/3.mp3 matches whenever the cache can
    // be read.
    QCOMPARE(int(found.at(0).state), expected);
    // A stale entry must not lend its title: the cache holds "One" in those rows too, but the
    // label has to stay empty.
    QCOMPARE(found.at(0).labels.title, expected == CollectedFile::Cached ? QStringLiteral("One") : QString());
    // Not cached at all.
    QCOMPARE(int(found.at(1).state), database == QLatin1String("open") ? int(CollectedFile::Uncached)
                                                                       : int(CollectedFile::NotLookedUp));
    QCOMPARE(found.at(1).labels.title, QString());
    const bool readable = database == QLatin1String("open");
    QCOMPARE(int(found.at(2).state), readable ? int(CollectedFile::Cached) : int(CollectedFile::NotLookedUp));
    QCOMPARE(found.at(2).labels.title, readable ? QStringLiteral("Three") : QString());
}
