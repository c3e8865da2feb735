// The media player backed by vindrel-tagreader, a helper program that reads tags with TagLib
// in its own process. The player keeps one helper running and asks it about one file at a
// time. Nothing here waits for the helper: prepare() sends the request and returns, the reply
// arrives through the event loop, and a helper that crashes, misbehaves or is still busy when
// the caller moves on is killed and replaced without waiting for either.
#include <bb/multimedia/MediaPlayer>

#include "../tools/tagreader/tagreaderprotocol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bb::multimedia {

namespace {

const QString HelperName = QStringLiteral("vindrel-tagreader");

QString& programForTesting()
{
    static QString program;
    return program;
}

QString helperProgram()
{
    if (!programForTesting().isEmpty())
        return programForTesting();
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

// Reads the four length-prefixed strings after the verdict; false when malformed.
bool parseTexts(const QByteArray& body, QString texts[4])
{
    qsizetype offset = 4;
    for (int i = 0; i < 4; ++i) {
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

// "7", "07" and "7/12" give 7, "-4" gives -4; text that is no whole number, or one beyond
// int, gives nothing.
QVariant trackValue(const QString& text)
{
    bool ok = false;
    const int number = text.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
    return ok ? QVariant(number) : QVariant();
}

// Every audio format starts with binary bytes (a frame sync, a version or size field, a NUL)
// within its first few bytes; a file whose head is plain ASCII text is not audio. Telling it
// here fails the file at once instead of after the resolver's watchdog.
bool startsWithPlainText(int fd)
{
    unsigned char head[32];
    const ssize_t got = ::read(fd, head, sizeof head);
    if (got <= 0)
        return false;
    for (ssize_t i = 0; i < got; ++i) {
        const unsigned char c = head[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c > 0x7e)
            return false;
    }
    return true;
}

// What can be told without asking the helper: it is only asked about regular, non-empty files
// that this process may read and that do not start as plain text, under a name that the
// helper's protocol can carry unchanged.
MediaError::Type checkSource(const QString& path)
{
    // A NUL would cut the name short, so that another file than the one asked for is read.
    if (path.contains(QChar(u'\0')))
        return MediaError::InvalidParameter;
    const QByteArray name = QFile::encodeName(path);
    if (quint64(name.size()) > tagreaderprotocol::MaxRequestBytes)
        return MediaError::InvalidParameter;
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return MediaError::SourceUnavailable;
    if (!S_ISREG(info.st_mode))
        return MediaError::InvalidParameter;
    // Opening it tells whether this process may read it, with the rights reading would use.
    // Non-blocking, so that a FIFO swapped in since the stat() cannot hold the main thread.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return MediaError::SourceUnavailable;
    const bool text = info.st_size != 0 && startsWithPlainText(fd);
    ::close(fd);
    if (info.st_size == 0 || text)
        return MediaError::UnsupportedMediaType;
    return MediaError::None;
}

const char* verdictText(int verdict)
{
    switch (verdict) {
    case tagreaderprotocol::Missing:
        return "missing";
    case tagreaderprotocol::NotRegularFile:
        return "not a regular file";
    case tagreaderprotocol::Unreadable:
        return "unreadable";
    case tagreaderprotocol::NotAudio:
        return "not audio";
    default:
        return "unknown verdict";
    }
}

} // namespace

// An answer of the helper, for a file read ahead of being asked for.
struct Answer
{
    QString path;
    QByteArray body;
};

class MediaPlayerPrivate
{
public:
    explicit MediaPlayerPrivate(MediaPlayer* player)
        : q(player)
    {
    }

    void startHelper();
    void replaceHelper(const char* what, const QString& path);
    void restartQuietly();
    void feed();
    void send(const QString& path);
    void forgetRequest();
    void ask(const QString& path);
    bool hasAudioAnswer(const QString& path) const;
    void onReadyRead(QProcess* from);
    bool takeAnswers();
    void onFinished(QProcess* from);
    void rehintUnanswered();
    void deliverLater(const Answer& answer);
    void deliver(const QString& path, const QByteArray& body);

    MediaPlayer* q;
    // The helper in use; helpers that were given up on stay children of the player until
    // their end is reported, so that they are reaped without waiting.
    QProcess* helper = nullptr;
    bool helperReady = false;
    QByteArray received;
    // Files written to the helper and not answered yet, in the order it answers them.
    QList<QString> inFlight;
    // Answers for files read ahead and not asked for yet, oldest first.
    QList<Answer> answers;
    // Files expected to be asked for next that the helper has not been given yet.
    QList<QString> hints;
    // Files read ahead on which the helper stopped: they are not given to it again.
    QSet<QString> lost;
    // The file asked about; its answer is owed by the helper while requestOwed.
    QString requestPath;
    bool requestOwed = false;
    // Changes with every new source and reset, so that a delivery scheduled for an earlier
    // source knows it is out of date.
    quint64 generation = 0;
    QUrl source;
    QString localPath;
};

namespace {

// How far the helper reads ahead: enough to keep it busy while the main thread is away for a
// moment, few enough that giving up on a list wastes little.
constexpr qsizetype ReadAheadDepth = 16;

// Hints and sources are compared as the absolute, clean paths the helper is asked about.
QString absolutePath(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

void MediaPlayerPrivate::startHelper()
{
    auto* process = new QProcess(q);
    helper = process;
    helperReady = false;
    received.clear();
    inFlight.clear();
    // The helper's own diagnostics (such as a sanitizer's report) go where ours go.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setProgram(helperProgram());
    QObject::connect(process, &QProcess::readyReadStandardOutput, q, [this, process] { onReadyRead(process); });
    QObject::connect(process, &QProcess::finished, q, [this, process] { onFinished(process); });
    QObject::connect(process, &QProcess::errorOccurred, q, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) // no finished() follows
            onFinished(process);
    });
    process->start();
}

// Gives up on the helper in use: SIGKILL now, reaped when its end is reported. A helper that
// had answered before is replaced at once, so the next file finds a fresh one ready.
void MediaPlayerPrivate::replaceHelper(const char* what, const QString& path)
{
    if (!helper)
        return;
    const bool restart = helperReady;
    qWarning() << "MediaPlayer: the tag reader" << what << "on" << path
               << (restart ? "- starting it again" : "- trying again with the next file");
    QProcess* old = helper;
    helper = nullptr;
    helperReady = false;
    received.clear();
    inFlight.clear();
    requestPath.clear();
    requestOwed = false;
    old->kill();
    if (restart)
        startHelper();
}

// The helper is busy with files nobody asks for any more; a fresh one serves the next file
// without waiting behind them. Not a fault, so nothing is logged.
void MediaPlayerPrivate::restartQuietly()
{
    QProcess* old = helper;
    old->kill();
    startHelper();
}

// Keeps the helper a few files ahead of what was asked for.
void MediaPlayerPrivate::feed()
{
    if (!helper || !helperReady)
        return;
    QByteArray requests;
    while (!hints.isEmpty() && inFlight.size() + answers.size() < ReadAheadDepth) {
        const QString path = hints.takeFirst();
        if (lost.contains(path))
            continue;
        const QByteArray encoded = QFile::encodeName(path);
        if (quint64(encoded.size()) > tagreaderprotocol::MaxRequestBytes)
            continue;
        requests += uintBytes(quint32(encoded.size())) + encoded;
        inFlight.append(path);
    }
    if (!requests.isEmpty())
        helper->write(requests);
}

void MediaPlayerPrivate::send(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    helper->write(uintBytes(quint32(encoded.size())) + encoded);
    inFlight.append(path);
}

// A new source or a reset: an answer still owed for the old source would come late or never.
void MediaPlayerPrivate::forgetRequest()
{
    ++generation;
    if (requestOwed)
        replaceHelper("did not answer in time", requestPath);
    requestPath.clear();
    requestOwed = false;
}

// Asks for the source's tags: from an answer read ahead, from the helper's work in hand, or
// from the helper anew.
void MediaPlayerPrivate::ask(const QString& path)
{
    requestPath = path;
    if (lost.remove(path))
        return; // the helper stopped on it already; its metadata never comes
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (answers.at(i).path == path) {
            const Answer answer = answers.at(i);
            // What lies before it was read ahead for files that were passed over.
            answers.remove(0, i + 1);
            deliverLater(answer);
            feed();
            return;
        }
    }
    answers.clear();
    if (inFlight.contains(path)) {
        requestOwed = true;
        return;
    }
    const qsizetype hinted = hints.indexOf(path);
    if (hinted >= 0) {
        hints.remove(0, hinted + 1);
    } else {
        // Not a file that was expected: the hints belong to a list given up on, and so does
        // the helper's work in hand.
        hints.clear();
        lost.clear();
        if (helper && !inFlight.isEmpty())
            restartQuietly();
    }
    if (!helper)
        startHelper();
    requestOwed = true;
    if (helperReady) {
        send(path);
        feed();
    }
}

bool MediaPlayerPrivate::hasAudioAnswer(const QString& path) const
{
    for (const Answer& answer : answers) {
        if (answer.path == path)
            return answer.body.size() >= 4 && int(uintAt(answer.body, 0)) == tagreaderprotocol::Ok;
    }
    return false;
}

void MediaPlayerPrivate::onReadyRead(QProcess* from)
{
    if (from != helper) // one that was given up on
        return;
    received += from->readAllStandardOutput();
    if (!helperReady) {
        if (received.size() < 4)
            return;
        if (!received.startsWith(QByteArray(tagreaderprotocol::ReadyMagic, 4))) {
            replaceHelper("did not greet", requestPath);
            return;
        }
        received.remove(0, 4);
        helperReady = true;
        // The file asked about goes first; it may be among the hints of a helper that ended.
        if (requestOwed) {
            hints.removeOne(requestPath);
            send(requestPath);
        }
        feed();
    }
    if (!takeAnswers())
        return;
    // The answer owed for the source is delivered now; the listener may ask for the next
    // file from here, which then comes from the answers read ahead.
    if (requestOwed && !inFlight.contains(requestPath)) {
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (answers.at(i).path == requestPath) {
                const Answer answer = answers.at(i);
                answers.remove(0, i + 1);
                requestOwed = false;
                requestPath.clear();
                feed();
                deliver(answer.path, answer.body);
                return;
            }
        }
    }
    feed();
}

// Moves every complete answer received to the answers read ahead. False when the helper broke
// the protocol and was replaced.
bool MediaPlayerPrivate::takeAnswers()
{
    qsizetype offset = 0;
    while (received.size() - offset >= 4) {
        if (inFlight.isEmpty()) {
            replaceHelper("sent an answer nobody asked for", requestPath);
            return false;
        }
        const quint32 length = uintAt(received, offset);
        if (length < 4 || length > tagreaderprotocol::MaxReplyBytes) {
            replaceHelper("sent a malformed answer", inFlight.constFirst());
            return false;
        }
        if (quint64(received.size() - offset) < 4 + quint64(length))
            break;
        answers.append({inFlight.takeFirst(), received.mid(offset + 4, qsizetype(length))});
        offset += 4 + qsizetype(length);
    }
    received.remove(0, offset);
    if (!received.isEmpty() && inFlight.isEmpty()) {
        replaceHelper("sent more than one answer", requestPath);
        return false;
    }
    return true;
}

void MediaPlayerPrivate::onFinished(QProcess* from)
{
    from->deleteLater();
    if (from != helper)
        return;
    const bool wasReady = helperReady;
    helper = nullptr;
    helperReady = false;
    received.clear();
    if (!inFlight.isEmpty()) {
        // It answers in order: it stopped on the first file not answered.
        const QString stoppedOn = inFlight.takeFirst();
        qWarning() << "MediaPlayer: the tag reader stopped on" << stoppedOn << "- starting it again";
        if (requestOwed && stoppedOn == requestPath) {
            // The file asked about is lost: its metadata never comes.
            requestOwed = false;
        } else {
            lost.insert(stoppedOn);
        }
        rehintUnanswered();
    } else if (!wasReady) {
        qWarning() << "MediaPlayer: cannot start the tag reader" << from->program();
        rehintUnanswered();
        // The file asked about is lost: its metadata never comes.
        requestOwed = false;
    }
    // One that never got ready is not retried in a loop; the next prepare() tries again.
    if (wasReady)
        startHelper();
}

// Files given to a helper that ended unanswered go to its successor, in their order.
void MediaPlayerPrivate::rehintUnanswered()
{
    hints = inFlight + hints;
    inFlight.clear();
}

// For a file whose answer is at hand: delivered through the event loop all the same, as if it
// had just come, unless the source changed meanwhile.
void MediaPlayerPrivate::deliverLater(const Answer& answer)
{
    const quint64 expected = generation;
    QMetaObject::invokeMethod(
        q,
        [this, expected, answer] {
            if (expected == generation) {
                requestPath.clear();
                deliver(answer.path, answer.body);
            }
        },
        Qt::QueuedConnection);
}
// Emitted last: a listener may set the next source and prepare it from here.
void MediaPlayerPrivate::deliver(const QString& path, const QByteArray& body)
{
    const int verdict = int(uintAt(body, 0));
    if (verdict != tagreaderprotocol::Ok) {
        qDebug() << "MediaPlayer: no metadata for" << path << "-" << verdictText(verdict);
        return;
    }
    QString texts[4];
    if (!parseTexts(body, texts)) {
        replaceHelper("sent a malformed answer", path);
        return;
    }
    QString title = texts[0];
    // Untagged files are shown by their name, as desktop players do.
    if (title.isEmpty()) {
        const QFileInfo info(path);
        title = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    }
    QVariantMap metaData;
    metaData.insert(QStringLiteral("title"), title);
    metaData.insert(QStringLiteral("album"), texts[1]);
    metaData.insert(QStringLiteral("artist"), texts[2]);
    const QVariant track = trackValue(texts[3]);
    if (track.isValid())
        metaData.insert(QStringLiteral("track"), track);
    Q_EMIT q->metaDataChanged(metaData);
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
    // QProcess would wait for each running helper anyway; killed first, none takes long.
    const QList<QProcess*> helpers = findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess* process : helpers) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

void MediaPlayer::setHelperProgramForTesting(const QString& program)
{
    programForTesting() = program;
}

QUrl MediaPlayer::sourceUrl() const
{
    return d->source;
}

MediaError::Type MediaPlayer::setSourceUrl(const QUrl& url)
{
    d->forgetRequest();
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
    d->forgetRequest();
    // A file read ahead and found to be audio needs no second look.
    if (!d->hasAudioAnswer(d->localPath)) {
        const MediaError::Type refusal = checkSource(d->localPath);
        if (refusal != MediaError::None)
            return refusal;
    }
    d->ask(d->localPath);
    return MediaError::None;
}

void MediaPlayer::readAhead(const QStringList& paths)
{
    for (const QString& path : paths)
        d->hints.append(absolutePath(path));
    d->feed();
}

MediaError::Type MediaPlayer::reset()
{
    d->forgetRequest();
    d->source = QUrl();
    d->localPath.clear();
    return MediaError::None;
}

} // namespace bb::multimedia
