#include "dbus/busconnection.h"

#include <bb/system/Notifier>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QGuiApplication>

namespace bb::system {

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// The service's own choice of how long a notice stays.
constexpr int DefaultTimeout = -1;
} // namespace

Notifier::Notifier(QObject* parent)
    : QObject(parent),
      m_connectionName(platform::uniqueConnectionName(QStringLiteral("vindrel-notifier"), this)),
      m_bus(QString())
{}

Notifier::~Notifier()
{
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void Notifier::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

bool Notifier::notify(const QString& summary, const QString& body, const QUrl& image)
{
    if (!m_enabled || m_unavailable || QGuiApplication::focusWindow() || summary.isEmpty())
        return false;
    if (!connectToBus())
        return false;
    const Notice notice{summary, body, image};
    // The id to replace comes with the answer to the notice before: until then, wait for it.
    if (m_inFlight) {
        m_next = notice;
        m_waiting = true;
        return true;
    }
    send(notice);
    return true;
}

// The bus is opened on the first notice, so that a program that never shows one never opens it.
bool Notifier::connectToBus()
{
    if (m_busTried)
        return m_bus.isConnected();
    m_busTried = true;
    m_bus = platform::openBus(QDBusConnection::SessionBus, m_connectionName);
    if (m_bus.isConnected())
        return true;
    qInfo().noquote() << "notifications: no session bus, none shown:" << m_bus.lastError().message();
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_unavailable = true;
    return false;
}

void Notifier::send(const Notice& notice)
{
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral(VINDREL_APP_ID)},
                      // A track change is news of the moment, not worth keeping in a history.
                      {QStringLiteral("transient"), true}};
    if (!notice.image.isEmpty()) {
        // The notification service takes a file URI for image-path; a bare path is a file too.
        const QUrl image =
            notice.image.isRelative() ? QUrl::fromLocalFile(notice.image.path()) : notice.image;
        hints.insert(QStringLiteral("image-path"), image.toString());
    }
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    message << QCoreApplication::applicationName() << m_shownId << QStringLiteral(VINDREL_APP_ID)
            << notice.summary << notice.body << QStringList() << hints << DefaultTimeout;
    m_inFlight = true;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &Notifier::sent);
}

void Notifier::sent(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_inFlight = false;
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) {
        qInfo().noquote() << "notifications: no notification service, none shown:" << reply.error().message();
        m_unavailable = true;
        m_waiting = false;
        return;
    }
    m_shownId = reply.value();
    Q_EMIT shown(m_shownId);
    if (m_waiting) {
        m_waiting = false;
        send(m_next);
    }
}

} // namespace bb::system
