#pragma once

#include "call.h"

#include <QObject>

namespace bb::system::phone {

// The phone service. Reports every update of every call on the main thread: each call that
// ModemManager announces on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set), each change of
// its state, and its end (as Disconnected). Where the machine has no system bus or no
// ModemManager it reports nothing; one that starts later is picked up.
class Phone : public QObject
{
    Q_OBJECT
public:
    explicit Phone(QObject* parent = nullptr);
    ~Phone() override;

Q_SIGNALS:
    void callUpdated(const bb::system::phone::Call& call);
};

} // namespace bb::system::phone
