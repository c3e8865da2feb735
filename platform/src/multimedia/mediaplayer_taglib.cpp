// The media player backed by vindrel-tagreader, a helper program that reads tags with TagLib
// in its own process. The player keeps one helper running and asks it about one file at a
// time. Nothing here waits for the helper: prepare() sends the request and returns, the reply
// arrives through the event loop, and a helper that crashes, misbehaves or is still busy when
// the caller moves on is killed and replaced without waiting for either.
#include <bb/multimedia/MediaPlayer>

#include "../../tools/tagreader/tagreaderprotocol.h"
#include "multimedia/filetitle.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTimer>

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

// The strings of an answer, after its verdict.
constexpr int TextCount = 5;

// Reads the length-prefixed strings after the verdict; false when malformed.
bool parseTexts(const QByteArray& body, QString texts[TextCount])
{
    qsizetype offset = 4;
    for (int i = 0; i < TextCount; ++i) {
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

// A file given to a helper, or to be given to one; seq orders the files as they were hinted
// and asked for.
struct Pending
{
    QString path;
    quint64 seq = 0;
};

// An answer of a helper for a file read ahead of being asked for.
struct Answer
{
    QString path;
    quint64 seq = 0;
    QByteArray body;
    int lane = 0;
};

// One helper process and the files it was given. Answers come back in the order of the files.
struct Lane
{
    QProcess* helper = nullptr;
    bool ready = false;
    QByteArray received;
    QList<Pending> inFlight;
};

class MediaPlayerPrivate
{
public:
    explicit MediaPlayerPrivate(MediaPlayer* player)
        : q(player)
    {
        idleTimer.setSingleShot(true);
        idleTimer.setInterval(SecondHelperIdleMs);
        QObject::connect(&idleTimer, &QTimer::timeout, q, [this] { stopIdleSecondHelper(); });
    }

    void startHelper(int lane);
    void replaceHelper(int lane, const char* what, const QString& path);
    void restartQuietly(int lane);
    void startSecondHelper();
    void stopIdleSecondHelper();
    void feed();
    void send(int lane, const Pending& file);
    void forgetRequest();
    void ask(const QString& path);
    bool hasAudioAnswer(const QString& path) const;
    void dropAnswersBefore(quint64 seq);
    void onReadyRead(int lane, QProcess* from);
    bool takeAnswers(int lane);
    void onFinished(int lane, QProcess* from);
    void rehint(const QList<Pending>& files);
    void deliverLater(const Answer& answer);
    void deliver(const QString& path, const QByteArray& body, int lane);

    // The second helper reads ahead only; it ends after this long without work.
    static constexpr int SecondHelperIdleMs = 2000;

    MediaPlayer* q;
    // Two helpers, so that tags are read on two cores while the main thread takes the answers.
    // Helpers that were given up on stay children of the player until their end is reported,
    // so that they are reaped without waiting.
    Lane lanes[2];
    QTimer idleTimer;
    // Files expected to be asked for next that no helper has been given yet, in order.
    QList<Pending> hints;
    // Answers for files read ahead and not asked for yet, in order.
    QList<Answer> answers;
    // Files read ahead on which a helper stopped: they are not given to one again.
    QSet<QString> lost;
    quint64 nextSeq = 0;
    // The file asked about; its answer is owed by the helper of requestLane while requestOwed.
    QString requestPath;
    quint64 requestSeq = 0;
    int requestLane = 0;
    bool requestOwed = false;
    // Changes with every new source and reset, so that a delivery scheduled for an earlier
    // source knows it is out of date.
    quint64 generation = 0;
    QUrl source;
    QString localPath;
};

namespace {

// How far the helpers read ahead: enough to keep them busy while the main thread is away for a
// moment, few enough that giving up on a list wastes little.
constexpr qsizetype ReadAheadDepth = 16;
constexpr qsizetype ReadAheadDepthPerHelper = ReadAheadDepth / 2;

// Hints and sources are compared as the absolute, clean paths the helper is asked about. The
// paths of a collection are so already and are taken as they are.
QString absolutePath(const QString& path)
{
    const bool clean = path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1String("//")) &&
                       !path.contains(QLatin1String("/./")) && !path.contains(QLatin1String("/../")) &&
                       !path.endsWith(QLatin1String("/.")) && !path.endsWith(QLatin1String("/..")) &&
                       (path.size() == 1 || !path.endsWith(QLatin1Char('/')));
    return clean ? path : QFileInfo(path).absoluteFilePath();
}

} // namespace

void MediaPlayerPrivate::startHelper(int lane)
{
    auto* process = new QProcess(q);
    Lane& l = lanes[lane];
    l.helper = process;
    l.ready = false;
    l.received.clear();
    l.inFlight.clear();
    // The helper's own diagnostics (such as a sanitizer's report) go where ours go.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setProgram(helperProgram());
    QObject::connect(process, &QProcess::readyReadStandardOutput, q,
                     [this, lane, process] { onReadyRead(lane, process); });
    QObject::connect(process, &QProcess::finished, q, [this, lane, process] { onFinished(lane, process); });
    QObject::connect(process, &QProcess::errorOccurred, q,
                     [this, lane, process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) // no finished() follows
                             onFinished(lane, process);
                     });
    process->start();
}

// Gives up on a helper: SIGKILL now, reaped when its end is reported. A helper that had
// answered before is replaced at once, so the next file finds a fresh one ready. The files it
// was still given go to the helpers again, but for the one asked about (it is given up on) and
// any passed over.
void MediaPlayerPrivate::replaceHelper(int lane, const char* what, const QString& path)
{
    Lane& l = lanes[lane];
    if (!l.helper)
        return;
    const bool restart = l.ready;
    qWarning() << "MediaPlayer: the tag reader" << what << "on" << path
               << (restart ? "- starting it again" : "- trying again with the next file");
    // The file asked about stays asked for, from the fresh helper, unless it is the one given
    // up on; files passed over are dropped.
    const bool owedHere = requestOwed && requestLane == lane;
    const bool keepRequest = owedHere && restart && path != requestPath;
    QList<Pending> unanswered;
    for (const Pending& file : std::as_const(l.inFlight)) {
        if (file.path != path && file.seq > requestSeq)
            unanswered.append(file);
    }
    if (owedHere && !keepRequest) {
        requestPath.clear();
        requestOwed = false;
    }
    QProcess* old = l.helper;
    l.helper = nullptr;
    l.ready = false;
    l.received.clear();
    l.inFlight.clear();
    old->kill();
    rehint(unanswered);
    if (restart)
        startHelper(lane);
}

// The helper is busy with files nobody asks for any more; a fresh one serves the next file
// without waiting behind them. Not a fault, so nothing is logged.
void MediaPlayerPrivate::restartQuietly(int lane)
{
    lanes[lane].helper->kill();
    startHelper(lane);
}

// Reading ahead starts the second helper; one that cannot start is tried again with the next
// hints or file, not in a loop.
void MediaPlayerPrivate::startSecondHelper()
{
    if (!lanes[1].helper && !hints.isEmpty())
        startHelper(1);
}

void MediaPlayerPrivate::stopIdleSecondHelper()
{
    Lane& l = lanes[1];
    if (!l.helper || !l.inFlight.isEmpty() || !hints.isEmpty() || (requestOwed && requestLane == 1))
        return;
    QProcess* old = l.helper;
    l.helper = nullptr;
    l.ready = false;
    l.received.clear();
    old->closeWriteChannel(); // it ends by itself; reaped when its end is reported
}

// Keeps the helpers a few files ahead of what was asked for, each file to the one with the
// least to do.
void MediaPlayerPrivate::feed()
{
    QByteArray requests[2];
    qsizetype outstanding = answers.size() + lanes[0].inFlight.size() + lanes[1].inFlight.size();
    while (!hints.isEmpty() && outstanding < ReadAheadDepth) {
        int lane = -1;
        for (int i = 0; i < 2; ++i) {
            const Lane& l = lanes[i];
            if (l.helper && l.ready && l.inFlight.size() < ReadAheadDepthPerHelper &&
                (lane < 0 || l.inFlight.size() < lanes[lane].inFlight.size()))
                lane = i;
        }
        if (lane < 0)
            break;
        const Pending file = hints.takeFirst();
        if (lost.contains(file.path))
            continue;
        const QByteArray encoded = QFile::encodeName(file.path);
        if (quint64(encoded.size()) > tagreaderprotocol::MaxRequestBytes)
            continue;
        requests[lane] += uintBytes(quint32(encoded.size())) + encoded;
        lanes[lane].inFlight.append(file);
        ++outstanding;
    }
    for (int i = 0; i < 2; ++i) {
        if (!requests[i].isEmpty())
            lanes[i].helper->write(requests[i]);
    }
    if (lanes[1].helper && lanes[1].inFlight.isEmpty() && hints.isEmpty())
        idleTimer.start();
    else
        idleTimer.stop();
}

void MediaPlayerPrivate::send(int lane, const Pending& file)
{
    const QByteArray encoded = QFile::encodeName(file.path);
    lanes[lane].helper->write(uintBytes(quint32(encoded.size())) + encoded);
    lanes[lane].inFlight.append(file);
}

// A new source or a reset: an answer still owed for the old source would come late or never.
void MediaPlayerPrivate::forgetRequest()
{
    ++generation;
    if (requestOwed)
        replaceHelper(requestLane, "did not answer in time", requestPath);
    requestPath.clear();
    requestOwed = false;
}

void MediaPlayerPrivate::dropAnswersBefore(quint64 seq)
{
    qsizetype passed = 0;
    while (passed < answers.size() && answers.at(passed).seq < seq)
        ++passed;
    answers.remove(0, passed);
}

// Asks for the source's tags: from an answer read ahead, from a helper's work in hand, or from
// a helper anew.
void MediaPlayerPrivate::ask(const QString& path)
{
    requestPath = path;
    if (lost.remove(path))
        return; // a helper stopped on it already; its metadata never comes
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (answers.at(i).path == path) {
            const Answer answer = answers.at(i);
            requestSeq = answer.seq;
            // What lies before it was read ahead for files that were passed over.
            answers.remove(0, i + 1);
            deliverLater(answer);
            feed();
            return;
        }
    }
    for (int lane = 0; lane < 2; ++lane) {
        for (const Pending& file : std::as_const(lanes[lane].inFlight)) {
            if (file.path == path) {
                requestSeq = file.seq;
                requestLane = lane;
                requestOwed = true;
                dropAnswersBefore(requestSeq);
                return;
            }
        }
    }
    answers.clear();
    qsizetype hinted = -1;
    for (qsizetype i = 0; i < hints.size() && hinted < 0; ++i) {
        if (hints.at(i).path == path)
            hinted = i;
    }
    if (hinted >= 0) {
        requestSeq = hints.at(hinted).seq;
        hints.remove(0, hinted + 1);
    } else {
        // Not a file that was expected: the hints belong to a list given up on, and so does
        // the helpers' work in hand.
        hints.clear();
        lost.clear();
        requestSeq = nextSeq++;
        for (int lane = 0; lane < 2; ++lane) {
            if (lanes[lane].helper && !lanes[lane].inFlight.isEmpty())
                restartQuietly(lane);
        }
    }
    if (!lanes[0].helper)
        startHelper(0);
    startSecondHelper();
    // The helper with the least to do among those ready; the first one when none is.
    int lane = 0;
    if (lanes[1].helper && lanes[1].ready &&
        (!lanes[0].ready || lanes[1].inFlight.size() < lanes[0].inFlight.size()))
        lane = 1;
    requestLane = lane;
    requestOwed = true;
    if (lanes[lane].ready)
        send(lane, {path, requestSeq});
    feed();
}

bool MediaPlayerPrivate::hasAudioAnswer(const QString& path) const
{
    for (const Answer& answer : answers) {
        if (answer.path == path)
            return answer.body.size() >= 4 && int(uintAt(answer.body, 0)) == tagreaderprotocol::Ok;
    }
    return false;
}

void MediaPlayerPrivate::onReadyRead(int lane, QProcess* from)
{
    Lane& l = lanes[lane];
    if (from != l.helper) // one that was given up on
        return;
    l.received += from->readAllStandardOutput();
    if (!l.ready) {
        if (l.received.size() < 4)
            return;
        if (!l.received.startsWith(QByteArray(tagreaderprotocol::ReadyMagic, 4))) {
            replaceHelper(lane, "did not greet",
                          requestOwed && requestLane == lane ? requestPath : QString());
            return;
        }
        l.received.remove(0, 4);
        l.ready = true;
        // The file asked about goes first.
        if (requestOwed && requestLane == lane)
            send(lane, {requestPath, requestSeq});
        feed();
    }
    if (!takeAnswers(lane))
        return;
    // The answer owed for the source is delivered now; the listener may ask for the next
    // file from here, which then comes from the answers read ahead.
    if (requestOwed) {
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (answers.at(i).seq == requestSeq) {
                const Answer answer = answers.at(i);
                answers.remove(0, i + 1);
                requestOwed = false;
                requestPath.clear();
                feed();
                deliver(answer.path, answer.body, answer.lane);
                return;
            }
        }
    }
    feed();
}

// Moves every complete answer received from a helper to the answers read ahead, in order.
// False when the helper broke the protocol and was replaced.
bool MediaPlayerPrivate::takeAnswers(int lane)
{
    Lane& l = lanes[lane];
    qsizetype offset = 0;
    bool taken = false;
    while (l.received.size() - offset >= 4) {
        if (l.inFlight.isEmpty())
            break;
        const quint32 length = uintAt(l.received, offset);
        if (length < 4 || length > tagreaderprotocol::MaxReplyBytes) {
            const QString culprit = l.inFlight.constFirst().path;
            lost.insert(culprit);
            replaceHelper(lane, "sent a malformed answer", culprit);
            return false;
        }
        if (quint64(l.received.size() - offset) < 4 + quint64(length))
            break;
        const Pending file = l.inFlight.takeFirst();
        qsizetype at = answers.size();
        while (at > 0 && answers.at(at - 1).seq > file.seq)
            --at;
        answers.insert(at, {file.path, file.seq, l.received.mid(offset + 4, qsizetype(length)), lane});
        offset += 4 + qsizetype(length);
        taken = true;
    }
    l.received.remove(0, offset);
    if (!l.received.isEmpty() && l.inFlight.isEmpty()) {
        const QString path = taken ? answers.constLast().path : requestPath;
        replaceHelper(lane, taken ? "sent more than one answer" : "sent an answer nobody asked for", path);
        return false;
    }
    return true;
}

void MediaPlayerPrivate::onFinished(int lane, QProcess* from)
{
    from->deleteLater();
    Lane& l = lanes[lane];
    if (from != l.helper)
        return;
    const bool wasReady = l.ready;
    l.helper = nullptr;
    l.ready = false;
    l.received.clear();
    const bool owedHere = requestOwed && requestLane == lane;
    if (!l.inFlight.isEmpty()) {
        // It answers in order: it stopped on the first file not answered.
        const Pending stoppedOn = l.inFlight.takeFirst();
        qWarning() << "MediaPlayer: the tag reader stopped on" << stoppedOn.path << "- starting it again";
        if (owedHere && stoppedOn.seq == requestSeq)
            requestOwed = false; // the file asked about is lost: its metadata never comes
        else
            lost.insert(stoppedOn.path);
        // The file asked about, if among them, goes first to the fresh helper once it greets.
        QList<Pending> unanswered;
        for (const Pending& file : std::as_const(l.inFlight)) {
            if (!(owedHere && file.seq == requestSeq))
                unanswered.append(file);
        }
        l.inFlight.clear();
        rehint(unanswered);
    } else if (!wasReady) {
        qWarning() << "MediaPlayer: cannot start the tag reader" << from->program();
        // The file asked about is lost: its metadata never comes.
        if (owedHere)
            requestOwed = false;
    }
    // One that never got ready is not retried in a loop; the next prepare() tries again.
    if (wasReady)
        startHelper(lane);
}

// Files given to a helper that ended unanswered go to the helpers again, in their order.
void MediaPlayerPrivate::rehint(const QList<Pending>& files)
{
    for (const Pending& file : files) {
        qsizetype at = 0;
        while (at < hints.size() && hints.at(at).seq < file.seq)
            ++at;
        hints.insert(at, file);
    }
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
                deliver(answer.path, answer.body, answer.lane);
            }
        },
        Qt::QueuedConnection);
}

// Emitted last: a listener may set the next source and prepare it from here.
void MediaPlayerPrivate::deliver(const QString& path, const QByteArray& body, int lane)
{
    const int verdict = int(uintAt(body, 0));
    if (verdict != tagreaderprotocol::Ok) {
        qDebug() << "MediaPlayer: no metadata for" << path << "-" << verdictText(verdict);
        Q_EMIT q->metaDataUnavailable();
        return;
    }
    QString texts[TextCount];
    if (!parseTexts(body, texts)) {
        replaceHelper(lane, "sent a malformed answer", path);
        return;
    }
    QString title = texts[0];
    // Untagged files are shown by their name, as desktop players do.
    if (title.isEmpty())
        title = titleFromFileName(QFileInfo(path).fileName());
    QVariantMap metaData;
    metaData.insert(QStringLiteral("title"), title);
    metaData.insert(QStringLiteral("album"), texts[1]);
    metaData.insert(QStringLiteral("artist"), texts[2]);
    const QVariant track = trackValue(texts[3]);
    if (track.isValid())
        metaData.insert(QStringLiteral("track"), track);
    const int duration = texts[4].toInt();
    if (duration > 0)
        metaData.insert(QStringLiteral("duration"), duration);
    Q_EMIT q->metaDataChanged(metaData);
}

MediaPlayer::MediaPlayer(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<MediaPlayerPrivate>(this))
{
    // Started now, so that its loading overlaps with whatever comes before the first file.
    d->startHelper(0);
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
    d->localPath = absolutePath(path);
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
        d->hints.append({absolutePath(path), d->nextSeq++});
    d->startSecondHelper();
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
