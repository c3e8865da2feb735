#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class PlayQueue;

// Plays the queue through the engine: what Play, Pause, Next and Previous do, what the end of
// a track leads to, and how a track that cannot be played is passed over. The queue decides
// which row comes next; this class starts it, answers the engine's reports (a track taken to
// join, the join itself, a queued track refused, an error, the end of the list) and keeps a
// run of broken tracks from going round for ever.
//
// The length the engine finds for a track it played to its end (lengthFound) goes to the
// track's row (see TrackListModel::learnDuration), which may hold only the tag reader's estimate.
//
// The engine is any object with the properties source, position, duration, seekable,
// playbackState and mediaStatus, the slots play(), pause() and stop(), and the signals of
// AudioEngine (a fake in tests).
class QueuePlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PlayQueue* queue READ queue WRITE setQueue NOTIFY queueChanged)
    Q_PROPERTY(QObject* engine READ engine WRITE setEngine NOTIFY engineChanged)
    // The list is being collected: a joined track the list does not hold yet is kept by path.
    Q_PROPERTY(bool collecting READ collecting WRITE setCollecting NOTIFY collectingChanged)
    // The current track, playing on, while a new list has not brought its row yet.
    Q_PROPERTY(QString keptPath READ keptPath WRITE setKeptPath NOTIFY keptPathChanged)
    // The last track played to its end and nothing followed: Play starts over.
    Q_PROPERTY(bool listEnded READ listEnded WRITE setListEnded NOTIFY listEndedChanged)
    // Where the current track goes once it plays and can seek (a restored place), in ms.
    Q_PROPERTY(
        qint64 pendingPosition READ pendingPosition WRITE setPendingPosition NOTIFY pendingPositionChanged)
    // The current track was asked to play: one that fails unasked gives way without playing.
    Q_PROPERTY(bool playWanted READ playWanted NOTIFY playWantedChanged)
    // Tracks that failed one after the other; at the length of the list playback gives up.
    Q_PROPERTY(int failuresInRow READ failuresInRow NOTIFY failuresInRowChanged)
    // A phone call paused the track: it goes on once the call is over.
    Q_PROPERTY(bool resumeAfterCall READ resumeAfterCall NOTIFY resumeAfterCallChanged)
    // How long a failed track stays current before the next one is tried, in ms.
    Q_PROPERTY(int skipDelay READ skipDelay WRITE setSkipDelay NOTIFY skipDelayChanged)
public:
    explicit QueuePlayer(QObject* parent = nullptr);

    PlayQueue* queue() const;
    void setQueue(PlayQueue* queue);
    QObject* engine() const;
    void setEngine(QObject* engine);
    bool collecting() const;
    void setCollecting(bool collecting);
    QString keptPath() const;
    void setKeptPath(const QString& path);
    bool listEnded() const;
    void setListEnded(bool ended);
    qint64 pendingPosition() const;
    void setPendingPosition(qint64 position);
    bool playWanted() const;
    int failuresInRow() const;
    bool resumeAfterCall() const;
    int skipDelay() const;
    void setSkipDelay(int ms);

    // Plays a row the user picked; in shuffle mode the order is drawn afresh from it.
    Q_INVOKABLE void play(int row);
    // Plays the row the order reached.
    Q_INVOKABLE void start(int row);
    // Makes a row current without starting it.
    Q_INVOKABLE void load(int row);
    // Plays the current source; one that failed is loaded afresh (its file may be back).
    Q_INVOKABLE void resume();
    // Play or pause, as the play button does.
    Q_INVOKABLE void togglePlay();
    // Play after the list ended: the track again with repeat one, else the order's start.
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void pause();
    // Stops but keeps the track, to start again from its beginning.
    Q_INVOKABLE void stopPlayback();
    // Stops for good: no source, nothing queued.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void next();
    // Back to the start of the track after its first seconds; else the row before in play
    // order, where a broken one found on the way is passed over backwards.
    Q_INVOKABLE void previous();
    // Goes to a place in the current track, in ms; one that cannot seek yet (just started, or
    // not started) takes it once it can.
    Q_INVOKABLE void seek(qint64 ms);
    // Goes ms ahead (or back, for a negative ms) of where the track stands for the user: a
    // restored place that is still pending counts.
    Q_INVOKABLE void seekBy(qint64 ms);
    // Takes a row out of the list; taking the current track out stops it. False for no row.
    Q_INVOKABLE bool remove(int row);
    // A phone call began (active) or ended: what played pauses for it and goes on after it;
    // what was paused before stays paused.
    Q_INVOKABLE void phoneActivity(bool active);
    // Brings the engine's queued track in line with the order after it, or the list, changed.
    Q_INVOKABLE void queueNext();

Q_SIGNALS:
    void queueChanged();
    void engineChanged();
    void collectingChanged();
    void keptPathChanged();
    void listEndedChanged();
    void pendingPositionChanged();
    void playWantedChanged();
    void failuresInRowChanged();
    void resumeAfterCallChanged();
    void skipDelayChanged();
    // The current row, or what is known of it, changed: the views read it again.
    void trackChanged();
    // What plays, and where, is worth keeping: now, or after a moment.
    void saveRequested(bool now);
    // A line for the user.
    void message(const QString& text);

private Q_SLOTS:
    void onMediaStatusChanged();
    void onPlaybackStateChanged();
    void onPositionChanged();
    void onLengthFound(const QUrl& source, qint64 ms);
    void onError();
    void onNextTaken(const QUrl& url);
    void onAdvanced(const QUrl& url);
    void onNextFailed(const QUrl& url, const QString& reason);

private:
    void loadCurrent();
    void onEndOfTrack();
    void onBroken(const QString& reason);
    void skipBroken();
    void notFound(int row, const QString& missing);
    QString absence(const QString& path) const;
    QString titleOf(int row) const;
    void applyPendingPosition();
    bool playing() const;
    int current() const;
    int count() const;
    void setPlayWanted(bool wanted);
    void setFailuresInRow(int failures);
    void setResumeAfterCall(bool resume);
    QVariant engineValue(const char* name) const;
    void callEngine(const char* method);

    QPointer<PlayQueue> m_queue;
    QPointer<QObject> m_engine;
    QTimer m_skipTimer;
    QString m_keptPath;
    // The source that failed last: the engine may report one failure more than once.
    QString m_failedSource;
    qint64 m_pendingPosition = 0;
    // The way a broken track is passed over: 1 forward, -1 back (it was reached by Previous).
    int m_skipStep = 1;
    int m_failuresInRow = 0;
    bool m_collecting = false;
    bool m_listEnded = false;
    bool m_playWanted = false;
    bool m_resumeAfterCall = false;
};
