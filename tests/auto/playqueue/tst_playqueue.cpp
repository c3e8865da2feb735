// The play order over a list held in memory: next and previous at the ends with each repeat
// mode, a shuffled order that stays put while rows come, go and move, the queue of tracks to
// play next (apart from the list), rows that cannot be played, the engine's queued track in
// the last second before a join, and saving and restoring the order and the queue.
#include "player/playqueue.h"
#include "player/tracklistmodel.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// A QString column of the current data row, for comparing without a QFETCH each.
#define TEXT_DATA(name) (*static_cast<QString*>(QTest::qData(#name, QMetaType::QString)))

// Stands in for the engine: what the queue sets as its next source, and each replacement.
class FakeEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl nextSource MEMBER nextSource)
public:
    // Replacements of the queued track arrive here, and they are the only thing that adds to
    // changes. A plain write of the nextSource property sets the member without passing through
    // this method, so tests can tell "the engine was given its next" from "what it held was
    // replaced".
    Q_INVOKABLE void changeNextSource(const QUrl& next)
    {
        nextSource = next;
        changes.append(next);
    }

    // Backs the property, so it shows the latest next track whichever way it was set. Empty while
    // nothing is to follow.
    QUrl nextSource;
    // Replacements in the order they came. It grows until a test clears it; a test that doesn't
    // clear it counts from init().
    QList<QUrl> changes;
};

// Qt Test runs each slot once per row of its _data function, with init() and cleanup() around
// every run, so no queue, history or folder carries over from one data row to the next.
class TestPlayQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void endsOfTheList_data();
    void endsOfTheList();
    void shuffleStaysWhenRowsChange_data();
    void shuffleStaysWhenRowsChange();
    void shuffleRepeatAllQueuesWhatPlays();
    void playStartsAtTheHeadOfTheOrder();
    void playNextComesNext_data();
    void playNextComesNext();
    void theQueuePlaysBeforeTheList_data();
    void theQueuePlaysBeforeTheList();
    void theQueueInsideTheJoinWindow_data();
    void theQueueInsideTheJoinWindow();
    void theQueueFollowsTheList();
    void theQueueInShuffleMode();
    void theQueueSurvivesARestart_data();
    void theQueueSurvivesARestart();
    void changesInsideTheJoinWindow_data();
    void changesInsideTheJoinWindow();
    void unplayableRowsArePassedOver_data();
    void unplayableRowsArePassedOver();
    void previousGoesBackThroughHistory();
    void orderAndCurrentSurviveARestart_data();
    void orderAndCurrentSurviveARestart();
    void restartRestoresOrderAndPlace_data();
    void restartRestoresOrderAndPlace();
    void urlsNameTheirRows_data();
    void urlsNameTheirRows();
    void aSortKeepsThePlayingTrackAndQueuesWhatFollows_data();
    void aSortKeepsThePlayingTrackAndQueuesWhatFollows();

private:
    // Rows named by letters, each in the folder of its own ("a" -> <dir>/a/a.wav); the folders
    // of the letters in absent are not there.
    void fill(TrackListModel* model, const QString& letters, const QString& absent = QString()) const;
    // A folder for each letter lets one track's folder be away while the others stay, which is
    // what fill() uses absent for.
    QString pathOf(const QString& letter) const;
    QString letterAt(int row) const;
    QString lettersOf(const QStringList& paths) const;
    QString orderLetters() const;
    QString queueLetters() const;
    // Runs "next f", "add b", "move 2 0", "remove 1", "clear" on the queue (rows by letter).
    void edit(const QString& commands);

    // Made in init() and deleted in cleanup(). The folder has no parent object, so that delete is
    // what removes it from disk.
    QTemporaryDir* m_dir = nullptr;
    TrackListModel* m_model = nullptr;
    FakeEngine* m_engine = nullptr;
    PlayQueue* m_queue = nullptr;
};

void TestPlayQueue::init()
{
    // QTemporaryDir deletes its folder on destruction, and the databases that some tests write
    // inside it go with it.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_model = new TrackListModel(this);
    m_engine = new FakeEngine;
    m_engine->setParent(this);
    m_queue = new PlayQueue(this);
    // The queue is wired up before the list has rows, so each test's fill() reaches it as a change
    // of the model.
    m_queue->setModel(m_model);
    m_queue->setEngine(m_engine);
}

void TestPlayQueue::cleanup()
{
    // The queue goes first because it was handed the model and the engine. Deleting a QObject also
    // takes it off its parent, so the test object won't delete these three a second time.
    delete m_queue;
    delete m_engine;
    delete m_model;
    delete m_dir;
    m_queue = nullptr;
    m_engine = nullptr;
    m_model = nullptr;
    m_dir = nullptr;
}

void TestPlayQueue::fill(TrackListModel* model, const QString& letters, const QString& absent) const
{
    QVariantList rows;
    for (const QChar letter : letters) {
        // Only the folder depends on absent: the row is added either way and names a path whose
        // folder is missing. mkpath() also succeeds on a folder that exists, so letters may repeat
        // and fill() may run twice in a test. No audio file is ever written.
        if (!absent.contains(letter))
            QVERIFY(QDir(m_dir->path()).mkpath(letter));
        // A row starts with nothing but its path. Tests add a title or a failure afterwards where
        // they need one.
        rows.append(QVariantMap{{QStringLiteral("path"), pathOf(letter)}});
    }
    model->setRows(rows);
}

QString TestPlayQueue::pathOf(const QString& letter) const
{
    return m_dir->path() + QLatin1Char('/') + letter + QLatin1Char('/') + letter + QStringLiteral(".wav");
}

QString TestPlayQueue::letterAt(int row) const
{
    // Turns "no row" (-1) into text, so a data table can write "-" where nothing should play and
    // compare it like a letter.
    if (row < 0 || row >= m_model->count())
        return QStringLiteral("-");
    // The last part of ".../d/d.wav" is "d.wav", and its first character is the letter.
    return m_model->pathAt(row).section(QLatin1Char('/'), -1).left(1);
}

QString TestPlayQueue::lettersOf(const QStringList& paths) const
{
    QString letters;
    // Each path must have a file name, since at(0) needs at least one character. A caller that
    // passes a single URL's path must therefore know that the URL isn't empty.
    for (const QString& path : paths)
        letters.append(path.section(QLatin1Char('/'), -1).at(0));
    return letters;
}

QString TestPlayQueue::orderLetters() const
{
    // Letters rather than row numbers, because rows are renumbered when the list changes while the
    // letter stays with its track.
    return lettersOf(m_queue->order());
}

QString TestPlayQueue::queueLetters() const
{
    return lettersOf(m_queue->upNext()->paths());
}

void TestPlayQueue::edit(const QString& commands)
{
    // An empty command string gives no parts at all, so a data row with "" edits nothing.
    // trimmed() drops the blank after each comma.
    for (const QString& command : commands.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = command.trimmed().split(QLatin1Char(' '));
        // The second word is looked up as a letter for every command. For "move 2 0" and "remove
        // 1" it is a position instead, so the lookup result isn't used in those branches.
        const int row = words.size() > 1 ? m_model->indexOfPath(pathOf(words.at(1))) : -1;
        if (words.first() == QLatin1String("next"))
            m_queue->playNext(row);
        else if (words.first() == QLatin1String("add"))
            m_queue->addToQueue(row);
        else if (words.first() == QLatin1String("move"))
            QVERIFY(m_queue->upNext()->move(words.at(1).toInt(), words.at(2).toInt()));
        else if (words.first() == QLatin1String("remove"))
            m_queue->upNext()->remove(words.at(1).toInt());
        else if (words.first() == QLatin1String("clear"))
            m_queue->upNext()->clear();
        else
            QFAIL(qPrintable(QStringLiteral("no such edit: ") + command));
    }
}

// ---- next and previous at the ends of the list ------------------------------------------

void TestPlayQueue::endsOfTheList_data()
{
    // The list is "abc", so current 0 is a and 2 is c. A "-" in the other columns means no row.
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("repeat");
    // What the end of the current track leads to, Next, the end without wrapping, Previous.
    QTest::addColumn<QString>("upcoming");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("following");
    QTest::addColumn<QString>("previous");

    QTest::addRow("first, repeat off") << 0 << int(PlayQueue::RepeatOff) << "b"
                                       << "b"
                                       << "b"
                                       << "-";
    // The end of the last track stops playback, while a press of Next still wraps round to a.
    QTest::addRow("last, repeat off") << 2 << int(PlayQueue::RepeatOff) << "-"
                                      << "a"
                                      << "-"
                                      << "b";
    // Repeat one only affects a track that ends by itself: a is then played again, but Next goes
    // on to b.
    QTest::addRow("first, repeat one") << 0 << int(PlayQueue::RepeatOne) << "a"
                                       << "b"
                                       << "b"
                                       << "-";
    QTest::addRow("last, repeat one") << 2 << int(PlayQueue::RepeatOne) << "c"
                                      << "a"
                                      << "-"
                                      << "b";
    // The one mode here in which Previous wraps: from a it goes to c.
    QTest::addRow("first, repeat all") << 0 << int(PlayQueue::RepeatAll) << "b"
                                       << "b"
                                       << "b"
                                       << "c";
    // Wrapping is the caller's choice in following(). Asked not to wrap, it finds nothing after c
    // even in repeat all.
    QTest::addRow("last, repeat all") << 2 << int(PlayQueue::RepeatAll) << "a"
                                      << "a"
                                      << "-"
                                      << "b";
}

void TestPlayQueue::endsOfTheList()
{
    QFETCH(int, current);
    QFETCH(int, repeat);
    fill(m_model, QStringLiteral("abc"));
    m_queue->setRepeatMode(repeat);
    m_queue->load(current);
    // nextIndex() is the queue's own idea of what comes next; the next line checks that the engine
    // was told the same.
    QCOMPARE(letterAt(m_queue->nextIndex()), TEXT_DATA(upcoming));
    // Also holds when nothing follows: urlOf() is then given a negative row and has to match the
    // engine's empty source.
    QCOMPARE(m_engine->nextSource, m_queue->urlOf(m_queue->nextIndex()));
    QCOMPARE(letterAt(m_queue->upcoming(current)), TEXT_DATA(upcoming));
    // The argument asks for wrapping whatever the repeat mode, so the last row leads to a with
    // repeat off as well.
    QCOMPARE(letterAt(m_queue->following(true)), TEXT_DATA(next));
    QCOMPARE(letterAt(m_queue->following(false)), TEXT_DATA(following));
    QCOMPARE(letterAt(m_queue->previous()), TEXT_DATA(previous));
}

// ---- the shuffled order ------------------------------------------------------------------

void TestPlayQueue::shuffleStaysWhenRowsChange_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("row");
    // Read by "move" only; the other edits carry a 0 to fill the column.
    QTest::addColumn<int>("to");

    // Row 8 is one past the last of the eight rows, so the insert appends.
    QTest::addRow("a row added at the end") << "append" << 8 << 0;
    // Three rows go in at row 1, which pushes the current track d from row 3 to row 6.
    QTest::addRow("rows inserted before the current") << "insert" << 1 << 0;
    // Taking a away from above d shifts d from row 3 to row 2, although d itself wasn't moved.
    QTest::addRow("a row moved down") << "move" << 0 << 6;
    // h lands above d, so d shifts from row 3 to row 4.
    QTest::addRow("a row moved up") << "move" << 7 << 1;
    // Here the playing row itself changes its place, and the current index has to go with it.
    QTest::addRow("the current row moved") << "move" << 3 << 7;
    QTest::addRow("a row removed") << "remove" << 5 << 0;
    // With a gone, every other row number drops by one, so the row numbers held in the shuffled
    // order must drop too.
    QTest::addRow("the first row removed") << "remove" << 0 << 0;
}

void TestPlayQueue::shuffleStaysWhenRowsChange()
{
    QFETCH(QString, edit);
    QFETCH(int, row);
    QFETCH(int, to);
    fill(m_model, QStringLiteral("abcdefgh"));
    m_queue->setShuffle(true);
    m_queue->load(3);
    m_queue->reshuffle();
    // reshuffle() puts the current row at the head, so the whole rest of the list is still to
    // come.
    QCOMPARE(m_queue->shuffleOrder().first(), 3);
    // The draw is random, so the expected order is read from the queue here and the later checks
    // are made relative to it.
    const QString before = orderLetters();
    QString added;
    if (edit == QLatin1String("append") || edit == QLatin1String("insert")) {
        added = edit == QLatin1String("append") ? QStringLiteral("x") : QStringLiteral("xyz");
        QVariantList rows;
        for (const QChar letter : added)
            rows.append(QVariantMap{{QStringLiteral("path"), pathOf(letter)}});
        // Wrapping the list in a QVariant passes all rows as one argument. For "insert" that is x,
        // y and z at once, in a single change of the model.
        m_model->insert(row, QVariant(rows));
    } else if (edit == QLatin1String("move")) {
        m_model->move(row, to, 1);
    } else {
        m_model->remove(row, 1);
    }
    // Finds the letter that stood at the removed row: row 5 gives "f". For the other edits nothing
    // was removed.
    const QString removed =
        edit == QLatin1String("remove") ? before.at(before.indexOf(QLatin1Char("abcdefgh"[row]))) : QString();
    // The index is checked through its letter: d must stay current whatever its row number is now.
    QCOMPARE(letterAt(m_queue->currentIndex()),
             removed == QLatin1String("d") ? QStringLiteral("-") : QStringLiteral("d"));

    // Every row once, and the rows that were there keep their order.
    const QString after = orderLetters();
    QCOMPARE(after.size(), m_model->count());
    // Sorted, the order must read 0, 1, 2 and so on. That proves no row is missing, doubled or out
    // of range, for example 0 to 10 after three rows joined the eight.
    QList<int> rows = m_queue->shuffleOrder();
    std::sort(rows.begin(), rows.end());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i), i);
    // Strip the new letters and the old sequence must remain. If "dbhacgfe" became "dxbhzacgyfe",
    // taking out x, y and z gives "dbhacgfe" again.
    QString kept = after;
    for (const QChar letter : added)
        kept.remove(letter);
    QString expected = before;
    // A removed row may only leave a gap that closes; the letters around it keep their sequence.
    expected.remove(removed);
    QCOMPARE(kept, expected);
    // Rows added come after the current track: what played before stays played.
    for (const QChar letter : added)
        QVERIFY2(after.indexOf(letter) > after.indexOf(QLatin1Char('d')), qPrintable(after));
    // And what follows the current track is the order's next row.
    if (removed != QLatin1String("d"))
        QCOMPARE(letterAt(m_queue->following(false)), QString(after.at(after.indexOf(QLatin1Char('d')) + 1)));
}

void TestPlayQueue::shuffleRepeatAllQueuesWhatPlays()
{
    fill(m_model, QStringLiteral("abcde"));
    m_queue->setShuffle(true);
    m_queue->setRepeatMode(PlayQueue::RepeatAll);
    m_queue->load(0);
    m_queue->reshuffle();
    // Copied before the round is played, because drawing the next round replaces the order that
    // the queue holds.
    const QList<int> round = m_queue->shuffleOrder();
    // Row 0 heads the order and plays already, so five rows need four more starts to reach the
    // last one.
    for (int i = 1; i < round.size(); ++i)
        m_queue->start(m_queue->following(true));
    // Each start took the order's next row, so the walk ends at the last entry without a new draw
    // in between.
    QCOMPARE(m_queue->currentIndex(), round.last());
    // At the end of the round the next one is drawn ahead: what is queued is what plays.
    const int queued = m_queue->upcoming(m_queue->currentIndex());
    QVERIFY(queued >= 0);
    // Asking again must not draw again. If each call drew its own round, the engine could hold one
    // track while the queue named another.
    QCOMPARE(m_queue->following(true), queued);
    // The new round is already the current order at this point, and it begins with the track that
    // was announced.
    QCOMPARE(m_queue->shuffleOrder().first(), queued);
}

// Play with nothing current: the top of the list, or the head of the drawn order.
void TestPlayQueue::playStartsAtTheHeadOfTheOrder()
{
    // The list is still empty, so there is no row to start with.
    QCOMPARE(m_queue->firstRow(false), -1);
    fill(m_model, QStringLiteral("abcdef"));
    // In list order the argument makes no difference: both calls give the top row.
    QCOMPARE(m_queue->firstRow(false), 0);
    QCOMPARE(m_queue->firstRow(true), 0);
    m_queue->setShuffle(true);
    // Nothing is current here, so the row that should head the order is passed in.
    m_queue->reshuffleFrom(4);
    QCOMPARE(m_queue->shuffleOrder().first(), 4);
    // With false the order is left as drawn, and its head is the row to start.
    QCOMPARE(m_queue->firstRow(false), 4);
    // With true the row can't be predicted, so only its range is checked.
    const int fresh = m_queue->firstRow(true);
    QVERIFY(fresh >= 0 && fresh < m_model->count());
}

// ---- play next ---------------------------------------------------------------------------

void TestPlayQueue::playNextComesNext_data()
{
    QTest::addColumn<bool>("shuffle");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("picked");

    QTest::addRow("a row below the current") << false << 1 << "d";
    QTest::addRow("a row above the current") << false << 3 << "a";
    // c would follow b anyway. It has to come next here too, with the list and the order left as
    // they were.
    QTest::addRow("the row that follows already") << false << 1 << "c";
    QTest::addRow("shuffle, a row below") << true << 1 << "e";
    // In shuffle mode the row's place above or below the current one says nothing about when it
    // would have played.
    QTest::addRow("shuffle, a row above") << true << 3 << "a";
}

// Play next queues the track: it comes next, and the list keeps its order.
void TestPlayQueue::playNextComesNext()
{
    QFETCH(bool, shuffle);
    QFETCH(int, current);
    QFETCH(QString, picked);
    fill(m_model, QStringLiteral("abcde"));
    m_queue->setShuffle(shuffle);
    m_queue->load(current);
    // Called with shuffle off as well, so the order read on the next line is a settled one in
    // either mode.
    m_queue->reshuffle();
    const QString order = orderLetters();
    const QString playing = letterAt(current);
    // The list was filled with these letters in this sequence, so a letter's position is its row:
    // "e" gives 4.
    m_queue->playNext(QStringLiteral("abcde").indexOf(picked));
    QString list;
    for (int i = 0; i < m_model->count(); ++i)
        list.append(letterAt(i));
    QCOMPARE(list, QStringLiteral("abcde"));
    QCOMPARE(orderLetters(), order);
    QCOMPARE(letterAt(m_queue->currentIndex()), playing);
    // following() answers from the queue before it looks at the list or the shuffled order.
    QCOMPARE(letterAt(m_queue->following(false)), picked);
    // The engine's next track follows at once.
    QCOMPARE(m_engine->nextSource, QUrl::fromLocalFile(pathOf(picked)));
}

// ---- the queue ---------------------------------------------------------------------------

void TestPlayQueue::theQueuePlaysBeforeTheList_data()
{
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("repeat");
    // Rows marked broken before playing.
    QTest::addColumn<QString>("broken");
    // The queue after the edits, and the tracks that then play one after the other.
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QString>("plays");

    const int off = PlayQueue::RepeatOff;
    // The later "next" goes in front of the earlier one, so h comes before f. After both, the list
    // goes on with d, the row after c, and f plays a second time in its own place.
    QTest::addRow("play next goes to the head") << "next f, next h"
                                                << "c" << off << ""
                                                << "hf"
                                                << "hfdefg";
    // b stands above c in the list, yet the list still goes on with d: a queued track doesn't move
    // the place in the list.
    QTest::addRow("add to queue goes to the end") << "add f, add b"
                                                  << "c" << off << ""
                                                  << "fb"
                                                  << "fbdef";
    QTest::addRow("moved up") << "add f, add b, add h, move 2 0"
                              << "c" << off << ""
                              << "hfb"
                              << "hfbde";
    // Entry 0 of "fbh" is taken out and put at position 2, which gives "bhf".
    QTest::addRow("moved down") << "add f, add b, add h, move 0 2"
                                << "c" << off << ""
                                << "bhf"
                                << "bhfde";
    QTest::addRow("removed") << "add f, add b, remove 0"
                             << "c" << off << ""
                             << "b"
                             << "bde";
    QTest::addRow("emptied") << "add f, add b, clear"
                             << "c" << off << ""
                             << ""
                             << "def";
    // c plays twice in a row, and the list then goes on after c as if it had played once.
    QTest::addRow("the playing track queued again") << "next c"
                                                    << "c" << off << ""
                                                    << "c"
                                                    << "cde";
    // The queue doesn't merge duplicates. Each start uses up one entry, and e plays a third time
    // when the list reaches it.
    QTest::addRow("a track queued twice") << "add e, add e"
                                          << "c" << off << ""
                                          << "ee"
                                          << "eede";
    // The broken track is still accepted and shows in the queue; it is passed over when its turn
    // comes, and its entry goes with it.
    QTest::addRow("a track that cannot play is passed over") << "add f, add b, add g"
                                                             << "c" << off << "b"
                                                             << "fbg"
                                                             << "fgde";
    // The "-" in the plays column is a step that finds nothing to play, which ends the run.
    QTest::addRow("at the end of the list, repeat off: the queue, then the end") << "add b"
                                                                                 << "h" << off << ""
                                                                                 << "b"
                                                                                 << "b-";
    // d comes from the queue, and the list then wraps from h to a. It doesn't go on with e, the
    // row after d.
    QTest::addRow("at the end of the list, repeat all: the queue, then the top")
        << "add d"
        << "h" << int(PlayQueue::RepeatAll) << ""
        << "d"
        << "dabc";
}

// Each track ends and the engine joins what it took: the queue's tracks come first and leave
// it as they start; then the list goes on after the track that played from it. The same
// sequence comes from pressing Next each time.
void TestPlayQueue::theQueuePlaysBeforeTheList()
{
    QFETCH(QString, edits);
    QFETCH(QString, current);
    QFETCH(int, repeat);
    QFETCH(QString, broken);
    QFETCH(QString, queue);
    QFETCH(QString, plays);
    const QString letters = QStringLiteral("abcdefgh");
    // Both ways of moving on run over the same data row, first the engine's joins, then the path
    // taken without a join.
    for (const bool joins : {true, false}) {
        // The second pass starts from the same list as the first, with the failure marks set again
        // below.
        fill(m_model, letters);
        m_queue->upNext()->clear();
        for (const QChar letter : broken)
            m_model->setProperty(letters.indexOf(letter), QStringLiteral("failure"),
                                 QStringLiteral("broken"));
        m_queue->setRepeatMode(repeat);
        // The edits come after the load, because what the queue gives way to is the list after
        // this track.
        m_queue->load(letters.indexOf(current));
        edit(edits);
        QCOMPARE(queueLetters(), queue);
        QString played;
        // One step for each expected letter, so the length of plays decides how far a case is
        // followed.
        for (qsizetype step = 0; step < plays.size(); ++step) {
            int row = -1;
            if (joins) {
                // A copy is needed: take() makes the queue hand the engine the track after this
                // one, which changes nextSource.
                const QUrl next = m_engine->nextSource;
                // take() marks the track as the one about to join, and advance() then makes it
                // current. At the end of the list take() is given an empty URL and advance() is
                // skipped.
                m_queue->take(next);
                row = next.isEmpty() ? -1 : m_queue->advance(next);
            } else {
                // As the end of a track does without a join.
                row = m_queue->following(repeat == PlayQueue::RepeatAll);
                // following() may name a row that can't play, as with the broken b after f.
                // skipTarget() then gives the row to play in its place, g in that case.
                if (row >= 0 && !m_queue->playable(row))
                    row = m_queue->skipTarget();
                if (row >= 0)
                    m_queue->start(row);
            }
            // Appended before the check for a negative row, so an end of playback is recorded as
            // "-".
            played.append(letterAt(row));
            if (row < 0)
                break;
        }
        // The message names the pass and the tracks that played, since a bare comparison wouldn't
        // show which of the two ways differed.
        QVERIFY2(played == plays,
                 qPrintable((joins ? QStringLiteral("joined: ") : QStringLiteral("next: ")) + played));
        // Entries leave as their tracks start or are passed over, so nothing may be left by the
        // end of a case.
        QVERIFY(queueLetters().isEmpty());
        QString list;
        for (int i = 0; i < m_model->count(); ++i)
            list.append(letterAt(i));
        QCOMPARE(list, letters);
    }
}

void TestPlayQueue::theQueueInsideTheJoinWindow_data()
{
    QTest::addColumn<QString>("change");
    // What the engine holds as next afterwards, whether it had to be replaced (a break at
    // the join), the track that then sounds after a, and the queue left then.
    QTest::addColumn<QString>("queued");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("joined");
    QTest::addColumn<QString>("left");

    // a plays; e and c are queued; e is taken, c queued after it.
    QTest::addRow("nothing") << ""
                             << "c" << false << "e"
                             << "c";
    // The taken entry stays in the queue, at its head, until its track starts. That is why
    // position 0 is still e and can be removed.
    QTest::addRow("the taken entry removed") << "remove 0"
                                             << "c" << true << "c"
                                             << "";
    // The queue becomes "ce". c is now due first, so e loses its place as the taken track but
    // keeps its entry.
    QTest::addRow("the second moved to the head") << "move 1 0"
                                                  << "c" << true << "c"
                                                  << "e";
    // The queue becomes "fec", and f pushes out the taken e, which waits behind it.
    QTest::addRow("another track to play next") << "next f"
                                                << "f" << true << "f"
                                                << "ec";
    // The new entry goes behind c, so neither the taken track nor the one after it changes.
    QTest::addRow("one more at the end") << "add f"
                                         << "c" << false << "e"
                                         << "cf";
    // Only the track after the join changes, from c to b. The engine is told that without a
    // replacement, so the join with e stands.
    QTest::addRow("the entry after the taken one removed: the list follows") << "remove 1"
                                                                             << "b" << false << "e"
                                                                             << "";
    // With no queue the list decides again, and the row after a is b.
    QTest::addRow("the queue emptied: the list follows") << "clear"
                                                         << "b" << true << "b"
                                                         << "";
}

void TestPlayQueue::theQueueInsideTheJoinWindow()
{
    QFETCH(QString, change);
    QFETCH(QString, queued);
    QFETCH(bool, replaced);
    QFETCH(QString, joined);
    QFETCH(QString, left);
    fill(m_model, QStringLiteral("abcdef"));
    m_queue->load(0);
    edit(QStringLiteral("add e, add c"));
    QCOMPARE(m_engine->nextSource, QUrl::fromLocalFile(pathOf(QStringLiteral("e"))));
    // Queueing e and c may already have replaced what the engine held. Only what happens from here
    // on counts.
    m_engine->changes.clear();
    // take() returns the row of the taken track, 4 for e, and the engine is at once given the
    // track after it.
    QCOMPARE(m_queue->take(m_engine->nextSource), 4);
    QCOMPARE(m_engine->nextSource, QUrl::fromLocalFile(pathOf(QStringLiteral("c"))));

    edit(change);
    QCOMPARE(lettersOf({m_engine->nextSource.toLocalFile()}), queued);
    QCOMPARE(!m_engine->changes.isEmpty(), replaced);
    // A replacement also cancels the taken track: both happen or neither does.
    QCOMPARE(m_queue->takenUrl().isEmpty(), replaced);

    const QUrl url = QUrl::fromLocalFile(pathOf(joined));
    // The test plays the engine's part. A replaced source has to be taken anew before it can join,
    // while an untouched one was taken above.
    if (replaced)
        m_queue->take(url);
    QCOMPARE(letterAt(m_queue->advance(url)), joined);
    QCOMPARE(letterAt(m_queue->currentIndex()), joined);
    QCOMPARE(queueLetters(), left);
    // Whatever came from the queue, the list goes on after a.
    QCOMPARE(letterAt(m_queue->listIndex()),
             joined == QLatin1String("b") ? QStringLiteral("b") : QStringLiteral("a"));
    // One change of track leaves one entry, however often the source was replaced before it.
    QCOMPARE(m_queue->history().size(), 1);
    QCOMPARE(letterAt(m_queue->history().first()), QStringLiteral("a"));
}

// Queued tracks are tracks, not rows: rows that move, come and go leave them alone; a track
// taken out of the list leaves the queue; Previous from a queued track goes back to the list.
void TestPlayQueue::theQueueFollowsTheList()
{
    fill(m_model, QStringLiteral("abcdef"));
    m_queue->load(1);
    edit(QStringLiteral("add e, add a"));
    // The list becomes "eabcdf", and "xeabcdf" after the insert. The queue must still read e, a.
    m_model->move(4, 0, 1);
    m_model->insert(
        0, QVariant(QVariantList{QVariantMap{{QStringLiteral("path"), pathOf(QStringLiteral("x"))}}}));
    QCOMPARE(queueLetters(), QStringLiteral("ea"));
    QCOMPARE(letterAt(m_queue->following(false)), QStringLiteral("e"));
    // Removed through the queue object, which takes the row out of the list; the track's queue
    // entry goes too.
    m_queue->remove(m_model->indexOfPath(pathOf(QStringLiteral("e"))));
    QCOMPARE(queueLetters(), QStringLiteral("a"));
    // The engine held e and must now hold a, without the test asking for a refresh.
    QCOMPARE(m_engine->nextSource, QUrl::fromLocalFile(pathOf(QStringLiteral("a"))));
    m_queue->start(m_queue->following(false));
    QCOMPARE(letterAt(m_queue->currentIndex()), QStringLiteral("a"));
    // The place in the list stays at b while the queued a plays, which is why c follows on the
    // next line.
    QCOMPARE(letterAt(m_queue->listIndex()), QStringLiteral("b"));
    QCOMPARE(letterAt(m_queue->following(false)), QStringLiteral("c"));
    // The list now reads "xabcdf", where x stands above a. Previous gives b all the same, the
    // track that played before the queue took over.
    QCOMPARE(letterAt(m_queue->previous()), QStringLiteral("b"));
}

// In shuffle mode too the queue comes first, and the shuffled order then goes on where it
// left off; the order itself is not touched by the queue.
void TestPlayQueue::theQueueInShuffleMode()
{
    fill(m_model, QStringLiteral("abcdefgh"));
    m_queue->setShuffle(true);
    m_queue->load(0);
    m_queue->reshuffle();
    const QList<int> order = m_queue->shuffleOrder();
    // Positions 4 and 6 of the order lie well ahead of the playing one, so a place that wrongly
    // followed the queue would show up as order 5 or 7.
    m_queue->addToQueue(order.at(4));
    m_queue->addToQueue(order.at(6));
    QCOMPARE(m_queue->following(false), order.at(4));
    m_queue->start(order.at(4));
    QCOMPARE(m_queue->following(false), order.at(6));
    // Joined this time: the engine was told the track after the queue.
    QCOMPARE(m_queue->take(m_engine->nextSource), order.at(6));
    // The place in the order is still position 0, so position 1 comes after the queue.
    QCOMPARE(m_engine->nextSource, m_queue->urlOf(order.at(1)));
    m_queue->advance(m_queue->urlOf(order.at(6)));
    QCOMPARE(m_queue->following(false), order.at(1));
    QCOMPARE(m_queue->shuffleOrder(), order);
}

// The queue is kept in the list's database at each change, without waiting for the list's
// own writes; it comes back by path, whatever rows its tracks have then.
void TestPlayQueue::theQueueSurvivesARestart_data()
{
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("queue");

    QTest::addRow("two queued") << "add d, next b"
                                << "abcdef"
                                << "bd";
    // The reversed list puts d at row 2 and f at row 0. Stored row numbers would now name other
    // tracks; paths don't.
    QTest::addRow("the list changed since") << "add d, add f"
                                            << "fedcba"
                                            << "df";
    QTest::addRow("emptied") << "add d, clear"
                             << "abcdef"
                             << "";
    // "play" moves on to the head of the queue. d starts and leaves, so only f may come back.
    QTest::addRow("one played since") << "add d, add f, play"
                                      << "abcdef"
                                      << "f";
}

void TestPlayQueue::theQueueSurvivesARestart()
{
    QFETCH(QString, edits);
    QFETCH(QString, list);
    const QString file = m_dir->filePath(QStringLiteral("library.db"));
    {
        // Models of its own, because this test needs one bound to a database file and a second one
        // that reads the same file later.
        TrackListModel model;
        // open() returns the error text, which is empty on success.
        QCOMPARE(model.open(file), QString());
        fill(&model, QStringLiteral("abcdef"));
        QVERIFY(model.flush());
        // Declared after the model, so it is destroyed before it. It has no engine: keeping the
        // queue doesn't depend on one.
        PlayQueue queue;
        queue.setModel(&model);
        queue.load(0);
        for (const QString& command : edits.split(QStringLiteral(", "))) {
            const QStringList words = command.split(QLatin1Char(' '));
            const int row = words.size() > 1 ? model.indexOfPath(pathOf(words.at(1))) : -1;
            // "play" matches none of the named commands and falls to the last branch, which
            // advances to whatever follows.
            if (words.first() == QLatin1String("next"))
                queue.playNext(row);
            else if (words.first() == QLatin1String("add"))
                queue.addToQueue(row);
            else if (words.first() == QLatin1String("clear"))
                queue.upNext()->clear();
            else
                queue.advance(queue.urlOf(queue.following(false)));
        }
        // Already in the file, while the player still runs: a kill now loses nothing.
        {
            // A second, named connection reads the file while the model still has it open, so it
            // sees only what has been written. The inner block ends before removeDatabase()
            // because Qt wants no database or query object left on a connection that is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT value FROM list_state WHERE key = 'up_next'")));
            // A missing row counts as an empty queue, so both ways of storing "nothing queued"
            // pass.
            const QString kept = query.next() ? query.value(0).toString() : QString();
            // One ".wav" per stored path, so the count is the number of entries: 2 for "bd".
            // TEXT_DATA turns its argument into a column name, so this is the expected text and
            // not the PlayQueue of the same name.
            QCOMPARE(kept.count(QStringLiteral(".wav")), TEXT_DATA(queue).size());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        // Rows changed after the queue was kept, and written.
        fill(&model, list);
        QVERIFY(model.flush());
    }
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    QVERIFY(model.load());
    PlayQueue queue;
    queue.setModel(&model);
    // Restored after the model has loaded its rows, since the entries are matched to rows by path.
    queue.upNext()->restore();
    QCOMPARE(lettersOf(queue.upNext()->paths()), TEXT_DATA(queue));
    // Each entry must point at the row that holds its path now.
    for (int entry = 0; entry < queue.upNext()->count(); ++entry)
        QCOMPARE(model.pathAt(queue.upNext()->rowAt(entry)), queue.upNext()->pathAt(entry));
}

// ---- the last second before a join -------------------------------------------------------

void TestPlayQueue::changesInsideTheJoinWindow_data()
{
    QTest::addColumn<QString>("change");
    // What the engine holds as next afterwards, whether it had to be replaced (a break at
    // the join), and the track that then sounds after c.
    QTest::addColumn<QString>("queued");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("joined");

    // c plays, d is taken, e is queued after it.
    QTest::addRow("remove a row before") << "remove a"
                                         << "e" << false << "d";
    QTest::addRow("remove a row after") << "remove f"
                                        << "e" << false << "d";
    QTest::addRow("remove the taken row") << "remove d"
                                          << "e" << true << "e";
    // The list becomes "dabcef": e now follows c, and the taken d no longer fits.
    QTest::addRow("move the taken row to the top") << "move d 0"
                                                   << "e" << true << "e";
    // The list becomes "fabcde". Only row numbers change, and d still comes after c.
    QTest::addRow("move a row in front of the current") << "move f 0"
                                                        << "e" << false << "d";
    QTest::addRow("play another next") << "next f"
                                       << "f" << true << "f";
    // Even the end of the queue comes before the list, so with an empty queue this has the same
    // effect as play next.
    QTest::addRow("queue another") << "queue f"
                                   << "f" << true << "f";
    // The track stays the same, d, but it has to be handed over afresh because the engine's hold
    // on it was given up.
    QTest::addRow("stop") << "stop"
                          << "d" << true << "d";
    QTest::addRow("seek") << "seek"
                          << "e" << false << "d";
}

void TestPlayQueue::changesInsideTheJoinWindow()
{
    QFETCH(QString, change);
    QFETCH(QString, queued);
    QFETCH(bool, replaced);
    QFETCH(QString, joined);
    fill(m_model, QStringLiteral("abcdef"));
    m_queue->load(2);
    QCOMPARE(m_engine->nextSource, QUrl::fromLocalFile(pathOf(QStringLiteral("d"))));
    QCOMPARE(m_queue->take(m_engine->nextSource), 3);
    QCOMPARE(m_engine->nextSource, QUrl::fromLocalFile(pathOf(QStringLiteral("e"))));

    const QStringList words = change.split(QLatin1Char(' '));
    // The row is read off the letters before any edit, while the list is still in this sequence:
    // "f" gives 5.
    const int row = words.size() > 1 ? QStringLiteral("abcdef").indexOf(words.at(1)) : -1;
    if (words.first() == QLatin1String("remove")) {
        m_queue->remove(row);
        // Asks the queue to compare what the engine holds with what should follow now, and to
        // replace it only if they differ.
        m_queue->queueNext();
    } else if (words.first() == QLatin1String("move")) {
        m_model->move(row, words.at(2).toInt(), 1);
        m_queue->queueNext();
    } else if (words.first() == QLatin1String("next")) {
        m_queue->playNext(row);
    } else if (words.first() == QLatin1String("queue")) {
        m_queue->addToQueue(row);
    } else if (words.first() == QLatin1String("stop")) {
        // Forgets the taken track first. Otherwise queueNext() would find d still in place and
        // leave it.
        m_queue->dropTaken();
        m_queue->queueNext();
    } else {
        // A seek reloads the track: the engine queues its next afresh on its own.
        m_queue->dropTaken();
    }
    QCOMPARE(letterAt(m_queue->currentIndex()), QStringLiteral("c"));
    // After a seek nothing here queues the next track again, so there is no new source to compare.
    if (change != QLatin1String("seek"))
        QCOMPARE(lettersOf({m_engine->nextSource.toLocalFile()}), queued);
    // changes was never cleared in this test, so an empty list also shows that load() and take()
    // set the next track without a replacement.
    QCOMPARE(!m_engine->changes.isEmpty(), replaced);
    QCOMPARE(m_queue->takenUrl().isEmpty(), replaced || change == QLatin1String("seek"));
    // The index follows the row: with a removed d is at row 2, and with f moved to the top it is
    // at row 4.
    if (!replaced && change != QLatin1String("seek"))
        QCOMPARE(letterAt(m_queue->takenIndex()), QStringLiteral("d"));

    // The engine joins what it holds: it is current wherever its row went.
    const QUrl url = QUrl::fromLocalFile(pathOf(joined));
    if (replaced)
        m_queue->take(url);
    QCOMPARE(letterAt(m_queue->advance(url)), joined);
    QCOMPARE(letterAt(m_queue->currentIndex()), joined);
    QCOMPARE(m_queue->history().size(), 1);
    QCOMPARE(letterAt(m_queue->history().first()), QStringLiteral("c"));
}

// ---- rows that cannot be played ----------------------------------------------------------

void TestPlayQueue::unplayableRowsArePassedOver_data()
{
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("absent");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("upcoming");
    QTest::addColumn<QString>("previous");
    // The next playable row looking forward from the current one, whatever repeat one would do.
    QTest::addColumn<QString>("forward");

    QTest::addRow("a broken row either way") << "c"
                                             << "" << 0 << 1 << "d"
                                             << "a"
                                             << "d";
    QTest::addRow("broken rows after and before") << "bd"
                                                  << "" << 0 << 2 << "e"
                                                  << "a"
                                                  << "e";
    // b has no failure set. It is passed over only because its folder doesn't exist.
    QTest::addRow("a folder that is away") << ""
                                           << "b" << 0 << 2 << "d"
                                           << "a"
                                           << "d";
    QTest::addRow("broken and away") << "b"
                                     << "d" << 0 << 2 << "e"
                                     << "a"
                                     << "e";
    // From d the search skips e, wraps, skips a and stops at b. Backwards it finds c at once.
    QTest::addRow("broken at the ends, repeat all") << "ae"
                                                    << "" << 2 << 3 << "b"
                                                    << "c"
                                                    << "b";
    // The end of c leads to c again, but the searches forward and back leave out the row they
    // start from and find nothing.
    QTest::addRow("nothing else can play, repeat all: itself") << "abde"
                                                               << "" << 2 << 2 << "c"
                                                               << "-"
                                                               << "-";
    // The end of the track repeats c, while looking forward passes the broken d and gives e.
    QTest::addRow("repeat one plays the track again") << "d"
                                                      << "" << 1 << 2 << "c"
                                                      << "b"
                                                      << "e";
}

void TestPlayQueue::unplayableRowsArePassedOver()
{
    QFETCH(QString, broken);
    QFETCH(QString, absent);
    QFETCH(int, repeat);
    QFETCH(int, current);
    fill(m_model, QStringLiteral("abcde"), absent);
    for (const QChar letter : broken)
        m_model->setProperty(QStringLiteral("abcde").indexOf(letter), QStringLiteral("failure"),
                             QStringLiteral("Not a playable audio file"));
    m_queue->setRepeatMode(repeat);
    m_queue->load(current);
    QCOMPARE(letterAt(m_queue->nextIndex()), TEXT_DATA(upcoming));
    // The second argument is the direction, and 1 goes down the list.
    QCOMPARE(letterAt(m_queue->playableFrom(current, 1)), TEXT_DATA(forward));
    QCOMPARE(letterAt(m_queue->previous()), TEXT_DATA(previous));
}

void TestPlayQueue::previousGoesBackThroughHistory()
{
    fill(m_model, QStringLiteral("abcde"));
    m_queue->setShuffle(true);
    m_queue->start(4);
    m_queue->start(1);
    m_queue->start(3);
    // Oldest first. The playing row 3 isn't part of it, as a row enters when the next one starts.
    QCOMPARE(m_queue->history(), QList<int>({4, 1}));
    // Rows that move keep their place in the way back; a removed row leaves it.
    m_model->move(4, 0, 1);
    // e went from row 4 to 0 and pushed b from row 1 to 2, so the same two tracks now have other
    // numbers.
    QCOMPARE(m_queue->history(), QList<int>({0, 2}));
    m_model->setProperty(2, QStringLiteral("failure"), QStringLiteral("broken"));
    // The latest entry, b at row 2, can't play any more, so the one before it is used.
    QCOMPARE(letterAt(m_queue->previous()), QStringLiteral("e"));
    // previous() uses up what it looks at: the skipped b and the returned e are both gone from the
    // history.
    QVERIFY(m_queue->history().isEmpty());
}

// ---- saving the order --------------------------------------------------------------------

void TestPlayQueue::orderAndCurrentSurviveARestart_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("changed");

    QTest::addRow("the same list") << "abcdef"
                                   << "abcdef";
    // d is gone and x stands in its row, so a saved order by row number would wrongly give x the
    // place of d.
    QTest::addRow("a row gone, one new") << "abcdef"
                                         << "abcxef";
    // a and b each stand in two rows. The order has to place all six rows, though it holds only
    // four different paths.
    QTest::addRow("a path twice") << "abcdba"
                                  << "abcdba";
}

void TestPlayQueue::orderAndCurrentSurviveARestart()
{
    QFETCH(QString, list);
    QFETCH(QString, changed);
    fill(m_model, list);
    m_queue->setShuffle(true);
    m_queue->load(2);
    m_queue->reshuffle();
    // One step on, so the current track has something before it in the order as well as after it.
    m_queue->start(m_queue->following(false));
    const QStringList saved = m_queue->order();
    const QString current = m_model->pathAt(m_queue->currentIndex());
    const QString following = letterAt(m_queue->following(false));

    TrackListModel model;
    fill(&model, changed);
    PlayQueue queue;
    queue.setModel(&model);
    queue.setShuffle(true);
    // Gives -1 when the playing track is the one that is gone. Which track plays depends on the
    // draw, so the checks below cover both outcomes.
    queue.setCurrentIndex(model.indexOfPath(current));
    queue.restoreOrder(saved);
    if (changed.contains(current.section(QLatin1Char('/'), -1).at(0)))
        QCOMPARE(model.pathAt(queue.currentIndex()), current);
    else
        QCOMPARE(queue.currentIndex(), -1);
    // Rows that the saved order doesn't name must be in the order too, and rows that are gone must
    // not be.
    QList<int> rows = queue.shuffleOrder();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows.size(), model.count());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i), i);
    // The rows both lists hold come in the saved order.
    QString restored = lettersOf(queue.order());
    QString before = lettersOf(saved);
    // Letters found in only one of the lists are dropped from the other side: d from the saved
    // order, x from the restored one. What is left must match in sequence.
    for (const QChar letter : list + changed) {
        if (!changed.contains(letter))
            before.remove(letter);
        if (!list.contains(letter))
            restored.remove(letter);
    }
    QCOMPARE(restored, before);
    // Only comparable for equal lists: in a changed one the next track may be gone, or a new row
    // may stand before it.
    if (list == changed)
        QCOMPARE(QString(model.pathAt(queue.following(false)).section(QLatin1Char('/'), -1).at(0)),
                 following);
}

// The order is kept in the list's database, beside the list and the place in it.
void TestPlayQueue::restartRestoresOrderAndPlace_data()
{
    QTest::addColumn<bool>("shuffle");
    // Rows added to the list after the order was kept (a kill before the next save).
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("restored");

    QTest::addRow("shuffled") << true << "" << true;
    // The kept order names ten rows and the list now has twelve, so it no longer fits.
    QTest::addRow("shuffled, the list grew since: drawn anew") << true << "xy" << false;
    QTest::addRow("in list order: none kept") << false << "" << false;
}

void TestPlayQueue::restartRestoresOrderAndPlace()
{
    QFETCH(bool, shuffle);
    QFETCH(QString, added);
    QFETCH(bool, restored);
    const QString file = m_dir->filePath(QStringLiteral("library.db"));
    QList<int> kept;
    QString current;
    {
        TrackListModel model;
        QCOMPARE(model.open(file), QString());
        fill(&model, QStringLiteral("abcdefghij"));
        PlayQueue queue;
        queue.setModel(&model);
        queue.setShuffle(true);
        queue.load(4);
        queue.reshuffle();
        // e heads the order after the reshuffle, and two steps bring the place to position 2,
        // which the check after the restart expects.
        queue.start(queue.following(false));
        queue.start(queue.following(false));
        // Shuffle is on while the tracks are started and set to the case's value only now, so
        // saveOrder() sees the mode that was in use at the end.
        queue.setShuffle(shuffle);
        kept = queue.shuffleOrder();
        current = model.pathAt(queue.currentIndex());
        model.saveState(queue.currentIndex(), current, 61000);
        queue.saveOrder();
        // Saved again unchanged: nothing is written, and the kept order stays.
        queue.saveOrder();
        // Appended at the end, so the stored index of the playing track still names its row. The
        // order isn't saved again.
        for (const QChar letter : added)
            model.append(QVariant(QVariantList{QVariantMap{{QStringLiteral("path"), pathOf(letter)}}}));
        QVERIFY(model.flush());
    }
    TrackListModel model;
    QCOMPARE(model.open(file), QString());
    QVERIFY(model.load());
    QCOMPARE(model.count(), 10 + added.size());
    PlayQueue queue;
    queue.setModel(&model);
    // On in every case, so a restore that returns false does so because of what was kept, not
    // because of the mode now.
    queue.setShuffle(true);
    const QVariantMap state = model.storedState();
    QCOMPARE(state.value(QStringLiteral("currentPath")).toString(), current);
    QCOMPARE(state.value(QStringLiteral("position")).toLongLong(), 61000);
    // Comes before load(), which must then find its place in the restored order and not draw
    // another.
    QCOMPARE(queue.restoreSavedOrder(), restored);
    queue.load(state.value(QStringLiteral("currentIndex")).toInt());
    QCOMPARE(model.pathAt(queue.currentIndex()), current);
    if (restored) {
        QCOMPARE(queue.shuffleOrder(), kept);
        // What played before the current track in the order stays played.
        QCOMPARE(queue.shuffleOrder().indexOf(queue.currentIndex()), 2);
    }
    // Whatever was kept or drawn, every row comes once.
    QList<int> rows = queue.shuffleOrder();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows.size(), model.count());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i), i);
}

// ---- the URLs the engine is given ----------------------------------------------------------

void TestPlayQueue::urlsNameTheirRows_data()
{
    QTest::addColumn<QString>("path");
    // As the scene writes a file URL, which is how the engine names it back.
    QTest::addColumn<QString>("url");

    QTest::addRow("plain") << "/m/a.wav"
                           << "file:///m/a.wav";
    // The comma has to come out as %2C, as the engine names it, although a URL may hold a plain
    // comma.
    QTest::addRow("blank and comma") << "/m/stop, then play/02.wav"
                                     << "file:///m/stop%2C%20then%20play/02.wav";
    // Left as they are, "#" would start a fragment and "?" a query, and the path would be cut
    // short there.
    QTest::addRow("hash, percent, question mark") << "/m/#1 100% ?.wav"
                                                  << "file:///m/%231%20100%25%20%3F.wav";
    // The ï is two bytes in UTF-8, C3 AF, and each is escaped by itself.
    QTest::addRow("not ASCII") << "/m/Wïnter.flac"
                               << "file:///m/W%C3%AFnter.flac";
    // Something that is a URL already is passed on as it stands, and its "?" still starts a query.
    QTest::addRow("another scheme") << "http://radio.example/a?b=1"
                                    << "http://radio.example/a?b=1";
}

void TestPlayQueue::urlsNameTheirRows()
{
    QFETCH(QString, path);
    QFETCH(QString, url);
    // The track is put at row 1 behind another, so an answer of row 0 can't pass by accident.
    m_model->setRows(QVariantList{QVariantMap{{QStringLiteral("path"), QStringLiteral("/m/other.wav")}},
                                  QVariantMap{{QStringLiteral("path"), path}}});
    QCOMPARE(m_queue->urlOf(1), QUrl(url));
    // The encoded bytes are compared as well, so the escaping itself has to match and not only the
    // parsed URL.
    QCOMPARE(m_queue->urlOf(1).toEncoded(), url.toUtf8());
    QCOMPARE(m_queue->rowOfUrl(QUrl(url)), 1);
    // A URL that no row has gives -1, not a nearby match.
    QCOMPARE(m_queue->rowOfUrl(QUrl(QStringLiteral("file:///m/none.wav"))), -1);
}

// ---- the list sorted while a track plays ------------------------------------------------

void TestPlayQueue::aSortKeepsThePlayingTrackAndQueuesWhatFollows_data()
{
    // The titles of rows a to f; c plays and d is taken to join it.
    QTest::addColumn<QString>("titles");
    QTest::addColumn<bool>("shuffle");
    // The rows as sorted by title, and what the engine holds next afterwards ("" for: the one
    // it held, which stays taken).
    QTest::addColumn<QString>("sorted");
    QTest::addColumn<QString>("queued");

    // a has title 6 and f has 1, so the sort reverses the list. After c now comes b, and the taken
    // d has to go.
    QTest::addRow("the taken track no longer follows") << "654321" << false << "fedcba"
                                                       << "b";
    // By title the rows run A e, B f, C c, D d, Y b, Z a. d still stands right after c, so the
    // join can go ahead.
    QTest::addRow("the taken track still follows") << "ZYCDAB" << false << "efcdba"
                                                   << "";
    // The same reversal as above, but in shuffle mode the list's sequence doesn't decide what
    // follows.
    QTest::addRow("shuffled: the play order stays") << "654321" << true << "fedcba"
                                                    << "";
}

void TestPlayQueue::aSortKeepsThePlayingTrackAndQueuesWhatFollows()
{
    QFETCH(QString, titles);
    QFETCH(bool, shuffle);
    QFETCH(QString, sorted);
    QFETCH(QString, queued);
    fill(m_model, QStringLiteral("abcdef"));
    for (int row = 0; row < titles.size(); ++row)
        m_model->set(row, {{QStringLiteral("title"), QString(titles.at(row))}});
    m_queue->setShuffle(shuffle);
    // c is put at the head of the order before it is loaded. If a draw left it last, nothing would
    // follow it and there would be no track to take.
    m_queue->reshuffleFrom(2);
    m_queue->load(2);
    // The track queued after c (in shuffle mode whatever the draw put there) is taken.
    const QUrl taken = m_engine->nextSource;
    QVERIFY(!taken.isEmpty());
    m_queue->take(taken);
    const QString order = orderLetters();
    const QUrl heldNext = m_engine->nextSource;
    m_engine->changes.clear();

    // The rows are reordered at once; the checks below follow without any further call.
    m_model->setSortKey(TrackSorter::Title);
    QString shown;
    for (int row = 0; row < m_model->count(); ++row)
        shown.append(letterAt(row));
    QCOMPARE(shown, sorted);
    QCOMPARE(letterAt(m_queue->currentIndex()), QStringLiteral("c"));
    // Holds with shuffle off as well: a sort changes row numbers, not the sequence of tracks in
    // the order.
    QCOMPARE(orderLetters(), order);
    if (queued.isEmpty()) {
        QCOMPARE(m_queue->takenUrl(), taken);
        // The sort may have given the taken track another row, so its index is checked through the
        // path.
        QCOMPARE(m_model->pathAt(m_queue->takenIndex()), taken.toLocalFile());
        QCOMPARE(m_engine->changes, QList<QUrl>());
        // The row after the taken one: d is followed by b in "efcdba", where before the sort it
        // was e.
        if (!shuffle)
            QCOMPARE(letterAt(m_queue->nextIndex()), QStringLiteral("b"));
        else
            QCOMPARE(m_engine->nextSource, heldNext);
    } else {
        QCOMPARE(m_queue->takenUrl(), QUrl());
        // Exactly one replacement, straight to the right track, with no other source handed over
        // on the way.
        QCOMPARE(m_engine->changes, QList<QUrl>{QUrl::fromLocalFile(pathOf(queued))});
        QCOMPARE(letterAt(m_queue->nextIndex()), queued);
    }
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included after it
// because the Q_OBJECT classes are defined in this source file.
QTEST_GUILESS_MAIN(TestPlayQueue)
#include "tst_playqueue.moc"
