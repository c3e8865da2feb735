/*
 * Keeps the state of a media player and offers it on the session bus as an MPRIS object. State
 * flows outwards: a setter other than setPosition() skips an unchanged value, emits its change
 * signal and queues the property's name, and the event loop then sends one PropertiesChanged for
 * the whole batch. Control flows inwards: the adaptors call the request methods, which emit a
 * signal or drop the request and leave the state to the setters. Without a bus or a bus name the
 * setters still work, but no property changes are sent.
 */
#include "dbus/busconnection.h"
#include "mprisadaptors.h"

#include <bb/multimedia/MprisPlayer>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>
#include <QtMath>

#include <unistd.h>

namespace bb::multimedia {

namespace {
const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.vindrel");
const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The path that MPRIS reserves for "no current track".
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Shared by setLoopStatus() and requestLoopStatus(), so both directions accept the same words,
// case included.
const QStringList LoopStatuses{QStringLiteral("None"), QStringLiteral("Track"), QStringLiteral("Playlist")};

// Returns nothing, so a request method can log and leave in one statement. The caller on the bus
// gets an ordinary reply, not an error.
void ignore(const char* request, const char* reason)
{
    qDebug() << "media controls: ignoring" << request << "-" << reason;
}
} // namespace

MprisPlayer::MprisPlayer(QObject* parent)
    : QObject(parent)
    , m_playbackStatus(QStringLiteral("Stopped"))
    , m_loopStatus(QStringLiteral("None"))
    , m_connectionName(platform::uniqueConnectionName(QStringLiteral("vindrel-mpris"), this))
    , m_bus(QString())
{
    // Single shot with no delay: it fires when control is back in the event loop, so setters
    // called in a row share one message.
    m_announcer.setSingleShot(true);
    m_announcer.setInterval(0);
    connect(&m_announcer, &QTimer::timeout, this, &MprisPlayer::sendPropertiesChanged);
    connectToBus();
}

MprisPlayer::~MprisPlayer()
{
    // Qt keeps a named connection open on its own account; destroying m_bus alone would not close
    // it.
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void MprisPlayer::connectToBus()
{
    m_bus = platform::openBus(QDBusConnection::SessionBus, m_connectionName);
    if (!m_bus.isConnected()) {
        qDebug().noquote() << "media controls: no session bus, not offered:" << m_bus.lastError().message();
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    // Both adaptors exist before the object is registered, so the object is complete as soon as it
    // can be reached.
    new MprisRootAdaptor(this);
    // Stays null without a bus, which is why reportSeeked() tests it. It is set before
    // m_serviceName, so a non-empty service name implies a valid adaptor.
    m_player = new MprisPlayerAdaptor(this);
    // The object comes before the name: controllers may call as soon as they see the name, and
    // must find something there.
    if (!m_bus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors)) {
        qWarning() << "media controls: cannot offer the player object";
        return;
    }
    // A second running player must not take the first one's name.
    const QString fallback = ServiceName + QStringLiteral(".instance") + QString::number(::getpid());
    // The first name granted ends the loop. If another process owns the plain name, process 4242
    // ends up as org.mpris.MediaPlayer2.vindrel.instance4242.
    for (const QString& name : {ServiceName, fallback}) {
        if (m_bus.registerService(name)) {
            m_serviceName = name;
            qDebug().noquote() << "media controls: offered as" << name;
            return;
        }
    }
    qWarning().noquote() << "media controls: cannot take a bus name:" << m_bus.lastError().message();
}

// A title or a URL makes a track; an artist or album alone does not. With m_track at 3 the id is
// /vindrel/track/3.
QString MprisPlayer::trackId() const
{
    if (m_title.isEmpty() && m_url.isEmpty())
        return NoTrack;
    return QStringLiteral("/vindrel/track/%1").arg(m_track);
}

QVariantMap MprisPlayer::metadata() const
{
    QVariantMap map;
    // Wrapped as an object path because MPRIS wants that D-Bus type here, not a string. This entry
    // is present even without a track.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    if (trackId() == NoTrack)
        return map;
    // Zero stands for an unknown length and is left out. 180000 ms goes out as 180000000 µs.
    if (m_length > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(m_length * 1000));
    if (!m_title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), m_title);
    // MPRIS defines the artist as a list of strings; m_artist goes in whole, as the single entry.
    if (!m_artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{m_artist});
    if (!m_album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), m_album);
    // Encoded: blanks, "#" or "%" in a name must not reach controllers raw.
    if (!m_url.isEmpty())
        map.insert(QStringLiteral("xesam:url"), m_url.toString(QUrl::FullyEncoded));
    if (!m_artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), m_artUrl.toString(QUrl::FullyEncoded));
    return map;
}

void MprisPlayer::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    // Without a URL the title is what tells one track from the next.
    if (m_url.isEmpty())
        ++m_track;
    // Emitted after the title and the track number are both updated, so a slot that reads
    // metadata() gets a matching pair.
    Q_EMIT titleChanged();
    announce("Metadata");
}

void MprisPlayer::setArtist(const QString& artist)
{
    if (artist == m_artist)
        return;
    m_artist = artist;
    Q_EMIT artistChanged();
    announce("Metadata");
}

void MprisPlayer::setAlbum(const QString& album)
{
    if (album == m_album)
        return;
    m_album = album;
    Q_EMIT albumChanged();
    announce("Metadata");
}

void MprisPlayer::setUrl(const QUrl& url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Counts when the URL is emptied too. A title followed by a first URL counts twice; numbers
    // may be skipped, as an id only has to differ from the one before.
    ++m_track;
    Q_EMIT urlChanged();
    announce("Metadata");
}

void MprisPlayer::setArtUrl(const QUrl& artUrl)
{
    if (artUrl == m_artUrl)
        return;
    m_artUrl = artUrl;
    Q_EMIT artUrlChanged();
    announce("Metadata");
}

void MprisPlayer::setLength(double length)
{
    // NaN would pass the test for negative values, hence the separate qIsFinite().
    if (!qIsFinite(length) || length < 0) {
        qWarning() << "media controls: refusing the length" << length;
        return;
    }
    // Compared after rounding: with 1000 stored, 1000.3 counts as unchanged.
    if (qRound64(length) == m_length)
        return;
    m_length = qRound64(length);
    Q_EMIT lengthChanged();
    announce("Metadata");
}

void MprisPlayer::setPosition(double position)
{
    if (!qIsFinite(position) || position < 0) {
        qWarning() << "media controls: refusing the position" << position;
        return;
    }
    if (qRound64(position) == m_position)
        return;
    // Controllers extrapolate progress themselves; only jumps are told (reportSeeked).
    m_position = qRound64(position);
    Q_EMIT positionChanged();
}

void MprisPlayer::setPlaybackStatus(const QString& status)
{
    static const QStringList known{QStringLiteral("Playing"), QStringLiteral("Paused"), QStringLiteral("Stopped")};
    if (!known.contains(status)) {
        qWarning() << "media controls: refusing the playback status" << status;
        return;
    }
    if (status == m_playbackStatus)
        return;
    m_playbackStatus = status;
    Q_EMIT playbackStatusChanged();
    announce("PlaybackStatus");
}

void MprisPlayer::setVolume(double volume)
{
    // There is no upper limit, so 1.5 is accepted.
    if (!qIsFinite(volume) || volume < 0) {
        qWarning() << "media controls: refusing the volume" << volume;
        return;
    }
    // qFuzzyCompare() is relative and of no use next to zero. Adding 1 keeps both operands at 1 or
    // above, so 0 against 0 is compared as 1 against 1.
    if (qFuzzyCompare(volume + 1, m_volume + 1))
        return;
    m_volume = volume;
    Q_EMIT volumeChanged();
    announce("Volume");
}

void MprisPlayer::setCanGoNext(bool can)
{
    if (can == m_canGoNext)
        return;
    m_canGoNext = can;
    Q_EMIT canGoNextChanged();
    announce("CanGoNext");
}

void MprisPlayer::setCanGoPrevious(bool can)
{
    if (can == m_canGoPrevious)
        return;
    m_canGoPrevious = can;
    Q_EMIT canGoPreviousChanged();
    announce("CanGoPrevious");
}

void MprisPlayer::setCanPlay(bool can)
{
    if (can == m_canPlay)
        return;
    m_canPlay = can;
    Q_EMIT canPlayChanged();
    announce("CanPlay");
}

void MprisPlayer::setCanPause(bool can)
{
    if (can == m_canPause)
        return;
    m_canPause = can;
    Q_EMIT canPauseChanged();
    announce("CanPause");
}

void MprisPlayer::setCanSeek(bool can)
{
    if (can == m_canSeek)
        return;
    m_canSeek = can;
    Q_EMIT canSeekChanged();
    announce("CanSeek");
}

void MprisPlayer::setShuffle(bool shuffle)
{
    if (shuffle == m_shuffle)
        return;
    m_shuffle = shuffle;
    Q_EMIT shuffleChanged();
    announce("Shuffle");
}

void MprisPlayer::setLoopStatus(const QString& status)
{
    if (!LoopStatuses.contains(status)) {
        qWarning() << "media controls: refusing the loop status" << status;
        return;
    }
    if (status == m_loopStatus)
        return;
    m_loopStatus = status;
    Q_EMIT loopStatusChanged();
    announce("LoopStatus");
}

// Call it after setPosition(), since it sends the stored position: 90000 ms goes out as 90000000
// µs. Jumps are not detected here.
void MprisPlayer::reportSeeked()
{
    if (m_player)
        Q_EMIT m_player->Seeked(m_position * 1000);
}

// The name must match a Q_PROPERTY of MprisPlayerAdaptor exactly, because sendPropertiesChanged()
// looks the value up by it.
void MprisPlayer::announce(const char* property)
{
    m_changed.insert(QByteArray(property));
    m_announcer.start();
}

void MprisPlayer::sendPropertiesChanged()
{
    // Without a service name m_player may be null, so this check also guards the loop below.
    if (m_serviceName.isEmpty() || m_changed.isEmpty())
        return;
    QVariantMap changed;
    // Values are read now, not when they were announced, so of several changes in one batch the
    // last one is sent. Reading through the adaptor gives them the form they have on the bus.
    for (const QByteArray& name : std::as_const(m_changed))
        changed.insert(QString::fromLatin1(name), m_player->property(name.constData()));
    m_changed.clear();
    // Built by hand because Qt's adaptors do not send PropertiesChanged on their own.
    QDBusMessage message = QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    // The empty list is the place for properties that changed without their value being told; here
    // the values are in the map.
    message << PlayerInterface << changed << QStringList();
    m_bus.send(message);
}

void MprisPlayer::requestPlay()
{
    if (!m_canPlay)
        return ignore("Play", "the player cannot play");
    Q_EMIT playRequested();
}

void MprisPlayer::requestPause()
{
    if (!m_canPause)
        return ignore("Pause", "the player cannot pause");
    Q_EMIT pauseRequested();
}

void MprisPlayer::requestPlayPause()
{
    // Follows canPause alone, even while playback is stopped; canPlay is not consulted.
    if (!m_canPause)
        return ignore("PlayPause", "the player cannot pause");
    Q_EMIT playPauseRequested();
}

void MprisPlayer::requestNext()
{
    if (!m_canGoNext)
        return ignore("Next", "there is no next track");
    Q_EMIT nextRequested();
}

void MprisPlayer::requestPrevious()
{
    if (!m_canGoPrevious)
        return ignore("Previous", "there is no previous track");
    Q_EMIT previousRequested();
}

void MprisPlayer::requestSeek(qint64 offsetUs)
{
    if (!m_canSeek)
        return ignore("Seek", "the player cannot seek");
    // Integer division cuts towards zero: 1500 µs gives 1 ms, -1500 gives -1. The offset is not
    // held against the length, so the target may lie outside the track.
    Q_EMIT seekRequested(offsetUs / 1000);
}

void MprisPlayer::requestSetPosition(const QString& trackId, qint64 positionUs)
{
    if (!m_canSeek)
        return ignore("SetPosition", "the player cannot seek");
    // Compared with the id as it is now: if the track changed after the controller read its
    // metadata, the old position must not hit the new track.
    if (trackId != this->trackId())
        return ignore("SetPosition", "it is for another track");
    // An unknown length sets no upper bound. For a length of 180000 ms, 180000000 µs still passes
    // and 180000001 does not.
    if (positionUs < 0 || (m_length > 0 && positionUs > m_length * 1000))
        return ignore("SetPosition", "the position is outside the track");
    Q_EMIT setPositionRequested(positionUs / 1000);
}

void MprisPlayer::requestVolume(double volume)
{
    if (!qIsFinite(volume))
        return ignore("a volume change", "the volume is not a number");
    // A negative volume becomes 0 here, as MPRIS asks, whereas setVolume() refuses it.
    Q_EMIT volumeRequested(qMax(0.0, volume));
}

void MprisPlayer::requestShuffle(bool shuffle)
{
    Q_EMIT shuffleRequested(shuffle);
}

void MprisPlayer::requestOpen(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return ignore("OpenUri", "only file URLs are opened");
    Q_EMIT openRequested(url);
}

void MprisPlayer::requestLoopStatus(const QString& status)
{
    if (!LoopStatuses.contains(status))
        return ignore("a loop status change", "the status is none of None, Track and Playlist");
    Q_EMIT loopStatusRequested(status);
}

} // namespace bb::multimedia
