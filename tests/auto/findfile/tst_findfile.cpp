// Directory entries, their order and entry maps, and the one-folder listing.
#include "findfile.h"
#include "filetree.h"
#include "logcapture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Entry = FindFile::FileInfo;

namespace {

const QString Dir = QStringLiteral("dir");
const QString File = QStringLiteral("file");
// The captured text of the banner that opens a listing's log. iteratorListing prints the same text
// as two plain C strings, between which qDebug puts a space, so both forms read alike.
const QString Header = QStringLiteral(
    "======= static QList<FindFile::FileInfo> FindFile::getDirContent(const QString&, const QStringList&)");

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Keeps the order and any repeats of the listing, so comparing the result checks sorting and
// duplicates as well as membership.
QStringList names(const QList<Entry>& entries)
{
    QStringList result;
    for (const Entry& entry : entries)
        result.append(entry.name);
    return result;
}

QStringList types(const QList<Entry>& entries)
{
    QStringList result;
    for (const Entry& entry : entries)
        result.append(entry.type);
    return result;
}

// Runs a listing on its own thread so that a listing that blocks fails the test instead of
// stalling it.
bool listWithin(const QString& path, const QStringList& filter, QList<Entry>* out, int ms = 30000)
{
    // The thread gets its own copies of path and filter, but writes through the caller's pointer.
    // The caller may read the list only after a true return, because it is the finished wait()
    // that orders the write before the read.
    QThread* thread = QThread::create([path, filter, out] { *out = FindFile::getDirContent(path, filter); });
    thread->start();
    if (!thread->wait(ms))
        return false; // leaks the blocked thread on purpose: the test has failed
    // Reached only once the thread has finished; destroying a QThread that still runs aborts the
    // program.
    delete thread;
    return true;
}

// The listing as Qt's directory iterator and QFileInfo give it, one entry at a time, with the
// same lines: what the listing must agree with, entry for entry and line for line.
QList<Entry> iteratorListing(const QString& folder, const QStringList& filter, QSet<QString>* links)
{
    // qDebug prints the C strings bare and the QStrings in quotes, so the filter .mp3 and .ogg
    // appears as one quoted text, ".mp3, .ogg".
    qDebug() << "======="
             << "static QList<FindFile::FileInfo> FindFile::getDirContent(const QString&, const QStringList&)"
             << folder << "filters:" << filter.join(QLatin1String(", "));
    QList<Entry> result;
    QSet<QString> seen;
    // Without the Subdirectories flag the iterator stays in this one folder, and without
    // QDir::Hidden it passes over names that begin with a dot.
    QDirIterator it(folder, QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (seen.contains(name)) {
            qDebug() << "--- ignoring duplicate entry:" << name;
            continue;
        }
        seen.insert(name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // Logged before the type and ending tests below, so a file that the filter leaves out
        // still has its line.
        qDebug() << "###############" << name << "is file:" << info.isFile() << "is dir:" << info.isDir();
        // QFileInfo follows links in both tests: a link counts as what it points to, and a broken
        // link or a link to a pipe is neither and drops out.
        if (!info.isDir() && !info.isFile())
            continue;
        // any_of over an empty list is false, so the empty filter needs its own test to mean
        // "every file". An empty ending inside a filter also lets every file through, since each
        // name ends with it.
        const bool passes =
            filter.isEmpty() || std::any_of(filter.cbegin(), filter.cend(), [&name](const QString& end) {
                return name.endsWith(end, Qt::CaseInsensitive);
            });
        if (!info.isDir() && !passes)
            continue;
        // absoluteFilePath() does not resolve links, so a linked entry keeps the path under the
        // folder that was listed.
        result.append(Entry(name, info.absoluteFilePath(), info.isDir() ? Entry::TypeDir : Entry::TypeFile));
        // Comes after all the tests, so the set names only links that are also in the result.
        if (info.isSymLink())
            links->insert(name);
    }
    // The iterator gives the file system's order; Entry's operator< turns it into the order the
    // listing promises.
    std::sort(result.begin(), result.end());
    return result;
}

QStringList paths(const QList<Entry>& entries)
{
    QStringList result;
    for (const Entry& entry : entries)
        result.append(entry.path);
    return result;
}

} // namespace

// Each test builds its own temporary folder and captures the log only around the calls it checks,
// so the tests share no state and can run alone or in any order. Log lines are part of the
// expected behaviour here: changing the wording, quoting or number of messages in FindFile breaks
// tests even when the entries stay the same.
class TestFindFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortOrder_data();
    void sortOrder();
    void entryMapHasExactlyThreeKeys();
    void defaultRecordIsEmpty();
    void foldersFirstThenFilesByCodeUnit();
    void endingFilter_data();
    void endingFilter();
    void dotsAndHiddenEntriesLeftOut();
    void missingPathOrFileListsEmpty_data();
    void missingPathOrFileListsEmpty();
    void symbolicLinksKeepTheirOwnPath();
    void specialFilesNeverOpened();
    void namesThatAreNotUtf8AndDuplicates();
    void namesWithNewLines();
    void exactLogLinesOfOneListing();
    void listingAgreesWithQtsIterator_data();
    void listingAgreesWithQtsIterator();
    void openFolderTellsPseudoFileSystems_data();
    void openFolderTellsPseudoFileSystems();
    void dirExists_data();
    void dirExists();
    void listingFromTwoThreadsAtOnce();
};

void TestFindFile::sortOrder_data()
{
    QTest::addColumn<QString>("typeA");
    QTest::addColumn<QString>("nameA");
    QTest::addColumn<QString>("typeB");
    QTest::addColumn<QString>("nameB");
    QTest::addColumn<bool>("less");

    // The names alone would give the opposite answer, so this row and the next show that the type
    // is compared first.
    QTest::addRow("folder before file") << Dir << s("zzz") << File << s("aaa") << true;
    QTest::addRow("file not before folder") << File << s("aaa") << Dir << s("zzz") << false;
    // 'Z' is U+005A and 'a' is U+0061; an order that ignored case would put apple first.
    QTest::addRow("upper case before lower case") << File << s("Zoo") << File << s("apple") << true;
    // The first characters decide: '1' is 0x31 and '9' is 0x39, so 10 comes before 9. A numeric
    // order would reverse them.
    QTest::addRow("digits by code unit") << File << s("10") << File << s("9") << true;
    // std::sort needs a strict order; a comparison that called equal entries less would make its
    // behaviour undefined.
    QTest::addRow("equal is not less") << Dir << s("a") << Dir << s("a") << false;
    // The two bytes decode to U+00E9, which is above 'z' at U+007A. A locale's collation would
    // usually place the accented e near e.
    QTest::addRow("no locale: accent after z") << File << s("z") << File << QString::fromUtf8("\xc3\xa9") << true;
    // The empty type sorts before "dir" although the name z would sort after a, so the type is
    // compared as plain text.
    QTest::addRow("empty type first") << QString() << s("z") << Dir << s("a") << true;
}

void TestFindFile::sortOrder()
{
    QFETCH(QString, typeA);
    QFETCH(QString, nameA);
    QFETCH(QString, typeB);
    QFETCH(QString, nameB);
    QFETCH(bool, less);
    // The path takes no part in the order.
    const Entry a(nameA, QStringLiteral("/zzz/") + nameA, typeA);
    // The prefixes make the path of a always greater than that of b, so an order that looked at
    // paths first would fail every row that expects true.
    const Entry b(nameB, QStringLiteral("/aaa/") + nameB, typeB);
    QCOMPARE(a < b, less);
}

void TestFindFile::entryMapHasExactlyThreeKeys()
{
    const Entry entry(QStringLiteral("x.mp3"), QStringLiteral("/m/x.mp3"), Entry::TypeFile);
    const QVariantMap map = entry.toVariant();
    // A QVariantMap keeps its keys sorted, so the expected list is alphabetical whatever the order
    // of insertion. Comparing the whole list also catches an extra key.
    QCOMPARE(map.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("type")}));
    QCOMPARE(map.value(QStringLiteral("name")), QVariant(QStringLiteral("x.mp3")));
    QCOMPARE(map.value(QStringLiteral("path")), QVariant(QStringLiteral("/m/x.mp3")));
    QCOMPARE(map.value(QStringLiteral("type")), QVariant(QStringLiteral("file")));
    QCOMPARE(Entry::TypeDir, QStringLiteral("dir"));
}

void TestFindFile::defaultRecordIsEmpty()
{
    const Entry entry;
    // isNull() is stricter than isEmpty(): it holds for a default-constructed string but not for
    // one set to "".
    QVERIFY(entry.name.isNull() && entry.path.isNull() && entry.type.isNull());
    QCOMPARE(entry.toVariant().value(QStringLiteral("type")).toString(), QString());
}

void TestFindFile::foldersFirstThenFilesByCodeUnit()
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    QVERIFY(root.mkdir(QStringLiteral("Zed")) && root.mkdir(QStringLiteral("A")));
    QVERIFY(makeFile(root.filePath(QStringLiteral("b.mp3"))) && makeFile(root.filePath(QStringLiteral("B.mp3"))));
    QVERIFY(makeFile(root.filePath(QStringLiteral("10"))) && makeFile(root.filePath(QStringLiteral("9"))));

    const QList<Entry> entries = FindFile::getDirContent(tmp.path(), {});
    // The folders come first, A (0x41) before Zed (0x5A). Among the files the first characters
    // decide: '1' 0x31, '9' 0x39, 'B' 0x42, 'b' 0x62.
    QCOMPARE(names(entries), strings({"A", "Zed", "10", "9", "B.mp3", "b.mp3"}));
    QCOMPARE(types(entries), (QStringList{Dir, Dir, File, File, File, File}));
    QCOMPARE(entries.first().path, tmp.path() + QStringLiteral("/A"));
}

void TestFindFile::endingFilter_data()
{
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QStringList>("expected");

    // The folder holds the files Song.MP3, Song.mp3.txt, tune.ogg, noending and the folder music.mp3.
    QTest::addRow("no filter takes every file")
        << QStringList() << strings({"music.mp3", "Song.MP3", "Song.mp3.txt", "noending", "tune.ogg"});
    // Song.mp3.txt contains .mp3 but ends in .txt, so it stays out, while Song.MP3 passes. It is
    // also listed before noending in the other rows, as 'S' is below 'n'.
    QTest::addRow("case ignored, ending must end the name")
        << strings({".mp3"}) << strings({"music.mp3", "Song.MP3"});
    QTest::addRow("folders never filtered") << strings({".ogg"}) << strings({"music.mp3", "tune.ogg"});
    QTest::addRow("several endings") << strings({".OGG", ".txt"}) << strings({"music.mp3", "Song.mp3.txt", "tune.ogg"});
    // Every name ends with the empty string, so one empty ending cancels the restriction of .flac
    // beside it.
    QTest::addRow("empty ending takes every file")
        << strings({".flac", ""}) << strings({"music.mp3", "Song.MP3", "Song.mp3.txt", "noending", "tune.ogg"});
    QTest::addRow("nothing matches") << strings({".flac"}) << strings({"music.mp3"});
}

void TestFindFile::endingFilter()
{
    QFETCH(QStringList, filter);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    for (const char* name : {"Song.MP3", "Song.mp3.txt", "tune.ogg", "noending"})
        QVERIFY(makeFile(tmp.filePath(QLatin1String(name))));
    // A folder whose name looks like a music file: it has to appear for every filter, since its
    // type and not its ending decides.
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("music.mp3")));

    QCOMPARE(names(FindFile::getDirContent(tmp.path(), filter)), expected);
}

void TestFindFile::dotsAndHiddenEntriesLeftOut()
{
    QTemporaryDir tmp;
    QVERIFY(makeFile(tmp.filePath(QStringLiteral(".hidden.mp3"))));
    QVERIFY(makeFile(tmp.filePath(QStringLiteral(".hiddendir/inside.mp3"))));
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("shown.mp3"))));
    LogCapture log;
    const QList<Entry> entries = FindFile::getDirContent(tmp.path(), {});
    QCOMPARE(names(entries), strings({"shown.mp3"}));
    // "." and ".." get no entry line either.
    QCOMPARE(log.linesStartingWith(QStringLiteral("###############")).size(), 1);
}

void TestFindFile::missingPathOrFileListsEmpty_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addRow("missing") << s("no/such/folder");
    QTest::addRow("a file") << s("plain.mp3");
    QTest::addRow("empty") << s("");
}

void TestFindFile::missingPathOrFileListsEmpty()
{
    QFETCH(QString, relative);
    QTemporaryDir tmp;
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("plain.mp3"))));
    // The empty row passes a null path. tmp.filePath() of an empty name would give the temporary
    // folder itself, which exists and would be listed.
    const QString path = relative.isEmpty() ? QString() : tmp.filePath(relative);
    LogCapture log;
    QVERIFY(FindFile::getDirContent(path, {QStringLiteral(".mp3")}).isEmpty());
    // The banner is the only line, so a path that cannot be listed gives neither an entry line nor
    // a warning.
    QCOMPARE(log.lines(), QStringList{Header + QStringLiteral(" \"%1\" filters: \".mp3\"").arg(path)});
}

void TestFindFile::symbolicLinksKeepTheirOwnPath()
{
    QTemporaryDir tmp;
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("real/Target/t.mp3"))));
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("real/song.mp3"))));
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("list"))));
    const QString list = tmp.filePath(QStringLiteral("list"));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("real/Target")), list + QStringLiteral("/linkdir")));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("real/song.mp3")), list + QStringLiteral("/linked.mp3")));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("real/song.mp3")), list + QStringLiteral("/linked.txt")));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("nowhere")), list + QStringLiteral("/broken.mp3")));
    // A folder reached through a link is listed under the link's path, not its target's.
    QVERIFY(QFile::link(list, tmp.filePath(QStringLiteral("via"))));

    const QString via = tmp.filePath(QStringLiteral("via"));
    const QList<Entry> entries = FindFile::getDirContent(via, {QStringLiteral(".mp3")});
    // Two links are missing for different reasons. linked.txt points to song.mp3, but the filter
    // looks at the link's own name; broken.mp3 has the right ending but leads to neither a file
    // nor a folder.
    QCOMPARE(names(entries), strings({"linkdir", "linked.mp3"}));
    QCOMPARE(types(entries), (QStringList{Dir, File}));
    QCOMPARE(entries.at(0).path, via + QStringLiteral("/linkdir"));
    QCOMPARE(entries.at(1).path, via + QStringLiteral("/linked.mp3"));
}

void TestFindFile::specialFilesNeverOpened()
{
    QTemporaryDir tmp;
    const QByteArray folder = QFile::encodeName(tmp.path());
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. A listing that opened its entries would hang, hence the time limit of listWithin.
    QCOMPARE(::mkfifo((folder + "/pipe.mp3").constData(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(sock >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = folder + "/socket.mp3";
    // sun_path is a fixed array and qstrcpy checks no length. The strict comparison leaves room
    // for the closing zero byte, so a long temporary path fails here instead of overrunning the
    // address.
    QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
    qstrcpy(address.sun_path, socketPath.constData());
    // bind() is what creates socket.mp3 in the folder. The file would outlast the descriptor,
    // which stays open until the listing is done.
    QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // A character device reached through a link, so the type test has to look at the target and
    // not at the link.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), tmp.filePath(QStringLiteral("device.mp3"))));
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("real.mp3"))));

    QList<Entry> entries;
    QVERIFY2(listWithin(tmp.path(), {QStringLiteral(".mp3")}, &entries), "the listing blocked");
    ::close(sock);
    QCOMPARE(names(entries), strings({"real.mp3"}));
}

void TestFindFile::namesThatAreNotUtf8AndDuplicates()
{
    QTemporaryDir tmp;
    // Declared after tmp and therefore destroyed before it, while the folder still exists.
    RawNames raw;
    const QByteArray folder = QFile::encodeName(tmp.path());
    // Names that are not UTF-8 cannot be spelled as a path the scene could hand back; they
    // get no entry line, only one warning for the folder that counts them.
    QVERIFY(raw.make(folder, "bad\xff.mp3"));
    // Decoded with replacement characters, this name and the one above would become the same text.
    // They are counted as two left-out names and must not show up as duplicates.
    QVERIFY(raw.make(folder, "bad\xfe.mp3"));
    QVERIFY(raw.make(folder, "other\xfd.txt"));
    QVERIFY(raw.makeDir(folder, "dir\xe9"));
    QVERIFY(raw.make(folder, ".hidden\xff.mp3"));
    QVERIFY(QDir().mkdir(QFile::decodeName(folder) + QStringLiteral("/sub")));
    QVERIFY(raw.make(folder + "/sub", "deep\xff.mp3"));
    // The same text composed and decomposed: two names to the file system, and so to us.
    const QString composed = QString::fromUtf8("caf\xc3\xa9.mp3");
    // Here the e is followed by the combining accent U+0301, while the composed form has the
    // single character U+00E9. At the fourth character 'e' (0x65) is below 0xE9, so the decomposed
    // name sorts first.
    const QString decomposed = QString::fromUtf8("cafe\xcc\x81.mp3");
    QVERIFY(makeFile(tmp.filePath(composed)) && makeFile(tmp.filePath(decomposed)));
    LogCapture log;
    const QList<Entry> entries = FindFile::getDirContent(tmp.path(), {QStringLiteral(".mp3")});
    QCOMPARE(names(entries), (QStringList{QStringLiteral("sub"), decomposed, composed}));
    QVERIFY(log.linesStartingWith(QStringLiteral("--- ignoring duplicate entry:")).isEmpty());
    // The three are sub and the two spellings of the accented name.
    QCOMPARE(log.linesStartingWith(QStringLiteral("###############")).size(), 3);
    // Hidden names stay out without a word, whatever their bytes.
    const QString warning = QStringLiteral("--- left out %1 names that are not UTF-8 in \"%2\"");
    // The four are the two bad names, other and dir. The .txt name counts although the filter is
    // .mp3, the hidden one does not, and the one inside sub belongs to the warning for sub.
    QCOMPARE(log.lines(QtWarningMsg), QStringList{warning.arg(4).arg(tmp.path())});
    log.clear();
    const QString sub = tmp.filePath(QStringLiteral("sub"));
    QVERIFY(FindFile::getDirContent(sub, {}).isEmpty());
    QCOMPARE(log.lines(QtWarningMsg), QStringList{warning.arg(1).arg(sub)});

    // What a walk is told: the folders, and the files that pass its filter.
    for (const auto& [filter, expected] :
         {std::pair(QStringList{QStringLiteral(".MP3")}, 3),
          std::pair(QStringList{QStringLiteral(".ogg")}, 1), std::pair(QStringList(), 4)}) {
        // Starts at -1 so that a call that never writes the count fails. With .MP3 it is 3: the
        // two bad names, case ignored, and the folder. With .ogg only the folder is left, giving
        // 1. Without a filter other.txt joins them, giving 4.
        int leftOut = -1;
        FindFile::OpenFolder open(tmp.path());
        FindFile::listDir(&open, filter, nullptr, nullptr, &leftOut);
        QCOMPARE(leftOut, expected);
    }
    log.clear();
    FindFile::getDirContent(tmp.filePath(QStringLiteral("missing")), {});
    // This path names a file. Like the missing folder above, it must not produce a warning about
    // names.
    FindFile::getDirContent(QString::fromUtf8(folder.constData()) + QStringLiteral("/") + composed, {});
    QVERIFY(log.lines(QtWarningMsg).isEmpty());
}

void TestFindFile::namesWithNewLines()
{
    QTemporaryDir tmp;
    const QString name = QStringLiteral("two\nlines.mp3");
    QVERIFY(makeFile(tmp.filePath(name)));
    LogCapture log;
    const QList<Entry> entries = FindFile::getDirContent(tmp.path(), {QStringLiteral(".mp3")});
    QCOMPARE(names(entries), QStringList{name});
    // The path keeps the real line break; only the log shows it escaped. An escaped path would not
    // open the file.
    QCOMPARE(entries.first().path, tmp.filePath(name));
    // The debug stream escapes the line break, so the entry stays on one log line.
    QCOMPARE(log.linesStartingWith(QStringLiteral("###############")),
             QStringList{QStringLiteral("############### \"two\\nlines.mp3\" is file: true is dir: false")});
}

void TestFindFile::exactLogLinesOfOneListing()
{
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("a.mp3"))));
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("b.txt"))));
    LogCapture log;
    FindFile::getDirContent(tmp.path(), {QStringLiteral(".mp3"), QStringLiteral(".ogg")});
    QStringList lines = log.lines();
    QVERIFY(!lines.isEmpty());
    // Only the banner has a fixed place, so it is taken off before the rest is sorted.
    QCOMPARE(lines.takeFirst(), Header + QStringLiteral(" \"%1\" filters: \".mp3, .ogg\"").arg(tmp.path()));
    // Entry lines come in the file system's order; files left out by the filter get theirs too.
    lines.sort();
    QCOMPARE(lines, (QStringList{
                        QStringLiteral("############### \"a.mp3\" is file: true is dir: false"),
                        QStringLiteral("############### \"b.txt\" is file: true is dir: false"),
                        QStringLiteral("############### \"sub\" is file: false is dir: true"),
                    }));
}

void TestFindFile::listingAgreesWithQtsIterator_data()
{
    QTest::addColumn<QString>("folder"); // below the fixture, or absolute
    QTest::addColumn<QStringList>("filter");

    QTest::addRow("every file") << s("top") << QStringList();
    QTest::addRow("ending filter") << s("top") << strings({".MP3", ".ogg"});
    QTest::addRow("through a link to the folder") << s("via") << strings({".mp3"});
    // Leads back to top by way of Zed. The expected paths come from Qt for the same spelling, so
    // the listing must treat the dot segments exactly as Qt does.
    QTest::addRow("dot segments in the folder") << s("top/./Zed/..") << QStringList();
    QTest::addRow("trailing slash") << s("top/") << strings({".mp3"});
    // The @ tells the test to make the temporary folder current and pass the bare name top.
    QTest::addRow("relative to the current folder") << s("@top") << strings({".mp3"});
    // The folder already ends in its only slash, the case where joining folder and name could
    // double it. Its contents depend on the machine, which works because the expected list is read
    // at run time.
    QTest::addRow("root folder") << s("/") << QStringList();
}

void TestFindFile::listingAgreesWithQtsIterator()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, filter);
    QTemporaryDir tmp;
    QDir fixture(tmp.path());
    for (const char* file : {"top/b.MP3", "top/B.mp3", "top/c.ogg", "top/noending", "top/two\nlines.mp3",
                             "top/\xe2\x82\xac"
                             "uro.mp3",
                             "top/.hidden.mp3", "top/.hiddendir/in.mp3", "top/Zed/z.mp3", "top/a/a.mp3",
                             "real/Target/t.mp3", "real/song.mp3", "real/.secret.mp3"})
        QVERIFY(makeFile(tmp.filePath(QString::fromUtf8(file))));
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the c of code would become part of \xaf.
    QVERIFY(fixture.mkpath(QString::fromUtf8("top/\xc3\xbc"
                                             "n\xc3\xaf"
                                             "code dir")));
    const QString top = tmp.filePath(QStringLiteral("top"));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("real/Target")), top + QStringLiteral("/linkdir")));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("real/song.mp3")), top + QStringLiteral("/linked.mp3")));
    // This link and the next separate the link's name from its target's: a visible link to a
    // hidden file is listed, a hidden link to a visible file is not.
    QVERIFY(
        QFile::link(tmp.filePath(QStringLiteral("real/.secret.mp3")), top + QStringLiteral("/shown.mp3")));
    QVERIFY(
        QFile::link(tmp.filePath(QStringLiteral("real/song.mp3")), top + QStringLiteral("/.hiddenlink.mp3")));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("nowhere")), top + QStringLiteral("/broken.mp3")));
    QVERIFY(QFile::link(top, tmp.filePath(QStringLiteral("via"))));
    const QByteArray native = QFile::encodeName(top);
    QCOMPARE(::mkfifo((native + "/pipe.mp3").constData(), 0644), 0);
    // The pipe is tried both directly and through a link; both names pass the .mp3 filter, so only
    // their type can keep them out.
    QVERIFY(QFile::link(top + QStringLiteral("/pipe.mp3"), top + QStringLiteral("/pipelink.mp3")));
    // Raw names: not UTF-8, a byte-order mark, the replacement character spelled as UTF-8.
    RawNames raw;
    QVERIFY(raw.make(native, "bad\xff.mp3"));
    // Split because the b of bom is a hex digit. The mark is valid UTF-8 at the start of a name,
    // and a decoder that dropped it would give a path to a file that does not exist.
    QVERIFY(raw.make(native, "\xef\xbb\xbf"
                             "bom.mp3"));
    // A decoder puts this same character in place of bad bytes. Here it is really in the name, so
    // its presence alone does not prove that a name is not UTF-8.
    QVERIFY(raw.make(native, "rep\xef\xbf\xbd.mp3"));

    const QString previous = QDir::currentPath();
    // A failed QVERIFY returns from the test early, and the guard restores the current folder even
    // then. Being declared after tmp, it runs before the temporary folder is removed.
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    QString path = folder;
    if (folder.startsWith(QLatin1Char('@'))) {
        QVERIFY(QDir::setCurrent(tmp.path()));
        path = folder.mid(1);
    } else if (!folder.startsWith(QLatin1Char('/'))) {
        path = tmp.filePath(folder);
    }

    QSet<QString> expectedLinks;
    QStringList expectedLines;
    QList<Entry> expected;
    {
        // The inner block ends this capture before the next one starts, so the lines of the two
        // listings are kept apart.
        LogCapture log;
        expected = iteratorListing(path, filter, &expectedLinks);
        expectedLines = log.lines();
    }
    // Two empty lists would agree on everything, so a broken fixture must not pass as agreement.
    QVERIFY(!expected.isEmpty());
    QSet<QString> links;
    LogCapture log;
    const QList<Entry> entries = FindFile::listDir(path, filter, &links);
    // The iterator passes over names that are not UTF-8 silently; the warning about them is
    // ours alone (namesThatAreNotUtf8AndDuplicates).
    QCOMPARE(log.lines(QtDebugMsg), expectedLines);
    QCOMPARE(names(entries), names(expected));
    QCOMPARE(types(entries), types(expected));
    QCOMPARE(paths(entries), paths(expected));
    QCOMPARE(links, expectedLinks);

    // The form for walks: files come without their path, which the prefix gives.
    QString prefix;
    // listDir is given the set to fill, so names left from the first call would hide links that
    // the second one failed to report.
    links.clear();
    const QList<Entry> walked = FindFile::listDir(path, filter, &links, &prefix);
    QCOMPARE(names(walked), names(expected));
    QCOMPARE(links, expectedLinks);
    for (qsizetype i = 0; i < walked.size(); ++i) {
        const Entry& entry = walked.at(i);
        // A file must come with an empty path, while a folder keeps its full one.
        QCOMPARE(entry.type == Entry::TypeFile ? entry.path.isEmpty() : entry.path == expected.at(i).path,
                 true);
        // Holds for folders too: prefix and name together must give the same path that Qt reports,
        // including for the root folder and for the relative one.
        QCOMPARE(FindFile::joinedPath(prefix, entry.name), expected.at(i).path);
    }
}

void TestFindFile::openFolderTellsPseudoFileSystems_data()
{
    QTest::addColumn<QString>("path"); // "@" stands for a folder of the test's own
    QTest::addColumn<int>("expected"); // 1 pseudo, 0 not, -1 as the path-based test says

    QTest::addRow("process table") << s("/proc") << 1;
    QTest::addRow("a process's folder") << s("/proc/self/fdinfo") << 1;
    QTest::addRow("system table") << s("/sys") << 1;
    // Whether this is a pseudo file system depends on the machine, so the row fixes no answer and
    // only requires the path-based and the open-folder tests to agree.
    QTest::addRow("devices (devtmpfs where mounted so)") << s("/dev") << -1;
    QTest::addRow("shared memory (tmpfs)") << s("/dev/shm") << -1;
    QTest::addRow("an ordinary folder") << s("@") << 0;
    QTest::addRow("nothing there") << s("@/missing") << 0;
    QTest::addRow("through a link to the process table") << s("@/proclink") << 1;
}

void TestFindFile::openFolderTellsPseudoFileSystems()
{
    QFETCH(QString, path);
    QFETCH(int, expected);
    QTemporaryDir tmp;
    QVERIFY(QFile::link(QStringLiteral("/proc"), tmp.filePath(QStringLiteral("proclink"))));
    path.replace(QLatin1Char('@'), tmp.path());
    // Rows that expect 0 go on even when the path does not exist, because the missing folder is
    // one of them; any other absent path is skipped.
    if (!QFileInfo::exists(path) && expected != 0)
        QSKIP("not on this machine");
    const bool byPath = FindFile::onPseudoFileSystem(path);
    if (expected >= 0)
        QCOMPARE(byPath, expected == 1);
    // Also built for the missing folder, where it has to answer false just as the path-based test
    // does.
    const FindFile::OpenFolder folder(path);
    QCOMPARE(folder.onPseudoFileSystem(), byPath);
}

void TestFindFile::dirExists_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("exists");
    QTest::addRow("folder") << s("folder") << true;
    QTest::addRow("link to folder") << s("folderlink") << true;
    QTest::addRow("regular file") << s("file.mp3") << false;
    QTest::addRow("missing") << s("missing") << false;
}

void TestFindFile::dirExists()
{
    QFETCH(QString, relative);
    QFETCH(bool, exists);
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("folder")), tmp.filePath(QStringLiteral("folderlink"))));
    QVERIFY(makeFile(tmp.filePath(QStringLiteral("file.mp3"))));
    const QString path = tmp.filePath(relative);
    LogCapture log;
    QCOMPARE(FindFile::dirExists(path), exists);
    // The arg() with two strings fills both places in one pass, so a path that itself contained %2
    // would not be altered by the second value.
    QCOMPARE(log.lines(), QStringList{QStringLiteral("static bool FindFile::dirExists(const QString&) \"%1\" return: %2")
                                          .arg(path, exists ? QStringLiteral("true") : QStringLiteral("false"))});
}

void TestFindFile::listingFromTwoThreadsAtOnce()
{
    QTemporaryDir tmp;
    for (int i = 0; i < 200; ++i)
        QVERIFY(makeFile(tmp.filePath(QStringLiteral("d%1/f%2.mp3").arg(i % 10).arg(i))));
    // Runs before the capture starts, so its banner is not in the count at the end. d3 holds the
    // files whose number ends in 3, from f3 to f193, which makes 20.
    const QList<Entry> expected = FindFile::getDirContent(tmp.filePath(QStringLiteral("d3")), {});
    QCOMPARE(expected.size(), 20);
    LogCapture log; // the sink takes lines from both threads
    // Sized up front so that each thread gets the address of its own element and neither resizes
    // the list while the other writes.
    QList<QStringList> seen(2);
    auto work = [&tmp](QStringList* out) {
        // Each round overwrites the names of the one before, so only the last is compared, but
        // every round adds its banner to the log.
        for (int round = 0; round < 50; ++round)
            *out = names(FindFile::getDirContent(tmp.filePath(QStringLiteral("d3")), {QStringLiteral(".MP3")}));
    };
    QThread* other = QThread::create(work, &seen[1]);
    other->start();
    // Runs on the test's own thread while the other one works, which is what makes the listings
    // overlap.
    work(&seen[0]);
    QVERIFY(other->wait(60000));
    delete other;
    QCOMPARE(seen.at(0), names(expected));
    QCOMPARE(seen.at(1), names(expected));
    // Two threads with 50 rounds each give 100 banners; a line lost or broken up between the
    // threads would change the count.
    QCOMPARE(log.linesStartingWith(QStringLiteral("=======")).size(), 100);
}

// Starts a QCoreApplication without any GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestFindFile)
#include "tst_findfile.moc"
