// The media player backed by vindrel-tagreader, a helper program that reads tags with TagLib
// in its own process. The player keeps one helper running and asks it about one file at a
// time; a helper that crashes or does not answer in time is replaced by a fresh one.
#include <bb/multimedia/MediaPlayer>

#include "../tools/tagreader/tagreaderprotocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace bb::multimedia {

namespace {

// How long prepare() waits for the helper's verdict on a file: well below the half second
// that a caller's watchdog typically allows. A helper that has not answered by then is hung.
constexpr int ReplyBoundMs = 200;
// How long a freshly started helper may take to load before it counts as broken.
constexpr int StartBoundMs = 5000;

const QString HelperName = QStringLiteral("vindrel-tagreader");

QString helperProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + HelperName;
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Tests and benchmarks run from their own build folders.
    return QStringLiteral(VINDREL_TAGREADER_BUILD_PATH);
}

quint32 uintAt(const QByteArray& data, qsizetype offset)
{
    quint32 value = 0;
    std::memcpy(&value, data.constData() + offset, sizeof value);
    return value;
}

QByteArray uintBytes(quint32 value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads the three length-prefixed strings after the verdict and track; false when malformed.
bool parseTexts(const QByteArray& body, QString texts[3])
{
    qsizetype offset = 8;
    for (int i = 0; i < 3; ++i) {
        if (body.size() - offset < 4)
            return false;
        const quint32 length = uintAt(body, offset);
        offset += 4;
        if (length > quint32(body.size() - offset))
            return false;
        texts[i] = QString::fromUtf8(body.constData() + offset, qsizetype(length));
        offset += qsizetype(length);
    }
    return offset == body.size();
}

MediaError::Type errorFor(int verdict)
{
    switch (verdict) {
    case tagreaderprotocol::Missing:
    case tagreaderprotocol::Unreadable:
        return MediaError::SourceUnavailable;
    case tagreaderprotocol::NotRegularFile:
        return MediaError::InvalidParameter;
    case tagreaderprotocol::NotAudio:
        return MediaError::UnsupportedMediaType;
    default:
        return MediaError::Internal;
    }
}

} // namespace

class MediaPlayerPrivate
{
public:
    explicit MediaPlayerPrivate(MediaPlayer* player)
        : q(player)
    {
    }

    void startHelper();
    void stopHelper();
    bool waitForBytes(qint64 count, const QDeadlineTimer& deadline);
    bool ensureReady();
    MediaError::Type ask(const QString& path, QByteArray* body);
    void deliverLater(const QVariantMap& metaData);

    MediaPlayer* q;
    QProcess* helper = nullptr;
    bool helperReady = false;
    QUrl source;
    QString localPath;
    // Bumped by every new source and every reset; a scheduled notification of an older
    // generation is dropped.
    quint64 generation = 0;
};

void MediaPlayerPrivate::startHelper()
{
    helper = new QProcess(q);
    // The helper's own diagnostics (such as a sanitizer's report) go where ours go.
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper->setProgram(helperProgram());
    helper->start();
    helperReady = false;
}

void MediaPlayerPrivate::stopHelper()
{
    if (!helper)
        return;
    helper->kill();
    helper->waitForFinished(1000);
    delete helper;
    helper = nullptr;
    helperReady = false;
}

bool MediaPlayerPrivate::waitForBytes(qint64 count, const QDeadlineTimer& deadline)
{
    while (helper->bytesAvailable() < count) {
        if (helper->state() != QProcess::Running || deadline.hasExpired())
            return false;
        helper->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return true;
}

bool MediaPlayerPrivate::ensureReady()
{
    if (helper && helper->state() == QProcess::NotRunning)
        stopHelper();
    if (!helper)
        startHelper();
    if (helperReady)
        return true;
    const QDeadlineTimer deadline(StartBoundMs);
    if (!helper->waitForStarted(StartBoundMs) || !waitForBytes(4, deadline)
        || helper->read(4) != QByteArray(tagreaderprotocol::ReadyMagic, 4)) {
        qWarning() << "MediaPlayer: cannot start the tag reader" << helper->program();
        stopHelper();
        return false;
    }
    helperReady = true;
    return true;
}

MediaError::Type MediaPlayerPrivate::ask(const QString& path, QByteArray* body)
{
    if (!ensureReady())
        return MediaError::Internal;
    const QByteArray encoded = QFile::encodeName(path);
    helper->write(uintBytes(quint32(encoded.size())) + encoded);

    const QDeadlineTimer deadline(ReplyBoundMs);
    bool answered = waitForBytes(4, deadline);
    const quint32 length = answered ? uintAt(helper->peek(4), 0) : 0;
    answered = answered && length >= 8 && length <= tagreaderprotocol::MaxReplyBytes
               && waitForBytes(4 + qint64(length), deadline);
    if (answered) {
        helper->read(4);
        *body = helper->read(length);
        return MediaError::None;
    }
    const bool crashed = helper->state() != QProcess::Running;
    qWarning() << "MediaPlayer: the tag reader" << (crashed ? "stopped" : "did not answer") << "on"
               << path << "- starting it again";
    stopHelper();
    startHelper();
    return crashed ? MediaError::Internal : MediaError::Timeout;
}

void MediaPlayerPrivate::deliverLater(const QVariantMap& metaData)
{
    const quint64 expected = generation;
    QTimer::singleShot(0, q, [this, expected, metaData] {
        if (expected == generation)
            Q_EMIT q->metaDataChanged(metaData);
    });
}

MediaPlayer::MediaPlayer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<MediaPlayerPrivate>(this))
{
    // Started now, so that its loading overlaps with whatever comes before the first file.
    d->startHelper();
}

MediaPlayer::~MediaPlayer()
{
    d->stopHelper();
}

QUrl MediaPlayer::sourceUrl() const
{
    return d->source;
}

MediaError::Type MediaPlayer::setSourceUrl(const QUrl& url)
{
    ++d->generation;
    d->source = QUrl();
    d->localPath.clear();
    if (url.isEmpty())
        return MediaError::None;
    // A URL without a scheme is a path on this machine, as is a file: URL.
    QString path;
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme().isEmpty())
        path = url.path();
    else
        return MediaError::UnsupportedOperation;
    if (path.isEmpty())
        return MediaError::InvalidParameter;
    d->source = url;
    d->localPath = QFileInfo(path).absoluteFilePath();
    return MediaError::None;
}

MediaError::Type MediaPlayer::prepare()
{
    if (d->localPath.isEmpty())
        return MediaError::InvalidState;
    QByteArray body;
    const MediaError::Type error = d->ask(d->localPath, &body);
    if (error != MediaError::None)
        return error;

    QString texts[3];
    const int verdict = int(uintAt(body, 0));
    if (verdict != tagreaderprotocol::Ok)
        return errorFor(verdict);
    if (!parseTexts(body, texts))
        return MediaError::Internal;

    QString title = texts[0];
    // Untagged files are shown by their name, as desktop players do.
    if (title.isEmpty()) {
        const QFileInfo info(d->localPath);
        title = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    }
    QVariantMap metaData;
    metaData.insert(QStringLiteral("title"), title);
    metaData.insert(QStringLiteral("track"), int(qMin<quint32>(uintAt(body, 4), INT_MAX)));
    metaData.insert(QStringLiteral("album"), texts[1]);
    metaData.insert(QStringLiteral("artist"), texts[2]);
    d->deliverLater(metaData);
    return MediaError::None;
}

MediaError::Type MediaPlayer::reset()
{
    ++d->generation;
    d->source = QUrl();
    d->localPath.clear();
    return MediaError::None;
}

} // namespace bb::multimedia
