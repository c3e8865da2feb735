#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace bb::multimedia {

class MprisRootAdaptor;
class MprisPlayerAdaptor;

// Offers the scene's player to desktop media controls, media keys, lock screens and
// playerctl through MPRIS 2 on the session bus (DBUS_SESSION_BUS_ADDRESS when set), as
// org.mpris.MediaPlayer2.vindrel (a further instance adds ".instance<pid>").
//
// The scene binds the properties to its player; times are in milliseconds. What controllers
// ask for arrives as the *Requested signals, which the scene turns into player actions.
// Requests that the player said it cannot honour (canGoNext false, say) are dropped here.
// Without a session bus the object still works and nothing is offered.
class MprisPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY artistChanged)
    Q_PROPERTY(QString album READ album WRITE setAlbum NOTIFY albumChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QUrl artUrl READ artUrl WRITE setArtUrl NOTIFY artUrlChanged)
    // Milliseconds as numbers, so that scene documents can assign them (their numbers are doubles).
    Q_PROPERTY(double length READ lengthForScene WRITE setLength NOTIFY lengthChanged)
    Q_PROPERTY(double position READ positionForScene WRITE setPosition NOTIFY positionChanged)
    // "Playing", "Paused" or "Stopped".
    Q_PROPERTY(QString playbackStatus READ playbackStatus WRITE setPlaybackStatus NOTIFY playbackStatusChanged)
    // 0.0 silent, 1.0 full.
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext WRITE setCanGoNext NOTIFY canGoNextChanged)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious WRITE setCanGoPrevious NOTIFY canGoPreviousChanged)
    Q_PROPERTY(bool canPlay READ canPlay WRITE setCanPlay NOTIFY canPlayChanged)
    Q_PROPERTY(bool canPause READ canPause WRITE setCanPause NOTIFY canPauseChanged)
    Q_PROPERTY(bool canSeek READ canSeek WRITE setCanSeek NOTIFY canSeekChanged)
    // The player's play order and repeat; controllers may change them (shuffleRequested,
    // loopStatusRequested). loopStatus is "None", "Track" or "Playlist".
    Q_PROPERTY(bool shuffle READ shuffle WRITE setShuffle NOTIFY shuffleChanged)
    Q_PROPERTY(QString loopStatus READ loopStatus WRITE setLoopStatus NOTIFY loopStatusChanged)
    // The bus name taken, empty when nothing is offered.
    Q_PROPERTY(QString serviceName READ serviceName CONSTANT)

public:
    explicit MprisPlayer(QObject* parent = nullptr);
    ~MprisPlayer() override;

    QString title() const { return m_title; }
    QString artist() const { return m_artist; }
    QString album() const { return m_album; }
    QUrl url() const { return m_url; }
    QUrl artUrl() const { return m_artUrl; }
    qint64 length() const { return m_length; }
    qint64 position() const { return m_position; }
    double lengthForScene() const { return double(m_length); }
    double positionForScene() const { return double(m_position); }
    QString playbackStatus() const { return m_playbackStatus; }
    double volume() const { return m_volume; }
    bool canGoNext() const { return m_canGoNext; }
    bool canGoPrevious() const { return m_canGoPrevious; }
    bool canPlay() const { return m_canPlay; }
    bool canPause() const { return m_canPause; }
    bool canSeek() const { return m_canSeek; }
    bool shuffle() const { return m_shuffle; }
    QString loopStatus() const { return m_loopStatus; }
    QString serviceName() const { return m_serviceName; }

    void setTitle(const QString& title);
    void setArtist(const QString& artist);
    void setAlbum(const QString& album);
    void setUrl(const QUrl& url);
    void setArtUrl(const QUrl& artUrl);
    void setLength(double length);
    void setPosition(double position);
    void setPlaybackStatus(const QString& status);
    void setVolume(double volume);
    void setCanGoNext(bool can);
    void setCanGoPrevious(bool can);
    void setCanPlay(bool can);
    void setCanPause(bool can);
    void setCanSeek(bool can);
    void setShuffle(bool shuffle);
    void setLoopStatus(const QString& status);

    // Tells controllers that the position jumped (after a seek, or a track restarted); plain
    // progress needs no telling, controllers extrapolate it.
    Q_INVOKABLE void reportSeeked();

    // The MPRIS view: track id, metadata map, times in microseconds.
    QString trackId() const;
    QVariantMap metadata() const;

Q_SIGNALS:
    void titleChanged();
    void artistChanged();
    void albumChanged();
    void urlChanged();
    void artUrlChanged();
    void lengthChanged();
    void positionChanged();
    void playbackStatusChanged();
    void volumeChanged();
    void canGoNextChanged();
    void canGoPreviousChanged();
    void canPlayChanged();
    void canPauseChanged();
    void canSeekChanged();
    void shuffleChanged();
    void loopStatusChanged();

    void playRequested();
    void pauseRequested();
    void playPauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    void raiseRequested();
    // Move by offset milliseconds (negative: back).
    void seekRequested(qint64 offset);
    // Go to position milliseconds in the current track.
    void setPositionRequested(qint64 position);
    void volumeRequested(double volume);
    void shuffleRequested(bool shuffle);
    // A controller (or a second start of the program) asks to open a local file or folder.
    void openRequested(const QUrl& url);
    // "None", "Track" or "Playlist".
    void loopStatusRequested(const QString& loopStatus);

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;

    void connectToBus();
    // Queues a PropertiesChanged for the named MPRIS property; one goes out per event-loop turn.
    void announce(const char* property);
    void announceTrackChange();
    void sendPropertiesChanged();

    // Requests from controllers, checked against what the player can do.
    void requestPlay();
    void requestPause();
    void requestPlayPause();
    void requestNext();
    void requestPrevious();
    void requestSeek(qint64 offsetUs);
    void requestSetPosition(const QString& trackId, qint64 positionUs);
    void requestVolume(double volume);
    void requestShuffle(bool shuffle);
    void requestOpen(const QString& uri);
    void requestLoopStatus(const QString& status);

    QString m_title;
    QString m_artist;
    QString m_album;
    QUrl m_url;
    QUrl m_artUrl;
    qint64 m_length = 0;
    qint64 m_position = 0;
    QString m_playbackStatus;
    double m_volume = 1.0;
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
    bool m_canPlay = true;
    bool m_canPause = true;
    bool m_canSeek = true;
    bool m_shuffle = false;
    QString m_loopStatus;

    quint64 m_track = 0; // counts track changes, for the track id
    QString m_connectionName;
    QDBusConnection m_bus;
    QString m_serviceName;
    MprisPlayerAdaptor* m_player = nullptr;
    QSet<QByteArray> m_changed;
    QTimer m_announcer;
};

} // namespace bb::multimedia
