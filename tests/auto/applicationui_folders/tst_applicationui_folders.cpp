// The scene bridge's folder services: one-folder listings by path segments, the existence
// test, and the depth-first collection of matching files.
#include "applicationui.h"
#include "filetree.h"
#include "findfile.h"
#include "logcapture.h"
#include "testmain.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the value of one key from every map, in list order. A map without the key gives an empty
// string, so the result is as long as the list and a missing entry shows up in the comparison.
QStringList field(const QVariantList& list, const char* key)
{
    QStringList result;
    for (const QVariant& item : list)
        result.append(item.toMap().value(QLatin1String(key)).toString());
    return result;
}

// The path of a folder as the scene spells it.
QStringList segments(const QString& absolutePath)
{
    // "/a/b" becomes {"a", "b"}: the empty part before the leading slash is dropped. For "/"
    // nothing is left, which is the empty list that stands for the root.
    return absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Sorts each run of listing entry lines: they come in the file system's order.
QStringList withEntryRunsSorted(QStringList lines)
{
    const QString mark = QStringLiteral("###############");
    // Only neighbouring entry lines are sorted; the others keep their places. With a header, "d",
    // "b" and a closing line, the header makes an empty run and i moves from 0 to 1, the run 1 to
    // 3 is sorted, and i goes on at 3.
    for (qsizetype i = 0; i < lines.size();) {
        qsizetype end = i;
        while (end < lines.size() && lines.at(end).startsWith(mark))
            ++end;
        std::sort(lines.begin() + i, lines.begin() + end);
        // An empty run has end equal to i, so the step of one is what keeps the loop from standing
        // still at a line without the mark.
        i = end > i ? end : i + 1;
    }
    return lines;
}

// The file system type of the mount at mountPoint, from the process's mount table.
QByteArray mountType(const QString& mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields before the lone "-" varies from line to line, so the type
        // is found by its place after the dash and not by a fixed index. The mount point, in
        // contrast, is always the field at index 4.
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() > 4 && fields.at(4) == QFile::encodeName(mountPoint) && dash > 0 &&
            dash + 1 < fields.size())
            return fields.at(dash + 1);
    }
    // An unreadable table or a folder that is no mount point gives an empty type, which compares
    // unequal to every name.
    return {};
}

} // namespace

// One sandbox and one bridge serve all tests, while init() and cleanup() give every test a new,
// empty folder tree. Tests build files and links in that tree, ask the bridge for a listing or a
// collection, and compare names, paths or log lines. Walks that might not end run in a thread of
// their own.
class TestApplicationUiFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void getDirContentBySegments();
    void oneArgumentFormTakesEveryFile();
    void rootForEmptySegmentList();
    void dirExistsBySegments();
    void collectionOrder();
    void fileNamedInPathListUnfiltered();
    void linkedFileCollectedUnderTargetPath();
    void pathListCases_data();
    void pathListCases();
    void symbolicLinkLoopEnds();
    void linksToTheSameFolderAreNotALoop();
    void exactLogLinesOfOneWalk();
    void veryDeepTree();
    void unreadableFolderContributesNothing();
    void pseudoFileSystemsNotEntered_data();
    void pseudoFileSystemsNotEntered();
    void pseudoFolderNamedByTheCaller();
    void specialFilesAndOddNames();

private:
    TestSandbox* m_sandbox = nullptr;
    ApplicationUI* m_ui = nullptr;
    // Exists only between init() and cleanup(), so tree() may be called only there.
    QTemporaryDir* m_tree = nullptr;
    // Gives an absolute path in the current test's tree without creating anything; an empty
    // argument gives the top of the tree itself.
    QString tree(const QString& relative = QString()) const
    {
        return relative.isEmpty() ? m_tree->path() : m_tree->filePath(relative);
    }
};

void TestApplicationUiFolders::initTestCase()
{
    m_sandbox = new TestSandbox;
    QVERIFY(m_sandbox->isValid());
    m_ui = new ApplicationUI(theApp());
}

void TestApplicationUiFolders::cleanupTestCase()
{
    // Reverse order of creation: the bridge goes while the sandbox it was built in still exists.
    delete m_ui;
    delete m_sandbox;
}

void TestApplicationUiFolders::init()
{
    m_tree = new QTemporaryDir;
    QVERIFY(m_tree->isValid());
    // Canonical paths must compare equal to what we build here.
    QCOMPARE(QFileInfo(m_tree->path()).canonicalFilePath(), m_tree->path());
}

void TestApplicationUiFolders::cleanup()
{
    // Deleting the object also removes the folder with its content, so tests must leave it in a
    // state that can be removed.
    delete m_tree;
    m_tree = nullptr;
}

void TestApplicationUiFolders::getDirContentBySegments()
{
    QVERIFY(QDir().mkpath(tree(QStringLiteral("Zed"))) && QDir().mkpath(tree(QStringLiteral("A"))));
    QVERIFY(makeFile(tree(QStringLiteral("b.mp3"))) && makeFile(tree(QStringLiteral("B.mp3"))));
    QVERIFY(makeFile(tree(QStringLiteral("c.txt"))));
    // The filter is in capitals and the files are not: filters ignore case. c.txt fits no filter
    // and is left out, while folders are listed whatever the filter says.
    const QVariantList list = m_ui->getDirContent(segments(tree()), {QStringLiteral(".MP3")});
    // Folders come first, then files, each group sorted on its own with capitals before small
    // letters: "A", "Zed", then "B.mp3", "b.mp3".
    QCOMPARE(field(list, "name"), strings({"A", "Zed", "B.mp3", "b.mp3"}));
    QCOMPARE(field(list, "type"), strings({"dir", "dir", "file", "file"}));
    QCOMPARE(field(list, "path").first(), tree(QStringLiteral("A")));
    QCOMPARE(list.first().toMap().keys(), strings({"name", "path", "type"}));
}

void TestApplicationUiFolders::oneArgumentFormTakesEveryFile()
{
    QVERIFY(makeFile(tree(QStringLiteral("a.mp3"))) && makeFile(tree(QStringLiteral("b.txt"))));
    // As the scene calls it: the one-argument form of the invokable method.
    QVariantList list;
    // Calling by name goes through the meta-object, where a default argument shows up as a second,
    // shorter form of the method. A direct C++ call would not prove that this form can be reached
    // from the scene.
    QVERIFY(QMetaObject::invokeMethod(m_ui, "getDirContent", Q_RETURN_ARG(QVariantList, list),
                                      Q_ARG(QStringList, segments(tree()))));
    QCOMPARE(field(list, "name"), strings({"a.mp3", "b.txt"}));
}

void TestApplicationUiFolders::rootForEmptySegmentList()
{
    QVariantList expected;
    // Asking FindFile for "/" directly gives the expected list, so the test depends on no
    // particular content of the machine's root folder.
    for (const FindFile::FileInfo& entry : FindFile::getDirContent(QStringLiteral("/"), {}))
        expected.append(entry.toVariant());
    // Two empty lists would compare equal and prove nothing.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(m_ui->getDirContent({}), expected);
    // Started after the listings, so that only the line of the existence test is captured; the
    // line shows that the empty list was turned into "/".
    LogCapture log;
    QVERIFY(m_ui->dirExists({}));
    QCOMPARE(log.lines(), strings({"static bool FindFile::dirExists(const QString&) \"/\" return: true"}));
}

void TestApplicationUiFolders::dirExistsBySegments()
{
    QVERIFY(makeFile(tree(QStringLiteral("folder/file.mp3"))));
    QVERIFY(m_ui->dirExists(segments(tree(QStringLiteral("folder")))));
    // The path exists, but it is a file: only a folder gives true.
    QVERIFY(!m_ui->dirExists(segments(tree(QStringLiteral("folder/file.mp3")))));
    QVERIFY(!m_ui->dirExists(segments(tree(QStringLiteral("missing")))));
}

void TestApplicationUiFolders::collectionOrder()
{
    for (const char* file : {"m/B/x.mp3", "m/a/y.mp3", "m/a/note.txt", "m/z.mp3", "m/A.MP3"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    const QVariantList list = m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("m"))}, {QStringLiteral(".mp3")});
    QCOMPARE(field(list, "name"), strings({"x.mp3", "y.mp3", "A.MP3", "z.mp3"}));
    QCOMPARE(field(list, "type"), strings({"file", "file", "file", "file"}));
    QCOMPARE(field(list, "path"), (QStringList{tree(QStringLiteral("m/B/x.mp3")), tree(QStringLiteral("m/a/y.mp3")),
                                               tree(QStringLiteral("m/A.MP3")), tree(QStringLiteral("m/z.mp3"))}));
}

void TestApplicationUiFolders::fileNamedInPathListUnfiltered()
{
    QVERIFY(makeFile(tree(QStringLiteral("real/notes.txt"))));
    QVERIFY(QFile::link(tree(QStringLiteral("real/notes.txt")), tree(QStringLiteral("alias.txt"))));
    const QVariantList list = m_ui->fetchFilesRecursively(
        {tree(QStringLiteral("real/notes.txt")), tree(QStringLiteral("alias.txt"))}, {QStringLiteral(".mp3")});
    QCOMPARE(field(list, "name"), strings({"notes.txt", "alias.txt"}));
    // The link keeps its own name but gets the path of its target, so both entries have the same
    // path.
    QCOMPARE(field(list, "path"), QStringList(2, tree(QStringLiteral("real/notes.txt"))));
}

void TestApplicationUiFolders::linkedFileCollectedUnderTargetPath()
{
    QVERIFY(makeFile(tree(QStringLiteral("store/deep/song.mp3"))));
    QVERIFY(QDir().mkpath(tree(QStringLiteral("list"))));
    QVERIFY(QFile::link(tree(QStringLiteral("store/deep/song.mp3")), tree(QStringLiteral("list/link.mp3"))));
    QVERIFY(QFile::link(tree(QStringLiteral("store/deep")), tree(QStringLiteral("list/linkdir"))));
    const QVariantList list = m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("list"))}, {QStringLiteral(".mp3")});
    // linkdir is a folder to the walk and so comes first, giving song.mp3; link.mp3 follows as a
    // file. Both lead to the same file, and it is collected twice.
    QCOMPARE(field(list, "name"), strings({"song.mp3", "link.mp3"}));
    QCOMPARE(field(list, "path"), QStringList(2, tree(QStringLiteral("store/deep/song.mp3"))));
    // The listing of the same folder keeps the links' own paths.
    const QVariantList listing = m_ui->getDirContent(segments(tree(QStringLiteral("list"))));
    QCOMPARE(field(listing, "path"),
             (QStringList{tree(QStringLiteral("list/linkdir")), tree(QStringLiteral("list/link.mp3"))}));
}

// The paths are relative to the test's tree and are made absolute in pathListCases().
void TestApplicationUiFolders::pathListCases_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("empty path list") << QStringList() << QStringList();
    // The paths are handled one after the other without removing duplicates, so a folder named
    // twice gives its files twice.
    QTest::addRow("same folder twice") << strings({"one", "one"}) << strings({"1a.mp3", "1b.mp3", "1a.mp3", "1b.mp3"});
    QTest::addRow("missing path between two folders")
        << strings({"one", "missing", "two"}) << strings({"1a.mp3", "1b.mp3", "s.mp3", "2.mp3"});
    // The first path gives s.mp3 from the sub-folder and then 2.mp3; the second path walks the
    // sub-folder again and adds s.mp3 once more.
    QTest::addRow("folder with its sub-folder") << strings({"two", "two/sub"}) << strings({"s.mp3", "2.mp3", "s.mp3"});
    // An empty path contributes nothing; it is taken neither as the root nor as the current
    // folder.
    QTest::addRow("empty path") << strings({""}) << QStringList();
}

void TestApplicationUiFolders::pathListCases()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);
    for (const char* file : {"one/1b.mp3", "one/1a.mp3", "two/2.mp3", "two/sub/s.mp3"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    // The empty path must stay empty here: tree() would turn it into the top of the tree, and the
    // row would collect everything.
    QStringList absolute;
    for (const QString& path : paths)
        absolute.append(path.isEmpty() ? path : tree(path));
    const QVariantList list = m_ui->fetchFilesRecursively(absolute, {QStringLiteral(".mp3")});
    QCOMPARE(field(list, "name"), expected);
}

void TestApplicationUiFolders::symbolicLinkLoopEnds()
{
    // m/sub/back leads to m, m/sub/deeper/up leads to m/sub: each would repeat the walk forever.
    for (const char* file : {"m/top.mp3", "m/sub/s.mp3", "m/sub/deeper/d.mp3"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    QVERIFY(QFile::link(tree(QStringLiteral("m")), tree(QStringLiteral("m/sub/back"))));
    // A relative link counts from the folder it lies in: from m/sub/deeper, "../../sub" goes up to
    // m and down to m/sub.
    QVERIFY(QFile::link(QStringLiteral("../../sub"), tree(QStringLiteral("m/sub/deeper/up"))));
    QVERIFY(QFile::link(QStringLiteral("."), tree(QStringLiteral("m/self"))));
    QVariantList list;
    // A walk caught in a loop would block the whole test run; in its own thread it only makes the
    // wait below run out after 60 seconds. The list is written by that thread, so it may be read
    // only after a successful wait.
    QThread* walk = QThread::create([this, &list] {
        list = m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("m"))}, {QStringLiteral(".mp3")});
    });
    walk->start();
    QVERIFY2(walk->wait(60000), "the collection did not end");
    delete walk;
    // Every file appears once in spite of three loops: deeper is walked before the files of sub,
    // and sub before the files of m.
    QCOMPARE(field(list, "name"), strings({"d.mp3", "s.mp3", "top.mp3"}));
    // Starting below the loop's entry point still finds everything reachable from there.
    list = m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("m/sub/back"))}, {QStringLiteral(".mp3")});
    QCOMPARE(field(list, "name"), strings({"d.mp3", "s.mp3", "top.mp3"}));
    // The start was given as m/sub/back, yet the collected path no longer contains the link.
    QCOMPARE(field(list, "path").first(), tree(QStringLiteral("m/sub/deeper/d.mp3")));
}

void TestApplicationUiFolders::linksToTheSameFolderAreNotALoop()
{
    // Two links to one folder that is no ancestor: collected twice, as without links.
    QVERIFY(makeFile(tree(QStringLiteral("shared/s.mp3"))));
    QVERIFY(QDir().mkpath(tree(QStringLiteral("m"))));
    QVERIFY(QFile::link(tree(QStringLiteral("shared")), tree(QStringLiteral("m/first"))));
    QVERIFY(QFile::link(tree(QStringLiteral("shared")), tree(QStringLiteral("m/second"))));
    const QVariantList list = m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("m"))}, {});
    // Only a folder that the walk is inside of at that moment may be skipped. Remembering every
    // folder ever visited would end loops too, but would lose the second s.mp3.
    QCOMPARE(field(list, "name"), strings({"s.mp3", "s.mp3"}));
}

// Fixes both the wording and the order of the log: a folder is listed completely, with a line per
// entry and a count, before the first of its entries is walked, and its closing line comes after
// those of everything inside it.
void TestApplicationUiFolders::exactLogLinesOfOneWalk()
{
    for (const char* file : {"w/d/x.mp3", "w/y.mp3", "w/n.txt"})
        QVERIFY(makeFile(tree(QLatin1String(file))));
    const QString w = tree(QStringLiteral("w"));
    const QString header = QStringLiteral(
        "======= static QList<FindFile::FileInfo> FindFile::getDirContent(const QString&, const QStringList&) ");
    // The quotation marks around the path are part of the expected line, as they are in the other
    // lines with a path.
    const auto open = [](const QString& path) {
        return QStringLiteral("fetchFilesRecursively >>>>>>>>>>>>>>>>>>>>> \"%1\" >>>>>>>>>>>>>>>>>>>>>>>>>>>").arg(path);
    };
    const auto close = [](const QString& path) {
        return QStringLiteral("<<<<<<<<<<<<<<<<<<<<<<< \"%1\" <<<<<<<<<<<<<<<<<<<<<<<").arg(path);
    };
    LogCapture log;
    const QVariantList list = m_ui->fetchFilesRecursively(QStringList{w, tree(QStringLiteral("w/y.mp3"))}, {QStringLiteral(".mp3")});
    // x.mp3 and y.mp3 come from the folder, and y.mp3 once more because it is also named as a path
    // of its own.
    QCOMPARE(list.size(), 3);
    // In w three entries are looked at, but the count says 2: d and y.mp3 pass, n.txt is logged
    // and then filtered out. The last three lines belong to the second path. Entry lines within a
    // run have to stand in sorted order here, as the captured ones are sorted before the
    // comparison.
    const QStringList expected{
        open(w),
        header + QStringLiteral("\"%1\" filters: \".mp3\"").arg(w),
        QStringLiteral("############### \"d\" is file: false is dir: true"),
        QStringLiteral("############### \"n.txt\" is file: true is dir: false"),
        QStringLiteral("############### \"y.mp3\" is file: true is dir: false"),
        QStringLiteral("\t+++ 2 \"%1\"").arg(w),
        open(w + QStringLiteral("/d")),
        header + QStringLiteral("\"%1/d\" filters: \".mp3\"").arg(w),
        QStringLiteral("############### \"x.mp3\" is file: true is dir: false"),
        QStringLiteral("\t+++ 1 \"%1/d\"").arg(w),
        open(w + QStringLiteral("/d/x.mp3")),
        QStringLiteral("+++ \"%1/d/x.mp3\"").arg(w),
        close(w + QStringLiteral("/d/x.mp3")),
        close(w + QStringLiteral("/d")),
        open(w + QStringLiteral("/y.mp3")),
        QStringLiteral("+++ \"%1/y.mp3\"").arg(w),
        close(w + QStringLiteral("/y.mp3")),
        close(w),
        open(w + QStringLiteral("/y.mp3")),
        QStringLiteral("+++ \"%1/y.mp3\"").arg(w),
        close(w + QStringLiteral("/y.mp3")),
    };
    QCOMPARE(withEntryRunsSorted(log.lines()), expected);
}

void TestApplicationUiFolders::veryDeepTree()
{
    // Folder names of one letter: 1,200 levels stay within the longest path the system takes,
    // 2,500 go beyond it. Neither may crash, and the reachable bottom file is found.
    for (const int levels : {1200, 2500}) {
        const QString root = tree(QStringLiteral("deep%1").arg(levels));
        QVERIFY(QDir().mkpath(root));
        // The tree is built step by step relative to an open folder, so each call only sees the
        // name "d" and the limit on path length does not stop the building at 2,500 levels.
        int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        for (int level = 0; level < levels; ++level) {
            QCOMPARE(::mkdirat(fd, "d", 0755), 0);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            // The parent is closed before moving on, so at most two folders are open at once,
            // however deep the tree gets.
            fd = next;
            QVERIFY(fd >= 0);
        }
        const int file = ::openat(fd, "bottom.mp3", O_CREAT | O_WRONLY, 0644);
        QVERIFY(file >= 0);
        ::close(file);
        ::close(fd);
        // Each level adds the two characters "/d"; "/bottom.mp3" has 11, and one more is for the
        // terminating zero. With a limit of 4096, 1,200 levels need 2,412 plus the root's length
        // and fit, while 2,500 need 5,012 and do not.
        const bool reachable = root.size() + 2 * levels + 12 < PATH_MAX;
        const QVariantList list = m_ui->fetchFilesRecursively(QStringList{root}, {QStringLiteral(".mp3")});
        // Beyond the limit the right answer is an empty list: the walk ends where the system takes
        // no longer path.
        QCOMPARE(field(list, "name"), reachable ? strings({"bottom.mp3"}) : QStringList());
    }
    // QTemporaryDir cannot remove paths that long; take the deep one apart from its top.
    const QString rest = tree(QStringLiteral("deep2500"));
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), rest});
}

void TestApplicationUiFolders::unreadableFolderContributesNothing()
{
    QVERIFY(makeFile(tree(QStringLiteral("m/closed/c.mp3"))));
    QVERIFY(makeFile(tree(QStringLiteral("m/open/o.mp3"))));
    // A temporary folder is open to its owner only. Read and enter rights for everyone let the
    // ordinary user used below reach m at all; otherwise the list would be empty for the wrong
    // reason.
    QVERIFY(QFile::setPermissions(tree(), QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(tree(QStringLiteral("m/closed")), QFileDevice::Permissions()));
    QVariantList list;
    // The administrator can read a folder whatever its permission bits say, so the walk has to run
    // as an ordinary user for m/closed to be really closed.
    QVERIFY(asOrdinaryUser([this, &list] { list = m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("m"))}, {}); }));
    // Given back before the comparison, which leaves the function when it fails; cleanup() could
    // otherwise be unable to empty the folder.
    QFile::setPermissions(tree(QStringLiteral("m/closed")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner);
    QCOMPARE(field(list, "name"), strings({"o.mp3"}));
}

// Each target is reached through a link in an ordinary folder, and the flag says whether the walk
// may follow it.
void TestApplicationUiFolders::pseudoFileSystemsNotEntered_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("entered");
    // /proc leads back to "/" through every process's root; /sys never ends in practice.
    QTest::addRow("proc") << QStringLiteral("/proc") << false;
    QTest::addRow("sysfs") << QStringLiteral("/sys/class") << false;
    QTest::addRow("devtmpfs") << QStringLiteral("/dev") << false;
    // tmpfs holds real files: music on another real mount is still found.
    QTest::addRow("tmpfs") << QStringLiteral("/dev/shm") << true;
}

void TestApplicationUiFolders::pseudoFileSystemsNotEntered()
{
    QFETCH(QString, target);
    QFETCH(bool, entered);
    if (!QFileInfo(target).isDir())
        QSKIP("this machine does not have the folder");
    // In a container /dev is often an ordinary tmpfs, which the walk may enter, so the row would
    // expect the wrong result there.
    if (target == QLatin1String("/dev") && mountType(target) != "devtmpfs")
        QSKIP("/dev is no devtmpfs here");
    QVERIFY(makeFile(tree(QStringLiteral("m/a.mp3"))));
    QString expected;
    std::unique_ptr<QTemporaryDir> other;
    // The link then leads to a new folder with a single file, not to the shared mount itself,
    // whose other content would change the result. The folder is removed when the pointer goes out
    // of scope.
    if (entered) {
        other = std::make_unique<QTemporaryDir>(target + QStringLiteral("/vindrel-XXXXXX"));
        QVERIFY(other->isValid());
        QVERIFY(makeFile(other->filePath(QStringLiteral("b.mp3"))));
        target = other->path();
    }
    QVERIFY(QFile::link(target, tree(QStringLiteral("m/link"))));
    LogCapture log;
    QVariantList list;
    QThread* walk = QThread::create([this, &list] {
        list = m_ui->fetchFilesRecursively(QStringList{tree(QStringLiteral("m"))}, {QStringLiteral(".mp3")});
    });
    walk->start();
    QVERIFY2(walk->wait(60000), "the collection wandered off");
    delete walk;
    // The link counts as a folder, so b.mp3 comes before a.mp3 when it is followed. When it is
    // not, the rest of m must still be collected.
    QCOMPARE(field(list, "name"), entered ? strings({"b.mp3", "a.mp3"}) : strings({"a.mp3"}));
    const QStringList skipped = log.linesStartingWith(QStringLiteral("--- not descending into"));
    QCOMPARE(skipped.size(), entered ? 0 : 1);
    // The log names the link as it was met in the tree, not the place it leads to.
    if (!entered)
        QVERIFY2(skipped.first().contains(tree(QStringLiteral("m/link"))), qPrintable(skipped.first()));
}

void TestApplicationUiFolders::pseudoFolderNamedByTheCaller()
{
    // Listed, as the caller asked; none of its folders (one per thread) is entered.
    LogCapture log;
    QVariantList list;
    QThread* walk = QThread::create([this, &list] {
        list = m_ui->fetchFilesRecursively(QStringList{QStringLiteral("/proc/self/task")},
                                           {QStringLiteral(".mp3")});
    });
    walk->start();
    QVERIFY2(walk->wait(30000), "the collection wandered off");
    delete walk;
    QCOMPARE(list, QVariantList());
    // One line is for the named folder, so at least one more must be for a thread's folder in it:
    // the entries are looked at, though not entered.
    QVERIFY(log.linesStartingWith(QStringLiteral("fetchFilesRecursively")).size() >= 2);
    // "/proc/self/task" has three slashes and a thread's folder below it four; a fifth would mean
    // that the walk had gone into one.
    for (const QString& line : log.linesStartingWith(QStringLiteral("fetchFilesRecursively")))
        QVERIFY2(line.count(QLatin1Char('/')) <= 4, qPrintable(line));
}

// Puts things in one folder that look like music by name but are no regular files or have unusual
// names, and checks that only a regular file with a readable name is collected, without blocking.
void TestApplicationUiFolders::specialFilesAndOddNames()
{
    QVERIFY(QDir().mkpath(tree(QStringLiteral("m"))));
    const QByteArray m = QFile::encodeName(tree(QStringLiteral("m")));
    // Opening a FIFO for reading waits for a writer, and there is none here, so a walk that opened
    // its files would hang.
    QCOMPARE(::mkfifo((m + "/pipe.mp3").constData(), 0644), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), tree(QStringLiteral("m/device.mp3"))));
    // The byte 0xff does not occur in UTF-8, so the file is made with the system call from raw
    // bytes; a QString could not carry the name.
    const int raw = ::open((m + "/raw\xff.mp3").constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(raw >= 0);
    ::close(raw);
    const QString newline = QStringLiteral("line\nbreak.mp3");
    QVERIFY(makeFile(tree(QStringLiteral("m/")) + newline));
    // Qt's clean-up cannot see a name that is not UTF-8.
    const auto removeRaw = qScopeGuard([m] { ::unlink((m + "/raw\xff.mp3").constData()); });
    QVariantList list;
    // A FIFO given as a path is looked at, never opened.
    const QStringList paths{tree(QStringLiteral("m")), tree(QStringLiteral("m/pipe.mp3"))};
    QThread* walk = QThread::create([this, &list, paths] { list = m_ui->fetchFilesRecursively(paths, {}); });
    walk->start();
    QVERIFY2(walk->wait(30000), "the collection blocked");
    delete walk;
    // The filter list is empty, so no name is turned away by its ending: the FIFO, the device link
    // and the raw name are missing because of what they are. The line break must come through
    // unchanged in both name and path.
    QCOMPARE(field(list, "name"), QStringList{newline});
    QCOMPARE(field(list, "path"), QStringList{tree(QStringLiteral("m/")) + newline});
}

VINDREL_TEST_MAIN(TestApplicationUiFolders)
#include "tst_applicationui_folders.moc"
