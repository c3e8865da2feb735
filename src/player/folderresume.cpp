/*
 * Keeps, for a folder, the track and position where playback stopped, and goes on from there on
 * request. m_track follows the queue's current track; save() and leave() turn it into a place
 * through keep() or forget(), which update m_points first and the database after. resumeFolder(),
 * startOver() and progress() read these places back, matched to the list's present rows by
 * rowOfPoint(). ensureLoaded() has to run before m_points is used, and a change of rows has to
 * mark the folder-to-rows cache as stale. Changes that affect what views show raise the revision.
 */
#include "player/folderresume.h"

#include "player/playqueue.h"
#include "player/queueplayer.h"
#include "player/tracklistmodel.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaMethod>

#include <algorithm>

namespace {

// The engine's playing state, as AudioEngine numbers it.
constexpr int PlayingState = 1;

// Connects the engine's signal of that name, whatever its parameters' types, to a slot that
// takes none.
void connectByName(QObject* engine, const char* signal, QObject* receiver, const char* slot)
{
    // The engine is known only as a QObject, so its signals are searched at run time. The first
    // signal of that name is taken; a slot without parameters fits whatever it carries. The slot
    // is given as its full signature, such as "onPositionChanged()".
    const QMetaObject* meta = engine->metaObject();
    const int slotIndex = receiver->metaObject()->indexOfSlot(slot);
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == signal) {
            QObject::connect(engine, method, receiver, receiver->metaObject()->method(slotIndex));
            return;
        }
    }
    qWarning() << "FolderResume: the engine has no signal" << signal;
}

} // namespace

FolderResume::FolderResume(QObject* parent) : QObject(parent)
{
    // This timer repeats, but it runs only while the engine plays: onPlaybackStateChanged() starts
    // and stops it.
    m_saveTimer.setInterval(DefaultSaveInterval);
    connect(&m_saveTimer, &QTimer::timeout, this, &FolderResume::save);
    // Rows that went are looked at together, once the list has settled.
    m_pruneTimer.setSingleShot(true);
    m_pruneTimer.setInterval(1000);
    connect(&m_pruneTimer, &QTimer::timeout, this, &FolderResume::prune);
}

FolderResume::~FolderResume()
{
    save();
}

TrackListModel* FolderResume::model() const
{
    return m_model;
}

void FolderResume::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    // Drops all connections from the old list to this object, the lambda's too, since this is its
    // context.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &FolderResume::onRowsChanged);
        connect(model, &QAbstractItemModel::rowsMoved, this, &FolderResume::onRowsChanged);
        connect(model, &QAbstractItemModel::layoutChanged, this, &FolderResume::onRowsChanged);
        // A file or folder renamed on disk changes the rows' paths in place.
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    if (roles.isEmpty() || roles.contains(TrackListModel::PathRole))
                        onRowsChanged();
                });
        // Rows that go can leave a folder without tracks, so these two signals also lead to
        // prune(); the ones above just make the cached rows stale.
        connect(model, &QAbstractItemModel::rowsRemoved, this, &FolderResume::onRowsGone);
        connect(model, &QAbstractItemModel::modelReset, this, &FolderResume::onRowsGone);
    }
    // The cached row numbers belong to the list before. The places themselves are read anew by
    // ensureLoaded() when the new list brings another database.
    m_folderRowsValid = false;
    Q_EMIT partsChanged();
}

PlayQueue* FolderResume::queue() const
{
    return m_queue;
}

void FolderResume::setQueue(PlayQueue* queue)
{
    if (m_queue == queue)
        return;
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = queue;
    if (queue)
        connect(queue, &PlayQueue::currentIndexChanged, this, &FolderResume::onCurrentChanged);
    Q_EMIT partsChanged();
}

QueuePlayer* FolderResume::player() const
{
    return m_player;
}

void FolderResume::setPlayer(QueuePlayer* player)
{
    if (m_player == player)
        return;
    m_player = player;
    Q_EMIT partsChanged();
}

QObject* FolderResume::engine() const
{
    return m_engine;
}

void FolderResume::setEngine(QObject* engine)
{
    if (m_engine == engine)
        return;
    // Must come before the pointer is replaced, or the old engine would go on reporting positions
    // here.
    if (m_engine)
        m_engine->disconnect(this);
    m_engine = engine;
    if (engine) {
        connectByName(engine, "positionChanged", this, "onPositionChanged()");
        connectByName(engine, "playbackStateChanged", this, "onPlaybackStateChanged()");
    }
    Q_EMIT partsChanged();
}

int FolderResume::mode() const
{
    return m_mode;
}

void FolderResume::setMode(int mode)
{
    const int valid = validMode(mode);
    if (m_mode == valid)
        return;
    m_mode = valid;
    Q_EMIT modeChanged();
    // Whether a folder has a place to show depends on the mode, so views have to ask again.
    bumpRevision();
}

bool FolderResume::collecting() const
{
    return m_collecting;
}

void FolderResume::setCollecting(bool collecting)
{
    if (m_collecting == collecting)
        return;
    m_collecting = collecting;
    // prune() does nothing while collecting, so folders that vanished meanwhile are looked at once
    // it ends.
    if (!collecting)
        m_pruneTimer.start();
    Q_EMIT collectingChanged();
}

int FolderResume::saveInterval() const
{
    return m_saveTimer.interval();
}

void FolderResume::setSaveInterval(int ms)
{
    // An interval of 0 would make the timer fire on every turn of the event loop, so values that
    // are not positive are ignored.
    if (ms <= 0 || m_saveTimer.interval() == ms)
        return;
    m_saveTimer.setInterval(ms);
    Q_EMIT saveIntervalChanged();
}

int FolderResume::revision() const
{
    return m_revision;
}

// Going through text accepts a number as well as a stored string with blanks around it. Text that
// is no number, or a number that is neither Always nor Never, gives Automatic.
int FolderResume::validMode(const QVariant& mode)
{
    bool ok = false;
    const int value = mode.toString().trimmed().toInt(&ok);
    return ok && (value == Always || value == Never) ? value : int(Automatic);
}

// Gives the folder directly holding the file, so "/music/a/cd1/x.flac" belongs to "/music/a/cd1"
// and not to "/music/a". Places and cached rows are both keyed this way and must stay so to find
// each other.
QString FolderResume::folderOf(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// ---- the folders' places ----------------------------------------------------------------

// The places are read from the list's database once it is open, and again when it was
// replaced (found damaged and put aside).
void FolderResume::ensureLoaded()
{
    // A database that is not open counts as none. The places are then empty, and the next call
    // after it opens sees a different pointer and reads them.
    LibraryDatabase* database = m_model ? m_model->database() : nullptr;
    if (database && !database->isOpen())
        database = nullptr;
    if (m_loaded && database == m_database)
        return;
    m_database = database;
    m_loaded = true;
    m_points = database ? database->resumePoints() : QHash<QString, LibraryDatabase::ResumePoint>();
    // Told on the next turn: a view asking progress() is reading it right now.
    QMetaObject::invokeMethod(this, &FolderResume::bumpRevision, Qt::QueuedConnection);
}

// Row numbers per folder, in list order, built in one pass when first asked for after a change.
// The result refers into the cache and holds only until the next rebuild, so callers that go on to
// play or send signals take a copy.
const QVector<int>& FolderResume::rowsOf(const QString& folder)
{
    if (!m_folderRowsValid && m_model) {
        m_folderRows.clear();
        const int count = m_model->count();
        for (int row = 0; row < count; ++row)
            m_folderRows[folderOf(m_model->pathAt(row))].append(row);
        m_folderRowsValid = true;
    }
    // Static, so the reference returned for an unknown folder stays valid after the call.
    static const QVector<int> none;
    const auto found = m_folderRows.constFind(folder);
    return found == m_folderRows.cend() ? none : *found;
}

bool FolderResume::appliesTo(const QString& folder)
{
    return appliesToRows(rowsOf(folder));
}

// Automatic: the tracks whose length is known last over LongTrackMs on average.
bool FolderResume::appliesToRows(const QVector<int>& rows)
{
    if (rows.isEmpty() || m_mode == Never)
        return false;
    if (m_mode == Always)
        return true;
    // Tracks without a known length are left out of the average: 30 min, 50 min and one unknown
    // give 80 / 2 = 40 min. With no known length at all the folder does not qualify.
    qint64 total = 0;
    qint64 known = 0;
    for (int row : rows) {
        const qint64 length = lengthOf(row);
        if (length > 0) {
            total += length;
            ++known;
        }
    }
    return known > 0 && total / known > LongTrackMs;
}

// The kept track's row: by its path, else by its title where one track of the folder has it
// (a renamed file), else the track at its place in the folder (same is false then).
int FolderResume::rowOfPoint(const LibraryDatabase::ResumePoint& point, const QVector<int>& rows, bool* same)
{
    *same = true;
    for (int row : rows) {
        if (m_model->pathAt(row) == point.track)
            return row;
    }
    if (!point.title.isEmpty()) {
        // A title found twice says nothing about which track was meant, so the search gives up and
        // the place in the folder decides.
        int found = -1;
        for (int row : rows) {
            if (m_model->data(m_model->index(row), TrackListModel::TitleRole).toString() != point.title)
                continue;
            if (found >= 0) {
                found = -1;
                break;
            }
            found = row;
        }
        if (found >= 0)
            return found;
    }
    *same = false;
    if (rows.isEmpty())
        return -1;
    // The folder may have shrunk since: a kept index of 7 in a folder of 5 tracks gives the last
    // one, at 4. An index of -1 gives the first.
    return rows.at(std::clamp(point.index, 0, int(rows.size()) - 1));
}

QString FolderResume::titleOf(int row) const
{
    const QModelIndex index = m_model->index(row);
    const QString title = m_model->data(index, TrackListModel::TitleRole).toString();
    // A title of blanks only counts as missing, and the row's name stands in for it.
    return title.trimmed().isEmpty() ? m_model->data(index, TrackListModel::NameRole).toString() : title;
}

// A missing or unreadable value becomes 0, which callers take as length not known.
qint64 FolderResume::lengthOf(int row) const
{
    return m_model->data(m_model->index(row), TrackListModel::DurationRole).toLongLong();
}

LibraryDatabase::ResumePoint FolderResume::pointOf(const QString& folder)
{
    ensureLoaded();
    return m_points.value(folder);
}

// Needs a list that is set and places already loaded; the callers see to both. The track's path,
// title and index are all stored, because rowOfPoint() tries them in that order later.
void FolderResume::keep(const QString& folder, int row, qint64 position)
{
    const QVector<int> rows = rowsOf(folder);
    LibraryDatabase::ResumePoint point;
    point.folder = folder;
    point.track = m_model->pathAt(row);
    point.title = m_model->data(m_model->index(row), TrackListModel::TitleRole).toString();
    point.index = int(rows.indexOf(row));
    point.position = position;
    const LibraryDatabase::ResumePoint before = m_points.value(folder);
    // Repeated saves of a paused track end here, without a write or a new revision. The time stamp
    // is left out of the comparison, as it would differ each time.
    if (before.track == point.track && before.position == point.position && before.index == point.index)
        return;
    point.updated = QDateTime::currentMSecsSinceEpoch();
    m_points.insert(folder, point);
    // The place is already in memory, so a failed write costs only a warning and the place still
    // serves while the program runs.
    if (m_database && !m_database->saveResumePoint(point))
        qWarning() << "FolderResume: could not keep the place in" << folder;
    bumpRevision();
}

void FolderResume::forget(const QString& folder)
{
    // With nothing kept for the folder there is no write and no new revision.
    if (!m_points.remove(folder))
        return;
    if (m_database && !m_database->dropResumePoints({folder}))
        qWarning() << "FolderResume: could not forget the place in" << folder;
    bumpRevision();
}

// The track that was current gives way: its folder keeps where it stopped, or the next track
// when it was played to its end, or nothing when that was the folder's last.
void FolderResume::leave(const Track& track)
{
    if (track.folder.isEmpty() || !m_model)
        return;
    ensureLoaded();
    const QVector<int> rows = rowsOf(track.folder);
    if (!appliesToRows(rows))
        return;
    // Searched by path, because the row may have moved since the track began. A track the list no
    // longer holds in that folder leaves the kept place as it was.
    int at = -1;
    for (int i = 0; i < rows.size() && at < 0; ++i) {
        if (m_model->pathAt(rows.at(i)) == track.path)
            at = i;
    }
    if (at < 0)
        return;
    // An unknown length of 0 never counts as played to the end. In a folder with rows 4, 5 and 6,
    // ending row 5 keeps row 6 at 0, and ending row 6 forgets the folder. A track left before
    // KeepAfterMs changes nothing, so a brief look does not overwrite an older place.
    const bool ended = track.length > 0 && track.position >= track.length - EndMarginMs;
    if (ended && at + 1 < rows.size())
        keep(track.folder, rows.at(at + 1), 0);
    else if (ended)
        forget(track.folder);
    else if (track.position >= KeepAfterMs)
        keep(track.folder, rows.at(at), track.position);
}

bool FolderResume::resumeFolder(const QString& folder)
{
    if (!m_model || !m_player || !m_queue)
        return false;
    // Where the folder playing now stands counts.
    save();
    ensureLoaded();
    QString target = folder;
    // A folder with only sub-folders has no rows of its own. The row found by indexUnder() then
    // decides, and its direct folder becomes the target, such as "/music/a/cd1" for "/music/a".
    if (rowsOf(target).isEmpty()) {
        const int first = m_model->indexUnder({folder});
        if (first < 0)
            return false;
        target = folderOf(m_model->pathAt(first));
    }
    const QVector<int> rows = rowsOf(target);
    const auto found = m_points.constFind(target);
    if (found == m_points.cend() || !appliesToRows(rows))
        return false;
    // A copy, since play() below can change the current track, and leave() then inserts into or
    // removes from m_points, which would invalidate the iterator.
    const LibraryDatabase::ResumePoint point = *found;
    bool same = false;
    const int row = rowOfPoint(point, rows, &same);
    if (row < 0)
        return false;
    // Already going on in that folder: it simply goes on.
    if (m_track.folder == target && enginePlaying())
        return true;
    // A position belongs to its own track. When only the index matched, another track stands there
    // now and starts from 0.
    const qint64 position = same ? point.position : 0;
    m_player->play(row);
    if (position > 0)
        m_player->seek(position);
    // Set after play(), because a change of track replaces m_track with a fresh one. Until the
    // engine reports a position, leave() judges by this value.
    m_track.position = position;
    // The old place names a track that is gone, so it is replaced by the one now playing.
    if (!same)
        keep(target, row, 0);
    qInfo() << "FolderResume: continuing" << target << "at" << position << "ms of" << m_model->pathAt(row);
    Q_EMIT resumed(target, titleOf(row), position);
    return true;
}

void FolderResume::startOver(const QString& folder)
{
    if (!m_model || !m_player)
        return;
    ensureLoaded();
    QString target = folder;
    if (rowsOf(target).isEmpty()) {
        const int first = m_model->indexUnder({folder});
        if (first < 0)
            return;
        target = folderOf(m_model->pathAt(first));
    }
    // A copy again, as signals sent during play() may lead to a rebuild of the cached rows.
    const QVector<int> rows = rowsOf(target);
    if (rows.isEmpty())
        return;
    // The track that played gives way first (and may keep its place): then all is forgotten.
    m_player->play(rows.first());
    // Has to follow play(): if the track giving way is in the same folder, leave() may just have
    // kept a place for it.
    forget(target);
}

QVariantMap FolderResume::progress(const QString& folder)
{
    if (!m_model)
        return {};
    ensureLoaded();
    const auto found = m_points.constFind(folder);
    if (found == m_points.cend())
        return {};
    const QVector<int> rows = rowsOf(folder);
    if (!appliesToRows(rows))
        return {};
    bool same = false;
    const int row = rowOfPoint(*found, rows, &same);
    if (row < 0)
        return {};
    const qint64 position = same ? found->position : 0;
    // Adds up the lengths ahead of the kept track and of the whole folder. With tracks of 10, 20
    // and 30 min and a place 5 min into the second, before is 10 and the fraction is (10 + 5) / 60
    // = 0.25.
    qint64 before = 0;
    qint64 total = 0;
    bool known = true;
    bool reached = false;
    for (int r : rows) {
        const qint64 length = lengthOf(r);
        known = known && length > 0;
        total += length;
        reached = reached || r == row;
        if (!reached)
            before += length;
    }
    // One unknown length makes the share meaningless, so -1 stands for unknown. The upper limit is
    // there because a position may exceed the length the list has for a track.
    const double fraction =
        known && total > 0 ? std::min(1.0, double(before + position) / double(total)) : -1.0;
    return {{QStringLiteral("title"), titleOf(row)},
            {QStringLiteral("position"), position},
            {QStringLiteral("fraction"), fraction}};
}

// Called by the timer, when playing stops, before a folder is resumed and at destruction. It may
// therefore run in any state, and it returns early when there is nothing to keep.
void FolderResume::save()
{
    if (!m_model || !m_queue || m_track.path.isEmpty())
        return;
    if (engineOn(m_track.path)) {
        m_track.position = m_engine->property("position").toLongLong();
        // The larger length wins, so an engine that reports 0 does not erase the one known from
        // the list.
        m_track.length = std::max(m_track.length, m_engine->property("duration").toLongLong());
    }
    if (m_player)
        m_track.position = std::max(m_track.position, m_player->pendingPosition());
    ensureLoaded();
    const QVector<int> rows = rowsOf(m_track.folder);
    if (!appliesToRows(rows))
        return;
    // While rows or the current index are changing, the index may point at another track. Keeping
    // it would store this position under the wrong path.
    const int current = m_queue->currentIndex();
    if (m_model->pathAt(current) != m_track.path)
        return;
    // The list played to its end at this track.
    if (m_player && m_player->listEnded()) {
        // Works on a copy shaped to pass the test for an ended track in leave(): the position is
        // at least the length, and the length at least 1. With length 0 and position 5000 it
        // becomes length 1 and position 5000. leave() then finds the track's place and keeps the
        // next one or forgets the folder.
        Track ended = m_track;
        ended.position = std::max(ended.length, ended.position);
        ended.length = std::max<qint64>(ended.length, 1);
        leave(ended);
        return;
    }
    // Below this limit an earlier place in the folder stays as it is.
    if (m_track.position >= KeepAfterMs)
        keep(m_track.folder, current, m_track.position);
}

// Folders none of whose tracks the list holds any more are forgotten; not while the list is
// still coming in, nor while it is empty (at a start, before the folders are collected).
void FolderResume::prune()
{
    if (!m_model || m_collecting || m_model->loading() || m_model->count() == 0)
        return;
    ensureLoaded();
    // Collected first and removed afterwards, as removing from m_points inside the loop would
    // invalidate its iterator.
    QStringList gone;
    for (auto it = m_points.cbegin(); it != m_points.cend(); ++it) {
        if (rowsOf(it.key()).isEmpty())
            gone.append(it.key());
    }
    if (gone.isEmpty())
        return;
    for (const QString& folder : std::as_const(gone))
        m_points.remove(folder);
    // All folders go in one call to the database, and views are told once for the whole batch.
    if (m_database && !m_database->dropResumePoints(gone))
        qWarning() << "FolderResume: could not forget" << gone.size() << "folders";
    bumpRevision();
}

// ---- what plays -------------------------------------------------------------------------

void FolderResume::onCurrentChanged()
{
    const int current = m_queue ? m_queue->currentIndex() : -1;
    const QString path = m_model ? m_model->pathAt(current) : QString();
    // Rows came or went above it: the same track.
    if (path == m_track.path)
        return;
    // m_track is emptied before leave() runs, because leave() can send revisionChanged. A receiver
    // that leads back to save() then finds no track and does nothing.
    const Track left = m_track;
    m_track = Track();
    leave(left);
    if (path.isEmpty())
        return;
    m_track.path = path;
    m_track.folder = folderOf(path);
    // The list's length is the starting value; onPositionChanged() and save() raise it if the
    // engine reports a longer one.
    m_track.length = lengthOf(current);
}

void FolderResume::onPositionChanged()
{
    // Reports that still concern the source before are ignored, so they do not land on the track
    // that has just become current.
    if (!engineOn(m_track.path))
        return;
    m_track.position = m_engine->property("position").toLongLong();
    m_track.length = std::max(m_track.length, m_engine->property("duration").toLongLong());
}

void FolderResume::onPlaybackStateChanged()
{
    if (enginePlaying()) {
        m_saveTimer.start();
        return;
    }
    // On pause or stop the place is kept at once, without waiting for the interval, and the timer
    // rests until playing starts again.
    m_saveTimer.stop();
    save();
}

void FolderResume::onRowsChanged()
{
    // Only marks the cache; rowsOf() rebuilds it when next asked, so many signals in a row cost
    // one pass.
    m_folderRowsValid = false;
}

void FolderResume::onRowsGone()
{
    m_folderRowsValid = false;
    // Each further removal starts the second anew, so prune() runs once after the last of them.
    m_pruneTimer.start();
}

bool FolderResume::engineOn(const QString& path) const
{
    if (!m_engine || !m_queue || path.isEmpty())
        return false;
    // The path check shows that the queue stands on this track, the source check that the engine
    // has loaded it. Between the two moments the engine's position still belongs to the previous
    // track.
    const int current = m_queue->currentIndex();
    return m_model && m_model->pathAt(current) == path &&
           m_engine->property("source").toUrl() == m_queue->urlOf(current);
}

bool FolderResume::enginePlaying() const
{
    // An engine without this property gives an invalid value, which reads as 0 and so as not
    // playing.
    return m_engine && m_engine->property("playbackState").toInt() == PlayingState;
}

void FolderResume::bumpRevision()
{
    // progress() is a plain call without a change signal of its own, so revisionChanged tells
    // views when to ask again.
    ++m_revision;
    Q_EMIT revisionChanged();
}
