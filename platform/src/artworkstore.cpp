/*
 * Keeps the latest few pictures in memory under rising numbers and hands them to scenes as image
 * URLs, or writes one to the cache folder as a PNG. put() stores a picture and returns its URL,
 * which the engine's image provider resolves through the same mutex-guarded table. fileUrl() takes
 * such a URL back, so it has to be called before newer pictures push that one out.
 */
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
#include <QSaveFile>
#include <QStandardPaths>

namespace bb::multimedia {

namespace {
const QString ProviderName = QStringLiteral("vindrel-artwork");
// The playing track's picture and one or two before it; enough for a cross-fade.
constexpr int KeptPictures = 4;
} // namespace

// The pictures an engine's store keeps, shared with its image provider, which may read them
// from the image loading thread.
class ArtworkPictures
{
public:
    int add(const QImage& image)
    {
        QMutexLocker lock(&m_mutex);
        const int id = ++m_lastId;
        m_images.insert(id, image);
        // Ids rise by one, so dropping one key is enough: adding 5 removes 1 and leaves 2 to 5.
        m_images.remove(id - KeptPictures);
        return id;
    }

    QImage find(int id) const
    {
        QMutexLocker lock(&m_mutex);
        // A dropped or unknown id gives a null image; a found one is a shared copy that stays
        // valid after the lock is released.
        return m_images.value(id);
    }

private:
    mutable QMutex m_mutex;
    QHash<int, QImage> m_images;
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
        QImage image = m_pictures->find(id.toInt(&ok));
        if (!ok || image.isNull())
            return QImage();
        if (requestedSize.isValid())
            image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size)
            *size = image.size();
        return image;
    }

private:
    // Shared ownership, because the engine owns the provider and may keep it after the store is
    // gone.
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

QUrl ArtworkStore::put(const QVariant& picture)
{
    const QImage image = picture.value<QImage>();
    if (image.isNull())
        return QUrl();
    const int id = m_pictures->add(image);
    return QUrl(QStringLiteral("image://%1/%2").arg(ProviderName).arg(id));
}

QUrl ArtworkStore::fileUrl(const QUrl& url) const
{
    if (url.scheme() != QLatin1String("image") || url.host() != ProviderName)
        return QUrl();
    bool ok = false;
    // For id 7 the path is "/7", so the slash is cut before parsing.
    const QImage image = m_pictures->find(url.path().mid(1).toInt(&ok));
    if (!ok || image.isNull())
        return QUrl();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Size and format are hashed too, since the same bytes could form a picture of another shape.
    hash.addData(QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ':'
                 + QByteArray::number(int(image.format())));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/art");
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".png");
    if (!QFileInfo::exists(path)) {
        // QSaveFile puts the file in place only at commit(), so the existence check above doesn't
        // meet a half-written PNG. The folder has to exist before open().
        QSaveFile file(path);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG")
            || !file.commit()) {
            qWarning().noquote() << "artwork: cannot write the picture to" << path;
            return QUrl();
        }
    }
    return QUrl::fromLocalFile(path);
}

QObject* ArtworkStore::create(QQmlEngine* engine, QJSEngine* /*scriptEngine*/)
{
    return new ArtworkStore(engine);
}

} // namespace bb::multimedia
