/*
 * Declares the D-Bus face of an MprisPlayer: one adaptor for its identity, one for playback. Qt
 * exports the properties, slots and signals under the interface named in Q_CLASSINFO, so their
 * names and types are the contract with controllers, capital letters included. The adaptors hold
 * no playback state and answer from constants or from the player.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace bb::multimedia {

class MprisPlayer;

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    // The player becomes the QObject parent: that is how ExportAdaptors finds the adaptor, and it
    // deletes the adaptor with the player.
    explicit MprisRootAdaptor(MprisPlayer* player);

    // Has to agree with Quit(), which only logs.
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    // False because connectToBus() creates no adaptor for a track list.
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    // The same limit that MprisPlayer::requestOpen() enforces.
    QStringList supportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList supportedMimeTypes() const;

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    MprisPlayer* m_player;
};

// org.mpris.MediaPlayer2.Player: what plays, and the controls.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)

public:
    explicit MprisPlayerAdaptor(MprisPlayer* player);

    QString playbackStatus() const;
    // Serves Rate, MinimumRate and MaximumRate alike; equal bounds tell controllers that the speed
    // is fixed.
    double rate() const { return 1.0; }
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    // Constant; what is possible at the moment is told by the flags from CanGoNext to CanSeek.
    bool canControl() const { return true; }
    bool shuffle() const;
    void setShuffle(bool shuffle);
    QString loopStatus() const;
    void setLoopStatus(const QString& status);

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri);

Q_SIGNALS:
    // Emitted by MprisPlayer::reportSeeked(), in microseconds. Qt relays an adaptor's signals to
    // the bus by itself, so no message has to be built.
    void Seeked(qlonglong Position);

private:
    MprisPlayer* m_player;
};

} // namespace bb::multimedia
