#pragma once

#include <QDBusConnection>
#include <QString>

namespace bb::platform {

// Opens a bus connection of the caller's own, named connectionName. The address comes from
// DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS when set, read on every call (so that
// each object can be pointed at a private bus), and otherwise from libdbus's defaults.
// The result may be unconnected; its lastError() says why.
QDBusConnection openBus(QDBusConnection::BusType type, const QString& connectionName);

// A connection name that no other live object uses.
QString uniqueConnectionName(const QString& prefix, const void* owner);

} // namespace bb::platform
