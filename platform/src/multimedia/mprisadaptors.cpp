/*
 * Translates between two MPRIS interfaces on D-Bus and the MprisPlayer that both adaptors are
 * attached to. Property reads return the player's present values. Property writes and control
 * calls become requests, which the player passes on as signals or drops, so a write changes no
 * state by itself. Times on the bus are in microseconds, while the player counts in milliseconds.
 */
#include "mprisadaptors.h"

#include <bb/multimedia/MprisPlayer>

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>

namespace bb::multimedia {

MprisRootAdaptor::MprisRootAdaptor(MprisPlayer* player)
    : QDBusAbstractAdaptor(player)
    , m_player(player)
{
}

QString MprisRootAdaptor::identity() const
{
    return QCoreApplication::applicationName();
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QGuiApplication::desktopFileName();
}

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    return {QStringLiteral("audio/mpeg"),         QStringLiteral("audio/ogg"),
            QStringLiteral("audio/flac"),         QStringLiteral("audio/x-flac"),
            QStringLiteral("audio/x-vorbis+ogg"), QStringLiteral("audio/x-opus+ogg"),
            QStringLiteral("audio/mp4"),          QStringLiteral("audio/aac"),
            QStringLiteral("audio/x-wav"),        QStringLiteral("audio/x-mpegurl"),
            QStringLiteral("inode/directory")};
}

void MprisRootAdaptor::Raise()
{
    // Emitted without a check, since CanRaise is constantly true and there is no flag that could
    // forbid it.
    Q_EMIT m_player->raiseRequested();
}

void MprisRootAdaptor::Quit()
{
    // CanQuit is false: the user ends the player, not a remote control.
    qDebug() << "media controls: ignoring Quit";
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisPlayer* player)
    : QDBusAbstractAdaptor(player)
    , m_player(player)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_player->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_player->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_player->volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    // Only asks: volume() gives the new value once MprisPlayer::setVolume() has been called in
    // response.
    m_player->requestVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    // Milliseconds to microseconds: 1500 becomes 1500000.
    return m_player->position() * 1000;
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_player->canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_player->canGoPrevious();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_player->canPlay();
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_player->canPause();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_player->canSeek();
}

bool MprisPlayerAdaptor::shuffle() const
{
    return m_player->shuffle();
}

void MprisPlayerAdaptor::setShuffle(bool shuffle)
{
    m_player->requestShuffle(shuffle);
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return m_player->loopStatus();
}

void MprisPlayerAdaptor::setLoopStatus(const QString& status)
{
    m_player->requestLoopStatus(status);
}

void MprisPlayerAdaptor::Next()
{
    m_player->requestNext();
}

void MprisPlayerAdaptor::Previous()
{
    m_player->requestPrevious();
}

void MprisPlayerAdaptor::Pause()
{
    m_player->requestPause();
}

void MprisPlayerAdaptor::PlayPause()
{
    m_player->requestPlayPause();
}

void MprisPlayerAdaptor::Stop()
{
    // Unlike Pause, Stop depends on no flag of the player, so it goes out even while canPause() is
    // false.
    Q_EMIT m_player->stopRequested();
}

void MprisPlayerAdaptor::Play()
{
    m_player->requestPlay();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    // Relative and in microseconds, negative to go back; requestSeek() does the conversion to
    // milliseconds.
    m_player->requestSeek(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    // The track id goes along so that the player can drop a position that was meant for an earlier
    // track.
    m_player->requestSetPosition(TrackId.path(), Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri)
{
    m_player->requestOpen(Uri);
}

} // namespace bb::multimedia
