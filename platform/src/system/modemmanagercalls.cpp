/*
 * Mirrors ModemManager's voice calls in m_calls and turns their changes into callUpdated().
 * start() subscribes to the signals and then asks for the modems; each modem is asked for its
 * calls and each call for its properties, all without blocking. Queries and signals meet in
 * addModem() and addCall(), which skip what is already tracked, so either may come first. A call
 * is reported only after its properties have been read. When the service loses its owner, the
 * reported calls are ended and answers still under way become void.
 */
#include "modemmanagercalls.h"

#include "dbus/busconnection.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace bb::system::phone {

namespace {
const QString Service = QStringLiteral("org.freedesktop.ModemManager1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/ModemManager1");
const QString ObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString VoiceInterface = QStringLiteral("org.freedesktop.ModemManager1.Modem.Voice");
const QString CallInterface = QStringLiteral("org.freedesktop.ModemManager1.Call");

using InterfaceMap = QMap<QString, QVariantMap>;

// ModemManager's MMCallState and MMCallDirection values.
CallState::Type stateFromModemManager(int state)
{
    switch (state) {
    case 1: return CallState::Connecting;    // dialing
    case 2: return CallState::RemoteRinging; // ringing out
    case 3: return CallState::Incoming;      // ringing in
    case 4: return CallState::Connected;     // active
    case 5: return CallState::Held;
    case 6: return CallState::Incoming;      // waiting
    case 7: return CallState::Disconnected;  // terminated
    // Also takes values outside 1 to 7, so a state with no counterpart here is reported as Unknown
    // and not dropped.
    default: return CallState::Unknown;
    }
}

CallType::Type typeFromModemManager(int direction)
{
    switch (direction) {
    case 1: return CallType::Incoming;
    case 2: return CallType::Outgoing;
    default: return CallType::Other;
    }
}

// toInt() alone would turn a missing property into 0; an absent one is an invalid variant and
// fails this test.
bool isInteger(const QVariant& value)
{
    const int id = value.metaType().id();
    return id == QMetaType::Int || id == QMetaType::UInt;
}

// The number at the end of a call's object path, as ModemManager numbers its calls.
int numberAtEnd(const QString& path)
{
    bool ok = false;
    // A path ending in /Call/7 gives 7. Without a slash lastIndexOf() returns -1 and the whole
    // string is tried.
    const int number = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toInt(&ok);
    // -1 means "no number", so a negative number must not get through either, and one too large
    // for an int fails the conversion. addCall() then assigns an id of its own.
    return ok && number >= 0 ? number : -1;
}

QDBusMessage methodCall(const QString& path, const QString& interface, const QString& method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path, interface, method);
    // Asking must not start ModemManager on a machine that does not run it.
    message.setAutoStartService(false);
    return message;
}

// For messages whose shape is not the expected one. Returns nothing, so a handler can log and
// leave in one statement.
void refuse(const QDBusMessage& message, const char* what)
{
    qWarning().noquote() << "phone: ignoring" << what << "with arguments" << message.signature() << "from"
                         << message.path();
}
} // namespace

ModemManagerCalls::ModemManagerCalls(QObject* parent)
    : QObject(parent)
    , m_connectionName(platform::uniqueConnectionName(QStringLiteral("vindrel-phone"), this))
    , m_bus(QString())
{
    qDBusRegisterMetaType<InterfaceMap>();
}

ModemManagerCalls::~ModemManagerCalls()
{
    if (m_bus.isConnected())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

// Call it once, as each call would create another watcher. Nothing is asked before it, so
// receivers should connect to callUpdated first.
void ModemManagerCalls::start()
{
    m_bus = platform::openBus(QDBusConnection::SystemBus, m_connectionName);
    if (!m_bus.isConnected()) {
        qDebug().noquote() << "phone: no system bus, calls are not followed:" << m_bus.lastError().message();
        QDBusConnection::disconnectFromBus(m_connectionName);
        return;
    }
    // An owner change covers start, exit and a direct handover between two processes in one
    // signal.
    m_watcher = new QDBusServiceWatcher(Service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &ModemManagerCalls::onServiceOwnerChanged);
    // Subscribing comes before the first query, so a call that starts in between is not missed.
    // The chain stops at the first failure and leaves the later signals unsubscribed.
    const bool subscribed =
        subscribe(ObjectManager, QStringLiteral("InterfacesAdded"), SLOT(onInterfacesAdded(QDBusMessage)))
        && subscribe(ObjectManager, QStringLiteral("InterfacesRemoved"), SLOT(onInterfacesRemoved(QDBusMessage)))
        && subscribe(VoiceInterface, QStringLiteral("CallAdded"), SLOT(onCallAdded(QDBusMessage)))
        && subscribe(VoiceInterface, QStringLiteral("CallDeleted"), SLOT(onCallDeleted(QDBusMessage)))
        && subscribe(CallInterface, QStringLiteral("StateChanged"), SLOT(onCallStateChanged(QDBusMessage)));
    if (!subscribed)
        qWarning() << "phone: could not subscribe to ModemManager's signals";
    // Runs even after a failed subscription, so calls that exist now are still read.
    requestManagedObjects();
}

// The slot takes the whole QDBusMessage because the handlers check its signature, and some need
// the path it came from.
bool ModemManagerCalls::subscribe(const QString& interface, const QString& name, const char* slot)
{
    // Any object path: modems and calls come and go under paths that are not known in advance.
    return m_bus.connect(Service, QString(), interface, name, this, slot);
}

template<typename Handler>
void ModemManagerCalls::whenAnswered(const QDBusPendingCall& pending, Handler handler)
{
    // Owned by this object, so watchers still waiting are deleted with it.
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    // The generation at the time of asking. If it is 3 here and forgetEverything() has made it 4
    // by the time the answer comes, the answer is dropped.
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation, handler]() {
        // Placed before the check so that the watcher goes in either case. Deletion is deferred
        // because the watcher is the sender of the running signal and is still read below.
        watcher->deleteLater();
        if (generation == m_generation)
            handler(watcher->reply());
    });
}

void ModemManagerCalls::requestManagedObjects()
{
    const QDBusMessage request = methodCall(ManagerPath, ObjectManager, QStringLiteral("GetManagedObjects"));
    whenAnswered(m_bus.asyncCall(request), [this](const QDBusMessage& reply) {
        // The usual outcome without ModemManager, as auto-start is off. onServiceOwnerChanged()
        // asks again when it appears.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            qDebug().noquote() << "phone: ModemManager is not running:" << reply.errorName();
            return;
        }
        // Tested before the arguments are touched: constFirst() needs a non-empty list, and the
        // reading below relies on a map from object paths to interfaces and their properties.
        if (reply.signature() != QLatin1String("a{oa{sa{sv}}}"))
            return refuse(reply, "a list of modems");
        // const matters: on a non-const QDBusArgument, endMapEntry() and endMap() would resolve to
        // the versions for writing.
        const QDBusArgument objects = reply.arguments().constFirst().value<QDBusArgument>();
        QList<QString> modems;
        objects.beginMap();
        while (!objects.atEnd()) {
            QDBusObjectPath path;
            InterfaceMap interfaces;
            objects.beginMapEntry();
            objects >> path >> interfaces;
            objects.endMapEntry();
            // Objects without the voice interface have no calls to list and are passed over.
            if (interfaces.contains(VoiceInterface))
                modems.append(path.path());
        }
        objects.endMap();
        qDebug() << "phone: ModemManager reports" << modems.size() << "modem(s) with voice calls";
        for (const QString& modem : std::as_const(modems))
            addModem(modem);
    });
}

void ModemManagerCalls::addModem(const QString& modem)
{
    // The first listing and InterfacesAdded can both name the same modem; its calls are asked for
    // once.
    if (m_modems.contains(modem))
        return;
    m_modems.insert(modem);
    const QDBusMessage request = methodCall(modem, VoiceInterface, QStringLiteral("ListCalls"));
    whenAnswered(m_bus.asyncCall(request), [this, modem](const QDBusMessage& reply) {
        // The modem may have been removed while the question was out; its calls must not be added
        // for a modem that is gone.
        if (!m_modems.contains(modem))
            return;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            qWarning().noquote() << "phone: cannot list the calls of" << modem << reply.errorMessage();
            // The modem stays in m_modems, and calls that start later still arrive through
            // CallAdded.
            return;
        }
        if (reply.signature() != QLatin1String("ao"))
            return refuse(reply, "a list of calls");
        const auto calls = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
        for (const QDBusObjectPath& call : calls)
            addCall(call.path(), modem);
    });
}

void ModemManagerCalls::removeModem(const QString& modem)
{
    if (!m_modems.remove(modem))
        return;
    // A copy of the keys, because removeCall() erases from m_calls during the loop.
    const QList<QString> paths = m_calls.keys();
    for (const QString& path : paths) {
        // Calls added by onCallStateChanged() carry no modem and are not matched here; they end
        // through CallDeleted or forgetEverything().
        if (m_calls.value(path).modem == modem)
            removeCall(path);
    }
}

void ModemManagerCalls::addCall(const QString& path, const QString& modem)
{
    if (m_calls.contains(path))
        return;
    TrackedCall tracked;
    tracked.modem = modem;
    tracked.id = numberAtEnd(path);
    // Paths without a number get 1000000, 1000001 and so on, which keeps them apart from small
    // numbers taken from paths.
    if (tracked.id < 0)
        tracked.id = m_nextOwnId++;
    // Inserted before the answer is there, with known still false: a second announcement is then
    // ignored, and a deletion in the meantime finds the entry and reports nothing.
    m_calls.insert(path, tracked);

    QDBusMessage request = methodCall(path, Properties, QStringLiteral("GetAll"));
    request << CallInterface;
    // Captures the path and not an iterator, since m_calls may change before the answer arrives.
    whenAnswered(m_bus.asyncCall(request), [this, path](const QDBusMessage& reply) {
        const auto it = m_calls.find(path);
        if (it == m_calls.end())
            return; // deleted while we asked
        if (reply.type() == QDBusMessage::ErrorMessage) {
            qWarning().noquote() << "phone: cannot read call" << path << reply.errorMessage();
            return;
        }
        if (reply.signature() != QLatin1String("a{sv}"))
            return refuse(reply, "call properties");
        const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
        const QVariant state = properties.value(QStringLiteral("State"));
        const QVariant direction = properties.value(QStringLiteral("Direction"));
        // On refusal the entry stays with known false, so neither a state change nor its removal
        // is reported.
        if (!isInteger(state) || !isInteger(direction))
            return refuse(reply, "call properties without a numeric State and Direction");
        it->state = stateFromModemManager(state.toInt());
        it->type = typeFromModemManager(direction.toInt());
        // From here on StateChanged is acted on, and removal reports an end.
        it->known = true;
        report(*it);
    });
}

void ModemManagerCalls::removeCall(const QString& path)
{
    const auto it = m_calls.find(path);
    if (it == m_calls.end())
        return;
    // Copied and erased before the report, so a slot that leads back into this object finds the
    // call already gone, and the iterator is not used after the erase.
    TrackedCall gone = *it;
    m_calls.erase(it);
    // A call never reported was never seen by anyone; there is nothing to end.
    if (gone.known) {
        gone.state = CallState::Disconnected;
        report(gone);
    }
}

void ModemManagerCalls::forgetEverything()
{
    // Voids the answers to questions put to the old owner, which could otherwise bring back modems
    // and calls just cleared.
    ++m_generation;
    const QList<QString> paths = m_calls.keys();
    for (const QString& path : paths)
        removeCall(path);
    m_modems.clear();
}

void ModemManagerCalls::report(const TrackedCall& call)
{
    Q_EMIT callUpdated(Call(call.id, call.type, call.state));
}

void ModemManagerCalls::onServiceOwnerChanged(const QString&, const QString& oldOwner, const QString& newOwner)
{
    // Both names are set when one process takes over from another; the old calls are then ended
    // before the new owner is asked.
    if (!oldOwner.isEmpty()) {
        // Its calls are gone with it; the scene must not think one is still going on.
        qDebug() << "phone: ModemManager went away";
        forgetEverything();
    }
    if (!newOwner.isEmpty()) {
        qDebug() << "phone: ModemManager appeared";
        requestManagedObjects();
    }
}

void ModemManagerCalls::onInterfacesAdded(const QDBusMessage& message)
{
    // Tested first because at(0) and at(1) need two arguments of these types.
    if (message.signature() != QLatin1String("oa{sa{sv}}"))
        return refuse(message, "InterfacesAdded");
    const QString path = qdbus_cast<QDBusObjectPath>(message.arguments().at(0)).path();
    const auto interfaces = qdbus_cast<InterfaceMap>(message.arguments().at(1));
    if (interfaces.contains(VoiceInterface))
        addModem(path);
}

void ModemManagerCalls::onInterfacesRemoved(const QDBusMessage& message)
{
    if (message.signature() != QLatin1String("oas"))
        return refuse(message, "InterfacesRemoved");
    const QString path = qdbus_cast<QDBusObjectPath>(message.arguments().at(0)).path();
    const auto interfaces = qdbus_cast<QStringList>(message.arguments().at(1));
    // The object may lose other interfaces and stay; only the loss of voice ends its calls.
    if (interfaces.contains(VoiceInterface))
        removeModem(path);
}

void ModemManagerCalls::onCallAdded(const QDBusMessage& message)
{
    if (message.signature() != QLatin1String("o"))
        return refuse(message, "CallAdded");
    // The signal comes from the modem, so the message path is the modem and the argument is the
    // call.
    addCall(qdbus_cast<QDBusObjectPath>(message.arguments().at(0)).path(), message.path());
}

void ModemManagerCalls::onCallDeleted(const QDBusMessage& message)
{
    if (message.signature() != QLatin1String("o"))
        return refuse(message, "CallDeleted");
    removeCall(qdbus_cast<QDBusObjectPath>(message.arguments().at(0)).path());
}

void ModemManagerCalls::onCallStateChanged(const QDBusMessage& message)
{
    // Only the two leading integers are needed, the old and the new state; what follows them is
    // not checked.
    if (!message.signature().startsWith(QLatin1String("ii")))
        return refuse(message, "StateChanged");
    const auto it = m_calls.find(message.path());
    if (it == m_calls.end()) {
        // A call whose announcement we missed: read it like a new one.
        addCall(message.path(), QString());
        return;
    }
    // Until its properties arrive, the pending answer carries a state at least this new.
    if (!it->known)
        return;
    // Index 1 is the new state: the arguments 3 and 4 give Connected. A call that ends here stays
    // in m_calls until CallDeleted, when removeCall() reports Disconnected once more.
    it->state = stateFromModemManager(message.arguments().at(1).toInt());
    report(*it);
}

} // namespace bb::system::phone
