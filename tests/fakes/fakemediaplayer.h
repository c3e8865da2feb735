#pragma once

#include <bb/multimedia/MediaPlayer>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// Drives the fake media player that tests link in place of the real one. Every player
// instance reads the same script; the calls of all instances are recorded in order.
namespace FakeMediaPlayer {

// What the player does for one source: error codes for setSourceUrl() and prepare(), and
// the metadata it delivers through the event loop after a successful prepare (none when unset).
struct Script
{
    bb::multimedia::MediaError::Type sourceError = bb::multimedia::MediaError::None;
    bb::multimedia::MediaError::Type prepareError = bb::multimedia::MediaError::None;
    std::optional<QVariantMap> metaData;
    // Whether the player says, through the event loop, that no metadata will come.
    bool unavailable = false;
};

// Forgets scripts and recorded calls.
void clear();
// The script for sources that have none of their own.
void setDefaultScript(const Script& script);
// Keyed by the local file path, or by the whole URL text for other URLs.
void setScript(const QString& source, const Script& script);

// "setSourceUrl <url>", "prepare", "reset", in call order.
QStringList calls();
// The non-empty URLs that were set as sources, in order.
QList<QUrl> sources();
// The paths hinted to be read ahead, in order, each once per hint.
QStringList readAheadPaths();
int instanceCount();
// The most recently created player, or null.
bb::multimedia::MediaPlayer* lastPlayer();
// Emits metaDataChanged() on the latest player right now, as a late notification would.
void deliver(const QVariantMap& metaData);

} // namespace FakeMediaPlayer
