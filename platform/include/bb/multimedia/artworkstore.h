#pragma once

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace bb::multimedia {

class ArtworkPictures;

// Lets a scene show pictures it only has as image values, such as the cover art that a
// media player's metadata carries: put() keeps the picture and gives an image:// URL for it.
// Only the latest few pictures are kept. Registered as the singleton ArtworkStore in
// "bb.multimedia" 1.0; each engine gets its own store and image provider.
class ArtworkStore : public QObject
{
    Q_OBJECT
public:
    explicit ArtworkStore(QQmlEngine* engine, QObject* parent = nullptr);
    ~ArtworkStore() override;

    // An empty URL for anything that is not a non-empty picture. encoded, when given, is the
    // picture as it came in its file (JPEG, PNG, GIF, WebP or BMP bytes): fileUrl() writes
    // those bytes as they are instead of encoding the image anew.
    Q_INVOKABLE QUrl put(const QVariant& picture, const QVariant& encoded = QVariant());

    // The picture behind a URL that put() gave, as a file URL, for programs that read
    // pictures from files only (desktop media controls). Each picture is written once, under
    // a name taken from its content and the ending of its format, into "art" in the user's
    // cache folder; a PNG when its own bytes are not known. Empty for any other URL, or when
    // the file cannot be written. The folder is kept within cacheLimit() bytes by removing
    // the pictures used least recently, but never one that this store still keeps.
    Q_INVOKABLE QUrl fileUrl(const QUrl& url) const;

    static constexpr qint64 DefaultCacheLimit = qint64(100) * 1024 * 1024;
    qint64 cacheLimit() const;
    void setCacheLimit(qint64 bytes);

    static QObject* create(QQmlEngine* engine, QJSEngine* scriptEngine);

private:
    void trimCache(const QString& folder) const;

    std::shared_ptr<ArtworkPictures> m_pictures;
    qint64 m_cacheLimit = DefaultCacheLimit;
};

} // namespace bb::multimedia
