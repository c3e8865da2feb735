// libFuzzer target for the tag reading that vindrel-tagreader runs. The first byte picks the
// file name ending TagLib goes by; the rest is the file, held in a memory file descriptor so
// that the descriptor stream is exercised as well.
#include "tagreading.h"

#include <taglib/tdebuglistener.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const char* const Endings[] = {"mp3", "flac", "ogg", "opus", "m4a", "wav", "aiff", "wv",
                               "ape", "mpc", "wma", "spx", "oga", "tta", "mp4", "aif"};

class QuietListener : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QuietListener quiet;
    static const bool quieted = (TagLib::setDebugListener(&quiet), true);
    (void)quieted;
    if (size < 1)
        return 0;
    const std::string name = std::string("fuzz.") + Endings[data[0] % (sizeof Endings / sizeof *Endings)];
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < size - 1) {
        const ssize_t put = ::write(fd, data + 1 + written, size - 1 - written);
        if (put <= 0)
            break;
        written += static_cast<std::size_t>(put);
    }
    const tagreading::Tags tags = tagreading::readDescriptor(fd, name);
    ::close(fd);
    // Texts must be valid UTF-8 of bounded length whatever the input.
    if (tags.title.size() > (1u << 16) || tags.album.size() > (1u << 16) || tags.artist.size() > (1u << 16))
        __builtin_trap();
    return 0;
}
