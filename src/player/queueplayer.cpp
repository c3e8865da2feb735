#include "player/queueplayer.h"

#include "player/playqueue.h"
#include "player/tracklistmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMetaMethod>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The engine's states and statuses, as AudioEngine numbers them.
constexpr int PlayingState = 1;
constexpr int EndOfMedia = 3;
constexpr int InvalidMedia = 4;
// Previous within a track's first seconds goes to the track before; later, to its start.
constexpr qint64 RestartWithin = 3000;

// The messages are the player's, translated with its other messages.
QString text(const char* source)
{
    return QCoreApplication::translate("PlayerController", source);
}

bool hasScheme(const QString& path)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(path).hasMatch();
}

QString folderOf(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// Connects the engine's signal of that name, whatever its parameters' types, to a slot that
// takes the same or fewer.
void connectByName(QObject* engine, const char* signal, QObject* receiver, const char* slot)
{
    const QMetaObject* meta = engine->metaObject();
    const int slotIndex = receiver->metaObject()->indexOfSlot(slot);
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == signal) {
            QObject::connect(engine, method, receiver, receiver->metaObject()->method(slotIndex));
            return;
        }
    }
    qWarning() << "QueuePlayer: the engine has no signal" << signal;
}

} // namespace

QueuePlayer::QueuePlayer(QObject* parent) : QObject(parent)
{
    m_skipTimer.setSingleShot(true);
    m_skipTimer.setInterval(300);
    connect(&m_skipTimer, &QTimer::timeout, this, &QueuePlayer::skipBroken);
}

PlayQueue* QueuePlayer::queue() const
{
    return m_queue;
}

void QueuePlayer::setQueue(PlayQueue* queue)
{
    if (m_queue == queue)
        return;
    m_queue = queue;
    Q_EMIT queueChanged();
}

QObject* QueuePlayer::engine() const
{
    return m_engine;
}

void QueuePlayer::setEngine(QObject* engine)
{
    if (m_engine == engine)
        return;
    if (m_engine)
        m_engine->disconnect(this);
    m_engine = engine;
    if (m_engine) {
        connectByName(m_engine, "mediaStatusChanged", this, "onMediaStatusChanged()");
        connectByName(m_engine, "playbackStateChanged", this, "onPlaybackStateChanged()");
        connectByName(m_engine, "seekableChanged", this, "onPlaybackStateChanged()");
        connectByName(m_engine, "positionChanged", this, "onPositionChanged()");
        connectByName(m_engine, "lengthFound", this, "onLengthFound(QUrl,qint64)");
        connectByName(m_engine, "errorOccurred", this, "onError()");
        connectByName(m_engine, "nextSourceTaken", this, "onNextTaken(QUrl)");
        connectByName(m_engine, "advanced", this, "onAdvanced(QUrl)");
        connectByName(m_engine, "nextSourceFailed", this, "onNextFailed(QUrl,QString)");
    }
    Q_EMIT engineChanged();
}

bool QueuePlayer::collecting() const
{
    return m_collecting;
}

void QueuePlayer::setCollecting(bool collecting)
{
    if (m_collecting == collecting)
        return;
    m_collecting = collecting;
    Q_EMIT collectingChanged();
}

QString QueuePlayer::keptPath() const
{
    return m_keptPath;
}

void QueuePlayer::setKeptPath(const QString& path)
{
    if (m_keptPath == path)
        return;
    m_keptPath = path;
    Q_EMIT keptPathChanged();
}

bool QueuePlayer::listEnded() const
{
    return m_listEnded;
}

void QueuePlayer::setListEnded(bool ended)
{
    if (m_listEnded == ended)
        return;
    m_listEnded = ended;
    Q_EMIT listEndedChanged();
}

qint64 QueuePlayer::pendingPosition() const
{
    return m_pendingPosition;
}

void QueuePlayer::setPendingPosition(qint64 position)
{
    if (m_pendingPosition == position)
        return;
    m_pendingPosition = position;
    Q_EMIT pendingPositionChanged();
}

bool QueuePlayer::playWanted() const
{
    return m_playWanted;
}

void QueuePlayer::setPlayWanted(bool wanted)
{
    if (m_playWanted == wanted)
        return;
    m_playWanted = wanted;
    Q_EMIT playWantedChanged();
}

int QueuePlayer::failuresInRow() const
{
    return m_failuresInRow;
}

void QueuePlayer::setFailuresInRow(int failures)
{
    if (m_failuresInRow == failures)
        return;
    m_failuresInRow = failures;
    Q_EMIT failuresInRowChanged();
}

int QueuePlayer::skipDelay() const
{
    return m_skipTimer.interval();
}

void QueuePlayer::setSkipDelay(int ms)
{
    if (m_skipTimer.interval() == ms)
        return;
    m_skipTimer.setInterval(ms);
    Q_EMIT skipDelayChanged();
}

int QueuePlayer::current() const
{
    return m_queue ? m_queue->currentIndex() : -1;
}

int QueuePlayer::count() const
{
    return m_queue && m_queue->model() ? m_queue->model()->count() : 0;
}

QVariant QueuePlayer::engineValue(const char* name) const
{
    return m_engine ? m_engine->property(name) : QVariant();
}

void QueuePlayer::callEngine(const char* method)
{
    if (m_engine)
        QMetaObject::invokeMethod(m_engine, method);
}

bool QueuePlayer::resumeAfterCall() const
{
    return m_resumeAfterCall;
}

void QueuePlayer::setResumeAfterCall(bool resume)
{
    if (m_resumeAfterCall == resume)
        return;
    m_resumeAfterCall = resume;
    Q_EMIT resumeAfterCallChanged();
}

bool QueuePlayer::playing() const
{
    return engineValue("playbackState").toInt() == PlayingState;
}

// ---- what the user asks for --------------------------------------------------------------

void QueuePlayer::play(int row)
{
    if (row < 0 || row >= count())
        return;
    if (m_queue->shuffle())
        m_queue->reshuffleFrom(row);
    start(row);
}

void QueuePlayer::start(int row)
{
    if (!m_queue)
        return;
    m_queue->start(row);
    loadCurrent();
    resume();
}

void QueuePlayer::load(int row)
{
    if (!m_queue)
        return;
    m_queue->load(row);
    loadCurrent();
}

// The queue made a row current and queued what follows it with the engine (first: loading a
// short track may read it to its end at once): the engine gets its source.
void QueuePlayer::loadCurrent()
{
    setKeptPath(QString());
    setPendingPosition(0);
    m_failedSource.clear();
    setPlayWanted(false);
    m_skipStep = 1;
    setListEnded(false);
    // A track picked meanwhile wins over passing over one that failed.
    m_skipTimer.stop();
    if (m_engine)
        m_engine->setProperty("source", m_queue->urlOf(current()));
    Q_EMIT trackChanged();
    Q_EMIT saveRequested(false);
}

void QueuePlayer::resume()
{
    if (engineValue("mediaStatus").toInt() == InvalidMedia && current() >= 0 && m_keptPath.isEmpty()) {
        // Loaded again (it failed before: its card was away), the track still goes to the
        // place it was restored at.
        const qint64 position = m_pendingPosition;
        load(current());
        setPendingPosition(position);
    }
    setPlayWanted(true);
    m_failedSource.clear();
    m_skipTimer.stop();
    callEngine("play");
}

void QueuePlayer::togglePlay()
{
    if (!m_queue)
        return;
    const int row = current();
    const qint64 duration = engineValue("duration").toLongLong();
    if (playing()) {
        pause();
    } else if (row >= 0 && m_listEnded) {
        startOver();
    } else if (row >= 0 && m_pendingPosition > 0 && duration > 0 && m_pendingPosition >= duration) {
        // Restored at the very end of the track (earlier versions saved an ended list so):
        // what follows it plays.
        const int repeat = m_queue->repeatMode();
        const int following =
            repeat == PlayQueue::RepeatOne ? -1 : m_queue->following(repeat == PlayQueue::RepeatAll);
        if (following >= 0)
            start(following);
        else
            startOver();
    } else if (row >= 0 || !m_keptPath.isEmpty()) {
        resume();
    } else if (count() > 0) {
        // Without a drawn order (the folders are collected) any row may come first, and the
        // order is drawn from it.
        play(m_queue->firstRow(false));
    }
}

void QueuePlayer::startOver()
{
    if (m_queue->repeatMode() == PlayQueue::RepeatOne)
        start(current());
    else
        play(m_queue->firstRow(true));
}

void QueuePlayer::pause()
{
    setPlayWanted(false);
    callEngine("pause");
    Q_EMIT saveRequested(true);
}

void QueuePlayer::phoneActivity(bool active)
{
    if (active && playing()) {
        setResumeAfterCall(true);
        callEngine("pause");
    } else if (!active && m_resumeAfterCall) {
        setResumeAfterCall(false);
        callEngine("play");
    }
}

// The engine gives up a track it had taken to join: what follows is queued afresh.
void QueuePlayer::stopPlayback()
{
    setPlayWanted(false);
    callEngine("stop");
    if (m_queue) {
        m_queue->dropTaken();
        m_queue->queueNext();
    }
    Q_EMIT saveRequested(true);
}

void QueuePlayer::stop()
{
    setKeptPath(QString());
    setPlayWanted(false);
    setListEnded(false);
    // A broken track's turn to be passed over ends with it.
    m_skipTimer.stop();
    callEngine("stop");
    if (m_queue)
        m_queue->clearNext();
    if (m_engine)
        m_engine->setProperty("source", QUrl());
}

void QueuePlayer::next()
{
    if (!m_queue)
        return;
    const int row = m_queue->following(true);
    if (row >= 0)
        start(row);
}

void QueuePlayer::previous()
{
    if (!m_queue)
        return;
    if (engineValue("position").toLongLong() > RestartWithin) {
        seek(0);
        return;
    }
    const int row = m_queue->previous();
    if (row < 0)
        return;
    load(row);
    m_skipStep = -1;
    resume();
}

void QueuePlayer::seekBy(qint64 ms)
{
    const qint64 shown = m_pendingPosition > 0 ? m_pendingPosition : engineValue("position").toLongLong();
    seek(shown + ms);
}

bool QueuePlayer::remove(int row)
{
    if (!m_queue || row < 0 || row >= count())
        return false;
    if (row == current())
        stop();
    m_queue->remove(row);
    return true;
}

void QueuePlayer::seek(qint64 ms)
{
    if (!m_queue || current() < 0)
        return;
    const qint64 duration = engineValue("duration").toLongLong();
    const qint64 target = std::max<qint64>(0, std::min(ms, duration > 0 ? duration : ms));
    // A place picked in the ended track is where Play goes on.
    setListEnded(false);
    // Before the track was started the restored position is still pending: that moves.
    const bool seekable = engineValue("seekable").toBool();
    if (m_pendingPosition > 0 || !seekable)
        setPendingPosition(std::max<qint64>(1, target));
    if (seekable) {
        // Seeking reloads the track, and the one taken to join is queued again untaken.
        m_queue->dropTaken();
        m_engine->setProperty("position", target);
    }
}

void QueuePlayer::queueNext()
{
    if (m_queue)
        m_queue->queueNext();
}

// ---- what the engine reports -------------------------------------------------------------

void QueuePlayer::onMediaStatusChanged()
{
    if (engineValue("mediaStatus").toInt() == EndOfMedia)
        onEndOfTrack();
}

void QueuePlayer::onLengthFound(const QUrl& source, qint64 ms)
{
    if (TrackListModel* model = m_queue ? m_queue->model() : nullptr)
        model->learnDuration(source.isLocalFile() ? source.toLocalFile() : source.toString(), ms);
}

void QueuePlayer::onPlaybackStateChanged()
{
    applyPendingPosition();
}

// A track that really plays ends a run of broken ones.
void QueuePlayer::onPositionChanged()
{
    if (m_failuresInRow > 0 && engineValue("position").toLongLong() > 0)
        setFailuresInRow(0);
}

// The engine reports each failure once, for the source that failed: where that was a track
// taken to join, it is the current one now.
void QueuePlayer::onError()
{
    if (!m_queue)
        return;
    const int row = m_queue->rowOfUrl(engineValue("source").toUrl());
    if (row >= 0 && row != current()) {
        m_queue->setCurrentIndex(row);
        Q_EMIT trackChanged();
    }
    const QString detail = engineValue("errorString").toString();
    onBroken(text("Not a playable audio file") +
             (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
}

void QueuePlayer::onNextTaken(const QUrl& url)
{
    if (m_queue)
        m_queue->take(url);
}

// The queued row sounds now, joined without a gap: it becomes current, playing on.
void QueuePlayer::onAdvanced(const QUrl& url)
{
    if (!m_queue)
        return;
    const int row = m_queue->advance(url);
    setListEnded(false);
    // While the list is collected, what now plays is current once its row arrives.
    setKeptPath(row < 0 && m_collecting && url.isLocalFile() ? url.toLocalFile() : QString());
    if (row >= 0) {
        setPendingPosition(0);
        m_failedSource.clear();
        setFailuresInRow(0);
        Q_EMIT trackChanged();
        Q_EMIT saveRequested(false);
    }
    m_queue->queueNext();
}

// The queued row will not be joined (it does not decode, or went missing): it is marked like
// a broken track that played, and the one after it is queued instead. A file that is not
// there is "not found"; where its whole folder is away, its row stays unmarked.
void QueuePlayer::onNextFailed(const QUrl& url, const QString& reason)
{
    if (!m_queue)
        return;
    const int row = m_queue->refuse(url);
    if (row >= 0 && row != current()) {
        const QString path = m_queue->model()->pathAt(row);
        const QString missing = absence(path);
        if (!missing.isEmpty()) {
            notFound(row, missing);
        } else {
            Q_EMIT message(text("Cannot play %1, skipped").arg(titleOf(row)));
            qInfo().noquote() << "player: cannot play" << path << reason;
            m_queue->model()->setProperty(
                row, QStringLiteral("failure"),
                text("Not a playable audio file") +
                    (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')')));
        }
    }
    m_queue->queueNext();
}

void QueuePlayer::onEndOfTrack()
{
    setFailuresInRow(0);
    if (m_queue->repeatMode() == PlayQueue::RepeatOne) {
        // Playing a source that ended starts it from its beginning.
        resume();
        return;
    }
    const int row = m_queue->following(m_queue->repeatMode() == PlayQueue::RepeatAll);
    if (row >= 0) {
        start(row);
        return;
    }
    callEngine("stop");
    setPlayWanted(false);
    setListEnded(true);
    Q_EMIT saveRequested(true);
}

// The current track failed to load or play. A missing file or folder is "not found"; anything
// else marks the row as broken. The playable track after it in the direction of travel is
// then taken: played when this one was asked to play, else only made current.
void QueuePlayer::onBroken(const QString& reason)
{
    const QString source = engineValue("source").toUrl().toString();
    if (source.isEmpty() || source == m_failedSource)
        return;
    m_failedSource = source;
    // The engine gave up what it had taken to join.
    m_queue->dropTaken();
    const int row = current();
    const QString path = row >= 0 ? m_queue->model()->pathAt(row) : QString();
    const QString missing = row >= 0 ? absence(path) : QString();
    if (!missing.isEmpty()) {
        notFound(row, missing);
        m_skipTimer.start();
        return;
    }
    setFailuresInRow(m_failuresInRow + 1);
    Q_EMIT message(text("Cannot play %1, skipped").arg(titleOf(row)));
    qInfo().noquote() << "player: cannot play" << path << reason;
    if (row >= 0 && row < count())
        m_queue->model()->setProperty(row, QStringLiteral("failure"), reason);
    if (m_failuresInRow >= count()) {
        setFailuresInRow(0);
        Q_EMIT message(text("None of the tracks can be played"));
        stop();
        return;
    }
    m_skipTimer.start();
}

void QueuePlayer::skipBroken()
{
    const int row = current();
    if (!m_queue || row < 0)
        return;
    const bool back = m_skipStep < 0;
    const int to = back ? m_queue->previous() : m_queue->skipTarget();
    if (to < 0 || to == row)
        return;
    if (!m_playWanted) {
        load(to);
    } else if (back) {
        load(to);
        m_skipStep = -1;
        resume();
    } else {
        start(to);
    }
}

// Says that a row's file (missing "file") or its folder (missing "folder") is not there; a
// missing file's row is marked, the rows of a folder that is away are not.
void QueuePlayer::notFound(int row, const QString& missing)
{
    const QString path = m_queue->model()->pathAt(row);
    if (missing == QLatin1String("folder")) {
        Q_EMIT message(text("The folder %1 was not found").arg(folderOf(path)));
    } else {
        Q_EMIT message(text("%1 was not found").arg(path));
        m_queue->model()->setProperty(row, QStringLiteral("failure"), text("The file is not there"));
    }
    qInfo().noquote() << "player: not found:" << path;
}

// Why a track's file cannot be opened when it is not there: "folder" when its folder is away,
// "file" when the folder is there without it, "" when it is there (or is no local file).
QString QueuePlayer::absence(const QString& path) const
{
    if (path.isEmpty() || hasScheme(path))
        return QString();
    if (!QFileInfo(folderOf(path)).isDir())
        return QStringLiteral("folder");
    return QFileInfo::exists(path) ? QString() : QStringLiteral("file");
}

QString QueuePlayer::titleOf(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    const TrackListModel* model = m_queue->model();
    const QString title = model->valueAt(row, QStringLiteral("title")).toString();
    return title.trimmed().isEmpty() ? model->valueAt(row, QStringLiteral("name")).toString() : title;
}

// A track restored at a position goes there once it plays and can seek.
void QueuePlayer::applyPendingPosition()
{
    if (m_pendingPosition > 0 && playing() && engineValue("seekable").toBool()) {
        m_engine->setProperty("position", m_pendingPosition);
        setPendingPosition(0);
    }
}
