/*
 * Plays the service side of the ModemManager D-Bus API on the bus at a given address, over a
 * connection of its own. One virtual object at the root path takes the method calls for the whole
 * tree below it, and handleMessage answers them from the modem list and the call map. The methods
 * that add, change or remove something update those containers first and then send the matching
 * signal, so a client that asks after a signal finds the new state. Modems and calls can be added
 * before start() claims the service name; a client then learns of them by asking.
 */
#include "fakemodemmanager.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {
const QString Service = QStringLiteral("org.freedesktop.ModemManager1");
const QString Root = QStringLiteral("/org/freedesktop/ModemManager1");
const QString ObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString ModemInterface = QStringLiteral("org.freedesktop.ModemManager1.Modem");
const QString VoiceInterface = QStringLiteral("org.freedesktop.ModemManager1.Modem.Voice");
const QString CallInterface = QStringLiteral("org.freedesktop.ModemManager1.Call");

using InterfaceMap = QMap<QString, QVariantMap>;

InterfaceMap modemInterfaces()
{
    return {{ModemInterface, {}}, {VoiceInterface, {}}};
}

// QtDBus looks connections up by name, so two fakes with the same name would share the first one's
// connection. Counting up gives each instance its own.
int counter = 0;
} // namespace

FakeModemManager::FakeModemManager(const QString& busAddress, QObject* parent)
    : QDBusVirtualObject(parent)
    , m_bus(QString())
    , m_connectionName(QStringLiteral("fake-modemmanager-%1").arg(++counter))
{
    qDBusRegisterMetaType<InterfaceMap>();
    m_bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_bus.registerVirtualObject(Root, this, QDBusConnection::SubPath);
}

FakeModemManager::~FakeModemManager()
{
    m_bus.unregisterObject(Root, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakeModemManager::start()
{
    return m_bus.registerService(Service);
}

void FakeModemManager::stop()
{
    m_bus.unregisterService(Service);
}

QString FakeModemManager::addModem()
{
    const QString modem = Root + QStringLiteral("/Modem/") + QString::number(m_nextModem++);
    m_modems.append(modem);
    sendSignal(Root, ObjectManager, QStringLiteral("InterfacesAdded"),
               {QVariant::fromValue(QDBusObjectPath(modem)), QVariant::fromValue(modemInterfaces())});
    return modem;
}

void FakeModemManager::removeModem(const QString& modem)
{
    m_modems.removeAll(modem);
    // The modem's calls go with it without a CallDeleted for each; a client has just
    // InterfacesRemoved to go by. erase() returns the next entry, so the loop steps on only when
    // it keeps one.
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if (it->modem == modem)
            it = m_calls.erase(it);
        else
            ++it;
    }
    sendSignal(Root, ObjectManager, QStringLiteral("InterfacesRemoved"),
               {QVariant::fromValue(QDBusObjectPath(modem)), QStringList(modemInterfaces().keys())});
}

QString FakeModemManager::addCall(const QString& modem, State state, Direction direction)
{
    const QString call = Root + QStringLiteral("/Call/") + QString::number(m_nextCall++);
    m_calls.insert(call, {modem, state, direction});
    sendSignal(modem, VoiceInterface, QStringLiteral("CallAdded"), {QVariant::fromValue(QDBusObjectPath(call))});
    return call;
}

void FakeModemManager::setCallState(const QString& call, State state)
{
    // Expects a path from addCall(): for an unknown one operator[] would insert a call that
    // belongs to no modem.
    const int old = m_calls[call].state;
    m_calls[call].state = state;
    sendSignal(call, CallInterface, QStringLiteral("StateChanged"), {old, int(state), 0u});
}

void FakeModemManager::deleteCall(const QString& call)
{
    const QString modem = m_calls.take(call).modem;
    sendSignal(modem, VoiceInterface, QStringLiteral("CallDeleted"), {QVariant::fromValue(QDBusObjectPath(call))});
}

void FakeModemManager::sendSignal(const QString& path, const QString& interface, const QString& name,
                                  const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    m_bus.send(message);
}

QString FakeModemManager::introspect(const QString&) const
{
    return QString();
}

bool FakeModemManager::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString method = message.member();
    // Counted by member name before the call is recognised, so refused calls count too and the
    // interface makes no difference.
    ++m_served[method];
    QDBusMessage reply;
    if (method == QLatin1String("GetManagedObjects") && message.path() == Root) {
        // Builds the a{oa{sa{sv}}} of the reply by hand, one entry for each modem with its two
        // interfaces and no properties. Calls are not in it; a client gets those from ListCalls on
        // the modem.
        QDBusArgument objects;
        objects.beginMap(QMetaType::fromType<QDBusObjectPath>(), QMetaType::fromType<InterfaceMap>());
        for (const QString& modem : std::as_const(m_modems)) {
            objects.beginMapEntry();
            objects << QDBusObjectPath(modem) << modemInterfaces();
            objects.endMapEntry();
        }
        objects.endMap();
        reply = message.createReply(QVariant::fromValue(objects));
    } else if (method == QLatin1String("ListCalls") && m_modems.contains(message.path())) {
        QList<QDBusObjectPath> calls;
        // The map sorts by path text, so a call ending in /10 is listed before one ending in /2.
        for (auto it = m_calls.cbegin(); it != m_calls.cend(); ++it) {
            if (it->modem == message.path())
                calls.append(QDBusObjectPath(it.key()));
        }
        reply = message.createReply(QVariant::fromValue(calls));
    } else if (method == QLatin1String("GetAll") && m_calls.contains(message.path())) {
        const FakeCall& call = m_calls[message.path()];
        const QVariantMap properties{{QStringLiteral("State"), call.state},
                                     {QStringLiteral("Direction"), call.direction},
                                     {QStringLiteral("Number"), QStringLiteral("+15550100")}};
        reply = message.createReply(QVariant::fromValue(properties));
    } else {
        reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                         QStringLiteral("no such object or method"));
    }
    connection.send(reply);
    // False would make QtDBus answer with an error of its own after the reply already sent.
    return true;
}
