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

// Album and artist count only when they hold more than blanks.
void insertTrimmed(QVariantMap& map, const QString& key, const QVariant& value)
{
    const QString text = value.toString().trimmed();
    if (!text.isEmpty())
        map.insert(key, text);
}

} // namespace

TrackMetaDataResolver::FileInfo::FileInfo(const QVariantMap& map)
    : QVariantMap(map)
{
}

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

TrackMetaDataResolver::TrackMetaDataResolver(QObject* parent)
    : QObject(parent)
{
}

TrackMetaDataResolver::~TrackMetaDataResolver() = default;

void TrackMetaDataResolver::enqueue(const QVariantList& file_infos)
{
    QList<FileInfo> batch;
    for (int i = 0; i < file_infos.size(); ++i) {
        // Elements handed over from a scene document may still be wrapped script values.
        FileInfo info(toPlainVariant(file_infos.at(i)).toMap());
        if (info.fileType() != FileInfo::FILE_TYPE_FILE)
            continue;
        info.insert(QStringLiteral("index"), i);
        batch.append(info);
    }
    m_requestQueue.append(batch);
    processQueue();
}

void TrackMetaDataResolver::abort()
{
    m_requestQueue.clear();
    m_readAheadCount = 0;
    resolveFinish(QVariant());
}

void TrackMetaDataResolver::processQueue()
{
    if (!isResolving())
        resolveFirst();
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
    while (!m_requestQueue.isEmpty() && !isResolving()) {
        if (startHead())
            return;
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
    if (m_requestQueue.isEmpty())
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
        }
    }
    resolveFinish(result);
}

void TrackMetaDataResolver::onWatchDogTimeout()
{
    qDebug() << "============================= TrackMetaDataResolver::onWatchDogTimeout() ============================";
    resolveFinish(QVariant());
}
