/*
 * Turns a D-Bus property into a language signal. Values arrive in a PropertiesChanged message or
 * as the answer to an asynchronous Get, and both paths end in take(), which remembers the language
 * and decides whether to emit. The report flag tells a change from a first look: the reads at
 * construction and at service registration only record the value.
 */
#include "systemlocale.h"

#include "dbus/busconnection.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLocale>

namespace bb::platform {

namespace {
const QString Service = QStringLiteral("org.freedesktop.locale1");
const QString Path = QStringLiteral("/org/freedesktop/locale1");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString LocaleProperty = QStringLiteral("Locale");

QString valueOf(const QStringList& settings, const QString& variable)
{
    // The equals sign belongs to the prefix so that LANG does not match a LANGUAGE entry.
    const QString prefix = variable + QLatin1Char('=');
    for (const QString& setting : settings) {
        if (setting.startsWith(prefix))
            return setting.mid(prefix.size());
    }
    return QString();
}
} // namespace

SystemLocale::SystemLocale(QObject* parent)
    : QObject(parent)
    , m_connectionName(uniqueConnectionName(QStringLiteral("vindrel-locale"), this))
    , m_bus(openBus(QDBusConnection::SystemBus, m_connectionName))
{
    // Without a bus the name is given back at once and the object stays idle; the destructor then
    // finds no connection to close.
    if (!m_bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    m_bus.connect(Service, Path, Properties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    // The settings as they are whenever the service comes up, so that only real changes count.
    auto* watcher = new QDBusServiceWatcher(Service, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { fetch(false); });
    fetch(false);
}

SystemLocale::~SystemLocale()
{
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

QString SystemLocale::languageOf(const QStringList& settings)
{
    QString value = valueOf(settings, QStringLiteral("LC_MESSAGES"));
    if (value.isEmpty())
        value = valueOf(settings, QStringLiteral("LANG"));
    // The first cut turns "sr_RS.UTF-8@latin" into "sr_RS"; the second is for values without a
    // code set, such as "sr_RS@latin".
    return value.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
}

void SystemLocale::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                       const QStringList& invalidated)
{
    // One object path can announce changes for several interfaces; the wanted one bears the same
    // name as the service.
    if (interface != Service)
        return;
    const auto value = changed.constFind(LocaleProperty);
    if (value != changed.cend())
        take(value->toStringList(), true);
    else if (invalidated.contains(LocaleProperty))
        fetch(true);
}

void SystemLocale::fetch(bool report)
{
    QDBusMessage get = QDBusMessage::createMethodCall(Service, Path, Properties, QStringLiteral("Get"));
    get << Service << LocaleProperty;
    // Asking must not start the service on a machine that does not run it.
    get.setAutoStartService(false);
    // The watcher is a child of this object, so an answer still pending at destruction never
    // reaches the lambda. An error reply leaves the remembered language as it was.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, report] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
            return;
        take(reply.arguments().first().value<QDBusVariant>().variant().toStringList(), report);
    });
}

void SystemLocale::take(const QStringList& settings, bool report)
{
    const QString language = languageOf(settings);
    if (language.isEmpty())
        return;
    // Until the service has been seen, the language the program runs in is the one to compare.
    const QString before = m_language.isEmpty() ? QLocale().name() : m_language;
    // Stored before the signal goes out, and also when nothing is reported, so the next value is
    // compared with this one.
    m_language = language;
    // Comparing QLocale's names evens out spellings: "de" and "de_DE" both give "de_DE", so moving
    // between them stays silent.
    if (report && QLocale(language).name() != QLocale(before).name())
        Q_EMIT languageChanged(language);
}

} // namespace bb::platform
