#include "player/libraryfeed.h"

#include "player/foldercollector.h"
#include "player/tracklistmodel.h"

#include <QDebug>
#include <QJSValue>

namespace {

const QString PathKey = QStringLiteral("path");
const QString NameKey = QStringLiteral("name");
const QString TypeKey = QStringLiteral("type");
const QString FileType = QStringLiteral("file");

// Whether the normalised path is the folder or lies inside it.
bool isWithin(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    return path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// A script's value as the variant a native sender would give: a script object becomes a map,
// undefined the invalid variant.
QVariant plain(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

} // namespace

LibraryFeed::LibraryFeed(QObject* parent) : QObject(parent), m_collector(new FolderCollector(this))
{
    connect(m_collector, &FolderCollector::batch, this, &LibraryFeed::onBatch);
    connect(m_collector, &FolderCollector::finished, this, &LibraryFeed::onFinished);
    connect(m_collector, &FolderCollector::namesLeftOut, this, &LibraryFeed::namesLeftOut);
}

LibraryFeed::~LibraryFeed() = default;

TrackListModel* LibraryFeed::model() const
{
    return m_model;
}

void LibraryFeed::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    cancel();
    forgetReports();
    m_model = model;
    Q_EMIT modelChanged();
}

QObject* LibraryFeed::bridge() const
{
    return m_bridge;
}

void LibraryFeed::setBridge(QObject* bridge)
{
    if (m_bridge == bridge)
        return;
    m_bridge = bridge;
    Q_EMIT bridgeChanged();
}

QObject* LibraryFeed::resolver() const
{
    return m_resolver;
}

void LibraryFeed::setResolver(QObject* resolver)
{
    if (m_resolver == resolver)
        return;
    if (m_resolver)
        disconnect(m_resolver, nullptr, this, nullptr);
    m_resolver = resolver;
    forgetReports();
    // By the signal's name: the resolver may be the bridge's or a stand-in from a script.
    if (resolver && !connect(resolver, SIGNAL(trackMetaDataResolved(int, QString, QVariant)), this,
                             SLOT(onTrackMetaDataResolved(int, QString, QVariant))))
        qWarning() << "LibraryFeed: the resolver has no trackMetaDataResolved(int, QString, QVariant)";
    Q_EMIT resolverChanged();
}

QStringList LibraryFeed::folders() const
{
    return m_folders;
}

void LibraryFeed::setFolders(const QStringList& folders)
{
    if (m_folders == folders)
        return;
    m_folders = folders;
    Q_EMIT foldersChanged();
}

QStringList LibraryFeed::endings() const
{
    return m_endings;
}

void LibraryFeed::setEndings(const QStringList& endings)
{
    if (m_endings == endings)
        return;
    m_endings = endings;
    Q_EMIT endingsChanged();
}

bool LibraryFeed::collecting() const
{
    return m_collecting;
}

void LibraryFeed::setCollecting(bool on)
{
    if (m_collecting == on)
        return;
    m_collecting = on;
    Q_EMIT collectingChanged();
}

int LibraryFeed::collectedCount() const
{
    return m_collectedCount;
}

void LibraryFeed::setCollectedCount(int count)
{
    if (m_collectedCount == count)
        return;
    m_collectedCount = count;
    Q_EMIT collectedCountChanged();
}

int LibraryFeed::currentRow() const
{
    return m_currentRow;
}

void LibraryFeed::setCurrentRow(int row)
{
    if (m_currentRow == row)
        return;
    m_currentRow = row;
    Q_EMIT currentRowChanged();
}

// ---- folders ------------------------------------------------------------------------------

void LibraryFeed::chooseFolders(const QStringList& paths)
{
    setFolders(paths);
    reload();
}

bool LibraryFeed::addFolder(const QString& path)
{
    if (coversFolder(path)) {
        Q_EMIT folderCovered(path);
        return false;
    }
    chooseFolders(m_folders + QStringList{path});
    return true;
}

bool LibraryFeed::coversFolder(const QString& path) const
{
    const QString wanted[] = {normalised(path), canonicalPath(path)};
    for (const QString& folder : m_folders) {
        const QString chosen[] = {normalised(folder), canonicalPath(folder)};
        for (int k = 0; k < 2; ++k) {
            if (!wanted[k].isEmpty() && !chosen[k].isEmpty() && isWithin(wanted[k], chosen[k]))
                return true;
        }
    }
    return false;
}

void LibraryFeed::removeFolder(const QString& path)
{
    QStringList kept = m_folders;
    kept.removeAll(path);
    chooseFolders(kept);
}

QString LibraryFeed::normalised(const QString& path)
{
    QStringList out;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
        } else {
            out.append(part);
        }
    }
    return QLatin1Char('/') + out.join(QLatin1Char('/'));
}

QString LibraryFeed::canonicalPath(const QString& path) const
{
    return m_collector->canonicalPath(path);
}

// ---- the collection -----------------------------------------------------------------------

void LibraryFeed::reload()
{
    if (!m_bridge || !m_model)
        return;
    if (m_folders.isEmpty()) {
        replaceRows(QVariantList());
        return;
    }
    m_seen.clear();
    setCollectedCount(0);
    m_replaces = true;
    setCollecting(true);
    m_collector->collect(m_folders, m_endings);
    // A list still coming is not kept: a start before it is whole collects it again.
    m_model->expectList();
}

void LibraryFeed::cancel()
{
    m_collector->cancel();
    m_replaces = false;
    m_seen.clear();
    if (!m_collecting)
        return;
    setCollecting(false);
    Q_EMIT collectionCancelled();
}

void LibraryFeed::onBatch(const QVariantList& entries)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        if (map.value(TypeKey).toString() != FileType)
            continue;
        const QString path = map.value(PathKey).toString();
        const qsizetype before = m_seen.size();
        m_seen.insert(path);
        if (m_seen.size() != before)
            paths.append(path);
    }
    if (m_replaces)
        replaceForCollection();
    appendRows(paths);
}

void LibraryFeed::onFinished(int count)
{
    if (m_replaces)
        replaceForCollection();
    setCollecting(false);
    m_seen.clear();
    m_model->commitList();
    Q_EMIT collectionEnded(count);
}

// The first rows of a new collection replace the list; the saved list stays the old one
// until the new one is whole.
void LibraryFeed::replaceForCollection()
{
    m_replaces = false;
    Q_EMIT collectionReplacing();
    abortResolving();
    m_model->startList();
}

// One batch of collected rows goes to the end of the list in one step, and to the resolver.
void LibraryFeed::appendRows(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    const int first = m_model->count();
    const int count = int(paths.size());
    // Rows whose tags are cached come labelled; only the others go to the resolver.
    m_model->appendFiles(paths);
    setCollectedCount(m_collectedCount + count);
    connectResolver();
    if (m_resolver) {
        // Noted before the hand-over: a file that cannot be read is reported at once.
        m_batches.append({first, count});
        if (!m_model->enqueueUnresolved(m_resolver, first, count))
            m_batches.removeLast();
    }
    Q_EMIT rowsArrived(first, count);
}

int LibraryFeed::appendTrack(const QString& path, const QString& name)
{
    if (!m_model)
        return -1;
    // Added while the folders are collected: it stays, and the collection does not list it again.
    if (m_replaces)
        replaceForCollection();
    if (m_collecting)
        m_seen.insert(path);
    m_model->append(QVariant(QVariantMap{{PathKey, path}, {NameKey, name}}));
    const int row = m_model->count() - 1;
    // Only the new track goes to the resolver, which numbers it 0: it is found by its path.
    // A file whose tags are cached is labelled already.
    connectResolver();
    if (m_resolver && !m_model->valueAt(row, QStringLiteral("resolved")).toBool()) {
        m_appended.insert(path, row);
        m_model->enqueueUnresolved(m_resolver, row, 1);
    }
    return row;
}

void LibraryFeed::replaceRows(const QJSValue& rows)
{
    if (m_collecting)
        cancel();
    Q_EMIT rowsReplacing();
    abortResolving();
    if (m_model)
        m_model->setRows(rows);
    resolvePending();
    Q_EMIT rowsReplaced();
}

void LibraryFeed::replaceRows(const QVariantList& rows)
{
    if (m_collecting)
        cancel();
    Q_EMIT rowsReplacing();
    abortResolving();
    if (m_model)
        m_model->setRows(rows);
    resolvePending();
    Q_EMIT rowsReplaced();
}

int LibraryFeed::rowIn(const QString& path, int first, int count) const
{
    if (!m_model || path.isEmpty())
        return -1;
    const int end = qMin(first + count, m_model->count());
    for (int row = qMax(0, first); row < end; ++row) {
        if (m_model->pathAt(row) == path)
            return row;
    }
    return -1;
}

// ---- the resolver -------------------------------------------------------------------------

// As the scene would: asked of the bridge once, when first needed.
void LibraryFeed::connectResolver()
{
    if (m_resolver || !m_bridge || m_bridge->metaObject()->indexOfMethod("trackMetaDataResolver()") < 0)
        return;
    QVariant answer;
    if (!QMetaObject::invokeMethod(m_bridge, "trackMetaDataResolver", Q_RETURN_ARG(QVariant, answer)))
        return;
    setResolver(answer.metaType() == QMetaType::fromType<QJSValue>() ? answer.value<QJSValue>().toQObject()
                                                                     : answer.value<QObject*>());
}

void LibraryFeed::resolvePending()
{
    connectResolver();
    if (!m_resolver || !m_model)
        return;
    abortResolving();
    m_model->enqueueUnresolved(m_resolver);
}

void LibraryFeed::abortResolving()
{
    if (m_resolver)
        QMetaObject::invokeMethod(m_resolver, "abort");
    forgetReports();
}

void LibraryFeed::forgetReports()
{
    m_batches.clear();
    m_appended.clear();
}

void LibraryFeed::onTrackMetaDataResolved(int index, const QString& path, const QVariant& meta_data)
{
    if (!m_model)
        return;
    int row = index;
    // A report for a list that was replaced meanwhile names another path: it is dropped.
    if (m_model->pathAt(row) != path) {
        const auto alone = m_appended.constFind(path);
        if (alone != m_appended.cend()) {
            row = *alone;
            m_appended.erase(alone);
        } else {
            row = batchRow(index, path);
        }
        if (m_model->pathAt(row) != path)
            return;
    }
    // The model keeps the labels, and caches them for as long as the file stays as it is.
    m_model->setLabels(row, plain(meta_data));
    if (row == m_currentRow)
        Q_EMIT currentLabelled();
}

// The row of a report on a collected batch, or -1: the oldest batch still reporting, or the
// one after it when the report fits that one (the older has then reported all it will).
int LibraryFeed::batchRow(int index, const QString& path)
{
    for (int k = 0; k < m_batches.size() && k < 2; ++k) {
        const int row = m_batches.at(k).first + index;
        if (index < m_batches.at(k).count && m_model->pathAt(row) == path) {
            m_batches.remove(0, k);
            if (index == m_batches.first().count - 1)
                m_batches.removeFirst();
            return row;
        }
    }
    return -1;
}
