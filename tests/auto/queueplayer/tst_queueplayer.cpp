// Playback over the play queue against an engine that does what it is told: the ends of the
// list with each repeat mode, tracks that cannot be played passed over either way, and the
// engine's reports around a join (taken, joined, refused) while the list changes.
#include "fakeengine.h"
#include "player/playqueue.h"
#include "player/queueplayer.h"
#include "player/tracklistmodel.h"
#include "signalfiles.h"

#include <bb/multimedia/AudioEngine>

#include <taglib/mpegfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// A QString column of the current data row, for comparing without a QFETCH each.
#define TEXT_DATA(name) (*static_cast<QString*>(QTest::qData(#name, QMetaType::QString)))

using SignalFiles::Pcm;

class TestQueuePlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void endsOfTheList_data();
    void endsOfTheList();
    void brokenTracksArePassedOver_data();
    void brokenTracksArePassedOver();
    void reportsAroundAJoin_data();
    void reportsAroundAJoin();
    void restoredPlaceIsTakenOnceItPlays();
    void seekingMovesThePlace_data();
    void seekingMovesThePlace();
    void removingARow_data();
    void removingARow();
    void aCallPausesAndResumes_data();
    void aCallPausesAndResumes();
    void rowTakesTheLengthLearntWhilePlaying_data();
    void rowTakesTheLengthLearntWhilePlaying();
    void vbrMp3WithoutHeaderGetsItsRealLength();

private:
    // Rows named by letters, each file in a folder of its own ("a" -> <dir>/a/a.wav); the
    // files of the letters in missing are not there, nor the folders of those in away.
    void fill(const QString& letters, const QString& missing = QString(), const QString& away = QString());
    QUrl urlOf(const QString& letter) const;
    QString letterAt(int row) const;
    QString letterOf(const QUrl& url) const;
    QString marked() const;

    QTemporaryDir* m_dir = nullptr;
    TrackListModel* m_model = nullptr;
    FakeEngine* m_engine = nullptr;
    PlayQueue* m_queue = nullptr;
    QueuePlayer* m_player = nullptr;
    QStringList m_messages;
};

void TestQueuePlayer::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_model = new TrackListModel(this);
    m_engine = new FakeEngine;
    m_engine->setParent(this);
    m_queue = new PlayQueue(this);
    m_queue->setModel(m_model);
    m_queue->setEngine(m_engine);
    m_player = new QueuePlayer(this);
    m_player->setQueue(m_queue);
    m_player->setEngine(m_engine);
    m_player->setSkipDelay(0);
    m_messages.clear();
    connect(m_player, &QueuePlayer::message, this, [this](const QString& text) { m_messages.append(text); });
}

void TestQueuePlayer::cleanup()
{
    delete m_player;
    delete m_queue;
    delete m_engine;
    delete m_model;
    delete m_dir;
    m_player = nullptr;
    m_queue = nullptr;
    m_engine = nullptr;
    m_model = nullptr;
    m_dir = nullptr;
}

void TestQueuePlayer::fill(const QString& letters, const QString& missing, const QString& away)
{
    QVariantList rows;
    for (const QChar letter : letters) {
        const QString folder = m_dir->path() + QLatin1Char('/') + letter;
        const QString path = folder + QLatin1Char('/') + letter + QStringLiteral(".wav");
        if (!away.contains(letter)) {
            QVERIFY(QDir().mkpath(folder));
            QFile file(path);
            if (!missing.contains(letter))
                QVERIFY(file.open(QIODevice::WriteOnly));
        }
        rows.append(QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("name"), QString(letter)}});
    }
    m_model->setRows(rows);
}

QUrl TestQueuePlayer::urlOf(const QString& letter) const
{
    return QUrl::fromLocalFile(m_dir->path() + QLatin1Char('/') + letter + QLatin1Char('/') + letter +
                               QStringLiteral(".wav"));
}

QString TestQueuePlayer::letterAt(int row) const
{
    if (row < 0 || row >= m_model->count())
        return QStringLiteral("-");
    return m_model->pathAt(row).section(QLatin1Char('/'), -1).left(1);
}

QString TestQueuePlayer::letterOf(const QUrl& url) const
{
    return url.isEmpty() ? QStringLiteral("-") : url.toLocalFile().section(QLatin1Char('/'), -1).left(1);
}

// The letters of the rows marked as not playable, in list order.
QString TestQueuePlayer::marked() const
{
    QString letters;
    for (int row = 0; row < m_model->count(); ++row) {
        if (!m_model->valueAt(row, QStringLiteral("failure")).toString().isEmpty())
            letters.append(letterAt(row));
    }
    return letters;
}

// ---- the ends of the list ----------------------------------------------------------------

void TestQueuePlayer::endsOfTheList_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QString>("action");
    // What is current and sounds afterwards ("-": nothing), whether the list ended, and what
    // Play then plays.
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("play");

    const int off = PlayQueue::RepeatOff, one = PlayQueue::RepeatOne, all = PlayQueue::RepeatAll;
    QTest::addRow("end of the first, repeat off") << 0 << off << "end"
                                                  << "b" << true << false << "b";
    QTest::addRow("end of the last, repeat off") << 2 << off << "end"
                                                 << "c" << false << true << "a";
    QTest::addRow("end of the last, repeat one") << 2 << one << "end"
                                                 << "c" << true << false << "c";
    QTest::addRow("end of the last, repeat all") << 2 << all << "end"
                                                 << "a" << true << false << "a";
    QTest::addRow("next at the last, repeat off") << 2 << off << "next"
                                                  << "a" << true << false << "a";
    QTest::addRow("next at the last, repeat one") << 2 << one << "next"
                                                  << "a" << true << false << "a";
    QTest::addRow("previous at the first, repeat off") << 0 << off << "previous"
                                                       << "a" << true << false << "a";
    QTest::addRow("previous at the first, repeat all") << 0 << all << "previous"
                                                       << "c" << true << false << "c";
    QTest::addRow("previous at the last, repeat one") << 2 << one << "previous"
                                                      << "b" << true << false << "b";
}

void TestQueuePlayer::endsOfTheList()
{
    QFETCH(int, current);
    QFETCH(int, repeat);
    QFETCH(QString, action);
    QFETCH(bool, playing);
    QFETCH(bool, ended);
    fill(QStringLiteral("abc"));
    m_queue->setRepeatMode(repeat);
    m_player->start(current);
    QCOMPARE(m_engine->state, int(FakeEngine::Playing));
    QSignalSpy saves(m_player, &QueuePlayer::saveRequested);
    if (action == QLatin1String("end"))
        m_engine->end();
    else if (action == QLatin1String("next"))
        m_player->next();
    else
        m_player->previous();
    QCOMPARE(letterAt(m_queue->currentIndex()), TEXT_DATA(after));
    QCOMPARE(letterOf(m_engine->source()), TEXT_DATA(after));
    QCOMPARE(m_engine->state == FakeEngine::Playing, playing);
    QCOMPARE(m_player->listEnded(), ended);
    // An ended list is kept as ended at once: a restart offers to start over.
    if (ended)
        QVERIFY(saves.contains(QVariantList{true}));
    // Play: the list again from its start, or on as it was.
    if (!playing)
        m_player->togglePlay();
    QCOMPARE(letterAt(m_queue->currentIndex()), TEXT_DATA(play));
    QCOMPARE(m_engine->state, int(FakeEngine::Playing));
    QVERIFY(!m_player->listEnded());
}

// ---- tracks that cannot be played --------------------------------------------------------

void TestQueuePlayer::brokenTracksArePassedOver_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("away");
    // How the first one is reached: "play", "load" (restored, not asked to play), "previous",
    // "queued" (a plays, the row is queued, Next).
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("from");
    // Where playback stands afterwards, whether it plays, the rows marked, and a message.
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("said");

    QTest::addRow("a broken track") << "abcde"
                                    << "c"
                                    << ""
                                    << ""
                                    << "play" << 2 << "d" << true << "c"
                                    << "Cannot play c, skipped";
    QTest::addRow("two broken tracks") << "abcde"
                                       << "cd"
                                       << ""
                                       << ""
                                       << "play" << 2 << "e" << true << "cd"
                                       << "Cannot play d, skipped";
    QTest::addRow("restored, not asked to play") << "abcde"
                                                 << "c"
                                                 << ""
                                                 << ""
                                                 << "load" << 2 << "d" << false << "c"
                                                 << "Cannot play c, skipped";
    QTest::addRow("reached by previous: passed over backwards") << "abcde"
                                                                << "c"
                                                                << ""
                                                                << ""
                                                                << "previous" << 3 << "b" << true << "c"
                                                                << "Cannot play c, skipped";
    QTest::addRow("a missing file") << "abcde"
                                    << "c"
                                    << "c"
                                    << ""
                                    << "play" << 2 << "d" << true << "c"
                                    << "was not found";
    QTest::addRow("a folder that is away: its row stays unmarked") << "abcde"
                                                                   << "c"
                                                                   << ""
                                                                   << "c"
                                                                   << "play" << 2 << "d" << true << ""
                                                                   << "The folder";
    QTest::addRow("queued: the list goes on after the track it followed")
        << "abcde"
        << "d"
        << ""
        << ""
        << "queued" << 3 << "b" << true << "d"
        << "Cannot play d, skipped";
    QTest::addRow("broken at the end wraps round") << "abc"
                                                   << "c"
                                                   << ""
                                                   << ""
                                                   << "play" << 2 << "a" << true << "c"
                                                   << "Cannot play c, skipped";
    QTest::addRow("the only track") << "a"
                                    << "a"
                                    << ""
                                    << ""
                                    << "play" << 0 << "a" << false << "a"
                                    << "None of the tracks can be played";
}

void TestQueuePlayer::brokenTracksArePassedOver()
{
    QFETCH(QString, list);
    QFETCH(QString, broken);
    QFETCH(QString, missing);
    QFETCH(QString, away);
    QFETCH(QString, how);
    QFETCH(int, from);
    QFETCH(bool, playing);
    QFETCH(QString, said);
    fill(list, missing, away);
    for (const QChar letter : broken)
        m_engine->broken.insert(urlOf(letter));
    if (how == QLatin1String("play")) {
        m_player->play(from);
    } else if (how == QLatin1String("load")) {
        m_player->load(from);
    } else if (how == QLatin1String("queued")) {
        m_player->play(0);
        m_queue->addToQueue(from);
        m_player->next();
    } else {
        m_player->start(from);
        m_player->previous();
    }
    QTRY_COMPARE_WITH_TIMEOUT(marked(), TEXT_DATA(marked), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(letterAt(m_queue->currentIndex()), TEXT_DATA(after), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->state == FakeEngine::Playing, playing, 10000);
    QVERIFY2(m_messages.join(QLatin1Char('\n')).contains(said),
             qPrintable(m_messages.join(QLatin1Char('\n'))));
    if (said.startsWith(QLatin1String("None"))) {
        // Given up: nothing loaded, nothing queued.
        QVERIFY(m_engine->source().isEmpty());
        QVERIFY(m_engine->nextSource.isEmpty());
    } else {
        QCOMPARE(letterOf(m_engine->source()), TEXT_DATA(after));
    }
}

// ---- the engine's reports around a join --------------------------------------------------

void TestQueuePlayer::reportsAroundAJoin_data()
{
    QTest::addColumn<QString>("events");
    // What is current afterwards, what the engine holds as next, and the rows marked.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("queued");
    QTest::addColumn<QString>("marked");

    // b plays, c is queued.
    QTest::addRow("taken, joined") << "take join"
                                   << "c"
                                   << "d"
                                   << "";
    QTest::addRow("taken, the taken row removed, joined as queued again") << "take remove-c join-d"
                                                                          << "d"
                                                                          << "e"
                                                                          << "";
    QTest::addRow("taken, stopped: queued afresh") << "take stop"
                                                   << "b"
                                                   << "c"
                                                   << "";
    QTest::addRow("refused: marked, the next one queued") << "refuse"
                                                          << "b"
                                                          << "d"
                                                          << "c";
    QTest::addRow("refused, its file missing") << "refuse-missing"
                                               << "b"
                                               << "d"
                                               << "c";
    QTest::addRow("taken, joined, then it fails") << "take join fail"
                                                  << "d"
                                                  << "e"
                                                  << "c";
    QTest::addRow("e queued: taken and joined, then the list goes on at c") << "queue-e take join"
                                                                            << "e"
                                                                            << "c"
                                                                            << "";
    QTest::addRow("e queued while c is taken: c given up for e") << "take queue-e join-d"
                                                                 << "e"
                                                                 << "c"
                                                                 << "";
    QTest::addRow("a queued track refused: marked, the list goes on") << "queue-e refuse"
                                                                      << "b"
                                                                      << "c"
                                                                      << "e";
    QTest::addRow("joined a track a new list does not hold yet, while collecting")
        << "collecting take replace join"
        << "-"
        << "-"
        << "";
}

void TestQueuePlayer::reportsAroundAJoin()
{
    QFETCH(QString, events);
    fill(QStringLiteral("abcde"));
    m_player->start(1);
    QCOMPARE(letterOf(m_engine->nextSource), QStringLiteral("c"));
    QUrl taken;
    for (const QString& event : events.split(QLatin1Char(' '))) {
        if (event == QLatin1String("collecting")) {
            m_player->setCollecting(true);
        } else if (event == QLatin1String("take")) {
            taken = m_engine->take();
        } else if (event == QLatin1String("join")) {
            m_engine->join(taken);
        } else if (event == QLatin1String("join-d")) {
            taken = m_engine->take();
            m_engine->join(taken);
        } else if (event == QLatin1String("remove-c")) {
            m_queue->remove(2);
            m_player->queueNext();
            // The engine gives up what it took when the order no longer wants it.
            if (!m_engine->changes.isEmpty())
                m_engine->nextSource = m_engine->changes.last();
        } else if (event == QLatin1String("queue-e")) {
            m_queue->addToQueue(4);
        } else if (event == QLatin1String("replace")) {
            fill(QStringLiteral("abde"));
        } else if (event == QLatin1String("stop")) {
            m_player->stopPlayback();
        } else if (event.startsWith(QLatin1String("refuse"))) {
            if (event.endsWith(QLatin1String("missing")))
                QVERIFY(QFile::remove(urlOf(QStringLiteral("c")).toLocalFile()));
            const QUrl next = m_engine->nextSource;
            m_engine->nextSource.clear();
            Q_EMIT m_engine->nextSourceFailed(next, QStringLiteral("no sound in it"));
        } else if (event == QLatin1String("fail")) {
            m_engine->fail(QStringLiteral("bad data"));
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(letterAt(m_queue->currentIndex()), TEXT_DATA(current), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(letterOf(m_engine->nextSource), TEXT_DATA(queued), 10000);
    QCOMPARE(marked(), TEXT_DATA(marked));
    // Queuing e replaced c once; what follows the queued track was known when it was taken,
    // so the join needed no replacement after it.
    if (events == QLatin1String("queue-e take join"))
        QCOMPARE(m_engine->changes, QList<QUrl>{urlOf(QStringLiteral("e"))});
    if (events.startsWith(QLatin1String("collecting")))
        QCOMPARE(m_player->keptPath(), taken.toLocalFile());
    else
        QVERIFY(m_player->keptPath().isEmpty());
}

// A place restored at start waits until the track plays and can seek.
void TestQueuePlayer::restoredPlaceIsTakenOnceItPlays()
{
    fill(QStringLiteral("abc"));
    m_player->load(1);
    m_player->setPendingPosition(42000);
    m_engine->seekable = false;
    m_player->resume();
    QCOMPARE(m_engine->position, qint64(0));
    QCOMPARE(m_player->pendingPosition(), qint64(42000));
    m_engine->seekable = true;
    Q_EMIT m_engine->seekableChanged(true);
    QCOMPARE(m_engine->position, qint64(42000));
    QCOMPARE(m_player->pendingPosition(), qint64(0));
}

void TestQueuePlayer::seekingMovesThePlace_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("seekable");
    QTest::addColumn<qint64>("position");
    // What is current, where the engine stands and what waits for it afterwards.
    QTest::addColumn<QString>("current");
    QTest::addColumn<qint64>("engineAt");
    QTest::addColumn<qint64>("pending");

    QTest::addRow("previous early in a track: the track before")
        << "previous" << true << qint64(2000) << "a" << qint64(2000) << qint64(0);
    QTest::addRow("previous later: the start of the track")
        << "previous" << true << qint64(5000) << "b" << qint64(0) << qint64(0);
    QTest::addRow("seek") << "seek 7000" << true << qint64(1000) << "b" << qint64(7000) << qint64(0);
    QTest::addRow("seek past the end: to the end")
        << "seek 99000" << true << qint64(1000) << "b" << qint64(60000) << qint64(0);
    QTest::addRow("seek before it can: taken once it can")
        << "seek 7000" << false << qint64(0) << "b" << qint64(0) << qint64(7000);
    QTest::addRow("ahead by 5 s") << "by 5000" << true << qint64(1000) << "b" << qint64(6000) << qint64(0);
    QTest::addRow("back by 5 s past the start: the start")
        << "by -5000" << true << qint64(2000) << "b" << qint64(0) << qint64(0);
    // A restored place that is still pending is where the track stands for the user.
    QTest::addRow("ahead of a restored place")
        << "by 5000 from 7000" << false << qint64(0) << "b" << qint64(0) << qint64(12000);
}

void TestQueuePlayer::seekingMovesThePlace()
{
    QFETCH(QString, action);
    QFETCH(bool, seekable);
    QFETCH(qint64, position);
    QFETCH(qint64, engineAt);
    QFETCH(qint64, pending);
    fill(QStringLiteral("abc"));
    m_player->start(1);
    m_engine->take();
    QVERIFY(!m_queue->takenUrl().isEmpty());
    m_engine->duration = 60000;
    m_engine->seekable = seekable;
    m_engine->position = position;
    const qint64 amount = action.section(QLatin1Char(' '), 1, 1).toLongLong();
    if (action == QLatin1String("previous")) {
        m_player->previous();
    } else if (action.startsWith(QLatin1String("by"))) {
        m_player->setPendingPosition(action.section(QLatin1Char(' '), 3).toLongLong());
        m_player->seekBy(amount);
    } else {
        m_player->seek(amount);
    }
    QCOMPARE(letterAt(m_queue->currentIndex()), TEXT_DATA(current));
    QCOMPARE(m_engine->position, engineAt);
    QCOMPARE(m_player->pendingPosition(), pending);
    // A seek reloads the track: what it had taken to join is taken no more.
    if (seekable && letterAt(m_queue->currentIndex()) == QLatin1String("b"))
        QVERIFY(m_queue->takenUrl().isEmpty());
}

// ---- rows taken out, phone calls ---------------------------------------------------------

void TestQueuePlayer::removingARow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("rows");
    // What is current and what the engine holds afterwards ("-": nothing), and whether it plays.
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("playing");

    QTest::addRow("a row after the current one") << 2 << true << "ab"
                                                 << "b"
                                                 << "b" << true;
    QTest::addRow("a row before the current one") << 0 << true << "bc"
                                                  << "b"
                                                  << "b" << true;
    QTest::addRow("the current row: it stops") << 1 << true << "ac"
                                               << "-"
                                               << "-" << false;
    QTest::addRow("no such row") << 3 << false << "abc"
                                 << "b"
                                 << "b" << true;
    QTest::addRow("no row") << -1 << false << "abc"
                            << "b"
                            << "b" << true;
}

void TestQueuePlayer::removingARow()
{
    QFETCH(int, row);
    QFETCH(bool, removed);
    QFETCH(bool, playing);
    fill(QStringLiteral("abc"));
    m_player->play(1);
    QCOMPARE(m_player->remove(row), removed);
    QString rows;
    for (int i = 0; i < m_model->count(); ++i)
        rows.append(letterAt(i));
    QCOMPARE(rows, TEXT_DATA(rows));
    QCOMPARE(letterAt(m_queue->currentIndex()), TEXT_DATA(current));
    QCOMPARE(letterOf(m_engine->source()), TEXT_DATA(source));
    QCOMPARE(m_engine->state == FakeEngine::Playing, playing);
}

void TestQueuePlayer::aCallPausesAndResumes_data()
{
    QTest::addColumn<bool>("playing");
    // The calls' reports in order: "+" one begins, "-" it is over.
    QTest::addColumn<QString>("reports");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("resumes");

    QTest::addRow("playing: paused for the call") << true << "+" << int(FakeEngine::Paused) << true;
    QTest::addRow("playing: on again after it") << true << "+-" << int(FakeEngine::Playing) << false;
    QTest::addRow("the call told twice") << true << "++-" << int(FakeEngine::Playing) << false;
    QTest::addRow("paused before: stays paused") << false << "+-" << int(FakeEngine::Paused) << false;
    QTest::addRow("an end without a call") << false << "-" << int(FakeEngine::Paused) << false;
}

void TestQueuePlayer::aCallPausesAndResumes()
{
    QFETCH(bool, playing);
    QFETCH(QString, reports);
    QFETCH(int, state);
    QFETCH(bool, resumes);
    fill(QStringLiteral("ab"));
    m_player->play(0);
    if (!playing)
        m_player->pause();
    for (const QChar report : reports)
        m_player->phoneActivity(report == QLatin1Char('+'));
    QCOMPARE(m_engine->state, state);
    QCOMPARE(m_player->resumeAfterCall(), resumes);
    QCOMPARE(letterOf(m_engine->source()), QStringLiteral("a"));
}

// ---- lengths learnt while playing -------------------------------------------------------

void TestQueuePlayer::rowTakesTheLengthLearntWhilePlaying_data()
{
    QTest::addColumn<int>("rowMs");     // what the rows held, from the tags
    QTest::addColumn<QString>("ended"); // the track the engine found the length of
    QTest::addColumn<qint64>("found");
    QTest::addColumn<QString>("expected"); // the rows' lengths afterwards, in s
    QTest::addRow("an estimate far off")
        << 1000 << QStringLiteral("b") << qint64(6000) << QStringLiteral("1 6 1");
    QTest::addRow("unknown before") << 0 << QStringLiteral("b") << qint64(3000) << QStringLiteral("0 3 0");
    QTest::addRow("within a second: kept")
        << 6000 << QStringLiteral("b") << qint64(6900) << QStringLiteral("6 6 6");
    // Found as the next one joined: the row before the current one takes it.
    QTest::addRow("the track before")
        << 1000 << QStringLiteral("a") << qint64(4000) << QStringLiteral("4 1 1");
    QTest::addRow("not in the list") << 1000 << QStringLiteral("x") << qint64(4000)
                                     << QStringLiteral("1 1 1");
}

void TestQueuePlayer::rowTakesTheLengthLearntWhilePlaying()
{
    QFETCH(int, rowMs);
    QFETCH(QString, ended);
    QFETCH(qint64, found);
    QFETCH(QString, expected);
    fill(QStringLiteral("abc"));
    for (int row = 0; row < 3; ++row)
        m_model->setProperty(row, QStringLiteral("duration"), rowMs);
    m_player->play(1);
    Q_EMIT m_engine->lengthFound(urlOf(ended), found);
    QStringList lengths;
    for (int row = 0; row < 3; ++row)
        lengths.append(QString::number(m_model->valueAt(row, QStringLiteral("duration")).toInt() / 1000));
    QCOMPARE(lengths.join(QLatin1Char(' ')), expected);
}

void TestQueuePlayer::vbrMp3WithoutHeaderGetsItsRealLength()
{
    // Half a second of silence, then a tone: a variable bitrate whose first frame, all that a
    // tag reader goes by without a header stating the length, is far below the average.
    // GStreamer's encoder writes no such header.
    const int rate = 44100;
    Pcm pcm = SignalFiles::tone(rate * 6, rate);
    std::fill(pcm.samples.begin(), pcm.samples.begin() + rate, qint16(0));
    const QString wav = m_dir->filePath(QStringLiteral("vbr.wav"));
    const QString path = m_dir->filePath(QStringLiteral("vbr.mp3"));
    QVERIFY(SignalFiles::writeWav(wav, pcm));
    QString error;
    QVERIFY2(SignalFiles::encode(wav, path, QStringLiteral("lamemp3enc target=quality quality=0"), &error),
             qPrintable(error));
    const TagLib::MPEG::File tagged(QFile::encodeName(path).constData());
    QVERIFY(tagged.isValid() && tagged.audioProperties());
    const int estimate = tagged.audioProperties()->lengthInMilliseconds();
    QVERIFY2(qAbs(estimate - 6000) >= 2000, qPrintable(QStringLiteral("TagLib says %1 ms").arg(estimate)));

    const QString database = m_dir->filePath(QStringLiteral("library.db"));
    m_model->open(database);
    m_model->setRows(QVariantList{QVariantMap{{QStringLiteral("path"), path}}});
    m_model->setLabels(0, QVariantMap{{QStringLiteral("title"), QStringLiteral("Drift")},
                                      {QStringLiteral("duration"), estimate}});
    QVERIFY(m_model->flush());

    qputenv("VINDREL_AUDIO_SINK", "fakesink sync=false");
    bb::multimedia::AudioEngine engine;
    qunsetenv("VINDREL_AUDIO_SINK");
    m_queue->setEngine(&engine);
    m_player->setEngine(&engine);
    m_player->play(0);
    QTRY_COMPARE_WITH_TIMEOUT(engine.mediaStatus(), bb::multimedia::AudioEngine::EndOfMedia, 30000);
    const int learnt = m_model->valueAt(0, QStringLiteral("duration")).toInt();
    QVERIFY2(qAbs(learnt - 6000) < 200, qPrintable(QString::number(learnt)));
    m_player->setEngine(nullptr);
    m_queue->setEngine(m_engine);
    QVERIFY(m_model->flush());

    // The list and the tag cache keep it: a later start shows it, and so does a new list.
    TrackListModel later;
    later.open(database);
    QVERIFY(later.load());
    QCOMPARE(later.valueAt(0, QStringLiteral("duration")).toInt(), learnt);
    const QFileInfo file(path);
    QVERIFY(later.database()->cachedFolder(file.absolutePath()).contains(file.fileName()));
    QCOMPARE(later.database()->cachedFolder(file.absolutePath()).value(file.fileName()).labels.duration,
             learnt);
}

QTEST_GUILESS_MAIN(TestQueuePlayer)
#include "tst_queueplayer.moc"
