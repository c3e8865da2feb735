#include "modemmanagercalls.h"

#include <bb/system/phone/Call>
#include <bb/system/phone/Phone>

namespace bb::system::phone {

Call::Call(int callId, CallType::Type type, CallState::Type state)
    : m_valid(true)
    , m_callId(callId)
    , m_type(type)
    , m_state(state)
{
}

Phone::Phone(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<Call>();
    auto* calls = new ModemManagerCalls(this);
    connect(calls, &ModemManagerCalls::callUpdated, this, &Phone::callUpdated);
    // Reaching the bus waits on it; the owner finishes its own set-up first.
    QMetaObject::invokeMethod(calls, &ModemManagerCalls::start, Qt::QueuedConnection);
}

Phone::~Phone() = default;

} // namespace bb::system::phone
