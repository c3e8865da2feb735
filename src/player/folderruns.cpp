/*
 * Finds where a track list passes from one folder to the next and sums up the rows from such a
 * point on. Nothing about runs is cached: answers are worked out from the model's rows at the time
 * of the call, and two counters tell callers when to ask again. Changes of rows or paths raise the
 * layout counter at once, while other data changes go through a timer and raise the label counter
 * once they have settled. With no model set, no row starts a run and run() gives an empty map.
 */
#include "player/folderruns.h"

#include "player/foldercovers.h"
#include "player/tracklistmodel.h"

#include <QTimer>

FolderRuns::FolderRuns(QObject* parent)
    : QObject(parent), m_labelTimer(new QTimer(this)), m_covers(new FolderCovers(this))
{
    m_labelTimer->setSingleShot(true);
    m_labelTimer->setInterval(SettleMilliseconds);
    connect(m_labelTimer, &QTimer::timeout, this, [this] {
        ++m_labelRevision;
        Q_EMIT labelRevisionChanged();
    });
}

TrackListModel* FolderRuns::model() const
{
    return m_model;
}

void FolderRuns::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    // The old model's connections must go first, or its changes would go on raising the counters.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &FolderRuns::bumpLayout);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &FolderRuns::bumpLayout);
        connect(model, &QAbstractItemModel::rowsMoved, this, &FolderRuns::bumpLayout);
        connect(model, &QAbstractItemModel::modelReset, this, &FolderRuns::bumpLayout);
        connect(model, &QAbstractItemModel::layoutChanged, this, &FolderRuns::bumpLayout);
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    // An empty role list means that anything may have changed, so it counts as a
                    // path change. Other roles restart the timer, so a stream of label changes
                    // raises the counter once, SettleMilliseconds after the last of them.
                    if (roles.isEmpty() || roles.contains(TrackListModel::PathRole))
                        bumpLayout();
                    else
                        m_labelTimer->start();
                });
    }
    Q_EMIT modelChanged();
    bumpLayout();
}

int FolderRuns::layoutRevision() const
{
    return m_layoutRevision;
}

int FolderRuns::labelRevision() const
{
    return m_labelRevision;
}

FolderCovers* FolderRuns::covers() const
{
    return m_covers;
}

QString FolderRuns::folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

bool FolderRuns::startsHeader(int row) const
{
    return m_model && m_model->keepsFoldersTogether() && startsRun(row);
}

bool FolderRuns::startsRun(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return false;
    if (row == 0)
        return true;
    // Compared as prefixes: no string is made for either folder.
    const QString here = pathAt(row);
    const QString before = pathAt(row - 1);
    const qsizetype slash = here.lastIndexOf(QLatin1Char('/'));
    // Both tests are needed: "/a/b/x/d.mp3" begins with "/a/b/" too, but its last slash stands at
    // 6 and not at 4.
    return before.lastIndexOf(QLatin1Char('/')) != slash ||
           !before.startsWith(QStringView(here).left(slash + 1));
}

QVariantMap FolderRuns::run(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return QVariantMap();
    const QString folder = folderOf(pathAt(row));
    const int rows = m_model->rowCount();
    QString artist;
    QString album;
    bool sameArtist = true;
    bool sameAlbum = true;
    qint64 duration = 0;
    int end = row;
    // In a run longer than WalkLimit, count and duration cover just the rows walked.
    for (; end < rows && end - row < WalkLimit; ++end) {
        if (end > row && folderOf(pathAt(end)) != folder)
            break;
        const QModelIndex index = m_model->index(end);
        const QString rowArtist = m_model->data(index, TrackListModel::ArtistRole).toString();
        const QString rowAlbum = m_model->data(index, TrackListModel::AlbumRole).toString();
        if (end == row) {
            artist = rowArtist;
            album = rowAlbum;
        }
        sameArtist = sameArtist && rowArtist == artist;
        sameAlbum = sameAlbum && rowAlbum == album;
        duration += m_model->data(index, TrackListModel::DurationRole).toLongLong();
    }
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    // For the folder "/" nothing follows the slash, so the folder itself serves as its name.
    const QString name = folder.mid(slash + 1);
    return {{QStringLiteral("folder"), folder},
            {QStringLiteral("name"), name.isEmpty() ? folder : name},
            {QStringLiteral("first"), row},
            {QStringLiteral("count"), end - row},
            {QStringLiteral("duration"), double(duration)},
            {QStringLiteral("artist"), sameArtist ? artist : QString()},
            {QStringLiteral("album"), sameAlbum ? album : QString()}};
}

void FolderRuns::bumpLayout()
{
    ++m_layoutRevision;
    Q_EMIT layoutRevisionChanged();
}

QString FolderRuns::pathAt(int row) const
{
    // Does not check m_model; startsRun() and run() do so before they call it.
    return m_model->pathAt(row);
}
