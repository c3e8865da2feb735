#include "player/playersession.h"

#include "player/folderresume.h"
#include "player/libraryfeed.h"
#include "player/playqueue.h"
#include "player/queueplayer.h"
#include "player/tracklistmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The engine's playing state, as AudioEngine numbers it.
constexpr int PlayingState = 1;

// Keys an earlier version kept the list and its place under; taken over once.
const char* const OldListKeys[] = {"tracks", "currentIndex", "currentPath", "position"};

// The messages are the player's, translated with its other messages.
QString text(const char* source)
{
    return QCoreApplication::translate("PlayerController", source);
}

// A stored number, or nothing for text that is none.
bool toNumber(const QVariant& value, double* number)
{
    bool ok = false;
    *number = value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(*number);
}

// A JSON list kept as text; nothing for anything else.
bool parseJsonList(const QVariant& value, QJsonArray* list)
{
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    if (!document.isArray())
        return false;
    *list = document.array();
    return true;
}

QStringList stringsOf(const QJsonArray& list)
{
    QStringList strings;
    for (const QJsonValue& item : list) {
        if (item.isString())
            strings.append(item.toString());
    }
    return strings;
}

QString jsonList(const QStringList& strings)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(strings)).toJson(QJsonDocument::Compact));
}

// A field of an old packed row as text, where it holds something; else the fallback.
QString packedText(const QJsonValue& value, const QString& fallback = QString())
{
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    if (value.isDouble() && value.toDouble() != 0)
        return QString::number(value.toDouble());
    if (value.isBool() && value.toBool())
        return QStringLiteral("true");
    return fallback;
}

// An earlier version's rows, packed as JSON: [path, name, title, artist, album, track, resolved].
QVariantList unpackRows(const QString& packed)
{
    QVariantList rows;
    const QJsonDocument document = QJsonDocument::fromJson(packed.toUtf8());
    for (const QJsonValue& item : document.array()) {
        const QJsonArray p = item.toArray();
        if (!item.isArray() || !p.at(0).isString())
            continue;
        const QString path = p.at(0).toString();
        const double track = p.at(5).toDouble();
        rows.append(QVariantMap{
            {QStringLiteral("path"), path},
            {QStringLiteral("name"), packedText(p.at(1), path.mid(path.lastIndexOf(QLatin1Char('/')) + 1))},
            {QStringLiteral("title"), packedText(p.at(2))},
            {QStringLiteral("artist"), packedText(p.at(3))},
            {QStringLiteral("album"), packedText(p.at(4))},
            {QStringLiteral("trackNumber"), track > 0 ? int(track) : 0},
            {QStringLiteral("resolved"), p.at(6).isDouble() && p.at(6).toDouble() == 1},
        });
    }
    return rows;
}

} // namespace

PlayerSession::PlayerSession(QObject* parent) : QObject(parent), m_endings(defaultEndings())
{
    m_stateTimer.setSingleShot(true);
    m_stateTimer.setInterval(1000);
    connect(&m_stateTimer, &QTimer::timeout, this, &PlayerSession::saveState);
    m_settingsTimer.setSingleShot(true);
    m_settingsTimer.setInterval(500);
    connect(&m_settingsTimer, &QTimer::timeout, this, &PlayerSession::saveSettings);
    m_playingTimer.setInterval(5000);
    connect(&m_playingTimer, &QTimer::timeout, this, &PlayerSession::saveState);
}

QObject* PlayerSession::store() const
{
    return m_store;
}

void PlayerSession::setStore(QObject* store)
{
    if (m_store == store)
        return;
    if (store && !qobject_cast<QSettings*>(store))
        qWarning() << "PlayerSession: the store is no settings object, nothing is kept:" << store;
    m_store = store;
    Q_EMIT storeChanged();
}

QString PlayerSession::keyPrefix() const
{
    return m_keyPrefix;
}

void PlayerSession::setKeyPrefix(const QString& prefix)
{
    if (m_keyPrefix == prefix)
        return;
    m_keyPrefix = prefix;
    Q_EMIT keyPrefixChanged();
}

QString PlayerSession::databaseFile() const
{
    return m_databaseFile;
}

void PlayerSession::setDatabaseFile(const QString& file)
{
    if (m_databaseFile == file)
        return;
    m_databaseFile = file;
    Q_EMIT databaseFileChanged();
}

TrackListModel* PlayerSession::model() const
{
    return m_model;
}

void PlayerSession::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &TrackListModel::loaded, this, &PlayerSession::onLoaded);
        connect(model, &TrackListModel::databaseLost, this, &PlayerSession::onListLost);
        connect(model, &TrackListModel::saveFailed, this, &PlayerSession::onSaveFailed);
        connect(model, &TrackListModel::sortKeyChanged, this, &PlayerSession::saveSettingsLater);
    }
    Q_EMIT partsChanged();
}

PlayQueue* PlayerSession::queue() const
{
    return m_queue;
}

void PlayerSession::setQueue(PlayQueue* queue)
{
    if (m_queue == queue)
        return;
    m_queue = queue;
    Q_EMIT partsChanged();
}

QueuePlayer* PlayerSession::player() const
{
    return m_player;
}

void PlayerSession::setPlayer(QueuePlayer* player)
{
    if (m_player == player)
        return;
    m_player = player;
    Q_EMIT partsChanged();
}

LibraryFeed* PlayerSession::feed() const
{
    return m_feed;
}

void PlayerSession::setFeed(LibraryFeed* feed)
{
    if (m_feed == feed)
        return;
    if (m_feed)
        disconnect(m_feed, nullptr, this, nullptr);
    m_feed = feed;
    if (feed) {
        connect(feed, &LibraryFeed::collectionReplacing, this, &PlayerSession::onCollectionReplacing);
        connect(feed, &LibraryFeed::rowsArrived, this, &PlayerSession::onRowsArrived);
        connect(feed, &LibraryFeed::collectionEnded, this, &PlayerSession::onCollectionEnded);
        connect(feed, &LibraryFeed::collectionCancelled, this, &PlayerSession::onCollectionCancelled);
        connect(feed, &LibraryFeed::rowsReplacing, this, &PlayerSession::onRowsReplacing);
        connect(feed, &LibraryFeed::rowsReplaced, this, &PlayerSession::onRowsReplaced);
    }
    Q_EMIT partsChanged();
}

QObject* PlayerSession::engine() const
{
    return m_engine;
}

void PlayerSession::setEngine(QObject* engine)
{
    if (m_engine == engine)
        return;
    m_engine = engine;
    Q_EMIT partsChanged();
}

bool PlayerSession::playing() const
{
    return m_playing;
}

void PlayerSession::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    if (playing)
        m_playingTimer.start();
    else
        m_playingTimer.stop();
    Q_EMIT playingChanged();
}

QStringList PlayerSession::endings() const
{
    return m_endings;
}

void PlayerSession::setEndings(const QStringList& endings)
{
    if (m_endings == endings)
        return;
    m_endings = endings;
    Q_EMIT endingsChanged();
}

QString PlayerSession::outputDevice() const
{
    return m_outputDevice;
}

void PlayerSession::setOutputDevice(const QString& device)
{
    const QString chosen = device.isEmpty() ? QStringLiteral("default") : device;
    if (m_outputDevice == chosen)
        return;
    m_outputDevice = chosen;
    Q_EMIT outputDeviceChanged();
}

int PlayerSession::replayGainMode() const
{
    return m_replayGainMode;
}

void PlayerSession::setReplayGainMode(int mode)
{
    const int valid = validGainMode(mode);
    if (m_replayGainMode == valid)
        return;
    m_replayGainMode = valid;
    Q_EMIT replayGainModeChanged();
}

double PlayerSession::replayGainPreamp() const
{
    return m_replayGainPreamp;
}

void PlayerSession::setReplayGainPreamp(double decibels)
{
    const double valid = validGain(decibels);
    if (m_replayGainPreamp == valid)
        return;
    m_replayGainPreamp = valid;
    Q_EMIT replayGainPreampChanged();
}

double PlayerSession::replayGainFallback() const
{
    return m_replayGainFallback;
}

void PlayerSession::setReplayGainFallback(double decibels)
{
    const double valid = validGain(decibels);
    if (m_replayGainFallback == valid)
        return;
    m_replayGainFallback = valid;
    Q_EMIT replayGainFallbackChanged();
}

QString PlayerSession::lastListPath() const
{
    return m_lastListPath;
}

void PlayerSession::setLastListPath(const QString& path)
{
    if (m_lastListPath == path)
        return;
    m_lastListPath = path;
    Q_EMIT lastListPathChanged();
}

int PlayerSession::resumeFolders() const
{
    return m_resumeFolders;
}

void PlayerSession::setResumeFolders(int mode)
{
    const int valid = FolderResume::validMode(mode);
    if (m_resumeFolders == valid)
        return;
    m_resumeFolders = valid;
    Q_EMIT resumeFoldersChanged();
}

bool PlayerSession::restoring() const
{
    return m_restoring;
}

bool PlayerSession::pendingRestore() const
{
    return m_pendingRestore;
}

bool PlayerSession::collectAgain() const
{
    return m_collectAgain;
}

QVariantMap PlayerSession::restoreWhenCollected() const
{
    return m_restoreWhenCollected;
}

QStringList PlayerSession::defaultEndings()
{
    return {QStringLiteral(".mp3"),  QStringLiteral(".flac"), QStringLiteral(".ogg"), QStringLiteral(".oga"),
            QStringLiteral(".opus"), QStringLiteral(".m4a"),  QStringLiteral(".aac"), QStringLiteral(".wav")};
}

double PlayerSession::validGain(const QVariant& decibels)
{
    double value = 0;
    if (!toNumber(decibels, &value))
        return 0;
    // Half steps, halves rounded up as the slider rounds them.
    return std::floor(std::clamp(value, -GainLimit, GainLimit) * 2 + 0.5) / 2;
}

int PlayerSession::validGainMode(const QVariant& mode)
{
    double value = 0;
    if (toNumber(mode, &value) && (value == ReplayGainOff || value == ReplayGainAlbum))
        return int(value);
    return ReplayGainTrack;
}

void PlayerSession::useVolume(double volume)
{
    if (m_engine)
        m_engine->setProperty("volume", std::clamp(std::isfinite(volume) ? volume : DefaultVolume, 0.0, 1.0));
    saveSettingsLater();
}

void PlayerSession::useOutputDevice(const QString& device)
{
    setOutputDevice(device);
    if (m_engine)
        m_engine->setProperty("outputDevice", m_outputDevice);
    saveSettings();
}

void PlayerSession::useReplayGainMode(int mode)
{
    setReplayGainMode(mode);
    saveSettings();
}

void PlayerSession::useReplayGainPreamp(double decibels)
{
    setReplayGainPreamp(decibels);
    saveSettingsLater();
}

void PlayerSession::useReplayGainFallback(double decibels)
{
    setReplayGainFallback(decibels);
    saveSettingsLater();
}

void PlayerSession::useResumeFolders(int mode)
{
    setResumeFolders(mode);
    saveSettings();
}

QSettings* PlayerSession::settings() const
{
    return qobject_cast<QSettings*>(m_store.data());
}

QString PlayerSession::key(const char* name) const
{
    return m_keyPrefix + QLatin1String(name);
}

// ---- settings ----------------------------------------------------------------------------

void PlayerSession::saveSettings()
{
    QSettings* store = settings();
    if (!store || m_restoring)
        return;
    if (m_feed) {
        store->setValue(key("folders"), jsonList(m_feed->folders()));
        store->setValue(key("liveFolders"), m_feed->liveFolders());
    }
    store->setValue(key("endings"), jsonList(m_endings));
    if (m_engine)
        store->setValue(key("volume"), m_engine->property("volume").toDouble());
    if (m_queue) {
        store->setValue(key("shuffle"), m_queue->shuffle());
        store->setValue(key("repeat"), m_queue->repeatMode());
    }
    if (m_model)
        store->setValue(key("sortKey"), TrackSorter::nameOf(TrackSorter::Key(m_model->sortKey())));
    store->setValue(key("lastListPath"), m_lastListPath);
    store->setValue(key("outputDevice"), m_outputDevice);
    store->setValue(key("replayGainMode"), m_replayGainMode);
    store->setValue(key("replayGainPreamp"), m_replayGainPreamp);
    store->setValue(key("replayGainFallback"), m_replayGainFallback);
    store->setValue(key("resumeFolders"), m_resumeFolders);
}

// Every stored value is checked: what is not of its kind, or out of its range, counts as unset.
void PlayerSession::readSettings()
{
    QSettings* store = settings();
    QJsonArray list;
    m_feed->setFolders(parseJsonList(store->value(key("folders")), &list) ? stringsOf(list) : QStringList());
    m_feed->setLiveFolders(store->value(key("liveFolders"), true).toBool());
    if (parseJsonList(store->value(key("endings")), &list) && !stringsOf(list).isEmpty())
        setEndings(stringsOf(list));
    double volume = DefaultVolume;
    if (!toNumber(store->value(key("volume"), DefaultVolume), &volume))
        volume = DefaultVolume;
    m_engine->setProperty("volume", std::clamp(volume, 0.0, 1.0));
    m_queue->setShuffle(store->value(key("shuffle"), false).toBool());
    double repeat = 0;
    const bool repeatValid = toNumber(store->value(key("repeat"), 0), &repeat) && repeat >= 0 && repeat <= 2;
    m_queue->setRepeatMode(repeatValid ? int(repeat) : 0);
    // Set before the list is read back: it comes in its own order, and is sorted once it is in.
    const int sortKey = TrackSorter::keyNamed(store->value(key("sortKey")).toString());
    m_model->setSortKey(sortKey < 0 ? int(TrackSorter::FolderOrder) : sortKey);
    // An earlier version could keep a bare ".m3u" here: it names no folder to start in.
    const QString listPath = store->value(key("lastListPath")).toString();
    setLastListPath(listPath.startsWith(QLatin1Char('/')) ? listPath : QString());
    setReplayGainMode(validGainMode(store->value(key("replayGainMode"), int(ReplayGainTrack))));
    setReplayGainPreamp(validGain(store->value(key("replayGainPreamp"), 0)));
    setReplayGainFallback(validGain(store->value(key("replayGainFallback"), 0)));
    setResumeFolders(FolderResume::validMode(store->value(key("resumeFolders"))));
    const QVariant device = store->value(key("outputDevice"));
    setOutputDevice(device.typeId() == QMetaType::QString ? device.toString() : QString());
    m_engine->setProperty("outputDevice", m_outputDevice);
}

// ---- saved state -------------------------------------------------------------------------

int PlayerSession::currentRow() const
{
    return m_queue ? m_queue->currentIndex() : -1;
}

void PlayerSession::saveState()
{
    if (!settings() || m_restoring || !m_model || !m_queue || !m_player)
        return;
    const int current = currentRow();
    double place = 0;
    if (current >= 0 && m_player->listEnded())
        place = -1;
    else if (current >= 0)
        place = std::max(m_engine ? m_engine->property("position").toDouble() : 0.0,
                         double(m_player->pendingPosition()));
    m_model->saveState(current, current >= 0 ? m_model->pathAt(current) : QString(), place);
    // The shuffled order is kept beside the list, not in the settings: it is as long.
    m_queue->saveOrder();
}

void PlayerSession::saveAll()
{
    saveSettings();
    saveState();
    if (m_model)
        m_model->flush();
}

void PlayerSession::saveStateLater()
{
    m_stateTimer.start();
}

void PlayerSession::saveSettingsLater()
{
    m_settingsTimer.start();
}

// ---- restore -----------------------------------------------------------------------------

PlayerSession::State PlayerSession::stateOf(const QVariantMap& map)
{
    State state;
    double number = 0;
    if (toNumber(map.value(QStringLiteral("currentIndex")), &number))
        state.currentIndex = int(number);
    state.currentPath = map.value(QStringLiteral("currentPath")).toString();
    if (toNumber(map.value(QStringLiteral("position")), &number))
        state.position = number;
    return state;
}

void PlayerSession::restore()
{
    if (!settings())
        return;
    if (!m_model || !m_queue || !m_player || !m_feed || !m_engine) {
        qWarning() << "PlayerSession: restore() before the list, queue, player, feed and engine are set";
        return;
    }
    setRestoring(true);
    readSettings();
    const QString opened = openList();
    bool complete = true;
    State state;
    restoreList(opened, &complete, &state);
    setRestoring(false);
    // A long list comes in over a few turns; what played is restored once it is all there.
    if (complete) {
        finishRestore(opened, state);
    } else {
        m_pendingState = stateOf(m_model->storedState());
        setPendingRestore(true, opened);
    }
}

QString PlayerSession::openList()
{
    return m_model->open(m_databaseFile);
}

// Puts the saved list in the model and tells what played then; complete is false while a long
// list is still coming in.
void PlayerSession::restoreList(const QString& opened, bool* complete, State* state)
{
    // The folders were being collected when the player last stopped: the list saved before
    // stays on show (a part of the new one never does) and the folders are collected again.
    setCollectAgain(m_model->listUnfinished());
    // Earlier versions kept the list in the settings: it is taken over once, and dropped from
    // there only once the database holds a list.
    if (m_model->hasStoredList()) {
        for (const char* name : OldListKeys)
            settings()->remove(key(name));
        *complete = m_model->load();
        if (*complete)
            *state = stateOf(m_model->storedState());
        return;
    }
    const bool keepsOwnList = opened.isEmpty() || opened == QLatin1String("unavailable") ||
                              opened == QLatin1String("busy") || opened == QLatin1String("full");
    if (!m_collectAgain && keepsOwnList)
        *state = takeOverOldList();
}

PlayerSession::State PlayerSession::takeOverOldList()
{
    QSettings* store = settings();
    State state = stateOf({{QStringLiteral("currentIndex"), store->value(key("currentIndex"), -1)},
                           {QStringLiteral("currentPath"), store->value(key("currentPath"))},
                           {QStringLiteral("position"), store->value(key("position"), 0)}});
    m_model->setRows(unpackRows(store->value(key("tracks")).toString()));
    if (m_model->isOpen()) {
        m_model->saveState(state.currentIndex, state.currentPath, state.position);
        // Not written (a full device): the settings keep it, and a later start cleans up.
        if (m_model->flush()) {
            for (const char* name : OldListKeys)
                store->remove(key(name));
        }
    }
    return state;
}

void PlayerSession::finishRestore(const QString& opened, const State& state)
{
    // The row at the saved place, or else the one that holds the saved track: the list may have
    // changed after the place was saved (a kill between the two, or a change while a long list
    // came in).
    int row = state.currentIndex;
    if (state.currentPath.isEmpty() || m_model->pathAt(row) != state.currentPath)
        row = state.currentPath.isEmpty() ? -1 : m_model->indexOfPath(state.currentPath);
    // The shuffled order comes back first: loading a track draws one where none is.
    if (currentRow() < 0)
        m_queue->restoreSavedOrder();
    if (currentRow() < 0 && row >= 0 && row < m_model->count()) {
        m_player->load(row);
        m_player->setListEnded(state.position < 0);
        m_player->setPendingPosition(qint64(std::max(0.0, state.position)));
    }
    // After the current track: it is not taken off the queue by coming back.
    m_queue->upNext()->restore();
    tellOpened(opened);
    // The folders stay; the list starts empty until they are collected again.
    if (opened == QLatin1String("corrupt") || opened == QLatin1String("newer"))
        return;
    // A collection asked for meanwhile brings the list and its labels itself.
    const bool collecting = m_feed->collecting();
    if (!collecting && (m_model->count() == 0 || m_collectAgain) && !m_feed->folders().isEmpty())
        m_feed->reload();
    else if (!collecting)
        m_feed->resolvePending();
    setCollectAgain(false);
}

void PlayerSession::tellOpened(const QString& opened)
{
    if (opened == QLatin1String("corrupt"))
        Q_EMIT message(text("The saved list was damaged and has been put aside. Reload the folders to list "
                            "them again."));
    else if (opened == QLatin1String("newer"))
        Q_EMIT message(text("The saved list comes from a newer version and has been put aside. Reload the "
                            "folders to list them again."));
    else if (opened == QLatin1String("unavailable"))
        Q_EMIT message(
            text("The list cannot be saved in the data folder; it lasts until the player closes."));
    else if (opened == QLatin1String("full"))
        Q_EMIT message(text("Could not save the list: no space left"));
    else if (opened == QLatin1String("busy"))
        Q_EMIT message(text("Another player keeps the saved list: this one's list lasts until it closes."));
}

void PlayerSession::onLoaded()
{
    // Also when a change to the list read the rest at once: the change runs first.
    if (m_pendingRestore)
        QMetaObject::invokeMethod(this, &PlayerSession::finishPendingRestore, Qt::QueuedConnection);
}

void PlayerSession::finishPendingRestore()
{
    if (!m_pendingRestore)
        return;
    const QString opened = m_pendingOpened;
    setPendingRestore(false);
    finishRestore(opened, m_pendingState);
}

// The saved list turned out damaged after it was read: the model has emptied itself.
void PlayerSession::onListLost(const QString& kind)
{
    setPendingRestore(false);
    if (m_player)
        m_player->stop();
    if (m_feed)
        m_feed->abortResolving();
    if (m_queue) {
        m_queue->setCurrentIndex(-1);
        m_queue->clear();
    }
    Q_EMIT currentChanged();
    Q_EMIT listChanged();
    tellOpened(kind == QLatin1String("corrupt") ? kind : QStringLiteral("unavailable"));
}

// Told once until a write succeeds; the model keeps trying and the saved list stays whole.
void PlayerSession::onSaveFailed(const QString& reason)
{
    Q_EMIT message(reason == QLatin1String("full")
                       ? text("Could not save the list: no space left")
                       : text("Could not save the list: the data folder cannot be written"));
}

// ---- collections -------------------------------------------------------------------------

// The collection's first rows are about to replace the list: the current track plays on and
// is current again once its row arrives.
void PlayerSession::onCollectionReplacing()
{
    // The saved list was still coming back: the rest of it is not read, and what played then
    // is current again once the new list brings its row.
    if (m_pendingRestore) {
        setPendingRestore(false);
        setCollectAgain(false);
        if (!m_pendingState.currentPath.isEmpty())
            setRestoreWhenCollected({{QStringLiteral("path"), m_pendingState.currentPath},
                                     {QStringLiteral("position"), std::max(0.0, m_pendingState.position)}});
    }
    if (!m_queue || !m_player || !m_model)
        return;
    if (currentRow() >= 0)
        m_player->setKeptPath(m_model->pathAt(currentRow()));
    if (m_player->keptPath().isEmpty())
        m_player->stop();
    // What the engine took to join stays taken: queueNext() finds its row again, if any.
    m_queue->setCurrentIndex(-1);
    m_queue->clear();
}

// A batch of collected rows is in the list: the kept or restored track may be among them.
void PlayerSession::onRowsArrived(int first, int count)
{
    if (!m_queue || !m_player || !m_feed)
        return;
    const QString kept = m_player->keptPath();
    const int keptRow = kept.isEmpty() ? -1 : m_feed->rowIn(kept, first, count);
    const QString restoredPath = m_restoreWhenCollected.value(QStringLiteral("path")).toString();
    const int restoredRow = restoredPath.isEmpty() ? -1 : m_feed->rowIn(restoredPath, first, count);
    if (restoredRow >= 0 && (keptRow < 0 || restoredRow < keptRow)) {
        const qint64 position = m_restoreWhenCollected.value(QStringLiteral("position")).toLongLong();
        setRestoreWhenCollected({});
        m_player->load(restoredRow);
        m_player->setPendingPosition(position);
    } else if (keptRow >= 0) {
        m_player->setKeptPath(QString());
        m_queue->setCurrentIndex(keptRow);
        Q_EMIT currentChanged();
        m_player->queueNext();
        saveStateLater();
    } else if (currentRow() >= 0 && currentRow() == first - 1 && !m_queue->shuffle()) {
        // The row after the current one has just arrived.
        m_player->queueNext();
    }
    Q_EMIT listChanged();
}

void PlayerSession::onCollectionEnded(int count)
{
    setRestoreWhenCollected({});
    if (!m_queue || !m_player)
        return;
    if (!m_player->keptPath().isEmpty()) {
        // The new list does not hold the current track: it stops.
        m_player->setKeptPath(QString());
        m_player->stop();
        Q_EMIT currentChanged();
        saveStateLater();
    }
    if (m_queue->shuffle())
        m_queue->reshuffle();
    if (currentRow() >= 0)
        m_player->queueNext();
    Q_EMIT listChanged();
    if (count == 0)
        Q_EMIT message(text("No tracks found in the chosen folders"));
}

void PlayerSession::onCollectionCancelled()
{
    if (m_player)
        m_player->setKeptPath(QString());
    setRestoreWhenCollected({});
}

// ---- lists given whole -------------------------------------------------------------------

// A play list opened while a track plays lets it play on: it is noted before the rows go.
// Anything else given whole stops what plays.
void PlayerSession::onRowsReplacing(bool playOn)
{
    m_playOnPath.clear();
    if (!m_player || !m_queue || !m_model)
        return;
    const bool playing = m_engine && m_engine->property("playbackState").toInt() == PlayingState;
    if (playOn && playing) {
        m_playOnPath = currentRow() >= 0 ? m_model->pathAt(currentRow()) : m_player->keptPath();
        if (!m_playOnPath.isEmpty())
            return;
    }
    m_player->stop();
}

// A new list: nothing of the old one's order is left. It follows the track that plays on:
// its row when the list holds it, else the list's first track comes after it.
void PlayerSession::onRowsReplaced()
{
    if (!m_queue || !m_player || !m_model)
        return;
    const QString path = std::exchange(m_playOnPath, QString());
    const int row = path.isEmpty() ? -1 : m_model->indexOfPath(path);
    m_queue->setCurrentIndex(row);
    m_queue->clear();
    m_queue->reshuffleFrom(row);
    if (!path.isEmpty()) {
        m_player->setKeptPath(row >= 0 ? QString() : path);
        if (row < 0)
            m_queue->followFromTop();
        qInfo().noquote() << "player: a new list while" << path
                          << "plays:" << (row >= 0 ? "its row" : "not in it") << row;
        m_player->queueNext();
        saveStateLater();
    }
    Q_EMIT currentChanged();
    Q_EMIT listChanged();
}

// ---- own state ---------------------------------------------------------------------------

void PlayerSession::setPendingRestore(bool pending, const QString& opened)
{
    m_pendingOpened = opened;
    if (m_pendingRestore == pending)
        return;
    m_pendingRestore = pending;
    Q_EMIT pendingRestoreChanged();
}

void PlayerSession::setCollectAgain(bool again)
{
    if (m_collectAgain == again)
        return;
    m_collectAgain = again;
    Q_EMIT collectAgainChanged();
}

void PlayerSession::setRestoring(bool restoring)
{
    if (m_restoring == restoring)
        return;
    m_restoring = restoring;
    Q_EMIT restoringChanged();
}

void PlayerSession::setRestoreWhenCollected(const QVariantMap& what)
{
    if (m_restoreWhenCollected == what)
        return;
    m_restoreWhenCollected = what;
    Q_EMIT restoreWhenCollectedChanged();
}
