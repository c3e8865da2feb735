#pragma once

#include <bb/system/phone/Call>

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>

class QDBusMessage;
class QDBusPendingCall;
class QDBusServiceWatcher;

namespace bb::system::phone {

// Follows the voice calls that ModemManager reports on the system bus and reports each call
// that appears, changes state or goes away. Without a system bus or ModemManager it reports
// nothing; ModemManager and modems that appear later are picked up.
class ModemManagerCalls : public QObject
{
    Q_OBJECT
public:
    explicit ModemManagerCalls(QObject* parent = nullptr);
    ~ModemManagerCalls() override;

    // Connects to the system bus and starts following calls.
    void start();

Q_SIGNALS:
    void callUpdated(const bb::system::phone::Call& call);

private Q_SLOTS:
    void onServiceOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    void onInterfacesAdded(const QDBusMessage& message);
    void onInterfacesRemoved(const QDBusMessage& message);
    void onCallAdded(const QDBusMessage& message);
    void onCallDeleted(const QDBusMessage& message);
    void onCallStateChanged(const QDBusMessage& message);

private:
    struct TrackedCall
    {
        QString modem;
        int id = -1;
        CallType::Type type = CallType::Other;
        CallState::Type state = CallState::Unknown;
        bool known = false; // properties read and reported at least once
    };

    bool subscribe(const QString& interface, const QString& name, const char* slot);
    void requestManagedObjects();
    void addModem(const QString& modem);
    void removeModem(const QString& modem);
    void addCall(const QString& path, const QString& modem);
    void removeCall(const QString& path);
    void forgetEverything();
    void report(const TrackedCall& call);
    // Runs handler with the reply once it arrives, unless ModemManager went away meanwhile.
    template<typename Handler>
    void whenAnswered(const QDBusPendingCall& pending, Handler handler);

    QString m_connectionName;
    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    QSet<QString> m_modems;
    QHash<QString, TrackedCall> m_calls; // by object path
    int m_nextOwnId = 1000000;           // for call paths that do not end in a number
    quint64 m_generation = 0;            // bumped whenever ModemManager goes away
};

} // namespace bb::system::phone
