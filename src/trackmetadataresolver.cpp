#include "trackmetadataresolver.h"

#include <qmlvariant.h>

#include <bb/multimedia/MediaError>
#include <bb/multimedia/MediaPlayer>

#include <QDebug>
#include <QTimer>
#include <QUrl>

using bb::multimedia::MediaError;
using bb::multimedia::MediaPlayer;

namespace {

constexpr int WatchDogIntervalMs = 500;
// The player is told about the files behind the head a batch at a time, well before it has
// read all it knows of.
constexpr qsizetype ReadAheadBatch = 32;
constexpr qsizetype ReadAheadLow = 16;

// A local path is taken literally: URL parsing would cut a name at "#" or "?" and decode
// "%xx". Text that names a scheme ("file:", "http:") is parsed as the URL it is.
QUrl sourceUrlFor(const QString& path)
{
    // No scheme starts with "/"; spares parsing the usual absolute path.
    if (path.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(path);
    const QUrl parsed(path, QUrl::TolerantMode);
    if (!parsed.scheme().isEmpty())
        return parsed;
    return QUrl::fromLocalFile(path);
}

// Whether toPlainVariant() would give the entry back unchanged, so that it need not be copied.
bool isPlainMap(const QVariant& entry)
{
    if (entry.metaType() != QMetaType::fromType<QVariantMap>())
        return false;
    const QVariantMap& map = *static_cast<const QVariantMap*>(entry.constData());
    for (const QVariant& value : map) {
        const QMetaType type = value.metaType();
        if (type == QMetaType::fromType<std::nullptr_t>() || type == QMetaType::fromType<QJSValue>() ||
            type == QMetaType::fromType<QVariantList>() || type == QMetaType::fromType<QVariantMap>())
            return false;
    }
    return true;
}

// Album and artist count only when they hold more than blanks.
void insertTrimmed(QVariantMap& map, const QString& key, const QVariant& value)
{
    const QString text = value.toString().trimmed();
    if (!text.isEmpty())
        map.insert(key, text);
}

} // namespace

TrackMetaDataResolver::FileInfo::FileInfo(const QVariantMap& map) : QVariantMap(map) {}

QString TrackMetaDataResolver::FileInfo::fileType() const
{
    return value(QStringLiteral("type")).toString();
}

QString TrackMetaDataResolver::FileInfo::filePath() const
{
    return value(QStringLiteral("path")).toString();
}

int TrackMetaDataResolver::FileInfo::fileIndex() const
{
    return value(QStringLiteral("index")).toInt();
}

TrackMetaDataResolver::TrackMetaDataResolver(QObject* parent) : QObject(parent) {}

TrackMetaDataResolver::~TrackMetaDataResolver() = default;

void TrackMetaDataResolver::enqueue(const QVariantList& file_infos)
{
    // Shared, not copied: the caller's later changes to its list do not reach this one. Script
    // values are read now, since the script may change its objects after handing them over.
    QVariantList entries = file_infos;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).metaType() == QMetaType::fromType<QJSValue>())
            entries[i] = toPlainVariant(entries.at(i));
    }
    if (!entries.isEmpty())
        m_entriesToQueue.append({entries, 0});
    processQueue();
}

// Turns waiting entries into requests until there are wanted requests or no entries left;
// true when there are wanted requests.
bool TrackMetaDataResolver::takeRequests(qsizetype wanted)
{
    while (m_requestQueue.size() < wanted && !m_entriesToQueue.isEmpty()) {
        EntryList& list = m_entriesToQueue.first();
        const qsizetype i = list.next++;
        if (list.next == list.entries.size()) {
            // Keeps the element alive past its list.
            const QVariant entry = list.entries.at(i);
            m_entriesToQueue.removeFirst();
            queueEntry(entry, i);
        } else {
            queueEntry(list.entries.at(i), i);
        }
    }
    return m_requestQueue.size() >= wanted;
}

void TrackMetaDataResolver::queueEntry(const QVariant& entry, qsizetype i)
{
    // Elements handed over from a scene document may still be wrapped script values; a plain
    // map of plain values is taken as it is.
    FileInfo info(isPlainMap(entry) ? *static_cast<const QVariantMap*>(entry.constData())
                                    : toPlainVariant(entry).toMap());
    if (info.fileType() != FileInfo::FILE_TYPE_FILE)
        return;
    info.insert(QStringLiteral("index"), int(i));
    m_requestQueue.append(info);
}

void TrackMetaDataResolver::abort()
{
    m_requestQueue.clear();
    m_entriesToQueue.clear();
    m_readAheadCount = 0;
    resolveFinish(QVariant());
}

void TrackMetaDataResolver::processQueue()
{
    if (!isResolving())
        resolveFirst();
}

bool TrackMetaDataResolver::lastReportTimedOut() const
{
    return m_lastReportTimedOut;
}

int TrackMetaDataResolver::lastReportDuration() const
{
    return m_lastReportDuration;
}

bool TrackMetaDataResolver::isIdle() const
{
    return !isResolving() && m_requestQueue.isEmpty() && m_entriesToQueue.isEmpty();
}

bool TrackMetaDataResolver::isResolving() const
{
    return m_metaDataResolverWatchDog && m_metaDataResolverWatchDog->isActive();
}

void TrackMetaDataResolver::resolveFirst()
{
    // Requests that cannot start are finished here one after another, not by one nested call
    // per failure, so a long run of unreadable files cannot exhaust the stack. A listener of the
    // signal may have started the next request itself; then there is nothing left to do.
    while (takeRequests(1) && !isResolving()) {
        if (startHead())
            return;
        m_lastReportTimedOut = false;
        m_lastReportDuration = 0;
        finishHead(QVariant());
    }
}

bool TrackMetaDataResolver::startHead()
{
    const FileInfo head = m_requestQueue.first();
    const QString path = head.filePath();
    qDebug() << ">>>>>>>>>>>>>>> resolving metadata for:" << path;

    if (!m_metaDataResolver) {
        m_metaDataResolver = new MediaPlayer(this);
        connect(m_metaDataResolver, &MediaPlayer::metaDataChanged, this,
                &TrackMetaDataResolver::onMetaDataChanged);
        connect(m_metaDataResolver, &MediaPlayer::metaDataUnavailable, this,
                &TrackMetaDataResolver::onMetaDataUnavailable);
    }
    if (!m_metaDataResolverWatchDog) {
        m_metaDataResolverWatchDog = new QTimer(this);
        m_metaDataResolverWatchDog->setSingleShot(true);
        m_metaDataResolverWatchDog->setInterval(WatchDogIntervalMs);
        connect(m_metaDataResolverWatchDog, &QTimer::timeout, this,
                &TrackMetaDataResolver::onWatchDogTimeout);
    }

    MediaError::Type error = m_metaDataResolver->setSourceUrl(sourceUrlFor(path));
    if (error != MediaError::None) {
        qDebug() << "setSourceUrl error:" << static_cast<int>(error);
        return false;
    }
    error = m_metaDataResolver->prepare();
    if (error != MediaError::None) {
        qDebug() << "prepare error:" << static_cast<int>(error);
        return false;
    }
    m_headUnavailable = false;
    m_metaDataResolverWatchDog->start();
    hintReadAhead();
    return true;
}

// Tells the player which files it will be asked for next, so that it reads them while the
// head is read and reported. Only local files can be read ahead.
void TrackMetaDataResolver::hintReadAhead()
{
    if (m_readAheadCount >= ReadAheadLow)
        return;
    const qsizetype from = 1 + m_readAheadCount;
    takeRequests(from + ReadAheadBatch);
    const qsizetype to = qMin(m_requestQueue.size(), from + ReadAheadBatch);
    if (from >= to)
        return;
    QStringList paths;
    paths.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        const QString path = m_requestQueue.at(i).filePath();
        if (path.startsWith(QLatin1Char('/'))) {
            paths.append(path);
        } else {
            const QUrl url = sourceUrlFor(path);
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
    }
    m_metaDataResolver->readAhead(paths);
    m_readAheadCount = to - 1;
}

void TrackMetaDataResolver::resolveFinish(const QVariant& meta_data)
{
    finishHead(meta_data);
    resolveFirst();
}

void TrackMetaDataResolver::finishHead(const QVariant& meta_data)
{
    if (m_metaDataResolver) {
        m_metaDataResolver->setSourceUrl(QUrl());
        m_metaDataResolver->reset();
    }
    if (m_metaDataResolverWatchDog)
        m_metaDataResolverWatchDog->stop();
    if (!takeRequests(1))
        return;

    const FileInfo head = m_requestQueue.takeFirst();
    if (m_readAheadCount > 0)
        --m_readAheadCount;
    {
        QDebug line = qDebug();
        line << "<<<<<<<<<<<<<<<  resolved track metadata:";
        if (meta_data.isValid())
            line << meta_data.typeName();
    }
    Q_EMIT trackMetaDataResolved(head.fileIndex(), head.filePath(), meta_data);
}

void TrackMetaDataResolver::onMetaDataChanged(const QVariantMap& meta_data)
{
    if (meta_data.value(QStringLiteral("title")).toString().isEmpty())
        return;

    QVariantMap result;
    m_lastReportDuration = 0;
    for (auto it = meta_data.cbegin(); it != meta_data.cend(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("title")) {
            result.insert(key, it.value());
        } else if (key == QLatin1String("track")) {
            const int track = it.value().toInt();
            if (track >= 1)
                result.insert(key, track);
        } else if (key == QLatin1String("album") || key == QLatin1String("artist")) {
            insertTrimmed(result, key, it.value());
        } else if (key == QLatin1String("duration")) {
            // Not a key of the report: the native side reads it beside it.
            m_lastReportDuration = qMax(0, it.value().toInt());
        }
    }
    m_lastReportTimedOut = false;
    resolveFinish(result);
}

void TrackMetaDataResolver::onWatchDogTimeout()
{
    m_lastReportDuration = 0;
    qDebug() << "============================= TrackMetaDataResolver::onWatchDogTimeout() "
                "============================";
    m_lastReportTimedOut = !m_headUnavailable;
    resolveFinish(QVariant());
}

// The report waits for the watchdog all the same, as for any file whose metadata does not
// come; it only counts as a definite answer then.
void TrackMetaDataResolver::onMetaDataUnavailable()
{
    if (isResolving())
        m_headUnavailable = true;
}
