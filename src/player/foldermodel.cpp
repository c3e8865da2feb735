/*
 * Lists one folder level as rows for a view and counts for them the matching tracks of the list.
 * Control runs from open() to list(), which shows the roots at once or sends a job to a one-thread
 * pool; its results return as queued calls to takeListing(), takeCovers() or takeGone(). A
 * generation number ties a result to its request, so late ones are dropped. setEntries() replaces
 * the rows, while recount() and the cover methods change them in place. The worker touches no
 * rows: it uses captured copies and the atomic m_latest.
 */
#include "player/foldermodel.h"

#include "player/foldercovers.h"
#include "player/tracklistmodel.h"

#include <QDebug>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QUrl>

namespace {

// A path directly below the top gives "/" rather than an empty string: "/music" has its slash at
// 0, while "/music/jazz" is cut at 6 to "/music". The empty string is kept free for the level of
// the chosen folders.
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastSegment(const QString& path)
{
    // For "/" nothing follows the slash, so the path itself serves as the name and the row or
    // crumb is not blank.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}

// "/" stays as it is; "/music/" becomes "/music".
QString withoutTrailingSlash(const QString& path)
{
    // The stop at one character keeps "/" from becoming "", which open() would take for the chosen
    // folders.
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// Comparing with the closing slash keeps "/music" from matching "/music2/a.flac". The folder "/"
// already ends in one and must not become "//".
QString prefixOf(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

FolderModel::FolderModel(QObject* parent)
    : QAbstractListModel(parent), m_covers(new FolderCovers(this)), m_watcher(new QFileSystemWatcher(this)),
      m_recountTimer(new QTimer(this)), m_relistTimer(new QTimer(this))
{
    // With one thread the listings run one after another, so a new one waits until the job before
    // it ends or notices that m_latest has moved on.
    m_pool.setMaxThreadCount(1);
    m_recountTimer->setSingleShot(true);
    m_recountTimer->setInterval(SettleMilliseconds);
    connect(m_recountTimer, &QTimer::timeout, this, &FolderModel::recount);
    m_relistTimer->setSingleShot(true);
    m_relistTimer->setInterval(SettleMilliseconds);
    connect(m_relistTimer, &QTimer::timeout, this, &FolderModel::list);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderModel::onFolderChanged);
    connect(m_covers, &FolderCovers::revisionChanged, this, &FolderModel::takeRootCovers);
}

FolderModel::~FolderModel()
{
    // Generations count up from 1, so -1 matches none and a running job quits at its next folder.
    // Jobs not yet begun are dropped, and the wait is needed because a running job still uses this
    // object.
    m_latest.storeRelaxed(-1);
    m_pool.clear();
    m_pool.waitForDone();
}

int FolderModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant FolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return QVariant();
    const Entry& entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
        return entry.name;
    case PathRole:
        return entry.path;
    case IsFolderRole:
        return entry.isFolder;
    case CoverRole:
        return entry.cover;
    case TrackCountRole:
        return entry.trackCount;
    case DurationRole:
        // A double is the number type of JavaScript and holds whole milliseconds exactly up to
        // 2^53.
        return double(entry.duration);
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> FolderModel::roleNames() const
{
    return {{NameRole, "name"},
            {PathRole, "path"},
            {IsFolderRole, "isFolder"},
            {CoverRole, "cover"},
            {TrackCountRole, "trackCount"},
            {DurationRole, "duration"}};
}

TrackListModel* FolderModel::tracks() const
{
    return m_tracks;
}

// The lambdas are connected with m_recountTimer as their context object, so the disconnect can
// name it as receiver and take away just these connections. The pointer is a QPointer and turns
// null by itself when the list is destroyed.
void FolderModel::setTracks(TrackListModel* tracks)
{
    if (m_tracks == tracks)
        return;
    if (m_tracks)
        disconnect(m_tracks, nullptr, m_recountTimer, nullptr);
    m_tracks = tracks;
    if (tracks) {
        // Starting a running timer begins its interval anew, so a burst of row signals ends in one
        // recount() after 300 ms of quiet.
        auto later = [this] { m_recountTimer->start(); };
        connect(tracks, &QAbstractItemModel::rowsInserted, m_recountTimer, later);
        connect(tracks, &QAbstractItemModel::rowsRemoved, m_recountTimer, later);
        connect(tracks, &QAbstractItemModel::rowsMoved, m_recountTimer, later);
        connect(tracks, &QAbstractItemModel::modelReset, m_recountTimer, later);
        connect(tracks, &QAbstractItemModel::dataChanged, m_recountTimer,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    // An empty role list means that anything may have changed. Other roles, such
                    // as a title, affect neither counts nor lengths and cost no recount.
                    if (roles.isEmpty() || roles.contains(TrackListModel::DurationRole) ||
                        roles.contains(TrackListModel::PathRole))
                        m_recountTimer->start();
                });
    }
    recount();
    Q_EMIT tracksChanged();
}

QStringList FolderModel::roots() const
{
    return m_roots;
}

void FolderModel::setRoots(const QStringList& roots)
{
    QStringList cleaned;
    for (const QString& root : roots)
        cleaned.append(withoutTrailingSlash(root));
    // The comparison uses the cleaned paths, so "/music/" in place of "/music" is no change.
    if (m_roots == cleaned)
        return;
    m_roots = cleaned;
    Q_EMIT rootsChanged();
    // A folder no longer under a chosen one is not shown any more.
    if (m_folder.isEmpty() || rootOf(m_folder).isEmpty())
        open(QString());
    else
        Q_EMIT folderChanged(); // the path bar starts elsewhere
}

QStringList FolderModel::endings() const
{
    return m_endings;
}

void FolderModel::setEndings(const QStringList& endings)
{
    if (m_endings == endings)
        return;
    m_endings = endings;
    Q_EMIT endingsChanged();
    // The chosen folders do not depend on the endings. A folder opened later gets the new ones
    // through list().
    if (!m_folder.isEmpty())
        list();
}

QString FolderModel::folder() const
{
    return m_folder;
}

QVariantList FolderModel::crumbs() const
{
    // With the root "/music" and the folder "/music/jazz/live" the crumbs are music, jazz and
    // live, with the paths "/music", "/music/jazz" and "/music/jazz/live". Without a matching root
    // they start at the first segment below "/".
    QVariantList result;
    if (m_folder.isEmpty())
        return result;
    const QString root = rootOf(m_folder);
    QString path = root.isEmpty() ? QString() : root;
    if (!root.isEmpty())
        result.append(
            QVariantMap{{QStringLiteral("name"), lastSegment(root)}, {QStringLiteral("path"), root}});
    const QStringList below = m_folder.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& segment : below) {
        path = prefixOf(path.isEmpty() ? QStringLiteral("/") : path) + segment;
        result.append(QVariantMap{{QStringLiteral("name"), segment}, {QStringLiteral("path"), path}});
    }
    return result;
}

bool FolderModel::loading() const
{
    return m_loading;
}

int FolderModel::count() const
{
    return int(m_entries.size());
}

FolderCovers* FolderModel::covers() const
{
    return m_covers;
}

// Opening the folder already open lists it again but keeps its rows on show, since only a move
// empties them. The new path must be in m_folder before setEntries() and list(), because both
// choose their way by it.
void FolderModel::open(const QString& folder)
{
    const QString target = folder.isEmpty() ? QString() : withoutTrailingSlash(folder);
    if (!m_folder.isEmpty())
        m_watcher->removePath(m_folder);
    // A pending relist was meant for the folder being left, and list() below runs at once anyway.
    // The watch removed above is set again by takeListing() when the listing is in.
    m_relistTimer->stop();
    const bool moved = target != m_folder;
    m_folder = target;
    if (moved) {
        // The folder left is not shown while the next one is listed.
        setEntries(QVector<Entry>());
        Q_EMIT folderChanged();
    }
    list();
}

bool FolderModel::up()
{
    if (m_folder.isEmpty())
        return false;
    // A chosen folder leads to the top level even when its parent lies inside another chosen
    // folder; elsewhere the step goes to the parent on disk.
    open(m_roots.contains(m_folder) || m_folder == QLatin1String("/") ? QString() : parentOf(m_folder));
    return true;
}

void FolderModel::reload()
{
    // The cache is cleared before list(), since showRoots() reads its pictures from there.
    m_covers->clear();
    list();
}

QList<int> FolderModel::rowsUnder(const QString& folder) const
{
    QList<int> rows;
    if (!m_tracks || folder.isEmpty())
        return rows;
    // Tracks at any depth below the folder match, not just those directly in it.
    const QString prefix = prefixOf(withoutTrailingSlash(folder));
    const int count = m_tracks->rowCount();
    for (int row = 0; row < count; ++row)
        if (m_tracks->pathAt(row).startsWith(prefix))
            rows.append(row);
    return rows;
}

QVariantMap FolderModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= m_entries.size())
        return map;
    // The keys come from roleNames(), so a role added there and in data() appears here without
    // further work.
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return map;
}

void FolderModel::list()
{
    // The number also rises for the chosen folders, so a listing still under way cannot overwrite
    // them. m_generation is read on the model's thread; m_latest is its copy for the worker.
    const int generation = ++m_generation;
    m_latest.storeRelaxed(generation);
    if (m_folder.isEmpty()) {
        showRoots();
        return;
    }
    setLoading(true);
    startListing(m_folder, m_endings, generation);
}

// On the worker: the listing first, then the sub-folders' pictures in parts; a listing of a
// folder left meanwhile stops at the next part.
void FolderModel::startListing(const QString& folder, const QStringList& endings, int generation)
{
    // Path, endings and number are captured by value, because the members may change while the job
    // waits or runs. Results go back as queued calls, which run on the model's thread, where rows
    // may be changed and signals sent.
    m_pool.start([this, folder, endings, generation] {
        FindFile::lowerThreadPriority();
        if (!QFileInfo(folder).isDir()) {
            QMetaObject::invokeMethod(
                this, [this, generation] { takeGone(generation); }, Qt::QueuedConnection);
            return;
        }
        const QList<FindFile::FileInfo> entries = FindFile::getDirContent(folder, endings);
        // Posted before any covers: queued calls to one object keep their order, so takeCovers()
        // finds the rows already in place.
        QMetaObject::invokeMethod(
            this, [this, generation, entries] { takeListing(generation, entries); }, Qt::QueuedConnection);
        QHash<QString, QString> covers;
        for (const FindFile::FileInfo& entry : entries) {
            if (m_latest.loadRelaxed() != generation)
                return;
            if (entry.type != FindFile::FileInfo::TypeDir)
                break; // folders come first
            covers.insert(entry.path, FolderCovers::find(entry.path));
            // 150 folders arrive as parts of 64, 64 and 22, the last one sent after the loop. The
            // lambda holds its own copy, so the map can be emptied and filled again.
            if (covers.size() == CoverStep) {
                QMetaObject::invokeMethod(
                    this, [this, generation, covers] { takeCovers(generation, covers); },
                    Qt::QueuedConnection);
                covers.clear();
            }
        }
        if (!covers.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, generation, covers] { takeCovers(generation, covers); }, Qt::QueuedConnection);
    });
}

void FolderModel::takeListing(int generation, const QList<FindFile::FileInfo>& listing)
{
    if (generation != m_generation)
        return;
    // Pictures already known stay on show while the folder is listed again.
    QHash<QString, QString> known;
    // Without this a relist would blank the pictures until the worker had found them again. After
    // a move the rows are empty, so nothing is carried over.
    for (const Entry& entry : std::as_const(m_entries))
        if (entry.isFolder)
            known.insert(entry.path, entry.cover);
    QVector<Entry> entries;
    entries.reserve(listing.size());
    for (const FindFile::FileInfo& item : listing) {
        Entry entry;
        entry.name = item.name;
        entry.path = item.path;
        entry.isFolder = item.type == FindFile::FileInfo::TypeDir;
        entry.cover = known.value(item.path);
        entries.append(std::move(entry));
    }
    setEntries(std::move(entries));
    setLoading(false);
    watch();
    // Sent last, so a receiver finds the rows, the loading flag and the watch already up to date.
    Q_EMIT listed();
}

void FolderModel::takeCovers(int generation, const QHash<QString, QString>& covers)
{
    if (generation != m_generation)
        return;
    for (int row = 0; row < m_entries.size(); ++row) {
        Entry& entry = m_entries[row];
        const auto found = covers.constFind(entry.path);
        if (found == covers.constEnd())
            continue;
        // The cache gets the plain file path and the row a URL. An empty result is remembered too,
        // and it clears a picture carried over from the listing before.
        m_covers->remember(entry.path, found.value());
        const QString url =
            found.value().isEmpty() ? QString() : QUrl::fromLocalFile(found.value()).toString();
        if (url != entry.cover) {
            entry.cover = url;
            Q_EMIT dataChanged(index(row), index(row), {CoverRole});
        }
    }
}

void FolderModel::takeGone(int generation)
{
    if (generation != m_generation)
        return;
    const QString gone = m_folder;
    qWarning() << "Folder view: the folder" << gone << "is gone; showing the nearest one still there";
    // With the root "/music" and "/music/a/b" gone, "/music/a" is tried, then "/music". If that is
    // missing too, the next step gives "" and the chosen folders are shown. The search does not
    // climb above a chosen folder.
    QString nearest = gone;
    while (!nearest.isEmpty()) {
        nearest = m_roots.contains(nearest) || nearest == QLatin1String("/") ? QString() : parentOf(nearest);
        if (!nearest.isEmpty() && QFileInfo(nearest).isDir())
            break;
    }
    open(nearest);
    // Sent after open(), so folder() already names the new place; the old path was copied because
    // open() overwrites it.
    Q_EMIT folderGone(gone);
}

void FolderModel::showRoots()
{
    QVector<Entry> entries;
    for (const QString& root : std::as_const(m_roots)) {
        Entry entry;
        entry.name = lastSegment(root);
        entry.path = root;
        entry.isFolder = true;
        // A picture the cache does not have yet is filled in by takeRootCovers() when the cache's
        // revision changes.
        entry.cover = m_covers->coverOf(root);
        entries.append(std::move(entry));
    }
    setEntries(std::move(entries));
    setLoading(false);
    Q_EMIT listed();
}

// The chosen folders' pictures come from the shared cache as it learns them.
void FolderModel::takeRootCovers()
{
    if (!m_folder.isEmpty())
        return;
    for (int row = 0; row < m_entries.size(); ++row) {
        const QString url = m_covers->coverOf(m_entries.at(row).path);
        if (url != m_entries.at(row).cover) {
            m_entries[row].cover = url;
            Q_EMIT dataChanged(index(row), index(row), {CoverRole});
        }
    }
}

void FolderModel::setEntries(QVector<Entry> entries)
{
    // Counted before the reset, so a view reads finished numbers at its first look. The size is
    // compared before the move, while the old rows are still there.
    countTracks(&entries);
    const bool countChanges = entries.size() != m_entries.size();
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

void FolderModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

// One pass over the list: each row under a shown folder counts for it, and a row that is
// one of the shown tracks marks it as held.
void FolderModel::countTracks(QVector<Entry>* entries) const
{
    // For an open folder each track needs one lookup here instead of a comparison with every row,
    // which matters with long lists.
    QHash<QString, int> byPath;
    for (int i = 0; i < entries->size(); ++i) {
        Entry& entry = (*entries)[i];
        entry.trackCount = 0;
        entry.duration = 0;
        byPath.insert(entry.path, i);
    }
    if (!m_tracks || entries->isEmpty())
        return;
    const int rows = m_tracks->rowCount();
    if (m_folder.isEmpty()) {
        // Chosen folders may lie inside one another, so all prefixes are tried: with "/music" and
        // "/music/jazz" a track in the second counts for both.
        QVector<QString> prefixes;
        for (const Entry& entry : std::as_const(*entries))
            prefixes.append(prefixOf(entry.path));
        for (int row = 0; row < rows; ++row) {
            const QString path = m_tracks->pathAt(row);
            for (int i = 0; i < prefixes.size(); ++i) {
                if (path.startsWith(prefixes.at(i))) {
                    Entry& entry = (*entries)[i];
                    ++entry.trackCount;
                    entry.duration +=
                        m_tracks->data(m_tracks->index(row), TrackListModel::DurationRole).toLongLong();
                }
            }
        }
        return;
    }
    const QString prefix = prefixOf(m_folder);
    for (int row = 0; row < rows; ++row) {
        const QString path = m_tracks->pathAt(row);
        if (!path.startsWith(prefix))
            continue;
        // Cuts the track's path to the level on show. In "/music", the track "/music/a/b/c.flac"
        // becomes "/music/a" and counts for that folder, while "/music/c.flac" has no further
        // slash and is looked up whole as a track row.
        const qsizetype slash = path.indexOf(QLatin1Char('/'), prefix.size());
        const auto found = byPath.constFind(slash < 0 ? path : path.left(slash));
        if (found == byPath.constEnd())
            continue;
        Entry& entry = (*entries)[found.value()];
        ++entry.trackCount;
        entry.duration += m_tracks->data(m_tracks->index(row), TrackListModel::DurationRole).toLongLong();
    }
}

void FolderModel::recount()
{
    if (m_entries.isEmpty())
        return;
    countTracks(&m_entries);
    // Naming just these two roles spares views from reading names and covers again.
    Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), {TrackCountRole, DurationRole});
}

void FolderModel::watch()
{
    // A relisted folder is usually watched already, and adding it twice would fail.
    if (!m_folder.isEmpty() && !m_watcher->directories().contains(m_folder))
        m_watcher->addPath(m_folder);
}

// Files come and go: the folder is listed again once the changes settle.
void FolderModel::onFolderChanged(const QString& path)
{
    // A signal from a folder just left may still arrive and must not relist the new one.
    if (path == m_folder)
        m_relistTimer->start();
}

QString FolderModel::rootOf(const QString& path) const
{
    // The longest match wins: with "/music" and "/music/jazz" chosen, "/music/jazz/live" belongs
    // to "/music/jazz". The result is empty when no chosen folder holds the path.
    QString best;
    for (const QString& root : m_roots) {
        if ((path == root || path.startsWith(prefixOf(root))) && root.size() > best.size())
            best = root;
    }
    return best;
}
