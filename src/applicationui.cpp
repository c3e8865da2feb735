#include "applicationui.h"

#include "cover.h"
#include "findfile.h"
#include "player/foldercollector.h"
#include "player/loudnessscanner.h"
#include "logcollector.h"
#include "player/playqueue.h"
#include "settings.h"
#include "theapp.h"
#include "player/trackcollector.h"
#include "player/tracklistmodel.h"
#include "trackmetadataresolver.h"

#include <bb/cascades/AbstractPane>
#include <bb/cascades/Application>
#include <bb/cascades/Invocation>
#include <bb/cascades/InvokeQuery>
#include <bb/cascades/LocaleHandler>
#include <bb/cascades/QmlDocument>
#include <bb/device/DisplayInfo>
#include <bb/system/phone/Phone>
#include <qmlvariant.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QSaveFile>
#include <QtQml/qqml.h>
#include <QTextStream>
#include <QTranslator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bb::cascades;
using Entry = FindFile::FileInfo;
using bb::system::phone::Call;
using bb::system::phone::CallState;
using bb::system::phone::Phone;

namespace {
// The share in flight, process-wide; null when a new share may start. It alone owns the
// invocation until the invocation reports finished().
Invocation* currentFileShareInvocation = nullptr;
} // namespace

ApplicationUI::ApplicationUI(TheApp* app)
    : QObject(app)
{
    qmlRegisterType<FindFile>("app.lib", 1, 0, "FindFile");
    qmlRegisterType<FolderCollector>("app.lib", 1, 0, "FolderCollector");
    qmlRegisterType<TrackListModel>("app.lib", 1, 0, "TrackListModel");
    qmlRegisterType<PlayQueue>("app.lib", 1, 0, "PlayQueue");
    qmlRegisterType<LoudnessScanner>("app.lib", 1, 0, "LoudnessScanner");
    m_translator = new QTranslator(this);
    m_localeHandler = new LocaleHandler(this);
    connect(m_localeHandler, &LocaleHandler::systemLanguageChanged, this,
            &ApplicationUI::onSystemLanguageChanged);
    onSystemLanguageChanged();

    auto* phone = new Phone(this);
    const bool connected =
        static_cast<bool>(connect(phone, &Phone::callUpdated, this, &ApplicationUI::onPhoneCallUpdated));
    qDebug() << "<<<<<<<<<<<<<<<< connecting phone:" << connected;

    // The application holds the cover from now on; it has no parent here.
    Application::instance()->setCover(new Cover());

    QmlDocument* qml = QmlDocument::create(QStringLiteral("asset:///main.qml"), true).parent(this);
    qml->setContextProperty(QStringLiteral("ApplicationUI"), this);
    AbstractPane* root = qml->createRootObject<AbstractPane>();
    app->setScene(root);
}

ApplicationUI::~ApplicationUI()
{
    qDebug() << "ApplicationUI::~ApplicationUI()";
}

void ApplicationUI::onSystemLanguageChanged()
{
    QCoreApplication::removeTranslator(m_translator);
    const QString fileName = QStringLiteral("quoril_%1").arg(QLocale().name());
    if (m_translator->load(fileName, QStringLiteral("app/native/qm")))
        QCoreApplication::installTranslator(m_translator);
}

void ApplicationUI::onPhoneCallUpdated(const Call& call)
{
    qDebug() << "*************** onPhoneCallUpdated valid call:" << call.isValid();
    bool phone_active = false;
    if (call.isValid()) {
        const CallState::Type state = call.callState();
        qDebug() << "call state:" << static_cast<int>(state);
        qDebug() << "call type:" << static_cast<int>(call.callType());
        phone_active = state == CallState::Incoming || state == CallState::Connecting
                       || state == CallState::RemoteRinging || state == CallState::Connected;
    }
    Q_EMIT phoneActivityChanged(phone_active);
}

QVariantMap ApplicationUI::displayInfo()
{
    static QVariantMap info;
    if (info.isEmpty()) {
        bb::device::DisplayInfo display;
        QVariantMap size;
        size[QStringLiteral("width")] = display.pixelSize().width();
        size[QStringLiteral("height")] = display.pixelSize().height();
        info[QStringLiteral("pixelSize")] = size;
    }
    return info;
}

QVariant ApplicationUI::trackMetaDataResolver()
{
    if (!m_trackMetaDataResolver) {
        m_trackMetaDataResolver = new TrackMetaDataResolver(this);
        // Owned by this object; the script engine must not collect it.
        QQmlEngine::setObjectOwnership(m_trackMetaDataResolver, QQmlEngine::CppOwnership);
    }
    return QVariant::fromValue<QObject*>(m_trackMetaDataResolver);
}

QVariant ApplicationUI::settings()
{
    Settings* store = theApp()->settings();
    // The store has no parent; without this the script engine would take it for its own and
    // delete it, although start-up owns it.
    QQmlEngine::setObjectOwnership(store, QQmlEngine::CppOwnership);
    return QVariant::fromValue<QObject*>(store);
}

QString ApplicationUI::buildDate()
{
    return QStringLiteral(__DATE__);
}

// A folder given to the scene as path segments: "/" followed by the segments joined by "/".
static QString pathFromSegments(const QStringList& segments)
{
    return QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

QVariantList ApplicationUI::getDirContent(const QStringList& parent_dir_path, const QStringList& file_ends_filter)
{
    QVariantList result;
    const QList<Entry> entries = FindFile::getDirContent(pathFromSegments(parent_dir_path), file_ends_filter);
    result.reserve(entries.size());
    for (const Entry& entry : entries)
        result.append(entry.toVariant());
    return result;
}

bool ApplicationUI::dirExists(const QStringList& dir_path)
{
    return FindFile::dirExists(pathFromSegments(dir_path));
}

QVariantList ApplicationUI::fetchFilesRecursively(const QStringList& path_list, const QStringList& file_ends_filter)
{
    QVariantList result;
    for (const QString& path : path_list) {
        QVariantList collected = fetchFilesRecursively(path, file_ends_filter);
        if (result.isEmpty())
            result = std::move(collected); // spares a copy of the usual single-path result
        else
            result.append(std::move(collected));
    }
    return result;
}

QVariantList ApplicationUI::fetchFilesRecursively(const QString& path, const QStringList& file_ends_filter)
{
    QVariantList result;
    TrackCollector(file_ends_filter, &result).collect(path);
    return result;
}

// White space at the ends of a play-list line: 0x09 to 0x0D and the Unicode space, line and
// paragraph separators. Unlike QChar::isSpace, U+0085 is not among them.
static bool isListSpace(QChar c)
{
    if (c.unicode() >= 0x09 && c.unicode() <= 0x0D)
        return true;
    const QChar::Category category = c.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

static QString trimmedListLine(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isListSpace(text.at(begin)))
        ++begin;
    while (end > begin && isListSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The play list as it goes on disk: UTF-8, one trimmed path a line, each ending in a line feed.
static QByteArray playListBytes(const QVariantList& list)
{
    QString text;
    for (const QVariant& item : list) {
        // An object may still be wrapped in a QJSValue when it did not come through the
        // engine's own conversion of a JavaScript array.
        const QVariant path = toPlainVariant(item).toMap().value(QStringLiteral("path"));
        const QString line = trimmedListLine(path.toString());
        if (!line.isEmpty()) {
            text.append(line);
            text.append(QLatin1Char('\n'));
        }
    }
    return text.toUtf8();
}

// The new list is written beside the old one and replaces it only once all of it is on disk:
// a full disk or an I/O error leaves the old list whole. A symbolic link keeps pointing to the
// list it named, which is the file replaced. started tells whether the file beside could be made.
static bool replaceWhole(const QString& listname, const QByteArray& bytes, bool* started)
{
    QSaveFile file(listname);
    *started = file.open(QIODevice::WriteOnly);
    if (!*started)
        return false;
    // Checked before the commit: some Qt releases commit after a flush that failed.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Writes bytes over the start of the open file and cuts it off after them.
static bool overwrite(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

// For a list in a folder that takes no new file (no write permission, no free inode) but whose
// own file may be written: rewrites that file through its own inode, links and permissions
// kept. The file first grows to the new length, so that a full disk or a file-size limit
// refuses before any old byte is overwritten; only an I/O error in the write itself can leave
// the list half new.
static bool rewriteInPlace(const QString& listname, const QByteArray& bytes)
{
    // Never blocks: a FIFO without a reader refuses at once.
    const int fd = ::open(QFile::encodeName(listname).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    bool done = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (done && bytes.size() > status.st_size) {
        // Where the file system cannot reserve space, the size limit is still checked.
        done = ::fallocate(fd, 0, 0, off_t(bytes.size())) == 0 ||
               (errno == EOPNOTSUPP && ::ftruncate(fd, off_t(bytes.size())) == 0);
        if (!done) // a refused reservation may still have moved the end
            (void)::ftruncate(fd, status.st_size);
    }
    done = done && overwrite(fd, bytes);
    return ::close(fd) == 0 && done;
}

bool ApplicationUI::exportM3uFile(const QVariantList& list, const QString& listname)
{
    if (listname.isEmpty() || list.isEmpty())
        return false;
    const QByteArray bytes = playListBytes(list);
    bool started = false;
    if (replaceWhole(listname, bytes, &started))
        return true;
    return !started && rewriteInPlace(listname, bytes);
}

// Opens a regular file for reading. A FIFO or a device is never opened, since reading one can
// block for ever; the check is repeated on the open descriptor in case the path was swapped.
static bool openRegularFile(QFile& file, const QString& file_name)
{
    if (!QFileInfo(file_name).isFile())
        return false;
    const int fd = ::open(QFile::encodeName(file_name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QVariant ApplicationUI::importM3uFile(const QString& file_name)
{
    const QVariant failed = QVariant::fromValue(false);
    QFile file;
    if (!openRegularFile(file, file_name))
        return failed;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8); // a UTF-16 or UTF-32 byte-order mark still wins
    QVariantList entries;
    for (;;) {
        const QString raw = in.readLine(0);
        if (raw.isNull())
            break;
        const QString line = trimmedListLine(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString name = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1);
        entries.append(Entry(name, line, Entry::TypeFile).toVariant());
    }
    // A read error ends the stream early; a list cut short must not pass for the whole list.
    if (file.error() != QFileDevice::NoError)
        return failed;
    return entries;
}

void ApplicationUI::shareFile(const QString& file_name, const QString& mime_type, const QString& action_id,
                              const QString& target_id)
{
    if (currentFileShareInvocation) {
        qWarning() << "Invocation in process !!!";
        return;
    }
    const QUrl url = QUrl::fromLocalFile(file_name);
    qDebug() << "Creating share file invocation for:" << url.toString() << mime_type << action_id << target_id;
    InvokeQuery* query = InvokeQuery::create()
                             .parent(this)
                             .uri(url)
                             .mimeType(mime_type)
                             .invokeActionId(action_id)
                             .invokeTargetId(target_id);
    currentFileShareInvocation = Invocation::create(query);
    connect(currentFileShareInvocation, &Invocation::armed, this, &ApplicationUI::onShareFileArmed);
    connect(currentFileShareInvocation, &Invocation::finished, this, &ApplicationUI::onShareFileFinished);
}

void ApplicationUI::shareLogFile()
{
    const QString path = QDir::currentPath() + QStringLiteral("/tmp/log.txt");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    LogCollector collector(nullptr);
    const QByteArray log = collector.collectLog();
    file.write(log);
    file.close();
    shareFile(path, QStringLiteral("text/plain"), QString(), QString());
}

void ApplicationUI::onShareFileArmed()
{
    if (currentFileShareInvocation)
        currentFileShareInvocation->trigger(QStringLiteral("bb.action.SHARE"));
}

void ApplicationUI::onShareFileFinished()
{
    // Not deleted inside its own notification.
    if (currentFileShareInvocation)
        currentFileShareInvocation->deleteLater();
    currentFileShareInvocation = nullptr;
}
