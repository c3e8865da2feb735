#pragma once

#include "mediaerror.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace bb::multimedia {

class MediaPlayerPrivate;

// Reads the metadata of one local media file at a time. After setSourceUrl() and a successful
// prepare(), metaDataChanged() delivers the source's "title", "album" and "artist", "track"
// when the tag holds a whole number, and "duration" (milliseconds) when the file tells how
// long it lasts, on the main thread, through the event loop.
// prepare() never waits: it refuses at once only what it can tell without reading the file
// (missing, not a regular file, unreadable); a file that turns out not to be audio, or whose
// reading crashes or hangs, simply gets no notification. reset() or a new source guarantees
// that no notification of the earlier source arrives afterwards.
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
    // A hint: local files likely to be set as sources next, in this order, after those hinted
    // before. Their tags are read ahead while earlier files are read, so that each is at hand
    // when asked for. A source that is not among the files expected drops the hints; reset()
    // keeps them.
    void readAhead(const QStringList& paths);

    // Tests only: the helper program that players started from now on use (empty: the usual).
    static void setHelperProgramForTesting(const QString& program);

Q_SIGNALS:
    void metaDataChanged(const QVariantMap& metaData);
    // The tag reader found the source unreadable for good (missing, not a regular file, not
    // readable, not audio): no metadata will come for it. Through the event loop, like
    // metaDataChanged(). A reading that hangs or crashes sends nothing.
    void metaDataUnavailable();

private:
    friend class MediaPlayerPrivate;
    std::unique_ptr<MediaPlayerPrivate> d;
};

} // namespace bb::multimedia
