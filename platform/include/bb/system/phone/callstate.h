/*
 * Gives call states fixed integer values; Invalid is the only negative one, and zero means
 * Unknown.
 */
#pragma once

namespace bb::system::phone {

struct CallState
{
    enum Type {
        Invalid = -1,
        Unknown = 0,
        Incoming = 1,
        Connecting = 2,
        RemoteRinging = 3,
        Connected = 4,
        Disconnected = 5,
        Failed = 6,
        Held = 7,
        MultiPartyMember = 8,
    };
};

} // namespace bb::system::phone
