#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QStringList>

// A stand-in for ModemManager on a private bus, driven by the test: modems with voice
// support and their calls, announced with the signals ModemManager sends.
class FakeModemManager : public QDBusVirtualObject
{
    Q_OBJECT
public:
    // ModemManager's MMCallState and MMCallDirection values.
    enum State { Unknown = 0, Dialing, RingingOut, RingingIn, Active, Held, Waiting, Terminated };
    enum Direction { DirectionUnknown = 0, Incoming, Outgoing };

    explicit FakeModemManager(const QString& busAddress, QObject* parent = nullptr);
    ~FakeModemManager() override;

    // Takes the well-known name; false when the bus refuses.
    bool start();
    // Gives the name up, as when the service stops.
    void stop();

    QString addModem();
    void removeModem(const QString& modem);
    QString addCall(const QString& modem, State state, Direction direction);
    void setCallState(const QString& call, State state);
    void deleteCall(const QString& call);
    // Sends any signal from the service, for malformed input.
    void sendSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments);

    // How many times a method was called, e.g. "ListCalls".
    int calls(const QString& method) const { return m_served.value(method); }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    struct FakeCall
    {
        QString modem;
        int state = Unknown;
        int direction = DirectionUnknown;
    };

    QDBusConnection m_bus;
    QString m_connectionName;
    QStringList m_modems;
    QMap<QString, FakeCall> m_calls;
    QMap<QString, int> m_served;
    int m_nextModem = 0;
    int m_nextCall = 1;
};
