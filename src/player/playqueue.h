#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

#include "player/tracklistmodel.h"
#include "player/upnextqueue.h"

// What plays next over the player's list: the current row, the tracks queued to play next
// (upNext, apart from the list), the row that follows in play order (the list's own, or a
// shuffled one that stays as it is when rows come, go or move), the repeat modes, the way back
// for Previous, and rows that cannot be played passed over. Once the queue has played, the
// list goes on after the last track played from the list. It keeps the engine's queued next
// track in line with all this: the track the engine has taken to join is known by its URL,
// never by a row number, so a change in the last second of a track acts on the right one.
//
// The engine is any object with a writable QUrl property "nextSource" and an invokable
// changeNextSource(QUrl) (AudioEngine, or a fake in tests).
class PlayQueue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TrackListModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QObject* engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool shuffle READ shuffle WRITE setShuffle NOTIFY shuffleChanged)
    Q_PROPERTY(int repeatMode READ repeatMode WRITE setRepeatMode NOTIFY repeatModeChanged)
    // The shuffled play order as rows; empty while it is not drawn.
    Q_PROPERTY(QList<int> shuffleOrder READ shuffleOrder NOTIFY orderChanged)
    // The shuffled play order as paths, for saving; restoreOrder() takes it back.
    Q_PROPERTY(QStringList order READ order NOTIFY orderChanged)
    // The rows played before the current one, oldest first.
    Q_PROPERTY(QList<int> history READ history NOTIFY historyChanged)
    // The row queued with the engine: after the current one, or after the taken one.
    Q_PROPERTY(int nextIndex READ nextIndex NOTIFY nextIndexChanged)
    // The track the engine has taken to join and not sounded yet, and its row (-1 for none).
    Q_PROPERTY(QUrl takenUrl READ takenUrl NOTIFY takenChanged)
    Q_PROPERTY(int takenIndex READ takenIndex NOTIFY takenChanged)
    // The tracks queued to play before the list goes on.
    Q_PROPERTY(UpNextQueue* upNext READ upNext CONSTANT)
    // The row the list goes on from once the queue has played: the last one played from the
    // list (-1 for none, the list goes on after the current row then).
    Q_PROPERTY(int listIndex READ listIndex NOTIFY listIndexChanged)
public:
    enum RepeatMode { RepeatOff = 0, RepeatOne = 1, RepeatAll = 2 };
    Q_ENUM(RepeatMode)

    explicit PlayQueue(QObject* parent = nullptr);

    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    QObject* engine() const;
    void setEngine(QObject* engine);
    int currentIndex() const;
    void setCurrentIndex(int row);
    bool shuffle() const;
    void setShuffle(bool on);
    int repeatMode() const;
    void setRepeatMode(int mode);
    QList<int> shuffleOrder() const;
    QStringList order() const;
    QList<int> history() const;
    int nextIndex() const;
    QUrl takenUrl() const;
    int takenIndex() const;
    UpNextQueue* upNext() const;
    int listIndex() const;

    // Draws the shuffled order afresh with the current row first (or clears it, shuffle off).
    Q_INVOKABLE void reshuffle();
    // The same with the given row first (one the user picked).
    Q_INVOKABLE void reshuffleFrom(int row);
    // Puts a saved order back: rows by path, in that order; rows it does not name join at
    // random places. Ignored with shuffle off.
    Q_INVOKABLE void restoreOrder(const QStringList& paths);
    // Keeps the shuffled order in the list's database when it changed since it was last kept
    // (with shuffle off, that there is none). An order not drawn yet (the list still coming
    // in) keeps what was kept.
    Q_INVOKABLE void saveOrder();
    // Takes back the order kept with the list, where it fits the list as it is now. Returns
    // whether it did (with shuffle off, or an order that does not fit, the order is drawn).
    Q_INVOKABLE bool restoreSavedOrder();
    // Forgets the way back and the drawn orders (a new list).
    Q_INVOKABLE void clear();

    // The row after the current one in play order, or -1 at the end (wrap: start over). In
    // shuffle mode, wrapping round goes on with the round drawn ahead, which becomes the order.
    Q_INVOKABLE int following(bool wrap);
    // The row the end of row `from` leads to (the repeat mode counts), passing over rows that
    // cannot be played; -1 for none. Draws the next shuffled round once, if need be.
    Q_INVOKABLE int upcoming(int from);
    // Where Previous goes: the row played before (shuffle) or the row above (wrapping round with
    // repeat all), passing over rows that cannot be played; -1 for none. Takes it off the way back.
    Q_INVOKABLE int previous();
    // The first playable row after `row` in play order, step 1 forward or -1 back, wrapping
    // round; -1 when there is none.
    Q_INVOKABLE int playableFrom(int row, int step);
    // Where a track that cannot be played gives way to: the queue's first playable track, or
    // the list's after its place; -1 for none.
    Q_INVOKABLE int skipTarget();
    // Where Play starts when no track is current: the top of the list, or in shuffle mode the
    // head of the drawn order, or any row when none is drawn or fresh is true; -1 for none.
    Q_INVOKABLE int firstRow(bool fresh) const;
    // Whether a row may be tried: not known to be broken, and its folder is there.
    Q_INVOKABLE bool playable(int row) const;

    // The order reached a row and it plays: the current one goes on the way back.
    Q_INVOKABLE void start(int row);
    // Makes a row current without the way back knowing, and queues what follows it with the
    // engine afresh (a new source gives up what the engine had taken).
    Q_INVOKABLE void load(int row);
    // Queues a row's track to play right after the current one, ahead of what was queued; the
    // list stays as it is.
    Q_INVOKABLE void playNext(int row);
    // Queues a row's track after what was queued.
    Q_INVOKABLE void addToQueue(int row);
    // The current track is not in the list (a new list without it plays on): the list's first
    // row in play order follows it.
    Q_INVOKABLE void followFromTop();
    bool followsFromTop() const;
    // Takes a row out of the list, and its track out of the queue unless another row holds it.
    Q_INVOKABLE void remove(int row);

    // Brings the engine's queued track in line with the play order after it, or the list,
    // changed. A taken track stays taken while it still follows; otherwise it is replaced.
    Q_INVOKABLE void queueNext();
    // Nothing is queued any more (playback stopped for good).
    Q_INVOKABLE void clearNext();
    // The engine gave up what it had taken (a seek, a stop, a failure).
    Q_INVOKABLE void dropTaken();
    // The engine took the queued track to join: the one after it is queued. Returns its row.
    Q_INVOKABLE int take(const QUrl& url);
    // The taken track sounds now: it becomes current (-1 when the list does not hold it).
    Q_INVOKABLE int advance(const QUrl& url);
    // The engine refused the queued track: forgets it as taken. Returns its row, or -1.
    Q_INVOKABLE int refuse(const QUrl& url);

    // The URL the engine is given for a row (empty for none), and the row a URL names.
    Q_INVOKABLE QUrl urlOf(int row) const;
    Q_INVOKABLE int rowOfUrl(const QUrl& url) const;

Q_SIGNALS:
    void modelChanged();
    void engineChanged();
    void currentIndexChanged();
    void shuffleChanged();
    void repeatModeChanged();
    void orderChanged();
    void historyChanged();
    void nextIndexChanged();
    void takenChanged();
    void listIndexChanged();

private:
    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onRowsMoved(int start, int end, int destination);
    void onReordered(const QList<int>& newRows);
    void onReset();
    int count() const;
    bool orderDrawn() const;
    void ensureOrder();
    QList<int> drawOrder(int first) const;
    int orderAfter(int row);
    int listFrom() const;
    int listAfter(int from);
    int queueEntry(int from) const;
    int wanted();
    int wantedAfterTaken(int taken);
    void becomeCurrent(int row);
    void setListIndex(int row);
    void remapOrders(const std::function<int(int)>& map);
    void setCurrent(int row);
    bool playableRow(int row, QHash<QString, bool>* folders) const;
    void setNextIndex(int row);
    void setTaken(const QUrl& url, int row);
    void setEngineNext(const QUrl& url);
    void changeEngineNext(const QUrl& url);
    QUrl engineNext() const;

    QPointer<TrackListModel> m_model;
    QPointer<QObject> m_engine;
    int m_current = -1;
    bool m_shuffle = false;
    int m_repeat = RepeatOff;
    QList<int> m_order;
    // The shuffled round after this one, drawn ahead with repeat all, so that what is queued at
    // the end of a round is what the next round plays first.
    QList<int> m_round;
    QList<int> m_history;
    // The order changed since it was last kept.
    bool m_orderDirty = false;
    int m_next = -1;
    QUrl m_takenUrl;
    int m_taken = -1;
    UpNextQueue* m_upNext;
    int m_listRow = -1;
    // The current track came from the queue, not from the list.
    bool m_currentQueued = false;
    // The taken track is the queue's head.
    bool m_takenQueued = false;
    // The current track is outside the list: the list starts over after it.
    bool m_fromTop = false;
    // Entries leave the queue because their track starts: the caller queues what follows.
    bool m_takingEntries = false;
};
