#pragma once

// The conversation between the media player and its tag reader helper, over the helper's
// stdin and stdout. All integers are in the machine's own byte order (both ends run on it).
//
// On start the helper writes the 4 bytes of ReadyMagic. Then, per file:
//   request: uint32 length, then that many bytes of path (the file system's encoding)
//   reply:   uint32 length, then int32 verdict and five strings (title, album, artist, the
//            track number as the tag holds it, and the length in milliseconds as decimal
//            digits, empty when unknown), each a uint32 length followed by that many UTF-8
//            bytes.
// The helper ends when its stdin closes.
namespace tagreaderprotocol {

// The last byte counts the protocol's versions: a helper of another build is not understood.
inline constexpr char ReadyMagic[4] = {'V', 'T', 'R', '2'};
// Longer requests are a protocol error; no path on Linux comes near it.
inline constexpr unsigned MaxRequestBytes = 1u << 16;
// Longer replies are a protocol error; tags are cut to fit well below it.
inline constexpr unsigned MaxReplyBytes = 1u << 20;

enum Verdict : int {
    Ok = 0,
    Missing = 1,
    NotRegularFile = 2,
    Unreadable = 3,
    NotAudio = 4,
};

} // namespace tagreaderprotocol
