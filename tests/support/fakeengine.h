/*
 * Plays the engine's part without any sound: a test sets sources and states, and the code under
 * test sees properties and signals as if media were playing. setSource(), play(), pause() and
 * stop() act as the player's requests, while fail(), end(), take() and join() let the test bring
 * about what a real engine would report. For a gapless change, take() comes first and its result
 * goes to join().
 */
#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

// Stands in for AudioEngine: sources in, reports out. A source in `broken` fails once it is
// loaded, on the next turn of the event loop, as the engine's own report comes.
class FakeEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource)
    Q_PROPERTY(QUrl nextSource MEMBER nextSource)
    Q_PROPERTY(qint64 position MEMBER position)
    Q_PROPERTY(qint64 duration MEMBER duration)
    Q_PROPERTY(bool seekable MEMBER seekable)
    Q_PROPERTY(int playbackState MEMBER state)
    Q_PROPERTY(int mediaStatus MEMBER status)
    Q_PROPERTY(QString errorString MEMBER errorString)
    Q_PROPERTY(double volume MEMBER volume)
    Q_PROPERTY(QString outputDevice MEMBER outputDevice)
public:
    enum { Stopped = 0, Playing = 1, Paused = 2 };
    enum { NoMedia = 0, Loaded = 2, EndOfMedia = 3, Invalid = 4 };

    QUrl source() const { return m_source; }
    // Stops before the status changes, so a slot on playbackStateChanged still reads the old
    // status.
    void setSource(const QUrl& url)
    {
        m_source = url;
        setState(Stopped);
        status = url.isEmpty() ? NoMedia : Loaded;
        if (broken.contains(url))
            QTimer::singleShot(0, this, [this, url]() {
                // Another source may have been set before the timer fires; its playback must not
                // get this failure.
                if (m_source == url)
                    fail(QStringLiteral("bad data"));
            });
    }
    // Unlike a plain write to the nextSource property, this also records the request in changes,
    // empty URLs and repeats included.
    Q_INVOKABLE void changeNextSource(const QUrl& next)
    {
        nextSource = next;
        changes.append(next);
    }
    void setState(int to)
    {
        if (state == to)
            return;
        state = to;
        Q_EMIT playbackStateChanged(state);
    }
    void fail(const QString& reason)
    {
        // Status and text are set before either signal, so slots read the final values.
        status = Invalid;
        errorString = reason;
        setState(Stopped);
        Q_EMIT errorOccurred(1, reason);
    }
    void end()
    {
        status = EndOfMedia;
        Q_EMIT mediaStatusChanged(status);
    }
    // The decoder takes the queued source, and later it sounds.
    QUrl take()
    {
        const QUrl taken = nextSource;
        // Cleared before the signal, so that a source queued by a slot is kept.
        nextSource.clear();
        Q_EMIT nextSourceTaken(taken);
        return taken;
    }
    void join(const QUrl& taken)
    {
        // Bypasses setSource(), which would stop playback: the state stays Playing across the
        // change.
        m_source = taken;
        Q_EMIT advanced(taken);
    }

    QUrl nextSource;
    qint64 position = 0;
    qint64 duration = 0;
    bool seekable = true;
    int state = Stopped;
    int status = NoMedia;
    QString errorString;
    double volume = 1;
    QString outputDevice = QStringLiteral("default");
    QSet<QUrl> broken;
    QList<QUrl> changes;

public Q_SLOTS:
    void play() { setState(Playing); }
    void pause() { setState(Paused); }
    void stop() { setState(Stopped); }

Q_SIGNALS:
    void playbackStateChanged(int state);
    void mediaStatusChanged(int status);
    // The class itself does not emit this one, positionChanged, nextSourceFailed or lengthFound;
    // they are there to be emitted from outside.
    void seekableChanged(bool seekable);
    void positionChanged(qint64 position);
    void errorOccurred(int error, const QString& errorString);
    void nextSourceTaken(const QUrl& taken);
    void advanced(const QUrl& source);
    void nextSourceFailed(const QUrl& next, const QString& reason);
    void lengthFound(const QUrl& source, qint64 ms);

private:
    QUrl m_source;
};
