#pragma once

#include "mediaerror.h"

#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace bb::multimedia {

class MediaPlayerPrivate;

// Reads the metadata of one local media file at a time. After setSourceUrl() and a successful
// prepare(), metaDataChanged() delivers the source's "title", "track", "album" and "artist"
// on the main thread, through the event loop. reset() or a new source guarantees that no
// notification of the earlier source arrives afterwards.
class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    QUrl sourceUrl() const;
    // Only local files are accepted; the empty URL clears the source.
    MediaError::Type setSourceUrl(const QUrl& url);
    MediaError::Type prepare();
    MediaError::Type reset();

Q_SIGNALS:
    void metaDataChanged(const QVariantMap& metaData);

private:
    friend class MediaPlayerPrivate;
    std::unique_ptr<MediaPlayerPrivate> d;
};

} // namespace bb::multimedia
