/*
 * Numbers the kinds of call; zero means Incoming, not Other.
 */
#pragma once

namespace bb::system::phone {

struct CallType
{
    enum Type {
        Incoming = 0,
        Outgoing = 1,
        Emergency = 2,
        Other = 3,
    };
};

} // namespace bb::system::phone
