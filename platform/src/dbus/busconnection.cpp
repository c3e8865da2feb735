/*
 * Opens named D-Bus connections, with an empty address variable treated like an unset one, and
 * builds names that differ between living owners.
 */
#include "dbus/busconnection.h"

#include <QtGlobal>

namespace bb::platform {

QDBusConnection openBus(QDBusConnection::BusType type, const QString& connectionName)
{
    const char* variable =
        type == QDBusConnection::SystemBus ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    const QString address = qEnvironmentVariable(variable);
    if (address.isEmpty())
        return QDBusConnection::connectToBus(type, connectionName);
    return QDBusConnection::connectToBus(address, connectionName);
}

QString uniqueConnectionName(const QString& prefix, const void* owner)
{
    // The pointer is only printed, never followed: prefix "x" and address 0x1f40 give "x-1f40".
    return prefix + QLatin1Char('-') + QString::number(reinterpret_cast<quintptr>(owner), 16);
}

} // namespace bb::platform
