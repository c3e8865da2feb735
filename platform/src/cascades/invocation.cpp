// The real invocation backend: "bb.action.SHARE" hands a local file to the desktop by showing
// it selected in the user's file manager, or, where none answers, by opening its folder.
// Paths travel as URIs in D-Bus messages or QUrl objects, never through a shell.
#include <bb/cascades/InvokeQuery>
#include <bb/cascades/Invocation>

#include "dbus/busconnection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace bb::cascades {

namespace {

const QLatin1String ShareAction("bb.action.SHARE");
const QLatin1String FileManagerService("org.freedesktop.FileManager1");
const QLatin1String FileManagerPath("/org/freedesktop/FileManager1");
// Long enough for a file manager that D-Bus has to start first.
constexpr int FileManagerTimeoutMs = 10000;

void finishLater(Invocation* invocation)
{
    QMetaObject::invokeMethod(invocation, [invocation] { Q_EMIT invocation->finished(); }, Qt::QueuedConnection);
}

void openFolderOf(const QString& path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (!QDesktopServices::openUrl(folder))
        qWarning() << "Invocation: could not open the folder" << folder.toString();
}

// Asks the file manager to show the file selected; finished() follows its answer, its
// error or the call's time-out. The connection is the invocation's own, opened afresh, so
// that a session bus that came up after the program did is found.
void showInFileManager(Invocation* invocation, const QString& path)
{
    const QString name = platform::uniqueConnectionName(QStringLiteral("vindrel-share"), invocation);
    const QDBusConnection bus = platform::openBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected()) {
        // A call on a dead connection would never be answered, and finished() never come.
        qWarning() << "Invocation: no session bus:" << bus.lastError().message();
        QDBusConnection::disconnectFromBus(name);
        openFolderOf(path);
        finishLater(invocation);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(FileManagerService, FileManagerPath, FileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, FileManagerTimeoutMs), invocation);
    // Gone with the watcher, whether the call ended or the invocation was deleted first.
    QObject::connect(watcher, &QObject::destroyed, [name] { QDBusConnection::disconnectFromBus(name); });
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, invocation, [invocation, watcher, path] {
        if (watcher->isError()) {
            qWarning() << "Invocation: no file manager answered:" << watcher->error().message();
            openFolderOf(path);
        }
        watcher->deleteLater();
        Q_EMIT invocation->finished();
    });
}

} // namespace

Invocation::Invocation(InvokeQuery* query)
    : m_query(query)
{
    // Nothing to prepare: the invocation can be triggered as soon as the caller is back in
    // the event loop, never before it has connected its handlers.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT armed(); }, Qt::QueuedConnection);
}

Invocation::~Invocation() = default;

void Invocation::trigger(const QString& action)
{
    if (m_triggered) {
        qWarning() << "Invocation: already triggered, ignoring" << action;
        return;
    }
    m_triggered = true;
    if (action != ShareAction) {
        qWarning() << "Invocation: no handler for the action" << action;
        finishLater(this);
        return;
    }
    const QUrl uri = m_query ? m_query->uri() : QUrl();
    const QString path = uri.isLocalFile() ? QFileInfo(uri.toLocalFile()).absoluteFilePath() : QString();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qWarning() << "Invocation: nothing to share at" << uri.toString();
        finishLater(this);
        return;
    }
    showInFileManager(this, path);
}

} // namespace bb::cascades
