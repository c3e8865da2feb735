// The player's session from one run to the next, each run a fresh set of the player's parts
// on the same settings file and library database: the settings read back and checked, the
// saved list and its place restored (from the database, from an earlier version's settings,
// after a damaged or newer or busy database, after a collection the last run did not finish),
// the place kept as the run goes, the queue of tracks to play next, and a play list opened
// while a track plays.
#include "fakeengine.h"
#include "player/libraryfeed.h"
#include "player/playersession.h"
#include "player/playqueue.h"
#include "player/queueplayer.h"
#include "player/tracklistmodel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

// A QString column of the current data row, for comparing without a QFETCH each.
#define TEXT_DATA(name) (*static_cast<QString*>(QTest::qData(#name, QMetaType::QString)))

// A session that finds the database as a test says (a full device, a newer program's file),
// where that cannot be made for real.
class OpeningSession : public PlayerSession
{
public:
    // Empty lets openList() open the database for real; any other text, such as "newer" or "full",
    // is returned as the result without the database being opened.
    QString outcome;

protected:
    QString openList() override { return outcome.isEmpty() ? PlayerSession::openList() : outcome; }
};

// One run of the player: its parts as the controller wires them.
struct Run
{
    // Wires the parts together first and hands them to the session last. Nothing is restored yet:
    // a test calls session.restore() itself once the files and the parts are as it wants them.
    Run(const QString& settingsFile, const QString& database, const QString& outcome = QString())
        : settings(settingsFile, QSettings::IniFormat)
    {
        queue.setModel(&model);
        queue.setEngine(&engine);
        player.setQueue(&queue);
        player.setEngine(&engine);
        player.setSkipDelay(0);
        feed.setModel(&model);
        feed.setBridge(&bridge);
        // The signal brings later changes only, so the endings the session has now are handed over
        // once by hand after the connection.
        QObject::connect(&session, &PlayerSession::endingsChanged, &feed,
                         [this]() { feed.setEndings(session.endings()); });
        feed.setEndings(session.endings());
        QObject::connect(&session, &PlayerSession::message, &session,
                         [this](const QString& text) { messages.append(text); });
        // Set ahead of the database file and the model, so that it is in place whenever the
        // session comes to open the list.
        session.outcome = outcome;
        session.setDatabaseFile(database);
        session.setStore(&settings);
        session.setModel(&model);
        session.setQueue(&queue);
        session.setPlayer(&player);
        session.setFeed(&feed);
        session.setEngine(&engine);
    }
    // Ending a run saves it, as closing the player would, and the tests use this by dropping one
    // Run before they make the next. The body runs before the members are destroyed, so the parts
    // the session reads from still exist.
    ~Run() { session.saveAll(); }

    // The rows' file names without their endings, joined ("abc").
    QString rows() const
    {
        QString letters;
        for (int row = 0; row < model.count(); ++row)
            letters.append(QFileInfo(model.pathAt(row)).completeBaseName());
        return letters;
    }
    // The "-" for no current row lets the data tables name that case in the same text column as a
    // track.
    QString current() const
    {
        const int row = queue.currentIndex();
        return row < 0 ? QStringLiteral("-") : QFileInfo(model.pathAt(row)).completeBaseName();
    }

    // Members are destroyed from the last to the first, so this order matters: the session goes
    // before the model, engine, queue, player and feed it was given pointers to, and the settings
    // outlive them all.
    QSettings settings;
    QObject bridge; // the collection walks the folders itself; it only needs a bridge
    TrackListModel model;
    FakeEngine engine;
    PlayQueue queue;
    QueuePlayer player;
    LibraryFeed feed;
    OpeningSession session;
    QStringList messages;
};

// Each call of start() makes a Run on the same two files, which is how a test goes from one run of
// the player to the next. The files live in a directory made anew for each test, so nothing
// carries over between tests. Where the state of a run has to be made exactly, a bare
// TrackListModel or QSettings writes it without a session, or reads it back.
class TestPlayerSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void storedSettingsAreChecked_data();
    void storedSettingsAreChecked();
    void settingsKeepTheirStoredForm();
    void theListAndItsPlaceComeBack_data();
    void theListAndItsPlaceComeBack();
    void aLongListIsRestoredOnceItIsIn();
    void aSortedListComesBackSortedWithItsTrack();
    void thePlaceIsKept_data();
    void thePlaceIsKept();
    void aListLostLaterStopsPlayback();
    void aCollectionBringsBackWhatPlayed_data();
    void aCollectionBringsBackWhatPlayed();
    void theQueueComesBack_data();
    void theQueueComesBack();
    void aPlayListOpenedWhilePlaying_data();
    void aPlayListOpenedWhilePlaying();

private:
    std::unique_ptr<Run> start(const QString& outcome = QString());
    QString path(const QString& letter) const;
    QVariantList rowsOf(const QString& letters) const;
    QString packed(const QString& letters) const;

    QTemporaryDir* m_dir = nullptr;
    QString m_settings;
    QString m_database;
};

void TestPlayerSession::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_settings = m_dir->filePath(QStringLiteral("settings.conf"));
    m_database = m_dir->filePath(QStringLiteral("data/library.db"));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("data"))));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("music"))));
    // Empty files are enough, since the tests tell tracks apart by name. Just these five exist in
    // the music folder, so collecting it gives abcxy; rowsOf() can name others, such as d, which
    // are then rows without a file.
    for (const QChar letter : QStringLiteral("abcxy")) {
        QFile file(path(letter));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

void TestPlayerSession::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

std::unique_ptr<Run> TestPlayerSession::start(const QString& outcome)
{
    return std::make_unique<Run>(m_settings, m_database, outcome);
}

QString TestPlayerSession::path(const QString& letter) const
{
    return m_dir->filePath(QStringLiteral("music/") + letter + QStringLiteral(".mp3"));
}

// Rows with nothing but a path, in the order of the letters: "xb" gives music/x.mp3 and then
// music/b.mp3.
QVariantList TestPlayerSession::rowsOf(const QString& letters) const
{
    QVariantList rows;
    for (const QChar letter : letters)
        rows.append(QVariantMap{{QStringLiteral("path"), path(letter)}});
    return rows;
}

// The list as an earlier version kept it in the settings.
QString TestPlayerSession::packed(const QString& letters) const
{
    // Each track is an array whose values are told apart by position, with the path first and the
    // title third: "a" becomes [".../music/a.mp3","","T a","","",0,1]. The title is there so that
    // a test can see more than the path being taken over.
    QJsonArray rows;
    for (const QChar letter : letters)
        rows.append(
            QJsonArray{path(letter), QString(), QStringLiteral("T ") + letter, QString(), QString(), 0, 1});
    return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

// ---- settings ----------------------------------------------------------------------------

void TestPlayerSession::storedSettingsAreChecked_data()
{
    // "stored" is written to the settings file before the run, "read" names an entry in the map of
    // storedSettingsAreChecked(), and "expected" is what that entry must hold after the restore.
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QVariant>("expected");

    // Puts one value under the player's group: one("volume", "0.5") gives {"player/volume":
    // "0.5"}. The values are text here, as an INI file holds them.
    const auto one = [](const char* key, const QVariant& value) {
        return QVariantMap{{QStringLiteral("player/") + QLatin1String(key), value}};
    };
    QTest::addRow("volume") << one("volume", "0.5") << "volume" << QVariant(0.5);
    // A number beyond the range is cut to its end, so 7 becomes 1.0, while a text that is no
    // number counts as unset and gives the default 0.8, as the next two rows show.
    QTest::addRow("volume too loud") << one("volume", "7") << "volume" << QVariant(1.0);
    QTest::addRow("volume no number") << one("volume", "loud") << "volume" << QVariant(0.8);
    QTest::addRow("volume unset") << QVariantMap() << "volume" << QVariant(0.8);
    QTest::addRow("repeat all") << one("repeat", "2") << "repeat" << QVariant(2);
    // A mode is not cut to the nearest one as a volume is: 5 gives 0, not the highest mode.
    QTest::addRow("repeat out of range") << one("repeat", "5") << "repeat" << QVariant(0);
    QTest::addRow("shuffle") << one("shuffle", "true") << "shuffle" << QVariant(true);
    QTest::addRow("live folders off") << one("liveFolders", "false") << "liveFolders" << QVariant(false);
    QTest::addRow("live folders unset") << QVariantMap() << "liveFolders" << QVariant(true);
    QTest::addRow("gain mode album") << one("replayGainMode", "2") << "replayGainMode" << QVariant(2);
    QTest::addRow("gain mode off") << one("replayGainMode", "0") << "replayGainMode" << QVariant(0);
    // An unknown mode gives 1 and not 0, since 0 is a choice of its own that switches the gain
    // off.
    QTest::addRow("gain mode unknown") << one("replayGainMode", "9") << "replayGainMode" << QVariant(1);
    // Gains come back in steps of 0.5, and 3.3 is nearer to 3.5 than to 3.0. The next row fixes
    // the halfway case: -2.25 goes up to -2.0, where rounding away from zero would give -2.5.
    QTest::addRow("pre-amp in half steps")
        << one("replayGainPreamp", "3.3") << "replayGainPreamp" << QVariant(3.5);
    QTest::addRow("pre-amp half rounded up")
        << one("replayGainPreamp", "-2.25") << "replayGainPreamp" << QVariant(-2.0);
    // The limits are 15 either way: 99 is cut to 15.0 here, and the fallback's -40 below to -15.0.
    QTest::addRow("pre-amp beyond the range")
        << one("replayGainPreamp", "99") << "replayGainPreamp" << QVariant(15.0);
    QTest::addRow("fallback no number")
        << one("replayGainFallback", "abc") << "replayGainFallback" << QVariant(0.0);
    QTest::addRow("fallback below the range")
        << one("replayGainFallback", "-40") << "replayGainFallback" << QVariant(-15.0);
    QTest::addRow("output device") << one("outputDevice", "desk") << "outputDevice" << QVariant("desk");
    QTest::addRow("output device empty") << one("outputDevice", "") << "outputDevice" << QVariant("default");
    QTest::addRow("last list") << one("lastListPath", "/m/favs.m3u") << "lastListPath"
                               << QVariant("/m/favs.m3u");
    // A bare ending with no folder before it is no usable path, so it is read as no last list at
    // all.
    QTest::addRow("last list without a folder")
        << one("lastListPath", ".m3u") << "lastListPath" << QVariant(QString());
    // Both read back, whatever the other holds.
    QVariantMap both = one("lastListPath", "/m/favs.m3u");
    both.insert(QStringLiteral("player/replayGainMode"), 2);
    QTest::addRow("gain mode beside a last list") << both << "replayGainMode" << QVariant(2);
    // An element of the wrong type costs only itself: the 3 is dropped and both paths stay. Text
    // that does not parse as JSON, as in the next row, costs the whole list.
    QTest::addRow("folders") << one("folders", R"(["/m/a",3,"/m/b"])") << "folders"
                             << QVariant(QStringList{"/m/a", "/m/b"});
    QTest::addRow("folders damaged") << one("folders", "[\"/m/a\"") << "folders" << QVariant(QStringList());
    QTest::addRow("endings") << one("endings", R"([".mp3"])") << "endings" << QVariant(QStringList{".mp3"});
    QTest::addRow("sort key") << one("sortKey", "album") << "sortKey" << QVariant(int(TrackSorter::Album));
    QTest::addRow("sort key unknown")
        << one("sortKey", "year") << "sortKey" << QVariant(int(TrackSorter::FolderOrder));
    QTest::addRow("sort key unset") << QVariantMap() << "sortKey" << QVariant(int(TrackSorter::FolderOrder));
    // An empty list of endings is treated like an unset one and gives the defaults, not a player
    // that accepts no file.
    QTest::addRow("endings empty") << one("endings", "[]") << "endings"
                                   << QVariant(PlayerSession::defaultEndings());
    QTest::addRow("resume folders unset") << QVariantMap() << "resumeFolders" << QVariant(0);
    QTest::addRow("resume folders always") << one("resumeFolders", "1") << "resumeFolders" << QVariant(1);
    QTest::addRow("resume folders never") << one("resumeFolders", "2") << "resumeFolders" << QVariant(2);
    QTest::addRow("resume folders unknown") << one("resumeFolders", "7") << "resumeFolders" << QVariant(0);
    QTest::addRow("resume folders no number")
        << one("resumeFolders", "often") << "resumeFolders" << QVariant(0);
}

void TestPlayerSession::storedSettingsAreChecked()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, read);
    QFETCH(QVariant, expected);
    {
        // The block ends this QSettings before the run opens the same file; its destructor writes
        // the values out.
        QSettings settings(m_settings, QSettings::IniFormat);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    auto run = start();
    run->session.restore();
    // Each value is taken from the part that uses it, such as the engine, the queue, the feed or
    // the model. The check thus covers the handing on of a setting as well as its parsing.
    const QHash<QString, QVariant> values{
        {QStringLiteral("volume"), run->engine.volume},
        {QStringLiteral("repeat"), run->queue.repeatMode()},
        {QStringLiteral("shuffle"), run->queue.shuffle()},
        {QStringLiteral("replayGainMode"), run->session.replayGainMode()},
        {QStringLiteral("replayGainPreamp"), run->session.replayGainPreamp()},
        {QStringLiteral("replayGainFallback"), run->session.replayGainFallback()},
        {QStringLiteral("outputDevice"), run->engine.outputDevice},
        {QStringLiteral("lastListPath"), run->session.lastListPath()},
        {QStringLiteral("folders"), run->feed.folders()},
        {QStringLiteral("liveFolders"), run->feed.liveFolders()},
        {QStringLiteral("endings"), run->session.endings()},
        {QStringLiteral("resumeFolders"), run->session.resumeFolders()},
        {QStringLiteral("sortKey"), run->model.sortKey()},
    };
    // Catches a name in the data that the map does not have, which would otherwise be compared as
    // an invalid value.
    QVERIFY(values.contains(read));
    QCOMPARE(values.value(read), expected);
}

// The settings file of an earlier run reads back as it was written: each key in its own form.
void TestPlayerSession::settingsKeepTheirStoredForm()
{
    {
        auto run = start();
        run->session.restore();
        run->feed.setFolders({QStringLiteral("/m/a"), QStringLiteral("/m/b")});
        run->session.setEndings({QStringLiteral(".mp3"), QStringLiteral(".ogg")});
        // Like live folders off, resume folders 2 and sorting by artist below, 0.25 differs from
        // what an unset key gives, so finding it again proves that it was written and is not a
        // default.
        run->engine.volume = 0.25;
        run->queue.setShuffle(true);
        run->queue.setRepeatMode(1);
        run->feed.setLiveFolders(false);
        run->session.setLastListPath(QStringLiteral("/m/favs.m3u"));
        run->session.useOutputDevice(QStringLiteral("desk"));
        run->session.useReplayGainMode(PlayerSession::ReplayGainAlbum);
        run->session.useReplayGainPreamp(-3.5);
        run->session.useReplayGainFallback(2);
        run->session.useResumeFolders(2);
        run->model.setSortKey(TrackSorter::Artist);
        run->session.saveSettings();
    }
    QSettings settings(m_settings, QSettings::IniFormat);
    // Compared as text, whatever type QSettings holds a value in. The forms differ by key: lists
    // are JSON, the sort key is kept by its name, and the modes are kept as numbers. Changing a
    // form here would mean that files already written are read differently.
    const QList<QPair<const char*, QString>> expected{
        {"folders", R"(["/m/a","/m/b"])"},
        {"endings", R"([".mp3",".ogg"])"},
        {"volume", "0.25"},
        {"shuffle", "true"},
        {"repeat", "1"},
        {"liveFolders", "false"},
        {"lastListPath", "/m/favs.m3u"},
        {"outputDevice", "desk"},
        {"replayGainMode", "2"},
        {"replayGainPreamp", "-3.5"},
        {"replayGainFallback", "2"},
        {"resumeFolders", "2"},
        {"sortKey", "artist"},
    };
    for (const auto& [key, text] : expected)
        QCOMPARE(settings.value(QStringLiteral("player/") + QLatin1String(key)).toString(), text);

    auto again = start();
    again->session.restore();
    QCOMPARE(again->feed.folders(), (QStringList{"/m/a", "/m/b"}));
    QCOMPARE(again->engine.volume, 0.25);
    QCOMPARE(again->queue.repeatMode(), 1);
    QVERIFY(!again->feed.liveFolders());
    QCOMPARE(again->session.replayGainPreamp(), -3.5);
    QCOMPARE(again->engine.outputDevice, QStringLiteral("desk"));
    QCOMPARE(again->session.resumeFolders(), 2);
    QCOMPARE(again->model.sortKey(), int(TrackSorter::Artist));
}

// ---- the list ----------------------------------------------------------------------------

void TestPlayerSession::theListAndItsPlaceComeBack_data()
{
    // How the last run left things: "db" a list abc in the database, b current at 700 ms (the
    // place and the saved row given by "place" and "row"); "old" the list abc in the settings
    // as an earlier version kept it, c current at 300 ms; "garbage" a database that is none;
    // "unfinished" a collection of the music folder (x, y) that did not end.
    QTest::addColumn<QString>("before");
    // The row is given apart from the path, which is b's in each "db" case, so that the two can
    // disagree.
    QTest::addColumn<int>("row");
    QTest::addColumn<double>("place");
    // How the database opens this time; "" as it is found, "locked" with another player on it.
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("current");
    QTest::addColumn<qint64>("pending");
    QTest::addColumn<bool>("ended");
    // Whether the earlier version's list keys must still be in the settings after the restore.
    // They go once the list has been taken into the database and stay wherever it was not, so a
    // later run can still find them. The "db" cases have none to begin with.
    QTest::addColumn<bool>("oldKeysStay");
    QTest::addColumn<bool>("collects");
    // A part of the one message expected, looked for with contains(); empty means that no message
    // may come.
    QTest::addColumn<QString>("message");

    QTest::addRow("list in the database") << "db" << 1 << 700.0 << ""
                                          << "abc"
                                          << "b" << qint64(700) << false << false << false << "";
    // A stored place of -1 marks a list that was played to its end. The track is current again,
    // but from 0 and with listEnded() set; the -1 must not turn up as a position.
    QTest::addRow("place -1: the list had ended") << "db" << 1 << -1.0 << ""
                                                  << "abc"
                                                  << "b" << qint64(0) << true << false << false << "";
    // Row 0 holds a while the saved path is b's. The path decides, so b is current and keeps its
    // 700 ms.
    QTest::addRow("saved row moved: found by its path")
        << "db" << 0 << 700.0 << ""
        << "abc"
        << "b" << qint64(700) << false << false << false << "";
    QTest::addRow("list in old settings: taken over") << "old" << 0 << 0.0 << ""
                                                      << "abc"
                                                      << "c" << qint64(300) << false << false << false << "";
    QTest::addRow("damaged database: put aside, the old list not taken")
        << "garbage old" << 0 << 0.0 << ""
        << ""
        << "-" << qint64(0) << false << true << false << "damaged";
    // Unlike the busy and full cases below, a newer database does not bring the old list back even
    // for this run: the list stays empty and the user gets a message.
    QTest::addRow("newer database") << "old" << 0 << 0.0 << "newer"
                                    << ""
                                    << "-" << qint64(0) << false << true << false << "newer version";
    QTest::addRow("busy: the old list for this run only")
        << "old" << 0 << 0.0 << "locked"
        << "abc"
        << "c" << qint64(300) << false << true << false << "Another player";
    QTest::addRow("full: the old list for this run only")
        << "old" << 0 << 0.0 << "full"
        << "abc"
        << "c" << qint64(300) << false << true << false << "no space left";
    // All three parts matter here: the stored list is restored with its place, a collection begins
    // by itself, and abc gives way to abcxy when that ends.
    QTest::addRow("unfinished collection: the list before, collected again")
        << "db unfinished" << 1 << 700.0 << ""
        << "abc"
        << "b" << qint64(700) << false << false << true << "";
}

void TestPlayerSession::theListAndItsPlaceComeBack()
{
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(double, place);
    QFETCH(QString, opens);
    QFETCH(qint64, pending);
    QFETCH(bool, ended);
    QFETCH(bool, oldKeysStay);
    QFETCH(bool, collects);
    QFETCH(QString, message);

    if (before.contains(QLatin1String("db"))) {
        TrackListModel model;
        // The last run is made with the model alone, as a session would not save row 0 together
        // with b's path.
        QCOMPARE(model.open(m_database), QString());
        model.setRows(rowsOf(QStringLiteral("abc")));
        model.saveState(row, path(QStringLiteral("b")), place);
        if (before.contains(QLatin1String("unfinished")))
            model.expectList();
        // Has the rows and the state written out before the model goes and the run opens the same
        // file.
        QVERIFY(model.flush());
        QSettings settings(m_settings, QSettings::IniFormat);
        // Written in each "db" case, but only the unfinished one is expected to collect the folder
        // during the restore.
        settings.setValue(QStringLiteral("player/folders"),
                          QJsonDocument(QJsonArray{m_dir->filePath(QStringLiteral("music"))}).toJson());
    }
    if (before.contains(QLatin1String("old"))) {
        QSettings settings(m_settings, QSettings::IniFormat);
        settings.setValue(QStringLiteral("player/tracks"), packed(QStringLiteral("abc")));
        settings.setValue(QStringLiteral("player/currentIndex"), 2);
        settings.setValue(QStringLiteral("player/currentPath"), path(QStringLiteral("c")));
        settings.setValue(QStringLiteral("player/position"), 300);
    }
    if (before.contains(QLatin1String("garbage"))) {
        QFile file(m_database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        // Each call covers one message, and two are expected: that the database is unusable and
        // that it was put aside. Both patterns match either wording, so the order of the two does
        // not matter.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable|aside")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable|aside")));
    }
    int lock = -1;
    if (opens == QLatin1String("locked")) {
        // Takes the lock file beside the database as another player would. An flock() belongs to
        // the opening of the file and not to the process, so the run's own attempt on the same
        // file is refused although it is made in this process.
        lock = ::open(QFile::encodeName(m_database + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT,
                      0644);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept by another process")));
        // Cleared so that OpeningSession really tries the database and meets the lock; left as it
        // is, "locked" would be returned as the outcome without any attempt.
        opens.clear();
    }

    auto run = start(opens);
    run->session.restore();
    // No event loop turns between restore() and these checks, so the rows are those of the
    // restored list even where a collection has begun.
    QCOMPARE(run->feed.collecting(), collects);
    QCOMPARE(run->rows(), TEXT_DATA(rows));
    QCOMPARE(run->current(), TEXT_DATA(current));
    QCOMPARE(run->player.pendingPosition(), pending);
    QCOMPARE(run->player.listEnded(), ended);
    QCOMPARE(run->session.collectAgain(), false);
    QSettings settings(m_settings, QSettings::IniFormat);
    for (const char* key : {"tracks", "currentIndex", "currentPath", "position"})
        QCOMPARE(settings.contains(QStringLiteral("player/") + QLatin1String(key)), oldKeysStay);
    if (message.isEmpty())
        QCOMPARE(run->messages, QStringList());
    else
        QVERIFY2(run->messages.size() == 1 && run->messages.first().contains(message),
                 qPrintable(run->messages.join(QLatin1Char('|'))));
    if (collects) {
        // The folder's own list replaces the one before once it comes.
        QTRY_VERIFY_WITH_TIMEOUT(!run->feed.collecting(), 30000);
        QCOMPARE(run->rows(), QStringLiteral("abcxy"));
    }
    // The run ends while the lock is still held, so its last save meets the busy database too.
    // Closing the descriptor afterwards releases the lock.
    run.reset();
    if (lock >= 0)
        ::close(lock);
    // A list taken over is kept in the database from now on.
    if (before == QLatin1String("old") && opens.isEmpty() && lock < 0) {
        // The old keys were checked to be gone from the settings above, so this list can come only
        // from the database.
        auto again = start();
        again->session.restore();
        QCOMPARE(again->rows(), QStringLiteral("abc"));
        QCOMPARE(again->model.valueAt(0, QStringLiteral("title")).toString(), QStringLiteral("T a"));
        QCOMPARE(again->current(), QStringLiteral("c"));
    }
}

// A list longer than one step of reading comes in over a few turns: its place is restored
// once the last rows are in, and not before.
void TestPlayerSession::aLongListIsRestoredOnceItIsIn()
{
    // It takes more than one step's worth of rows for restore() to return before the list is
    // complete; with a single step the time in between could not be seen.
    const int count = 3 * TrackListModel::LoadStep;
    {
        TrackListModel model;
        QCOMPARE(model.open(m_database), QString());
        QVariantList rows;
        for (int i = 0; i < count; ++i)
            rows.append(QVariantMap{{QStringLiteral("path"), QStringLiteral("/nowhere/%1.mp3").arg(i)}});
        model.setRows(rows);
        // Ten rows from the end, so the saved track is among the last to arrive and cannot be made
        // current early.
        model.saveState(count - 10, QStringLiteral("/nowhere/%1.mp3").arg(count - 10), 1500);
        QVERIFY(model.flush());
    }
    auto run = start();
    QSignalSpy current(&run->session, &PlayerSession::currentChanged);
    run->session.restore();
    QVERIFY(run->session.pendingRestore());
    QVERIFY(run->model.count() < count);
    // The track is left open while rows are still coming: no first row or other substitute is made
    // current in the meantime.
    QCOMPARE(run->queue.currentIndex(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(run->queue.currentIndex(), count - 10, 20000);
    QCOMPARE(run->model.count(), count);
    QCOMPARE(run->player.pendingPosition(), qint64(1500));
    QVERIFY(!run->session.pendingRestore());
}

// The order chosen is kept with the settings: the list comes back in its own order, is sorted
// once it is in, and what played is current again wherever the sort put it.
void TestPlayerSession::aSortedListComesBackSortedWithItsTrack()
{
    {
        auto run = start();
        run->session.restore();
        run->model.setRows(rowsOf(QStringLiteral("dbca")));
        run->queue.load(2);
        QCOMPARE(run->current(), QStringLiteral("c"));
        // The rows carry no titles, yet sorting by title is expected to give abcd, the order of
        // their file names.
        run->model.setSortKey(TrackSorter::Title);
        QCOMPARE(run->rows(), QStringLiteral("abcd"));
        QCOMPARE(run->current(), QStringLiteral("c"));
        // A change of order alone is saved a moment later, as other settings are.
        QTRY_COMPARE_WITH_TIMEOUT(
            QSettings(m_settings, QSettings::IniFormat).value(QStringLiteral("player/sortKey")),
            QVariant(QStringLiteral("title")), 10000);
    }
    auto run = start();
    run->session.restore();
    QCOMPARE(run->model.sortKey(), int(TrackSorter::Title));
    QTRY_COMPARE_WITH_TIMEOUT(run->rows(), QStringLiteral("abcd"), 10000);
    QCOMPARE(run->current(), QStringLiteral("c"));
    // Back in the folders' order, the list is as it was made.
    run->model.setSortKey(TrackSorter::FolderOrder);
    // Getting dbca back after a restart shows that the sort did not replace the stored order: the
    // rows are kept as they were made, and the sort key lies beside them in the settings.
    QCOMPARE(run->rows(), QStringLiteral("dbca"));
    QCOMPARE(run->current(), QStringLiteral("c"));
}

void TestPlayerSession::thePlaceIsKept_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("pending");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<double>("saved");

    QTest::addRow("where it plays") << 1 << qint64(1234) << qint64(0) << false << 1234.0;
    // The engine stands at 0 because the restored track has not been started. The waiting 5000 is
    // saved and not the 0, or opening and closing the player without playing would lose the place.
    QTest::addRow("a restored place not taken yet") << 1 << qint64(0) << qint64(5000) << false << 5000.0;
    // The end of the list outweighs the engine's 1234: -1 is stored, the mark that
    // theListAndItsPlaceComeBack() reads back as an ended list.
    QTest::addRow("played to its end") << 1 << qint64(1234) << qint64(0) << true << -1.0;
    // Without a current track the engine's 1234 belongs to nothing, so 0 is stored, together with
    // row -1 and an empty path.
    QTest::addRow("nothing current") << -1 << qint64(1234) << qint64(0) << false << 0.0;
}

void TestPlayerSession::thePlaceIsKept()
{
    QFETCH(int, current);
    QFETCH(qint64, position);
    QFETCH(qint64, pending);
    QFETCH(bool, ended);
    QFETCH(double, saved);
    {
        auto run = start();
        run->session.restore();
        run->model.setRows(rowsOf(QStringLiteral("abc")));
        if (current >= 0)
            run->player.load(current);
        // The position, the waiting place and the end mark are set by hand, and after the load, so
        // that saveAll() finds just the combination the data row gives.
        run->engine.position = position;
        run->player.setPendingPosition(pending);
        run->player.setListEnded(ended);
        run->session.saveAll();
    }
    // A bare model reads the file back, so the stored state is seen as it was written, before a
    // session makes anything of it. The run's block has ended by then, and its destructor has
    // saved once more.
    TrackListModel model;
    QCOMPARE(model.open(m_database), QString());
    QVERIFY(model.load());
    const QVariantMap state = model.storedState();
    QCOMPARE(state.value(QStringLiteral("currentIndex")).toInt(), current);
    QCOMPARE(state.value(QStringLiteral("currentPath")).toString(),
             current >= 0 ? path(QStringLiteral("b")) : QString());
    QCOMPARE(state.value(QStringLiteral("position")).toDouble(), saved);
}

// The model found its list damaged after it opened: what played stops and nothing is current.
void TestPlayerSession::aListLostLaterStopsPlayback()
{
    auto run = start();
    run->session.restore();
    run->model.setRows(rowsOf(QStringLiteral("abc")));
    run->player.play(1);
    QCOMPARE(run->engine.state, int(FakeEngine::Playing));
    QSignalSpy list(&run->session, &PlayerSession::listChanged);
    // The model's signal is sent by hand: what is tested is the session's answer to it, which
    // needs no file that is really damaged.
    Q_EMIT run->model.databaseLost(QStringLiteral("corrupt"));
    QCOMPARE(run->engine.state, int(FakeEngine::Stopped));
    QVERIFY(run->engine.source().isEmpty());
    QCOMPARE(run->queue.currentIndex(), -1);
    QCOMPARE(list.count(), 1);
    // Stopping, emptying the engine and leaving the queue without a track must reach the user as
    // one message, not one for each step.
    QCOMPARE(run->messages.size(), 1);
    QVERIFY(run->messages.first().contains(QLatin1String("damaged")));
}

// ---- a collection replacing the list ----------------------------------------------------

void TestPlayerSession::aCollectionBringsBackWhatPlayed_data()
{
    // "playing": the list abc restored, b playing when the folder is chosen; "pending": a
    // saved list too long to come back at once, b current at 900 ms, the folder chosen before
    // it is all in.
    QTest::addColumn<QString>("before");
    // "music" holds a, b, c, x and y, so the playing or saved b is found again there; "other"
    // holds just z.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<qint64>("pending");

    QTest::addRow("the playing track plays on in the new list") << "playing"
                                                                << "music"
                                                                << "abcxy"
                                                                << "b" << true << qint64(0);
    QTest::addRow("the playing track not in the new list: it stops") << "playing"
                                                                     << "other"
                                                                     << "z"
                                                                     << "-" << false << qint64(0);
    // The place travels with the track: b is current again in the new list with its 900 ms still
    // waiting. Where b is missing, as in the next row, the 900 must be dropped as well, or it
    // would be applied to a different track.
    QTest::addRow("the saved track current once its row comes") << "pending"
                                                                << "music"
                                                                << "abcxy"
                                                                << "b" << false << qint64(900);
    QTest::addRow("the saved track not in the new list") << "pending"
                                                         << "other"
                                                         << "z"
                                                         << "-" << false << qint64(0);
}

void TestPlayerSession::aCollectionBringsBackWhatPlayed()
{
    QFETCH(QString, before);
    QFETCH(QString, folder);
    QFETCH(bool, playing);
    QFETCH(qint64, pending);
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("other"))));
    QFile other(m_dir->filePath(QStringLiteral("other/z.mp3")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    {
        TrackListModel model;
        QCOMPARE(model.open(m_database), QString());
        QVariantList rows = rowsOf(QStringLiteral("abc"));
        // The extra rows belong to the "pending" case alone: with three more steps' worth behind
        // abc, restore() returns before the list is in. In the "playing" case the loop does not
        // run, and abc is there at once.
        for (int i = 0; before == QLatin1String("pending") && i < 3 * TrackListModel::LoadStep; ++i)
            rows.append(QVariantMap{{QStringLiteral("path"), QStringLiteral("/nowhere/%1.mp3").arg(i)}});
        model.setRows(rows);
        model.saveState(1, path(QStringLiteral("b")), 900);
        QVERIFY(model.flush());
    }
    auto run = start();
    run->session.restore();
    if (before == QLatin1String("playing")) {
        QCOMPARE(run->current(), QStringLiteral("b"));
        // b comes back with 900 ms waiting, and starting it uses that up, which is why both
        // "playing" rows expect nothing pending at the end.
        run->player.play(1);
        run->feed.chooseFolders({m_dir->filePath(folder)});
        QTRY_VERIFY_WITH_TIMEOUT(!run->feed.collecting(), 30000);
    } else {
        // The feed's reports as a collection brings them, before the saved list is all in
        // (a real collection may come after it, on a machine under load).
        QVERIFY(run->session.pendingRestore());
        // Sent while the saved list is still being read. At this point the session has to note the
        // track to bring back, which the next line checks, since startList() then begins a new
        // list.
        Q_EMIT run->feed.collectionReplacing();
        QCOMPARE(run->session.restoreWhenCollected().isEmpty(), false);
        run->model.startList();
        QStringList paths;
        // Sorted by name, so that the rows come in the order the data expects, abcxy.
        for (const QFileInfo& file : QDir(m_dir->filePath(folder)).entryInfoList(QDir::Files, QDir::Name))
            paths.append(file.filePath());
        run->model.appendFiles(paths);
        Q_EMIT run->feed.rowsArrived(0, int(paths.size()));
        Q_EMIT run->feed.collectionEnded(int(paths.size()));
    }
    QCOMPARE(run->rows(), TEXT_DATA(rows));
    QCOMPARE(run->current(), TEXT_DATA(current));
    QCOMPARE(run->engine.state == FakeEngine::Playing, playing);
    QCOMPARE(run->player.pendingPosition(), pending);
    // Nothing of the change may be left over: a path still kept, or a track still to be restored,
    // would be looked for again when the next list comes.
    QCOMPARE(run->player.keptPath(), QString());
    QVERIFY(run->session.restoreWhenCollected().isEmpty());
    QVERIFY(!run->session.pendingRestore());
}

// ---- the queue ---------------------------------------------------------------------------

void TestPlayerSession::theQueueComesBack_data()
{
    QTest::addColumn<QString>("queued");

    QTest::addRow("another track") << "c";
    // The queue is a sequence of entries and not a set of tracks, so both entries for c must come
    // back, and in their places around x.
    QTest::addRow("two, one of them twice") << "cxc";
    // Coming back as the current track does not take it off the queue.
    QTest::addRow("the playing track again") << "a";
}

void TestPlayerSession::theQueueComesBack()
{
    QFETCH(QString, queued);
    {
        auto run = start();
        run->session.restore();
        run->feed.replaceRows(rowsOf(QStringLiteral("abcxy")));
        run->player.play(0);
        // The queue takes rows, so each letter goes by its path to its row: x is row 3 of abcxy.
        for (const QChar letter : queued)
            run->queue.addToQueue(run->model.indexOfPath(path(letter)));
    }
    // Nothing was saved explicitly: the destructor at the end of the block above stored the list,
    // the current track and the queue.
    auto run = start();
    run->session.restore();
    QCOMPARE(run->current(), QStringLiteral("a"));
    QString letters;
    for (const QString& entry : run->queue.upNext()->paths())
        letters.append(QFileInfo(entry).completeBaseName());
    QCOMPARE(letters, queued);
    // The engine is told the queue's head as the track after the restored one.
    QCOMPARE(run->engine.nextSource, run->queue.urlOf(run->model.indexOfPath(path(queued.left(1)))));
}

// ---- a play list opened while a track plays ---------------------------------------------

void TestPlayerSession::aPlayListOpenedWhilePlaying_data()
{
    // The list that replaces abc, one letter for each row. The test also uses it at the end to
    // work out which track must come after the next one.
    QTest::addColumn<QString>("list");
    // Passed on to replaceRows(): whether the playing track may go on through the change. The
    // first and the last case have the same list and differ in this alone.
    QTest::addColumn<bool>("playOn");
    QTest::addColumn<bool>("paused");
    // b plays in abc: the track current afterwards, whether the engine still plays b, and
    // the track that follows it.
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("next");

    // What follows is taken from the new list: in xbay the row after b is a, where in abc it was
    // c.
    QTest::addRow("the new list holds it: its row, and what follows it there")
        << "xbay" << true << false << "b" << true << "a";
    // b has no row in xyc, so nothing is current although the engine still plays it. The list
    // begins with its first row, x, once b has ended.
    QTest::addRow("the new list without it: it plays on, the list's first next")
        << "xyc" << true << false << "-" << true << "x";
    // Only a track that is really playing is carried over; a paused one stops even where the new
    // list holds it and playing on is allowed.
    QTest::addRow("paused: it stops") << "xbay" << true << true << "-" << false << "-";
    QTest::addRow("a list given whole otherwise: it stops")
        << "xbay" << false << false << "-" << false << "-";
}

void TestPlayerSession::aPlayListOpenedWhilePlaying()
{
    QFETCH(QString, list);
    QFETCH(bool, playOn);
    QFETCH(bool, paused);
    QFETCH(bool, playing);
    auto run = start();
    run->session.restore();
    run->feed.replaceRows(rowsOf(QStringLiteral("abc")));
    run->player.play(1);
    if (paused)
        run->player.pause();
    // Remembered to tell afterwards whether the engine still has b: the source must be the same
    // where b plays on and a different one after a stop.
    const QUrl source = run->engine.source();
    run->feed.replaceRows(rowsOf(list), playOn);
    QCOMPARE(run->rows(), list);
    QCOMPARE(run->current(), TEXT_DATA(current));
    QCOMPARE(run->engine.state == FakeEngine::Playing, playing);
    QCOMPARE(run->engine.source() == source, playing);
    const QString next = run->engine.nextSource.isEmpty()
                             ? QStringLiteral("-")
                             : QFileInfo(run->engine.nextSource.toLocalFile()).completeBaseName();
    // The macro makes a column name of its argument, so TEXT_DATA(next) is the expected value from
    // the data row and not the local variable of the same name.
    QCOMPARE(next, TEXT_DATA(next));
    // In the cases that stop, no track is queued in the engine, so there is nothing to go on to.
    if (!playing)
        return;
    // The track ends into the one queued: it is current, and the new list goes on from it.
    run->engine.join(run->engine.take());
    // In the case without b this is the first time that a row of the new list becomes current: x,
    // after "-" while b was playing out.
    QCOMPARE(run->current(), TEXT_DATA(next));
    QCOMPARE(run->player.keptPath(), QString());
    // The track after the one just joined must be queued by now: in xbay a is current at row 2, so
    // y follows, and in xyc x is current at row 0, so y follows there too. A new data row needs a
    // list in which the next track is not the last, or at() would go past the end.
    QCOMPARE(QFileInfo(run->engine.nextSource.toLocalFile()).completeBaseName(),
             QString(list.at(list.indexOf(TEXT_DATA(next)) + 1)));
}

// Runs on a QCoreApplication, so no display is needed, while the waits above still have an event
// loop to turn.
QTEST_GUILESS_MAIN(TestPlayerSession)
#include "tst_playersession.moc"
