// Play-list files in and out of the list: entries taken relative to the list's folder, file
// URLs as paths and other URLs as they are, files that are not there marked but kept (each
// folder listed once), lists that cannot be read or hold nothing refused without touching the
// list, and lists written only where a file is named. The messages are the player's, in German
// too.
#include "player/libraryfeed.h"
#include "player/playlistfiles.h"
#include "player/tracklistmodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTranslator>

// A QString column of the current data row, for comparing without a QFETCH each.
#define TEXT_DATA(name) (*static_cast<QString*>(QTest::qData(#name, QMetaType::QString)))

// The scene bridge as far as play lists need it: lines in, lines out, a folder's files.
class FakeBridge : public QObject
{
    Q_OBJECT
public:
    // Answers with a QVariant so that two outcomes stay apart: the value false when the file
    // cannot be read, and a list, possibly empty, when it can.
    Q_INVOKABLE QVariant importM3uFile(const QString& file_name)
    {
        QFile file(file_name);
        // The isFile() test turns away a folder of that name, which is how the "-" row of
        // aListIsRead gets its unreadable list.
        if (!QFileInfo(file_name).isFile() || !file.open(QIODevice::ReadOnly))
            return QVariant::fromValue(false);
        QVariantList entries;
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            // Trimming comes first, so a line of blanks or an indented "#" is dropped too.
            // "#EXTM3U\n\n" therefore gives an empty list, not false.
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                entries.append(QVariantMap{{QStringLiteral("path"), line}});
        }
        return entries;
    }
    Q_INVOKABLE bool exportM3uFile(const QVariantList& list, const QString& listname)
    {
        QFile file(listname);
        // The empty list is tested before open(), because opening for writing would already create
        // the file, and the test expects none on refusal.
        if (list.isEmpty() || !file.open(QIODevice::WriteOnly))
            return false;
        // Writes the bare paths, one to a line with no header. aListIsWritten compares the file's
        // whole content with exactly this form.
        for (const QVariant& row : list)
            file.write(row.toMap().value(QStringLiteral("path")).toString().toUtf8() + '\n');
        return true;
    }
    // The folder arrives as its path segments without the leading slash: {"tmp", "music"} becomes
    // "/tmp/music". The second argument is ignored.
    Q_INVOKABLE QVariantList getDirContent(const QStringList& parent_dir_path, const QStringList&)
    {
        const QString folder = QLatin1Char('/') + parent_dir_path.join(QLatin1Char('/'));
        // Noted before the folder is looked at, so one that does not exist is recorded as well,
        // and a second listing of the same folder shows up as a second entry.
        listed.append(folder);
        QVariantList entries;
        // A folder that is not there gives no entries and no error. As the folder starts with "/",
        // filePath() below yields absolute paths.
        for (const QFileInfo& info :
             QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            entries.append(QVariantMap{{QStringLiteral("name"), info.fileName()},
                                       {QStringLiteral("path"), info.filePath()},
                                       {QStringLiteral("type"), info.isDir() ? "dir" : "file"}});
        return entries;
    }

    // In order of the calls with repeats kept, so comparing it with the expected folders checks
    // both order and number of listings.
    QStringList listed;
};

// Each data row runs against fresh objects and a fresh temporary folder, built in init() and torn
// down in cleanup(), so no row sees the list, files or messages of another.
class TestPlayListFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void entriesAreResolved_data();
    void entriesAreResolved();
    void aListIsRead_data();
    void aListIsRead();
    void aListIsWritten_data();
    void aListIsWritten();
    void messagesAreTranslated();

private:
    // Needs m_dir, so it can be called only between init() and cleanup().
    QString music() const { return m_dir->filePath(QStringLiteral("music")); }
    // The text with "%1" standing for the music folder.
    QString inMusic(const QString& text) const { return QString(text).replace(QLatin1String("%1"), music()); }
    bool write(const QString& file, const QString& text);
    QStringList failures() const;

    // These raw pointers are owned here: init() creates the objects and cleanup() deletes them and
    // sets the pointers back to null.
    QTemporaryDir* m_dir = nullptr;
    FakeBridge* m_bridge = nullptr;
    TrackListModel* m_model = nullptr;
    LibraryFeed* m_feed = nullptr;
    PlayListFiles* m_files = nullptr;
    // The texts of the message signal in the order they came, filled by the connection made in
    // init().
    QStringList m_messages;
};

void TestPlayListFiles::init()
{
    // The pattern matches a warning with at least one character, so a stray Qt warning fails the
    // test. It is set here because it has to be in force for each test function anew.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    for (const char* file : {"music/A/one.mp3", "music/A/two.mp3", "music/B/three.mp3"}) {
        // mkpath() also succeeds when the folder exists, which the second file in A relies on.
        QVERIFY(QDir().mkpath(QFileInfo(m_dir->filePath(QLatin1String(file))).path()));
        QVERIFY(write(m_dir->filePath(QLatin1String(file)), QString()));
    }
    m_bridge = new FakeBridge;
    m_model = new TrackListModel;
    m_feed = new LibraryFeed;
    m_feed->setModel(m_model);
    // The feed and the play-list object share one model, so what load() puts in the list is what
    // the tests read back from m_model.
    m_files = new PlayListFiles;
    m_files->setBridge(m_bridge);
    m_files->setModel(m_model);
    m_files->setFeed(m_feed);
    m_messages.clear();
    // Connected before the test body runs, so a message sent from within load() or save() is
    // caught.
    connect(m_files, &PlayListFiles::message, this, [this](const QString& text) { m_messages.append(text); });
}

void TestPlayListFiles::cleanup()
{
    // Users go before what they were given: the play-list object first, then the feed, the model
    // and the bridge. Deleting the QTemporaryDir last removes the folder with all that was written
    // in it.
    delete m_files;
    delete m_feed;
    delete m_model;
    delete m_bridge;
    delete m_dir;
    m_files = nullptr;
    m_feed = nullptr;
    m_model = nullptr;
    m_bridge = nullptr;
    m_dir = nullptr;
}

bool TestPlayListFiles::write(const QString& file, const QString& text)
{
    QFile out(file);
    // An empty text counts as success, since 0 bytes written equals size 0; init() makes its empty
    // tracks that way. The file is closed when the function returns, so its content is on disk for
    // the next reader.
    return out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) == text.toUtf8().size();
}

// One text per row in row order, empty for a row without a failure, so the index in the result is
// the row in the model.
QStringList TestPlayListFiles::failures() const
{
    QStringList out;
    for (int row = 0; row < m_model->count(); ++row)
        out.append(m_model->valueAt(row, QStringLiteral("failure")).toString());
    return out;
}

// ---- entries -----------------------------------------------------------------------------

void TestPlayListFiles::entriesAreResolved_data()
{
    QTest::addColumn<QString>("entry");
    // The path of the play list itself; relative entries start from its folder, not from the file.
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("path");

    QTest::addRow("relative") << "x.mp3"
                              << "/m/l.m3u"
                              << "/m/x.mp3";
    QTest::addRow("parent") << "../y/x.mp3"
                            << "/m/a/l.m3u"
                            << "/m/y/x.mp3";
    // From /m the first ".." reaches the root and the other two stay there, so the result is
    // /x.mp3.
    QTest::addRow("above the root") << "../../../x.mp3"
                                    << "/m/l.m3u"
                                    << "/x.mp3";
    QTest::addRow("absolute") << "/a/./b.mp3"
                              << "/m/l.m3u"
                              << "/a/b.mp3";
    QTest::addRow("doubled slashes") << "/a//b.mp3"
                                     << "/m/l.m3u"
                                     << "/a/b.mp3";
    QTest::addRow("list at the root") << "x.mp3"
                                      << "/l.m3u"
                                      << "/x.mp3";
    QTest::addRow("file url") << "file:///a/b%20c.mp3"
                              << "/m/l.m3u"
                              << "/a/b c.mp3";
    // Two escaped bytes form one character: C3 A4 is "ä" in UTF-8, so the bytes have to be joined
    // before they are read as text.
    QTest::addRow("file url, non-ASCII") << "file:///a/%C3%A4.mp3"
                                         << "/m/l.m3u"
                                         << "/a/ä.mp3";
    QTest::addRow("http") << "http://h/s.mp3"
                          << "/m/l.m3u"
                          << "http://h/s.mp3";
    // The C++ literal holds a single backslash, which is taken as a folder separator.
    QTest::addRow("backslash") << "sub\\x.mp3"
                               << "/m/l.m3u"
                               << "/m/sub/x.mp3";
    // A malformed escape leaves the whole path as it stands.
    QTest::addRow("percent before blanks") << "file:///a/50% off.mp3"
                                           << "/m/l.m3u"
                                           << "/a/50% off.mp3";
    QTest::addRow("percent at the end") << "file:///a/100%"
                                        << "/m/l.m3u"
                                        << "/a/100%";
    // "%4/" has one hex digit only. The valid "%20" further on then stays undecoded as well, as
    // decoding is all or nothing.
    QTest::addRow("one hex digit") << "file:///a/%4/b%20c.mp3"
                                   << "/m/l.m3u"
                                   << "/a/%4/b%20c.mp3";
    QTest::addRow("no hex digits") << "file:///a/%zz.mp3"
                                   << "/m/l.m3u"
                                   << "/a/%zz.mp3";
    // C3 is valid hex but opens a two-byte UTF-8 sequence that the "." does not complete.
    QTest::addRow("bad UTF-8") << "file:///a/%C3.mp3"
                               << "/m/l.m3u"
                               << "/a/%C3.mp3";
    // "%25" becomes a plain "%" and is not decoded a second time.
    QTest::addRow("well formed") << "file:///a/b%20c%25.mp3"
                                 << "/m/l.m3u"
                                 << "/a/b c%.mp3";
}

// Works on the text alone: folders such as /m need not exist on disk.
void TestPlayListFiles::entriesAreResolved()
{
    QFETCH(QString, entry);
    QFETCH(QString, list);
    QFETCH(QString, path);
    QCOMPARE(PlayListFiles::resolveEntry(entry, list), path);
}

// ---- reading -----------------------------------------------------------------------------

void TestPlayListFiles::aListIsRead_data()
{
    // The list's lines ("%1" is the music folder); "-" for a list that is a folder.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("read");
    // The rows afterwards, relative to the music folder, and which are marked missing.
    QTest::addColumn<QStringList>("rows");
    // One character per row of the list: "-" for a row without a failure, "x" for a file that is
    // not there.
    QTest::addColumn<QString>("missing");
    // The folders listed, relative to the music folder.
    QTest::addColumn<QStringList>("listed");
    // A part the message has to contain, not its full text; "%1" is replaced by the music folder
    // before comparing.
    QTest::addColumn<QString>("message");

    const QStringList all{"A/one.mp3", "A/two.mp3", "B/three.mp3"};
    // Two entries lie in A, yet A is expected once among the folders listed.
    QTest::addRow("relative") << "A/one.mp3\nA/two.mp3\nB/three.mp3\n"
                              << true << all << "---" << QStringList{"A", "B"} << "Loaded 3 track(s) from";
    QTest::addRow("absolute, comments and blanks")
        << "#EXTM3U\n%1/A/one.mp3\n\n# a note\n%1/A/two.mp3\n%1/B/three.mp3\n"
        << true << all << "---" << QStringList{"A", "B"} << "Loaded 3 track(s) from";
    QTest::addRow("URLs") << "file://%1/A/one.mp3\nhttp://radio/s.mp3\n"
                          << true << QStringList{"A/one.mp3", "http://radio/s.mp3"} << "--"
                          << QStringList{"A"} << "Loaded 2 track(s) from";
    // Covers both ways to be missing: A exists without gone.mp3, while C does not exist at all.
    // Both rows stay in place, giving "-xx" and a count of 2.
    QTest::addRow("missing files, kept and marked")
        << "A/one.mp3\nA/gone.mp3\nC/gone.mp3\n"
        << true << QStringList{"A/one.mp3", "A/gone.mp3", "C/gone.mp3"} << "-xx" << QStringList{"A", "C"}
        << "Loaded 3 track(s) from %1/l.m3u (2 not found)";
    // The old row is still there and no folder was listed: the refusal comes before anything is
    // looked up.
    QTest::addRow("empty") << "#EXTM3U\n\n"
                           << false << QStringList{"A/old.mp3"} << "-" << QStringList() << "holds no tracks";
    QTest::addRow("unreadable") << "-" << false << QStringList{"A/old.mp3"} << "-" << QStringList()
                                << "Cannot read the play list";
}

void TestPlayListFiles::aListIsRead()
{
    QFETCH(QString, lines);
    QFETCH(bool, read);
    QFETCH(QStringList, rows);
    QFETCH(QString, missing);
    QFETCH(QStringList, listed);
    QFETCH(QString, message);

    // Puts one row in beforehand, so a refused list shows as this row left alone and a good one as
    // this row replaced, not added to. No old.mp3 exists on disk, but setting rows directly marks
    // nothing.
    m_model->setRows({QVariantMap{{QStringLiteral("path"), music() + QStringLiteral("/A/old.mp3")}}});
    const QString list = music() + QStringLiteral("/l.m3u");
    if (lines == QLatin1String("-"))
        QVERIFY(QDir().mkpath(list));
    else
        QVERIFY(write(list, inMusic(lines)));
    // Both spies are set up just before load(), so the counts below belong to that one call.
    QSignalSpy used(m_files, &PlayListFiles::used);
    QSignalSpy replaced(m_feed, &LibraryFeed::rowsReplaced);

    QCOMPARE(m_files->load(list), read);
    // A list read in lets the track that plays go on into it.
    QCOMPARE(replaced.count(), read ? 1 : 0);
    // The guard is needed because first() must not be called on a spy that recorded nothing.
    if (read)
        QCOMPARE(replaced.first().first().toBool(), true);
    QStringList expected;
    // Rows with "://" are expected word for word; the others get the music folder in front.
    for (const QString& row : rows)
        expected.append(row.contains(QLatin1String("://")) ? row : music() + QLatin1Char('/') + row);
    QStringList paths;
    for (int row = 0; row < m_model->count(); ++row)
        paths.append(m_model->pathAt(row));
    QCOMPARE(paths, expected);
    QString marks;
    for (const QString& failure : failures()) {
        // The exact wording is checked here, before each text is reduced to one mark for the
        // comparison with the column.
        QVERIFY(failure.isEmpty() || failure == QLatin1String("The file is not there"));
        marks.append(failure.isEmpty() ? QLatin1Char('-') : QLatin1Char('x'));
    }
    QCOMPARE(marks, missing);
    QStringList folders;
    for (const QString& folder : listed)
        folders.append(music() + QLatin1Char('/') + folder);
    QCOMPARE(m_bridge->listed, folders);
    // One message per load, whether it succeeds or is refused.
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(inMusic(message)), qPrintable(m_messages.first()));
    QCOMPARE(used.count(), read ? 1 : 0);
}

// ---- writing -----------------------------------------------------------------------------

void TestPlayListFiles::aListIsWritten_data()
{
    // The name given ("%1" is the music folder) and the file written, "" for none.
    QTest::addColumn<QString>("name");
    // True leaves the model as init() made it, without rows.
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("message");

    QTest::addRow("named with its ending") << "%1/favs.m3u" << false << "%1/favs.m3u"
                                           << "Saved 2 track(s) to";
    QTest::addRow("no ending: .m3u added") << "%1/favs" << false << "%1/favs.m3u"
                                           << "Saved 2 track(s) to";
    // The ending is recognised whatever its case, so no second one is added and the capitals
    // survive.
    QTest::addRow("m3u8 in capitals kept") << "%1/favs.M3U8" << false << "%1/favs.M3U8"
                                           << "Saved 2";
    QTest::addRow("blanks around the name") << "  %1/favs.m3u " << false << "%1/favs.m3u"
                                            << "Saved 2";
    // A bare file name is refused, not taken relative to some folder.
    QTest::addRow("no folder") << "favs.m3u" << false << ""
                               << "Cannot save the play list as \"favs.m3u\"";
    QTest::addRow("no name") << "  " << false << ""
                             << "Give a file name";
    // The folder is not created for the list; saving fails instead.
    QTest::addRow("folder not there") << "%1/nowhere/favs.m3u" << false << ""
                                      << "Could not save the play list to %1/nowhere/favs.m3u";
    QTest::addRow("empty list") << "%1/favs.m3u" << true << ""
                                << "The list is empty";
}

void TestPlayListFiles::aListIsWritten()
{
    QFETCH(QString, name);
    QFETCH(bool, empty);
    QFETCH(QString, written);
    QFETCH(QString, message);

    if (!empty)
        m_model->setRows({QVariantMap{{QStringLiteral("path"), music() + QStringLiteral("/A/one.mp3")}},
                          QVariantMap{{QStringLiteral("path"), music() + QStringLiteral("/B/three.mp3")}}});
    QSignalSpy used(m_files, &PlayListFiles::used);
    // The expected result follows from the column: a row that names a written file must succeed,
    // one with "" must fail.
    QCOMPARE(m_files->save(inMusic(name)), !written.isEmpty());
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(inMusic(message)), qPrintable(m_messages.first()));
    // Takes in only files directly in the music folder. The tracks lie in A and B, so the list
    // starts out empty and any file found comes from save().
    QStringList files = QDir(music()).entryList(QDir::Files);
    if (written.isEmpty()) {
        QCOMPARE(files, QStringList());
        QCOMPARE(used.count(), 0);
        return;
    }
    // Only the name is compared, since "written" still holds its "%1" here: "%1/favs.m3u" gives
    // "favs.m3u".
    QCOMPARE(files, QStringList{QFileInfo(written).fileName()});
    QCOMPARE(used.count(), 1);
    // The signal carries the path really written, with the ending added and outer blanks gone, not
    // the name as given.
    QCOMPARE(used.first().first().toString(), inMusic(written));
    QFile file(inMusic(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             music() + QStringLiteral("/A/one.mp3\n") + music() + QStringLiteral("/B/three.mp3\n"));
}

// The messages come from the player's translations, counted forms and all.
void TestPlayListFiles::messagesAreTranslated()
{
    QTranslator german;
    QVERIFY(german.load(QStringLiteral(VINDREL_NATIVE_DIR "/qm/quoril_de.qm")));
    // The translator lives on the stack. Should a check below return early, its destructor takes
    // it out of the application again, so later tests are not left with German texts.
    QCoreApplication::installTranslator(&german);
    // The order of the three calls matters: the model is still empty here, which gives the
    // refusal, and load() afterwards reads the file that the second save() wrote.
    QVERIFY(!m_files->save(music() + QStringLiteral("/favs.m3u")));
    m_model->setRows({QVariantMap{{QStringLiteral("path"), music() + QStringLiteral("/A/one.mp3")}}});
    QVERIFY(m_files->save(music() + QStringLiteral("/favs.m3u")));
    QVERIFY(m_files->load(music() + QStringLiteral("/favs.m3u")));
    QCoreApplication::removeTranslator(&german);
    // One message per call, in call order: refused, saved, loaded. With one track in the list, the
    // counted texts are asked for with 1.
    QCOMPARE(m_messages.size(), 3);
    QCOMPARE(m_messages.at(0), QStringLiteral("Die Liste ist leer, es gibt nichts zu speichern"));
    QCOMPARE(m_messages.at(1), QStringLiteral("1 Titel unter %1/favs.m3u gespeichert").arg(music()));
    QCOMPARE(m_messages.at(2), QStringLiteral("1 Titel aus %1/favs.m3u geladen").arg(music()));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include has to follow
// because both Q_OBJECT classes are defined in this .cpp.
QTEST_GUILESS_MAIN(TestPlayListFiles)
#include "tst_playlistfiles.moc"
