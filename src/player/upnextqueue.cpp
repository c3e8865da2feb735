/*
 * Holds the queue as a list of paths and shows it as a flat Qt list model, looking up labels in
 * the track list model each time they are read. Edits change the paths between the matching begin
 * and end calls, then go through changedByUser(), which saves the whole queue and signals.
 * restore() runs the other way, from the stored queue to this one, and signals without saving.
 * With no model set, entries fall back to file names and edits are not saved.
 */
#include "player/upnextqueue.h"

#include "player/tracklistmodel.h"

#include <QDebug>

UpNextQueue::UpNextQueue(QObject* parent) : QAbstractListModel(parent) {}

int UpNextQueue::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_paths.size());
}

QVariant UpNextQueue::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_paths.size())
        return {};
    const QString& path = m_paths.at(index.row());
    // This is -1 without a model too, so row >= 0 below also proves that m_model can be used.
    const int row = rowAt(index.row());
    switch (role) {
    case PathRole:
        return path;
    case RowRole:
        return row;
    case TitleRole: {
        const QString title =
            row >= 0 ? m_model->valueAt(row, QStringLiteral("title")).toString() : QString();
        if (!title.trimmed().isEmpty())
            return title;
        // A path the list does not hold shows its last part: "/music/a.mp3" gives "a.mp3".
        return row >= 0 ? m_model->valueAt(row, QStringLiteral("name")).toString()
                        : path.section(QLatin1Char('/'), -1);
    }
    case ArtistRole:
        return row >= 0 ? m_model->valueAt(row, QStringLiteral("artist")) : QVariant(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> UpNextQueue::roleNames() const
{
    return {{PathRole, "path"}, {TitleRole, "title"}, {ArtistRole, "artist"}, {RowRole, "row"}};
}

TrackListModel* UpNextQueue::model() const
{
    return m_model;
}

void UpNextQueue::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    // Otherwise the former model's changes would go on relabelling entries that no longer read
    // from it.
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    // The entries show their rows' labels, which come and change while the list is read.
    if (m_model) {
        connect(m_model, &QAbstractItemModel::dataChanged, this, &UpNextQueue::relabel);
        connect(m_model, &QAbstractItemModel::modelReset, this, &UpNextQueue::relabel);
        connect(m_model, &QAbstractItemModel::rowsInserted, this, &UpNextQueue::relabel);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &UpNextQueue::relabel);
        connect(m_model, &QAbstractItemModel::rowsMoved, this, &UpNextQueue::relabel);
    }
    relabel();
}

int UpNextQueue::count() const
{
    return int(m_paths.size());
}

QStringList UpNextQueue::paths() const
{
    return m_paths;
}

QString UpNextQueue::pathAt(int index) const
{
    return index >= 0 && index < m_paths.size() ? m_paths.at(index) : QString();
}

int UpNextQueue::rowAt(int index) const
{
    if (!m_model || index < 0 || index >= m_paths.size())
        return -1;
    return m_model->indexOfPath(m_paths.at(index));
}

QStringList UpNextQueue::pathsOf(const QList<int>& rows) const
{
    QStringList paths;
    if (!m_model)
        return paths;
    // Rows without a path are dropped, so the result may be shorter than rows, or empty.
    for (int row : rows) {
        const QString path = m_model->pathAt(row);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void UpNextQueue::playNext(const QList<int>& rows)
{
    insertPaths(0, pathsOf(rows));
}

void UpNextQueue::add(const QList<int>& rows)
{
    insertPaths(count(), pathsOf(rows));
}

void UpNextQueue::insertPaths(int at, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // The last row is inclusive: three paths put in at 2 are announced as rows 2 to 4.
    beginInsertRows(QModelIndex(), at, at + int(paths.size()) - 1);
    // Stepping by i keeps the order given; inserting each one at the same place would reverse it.
    for (qsizetype i = 0; i < paths.size(); ++i)
        m_paths.insert(at + i, paths.at(i));
    endInsertRows();
    changedByUser();
}

bool UpNextQueue::move(int from, int to)
{
    const int n = count();
    if (from < 0 || from >= n || to < 0 || to >= n) {
        qInfo() << "up next: no entry to move from" << from << "to" << to << "of" << n;
        return false;
    }
    if (from == to)
        return true;
    // Qt wants the row to insert before, counted while the entry is still in its old place. Moving
    // 1 to 2 therefore passes 3, as passing 2 would mean no move and be refused; moving 2 to 1
    // passes 1.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_paths.move(from, to);
    endMoveRows();
    changedByUser();
    return true;
}

void UpNextQueue::remove(int index)
{
    if (index < 0 || index >= count())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_paths.removeAt(index);
    endRemoveRows();
    changedByUser();
}

void UpNextQueue::clear()
{
    if (m_paths.isEmpty())
        return;
    beginResetModel();
    m_paths.clear();
    endResetModel();
    changedByUser();
}

void UpNextQueue::takeFirst(int count)
{
    // A count beyond the end empties the queue; zero or less neither saves nor signals.
    const int n = std::min(count, this->count());
    if (n <= 0)
        return;
    beginRemoveRows(QModelIndex(), 0, n - 1);
    m_paths.remove(0, n);
    endRemoveRows();
    changedByUser();
}

void UpNextQueue::restore()
{
    if (!m_model)
        return;
    beginResetModel();
    m_paths = m_model->storedUpNext();
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT changed();
}

// Kept at once: the queue is short, and a kill must not take back what was queued.
void UpNextQueue::changedByUser()
{
    // Saved before the signals, so that listeners run with the stored queue already up to date.
    if (m_model)
        m_model->saveUpNext(m_paths);
    Q_EMIT countChanged();
    Q_EMIT changed();
}

void UpNextQueue::relabel()
{
    // An empty queue has no first or last index to announce. No roles are named, which tells views
    // that any of them may have changed.
    if (!m_paths.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1));
}
