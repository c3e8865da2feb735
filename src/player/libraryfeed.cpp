#include "player/libraryfeed.h"

#include "player/foldercollector.h"
#include "player/playqueue.h"
#include "player/tracklistmodel.h"
#include "trackmetadataresolver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <array>
#include <utility>

#include <sys/stat.h>

namespace {

const QString PathKey = QStringLiteral("path");
const QString NameKey = QStringLiteral("name");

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

bool hasScheme(const QString& path)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(path).hasMatch();
}

// The path part of a file URL with its escapes decoded; taken as it stands where an escape
// is malformed ("100%.mp3") or what it decodes to is no UTF-8.
QString decodedPath(const QString& text)
{
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (badEscape.match(text).hasMatch())
        return text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArray::fromPercentEncoding(text.toUtf8()));
    return utf8.hasError() ? text : decoded;
}

} // namespace

LibraryFeed::LibraryFeed(QObject* parent)
    : QObject(parent), m_collector(new FolderCollector(this)), m_watcher(new FolderWatcher(this)),
      m_rewatchTimer(new QTimer(this)), m_diskTimer(new QTimer(this))
{
    connect(m_collector, &FolderCollector::tracks, this, &LibraryFeed::onTracks);
    connect(m_collector, &FolderCollector::finished, this, &LibraryFeed::onFinished);
    connect(m_collector, &FolderCollector::namesLeftOut, this, &LibraryFeed::namesLeftOut);
    connectLiveFolders();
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

int LibraryFeed::handOverGap() const
{
    return m_handOverGap;
}

void LibraryFeed::setHandOverGap(int ms)
{
    if (m_handOverGap == ms)
        return;
    m_handOverGap = ms;
    Q_EMIT handOverGapChanged();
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
    // A list still coming is not kept: a start before it is whole collects it again.
    m_model->expectList();
    // The walk labels what it finds from the tag cache itself; the model's own look-up is the
    // fall-back. A list kept in memory only reads no cache.
    const bool cache = m_model->isOpen() && m_model->database();
    m_collector->collectTracks(m_folders, m_endings, cache ? m_model->database()->filePath() : QString());
}

void LibraryFeed::cancel()
{
    m_collector->cancel();
    if (m_collecting && m_model)
        m_model->abandonList();
    m_replaces = false;
    m_seen.clear();
    m_openWhenCollected.clear();
    if (!m_collecting)
        return;
    setCollecting(false);
    Q_EMIT collectionCancelled();
}

void LibraryFeed::onTracks(const QVector<CollectedFile>& files)
{
    QVector<CollectedFile> fresh;
    fresh.reserve(files.size());
    for (const CollectedFile& file : files) {
        const qsizetype before = m_seen.size();
        m_seen.insert(file.path);
        if (m_seen.size() != before)
            fresh.append(file);
    }
    if (m_replaces)
        replaceForCollection();
    appendRows(fresh);
}

void LibraryFeed::onFinished(int count)
{
    if (m_replaces)
        replaceForCollection();
    setCollecting(false);
    m_seen.clear();
    m_model->commitList();
    Q_EMIT collectionEnded(count);
    if (!m_openWhenCollected.isEmpty() && !m_collecting)
        finishOpening(std::exchange(m_openWhenCollected, {}));
}

// The first rows of a new collection replace the list; the saved list stays the old one
// until the new one is whole.
void LibraryFeed::replaceForCollection()
{
    m_replaces = false;
    Q_EMIT collectionReplacing();
    abortResolving();
    // A reload brings the list on show again, mostly: its rows stay as long as they match.
    m_model->startCollectedList();
}

// One batch of collected rows goes to the end of the list in one step, and to the resolver.
void LibraryFeed::appendRows(const QVector<CollectedFile>& files)
{
    if (files.isEmpty())
        return;
    const int count = int(files.size());
    // Rows whose tags are cached come labelled; only the others go to the resolver.
    const int first = m_model->appendCollected(files);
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
    Q_EMIT trackAppended(row);
    return row;
}

int LibraryFeed::addTrack(const QString& path, const QString& name)
{
    const int row = indexOfFile(path);
    return row >= 0 ? row : appendTrack(canonicalFile(path), name);
}

int LibraryFeed::indexOfFile(const QString& path) const
{
    if (!m_model)
        return -1;
    const int given = m_model->indexOfPath(path);
    const int canonical = m_model->indexOfPath(canonicalFile(path));
    return given < 0 ? canonical : canonical < 0 ? given : qMin(given, canonical);
}

int LibraryFeed::firstRowUnder(const QString& folder) const
{
    return m_model ? m_model->indexUnder({normalised(folder), canonicalPath(folder)}) : -1;
}

QString LibraryFeed::canonicalFile(const QString& path) const
{
    if (hasScheme(path))
        return path;
    const QString canonical = canonicalPath(path);
    return canonical.isEmpty() ? path : canonical;
}

void LibraryFeed::replaceRows(const QJSValue& rows)
{
    ++m_replacements;
    if (m_collecting)
        cancel();
    Q_EMIT rowsReplacing(false);
    abortResolving();
    if (m_model)
        m_model->setRows(rows);
    resolvePending();
    Q_EMIT rowsReplaced(false);
}

void LibraryFeed::replaceRows(const QVariantList& rows, bool playOn)
{
    ++m_replacements;
    if (m_collecting)
        cancel();
    Q_EMIT rowsReplacing(playOn);
    abortResolving();
    if (m_model)
        m_model->setRows(rows);
    resolvePending();
    Q_EMIT rowsReplaced(playOn);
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

// The report's labels with the length the real resolver tells beside its four keys, if any.
QVariant LibraryFeed::withLength(const QVariant& labels) const
{
    const auto* resolver = qobject_cast<const TrackMetaDataResolver*>(m_resolver.data());
    if (!resolver || resolver->lastReportDuration() <= 0 ||
        labels.metaType() != QMetaType::fromType<QVariantMap>())
        return labels;
    QVariantMap map = labels.toMap();
    map.insert(QStringLiteral("duration"), resolver->lastReportDuration());
    return map;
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
        // A file read again after it changed on disk: its row may have moved meanwhile.
        if (m_model->pathAt(row) != path && m_readAgain.contains(path))
            row = m_model->indexOfPath(path);
        if (m_model->pathAt(row) != path)
            return;
    }
    m_readAgain.remove(path);
    // The model keeps the labels, and caches them for as long as the file stays as it is.
    m_model->setLabels(row, withLength(plain(meta_data)));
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

// ---- items opened from outside ------------------------------------------------------------

void LibraryFeed::openItems(const QVariantList& items)
{
    openAll(items, false);
}

void LibraryFeed::openHandedOver(const QVariantList& items)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool joins = now - m_lastHandOver < m_handOverGap;
    m_lastHandOver = now;
    openAll(items, joins);
}

void LibraryFeed::openAll(const QVariantList& items, bool joinsLast)
{
    if (!joinsLast && m_openWhenCollected.isEmpty())
        m_handOverPlayed = false;
    QVector<Item> opened;
    opened.reserve(items.size());
    for (const QVariant& value : items) {
        Item item;
        item.text = value.toString();
        item.given =
            item.text.startsWith(QLatin1String("file://")) ? decodedPath(item.text.mid(7)) : item.text;
        item.path = item.given.startsWith(QLatin1Char('/')) ? normalised(item.given) : item.given;
        opened.append(item);
    }
    for (const Item& item : std::as_const(opened)) {
        if (item.path.startsWith(QLatin1Char('/')) && dirExists(item.path))
            addFolder(item.path);
    }
    if (m_collecting)
        m_openWhenCollected += opened;
    else
        finishOpening(opened);
}

// Opens the items in order; the first that brings a row plays, unless its hand-over played
// one already. (A play list among them replaces the rows found before it.)
void LibraryFeed::finishOpening(const QVector<Item>& items)
{
    struct Found
    {
        int row;
        QString path;
    };
    QVector<Found> found;
    for (const Item& item : items) {
        const int row = item.path.startsWith(QLatin1Char('/')) ? openItem(item.path) : -2;
        if (row == -2)
            Q_EMIT cannotOpen(item.given.isEmpty() ? item.text : item.given);
        if (row >= 0 && m_model)
            found.append({row, m_model->pathAt(row)});
    }
    for (const Found& item : std::as_const(found)) {
        if (m_handOverPlayed)
            break;
        const int at = m_model->pathAt(item.row) == item.path ? item.row : m_model->indexOfPath(item.path);
        if (at >= 0) {
            m_handOverPlayed = true;
            Q_EMIT playRequested(at);
        }
    }
}

// One item, its folder already chosen: the row to play, -1 for none, -2 when it cannot be
// opened.
int LibraryFeed::openItem(const QString& path)
{
    if (!m_bridge || !m_model)
        return -2;
    if (dirExists(path))
        return firstRowUnder(path);
    // Not a folder: this looks at the one file, if it is there.
    const bool there =
        !askBridge("fetchFilesRecursively", {QStringList{path}, QStringList{}}).toList().isEmpty();
    static const QRegularExpression playList(QStringLiteral("\\.m3u8?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // A track that plays on into the new list is not interrupted by its first row.
    if (there && playList.match(path).hasMatch())
        return openList(path) && !playingOn() ? 0 : -1;
    const bool track = std::any_of(m_endings.cbegin(), m_endings.cend(), [&path](const QString& ending) {
        return path.endsWith(ending, Qt::CaseInsensitive);
    });
    if (there && track)
        return addTrack(path, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    return -2;
}

// The owner reads the play list and, when it holds tracks, gives its rows to replaceRows().
bool LibraryFeed::openList(const QString& path)
{
    const int before = m_replacements;
    Q_EMIT listRequested(path);
    return m_replacements != before;
}

bool LibraryFeed::playingOn() const
{
    return m_queue && (m_queue->currentIndex() >= 0 || m_queue->followsFromTop());
}

bool LibraryFeed::dirExists(const QString& path) const
{
    return askBridge("dirExists", {path.split(QLatin1Char('/'), Qt::SkipEmptyParts)}).toBool();
}

// A method of the bridge by its name, as a script calls it: ApplicationUI's typed one or a
// stand-in's script function, whose arguments and answer are variants.
QVariant LibraryFeed::askBridge(const char* method, const QVariantList& arguments) const
{
    if (!m_bridge || arguments.size() > 2)
        return QVariant();
    const QMetaObject* meta = m_bridge->metaObject();
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod candidate = meta->method(i);
        if (candidate.name() != method || candidate.parameterCount() != arguments.size())
            continue;
        QVariantList converted = arguments;
        std::array<QGenericArgument, 2> generic;
        for (int k = 0; k < converted.size(); ++k) {
            const QMetaType type = candidate.parameterMetaType(k);
            if (type == QMetaType::fromType<QVariant>()) {
                generic[k] = QGenericArgument("QVariant", &converted[k]);
            } else if (converted[k].convert(type)) {
                generic[k] = QGenericArgument(type.name(), converted[k].constData());
            } else {
                return QVariant();
            }
        }
        const QMetaType returned = candidate.returnMetaType();
        QVariant answer;
        bool called = false;
        if (returned == QMetaType::fromType<QVariant>()) {
            called = candidate.invoke(m_bridge, Qt::DirectConnection, Q_RETURN_ARG(QVariant, answer),
                                      generic[0], generic[1]);
        } else {
            answer = QVariant(returned);
            called = candidate.invoke(m_bridge, Qt::DirectConnection,
                                      QGenericReturnArgument(returned.name(), answer.data()), generic[0],
                                      generic[1]);
        }
        return called ? plain(answer) : QVariant();
    }
    return QVariant();
}

// ---- live folders -------------------------------------------------------------------------

namespace {

// Files put in the list per turn of the event loop: a copy of thousands holds nothing up.
constexpr int InsertStep = 500;

// Where the collection puts one path against another below the same chosen folder (both
// relative to it): at the first level where they differ, folders before files, and names in
// code-unit order. Negative, zero or positive.
int walkOrder(QStringView a, QStringView b)
{
    const qsizetype common = qMin(a.size(), b.size());
    qsizetype i = 0;
    qsizetype level = 0;
    while (i < common && a.at(i) == b.at(i)) {
        if (a.at(i) == QLatin1Char('/'))
            level = i + 1;
        ++i;
    }
    if (i == a.size() && i == b.size())
        return 0;
    const QStringView restA = a.mid(level);
    const QStringView restB = b.mid(level);
    const qsizetype slashA = restA.indexOf(QLatin1Char('/'));
    const qsizetype slashB = restB.indexOf(QLatin1Char('/'));
    if ((slashA >= 0) != (slashB >= 0))
        return slashA >= 0 ? -1 : 1;
    const QStringView nameA = slashA >= 0 ? restA.left(slashA) : restA;
    const QStringView nameB = slashB >= 0 ? restB.left(slashB) : restB;
    return nameA.compare(nameB, Qt::CaseSensitive);
}

QString missingText()
{
    return QCoreApplication::translate("PlayerController", "The file is not there");
}

} // namespace

void LibraryFeed::connectLiveFolders()
{
    m_rewatchTimer->setSingleShot(true);
    m_rewatchTimer->setInterval(0);
    connect(m_rewatchTimer, &QTimer::timeout, this, &LibraryFeed::rewatch);
    m_diskTimer->setSingleShot(true);
    m_diskTimer->setInterval(0);
    connect(m_diskTimer, &QTimer::timeout, this, &LibraryFeed::applyDiskStep);
    // Whatever changes the folders watched is seen to once the change is whole.
    for (const auto signal : {&LibraryFeed::foldersChanged, &LibraryFeed::endingsChanged,
                              &LibraryFeed::modelChanged, &LibraryFeed::liveFoldersChanged})
        connect(this, signal, m_rewatchTimer, qOverload<>(&QTimer::start));
    connect(m_watcher, &FolderWatcher::changed, this, &LibraryFeed::onDiskChanged);
    connect(m_watcher, &FolderWatcher::unavailable, this, [this] { setWatching(false); });
    // A collection brings the folders' own list; a list given whole is not theirs.
    connect(this, &LibraryFeed::collectingChanged, this, [this] {
        if (m_collecting)
            m_listFromFolders = true;
        else if (!m_diskChanges.isEmpty() || !m_filesToInsert.isEmpty())
            m_diskTimer->start();
    });
    connect(this, &LibraryFeed::rowsReplaced, this, [this] { m_listFromFolders = false; });
    connect(this, &LibraryFeed::collectionReplacing, this, [this] { m_readAgain.clear(); });
}

bool LibraryFeed::liveFolders() const
{
    return m_live;
}

void LibraryFeed::setLiveFolders(bool on)
{
    if (m_live == on)
        return;
    m_live = on;
    Q_EMIT liveFoldersChanged();
}

bool LibraryFeed::watching() const
{
    return m_watching;
}

void LibraryFeed::setWatching(bool on)
{
    if (m_watching == on)
        return;
    m_watching = on;
    Q_EMIT watchingChanged();
}

PlayQueue* LibraryFeed::queue() const
{
    return m_queue;
}

void LibraryFeed::setQueue(PlayQueue* queue)
{
    if (m_queue == queue)
        return;
    m_queue = queue;
    Q_EMIT queueChanged();
}

FolderWatcher* LibraryFeed::folderWatcher() const
{
    return m_watcher;
}

int LibraryFeed::pendingDiskChanges() const
{
    return int(m_diskChanges.size() + m_filesToInsert.size());
}

void LibraryFeed::rewatch()
{
    m_watcher->stop();
    m_diskChanges.clear();
    m_filesToInsert.clear();
    m_roots.clear();
    if (!m_live || !m_model || m_folders.isEmpty()) {
        setWatching(false);
        return;
    }
    for (const QString& folder : std::as_const(m_folders)) {
        const QString canonical = canonicalPath(folder);
        m_roots.append(canonical.isEmpty() ? normalised(folder) : canonical);
    }
    m_watcher->watch(m_folders, m_endings);
    setWatching(true);
}

void LibraryFeed::onDiskChanged(const FolderWatcher::Changes& changes)
{
    m_diskChanges.append(changes);
    m_diskTimer->start();
}

// One step of what happened on disk: a report, or the next files of one, per turn.
void LibraryFeed::applyDiskStep()
{
    // The collection running brings the folders as they are; what it may miss waits for its end.
    if (!m_model || m_collecting)
        return;
    if (!m_filesToInsert.isEmpty()) {
        const qsizetype n = qMin<qsizetype>(InsertStep, m_filesToInsert.size());
        insertFiles(m_filesToInsert.mid(0, n));
        m_filesToInsert.remove(0, n);
    } else if (!m_diskChanges.isEmpty()) {
        applyChanges(m_diskChanges.takeFirst());
        if (m_filesToInsert.size() <= InsertStep) {
            insertFiles(std::exchange(m_filesToInsert, {}));
        }
    }
    followQueue();
    Q_EMIT diskChangesApplied();
    if (!m_filesToInsert.isEmpty() || !m_diskChanges.isEmpty())
        m_diskTimer->start();
}

void LibraryFeed::applyChanges(const FolderWatcher::Changes& changes)
{
    for (const auto& [from, to] : changes.renamed)
        applyRenamed(from, to);

    QList<int> gone;
    for (const QString& path : changes.removed) {
        const int row = m_model->indexOfPath(path);
        if (row >= 0)
            gone.append(row);
    }
    takeOut(gone);

    for (const QString& folder : changes.away) {
        const QList<int> rows = rowsUnder(folder);
        for (const int row : rows)
            markMissing(row, true);
        if (rows.isEmpty())
            continue;
        qInfo().noquote() << "live folders:" << folder << "went away;" << rows.size()
                          << "tracks are kept, marked as not there";
        Q_EMIT folderAway(folder, int(rows.size()));
    }

    QStringList added;
    const QHash<QString, QList<int>> under = rowsUnderEach(changes.rescanned.keys());
    for (auto it = changes.rescanned.cbegin(); it != changes.rescanned.cend(); ++it)
        applyRescanned(under.value(it.key()), it.value(), &added);
    added += changes.added;
    for (const QString& path : std::as_const(added)) {
        const int row = m_model->indexOfPath(path);
        if (row < 0) {
            if (m_listFromFolders)
                m_filesToInsert.append(path);
        } else if (!m_model->valueAt(row, QStringLiteral("failure")).toString().isEmpty()) {
            markMissing(row, false);
        } else if (changedSinceRead(path)) {
            // Written anew under its name (an editor's save by rename).
            readAgain(row);
        }
    }
    for (const QString& path : changes.rewritten) {
        const int row = m_model->indexOfPath(path);
        if (row >= 0) {
            markMissing(row, false);
            readAgain(row);
        } else if (m_listFromFolders) {
            m_filesToInsert.append(path);
        }
    }
    // A file may be told more than once (found in a new folder, then closed after its copy).
    m_filesToInsert.removeDuplicates();
}

// A renamed file or folder: its rows keep what is known of them under the new name, and go
// where the new name puts them.
void LibraryFeed::applyRenamed(const QString& from, const QString& to)
{
    const int target = m_model->indexOfPath(to);
    if (target >= 0) {
        // Renamed over a file the list holds: that row stands for the new content.
        const int source = m_model->indexOfPath(from);
        if (source >= 0)
            takeOut({source});
        markMissing(target, false);
        readAgain(target);
        return;
    }
    const int renamed = m_model->renameFiles(from, to);
    if (renamed == 0) {
        if (m_listFromFolders && QFileInfo(to).isFile())
            m_filesToInsert.append(to);
        return;
    }
    const int row = m_model->indexOfPath(to);
    const QList<int> rows = row >= 0 ? QList<int>{row} : rowsUnder(to);
    // The rows of a folder stand together: they move as one.
    if (!rows.isEmpty() && rows.last() - rows.first() + 1 == rows.size())
        moveToPlace(rows.first(), rows.last());
}

// A folder that appeared or came back: its rows follow what it holds now, as a reload would
// have them; the files new to the list go to added.
void LibraryFeed::applyRescanned(const QList<int>& rows, const QStringList& files, QStringList* added)
{
    const QSet<QString> there(files.cbegin(), files.cend());
    QSet<QString> listed;
    QList<int> gone;
    for (const int row : rows) {
        const QString path = m_model->pathAt(row);
        if (there.contains(path)) {
            listed.insert(path);
            markMissing(row, false);
        } else {
            gone.append(row);
        }
    }
    takeOut(gone);
    for (const QString& file : files) {
        if (!listed.contains(file))
            added->append(file);
    }
}

// Rows whose files went: taken out as a reload would, but for the track that plays and the
// one taken to join it, which stay, marked as not there.
void LibraryFeed::takeOut(const QList<int>& rows)
{
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // From the last: each run of neighbours goes in one step, the rows above keep their places.
    int k = int(sorted.size()) - 1;
    while (k >= 0) {
        if (isProtected(sorted.at(k))) {
            markMissing(sorted.at(k), true);
            --k;
            continue;
        }
        int first = k;
        while (first > 0 && sorted.at(first - 1) == sorted.at(first) - 1 &&
               !isProtected(sorted.at(first - 1)))
            --first;
        m_model->remove(sorted.at(first), k - first + 1);
        k = first - 1;
    }
}

void LibraryFeed::markMissing(int row, bool missing)
{
    const QString failure = m_model->valueAt(row, QStringLiteral("failure")).toString();
    if (missing && failure.isEmpty())
        m_model->setProperty(row, QStringLiteral("failure"), missingText());
    else if (!missing && failure == missingText())
        m_model->setProperty(row, QStringLiteral("failure"), QString());
}

// The file's tags are read again (and so its loudness is measured again once they are in);
// the row keeps its labels meanwhile.
void LibraryFeed::readAgain(int row)
{
    m_model->setProperty(row, QStringLiteral("resolved"), false);
    m_model->setLoudness(row, 0);
    connectResolver();
    if (m_resolver && m_model->enqueueUnresolved(m_resolver, row, 1))
        m_readAgain.insert(m_model->pathAt(row));
}

// Whether the file is not as it was when its tags were cached (or none were).
bool LibraryFeed::changedSinceRead(const QString& path) const
{
    LibraryDatabase* db = m_model->isOpen() ? m_model->database() : nullptr;
    if (!db)
        return false;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    LibraryDatabase::Labels labels;
    const qint64 mtime = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    const qint64 ctime = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return !db->lookup(path, qint64(status.st_size), mtime, ctime, &labels);
}

// New files go where a reload would put them; neighbours go in together, and to the resolver.
void LibraryFeed::insertFiles(QStringList paths)
{
    if (paths.isEmpty())
        return;
    QVector<QPair<int, QString>> placed;
    placed.reserve(paths.size());
    for (const QString& path : std::as_const(paths)) {
        if (m_model->indexOfPath(path) < 0)
            placed.append({placeOf(path), path});
    }
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && walkOrder(a.second, b.second) < 0);
    });
    // Runs that share a place, from the last place up so that the places above stay.
    QVector<QPair<int, QStringList>> runs;
    for (const auto& [place, path] : std::as_const(placed)) {
        if (runs.isEmpty() || runs.last().first != place)
            runs.append(qMakePair(place, QStringList()));
        runs.last().second.append(path);
    }
    connectResolver();
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        QVariantList rows;
        rows.reserve(run->second.size());
        for (const QString& path : run->second)
            rows.append(QVariantMap{{PathKey, path}});
        m_model->insert(run->first, QVariant(rows));
        if (m_resolver && m_model->enqueueUnresolved(m_resolver, run->first, int(rows.size()))) {
            for (const QString& path : run->second)
                m_readAgain.insert(path);
        }
    }
}

// The row before which a reload would list the file: after the rows that come before it in
// the walk of the chosen folders. Rows outside them (added on their own) are passed over, and
// so are the rows from skipFirst to skipLast (those being placed).
int LibraryFeed::placeOf(const QString& path, int skipFirst, int skipLast) const
{
    const auto keyOf = [this](const QString& file, int* root) -> QStringView {
        for (int r = 0; r < m_roots.size(); ++r) {
            const QString& folder = m_roots.at(r);
            if (file.size() > folder.size() && file.startsWith(folder) &&
                (folder.endsWith(QLatin1Char('/')) || file.at(folder.size()) == QLatin1Char('/'))) {
                *root = r;
                return QStringView(file).mid(folder.size() + (folder.endsWith(QLatin1Char('/')) ? 0 : 1));
            }
        }
        *root = -1;
        return {};
    };
    int root = -1;
    const QStringView key = keyOf(path, &root);
    const int count = m_model->count();
    if (root < 0)
        return count;
    // Whether the row's file comes before path; -1 for a row without a place of its own.
    const auto before = [&](int row) {
        if (row >= skipFirst && row <= skipLast)
            return -1;
        const QString other = m_model->pathAt(row);
        int otherRoot = -1;
        const QStringView otherKey = keyOf(other, &otherRoot);
        if (otherRoot < 0)
            return -1;
        if (otherRoot != root)
            return otherRoot < root ? 1 : 0;
        return walkOrder(otherKey, key) < 0 ? 1 : 0;
    };
    // The list is in walk order: the first row that does not come before path is found by
    // halving, stepping over rows without a place.
    int low = 0;
    int high = count;
    int lastPlaced = -1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        int row = middle;
        int verdict = -1;
        while (row < high && (verdict = before(row)) < 0)
            ++row;
        if (verdict < 0) {
            high = middle;
        } else if (verdict == 1) {
            lastPlaced = row;
            low = row + 1;
        } else {
            high = middle;
        }
    }
    // Past the end of the placed rows: right after the last one that comes before, so that
    // rows added on their own stay at the end.
    if (low == count && lastPlaced >= 0)
        return lastPlaced + 1;
    return low;
}

// Rows renamed: moved where their new names put them.
void LibraryFeed::moveToPlace(int first, int last)
{
    const int place = placeOf(m_model->pathAt(first), first, last);
    if (place >= first && place <= last + 1)
        return;
    const int count = last - first + 1;
    m_model->move(first, place > last ? place - count : place, count);
}

bool LibraryFeed::isProtected(int row) const
{
    if (m_queue)
        return row == m_queue->currentIndex() || row == m_queue->takenIndex();
    return row == m_currentRow;
}

QList<int> LibraryFeed::rowsUnder(const QString& folder) const
{
    QList<int> rows;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int row = 0, count = m_model->count(); row < count; ++row) {
        if (m_model->pathAt(row).startsWith(prefix))
            rows.append(row);
    }
    return rows;
}

// The rows below each of the folders, in one pass over the list: a copy of hundreds of
// album folders must not walk the list once for each of them.
QHash<QString, QList<int>> LibraryFeed::rowsUnderEach(const QStringList& folders) const
{
    QHash<QString, QList<int>> rows;
    if (folders.isEmpty())
        return rows;
    const QSet<QString> wanted(folders.cbegin(), folders.cend());
    for (int row = 0, count = m_model->count(); row < count; ++row) {
        const QString path = m_model->pathAt(row);
        // Each folder on the way up from the file, as a view of its path.
        for (qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = path.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const QString folder = path.left(slash);
            if (wanted.contains(folder))
                rows[folder].append(row);
        }
    }
    return rows;
}

// What the engine is to play next follows the list, unless it has taken a track to join
// already: that join is never undone by a change on disk.
void LibraryFeed::followQueue()
{
    if (m_queue && m_queue->currentIndex() >= 0 && m_queue->takenUrl().isEmpty())
        m_queue->queueNext();
}
