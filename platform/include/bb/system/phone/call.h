#pragma once

#include "callstate.h"
#include "calltype.h"

#include <QMetaType>

namespace bb::system::phone {

// One phone call as the phone service reports it. A default-constructed call is invalid.
class Call
{
public:
    Call() = default;
    Call(int callId, CallType::Type type, CallState::Type state);

    bool isValid() const { return m_valid; }
    int callId() const { return m_callId; }
    CallType::Type callType() const { return m_type; }
    CallState::Type callState() const { return m_state; }

private:
    bool m_valid = false;
    int m_callId = -1;
    CallType::Type m_type = CallType::Other;
    CallState::Type m_state = CallState::Invalid;
};

} // namespace bb::system::phone

Q_DECLARE_METATYPE(bb::system::phone::Call)
