// The real program, on a music folder big enough that collecting, reading the tags and saving
// take seconds, is killed with SIGKILL at random moments and started again. After every kill
// the list database passes its integrity check and holds either no list yet or the whole list
// in order, with no label on the wrong row; the settings file stays whole. A damaged database,
// and one from a newer version, are put aside with a message.
#include "audiofixtures.h"
#include "boundprocess.h"
#include "player/librarydatabase.h"
#include "testsandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <cerrno>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

constexpr int Folders = 80;
constexpr int TracksPerFolder = 200;
constexpr int Rounds = 20;
// Every this many rounds the database goes, so that the kills fall on collecting and
// saving a new list again, not only on labelling it.
constexpr int FreshEvery = 4;

const QString ResolvedLine = QStringLiteral("resolved track metadata:");
// How long the player may go without labelling a track before it counts as hung.
constexpr qint64 StallLimitMs = 120000;

QString titleFor(int folder, int track)
{
    return QStringLiteral("Title %1-%2")
        .arg(folder, 3, 10, QLatin1Char('0'))
        .arg(track, 3, 10, QLatin1Char('0'));
}

QString trackPath(const QString& root, int folder, int track)
{
    return QStringLiteral("%1/d%2/t%3.mp3")
        .arg(root)
        .arg(folder, 3, 10, QLatin1Char('0'))
        .arg(track, 3, 10, QLatin1Char('0'));
}

// Folders x tracks tagged MP3 files, each titled after its place: one file tagged through
// TagLib, the others copies with the title's digits replaced.
bool makeMusic(const QString& root, int folders, int tracks)
{
    const QString model = root + QStringLiteral("/model.mp3");
    AudioFixtures::Tags tags;
    tags.title = titleFor(0, 0);
    tags.artist = QStringLiteral("Kill Test");
    tags.album = QStringLiteral("Many");
    if (!QDir().mkpath(root) || !AudioFixtures::write(model, AudioFixtures::Format::Mp3Id3v2, tags))
        return false;
    QFile in(model);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(model);
    const qsizetype at = bytes.indexOf(tags.title.toLatin1());
    if (at < 0)
        return false;
    for (int folder = 0; folder < folders; ++folder) {
        if (!QDir().mkpath(QStringLiteral("%1/d%2").arg(root).arg(folder, 3, 10, QLatin1Char('0'))))
            return false;
        for (int track = 0; track < tracks; ++track) {
            QByteArray copy = bytes;
            copy.replace(at, tags.title.size(), titleFor(folder, track).toLatin1());
            QFile out(trackPath(root, folder, track));
            if (!out.open(QIODevice::WriteOnly) || out.write(copy) != copy.size())
                return false;
        }
    }
    return true;
}

struct Stored
{
    QString integrity;
    bool opened = false;
    QStringList paths;
    QStringList titles;
    int resolved = 0;
};

Stored readDatabase(const QString& file)
{
    Stored stored;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        raw.setDatabaseName(file);
        if (raw.open()) {
            QSqlQuery query(raw);
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                stored.integrity = query.value(0).toString();
        }
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    LibraryDatabase db(file);
    stored.opened = db.open() == LibraryDatabase::Opened::Fresh;
    for (const LibraryDatabase::Row& row : db.rows()) {
        stored.paths.append(row.path);
        stored.titles.append(row.resolved ? row.labels.title : QString());
        stored.resolved += row.resolved ? 1 : 0;
    }
    return stored;
}

void removeDatabase(const QString& file)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
}

class Player
{
public:
    explicit Player(const TestSandbox& sandbox) : m_sandbox(sandbox) {}
    ~Player()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void start(const QString& log)
    {
        m_log = log;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_sandbox.filePath(QStringLiteral("config")));
        const QString runtime = m_sandbox.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        m_process.setProgram(QStringLiteral(VINDREL_EXECUTABLE));
        m_process.setWorkingDirectory(m_sandbox.path());
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(log);
        m_process.start();
    }

    QProcess& process() { return m_process; }

    // Asks the player to quit, as the desktop does, and waits for it.
    bool quit()
    {
        m_process.terminate();
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit;
    }

    QByteArray log() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    const TestSandbox& m_sandbox;
    BoundProcess m_process;
    QString m_log;
};

// The rows of the committed list, read beside a running player (which keeps the database, so
// not through LibraryDatabase); -1 when the file cannot be read.
int committedRows(const QString& file)
{
    int count = -1;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
        raw.setDatabaseName(file);
        raw.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QSqlQuery query(raw);
        if (raw.open() &&
            query.exec(QStringLiteral("SELECT count(*) FROM list_rows WHERE generation = "
                                      "(SELECT value FROM list_state WHERE key = 'generation')")) &&
            query.next())
            count = query.value(0).toInt();
        query.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return count;
}

// Notes in the database that a new list is on its way, as the player does when it starts
// collecting its folders.
bool expectNewList(const QString& file)
{
    bool ok = false;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("expect"));
        raw.setDatabaseName(file);
        QSqlQuery query(raw);
        ok = raw.open() &&
             query.exec(QStringLiteral("INSERT OR REPLACE INTO list_state (key, value) VALUES ('expected', "
                                       "(SELECT value FROM list_state WHERE key = 'generation') + 1)"));
        query.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("expect"));
    return ok;
}

// A small file system of its own over a folder for as long as this lives (the super-user's
// privilege: mounted() is false without it).
class SmallDevice
{
public:
    SmallDevice(const QString& folder, int megabytes) : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(megabytes) + "m";
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
        if (!m_mounted)
            qInfo() << "no small device over" << folder << ::strerror(errno);
    }
    ~SmallDevice()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

    qint64 freeBytes() const
    {
        struct statvfs info;
        return ::statvfs(m_folder.constData(), &info) == 0 ? qint64(info.f_bavail) * qint64(info.f_frsize)
                                                           : -1;
    }
    // Fills the device with a file until about that much is left.
    bool leave(qint64 bytes)
    {
        QFile filler(QString::fromLocal8Bit(m_folder) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::Append))
            return false;
        const QByteArray block(4096, 'f');
        while (freeBytes() > bytes) {
            if (filler.write(block) != block.size() || !filler.flush())
                break;
        }
        return freeBytes() >= 0 && freeBytes() <= bytes;
    }
    bool makeRoom() { return QFile::remove(QString::fromLocal8Bit(m_folder) + QStringLiteral("/filler")); }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace

class TestListKill : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void listSurvivesKillsAtRandomMoments();
    void unusableDatabaseIsPutAside_data();
    void unusableDatabaseIsPutAside();
    void aFullDeviceKeepsTheSavedList_data();
    void aFullDeviceKeepsTheSavedList();
    void aSecondPlayerLeavesTheListAlone();

private:
    void writeSettings(const QString& folder);
    void checkSettings(const QString& folder);

    QTemporaryDir m_music;
    QString m_root;
    QStringList m_expected;
    TestSandbox m_sandbox;
};

void TestListKill::initTestCase()
{
    QVERIFY(m_music.isValid());
    QVERIFY(m_sandbox.isValid());
    QVERIFY(m_sandbox.installBuiltAssets());
    m_root = QDir(m_music.path()).canonicalPath() + QStringLiteral("/music");
    QVERIFY(makeMusic(m_root, Folders, TracksPerFolder));
    for (int folder = 0; folder < Folders; ++folder)
        for (int track = 0; track < TracksPerFolder; ++track)
            m_expected.append(trackPath(m_root, folder, track));
}

void TestListKill::writeSettings(const QString& folder)
{
    QSettings settings(m_sandbox.filePath(QStringLiteral("config/ZurivOruru/Vindrel.conf")),
                       QSettings::IniFormat);
    settings.clear();
    settings.setValue(QStringLiteral("player/folders"),
                      QString::fromUtf8(QJsonDocument(QJsonArray{folder}).toJson(QJsonDocument::Compact)));
    settings.setValue(QStringLiteral("player/volume"), 0.4);
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

// The settings file parses and still holds the folders and the volume.
void TestListKill::checkSettings(const QString& folder)
{
    QSettings settings(m_sandbox.filePath(QStringLiteral("config/ZurivOruru/Vindrel.conf")),
                       QSettings::IniFormat);
    QCOMPARE(settings.status(), QSettings::NoError);
    const QJsonArray folders =
        QJsonDocument::fromJson(settings.value(QStringLiteral("player/folders")).toString().toUtf8()).array();
    QCOMPARE(folders, QJsonArray{folder});
    QCOMPARE(settings.value(QStringLiteral("player/volume")).toDouble(), 0.4);
}

void TestListKill::listSurvivesKillsAtRandomMoments()
{
    const QString database = m_sandbox.filePath(QStringLiteral("data/library.db"));
    removeDatabase(database);
    writeSettings(m_root);

    // How long a first start takes to collect, label and save everything: the kills fall
    // within that span.
    qint64 span = 0;
    {
        Player player(m_sandbox);
        QElapsedTimer clock;
        clock.start();
        player.start(m_sandbox.filePath(QStringLiteral("logs/calibration.log")));
        QVERIFY(player.process().waitForStarted());
        // The wait lasts as long as the work goes on, however slow the build or the machine:
        // it fails only when no track was labelled for a while.
        qsizetype labelled = 0;
        QElapsedTimer sinceLast;
        sinceLast.start();
        while (labelled < m_expected.size()) {
            QVERIFY2(sinceLast.elapsed() < StallLimitMs, "no track was labelled for two minutes");
            QVERIFY2(player.process().state() == QProcess::Running, "the player ended before it was done");
            QTest::qWait(200);
            const qsizetype now = player.log().count(ResolvedLine.toLatin1());
            if (now > labelled) {
                labelled = now;
                sinceLast.restart();
            }
        }
        span = clock.elapsed();
        player.process().kill();
        QVERIFY(player.process().waitForFinished());
    }
    const Stored whole = readDatabase(database);
    QCOMPARE(whole.integrity, QStringLiteral("ok"));
    QCOMPARE(whole.paths, m_expected);
    qInfo() << "a first start labels" << m_expected.size() << "tracks in" << span << "ms";

    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo() << "kill moments drawn with seed" << seed;
    QRandomGenerator random(seed);
    bool listKept = false;
    int resolvedBefore = 0;
    for (int round = 0; round < Rounds; ++round) {
        if (round % FreshEvery == 0) {
            removeDatabase(database);
            listKept = false;
            resolvedBefore = 0;
        }
        const int moment = int(random.bounded(quint32(span)));
        Player player(m_sandbox);
        player.start(m_sandbox.filePath(QStringLiteral("logs/round-%1.log").arg(round)));
        QVERIFY(player.process().waitForStarted());
        QVERIFY2(!player.process().waitForFinished(moment), "the player ended before it was killed");
        player.process().kill();
        QVERIFY(player.process().waitForFinished());
        QCOMPARE(player.process().exitStatus(), QProcess::CrashExit);

        const Stored stored = readDatabase(database);
        const QString where = QStringLiteral("round %1, killed after %2 ms").arg(round).arg(moment);
        QVERIFY2(stored.integrity == QLatin1String("ok"),
                 qPrintable(where + QStringLiteral(": ") + stored.integrity));
        QVERIFY2(stored.opened, qPrintable(where));
        // No list yet (killed before the first one was saved), or all of it, in order.
        if (listKept || !stored.paths.isEmpty())
            QVERIFY2(stored.paths == m_expected,
                     qPrintable(where + QStringLiteral(": %1 rows").arg(stored.paths.size())));
        for (int i = 0; i < stored.titles.size(); ++i) {
            if (!stored.titles.at(i).isEmpty())
                QVERIFY2(
                    stored.titles.at(i) == titleFor(i / TracksPerFolder, i % TracksPerFolder),
                    qPrintable(where +
                               QStringLiteral(": row %1 is labelled %2").arg(i).arg(stored.titles.at(i))));
        }
        QVERIFY2(stored.resolved >= resolvedBefore, qPrintable(where + QStringLiteral(": labels were lost")));
        listKept = !stored.paths.isEmpty();
        resolvedBefore = stored.resolved;
        checkSettings(m_root);
        qInfo().noquote() << where << "-" << stored.paths.size() << "rows," << stored.resolved << "labelled";
    }
}

void TestListKill::unusableDatabaseIsPutAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("message");
    QTest::addRow("corrupt") << "corrupt"
                             << "corrupt-"
                             << "qml: player: The saved list was damaged";
    QTest::addRow("newer") << "newer"
                           << "newer-"
                           << "qml: player: The saved list comes from a newer version";
}

void TestListKill::unusableDatabaseIsPutAside()
{
    QFETCH(QString, kind);
    QFETCH(QString, mark);
    QFETCH(QString, message);
    const QString database = m_sandbox.filePath(QStringLiteral("data/library.db"));
    removeDatabase(database);
    for (const QString& old :
         QDir(m_sandbox.filePath(QStringLiteral("data"))).entryList({QStringLiteral("library.db.*")}))
        QFile::remove(m_sandbox.filePath(QStringLiteral("data/") + old));
    const QString small = m_root + QStringLiteral("/d007");
    writeSettings(small);
    if (kind == QLatin1String("corrupt")) {
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    } else {
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
            raw.setDatabaseName(database);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            QVERIFY(
                query.exec(QStringLiteral("PRAGMA user_version=%1").arg(LibraryDatabase::SchemaVersion + 1)));
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE future (x)")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    }
    QFile original(database);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();

    Player player(m_sandbox);
    player.start(m_sandbox.filePath(QStringLiteral("logs/") + kind + QStringLiteral(".log")));
    QVERIFY(player.process().waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(player.log().contains(message.toUtf8()), 60000);
    QVERIFY(player.log().contains("aside to"));
    player.process().terminate();
    QVERIFY(player.process().waitForFinished(30000));
    QCOMPARE(player.process().exitStatus(), QProcess::NormalExit);

    const QStringList aside = QDir(m_sandbox.filePath(QStringLiteral("data")))
                                  .entryList({QStringLiteral("library.db.") + mark + QLatin1Char('*')});
    QCOMPARE(aside.size(), 1);
    QFile kept(m_sandbox.filePath(QStringLiteral("data/") + aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    // The player started with an empty list and kept its folders.
    const Stored stored = readDatabase(database);
    QCOMPARE(stored.integrity, QStringLiteral("ok"));
    QVERIFY(stored.opened);
    QVERIFY(stored.paths.isEmpty());
    checkSettings(small);
}

// The data folder on a small device nearly full while the player replaces a saved list of 200
// rows with the 16,000 collected from the music folder (or takes 5,000 rows over from the
// settings of an earlier version): the player says once that it could not save the list, and
// the old list stays saved whole until the new one is written whole: at once when room is
// made while it runs, else the old list is what a later start finds.
void TestListKill::aFullDeviceKeepsTheSavedList_data()
{
    QTest::addColumn<int>("freeKb");
    QTest::addColumn<bool>("roomMadeAtOnce");
    QTest::addColumn<bool>("fromSettings");
    QTest::addRow("8 KB free") << 8 << false << false;
    QTest::addRow("128 KB free") << 128 << false << false;
    QTest::addRow("256 KB free") << 256 << false << false;
    QTest::addRow("full for a moment") << 128 << true << false;
    QTest::addRow("taken over from the settings, 100 KB free") << 100 << false << true;
}

void TestListKill::aFullDeviceKeepsTheSavedList()
{
    QFETCH(int, freeKb);
    QFETCH(bool, roomMadeAtOnce);
    QFETCH(bool, fromSettings);
    const QString data = m_sandbox.filePath(QStringLiteral("data"));
    SmallDevice device(data, 32);
    if (!device.mounted())
        QSKIP("a small device needs the super-user's privilege to mount");
    const QString database = data + QStringLiteral("/library.db");
    const QString small = m_root + QStringLiteral("/d007");
    const QString configFile = m_sandbox.filePath(QStringLiteral("config/ZurivOruru/Vindrel.conf"));
    const QByteArray told = "qml: player: Could not save the list: no space left";
    QStringList oldList;
    QStringList newList;
    if (fromSettings) {
        // An earlier version's settings: the list packed in them, and no database yet.
        writeSettings(m_root);
        QJsonArray packed;
        for (int i = 0; i < 5000; ++i) {
            newList.append(m_expected.at(i));
            packed.append(QJsonArray{m_expected.at(i), QFileInfo(m_expected.at(i)).fileName()});
        }
        QSettings settings(configFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("player/tracks"),
                          QString::fromUtf8(QJsonDocument(packed).toJson(QJsonDocument::Compact)));
        settings.sync();
    } else {
        writeSettings(small);
        Player player(m_sandbox);
        player.start(m_sandbox.filePath(QStringLiteral("logs/full-before.log")));
        QVERIFY(player.process().waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(committedRows(database), TracksPerFolder, 300000);
        QVERIFY(player.quit());
        oldList = readDatabase(database).paths;
        QCOMPARE(oldList.size(), TracksPerFolder);
        // The next start collects the folders again while it shows the saved list, as after a
        // quit in the middle of a collection.
        QVERIFY(expectNewList(database));
        writeSettings(m_root);
        newList = m_expected;
    }
    QVERIFY(device.leave(qint64(freeKb) * 1024));
    {
        Player player(m_sandbox);
        player.start(m_sandbox.filePath(QStringLiteral("logs/full-during.log")));
        QVERIFY(player.process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(player.log().contains(told), 300000);
        if (roomMadeAtOnce) {
            QVERIFY(device.makeRoom());
            QTRY_COMPARE_WITH_TIMEOUT(committedRows(database), newList.size(), 300000);
        }
        QVERIFY(player.quit());
        QCOMPARE(player.log().count(told), 1);
    }
    // Room first: reading a database takes some (for the journal's index), and the file is
    // the same with or without it.
    if (!roomMadeAtOnce)
        QVERIFY(device.makeRoom());
    const Stored kept = readDatabase(database);
    QCOMPARE(kept.integrity, QStringLiteral("ok"));
    qInfo() << freeKb << "KB free:" << kept.paths.size() << "rows saved after the player quit";
    QCOMPARE(kept.paths, roomMadeAtOnce ? newList : oldList);
    if (fromSettings) {
        // Not in the database yet: the settings keep it.
        QSettings settings(configFile, QSettings::IniFormat);
        QVERIFY(settings.contains(QStringLiteral("player/tracks")));
    }
    // A later start with room shows the list saved before; one taken over from the settings
    // is taken over again, and only then dropped from them.
    if (!fromSettings)
        return;
    Player player(m_sandbox);
    player.start(m_sandbox.filePath(QStringLiteral("logs/full-after.log")));
    QVERIFY(player.process().waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(committedRows(database), newList.size(), 300000);
    QVERIFY(player.quit());
    QCOMPARE(readDatabase(database).paths, newList);
    if (fromSettings) {
        QSettings settings(configFile, QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("player/tracks")));
    }
}

// A second start on the same data folder while the first collects the music folder (no
// session bus, so no hand-over): the second says it keeps its list in memory, and the first
// one's list is saved whole.
void TestListKill::aSecondPlayerLeavesTheListAlone()
{
    const QString database = m_sandbox.filePath(QStringLiteral("data/library.db"));
    removeDatabase(database);
    writeSettings(m_root);
    Player first(m_sandbox);
    first.start(m_sandbox.filePath(QStringLiteral("logs/first.log")));
    QVERIFY(first.process().waitForStarted());
    // The first has begun writing the new list beside the (empty) saved one.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(database + QStringLiteral("-wal")).size() > 0, 300000);
    {
        Player second(m_sandbox);
        second.start(m_sandbox.filePath(QStringLiteral("logs/second.log")));
        QVERIFY(second.process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(second.log().contains("qml: player: Another player keeps the saved list"),
                                 300000);
        QVERIFY(second.quit());
    }
    QTRY_COMPARE_WITH_TIMEOUT(committedRows(database), int(m_expected.size()), 300000);
    QVERIFY(first.quit());
    const Stored stored = readDatabase(database);
    QCOMPARE(stored.integrity, QStringLiteral("ok"));
    QCOMPARE(stored.paths, m_expected);
}

QTEST_GUILESS_MAIN(TestListKill)
#include "tst_listkill.moc"
