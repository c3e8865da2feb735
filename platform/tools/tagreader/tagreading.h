#pragma once

#include "tagreaderprotocol.h"

#include <string>

namespace TagLib {
class IOStream;
}

// Tag reading shared by the helper program and the fuzz target.
namespace tagreading {

struct Tags
{
    tagreaderprotocol::Verdict verdict = tagreaderprotocol::NotAudio;
    std::string title;
    std::string album;
    std::string artist;
    // The track number as the tag holds it; the player makes sense of it.
    std::string track;
    // How long the audio lasts, in milliseconds; 0 when unknown.
    int lengthMs = 0;
};

// Opens only a regular file (no FIFO, device or link to one) and reads it.
Tags readFile(const std::string& path);
// Reads an open regular file; name is what TagLib guesses the format from.
Tags readDescriptor(int fd, const std::string& name);
// Reads any stream; a stream counts as audio only when TagLib finds audio properties in it.
Tags readStream(TagLib::IOStream* stream);

} // namespace tagreading
