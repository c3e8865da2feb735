#include <bb/multimedia/ArtworkStore>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

namespace bb::multimedia {

namespace {
const QString ProviderName = QStringLiteral("vindrel-artwork");
// The playing track's picture and one or two before it; enough for a cross-fade.
constexpr int KeptPictures = 4;

// The file ending of a picture's own bytes, from their first bytes; empty for anything else.
QString endingOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (bytes.startsWith("BM") && bytes.size() > 26)
        return QStringLiteral("bmp");
    return QString();
}

// The names this store gives its files; nothing else in the folder is ever removed.
bool isPictureFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{40}\\.(jpg|png|gif|webp|bmp)$"));
    return pattern.match(name).hasMatch();
}

} // namespace

// One picture kept: the image shown, and its own bytes with their ending when they are known.
struct ArtworkPicture
{
    QImage image;
    QByteArray encoded;
    QString ending;
};

// The pictures an engine's store keeps, shared with its image provider, which may read them
// from the image loading thread.
class ArtworkPictures
{
public:
    int add(const ArtworkPicture& picture)
    {
        QMutexLocker lock(&m_mutex);
        const int id = ++m_lastId;
        m_pictures.insert(id, picture);
        m_pictures.remove(id - KeptPictures);
        m_fileNames.remove(id - KeptPictures);
        return id;
    }

    ArtworkPicture find(int id) const
    {
        QMutexLocker lock(&m_mutex);
        return m_pictures.value(id);
    }

    void setFileName(int id, const QString& name)
    {
        QMutexLocker lock(&m_mutex);
        if (m_pictures.contains(id))
            m_fileNames.insert(id, name);
    }

    // The files of the pictures kept: a viewer may be showing them.
    QSet<QString> fileNamesInUse() const
    {
        QMutexLocker lock(&m_mutex);
        return QSet<QString>(m_fileNames.cbegin(), m_fileNames.cend());
    }

private:
    mutable QMutex m_mutex;
    QHash<int, ArtworkPicture> m_pictures;
    QHash<int, QString> m_fileNames;
    int m_lastId = 0;
};

namespace {

class ArtworkProvider : public QQuickImageProvider
{
public:
    explicit ArtworkProvider(std::shared_ptr<ArtworkPictures> pictures)
        : QQuickImageProvider(QQuickImageProvider::Image)
        , m_pictures(std::move(pictures))
    {
    }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        bool ok = false;
        QImage image = m_pictures->find(id.toInt(&ok)).image;
        if (!ok || image.isNull())
            return QImage();
        if (requestedSize.isValid())
            image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size)
            *size = image.size();
        return image;
    }

private:
    std::shared_ptr<ArtworkPictures> m_pictures;
};

} // namespace

ArtworkStore::ArtworkStore(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_pictures(std::make_shared<ArtworkPictures>())
{
    if (engine && !engine->imageProvider(ProviderName))
        engine->addImageProvider(ProviderName, new ArtworkProvider(m_pictures));
}

ArtworkStore::~ArtworkStore() = default;

QUrl ArtworkStore::put(const QVariant& picture, const QVariant& encoded)
{
    ArtworkPicture kept;
    kept.image = picture.value<QImage>();
    if (kept.image.isNull())
        return QUrl();
    const QByteArray bytes = encoded.toByteArray();
    kept.ending = endingOf(bytes);
    if (!kept.ending.isEmpty())
        kept.encoded = bytes;
    const int id = m_pictures->add(kept);
    return QUrl(QStringLiteral("image://%1/%2").arg(ProviderName).arg(id));
}

qint64 ArtworkStore::cacheLimit() const
{
    return m_cacheLimit;
}

void ArtworkStore::setCacheLimit(qint64 bytes)
{
    m_cacheLimit = bytes;
}

QUrl ArtworkStore::fileUrl(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("image") || url.host() != ProviderName)
        return QUrl();
    bool ok = false;
    const int id = url.path().mid(1).toInt(&ok);
    const ArtworkPicture picture = m_pictures->find(id);
    if (!ok || picture.image.isNull())
        return QUrl();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!picture.encoded.isEmpty()) {
        hash.addData(picture.encoded);
    } else {
        const QImage& image = picture.image;
        hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ':' +
                     QByteArray::number(int(image.format())));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    const QString ending = picture.encoded.isEmpty() ? QStringLiteral("png") : picture.ending;
    const QString name = QString::fromLatin1(hash.result().toHex()) + QLatin1Char('.') + ending;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/art");
    const QString path = folder + QLatin1Char('/') + name;
    m_pictures->setFileName(id, name);
    const QByteArray local = QFile::encodeName(path);
    // A picture shown again counts as used now: the cache drops the ones unused longest.
    if (::utimensat(AT_FDCWD, local.constData(), nullptr, 0) == 0)
        return QUrl::fromLocalFile(path);
    QSaveFile file(path);
    const bool written =
        QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) &&
        (picture.encoded.isEmpty() ? picture.image.save(&file, "PNG")
                                   : file.write(picture.encoded) == picture.encoded.size()) &&
        file.commit();
    if (!written) {
        qWarning().noquote() << "artwork: cannot write the picture to" << path;
        return QUrl();
    }
    trimCache(folder);
    return QUrl::fromLocalFile(path);
}

// Removes the pictures used least recently (their files' modification times) until the
// folder holds at most cacheLimit() bytes; the pictures kept stay whatever they weigh.
void ArtworkStore::trimCache(const QString& folder) const
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    if (total <= m_cacheLimit)
        return;
    const QSet<QString> inUse = m_pictures->fileNamesInUse();
    // Newest first: walked from the end.
    for (auto it = files.crbegin(); it != files.crend() && total > m_cacheLimit; ++it) {
        if (inUse.contains(it->fileName()) || !isPictureFileName(it->fileName()))
            continue;
        if (QFile::remove(it->filePath()))
            total -= it->size();
    }
}

QObject* ArtworkStore::create(QQmlEngine* engine, QJSEngine* /*scriptEngine*/)
{
    return new ArtworkStore(engine);
}

} // namespace bb::multimedia
