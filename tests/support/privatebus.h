#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus message bus of the test's own (dbus-daemon from the system, with a configuration
// written into a temporary folder), so that tests never touch the machine's buses.
// Anyone on the bus may own any name and talk to anyone; it can start only the services
// added with addActivatableService().
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Makes `name` activatable: a message that asks the bus to start it runs `exec` (a command
    // line). Only before start(); false when the service file cannot be written.
    bool addActivatableService(const QString& name, const QString& exec);
    // Starts the daemon and waits for its address; false with errorString() when it cannot.
    // With a service folder, the bus starts the services described there on demand.
    bool start(const QString& serviceFolder = QString());
    void stop();
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }
    // An address where no bus listens.
    QString deadAddress() const;

private:
    QString servicesDir() const;

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};
