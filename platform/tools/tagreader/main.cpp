// vindrel-tagreader: reads the tags of one file per request for the media player, which keeps
// it running and talks to it over stdin and stdout. Living in its own process, a file that
// makes TagLib crash, hang or eat memory costs the player nothing but a restart.
#include "tagreaderprotocol.h"
#include "tagreading.h"

#include <taglib/tdebuglistener.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif
#else
constexpr bool UnderSanitizer = false;
#endif

// Enough for any honest file's tags; a crafted one that asks for more fails here instead of
// taking the machine's memory.
constexpr rlim_t AddressSpaceLimit = rlim_t(512) << 20;
// TagLib recurses into nested MP4 atoms without bound; a small stack ends such a file quickly.
constexpr rlim_t StackLimit = rlim_t(1) << 20;

class QuietListener : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String&) override {}
};

void limitResources()
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit stack{StackLimit, StackLimit};
    setrlimit(RLIMIT_STACK, &stack);
    // The sanitizers reserve terabytes of address space for their shadow memory.
    if (!UnderSanitizer) {
        const rlimit memory{AddressSpaceLimit, AddressSpaceLimit};
        setrlimit(RLIMIT_AS, &memory);
    }
}

// Requests come in bursts (the player asks for files it will need next); they are read a
// buffer at a time instead of with two system calls each.
class RequestReader
{
public:
    bool read(void* data, std::size_t size)
    {
        auto* bytes = static_cast<char*>(data);
        while (size > 0) {
            if (m_begin == m_end && !refill())
                return false;
            const std::size_t piece = std::min(size, m_end - m_begin);
            std::memcpy(bytes, m_buffer + m_begin, piece);
            m_begin += piece;
            bytes += piece;
            size -= piece;
        }
        return true;
    }

private:
    bool refill()
    {
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, m_buffer, sizeof m_buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            m_begin = 0;
            m_end = static_cast<std::size_t>(got);
            return true;
        }
    }

    char m_buffer[16384];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

void appendUInt(std::string& out, std::uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendText(std::string& out, const std::string& text)
{
    appendUInt(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

bool readRequest(RequestReader& input, std::string& path)
{
    std::uint32_t length = 0;
    if (!input.read(&length, sizeof length) || length > tagreaderprotocol::MaxRequestBytes)
        return false;
    path.assign(length, '\0');
    return input.read(path.data(), length);
}

bool writeReply(const tagreading::Tags& tags)
{
    std::string body;
    appendUInt(body, static_cast<std::uint32_t>(tags.verdict));
    appendText(body, tags.title);
    appendText(body, tags.album);
    appendText(body, tags.artist);
    appendText(body, tags.track);
    appendText(body, tags.lengthMs > 0 ? std::to_string(tags.lengthMs) : std::string());
    std::string reply;
    appendUInt(reply, static_cast<std::uint32_t>(body.size()));
    reply += body;
    return writeAll(STDOUT_FILENO, reply.data(), reply.size());
}

} // namespace

int main()
{
    limitResources();
    // A player that went away shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    QuietListener quiet;
    TagLib::setDebugListener(&quiet);

    if (!writeAll(STDOUT_FILENO, tagreaderprotocol::ReadyMagic, sizeof tagreaderprotocol::ReadyMagic))
        return 1;
    std::string path;
    static RequestReader input; // off the stack, which is kept small on purpose
    while (readRequest(input, path)) {
        // A path with an embedded NUL would name another file than the one asked for.
        const tagreading::Tags tags = path.find('\0') == std::string::npos
                                          ? tagreading::readFile(path)
                                          : tagreading::Tags{tagreaderprotocol::Missing, {}, {}, {}, {}, 0};
        if (!writeReply(tags))
            return 1;
    }
    return 0;
}
