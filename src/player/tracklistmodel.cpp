#include "player/tracklistmodel.h"

#include "trackmetadataresolver.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QJSValue>
#include <QPointer>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>

using Change = LibraryDatabase::Change;

namespace {

const QString PathKey = QStringLiteral("path");
const QString NameKey = QStringLiteral("name");
const QString TitleKey = QStringLiteral("title");
const QString ArtistKey = QStringLiteral("artist");
const QString AlbumKey = QStringLiteral("album");
const QString TrackNumberKey = QStringLiteral("trackNumber");
const QString TrackKey = QStringLiteral("track");
const QString ResolvedKey = QStringLiteral("resolved");
const QString FailureKey = QStringLiteral("failure");
const QString TypeKey = QStringLiteral("type");
const QString DurationKey = QStringLiteral("duration");

using FileStamp = LibraryDatabase::Stamp;

// False when the file cannot be read.
bool fileStamp(const QString& path, FileStamp* stamp)
{
    return LibraryDatabase::stampOf(path, stamp);
}

bool hasScheme(const QString& path)
{
    const qsizetype colon = path.indexOf(QLatin1String("://"));
    return colon > 0 && !path.left(colon).contains(QLatin1Char('/'));
}

// Lower case, accents dropped: "Wïnter" -> "winter". Plain ASCII needs only the lower case.
QString folded(const QString& text)
{
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toLower();
    QString result;
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.unicode() < 0x0300 || c.unicode() > 0x036f)
            result.append(c);
    }
    return result.toLower();
}

} // namespace

// A live view of one row of the model, as ListModel's get() gives: it reads the row at its
// index whenever asked.
class TrackListRow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString artist READ artist CONSTANT)
    Q_PROPERTY(QString album READ album CONSTANT)
    Q_PROPERTY(int trackNumber READ trackNumber CONSTANT)
    Q_PROPERTY(bool resolved READ resolved CONSTANT)
    Q_PROPERTY(QString failure READ failure CONSTANT)
    Q_PROPERTY(int duration READ duration CONSTANT)
public:
    TrackListRow(TrackListModel* model, int index) : m_model(model), m_index(index) {}

    QString path() const { return read(TrackListModel::PathRole).toString(); }
    QString name() const { return read(TrackListModel::NameRole).toString(); }
    QString title() const { return read(TrackListModel::TitleRole).toString(); }
    QString artist() const { return read(TrackListModel::ArtistRole).toString(); }
    QString album() const { return read(TrackListModel::AlbumRole).toString(); }
    int trackNumber() const { return read(TrackListModel::TrackNumberRole).toInt(); }
    bool resolved() const { return read(TrackListModel::ResolvedRole).toBool(); }
    QString failure() const { return read(TrackListModel::FailureRole).toString(); }
    int duration() const { return read(TrackListModel::DurationRole).toInt(); }

private:
    QVariant read(int role) const
    {
        return m_model ? m_model->data(m_model->index(m_index), role) : QVariant();
    }

    QPointer<TrackListModel> m_model;
    int m_index;
};

TrackListModel::TrackListModel(QObject* parent)
    : QAbstractListModel(parent), m_writeTimer(new QTimer(this)), m_loadTimer(new QTimer(this)),
      m_retryTimer(new QTimer(this)), m_pruneTimer(new QTimer(this)), m_sortTimer(new QTimer(this))
{
    m_sortTimer->setSingleShot(true);
    connect(m_sortTimer, &QTimer::timeout, this, &TrackListModel::startSort);
    // Any change to which rows are where makes a sort worked out before it useless.
    connect(this, &QAbstractItemModel::rowsInserted, this, &TrackListModel::rowsRearranged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &TrackListModel::rowsRearranged);
    connect(this, &QAbstractItemModel::rowsMoved, this, &TrackListModel::rowsRearranged);
    connect(this, &QAbstractItemModel::modelReset, this, &TrackListModel::rowsRearranged);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(0);
    connect(m_retryTimer, &QTimer::timeout, this, &TrackListModel::retryTimedOut);
    m_pruneTimer->setSingleShot(true);
    m_pruneTimer->setInterval(0);
    connect(m_pruneTimer, &QTimer::timeout, this, &TrackListModel::pruneCacheStep);
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(0);
    connect(m_writeTimer, &QTimer::timeout, this, &TrackListModel::writeStep);
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, [this] {
        // As many steps as fit in a short turn: on a busy machine every turn given back waits
        // for the processor again, so a long list in many short turns takes long to come back.
        QElapsedTimer turn;
        turn.start();
        do {
            loadStep();
        } while (m_loading && turn.elapsed() < LoadMilliseconds);
        if (!m_loading) {
            Q_EMIT countChanged();
            Q_EMIT loaded();
        }
    });
}

TrackListModel::~TrackListModel()
{
    // A sort still running on a worker hands its result to this object: it ends first.
    for (QThread* worker : findChildren<QThread*>(Qt::FindDirectChildrenOnly))
        worker->wait();
    flush();
}

int TrackListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TrackListModel::count() const
{
    return int(m_rows.size());
}

QHash<int, QByteArray> TrackListModel::roleNames() const
{
    return {{PathRole, "path"},         {NameRole, "name"},       {TitleRole, "title"},
            {ArtistRole, "artist"},     {AlbumRole, "album"},     {TrackNumberRole, "trackNumber"},
            {ResolvedRole, "resolved"}, {FailureRole, "failure"}, {DurationRole, "duration"},
            {LoudnessRole, "loudness"}};
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !inRange(index.row()))
        return QVariant();
    return value(m_rows.at(index.row()), role);
}

QVariant TrackListModel::value(const Row& row, int role) const
{
    switch (role) {
    case PathRole:
        return row.path;
    case NameRole:
        return nameOf(row);
    case TitleRole:
        return row.labels.title.isNull() ? QString(QLatin1String("")) : row.labels.title;
    case ArtistRole:
        return row.labels.artist.isNull() ? QString(QLatin1String("")) : row.labels.artist;
    case AlbumRole:
        return row.labels.album.isNull() ? QString(QLatin1String("")) : row.labels.album;
    case TrackNumberRole:
        return row.labels.track;
    case ResolvedRole:
        return row.resolved;
    case FailureRole:
        return row.failure.isNull() ? QString(QLatin1String("")) : row.failure;
    case DurationRole:
        return row.labels.duration;
    case LoudnessRole:
        return int(row.loudness);
    }
    return QVariant();
}

bool TrackListModel::inRange(int index) const
{
    return index >= 0 && index < m_rows.size();
}

QString TrackListModel::fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TrackListModel::nameOf(const Row& row) const
{
    return row.name.isNull() ? fileNameOf(row.path) : row.name;
}

// ---- database -----------------------------------------------------------------------------

QString TrackListModel::open(const QString& file)
{
    delete m_database;
    m_pending.clear();
    writeSucceeded();
    m_database = new LibraryDatabase(file.isEmpty() ? LibraryDatabase::defaultPath() : file, this);
    connect(m_database, &LibraryDatabase::damaged, this, &TrackListModel::dropDamagedList);
    // The full check reads the whole file: it runs beside the start, not before it.
    switch (m_database->open(LibraryDatabase::Check::Later)) {
    case LibraryDatabase::Opened::Fresh:
        break;
    case LibraryDatabase::Opened::MovedAside:
        return QStringLiteral("corrupt");
    case LibraryDatabase::Opened::NewerMovedAside:
        return QStringLiteral("newer");
    case LibraryDatabase::Opened::Unavailable:
        delete m_database;
        m_database = nullptr;
        return QStringLiteral("unavailable");
    case LibraryDatabase::Opened::Busy:
        delete m_database;
        m_database = nullptr;
        return QStringLiteral("busy");
    case LibraryDatabase::Opened::Full:
        delete m_database;
        m_database = nullptr;
        return QStringLiteral("full");
    }
    // A list replaced shortly before a kill may have left rows of the old one behind.
    m_purge = m_database->hasStaleRows();
    if (m_purge)
        scheduleWrite();
    return QString();
}

// The file turned out damaged after the list was read from it: the list is not trusted, the
// file goes aside, and a fresh one takes over from an empty list.
void TrackListModel::dropDamagedList()
{
    m_matching = false;
    m_loadTimer->stop();
    m_loading = false;
    m_pending.clear();
    m_purge = false;
    m_generation = 0;
    m_firstRows.clear();
    beginResetModel();
    m_rows.clear();
    m_shownKey = TrackSorter::FolderOrder;
    endResetModel();
    Q_EMIT countChanged();
    if (m_database->replaceDamaged()) {
        Q_EMIT databaseLost(QStringLiteral("corrupt"));
    } else {
        m_database->deleteLater();
        m_database = nullptr;
        Q_EMIT databaseLost(QStringLiteral("unavailable"));
    }
}

LibraryDatabase* TrackListModel::database() const
{
    return m_database;
}

bool TrackListModel::isOpen() const
{
    return m_database && m_database->isOpen();
}

bool TrackListModel::hasStoredList() const
{
    return isOpen() && m_database->hasList();
}

bool TrackListModel::load()
{
    if (!isOpen())
        return true;
    m_loadTimer->stop();
    m_matching = false;
    m_pruning = false;
    m_firstRows.clear();
    beginResetModel();
    m_rows.clear();
    m_shownKey = TrackSorter::FolderOrder;
    endResetModel();
    m_generation = m_database->generation();
    m_loading = true;
    m_loadAfter = std::numeric_limits<qint64>::min();
    loadStep();
    if (!m_loading)
        Q_EMIT countChanged();
    return !m_loading;
}

bool TrackListModel::loading() const
{
    return m_loading;
}

// The next rows of the stored list, appended; another step follows on the next turn.
void TrackListModel::loadStep()
{
    QVector<LibraryDatabase::Row> stored = m_database->rows(m_generation, m_loadAfter, LoadStep);
    if (!stored.isEmpty()) {
        m_firstRows.clear();
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(stored.size()) - 1);
        // The list grows step by step: room for exactly one more step each time would move
        // every row read so far at every step.
        for (LibraryDatabase::Row& from : stored) {
            Row row;
            row.ord = from.ord;
            if (from.name != fileNameOf(from.path))
                row.name = std::move(from.name);
            row.path = std::move(from.path);
            row.labels = std::move(from.labels);
            row.resolved = from.resolved;
            m_rows.append(std::move(row));
        }
        endInsertRows();
        m_loadAfter = stored.last().ord;
    }
    if (stored.size() < LoadStep) {
        m_loading = false;
        // The stored list comes in its own order; the order shown follows once it is all in.
        sortSoon();
        return;
    }
    Q_EMIT countChanged();
    m_loadTimer->start();
}

void TrackListModel::loadMore()
{
    loadStep();
    if (!m_loading) {
        m_loadTimer->stop();
        Q_EMIT countChanged();
        Q_EMIT loaded();
    }
}

void TrackListModel::finishLoading()
{
    if (!m_loading)
        return;
    m_loadTimer->stop();
    while (m_loading)
        loadStep();
    Q_EMIT countChanged();
    Q_EMIT loaded();
}

QVariantMap TrackListModel::storedState() const
{
    LibraryDatabase::State state;
    if (isOpen())
        state = m_database->state();
    return {{QStringLiteral("currentIndex"), state.currentIndex},
            {QStringLiteral("currentPath"), state.currentPath},
            {QStringLiteral("position"), double(state.position)}};
}

void TrackListModel::saveState(int current_index, const QString& current_path, double position)
{
    if (!isOpen())
        return;
    LibraryDatabase::State state;
    state.currentIndex = current_index;
    state.currentPath = current_path;
    state.position = qint64(position);
    // Saved again at the next change or on the next tick while playing: only told.
    if (!m_database->saveState(state) && !m_failing) {
        m_failing = true;
        const bool full = m_database->lastFailure() == LibraryDatabase::Failure::Full;
        Q_EMIT saveFailed(full ? QStringLiteral("full") : QStringLiteral("error"));
    }
}

// Rows in the order shown, by their places in the list's own order.
static QVector<int> shownByOwnPlace(const QVector<qint64>& ords)
{
    QVector<int> rows(ords.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::sort(rows.begin(), rows.end(), [&ords](int a, int b) { return ords.at(a) < ords.at(b); });
    return rows;
}

QList<int> TrackListModel::storedOrder() const
{
    QList<int> rows = isOpen() ? m_database->playOrder() : QList<int>();
    if (m_shownKey == TrackSorter::FolderOrder)
        return rows;
    const QVector<int> shown = shownByOwnPlace(ordsInOwnOrder());
    for (int& row : rows)
        row = row >= 0 && row < shown.size() ? shown.at(row) : -1;
    return rows;
}

void TrackListModel::saveOrder(const QList<int>& shownRows)
{
    if (!isOpen())
        return;
    QList<int> rows = shownRows;
    if (m_shownKey != TrackSorter::FolderOrder) {
        const QVector<int> shown = shownByOwnPlace(ordsInOwnOrder());
        QVector<int> ownPlace(shown.size());
        for (int place = 0; place < shown.size(); ++place)
            ownPlace[shown.at(place)] = place;
        for (int& row : rows)
            row = row >= 0 && row < ownPlace.size() ? ownPlace.at(row) : -1;
    }
    m_unsavedOrder.reset();
    if (!m_database->savePlayOrder(rows)) {
        m_unsavedOrder = rows;
        writeFailed();
    }
}

QStringList TrackListModel::storedUpNext() const
{
    return isOpen() ? m_database->upNext() : QStringList();
}

void TrackListModel::saveUpNext(const QStringList& paths)
{
    if (!isOpen())
        return;
    m_unsavedUpNext.reset();
    if (!m_database->saveUpNext(paths)) {
        m_unsavedUpNext = paths;
        writeFailed();
    }
}

// The queue and the shuffled order are written once at each change, not on every tick as the
// place is: one that could not be written (a full disk) is kept and tried again with the
// list's own writes, so that it is not lost when the disk has room again.
bool TrackListModel::writeUnsaved()
{
    if (m_unsavedUpNext && m_database->saveUpNext(*m_unsavedUpNext))
        m_unsavedUpNext.reset();
    if (m_unsavedOrder && m_database->savePlayOrder(*m_unsavedOrder))
        m_unsavedOrder.reset();
    return !m_unsavedUpNext && !m_unsavedOrder;
}

int TrackListModel::pendingChanges() const
{
    return int(m_pending.size());
}

int TrackListModel::labelledCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& row) { return row.resolved; }));
}

bool TrackListModel::flush()
{
    if (isOpen() && !writeUnsaved())
        return false;
    while (!m_pending.isEmpty() && isOpen()) {
        writeStep();
        // What failed waits for its next try; the rest would fail behind it.
        if (m_failing)
            return false;
    }
    m_writeTimer->stop();
    m_pending.clear();
    return true;
}

void TrackListModel::queue(Change::Kind kind, const Row& row, qint64 to, int delay_ms)
{
    if (!isOpen())
        return;
    Change change;
    change.kind = kind;
    change.generation = m_generation;
    change.row.ord = row.ord;
    change.to = to;
    if (kind == Change::Insert || kind == Change::CacheTags) {
        change.row.path = row.path;
        change.row.name = nameOf(row);
    }
    if (kind != Change::Delete && kind != Change::Move)
        change.row.labels = row.labels;
    // A row whose reading timed out is saved as unread: the next start reads it again.
    change.row.resolved = row.resolved && row.timeouts == 0;
    m_pending.append(std::move(change));
    scheduleWrite(delay_ms);
}

void TrackListModel::scheduleWrite(int delay_ms)
{
    // After a failed write the retry keeps its interval: new changes wait with the rest.
    if (m_failing && m_writeTimer->isActive())
        return;
    if (!m_writeTimer->isActive() || m_writeTimer->remainingTime() > delay_ms)
        m_writeTimer->start(delay_ms);
}

// One step: at most WriteStep changes in one transaction; the rest waits for the next turn.
// A step that fails stays first in line: a list's commit is never written before all its rows.
void TrackListModel::writeStep()
{
    if (!isOpen()) {
        m_pending.clear();
        return;
    }
    const bool hadUnsaved = m_unsavedUpNext || m_unsavedOrder;
    if (!writeUnsaved()) {
        qWarning()
            << "library database: the queue or the shuffled order was not written; it is tried again in"
            << RetryInterval << "ms";
        writeFailed();
        return;
    }
    if (hadUnsaved)
        writeSucceeded();
    if (m_pending.isEmpty()) {
        purgeStep();
        return;
    }
    const int n = qMin(int(m_pending.size()), WriteStep);
    const QVector<Change> step = m_pending.mid(0, n);
    if (!m_database->apply(step)) {
        qWarning() << "library database: a step of" << n << "changes was not written; it is tried again in"
                   << RetryInterval << "ms";
        writeFailed();
        return;
    }
    m_pending.remove(0, n);
    writeSucceeded();
    for (const Change& change : step) {
        if (change.kind == Change::Commit)
            m_purge = true;
    }
    if (!m_pending.isEmpty() || m_purge)
        scheduleWrite();
}

// Rows of replaced lists go a step at a time too; rows of a list still coming in are stale
// to the database until it is committed.
void TrackListModel::purgeStep()
{
    if (!m_purge || m_holding)
        return;
    Change purge;
    purge.kind = Change::Purge;
    purge.row.ord = WriteStep;
    if (!m_database->apply({purge})) {
        // Nothing is lost meanwhile: the rows wait for a later try or the next start.
        m_writeTimer->start(RetryInterval);
        return;
    }
    writeSucceeded();
    m_purge = m_database->hasStaleRows();
    if (m_purge)
        scheduleWrite();
}

void TrackListModel::writeFailed()
{
    m_writeTimer->start(RetryInterval);
    if (m_failing)
        return;
    m_failing = true;
    const bool full = m_database && m_database->lastFailure() == LibraryDatabase::Failure::Full;
    Q_EMIT saveFailed(full ? QStringLiteral("full") : QStringLiteral("error"));
}

void TrackListModel::writeSucceeded()
{
    m_failing = false;
    m_writeTimer->setInterval(0);
}

// Tags read since the last step are written before new rows look for theirs. They touch the
// cache alone, so they may go ahead of the list's changes.
void TrackListModel::writeCache()
{
    const auto isCache = [](const Change& change) { return change.kind == Change::CacheTags; };
    if (!isOpen() || std::none_of(m_pending.cbegin(), m_pending.cend(), isCache))
        return;
    // While writes fail, the tags wait in line with the rest.
    if (m_failing)
        return;
    QVector<Change> cache;
    QVector<Change> rest;
    for (Change& change : m_pending)
        (isCache(change) ? cache : rest).append(std::move(change));
    if (!m_database->apply(cache)) {
        qWarning() << "library database: the tags of" << cache.size() << "files were not cached yet";
        rest = cache + rest;
    }
    m_pending = std::move(rest);
}

// The list written afresh as a new generation: in steps, then committed at once.
void TrackListModel::rewrite()
{
    if (!isOpen())
        return;
    // Changes to the old list are moot now; the cache's, and a list expected, are not.
    QVector<Change> kept;
    for (const Change& change : std::as_const(m_pending)) {
        if (change.kind == Change::CacheTags || change.kind == Change::Expect)
            kept.append(change);
    }
    m_pending = kept;
    m_generation = qMax(m_generation, m_database->generation()) + 1;
    // A sorted list is written in its own order, which the keys keep; rows in their own order
    // (a list given whole has no keys yet) as they stand.
    QVector<int> own(m_rows.size());
    std::iota(own.begin(), own.end(), 0);
    if (m_shownKey != TrackSorter::FolderOrder)
        own = shownByOwnPlace(ordsInOwnOrder());
    for (int place = 0; place < own.size(); ++place) {
        Row& row = m_rows[own.at(place)];
        row.ord = qint64(place) * OrderGap;
        queue(Change::Insert, row);
    }
    if (!m_holding)
        queue(Change::Commit, Row());
}

// ---- rows ---------------------------------------------------------------------------------

TrackListModel::Row TrackListModel::makeRow(const QVariantMap& map) const
{
    Row row;
    row.path = map.value(PathKey).toString();
    const QString name = map.value(NameKey).toString();
    if (!name.isEmpty() && name != fileNameOf(row.path))
        row.name = name;
    row.labels.title = map.value(TitleKey).toString();
    row.labels.artist = map.value(ArtistKey).toString();
    row.labels.album = map.value(AlbumKey).toString();
    row.labels.track = qMax(0, map.value(TrackNumberKey).toInt());
    row.labels.duration = qMax(0, map.value(DurationKey).toInt());
    row.resolved = map.value(ResolvedKey).toBool();
    row.failure = map.value(FailureKey).toString();
    return row;
}

// The text of a property; empty where it is missing (undefined would read "undefined").
static QString textOf(const QJSValue& object, const QString& key)
{
    const QJSValue value = object.property(key);
    return value.isUndefined() || value.isNull() ? QString() : value.toString();
}

// Read straight from the script's objects: converting a long array to variant maps first
// costs more than all the rest.
TrackListModel::Row TrackListModel::makeRow(const QJSValue& object) const
{
    Row row;
    row.path = textOf(object, PathKey);
    const QString name = textOf(object, NameKey);
    if (!name.isEmpty() && name != fileNameOf(row.path))
        row.name = name;
    row.resolved = object.property(ResolvedKey).toBool();
    // Labels count only once the tags were read; until then the resolver brings them.
    if (row.resolved) {
        row.labels.title = textOf(object, TitleKey);
        row.labels.artist = textOf(object, ArtistKey);
        row.labels.album = textOf(object, AlbumKey);
        row.labels.track = qMax(0, object.property(TrackNumberKey).toInt());
        row.labels.duration = qMax(0, object.property(DurationKey).toInt());
    }
    row.failure = textOf(object, FailureKey);
    return row;
}

QVector<TrackListModel::Row> TrackListModel::makeRows(const QVariant& rows)
{
    QVector<Row> result;
    if (rows.metaType().id() == QMetaType::QVariantList) {
        const QVariantList list = rows.toList();
        result.reserve(list.size());
        for (const QVariant& item : list)
            result.append(makeRow(item.toMap()));
    } else {
        result.append(makeRow(rows.toMap()));
    }
    labelFromCache(&result);
    return result;
}

QVector<TrackListModel::Row> TrackListModel::makeRows(const QJSValue& rows)
{
    QVector<Row> result;
    if (rows.isArray()) {
        const quint32 length = rows.property(QStringLiteral("length")).toUInt();
        result.reserve(length);
        for (quint32 i = 0; i < length; ++i)
            result.append(makeRow(rows.property(i)));
    } else if (rows.isObject()) {
        result.append(makeRow(rows));
    }
    labelFromCache(&result);
    return result;
}

// Rows whose file is as it was when its tags were read are labelled from the cache, one
// look-up per folder.
void TrackListModel::labelFromCache(QVector<Row>* rows)
{
    if (!isOpen())
        return;
    writeCache();
    QString folder;
    QHash<QString, LibraryDatabase::Cached> cached;
    bool fetched = false;
    for (Row& row : *rows) {
        if (row.resolved || hasScheme(row.path))
            continue;
        const QString rowFolder = LibraryDatabase::folderOf(row.path);
        if (!fetched || rowFolder != folder) {
            folder = rowFolder;
            cached = m_database->cachedFolder(folder);
            fetched = true;
        }
        const auto it = cached.constFind(LibraryDatabase::nameOf(row.path));
        FileStamp stamp;
        if (it == cached.cend() || !fileStamp(row.path, &stamp) || !LibraryDatabase::isFresh(*it, stamp))
            continue;
        row.labels = it->labels;
        row.resolved = true;
    }
}

QObject* TrackListModel::get(int index)
{
    if (!inRange(index))
        return nullptr;
    auto* row = new TrackListRow(this, index);
    QQmlEngine::setObjectOwnership(row, QQmlEngine::JavaScriptOwnership);
    return row;
}

QVariant TrackListModel::valueAt(int index, const QString& property) const
{
    const int role = roleNames().key(property.toUtf8(), -1);
    return inRange(index) && role >= 0 ? value(m_rows.at(index), role) : QVariant();
}

QString TrackListModel::pathAt(int index) const
{
    return inRange(index) ? m_rows.at(index).path : QString();
}

bool TrackListModel::setValue(Row* row, int role, const QVariant& value)
{
    switch (role) {
    case TitleRole:
        row->labels.title = value.toString();
        return true;
    case ArtistRole:
        row->labels.artist = value.toString();
        return true;
    case AlbumRole:
        row->labels.album = value.toString();
        return true;
    case TrackNumberRole:
        row->labels.track = qMax(0, value.toInt());
        return true;
    case DurationRole:
        row->labels.duration = qMax(0, value.toInt());
        return true;
    case ResolvedRole:
        row->resolved = value.toBool();
        return true;
    case FailureRole:
        row->failure = value.toString();
        return true;
    }
    // The path and the name make the row: a row for another file is a new row.
    qWarning() << "TrackListModel: cannot set" << roleNames().value(role) << "of a row";
    return false;
}

void TrackListModel::set(int index, const QVariantMap& values)
{
    if (!inRange(index))
        return;
    Row& row = m_rows[index];
    const QHash<int, QByteArray> names = roleNames();
    QList<int> roles;
    bool stored = false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const int role = names.key(it.key().toUtf8(), -1);
        if (role >= 0 && setValue(&row, role, it.value())) {
            roles.append(role);
            stored = stored || role != FailureRole;
        }
    }
    if (roles.isEmpty())
        return;
    if (stored)
        queue(Change::Update, row);
    Q_EMIT dataChanged(this->index(index), this->index(index), roles);
    if (stored)
        labelsChanged();
}

void TrackListModel::setProperty(int index, const QString& property, const QVariant& value)
{
    set(index, {{property, value}});
}

void TrackListModel::append(const QVariant& rows)
{
    stopMatching();
    finishLoading();
    insertRows(int(m_rows.size()), makeRows(rows));
}

void TrackListModel::append(const QJSValue& rows)
{
    stopMatching();
    finishLoading();
    insertRows(int(m_rows.size()), makeRows(rows));
}

int TrackListModel::appendFiles(const QStringList& paths)
{
    QVector<CollectedFile> files(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i)
        files[i].path = paths.at(i);
    return appendCollected(files);
}

int TrackListModel::appendCollected(const QVector<CollectedFile>& files)
{
    QVector<Row> rows(files.size());
    // What the collection read from the cache counts only while the list keeps one.
    const bool cached = isOpen();
    QVector<Row> unknown;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const CollectedFile& file = files.at(i);
        Row& row = rows[i];
        row.path = file.path;
        if (cached && file.state == CollectedFile::Cached) {
            row.labels = file.labels;
            row.resolved = true;
        } else if (file.state == CollectedFile::NotLookedUp) {
            unknown.append(row);
        }
    }
    if (!unknown.isEmpty()) {
        labelFromCache(&unknown);
        auto next = unknown.cbegin();
        for (qsizetype i = 0; i < files.size() && next != unknown.cend(); ++i) {
            if (files.at(i).state == CollectedFile::NotLookedUp)
                rows[i] = *next++;
        }
    }
    if (m_matching) {
        const int first = m_matched;
        const auto differs =
            std::find_if_not(rows.cbegin(), rows.cend(), [this](const Row& row) { return matchRow(row); });
        if (differs == rows.cend())
            return first;
        rows.erase(rows.begin(), rows.begin() + (differs - rows.cbegin()));
        stopMatching();
        insertRows(int(m_rows.size()), std::move(rows));
        return first;
    }
    finishLoading();
    const int first = int(m_rows.size());
    insertRows(first, std::move(rows));
    return first;
}

// The next collected row, compared with the one on show in its place: the same file keeps
// its row, and takes what the cache says of it where that differs.
bool TrackListModel::matchRow(const Row& fresh)
{
    while (m_matched >= m_rows.size() && m_loading)
        loadMore();
    if (m_matched >= m_rows.size())
        return false;
    Row& row = m_rows[m_matched];
    if (row.path != fresh.path || !row.name.isNull())
        return false;
    if (row.resolved != fresh.resolved || !(row.labels == fresh.labels) || !row.failure.isEmpty() ||
        row.timeouts != 0) {
        row.labels = fresh.labels;
        row.resolved = fresh.resolved;
        row.failure.clear();
        row.timeouts = 0;
        queue(Change::Update, row);
        Q_EMIT dataChanged(index(m_matched), index(m_matched));
    }
    ++m_matched;
    return true;
}

// The collected list differs from the one on show from m_matched on: the rows there go, and
// the new list is written afresh, its rows so far first.
void TrackListModel::stopMatching()
{
    if (!m_matching)
        return;
    m_matching = false;
    m_loadTimer->stop();
    m_loading = false;
    if (m_matched < m_rows.size()) {
        m_firstRows.clear();
        beginRemoveRows(QModelIndex(), m_matched, int(m_rows.size()) - 1);
        m_rows.resize(m_matched);
        endRemoveRows();
        Q_EMIT countChanged();
    }
    rewrite();
}

bool TrackListModel::canInsertAt(int index)
{
    stopMatching();
    finishLoading();
    if (index >= 0 && index <= m_rows.size())
        return true;
    qWarning() << "TrackListModel: insert at" << index << "outside 0 to" << m_rows.size();
    return false;
}

void TrackListModel::insert(int index, const QVariant& rows)
{
    if (canInsertAt(index))
        insertRows(index, makeRows(rows));
}

void TrackListModel::insert(int index, const QJSValue& rows)
{
    if (canInsertAt(index))
        insertRows(index, makeRows(rows));
}

void TrackListModel::insertRows(int index, QVector<Row> rows)
{
    if (rows.isEmpty())
        return;
    const int n = int(rows.size());
    // Keys between the neighbours, evenly spread; a list without room there is written anew.
    qint64 before = 0;
    qint64 after = 0;
    ordsAround(index, n, &before, &after);
    const qint64 step = (after - before) / (n + 1);
    noteInserted(index, rows);
    beginInsertRows(QModelIndex(), index, index + n - 1);
    for (int i = 0; i < n; ++i)
        rows[i].ord = before + step * (i + 1);
    m_rows.insert(index, n, Row());
    std::move(rows.begin(), rows.end(), m_rows.begin() + index);
    endInsertRows();
    if (step < 1)
        rewrite();
    else
        for (int i = index; i < index + n; ++i)
            queue(Change::Insert, m_rows.at(i));
    Q_EMIT countChanged();
    // In a sorted list new rows go where they were asked to, and to their places shortly.
    if (m_shownKey != TrackSorter::FolderOrder)
        labelsChanged();
}

// Keeps the look-up of first rows by path in step with rows about to go in at index, instead of
// building it anew at the next look-up: files arriving in a watched folder go into long lists
// a few hundred at a time, and each rebuild took as long as the list is.
void TrackListModel::noteInserted(int index, const QVector<Row>& rows)
{
    if (m_firstRows.isEmpty())
        return;
    const int n = int(rows.size());
    if (index < m_rows.size()) {
        for (auto it = m_firstRows.begin(); it != m_firstRows.end(); ++it) {
            if (it.value() >= index)
                it.value() += n;
        }
    }
    for (int i = 0; i < n; ++i) {
        const auto it = m_firstRows.constFind(rows.at(i).path);
        if (it == m_firstRows.constEnd() || it.value() > index + i)
            m_firstRows.insert(rows.at(i).path, index + i);
    }
}

// The keys that rows inserted at index go between. In a sorted list the neighbours shown are
// not those of the list's own order: new rows follow the row shown before them there (rows
// added at the end, the end of the list).
void TrackListModel::ordsAround(int index, int n, qint64* before, qint64* after) const
{
    const qint64 room = qint64(n + 1) * OrderGap;
    if (m_rows.isEmpty()) {
        *before = -OrderGap;
        *after = *before + room;
        return;
    }
    if (m_shownKey == TrackSorter::FolderOrder) {
        *before = index > 0 ? m_rows.at(index - 1).ord : m_rows.first().ord - room;
        *after = index < m_rows.size() ? m_rows.at(index).ord : *before + room;
        return;
    }
    const auto byOrd = [](const Row& a, const Row& b) { return a.ord < b.ord; };
    if (index >= m_rows.size()) {
        *before = std::max_element(m_rows.cbegin(), m_rows.cend(), byOrd)->ord;
        *after = *before + room;
        return;
    }
    if (index == 0) {
        *after = std::min_element(m_rows.cbegin(), m_rows.cend(), byOrd)->ord;
        *before = *after - room;
        return;
    }
    *before = m_rows.at(index - 1).ord;
    *after = std::numeric_limits<qint64>::max();
    for (const Row& row : m_rows) {
        if (row.ord > *before && row.ord < *after)
            *after = row.ord;
    }
    if (*after == std::numeric_limits<qint64>::max())
        *after = *before + room;
}

void TrackListModel::remove(int index, int count)
{
    stopMatching();
    finishLoading();
    if (count < 1 || !inRange(index) || index + count > m_rows.size()) {
        qWarning() << "TrackListModel: cannot remove" << count << "rows at" << index;
        return;
    }
    m_firstRows.clear();
    beginRemoveRows(QModelIndex(), index, index + count - 1);
    for (int i = index; i < index + count; ++i)
        queue(Change::Delete, m_rows.at(i));
    m_rows.remove(index, count);
    endRemoveRows();
    Q_EMIT countChanged();
}

void TrackListModel::move(int from, int to, int count)
{
    stopMatching();
    finishLoading();
    if (count < 1 || from < 0 || to < 0 || from + count > m_rows.size() || to + count > m_rows.size()) {
        qWarning() << "TrackListModel: cannot move" << count << "rows from" << from << "to" << to;
        return;
    }
    if (from == to)
        return;
    // Qt's move names the destination before the move; ListModel's names it after.
    m_firstRows.clear();
    beginMoveRows(QModelIndex(), from, from + count - 1, QModelIndex(), to > from ? to + count : to);
    QVector<Row> block(m_rows.begin() + from, m_rows.begin() + from + count);
    m_rows.remove(from, count);
    m_rows.insert(to, count, Row());
    std::move(block.begin(), block.end(), m_rows.begin() + to);
    endMoveRows();
    // The keys keep the list's own order, which a sorted list shows apart from.
    if (m_shownKey != TrackSorter::FolderOrder)
        return;

    // Keys between the block's new neighbours; at either end of the list, a gap's worth past it.
    const bool hasPrevious = to > 0;
    const bool hasNext = to + count < m_rows.size();
    const qint64 span = qint64(count + 1) * OrderGap;
    const qint64 before = hasPrevious ? m_rows.at(to - 1).ord : m_rows.at(to + count).ord - span;
    const qint64 after = hasNext ? m_rows.at(to + count).ord : before + span;
    const qint64 step = (after - before) / (count + 1);
    if (step < 1 || before >= after) {
        rewrite();
        return;
    }
    for (int i = 0; i < count; ++i) {
        Row& row = m_rows[to + i];
        const qint64 ord = before + step * (i + 1);
        queue(Change::Move, row, ord);
        row.ord = ord;
    }
}

void TrackListModel::clear()
{
    setRows(QVariantList());
}

void TrackListModel::startList()
{
    m_matching = false;
    // A stored list still being read back is replaced: the rest of it is left unread.
    m_loadTimer->stop();
    m_loading = false;
    m_holding = true;
    replaceRows({});
}

void TrackListModel::startCollectedList()
{
    if (m_holding && !m_matching) {
        startList();
        return;
    }
    // The collection comes in the list's own order, and is compared with it.
    arrangeOwnOrder();
    // Compared afresh from the top: rows relabelled so far are still the saved list's.
    m_matching = true;
    m_matched = 0;
    m_holding = true;
    m_pruning = false;
}

void TrackListModel::abandonList()
{
    if (!m_matching)
        return;
    m_matching = false;
    m_holding = false;
    sortSoon();
}

void TrackListModel::commitList()
{
    if (!m_holding)
        return;
    if (m_matching) {
        while (m_matched >= m_rows.size() && m_loading)
            loadMore();
        if (m_matched < m_rows.size())
            stopMatching();
    }
    m_holding = false;
    if (m_matching) {
        // The same list came again: the saved one stays, and is the one that was asked for.
        m_matching = false;
        if (isOpen()) {
            Change done;
            done.kind = Change::Expect;
            done.generation = m_generation;
            m_pending.append(done);
            scheduleWrite();
        }
    } else {
        queue(Change::Commit, Row());
    }
    // A collection found nothing (a drive not mounted, say): the cache is kept for its return.
    m_pruning = !m_rows.isEmpty();
    m_pruneAfter.clear();
    if (m_pruning)
        m_pruneTimer->start();
    if (m_retryDue)
        m_retryTimer->start();
    sortSoon();
}

void TrackListModel::expectList()
{
    if (!isOpen())
        return;
    writeCache();
    // Every list committed from now on has a later generation than any queued so far.
    Change expect;
    expect.kind = Change::Expect;
    expect.generation = qMax(m_generation, m_database->generation()) + 1;
    m_pending.append(expect);
    scheduleWrite();
}

bool TrackListModel::listUnfinished() const
{
    return isOpen() && m_database->listUnfinished();
}

void TrackListModel::setRows(const QVariantList& rows)
{
    m_matching = false;
    finishLoading();
    m_holding = false;
    replaceRows(makeRows(QVariant(rows)));
}

void TrackListModel::setRows(const QJSValue& rows)
{
    m_matching = false;
    finishLoading();
    m_holding = false;
    replaceRows(makeRows(rows));
}

void TrackListModel::replaceRows(QVector<Row> made)
{
    // The cache is pruned against the collected list; another list says nothing about it.
    m_pruning = false;
    const bool changedCount = made.size() != m_rows.size();
    m_firstRows.clear();
    beginResetModel();
    m_rows = std::move(made);
    // Rows given whole come in their own order.
    m_shownKey = TrackSorter::FolderOrder;
    endResetModel();
    rewrite();
    if (changedCount)
        Q_EMIT countChanged();
    sortSoon();
}

QVariantList TrackListModel::rows() const
{
    // A list still coming in is read whole first.
    const_cast<TrackListModel*>(this)->finishLoading();
    QVariantList result;
    result.reserve(m_rows.size());
    for (const Row& row : m_rows) {
        result.append(QVariantMap{{PathKey, row.path},
                                  {NameKey, nameOf(row)},
                                  {TitleKey, value(row, TitleRole)},
                                  {ArtistKey, value(row, ArtistRole)},
                                  {AlbumKey, value(row, AlbumRole)},
                                  {TrackNumberKey, row.labels.track},
                                  {ResolvedKey, row.resolved},
                                  {FailureKey, value(row, FailureRole)},
                                  {DurationKey, row.labels.duration}});
    }
    return result;
}

int TrackListModel::indexOfPath(const QString& path) const
{
    const_cast<TrackListModel*>(this)->finishLoading();
    // Built when first needed after the rows moved: searches ask for every hit.
    if (m_firstRows.isEmpty() && !m_rows.isEmpty()) {
        m_firstRows.reserve(m_rows.size());
        for (int i = int(m_rows.size()) - 1; i >= 0; --i)
            m_firstRows.insert(m_rows.at(i).path, i);
    }
    return m_firstRows.value(path, -1);
}

int TrackListModel::indexUnder(const QStringList& folders) const
{
    const_cast<TrackListModel*>(this)->finishLoading();
    QStringList prefixes;
    for (const QString& folder : folders) {
        if (folder.startsWith(QLatin1Char('/')))
            prefixes.append(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        for (const QString& prefix : std::as_const(prefixes)) {
            if (m_rows.at(i).path.startsWith(prefix))
                return i;
        }
    }
    return -1;
}

QVariantList TrackListModel::findRows(const QString& text, int limit) const
{
    QVariantList found;
    const QStringList words = folded(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList clean;
    for (const QString& word : words) {
        const QString trimmed = word.simplified();
        clean.append(trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    if (clean.isEmpty())
        return found;
    for (int i = 0; i < m_rows.size() && found.size() < limit; ++i) {
        const Row& row = m_rows.at(i);
        const QString fields[] = {folded(row.labels.title), folded(row.labels.artist),
                                  folded(row.labels.album), folded(nameOf(row))};
        const bool all = std::all_of(clean.begin(), clean.end(), [&fields](const QString& word) {
            return std::any_of(std::begin(fields), std::end(fields),
                               [&word](const QString& field) { return field.contains(word); });
        });
        if (all)
            found.append(i);
    }
    return found;
}

QVariantList TrackListModel::resolverBatch() const
{
    return resolverBatch(0, -1);
}

QVariantList TrackListModel::resolverBatch(int first, int count) const
{
    // Rows asked for beyond those read back are read first; rows that are in need no more (a
    // collected list compared with a stored one that is still coming back).
    if (count < 0 || first + count > m_rows.size())
        const_cast<TrackListModel*>(this)->finishLoading();
    QVariantList batch;
    const int size = int(m_rows.size());
    if (first < 0 || first > size)
        return batch;
    const auto begin = m_rows.begin() + first;
    const auto end = count < 0 || count > size - first ? m_rows.end() : begin + count;
    if (std::all_of(begin, end, [](const Row& row) { return row.resolved; }))
        return batch;
    batch.reserve(int(end - begin));
    // The resolver reads a file's path and type and passes over the rest: a labelled row is one
    // shared placeholder, and a long list is handed over without a map of three for each row.
    const QString file = QStringLiteral("file");
    const QVariant placeholder = QVariantMap{{TypeKey, QStringLiteral("resolved")}};
    for (auto it = begin; it != end; ++it)
        batch.append(it->resolved ? placeholder
                                  : QVariant(QVariantMap{{PathKey, it->path}, {TypeKey, file}}));
    return batch;
}

bool TrackListModel::enqueueUnresolved(QObject* resolver, int first, int count) const
{
    const QVariantList batch = resolverBatch(first, count);
    if (!resolver || batch.isEmpty())
        return false;
    m_resolver = qobject_cast<TrackMetaDataResolver*>(resolver);
    // The resolver's own enqueue(QVariantList), or a stand-in's script function.
    if (resolver->metaObject()->indexOfMethod("enqueue(QVariantList)") >= 0)
        return QMetaObject::invokeMethod(resolver, "enqueue", Q_ARG(QVariantList, batch));
    return QMetaObject::invokeMethod(resolver, "enqueue", Q_ARG(QVariant, QVariant(batch)));
}

void TrackListModel::setLabels(int index, const QVariant& meta_data)
{
    if (!inRange(index))
        return;
    const QVariantMap meta = meta_data.toMap();
    Row& row = m_rows[index];
    row.labels.title = meta.value(TitleKey).toString();
    row.labels.artist = meta.value(ArtistKey).toString();
    row.labels.album = meta.value(AlbumKey).toString();
    row.labels.track = qMax(0, meta.value(TrackKey).toInt());
    row.labels.duration = qMax(0, meta.value(DurationKey).toInt());
    row.resolved = true;
    // Asked while the resolver emits its report; a stand-in resolver only gives definite ones.
    const bool timedOut = !meta_data.isValid() && m_resolver && m_resolver->lastReportTimedOut();
    if (timedOut) {
        row.timeouts = quint8(qMin(row.timeouts + 1, 2));
        m_retryDue = m_retryDue || row.timeouts == 1;
    } else {
        row.timeouts = 0;
        cacheLabels(row);
    }
    // Reports come one by one while a list is labelled: they are written together.
    queue(Change::Update, row, 0, LabelWriteMilliseconds);
    if (m_retryDue)
        m_retryTimer->start();
    Q_EMIT dataChanged(this->index(index), this->index(index),
                       {TitleRole, ArtistRole, AlbumRole, TrackNumberRole, ResolvedRole, DurationRole});
    labelsChanged();
}

void TrackListModel::learnDuration(const QString& path, qint64 ms)
{
    const int index = indexOfPath(path);
    if (index < 0 || ms <= 0 || ms > std::numeric_limits<int>::max())
        return;
    Row& row = m_rows[index];
    if (qAbs(row.labels.duration - ms) < DurationTolerance)
        return;
    row.labels.duration = int(ms);
    queue(Change::Update, row, 0, LabelWriteMilliseconds);
    cacheDuration(row);
    Q_EMIT dataChanged(this->index(index), this->index(index), {DurationRole});
    labelsChanged();
}

// Puts a learnt length into the tag cache beside the labels read from the file, where the
// file is still the one cached (a file changed since has its tags read again first).
void TrackListModel::cacheDuration(const Row& row)
{
    FileStamp stamp;
    LibraryDatabase::Labels labels;
    if (!isOpen() || hasScheme(row.path) || !fileStamp(row.path, &stamp) ||
        !m_database->lookup(row.path, stamp.size, stamp.mtime, stamp.ctime, &labels))
        return;
    labels.duration = row.labels.duration;
    Change cache;
    cache.kind = Change::CacheTags;
    cache.row.path = row.path;
    cache.row.labels = labels;
    cache.size = stamp.size;
    cache.mtime = stamp.mtime;
    cache.ctime = stamp.ctime;
    m_pending.append(cache);
    scheduleWrite(LabelWriteMilliseconds);
}

void TrackListModel::setLoudness(int index, int state)
{
    if (!inRange(index) || m_rows.at(index).loudness == state)
        return;
    m_rows[index].loudness = qint8(state);
    Q_EMIT dataChanged(this->index(index), this->index(index), {LoudnessRole});
}

void TrackListModel::cacheLabels(const Row& row)
{
    FileStamp stamp;
    if (!isOpen() || hasScheme(row.path) || !fileStamp(row.path, &stamp))
        return;
    Change cache;
    cache.kind = Change::CacheTags;
    cache.row.path = row.path;
    cache.row.labels = row.labels;
    cache.size = stamp.size;
    cache.mtime = stamp.mtime;
    cache.ctime = stamp.ctime;
    m_pending.append(cache);
    scheduleWrite(LabelWriteMilliseconds);
}

// Once the resolver has nothing else to do and no list is coming in, the rows whose reading
// timed out once are handed to it again, numbered as the rows are, so that its reports find
// them as any other. A second time-out leaves them for the next start or reload.
void TrackListModel::retryTimedOut()
{
    if (!m_retryDue || m_holding || m_loading || !m_resolver || !m_resolver->isIdle())
        return;
    m_retryDue = false;
    int last = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).timeouts == 1)
            last = i;
    }
    if (last < 0)
        return;
    QVariantList batch;
    batch.reserve(last + 1);
    const QString file = QStringLiteral("file");
    const QVariant placeholder = QVariantMap{{TypeKey, QStringLiteral("resolved")}};
    for (int i = 0; i <= last; ++i) {
        const Row& row = m_rows.at(i);
        batch.append(row.timeouts == 1 ? QVariant(QVariantMap{{PathKey, row.path}, {TypeKey, file}})
                                       : placeholder);
    }
    m_resolver->enqueue(batch);
}

// One step of dropping what the cache holds for files that the list no longer holds.
void TrackListModel::pruneCacheStep()
{
    if (!m_pruning || !isOpen())
        return;
    const QStringList cached = m_database->cachedPaths(m_pruneAfter, WriteStep);
    QStringList gone;
    for (const QString& path : cached) {
        if (indexOfPath(path) < 0)
            gone.append(path);
    }
    if (!m_database->dropCached(gone))
        qWarning() << "library database: the cached tags of" << gone.size() << "files were not dropped";
    if (cached.size() < WriteStep) {
        m_pruning = false;
        return;
    }
    m_pruneAfter = cached.last();
    m_pruneTimer->start();
}

int TrackListModel::renameFiles(const QString& from, const QString& to)
{
    finishLoading();
    const QString prefix = from + QLatin1Char('/');
    int changed = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (row.path != from && !row.path.startsWith(prefix))
            continue;
        row.path = to + row.path.mid(from.size());
        row.name = QString();
        // The same key: the stored row is replaced by the renamed one.
        queue(Change::Insert, row);
        Q_EMIT dataChanged(index(i), index(i), {PathRole, NameRole});
        ++changed;
    }
    if (changed > 0) {
        m_firstRows.clear();
        labelsChanged();
    }
    if (isOpen()) {
        writeCache();
        FileStamp stamp;
        fileStamp(to, &stamp);
        if (!m_database->moveCached(from, to, stamp.size, stamp.mtime, stamp.ctime))
            qWarning() << "library database: the cached tags of" << from << "were not moved to" << to;
    }
    return changed;
}

// ---- sorting ------------------------------------------------------------------------------

int TrackListModel::sortKey() const
{
    return m_sortKey;
}

void TrackListModel::setSortKey(int key)
{
    if (!TrackSorter::isValid(key)) {
        qWarning() << "TrackListModel: no order" << key << "to sort by";
        return;
    }
    if (m_sortKey == key)
        return;
    m_sortKey = key;
    Q_EMIT sortKeyChanged();
    // Asked for by the user: a short list is in order before this returns.
    m_sortTimer->stop();
    startSort();
}

bool TrackListModel::sorting() const
{
    return m_sorting;
}

bool TrackListModel::keepsFoldersTogether() const
{
    return TrackSorter::keepsFoldersTogether(TrackSorter::Key(m_shownKey));
}

void TrackListModel::setSortingState()
{
    const bool due = m_sortKey != m_shownKey || m_sortStale;
    if (m_sorting == due)
        return;
    m_sorting = due;
    Q_EMIT sortingChanged();
}

void TrackListModel::rowsRearranged()
{
    ++m_layoutRevision;
}

// Rows of a sorted list were labelled, renamed or added: they find their places together, once
// the changes settle (a second after the last), or a few seconds after the first at the latest,
// so that rows do not jump about while a list is labelled.
void TrackListModel::labelsChanged()
{
    if (m_sortKey == TrackSorter::FolderOrder && m_shownKey == TrackSorter::FolderOrder)
        return;
    if (!m_sortStale)
        m_staleSince.start();
    m_sortStale = true;
    const qint64 left = qint64(ResortLatestMilliseconds) - m_staleSince.elapsed();
    sortSoon(int(std::clamp<qint64>(left, 0, ResortMilliseconds)));
}

void TrackListModel::sortSoon(int delay_ms)
{
    setSortingState();
    if (!m_sorting)
        return;
    if (!m_sortTimer->isActive() || m_sortTimer->remainingTime() > delay_ms)
        m_sortTimer->start(delay_ms);
}

// The rows' keys in the order shown.
QVector<qint64> TrackListModel::ordsInOwnOrder() const
{
    QVector<qint64> ords;
    ords.reserve(m_rows.size());
    for (const Row& row : m_rows)
        ords.append(row.ord);
    return ords;
}

void TrackListModel::startSort()
{
    setSortingState();
    // A list being collected or read back is sorted once it is all in.
    if (!m_sorting || m_holding || m_loading)
        return;
    if (m_sortKey == TrackSorter::FolderOrder) {
        m_sortStale = false;
        arrangeOwnOrder();
        return;
    }
    const auto key = TrackSorter::Key(m_sortKey);
    m_sortStale = false;
    const quint64 request = ++m_sortRequest;
    m_sortRevision = m_layoutRevision;
    auto job = std::make_shared<SortJob>();
    job->items.reserve(m_rows.size());
    if (m_rows.size() < SortInBackgroundFrom) {
        copySortItems(job.get(), int(m_rows.size()));
        takeOrder(request, key, TrackSorter::order(job->items, key));
        return;
    }
    copySortStep(job, request, key);
}

TrackSorter::Item TrackListModel::sortItem(const Row& row) const
{
    TrackSorter::Item item;
    item.ord = row.ord;
    item.title = row.labels.title.trimmed().isEmpty() ? nameOf(row) : row.labels.title;
    item.artist = row.labels.artist;
    item.album = row.labels.album;
    item.path = row.path;
    item.track = row.labels.track;
    item.duration = row.labels.duration;
    return item;
}

void TrackListModel::copySortItems(SortJob* job, int count) const
{
    const int end = qMin(int(m_rows.size()), int(job->items.size()) + count);
    for (int row = int(job->items.size()); row < end; ++row)
        job->items.append(sortItem(m_rows.at(row)));
}

// What a long list is sorted by is copied a step per turn of the event loop, then sorted on a
// worker: making the collation's keys takes far longer than a turn.
void TrackListModel::copySortStep(const std::shared_ptr<SortJob>& job, quint64 request, int key)
{
    if (request != m_sortRequest)
        return;
    if (m_sortRevision != m_layoutRevision || m_holding || m_loading) {
        m_sortStale = true;
        sortSoon();
        return;
    }
    copySortItems(job.get(), SortCopyStep);
    if (job->items.size() < m_rows.size()) {
        QTimer::singleShot(0, this, [this, job, request, key] { copySortStep(job, request, key); });
        return;
    }
    QThread* worker = QThread::create([job, key] {
        job->order = TrackSorter::order(job->items, TrackSorter::Key(key));
        // Let go here, not on the main thread.
        job->items = QVector<TrackSorter::Item>();
    });
    worker->setParent(this);
    connect(worker, &QThread::finished, this, [this, worker, job, request, key] {
        worker->deleteLater();
        takeOrder(request, key, job->order);
    });
    worker->start(QThread::LowPriority);
}

// A sort came back: it is put in place when it is the last one asked for and the rows are
// where they were when it was asked; otherwise it is asked for afresh.
void TrackListModel::takeOrder(quint64 request, int key, const QVector<int>& order)
{
    if (request != m_sortRequest || key != m_sortKey)
        return;
    if (m_sortRevision != m_layoutRevision || m_holding || m_loading || order.size() != m_rows.size()) {
        m_sortStale = true;
        sortSoon();
        return;
    }
    arrange(order, key);
}

void TrackListModel::arrangeOwnOrder()
{
    if (m_shownKey == TrackSorter::FolderOrder)
        return;
    QVector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return m_rows.at(a).ord < m_rows.at(b).ord; });
    arrange(order, TrackSorter::FolderOrder);
}

// Puts the rows in the order given (order[new] is the old place) as one change of layout.
void TrackListModel::arrange(const QVector<int>& order, int key)
{
    const int n = int(m_rows.size());
    QList<int> newRows(n);
    for (int place = 0; place < n; ++place)
        newRows[order.at(place)] = place;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // In place, a cycle of the permutation at a time: a second list of 100,000 rows would be
    // megabytes of fresh pages to touch.
    std::vector<bool> placed(size_t(n), false);
    Row* rows = m_rows.data();
    for (int start = 0; start < n; ++start) {
        if (placed[size_t(start)])
            continue;
        Row held = std::move(rows[start]);
        int place = start;
        while (order.at(place) != start) {
            rows[place] = std::move(rows[order.at(place)]);
            placed[size_t(place)] = true;
            place = order.at(place);
        }
        rows[place] = std::move(held);
        placed[size_t(place)] = true;
    }
    m_firstRows.clear();
    m_shownKey = key;
    ++m_layoutRevision;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from)
        to.append(index.isValid() ? this->index(newRows.at(index.row())) : QModelIndex());
    changePersistentIndexList(from, to);
    Q_EMIT reordered(newRows);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    setSortingState();
}

#include "tracklistmodel.moc"
