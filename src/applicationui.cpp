#include "applicationui.h"

#include "cover.h"
#include "findfile.h"
#include "logcollector.h"
#include "settings.h"
#include "theapp.h"
#include "trackmetadataresolver.h"

#include <bb/cascades/AbstractPane>
#include <bb/cascades/Application>
#include <bb/cascades/Invocation>
#include <bb/cascades/InvokeQuery>
#include <bb/cascades/LocaleHandler>
#include <bb/cascades/QmlDocument>
#include <bb/device/DisplayInfo>
#include <bb/system/phone/Phone>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QTextStream>
#include <QTranslator>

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
    for (const QString& path : path_list)
        result.append(fetchFilesRecursively(path, file_ends_filter));
    return result;
}

QVariantList ApplicationUI::fetchFilesRecursively(const QString& path, const QStringList& file_ends_filter)
{
    qDebug() << "fetchFilesRecursively >>>>>>>>>>>>>>>>>>>>>" << path << ">>>>>>>>>>>>>>>>>>>>>>>>>>>";
    QVariantList result;
    const QFileInfo info(path);
    if (info.isFile()) {
        const QString canonical = info.canonicalFilePath();
        qDebug() << "+++" << canonical;
        result.append(Entry(info.fileName(), canonical, Entry::TypeFile).toVariant());
    } else if (info.isDir()) {
        const QList<Entry> entries = FindFile::getDirContent(path, file_ends_filter);
        qDebug() << "\t+++" << entries.size() << path;
        for (const Entry& entry : entries)
            result.append(fetchFilesRecursively(entry.path, file_ends_filter));
    }
    qDebug() << "<<<<<<<<<<<<<<<<<<<<<<<" << path << "<<<<<<<<<<<<<<<<<<<<<<<";
    return result;
}

bool ApplicationUI::exportM3uFile(const QVariantList& list, const QString& listname)
{
    if (listname.isEmpty() || list.isEmpty())
        return false;
    QFile file(listname);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    for (const QVariant& item : list) {
        const QString path = item.toMap().value(QStringLiteral("path")).toString().trimmed();
        if (!path.isEmpty())
            out << path << "\n";
    }
    return true;
}

QVariant ApplicationUI::importM3uFile(const QString& file_name)
{
    QVariant result = QVariant::fromValue(false);
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QVariantList entries;
    for (;;) {
        const QString raw = in.readLine(0);
        if (raw.isNull())
            break;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString name = line.mid(line.lastIndexOf(QLatin1Char('/')) + 1);
        entries.append(Entry(name, line, Entry::TypeFile).toVariant());
    }
    result = entries;
    return result;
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
