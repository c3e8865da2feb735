/*
 * Constructs Call values that are marked valid and registers Call as a metatype whenever a Phone
 * is created.
 */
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
}

Phone::~Phone() = default;

} // namespace bb::system::phone
