// The background name search: hits and their order, stopping, replacing and destroying
// searches mid-walk, and the scene type.
#include "applicationui.h"
#include "filetree.h"
#include "findfile.h"
#include "findfilethread.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/AbstractPane>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QStringList hitField(const QSignalSpy& spy, const char* key)
{
    QStringList result;
    for (const QList<QVariant>& call : spy)
        result.append(call.at(0).toMap().value(QLatin1String(key)).toString());
    return result;
}

// The worker of the object's latest search, if any.
QThread* worker(const FindFile& finder)
{
    return finder.findChild<QThread*>();
}

// Waits until the latest search has walked to its end and its queued hits have arrived.
bool finishSearch(const FindFile& finder)
{
    QThread* thread = worker(finder);
    if (!thread)
        return false;
    if (!thread->wait(120000))
        return false;
    QCoreApplication::sendPostedEvents(const_cast<FindFile*>(&finder));
    return true;
}

// A tree of `folders` folders holding `files` files each, for walks that take a while.
bool makeWideTree(const QString& root, int folders, int files)
{
    for (int folder = 0; folder < folders; ++folder) {
        for (int file = 0; file < files; ++file) {
            if (!makeFile(QStringLiteral("%1/f%2/t%3.mp3").arg(root).arg(folder, 3, 10, QLatin1Char('0')).arg(file)))
                return false;
        }
    }
    return true;
}

QStringList fullSearch(const QString& root, const QString& text)
{
    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    finder.search(root, text);
    return finishSearch(finder) ? hitField(spy, "path") : QStringList{QStringLiteral("<search did not end>")};
}

// Switches the debug output off while it lives: the long walks would drown the test log.
class QuietDebug
{
public:
    QuietDebug() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    ~QuietDebug() { QLoggingCategory::setFilterRules(QString()); }
};

// Holds a walk right after its n-th folder listing until the worker is asked to stop or the
// test lets it go; a stop that never comes ends the hold after ten seconds.
struct WalkHold
{
    int holdAt = 0;
    std::atomic<int> listings{0};
    std::atomic<int> emitted{0};
    std::atomic<int> tid{0};
    std::atomic<bool> let{false};
    QSemaphore held;

    static WalkHold* current;
    static void hook(FindFileThread* worker)
    {
        WalkHold* hold = current;
        if (!hold)
            return;
        const int listing = ++hold->listings;
        // Hits are counted on the worker's own thread, connected there before its first hit.
        if (listing == 1)
            QObject::connect(worker, &FindFileThread::fileFound, worker, [hold] { ++hold->emitted; }, Qt::DirectConnection);
        if (listing != hold->holdAt)
            return;
        hold->tid = int(::gettid());
        hold->held.release();
        QDeadlineTimer deadline(10000);
        while (!worker->stopRequested() && !hold->let && !deadline.hasExpired())
            QThread::yieldCurrentThread();
    }
};
WalkHold* WalkHold::current = nullptr;

// Installs a hold for the lifetime of the object.
class HoldScope
{
public:
    explicit HoldScope(WalkHold* hold)
    {
        WalkHold::current = hold;
        FindFileThread::setListingHook(&WalkHold::hook);
    }
    ~HoldScope()
    {
        FindFileThread::setListingHook(nullptr);
        WalkHold::current = nullptr;
    }
};

// The nice value of one thread of this process, from the kernel's own record of it.
int niceOfThread(int tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces and parentheses; the fields after its last ")" start
    // with the state (field 3), so the nice value (field 19) is the 17th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields.at(16).toInt() : -100;
}

} // namespace

class TestFindFileSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void musExample();
    void emptyTextReportsEverythingInWalkOrder();
    void rootNeverReported();
    void hiddenEntriesNeitherReportedNorSearched();
    void missingRootReportsNothing();
    void loopThroughLinkEnds();
    void replacementMidWalk();
    void destructionMidWalk_data();
    void destructionMidWalk();
    void thousandReplacementsInARow();
    void noHitAfterStop_data();
    void noHitAfterStop();
    void workerRunsBelowInterface();
    void pseudoFileSystemsNotSearched();
    void sceneDocumentCreatesFindFile();

private:
    QTemporaryDir* m_tree = nullptr;
    QString tree(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? m_tree->path() : m_tree->filePath(relative);
    }
};

void TestFindFileSearch::init()
{
    m_tree = new QTemporaryDir;
    QVERIFY(m_tree->isValid());
}

void TestFindFileSearch::cleanup()
{
    delete m_tree;
    m_tree = nullptr;
}

void TestFindFileSearch::musExample()
{
    QVERIFY(makeFile(tree(QStringLiteral("real/Music/music.txt"))));
    QVERIFY(makeFile(tree(QStringLiteral("real/Music/Other.mp3"))));
    QVERIFY(makeFile(tree(QStringLiteral("real/amuse.ogg"))));
    // Searched through a link: hits keep the path as walked, not the canonical one.
    QVERIFY(QFile::link(tree(QStringLiteral("real")), tree(QStringLiteral("via"))));
    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    finder.search(tree(QStringLiteral("via")), QStringLiteral("MUS"));
    QVERIFY(finishSearch(finder));
    QCOMPARE(hitField(spy, "name"), strings({"Music", "music.txt", "amuse.ogg"}));
    QCOMPARE(hitField(spy, "type"), strings({"dir", "file", "file"}));
    QCOMPARE(hitField(spy, "path"), (QStringList{tree(QStringLiteral("via/Music")), tree(QStringLiteral("via/Music/music.txt")),
                                                 tree(QStringLiteral("via/amuse.ogg"))}));
    QCOMPARE(spy.first().first().toMap().keys(), strings({"name", "path", "type"}));
}

void TestFindFileSearch::emptyTextReportsEverythingInWalkOrder()
{
    for (const char* file : {"b/x.txt", "b/c/y.mp3", "a.txt"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    QVERIFY(QDir().mkpath(tree(QStringLiteral("Z"))));
    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    finder.search(tree(), QString());
    QVERIFY(finishSearch(finder));
    QCOMPARE(hitField(spy, "name"), strings({"Z", "b", "c", "y.mp3", "x.txt", "a.txt"}));
}

void TestFindFileSearch::rootNeverReported()
{
    QVERIFY(makeFile(tree(QStringLiteral("match/match.txt"))));
    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    finder.search(tree(QStringLiteral("match")), QStringLiteral("match"));
    QVERIFY(finishSearch(finder));
    QCOMPARE(hitField(spy, "name"), strings({"match.txt"}));
}

void TestFindFileSearch::hiddenEntriesNeitherReportedNorSearched()
{
    QVERIFY(makeFile(tree(QStringLiteral(".hit/hit.txt"))));
    QVERIFY(makeFile(tree(QStringLiteral(".hit.txt"))));
    QVERIFY(makeFile(tree(QStringLiteral("seen/hit.mp3"))));
    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    finder.search(tree(), QStringLiteral("HIT"));
    QVERIFY(finishSearch(finder));
    QCOMPARE(hitField(spy, "path"), QStringList{tree(QStringLiteral("seen/hit.mp3"))});
}

void TestFindFileSearch::missingRootReportsNothing()
{
    QVERIFY(makeFile(tree(QStringLiteral("file.txt"))));
    for (const QString& root : {tree(QStringLiteral("missing")), tree(QStringLiteral("file.txt")), QString()}) {
        FindFile finder;
        QSignalSpy spy(&finder, &FindFile::fileFound);
        finder.search(root, QString());
        QVERIFY(finishSearch(finder));
        QCOMPARE(spy.size(), 0);
    }
}

void TestFindFileSearch::loopThroughLinkEnds()
{
    QVERIFY(makeFile(tree(QStringLiteral("m/sub/s.txt"))));
    QVERIFY(QFile::link(tree(QStringLiteral("m")), tree(QStringLiteral("m/sub/back"))));
    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    finder.search(tree(QStringLiteral("m")), QString());
    QVERIFY2(finishSearch(finder), "the walk did not end");
    // The link is an entry like any other; it is only not descended into.
    QCOMPARE(hitField(spy, "name"), strings({"sub", "back", "s.txt"}));
}

void TestFindFileSearch::replacementMidWalk()
{
    QuietDebug quiet;
    QVERIFY(makeWideTree(tree(), 200, 40));
    const QStringList first = fullSearch(tree(), QString());
    const QStringList second = fullSearch(tree(), QStringLiteral("t1"));
    QCOMPARE(first.size(), 200 + 200 * 40);
    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    finder.search(tree(), QString());
    QVERIFY(spy.wait(60000)); // returns with the first hit, while the walk goes on
    finder.search(tree(), QStringLiteral("t1"));
    QVERIFY(finishSearch(finder));
    const QStringList hits = hitField(spy, "path");
    // Whatever the first search had queued (all of it, should it have been quicker than
    // us), then exactly the second search.
    const qsizetype early = hits.size() - second.size();
    QVERIFY(early >= 1 && early <= first.size());
    QCOMPARE(hits.mid(0, early), first.mid(0, early));
    QCOMPARE(hits.mid(early), second);
    QCOMPARE(finder.findChildren<QThread*>().size(), 1);
}

void TestFindFileSearch::destructionMidWalk_data()
{
    QTest::addColumn<bool>("afterFirstHit");
    QTest::addRow("at once") << false;
    QTest::addRow("after the first hit") << true;
}

void TestFindFileSearch::destructionMidWalk()
{
    QFETCH(bool, afterFirstHit);
    QuietDebug quiet;
    QVERIFY(makeWideTree(tree(), 100, 40));
    auto* finder = new FindFile;
    QSignalSpy spy(finder, &FindFile::fileFound);
    finder->search(tree(), QString());
    QPointer<QThread> thread = worker(*finder);
    QVERIFY(thread);
    if (afterFirstHit)
        QTRY_VERIFY_WITH_TIMEOUT(!spy.isEmpty(), 60000);
    QVERIFY(thread->isRunning() || afterFirstHit);
    delete finder; // stops and awaits the walk; the thread object goes with it
    QVERIFY(thread.isNull());
}

void TestFindFileSearch::thousandReplacementsInARow()
{
    QuietDebug quiet;
    QVERIFY(makeWideTree(tree(), 50, 20));
    QStringList texts;
    for (int i = 0; i < 10; ++i)
        texts.append(QStringLiteral("t%1").arg(i));
    QHash<QString, QStringList> expected;
    for (const QString& text : texts)
        expected.insert(text, fullSearch(tree(), text));

    FindFile finder;
    QSignalSpy spy(&finder, &FindFile::fileFound);
    QList<QPointer<QThread>> workers;
    for (int round = 0; round < 1000; ++round) {
        finder.search(tree(), texts.at(round % texts.size()));
        workers.append(QPointer<QThread>(worker(finder)));
        if (round % 100 == 0)
            QCoreApplication::processEvents(); // let some replaced searches' hits arrive
    }
    const QString last = texts.at(999 % texts.size());
    QVERIFY(finishSearch(finder));
    // Every replaced worker is gone, none left running; one remains, finished.
    for (qsizetype i = 0; i + 1 < workers.size(); ++i)
        QVERIFY(workers.at(i).isNull());
    QVERIFY(workers.last() && workers.last()->isFinished());
    const QStringList hits = hitField(spy, "path");
    const QStringList& tail = expected.value(last);
    QVERIFY(!tail.isEmpty());
    QVERIFY(hits.size() >= tail.size());
    QCOMPARE(hits.mid(hits.size() - tail.size()), tail);
}

void TestFindFileSearch::noHitAfterStop_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addRow("replaced") << true;
    QTest::addRow("destroyed") << false;
}

void TestFindFileSearch::noHitAfterStop()
{
    QFETCH(bool, replace);
    for (const char* file : {"a/1.mp3", "a/2.mp3", "b/3.mp3"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    WalkHold hold;
    hold.holdAt = 2; // the listing of "a", after the hit for "a" itself
    HoldScope scope(&hold);
    auto* finder = new FindFile;
    QSignalSpy spy(finder, &FindFile::fileFound);
    finder->search(tree(), QString());
    QVERIFY(hold.held.tryAcquire(1, 60000));
    const int atHold = hold.emitted;
    QCOMPARE(atHold, 1); // the hit for "a"
    // Sets the stop request and waits; the hold sees the request and lets the walk go on.
    if (replace)
        finder->search(tree(), QStringLiteral("no such name"));
    else
        delete finder;
    QCOMPARE(hold.emitted.load(), atHold);
    if (replace) {
        QVERIFY(finishSearch(*finder));
        QCOMPARE(hitField(spy, "name"), strings({"a"}));
        delete finder;
    }
}

void TestFindFileSearch::workerRunsBelowInterface()
{
    QVERIFY(makeFile(tree(QStringLiteral("a/1.mp3"))));
    const int ownNice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    if (ownNice >= 19)
        QSKIP("the test already runs at the lowest priority");
    WalkHold hold;
    hold.holdAt = 1;
    HoldScope scope(&hold);
    FindFile finder;
    finder.search(tree(), QString());
    QVERIFY(hold.held.tryAcquire(1, 60000));
    const int workerNice = niceOfThread(hold.tid);
    hold.let = true;
    QVERIFY(finishSearch(finder));
    QCOMPARE(niceOfThread(int(::gettid())), ownNice);
    QVERIFY2(workerNice > ownNice,
             qPrintable(QStringLiteral("worker at nice %1, interface at %2").arg(workerNice).arg(ownNice)));
}

void TestFindFileSearch::pseudoFileSystemsNotSearched()
{
    // A link to /proc leads to every process's root, that is back to "/".
    QVERIFY(makeFile(tree(QStringLiteral("music/a.mp3"))));
    QVERIFY(QFile::link(QStringLiteral("/proc"), tree(QStringLiteral("music/proc"))));
    QVERIFY(QFile::link(QStringLiteral("/sys"), tree(QStringLiteral("music/sys"))));
    QCOMPARE(fullSearch(tree(QStringLiteral("music")), QString()),
             (QStringList{tree(QStringLiteral("music/proc")), tree(QStringLiteral("music/sys")),
                          tree(QStringLiteral("music/a.mp3"))}));
    // Named as the root it is listed, but nothing below it is entered.
    const QStringList tasks = fullSearch(QStringLiteral("/proc/self/task"), QString());
    QVERIFY(!tasks.isEmpty());
    for (const QString& hit : tasks)
        QVERIFY2(hit.count(QLatin1Char('/')) == 4, qPrintable(hit));
}

void TestFindFileSearch::sceneDocumentCreatesFindFile()
{
    QVERIFY(makeFile(tree(QStringLiteral("Music/music.txt"))));
    QVERIFY(makeFile(tree(QStringLiteral("amuse.ogg"))));
    TestSandbox sandbox;
    const QByteArray document = "import bb.cascades 1.0\n"
                                "import app.lib 1.0\n"
                                "Page {\n"
                                "    property var names: []\n"
                                "    FindFile {\n"
                                "        id: finder\n"
                                "        onFileFound: (file_info) => { names = names.concat([file_info.name]) }\n"
                                "    }\n"
                                "    Component.onCompleted: finder.search(\""
                                + tree().toUtf8() + "\", \"mus\")\n"
                                                    "}\n";
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), document));
    auto* ui = new ApplicationUI(theApp());
    QPointer<bb::cascades::AbstractPane> root = theApp()->scene();
    QVERIFY(root);
    QTRY_COMPARE_WITH_TIMEOUT(root->property("names").toStringList(), strings({"Music", "music.txt", "amuse.ogg"}),
                              30000);
    delete ui;
}

VINDREL_TEST_MAIN(TestFindFileSearch)
#include "tst_findfile_search.moc"
