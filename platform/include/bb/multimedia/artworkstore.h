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

    // An empty URL for anything that is not a non-empty picture.
    Q_INVOKABLE QUrl put(const QVariant& picture);

    // The picture behind a URL that put() gave, as a file URL, for programs that read
    // pictures from files only (desktop media controls). Each picture is written once, under
    // a name taken from its content, into "art" in the user's cache folder. Empty for any
    // other URL, or when the file cannot be written.
    Q_INVOKABLE QUrl fileUrl(const QUrl& url) const;

    static QObject* create(QQmlEngine* engine, QJSEngine* scriptEngine);

private:
    std::shared_ptr<ArtworkPictures> m_pictures;
};

} // namespace bb::multimedia
