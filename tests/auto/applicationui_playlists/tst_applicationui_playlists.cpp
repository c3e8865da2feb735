// Play-list export and import of ApplicationUI, on real files.
#include "applicationui.h"
#include "filetree.h"
#include "logcapture.h"
#include "testmain.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Path = QStringLiteral("path");

// The value is a QVariant rather than a string, so a test can also hand over a number, as the
// "number as text" row does with 7.
QVariantMap item(const QVariant& path)
{
    QVariantMap map;
    map[Path] = path;
    return map;
}

// Builds a whole imported entry. QVariantMap compares by keys and values, so an import that added,
// dropped or renamed a key would not equal it.
QVariantMap entry(const QString& name, const QString& path)
{
    QVariantMap map;
    map[QStringLiteral("name")] = name;
    map[Path] = path;
    map[QStringLiteral("type")] = QStringLiteral("file");
    return map;
}

// The marker text keeps a file that cannot be opened apart from an empty one:
// exportWithoutUsablePathsEmptiesTheFile() compares with an empty array, which a missing list must
// not satisfy.
QByteArray readBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// WriteOnly truncates whatever the file held. The QFile is closed when the function returns, so
// the bytes are out of its buffer before the caller starts an export or import.
bool writeBytes(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray encoded(QStringConverter::Encoding encoding, const QString& text)
{
    // The encoder puts the byte order mark in front of the first text it converts, so a fresh
    // encoder is needed for each call.
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

QByteArray bom(QStringConverter::Encoding encoding)
{
    return encoded(encoding, QString());
}

// Keeps order and duplicates. An entry that is not a map, or has no path, adds an empty string
// instead of being skipped, so it still shows up in a comparison.
QStringList pathsOf(const QVariantList& entries)
{
    QStringList paths;
    for (const QVariant& e : entries)
        paths.append(e.toMap().value(Path).toString());
    return paths;
}

// The type has to be checked as well as the value: an empty QVariantList and an invalid QVariant
// also give false from toBool(), yet an empty list is what a valid file without paths imports as.
bool isFailure(const QVariant& result)
{
    return result.metaType() == QMetaType::fromType<bool>() && !result.toBool();
}

} // namespace

// Most tests call m_ui directly in this process. Those that need a file size limit or another user
// for the export go through runProbe(), because such a change would stay with this process and
// spoil the tests after it. Qt Test pairs each slot with the _data slot of the same name and runs
// init() and cleanup() around every row.
class TestPlaylists : public QObject
{
    Q_OBJECT

private:
    // Joins the names and creates nothing. It needs m_dir, which exists between init() and
    // cleanup() but not while a _data slot runs; the tables therefore hold bare names, and the
    // test functions call file() on them.
    QString file(const QString& name) const { return m_dir->filePath(name); }
    QVariant import(const QString& fileName) { return m_ui->importM3uFile(fileName); }
    int runProbe(const QString& listname, int items, const QStringList& options);

    TestSandbox m_sandbox;
    // Made once in initTestCase() and shared by all in-process exports and imports. The probe
    // builds its own.
    ApplicationUI* m_ui = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void exportWritesTrimmedPathsOnly();
    void exportRefusesWithoutTouching_data();
    void exportRefusesWithoutTouching();
    void exportWithoutUsablePathsEmptiesTheFile();
    void exportLines_data();
    void exportLines();
    void exportCannotOpen_data();
    void exportCannotOpen();
    void exportKeepsOldListWhenWriteFails_data();
    void exportKeepsOldListWhenWriteFails();
    void exportIntoReadOnlyFolder_data();
    void exportIntoReadOnlyFolder();
    void exportThroughSymbolicLink();
    void exportFromScene();

    void importLines_data();
    void importLines();
    void importNames_data();
    void importNames();
    void importLongLine();
    void importManyLines();
    void importRefused_data();
    void importRefused();
    void importThroughSymbolicLink();

    void roundTrip();
    void pathsTheImportReadsDifferently();
    void nothingIsLogged();
};

void TestPlaylists::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    // The document is in place before ApplicationUI is constructed below. runProbe() starts its
    // child, which constructs one too, in the sandbox folder.
    QVERIFY(m_sandbox.writeAsset(QStringLiteral("main.qml"), "import bb.cascades 1.0\nPage {}\n"));
    m_ui = new ApplicationUI(theApp());
}

// Runs before every data row, not just every test function, so each row starts with an empty
// folder and may reuse names such as list.m3u.
void TestPlaylists::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Runs even when a QVERIFY has made the test function return early, which is why the permissions
// are restored here and not at the end of the tests that change them. It has to happen before the
// reset, which deletes the folder and its content.
void TestPlaylists::cleanup()
{
    // Give back what a test took away, so the folder can be removed.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_dir.reset();
}

// Returns the probe's own exit code, or -1 when it did not start, ran longer than two minutes or
// was ended by a signal. The tests expect exactly 0 or 1, so neither -1 nor the probe's set-up
// code 2 can pass for a refused export.
int TestPlaylists::runProbe(const QString& listname, int items, const QStringList& options)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(m_sandbox.path());
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The probe reads the list name and item count by position, so they must come before the
    // options. The name should be absolute, as the child works in the sandbox folder and not in
    // m_dir.
    probe.start(QStringLiteral(EXPORT_PROBE), QStringList{listname, QString::number(items)} + options);
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit)
        return -1;
    return probe.exitCode();
}

void TestPlaylists::exportWritesTrimmedPathsOnly()
{
    const QString list = file(QStringLiteral("list.m3u"));
    const QVariantList items{item(QStringLiteral("/music/a.mp3")), item(QStringLiteral("  /music/a.mp3  ")),
                             item(QString(QLatin1String("")))};
    QVERIFY(m_ui->exportM3uFile(items, list));
    // Two items that trim to the same path still give two lines: duplicates are kept, and each
    // line, the last included, ends in a line feed.
    QCOMPARE(readBytes(list), QByteArray("/music/a.mp3\n/music/a.mp3\n"));
}

void TestPlaylists::exportRefusesWithoutTouching_data()
{
    QTest::addColumn<QVariantList>("items");
    // A flag stands in for the name because the real one depends on m_dir, which does not exist
    // yet when the table is filled.
    QTest::addColumn<bool>("emptyName");
    QTest::newRow("empty list") << QVariantList() << false;
    QTest::newRow("empty name") << QVariantList{item(QStringLiteral("/music/a.mp3"))} << true;
}

// The old list is there first, so the test can tell a refusal from an export that truncates the
// file and then returns false.
void TestPlaylists::exportRefusesWithoutTouching()
{
    QFETCH(QVariantList, items);
    QFETCH(bool, emptyName);
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(writeBytes(list, "/old.mp3\n"));
    QVERIFY(!m_ui->exportM3uFile(items, emptyName ? QString() : list));
    QCOMPARE(readBytes(list), QByteArray("/old.mp3\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("list.m3u")});
}

// The counterpart of the "empty list" refusal: a list that has items, but none with a usable path,
// is exported successfully and leaves a file of 0 bytes. A path under another key, such as the
// title here, does not count, nor does a bare string.
void TestPlaylists::exportWithoutUsablePathsEmptiesTheFile()
{
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(writeBytes(list, "/old.mp3\n"));
    QVariantMap noPath;
    noPath[QStringLiteral("title")] = QStringLiteral("/music/a.mp3");
    const QVariantList items{noPath, item(QStringLiteral(" \t ")), QStringLiteral("/music/plain-string.mp3"),
                             42, QVariant()};
    QVERIFY(m_ui->exportM3uFile(items, list));
    QVERIFY(QFileInfo::exists(list));
    QCOMPARE(readBytes(list), QByteArray());
}

void TestPlaylists::exportLines_data()
{
    QTest::addColumn<QVariant>("path");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("non-ASCII, UTF-8 without BOM")
        << QVariant(QStringLiteral("/musik/Björk – Jóga/音楽 🎵.mp3")) << QByteArray("/musik/Björk – Jóga/音楽 🎵.mp3\n");
    QTest::newRow("Unicode blanks trimmed") << QVariant(QStringLiteral("\u00a0\u3000/a.mp3\u2028\u2029\t\r"))
                                            << QByteArray("/a.mp3\n");
    // QChar::isSpace() counts U+0085 as a space, so QString::trimmed() would remove it. The
    // expected bytes keep it, and the import has a matching row; both sides must use the same
    // narrower set.
    QTest::newRow("U+0085 is not white space") << QVariant(QStringLiteral("\u0085/a.mp3"))
                                               << QByteArray("\u0085/a.mp3\n");
    // The line feed is not escaped, so one item becomes two lines in the file.
    // pathsTheImportReadsDifferently() shows what comes back.
    QTest::newRow("line feed inside") << QVariant(QStringLiteral("/a\nb.mp3")) << QByteArray("/a\nb.mp3\n");
    QTest::newRow("starts with #") << QVariant(QStringLiteral("#/a.mp3")) << QByteArray("#/a.mp3\n");
    QTest::newRow("URL kept as it is") << QVariant(QStringLiteral("http://host/a%20b.mp3?x=1"))
                                       << QByteArray("http://host/a%20b.mp3?x=1\n");
    QTest::newRow("number as text") << QVariant(7) << QByteArray("7\n");
}

void TestPlaylists::exportLines()
{
    QFETCH(QVariant, path);
    QFETCH(QByteArray, written);
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(m_ui->exportM3uFile({item(path)}, list));
    QCOMPARE(readBytes(list), written);
}

void TestPlaylists::exportCannotOpen_data()
{
    QTest::addColumn<QString>("name");
    // The topmost folder that is missing beforehand. It must still be missing afterwards, which
    // shows that the export does not create parent folders.
    QTest::addColumn<QString>("mustNotExist");
    QTest::newRow("missing folder") << "missing/list.m3u" << "missing";
    QTest::newRow("missing folders") << "missing/deeper/list.m3u" << "missing";
    QTest::newRow("folder at the path") << "folder" << QString();
}

void TestPlaylists::exportCannotOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, mustNotExist);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(!m_ui->exportM3uFile({item(QStringLiteral("/music/a.mp3"))}, file(name)));
    if (!mustNotExist.isEmpty())
        QVERIFY(!QFileInfo::exists(file(mustNotExist)));
    // The folder that stands where the list should go must not have been used to hold a file
    // either.
    QCOMPARE(QDir(file(QStringLiteral("folder"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestPlaylists::exportKeepsOldListWhenWriteFails_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("exitCode");
    // About 100 bytes an item against a 64 KiB limit: the write fails with EFBIG part way through.
    QTest::newRow("within the limit") << 100 << 0;
    // A generated line is 93 bytes plus the digits of its index. 100 items make 10 * 94 + 90 * 95
    // = 9490 bytes, well below 65536; 5000 items make 483890 bytes, so the limit is reached in the
    // 684th line.
    QTest::newRow("beyond the limit") << 5000 << 1;
}

// Here the folder is writable, unlike in exportIntoReadOnlyFolder(). The old list must stay whole
// until the new one is completely written, so a failure in the middle leaves the old bytes and not
// a shortened list.
void TestPlaylists::exportKeepsOldListWhenWriteFails()
{
    QFETCH(int, items);
    QFETCH(int, exitCode);
    const QString list = file(QStringLiteral("list.m3u"));
    const QByteArray old = "/old/a.mp3\n/old/b.mp3\n";
    QVERIFY(writeBytes(list, old));
    QCOMPARE(runProbe(list, items, {QStringLiteral("--file-size-limit"), QStringLiteral("65536")}), exitCode);
    const QByteArray now = readBytes(list);
    if (exitCode == 0) {
        QCOMPARE(now.count('\n'), items);
        QVERIFY(now.startsWith("/music/0/"));
    } else {
        QCOMPARE(now, old);
    }
    // No half-written file is left beside the list.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("list.m3u")});
}

void TestPlaylists::exportIntoReadOnlyFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("old");    // the list's content before, none for a new list
    // Written as QFileDevice flags, one hex digit each for owner, user, group and others: 0x6666
    // is rw-rw-rw- and 0x4444 is r--r--r--. The digit for others matters when the probe runs under
    // a different uid than the one that made the list.
    QTest::addColumn<int>("mode");          // the list's permissions
    QTest::addColumn<int>("items");         // about 100 bytes each
    QTest::addColumn<QString>("sizeLimit"); // for the probe's writes, none when empty
    QTest::addColumn<bool>("written");

    const QByteArray shortList = "/old.mp3\n";
    // 3010 bytes, against 282 for the three items that replace it. This makes the new content end
    // far before the old one did.
    const QByteArray longList = QByteArray("/old/").append(QByteArray(3000, 'x')).append(".mp3\n");
    QTest::newRow("list grows") << "list.m3u" << shortList << 0x6666 << 3 << QString() << true;
    QTest::newRow("list shrinks") << "list.m3u" << longList << 0x6666 << 3 << QString() << true;
    // Neither way is open here: the folder takes no new file and the list itself cannot be
    // written.
    QTest::newRow("list read-only") << "list.m3u" << shortList << 0x4444 << 3 << QString() << false;
    // The null array means that no list is created beforehand, so the mode is not used. The test
    // asks isNull(), not isEmpty(), to recognise this.
    QTest::newRow("new list") << "new.m3u" << QByteArray() << 0 << 3 << QString() << false;
    // The file would outgrow the limit: refused before any old byte is overwritten.
    QTest::newRow("beyond the size limit") << "list.m3u" << shortList << 0x6666 << 5000 << "65536" << false;
    // The limit applies to the size the file gets, 282 bytes, so the export succeeds although a
    // limit is set.
    QTest::newRow("shrinks below the limit") << "list.m3u" << longList << 0x6666 << 3 << "65536" << true;
}

void TestPlaylists::exportIntoReadOnlyFolder()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, old);
    QFETCH(int, mode);
    QFETCH(int, items);
    QFETCH(QString, sizeLimit);
    QFETCH(bool, written);
    // Root writes anywhere; the probe then exports as an ordinary user.
    QStringList options;
    if (geteuid() == 0)
        options = QStringList{QStringLiteral("--user"), QStringLiteral("65534")};
    if (!sizeLimit.isEmpty())
        options << QStringLiteral("--file-size-limit") << sizeLimit;
    const QString list = file(name);
    ino_t inode = 0;
    if (!old.isNull()) {
        // Written before the permissions change, since with 0x4444 an ordinary user could no
        // longer open the list for writing.
        QVERIFY(writeBytes(list, old));
        QVERIFY(QFile::setPermissions(list, QFileDevice::Permissions(mode)));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(list).constData(), &status), 0);
        // Remembered to prove later that the list was rewritten in place: a new file renamed over
        // the old one would have another inode number.
        inode = status.st_ino;
    }
    // Read and enter for everyone, write for no one. QTemporaryDir creates the folder for its
    // owner alone, so without the added bits the probe's other user could not reach the list. It
    // must come after the list is created, which needs a writable folder.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x5555)));

    // The folder takes no new file, so the list is rewritten in its own file, or not at all.
    QCOMPARE(runProbe(list, items, options), written ? 0 : 1);
    if (old.isNull()) {
        QVERIFY(!QFileInfo::exists(list));
    } else if (!written) {
        QCOMPARE(readBytes(list), old);
    } else {
        const QByteArray now = readBytes(list);
        // Also catches a missing truncation. If the three new lines were written over the 3010 old
        // bytes and the rest stayed, the old final line feed would make the count 4.
        QCOMPARE(now.count('\n'), items);
        QVERIFY(!now.contains("/old"));
        QVERIFY(now.startsWith("/music/0/"));
        QVERIFY(now.endsWith(".mp3\n"));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(list).constData(), &status), 0);
        QCOMPARE(status.st_ino, inode);
    }
    const QStringList expected = old.isNull() ? QStringList() : QStringList{name};
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), expected);
}

void TestPlaylists::exportThroughSymbolicLink()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("lists")));
    const QString target = file(QStringLiteral("lists/real.m3u"));
    const QString link = file(QStringLiteral("link.m3u"));
    QVERIFY(writeBytes(target, "/old.mp3\n"));
    // Read and write for the owner, read for the group, nothing for others. A file created afresh
    // would hardly get this mode by default, so the comparison below shows that the mode was
    // carried over.
    const QFileDevice::Permissions permissions(0x6040);
    QVERIFY(QFile::setPermissions(target, permissions));
    // The target is relative and is resolved from the folder of the link, not from the current
    // directory. An export that resolved it otherwise would miss lists/real.m3u.
    QVERIFY(QFile::link(QStringLiteral("lists/real.m3u"), link));
    QVERIFY(m_ui->exportM3uFile({item(QStringLiteral("/music/new.mp3"))}, link));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(readBytes(target), QByteArray("/music/new.mp3\n"));
    // Owner, group and others as before (the "user" bits describe this process).
    QCOMPARE(QFileInfo(target).permissions() & ~QFileDevice::Permissions(0x0700), permissions);
    // The folder of the target is inspected, hidden files included, because that is where a
    // temporary file for replacing it would lie.
    QCOMPARE(QDir(file(QStringLiteral("lists"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("real.m3u")});
}

// Saves and loads through functions of a QML object, so the arguments and results pass through the
// engine's conversions, which the direct calls of the other tests do not exercise.
void TestPlaylists::exportFromScene()
{
    // What a scene document hands over: a JavaScript array of JavaScript objects and other values.
    QQmlEngine engine;
    // The engine does not take ownership of a context property, so m_ui outlives it and stays
    // usable for the later tests.
    engine.rootContext()->setContextProperty(QStringLiteral("ApplicationUI"), m_ui);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        QtObject {
            function save(listname) {
                return ApplicationUI.exportM3uFile([
                    { path: "/music/a.mp3", title: "A", meta: { track: 1 } },
                    { path: "  /music/b.mp3 " },
                    { name: "no path" },
                    "/music/plain-string.mp3",
                    3,
                    { path: "/music/c.mp3", tags: ["x", "y"] }
                ], listname)
            }
            function load(listname) {
                const result = ApplicationUI.importM3uFile(listname)
                if (result === false)
                    return "false"
                return result.map(e => e.name + "|" + e.path + "|" + e.type).join(";")
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> scene(component.create());
    QVERIFY2(scene, qPrintable(component.errorString()));
    const QString list = file(QStringLiteral("list.m3u"));
    QVariant saved;
    // QML functions without type annotations take and return QVariant. Both macros must name that
    // type, or invokeMethod() finds no matching method.
    QVERIFY(QMetaObject::invokeMethod(scene.get(), "save", Q_RETURN_ARG(QVariant, saved), Q_ARG(QVariant, list)));
    QCOMPARE(saved, QVariant(true));
    QCOMPARE(readBytes(list), QByteArray("/music/a.mp3\n/music/b.mp3\n/music/c.mp3\n"));
    QVariant loaded;
    QVERIFY(QMetaObject::invokeMethod(scene.get(), "load", Q_RETURN_ARG(QVariant, loaded), Q_ARG(QVariant, list)));
    // load() joins the entries into one string, which spares unpacking a JavaScript array here. It
    // turns a false result into the text "false", while an empty list would give an empty string.
    QCOMPARE(loaded.toString(), QStringLiteral("a.mp3|/music/a.mp3|file;b.mp3|/music/b.mp3|file;c.mp3|/music/c.mp3|file"));
    QVERIFY(QMetaObject::invokeMethod(scene.get(), "load", Q_RETURN_ARG(QVariant, loaded),
                                      Q_ARG(QVariant, file(QStringLiteral("missing.m3u")))));
    QCOMPARE(loaded.toString(), QStringLiteral("false"));

    // Through a plain variant a JavaScript object stays wrapped in a QJSValue.
    const QJSValue wrapped = engine.evaluate(QStringLiteral("({ path: ' /music/d.mp3 ', title: 'D' })"));
    QVERIFY(wrapped.isObject());
    QVERIFY(m_ui->exportM3uFile({QVariant::fromValue(wrapped)}, list));
    QCOMPARE(readBytes(list), QByteArray("/music/d.mp3\n"));
}

void TestPlaylists::importLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("paths");
    const QStringList ab{QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b.mp3")};

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("only comments and blanks")
        << QByteArray("#EXTM3U\n\n   \n#EXTINF:123,Artist - Title\n\t\n# comment\n") << QStringList();
    QTest::newRow("LF") << QByteArray("/music/a.mp3\n/music/b.mp3\n") << ab;
    QTest::newRow("CRLF") << QByteArray("/music/a.mp3\r\n/music/b.mp3\r\n") << ab;
    QTest::newRow("last line without LF") << QByteArray("/music/a.mp3\n/music/b.mp3") << ab;
    QTest::newRow("blank lines between") << QByteArray("\n\n/music/a.mp3\n\n \n\n/music/b.mp3\n\n") << ab;
    QTest::newRow("extended M3U") << QByteArray("#EXTM3U\r\n#EXTINF:1,A\r\n/music/a.mp3\r\n  #EXTINF:2,B\r\n/music/b.mp3\r\n")
                                  << ab;
    // A line counts as a comment by its first character after trimming. A # further on belongs to
    // the path.
    QTest::newRow("indented #, # in the middle") << QByteArray(" \t#EXTINF:1,x\n/music/a#1.mp3\n")
                                                 << QStringList{QStringLiteral("/music/a#1.mp3")};
    QTest::newRow("duplicates") << QByteArray("/music/a.mp3\n/music/a.mp3\n")
                                << QStringList{QStringLiteral("/music/a.mp3"), QStringLiteral("/music/a.mp3")};
    QTest::newRow("white space trimmed") << QStringLiteral("\t\v\f \u00a0\u2028/music/a.mp3\u3000\u2029\r\n").toUtf8()
                                         << QStringList{QStringLiteral("/music/a.mp3")};
    QTest::newRow("U+0085 is kept") << QStringLiteral("\u0085/music/a.mp3\n").toUtf8()
                                    << QStringList{QStringLiteral("\u0085/music/a.mp3")};
    QTest::newRow("non-ASCII UTF-8") << QByteArray("/musik/Björk – Jóga.mp3\n/音楽/🎵.flac\n")
                                     << QStringList{QStringLiteral("/musik/Björk – Jóga.mp3"), QStringLiteral("/音楽/🎵.flac")};
    // Each malformed byte becomes one U+FFFD and reading goes on. After the lone C3 the bracket is
    // kept, and C0 AF gives two replacement characters. Invalid bytes neither end the import nor
    // drop the line.
    QTest::newRow("invalid UTF-8") << QByteArray("/a\xc3(b.mp3\n/c\xff.mp3\n\xc0\xaf\n")
                                   << QStringList{QStringLiteral("/a\ufffd(b.mp3"), QStringLiteral("/c\ufffd.mp3"),
                                                  QStringLiteral("\ufffd\ufffd")};
    // The length 11 is given because a QByteArray made from a plain C string would stop at the
    // first NUL. NUL is not white space, so a line holding nothing else is still an entry.
    QTest::newRow("NUL bytes") << QByteArray("/a\0b.mp3\n\0\n", 11)
                               << QStringList{QStringView(u"/a\0b.mp3", 8).toString(), QString(QChar(0))};
    QTest::newRow("lone CR inside a line") << QByteArray("/a\rb.mp3\n") << QStringList{QStringLiteral("/a\rb.mp3")};
    // A CR alone does not end a line, so the whole file is one entry. The CR in the middle stays;
    // the last one goes because it is white space at the end.
    QTest::newRow("CR-only line ends") << QByteArray("/music/a.mp3\r/music/b.mp3\r")
                                       << QStringList{QStringLiteral("/music/a.mp3\r/music/b.mp3")};
    QTest::newRow("CR CR LF") << QByteArray("/music/a.mp3\r\r\n/music/b.mp3\n") << ab;
    // The reader fills its buffer 16384 bytes at a time: line ends and characters split across it.
    const QByteArray fill = '/' + QByteArray(16381, 'a');
    QTest::newRow("CR LF across the read buffer")
        << fill + "b\r\n/music/b.mp3\n" << QStringList{QString::fromLatin1(fill + 'b'), QStringLiteral("/music/b.mp3")};
    QTest::newRow("CR then more across the read buffer")
        << fill + "b\rc\n" << QStringList{QString::fromLatin1(fill + "b\rc")};
    QTest::newRow("UTF-8 character across the read buffer")
        << fill + "b\xc3\xa9\n" << QStringList{QString::fromLatin1(fill + 'b') + QStringLiteral("\u00e9")};
    QTest::newRow("UTF-8 BOM") << QByteArray("\xef\xbb\xbf/music/a.mp3\n/music/b.mp3\n") << ab;
    // If the mark stayed in the text, the line would no longer begin with # and would be imported
    // as a path.
    QTest::newRow("UTF-8 BOM before #") << QByteArray("\xef\xbb\xbf#EXTM3U\n/music/a.mp3\n")
                                        << QStringList{QStringLiteral("/music/a.mp3")};

    const QString text = QStringLiteral("#EXTM3U\r\n/musik/Björk.mp3\r\n\n/音楽/🎵.flac\n");
    const QStringList textPaths{QStringLiteral("/musik/Björk.mp3"), QStringLiteral("/音楽/🎵.flac")};
    // The UTF-32 LE mark, FF FE 00 00, begins with the UTF-16 LE mark, FF FE. Detection must try
    // the longer one first, or the UTF-32 LE rows would be decoded as UTF-16.
    const QList<std::pair<const char*, QStringConverter::Encoding>> encodings{
        {"UTF-8", QStringConverter::Utf8},       {"UTF-16 LE", QStringConverter::Utf16LE},
        {"UTF-16 BE", QStringConverter::Utf16BE}, {"UTF-32 LE", QStringConverter::Utf32LE},
        {"UTF-32 BE", QStringConverter::Utf32BE}};
    for (const auto& [label, encoding] : encodings) {
        QTest::addRow("%s with BOM", label) << encoded(encoding, text) << textPaths;
        QTest::addRow("%s BOM only", label) << bom(encoding) << QStringList();
    }
}

void TestPlaylists::importLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, paths);
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(writeBytes(list, content));
    const QVariant result = import(list);
    // Needed for the rows that expect no paths: a false result also turns into an empty list in
    // toList(), so the path comparison alone would accept a failed import.
    QCOMPARE(result.metaType(), QMetaType::fromType<QVariantList>());
    const QVariantList entries = result.toList();
    QCOMPARE(pathsOf(entries), paths);
    for (const QVariant& e : entries) {
        // keys() returns the keys in sorted order, so the expected names must be alphabetical. The
        // comparison also rules out extra keys.
        QCOMPARE(e.toMap().keys(), (QStringList{QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("type")}));
        QCOMPARE(e.toMap().value(QStringLiteral("type")), QVariant(QStringLiteral("file")));
    }
}

// The name is whatever follows the last slash, as plain text. A query and percent escapes stay in
// it, a back-slash does not separate, and a path that ends in a slash has an empty name.
void TestPlaylists::importNames_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::newRow("absolute") << "/music/album/a.mp3" << "a.mp3";
    QTest::newRow("relative") << "../album/b.mp3" << "b.mp3";
    QTest::newRow("no slash") << "song.mp3" << "song.mp3";
    QTest::newRow("trailing slash") << "/music/album/" << "";
    QTest::newRow("URL") << "http://host/dir/a%20b.mp3?x=1" << "a%20b.mp3?x=1";
    QTest::newRow("file URL") << "file:///music/c.mp3" << "c.mp3";
    QTest::newRow("back-slashes") << "C:\\music\\d.mp3" << "C:\\music\\d.mp3";
}

void TestPlaylists::importNames()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(writeBytes(list, "  " + line.toUtf8() + " \n"));
    QCOMPARE(import(list), QVariant(QVariantList{entry(name, line)}));
}

// The first line is over 6 MiB, more than 384 fills of the 16384-byte buffer, so it has to be
// collected over many reads without a length limit. The second line ends at the end of the file
// and must not be lost after it.
void TestPlaylists::importLongLine()
{
    const QString longPath = QLatin1Char('/') + QString(6 * 1024 * 1024, QLatin1Char('a')) + QStringLiteral("/é.mp3");
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(writeBytes(list, longPath.toUtf8() + "\r\n/music/b.mp3"));
    const QVariantList entries = import(list).toList();
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries.at(0).toMap().value(Path).toString() == longPath);
    QCOMPARE(entries.at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("é.mp3"));
    QCOMPARE(entries.at(1), QVariant(entry(QStringLiteral("b.mp3"), QStringLiteral("/music/b.mp3"))));
}

void TestPlaylists::importManyLines()
{
    QByteArray content;
    QStringList paths;
    for (int i = 0; i < 100000; ++i) {
        paths.append(QStringLiteral("/music/%1/Track %2.mp3").arg(i / 100).arg(i));
        // Every odd index gets a comment line first, so 150000 lines must give 100000 entries, in
        // order.
        content += (i % 2 ? "#EXTINF:1,x\r\n" : "") + paths.last().toUtf8() + "\r\n";
    }
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(writeBytes(list, content));
    QVERIFY(pathsOf(import(list).toList()) == paths);
}

void TestPlaylists::importRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing file") << "missing.m3u";
    QTest::newRow("empty path") << "";
    QTest::newRow("folder") << "folder";
    // Opening a FIFO for reading normally blocks until a writer appears. None ever does here, so
    // the import must refuse it without waiting, or the test would hang.
    QTest::newRow("FIFO") << "fifo";
    // Reading it gives an immediate end of file, just like an empty list. It therefore has to be
    // refused for its file type.
    QTest::newRow("character device") << "/dev/null";
    QTest::newRow("dangling link") << "dangling.m3u";
    // This one opens, but reading at offset 0 fails. The import must report that as false and not
    // as a list that happens to be empty.
    QTest::newRow("read error") << "/proc/self/mem";
    QTest::newRow("unreadable file") << "unreadable.m3u";
}

void TestPlaylists::importRefused()
{
    QFETCH(QString, name);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QCOMPARE(mkfifo(QFile::encodeName(file(QStringLiteral("fifo"))).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("missing.m3u"), file(QStringLiteral("dangling.m3u"))));
    QVERIFY(writeBytes(file(QStringLiteral("unreadable.m3u")), "/music/a.mp3\n"));
    QVERIFY(QFile::setPermissions(file(QStringLiteral("unreadable.m3u")), QFile::WriteOwner));

    const QString path = name.isEmpty() || name.startsWith(QLatin1Char('/')) ? name : file(name);
    if (name != QLatin1String("unreadable.m3u")) {
        QVERIFY(isFailure(import(path)));
        return;
    }
    // As an ordinary user, whom the permissions bind, and who can read the list beside it.
    QVERIFY(writeBytes(file(QStringLiteral("readable.m3u")), "/music/a.mp3\n"));
    // Lets other users enter the folder, which QTemporaryDir made for its owner alone. Otherwise
    // both imports below would fail at the folder, and the list's own permissions would not be
    // tested.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7755)));
    QVariant result;
    QVariant readable;
    // The results are stored and checked outside, since a QVERIFY in the lambda would return from
    // the lambda alone. The readable list is the control: it shows that the refusal comes from the
    // file's permissions.
    QVERIFY(asOrdinaryUser([&] {
        result = import(path);
        readable = import(file(QStringLiteral("readable.m3u")));
    }));
    QVERIFY(isFailure(result));
    QCOMPARE(readable.toList().size(), 1);
}

void TestPlaylists::importThroughSymbolicLink()
{
    QVERIFY(writeBytes(file(QStringLiteral("real.m3u")), "/music/a.mp3\n"));
    QVERIFY(QFile::link(QStringLiteral("real.m3u"), file(QStringLiteral("link.m3u"))));
    QCOMPARE(import(file(QStringLiteral("link.m3u"))),
             QVariant(QVariantList{entry(QStringLiteral("a.mp3"), QStringLiteral("/music/a.mp3"))}));
}

// Shows what an M3U file does not carry: title, track and the type "dir" are lost, and each entry
// comes back as "file" with a name taken from its path. The item without a path writes no line, so
// five items return as four entries.
void TestPlaylists::roundTrip()
{
    QVariantMap track = item(QStringLiteral(" /music/Björk/Jóga.mp3\t"));
    track[QStringLiteral("title")] = QStringLiteral("Jóga");
    track[QStringLiteral("track")] = 3;
    QVariantMap dir = entry(QStringLiteral("album"), QStringLiteral("/music/album/"));
    dir[QStringLiteral("type")] = QStringLiteral("dir");
    const QVariantList items{track, item(QStringLiteral("http://host/s.ogg")), item(QString()), dir,
                             item(QStringLiteral("relative.flac"))};
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(m_ui->exportM3uFile(items, list));
    const QVariantList expected{entry(QStringLiteral("Jóga.mp3"), QStringLiteral("/music/Björk/Jóga.mp3")),
                                entry(QStringLiteral("s.ogg"), QStringLiteral("http://host/s.ogg")),
                                entry(QString(), QStringLiteral("/music/album/")),
                                entry(QStringLiteral("relative.flac"), QStringLiteral("relative.flac"))};
    QCOMPARE(import(list), QVariant(expected));
}

// Three items become four lines. The first starts with # and is skipped as a comment, and the path
// with a line feed returns as two entries, so the count is again three although the paths differ.
void TestPlaylists::pathsTheImportReadsDifferently()
{
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(m_ui->exportM3uFile({item(QStringLiteral("#/music/hash.mp3")), item(QStringLiteral("/music/a\n/music/b.mp3")),
                                 item(QStringLiteral("/music/c.mp3"))},
                                list));
    QCOMPARE(pathsOf(import(list).toList()),
             (QStringList{QStringLiteral("/music/a"), QStringLiteral("/music/b.mp3"), QStringLiteral("/music/c.mp3")}));
}

void TestPlaylists::nothingIsLogged()
{
    // Installed before the first call, so that it covers successful and refused exports and
    // imports alike. Callers learn of a failure from the return value, and the log must stay
    // empty.
    LogCapture log;
    const QString list = file(QStringLiteral("list.m3u"));
    QVERIFY(m_ui->exportM3uFile({item(QStringLiteral("/music/a.mp3"))}, list));
    QVERIFY(!m_ui->exportM3uFile({}, list));
    QVERIFY(!m_ui->exportM3uFile({item(QStringLiteral("/music/a.mp3"))}, file(QStringLiteral("missing/list.m3u"))));
    QVERIFY(!m_ui->exportM3uFile({item(QStringLiteral("/music/a.mp3"))}, m_dir->path()));
    QVERIFY(import(list).toList().size() == 1);
    QVERIFY(isFailure(import(file(QStringLiteral("missing.m3u")))));
    QVERIFY(isFailure(import(m_dir->path())));
    QCOMPARE(log.lines(), QStringList());
}

VINDREL_TEST_MAIN(TestPlaylists)

#include "tst_applicationui_playlists.moc"
