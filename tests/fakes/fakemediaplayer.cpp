/*
 * Answers player calls from scripts and opens no media. All players share one state object: tests
 * put scripts in, and players look them up by source and append their calls. setSourceUrl() keeps
 * a source only when its script reports no error, and prepare() needs that kept source before it
 * queues the scripted signal on the event loop. Each player counts its source changes and resets,
 * so a queued signal that one of them has overtaken is dropped.
 */
#include "fakemediaplayer.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace bb::multimedia {

class MediaPlayerPrivate
{
public:
    QUrl source;
    // Bumped by every new source and reset, so a scheduled delivery can tell it is stale.
    quint64 generation = 0;
};

} // namespace bb::multimedia

using namespace bb::multimedia;

namespace {

struct State
{
    FakeMediaPlayer::Script defaultScript;
    QHash<QString, FakeMediaPlayer::Script> scripts;
    QStringList calls;
    QList<QUrl> sources;
    QStringList readAhead;
    int instances = 0;
    // Turns null when that player is destroyed, even if older players are still alive.
    QPointer<MediaPlayer> last;
};

State& state()
{
    static State s;
    return s;
}

QString sourceKey(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

FakeMediaPlayer::Script scriptFor(const QUrl& url)
{
    return state().scripts.value(sourceKey(url), state().defaultScript);
}

} // namespace

namespace FakeMediaPlayer {

void clear()
{
    State& s = state();
    s.defaultScript = Script();
    s.scripts.clear();
    s.calls.clear();
    s.sources.clear();
    // The instance count and the last player stay, so a test counting new players must compare
    // with an earlier count.
    s.readAhead.clear();
}

void setDefaultScript(const Script& script)
{
    state().defaultScript = script;
}

void setScript(const QString& source, const Script& script)
{
    state().scripts.insert(source, script);
}

QStringList calls()
{
    return state().calls;
}

QList<QUrl> sources()
{
    return state().sources;
}

QStringList readAheadPaths()
{
    return state().readAhead;
}

int instanceCount()
{
    return state().instances;
}

MediaPlayer* lastPlayer()
{
    return state().last;
}

void deliver(const QVariantMap& metaData)
{
    if (MediaPlayer* player = state().last)
        Q_EMIT player->metaDataChanged(metaData);
}

} // namespace FakeMediaPlayer

MediaPlayer::MediaPlayer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<MediaPlayerPrivate>())
{
    ++state().instances;
    state().last = this;
}

MediaPlayer::~MediaPlayer() = default;

QUrl MediaPlayer::sourceUrl() const
{
    return d->source;
}

MediaError::Type MediaPlayer::setSourceUrl(const QUrl& url)
{
    state().calls.append(QStringLiteral("setSourceUrl ") + url.toString());
    // Counted before the URL is looked at, so an empty or refused one also cancels what the
    // previous source had queued.
    ++d->generation;
    if (url.isEmpty()) {
        d->source = QUrl();
        return MediaError::None;
    }
    state().sources.append(url);
    const MediaError::Type error = scriptFor(url).sourceError;
    d->source = error == MediaError::None ? url : QUrl();
    return error;
}

MediaError::Type MediaPlayer::prepare()
{
    state().calls.append(QStringLiteral("prepare"));
    if (d->source.isEmpty())
        return MediaError::InvalidState;
    const FakeMediaPlayer::Script script = scriptFor(d->source);
    if (script.prepareError != MediaError::None)
        return script.prepareError;
    if (script.metaData) {
        const quint64 generation = d->generation;
        const QVariantMap metaData = *script.metaData;
        // Queued at generation 3, this stays silent if the count is 4 when it runs. With the
        // player as context, it never runs after the player's destruction.
        QTimer::singleShot(0, this, [this, generation, metaData] {
            if (generation == d->generation)
                Q_EMIT metaDataChanged(metaData);
        });
    } else if (script.unavailable) {
        const quint64 generation = d->generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == d->generation)
                Q_EMIT metaDataUnavailable();
        });
    }
    return MediaError::None;
}

MediaError::Type MediaPlayer::reset()
{
    state().calls.append(QStringLiteral("reset"));
    ++d->generation;
    d->source = QUrl();
    return MediaError::None;
}

void MediaPlayer::readAhead(const QStringList& paths)
{
    state().readAhead.append(paths);
}
