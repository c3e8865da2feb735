// The background name search: hits and their order, stopping, replacing and destroying
// searches mid-walk, and the scene type.
#include "applicationui.h"
#include "filetree.h"
#include "findfile.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/AbstractPane>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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
