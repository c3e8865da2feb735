// A stand-in for vindrel-tagreader that breaks the protocol on purpose, chosen by the name of
// the file asked about; any other file gets a proper answer with the file's name as title.
// With STANDIN_LOG set, the name of every file asked about is added to that file as it comes.
#include "tagreaderprotocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool readAll(void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(STDIN_FILENO, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= std::size_t(got);
    }
    return true;
}

void put(std::string& out, std::uint32_t value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::string answer(const std::string& title)
{
    std::string body;
    put(body, tagreaderprotocol::Ok);
    for (const std::string& text :
         {title, std::string("Album"), std::string("Artist"), std::string("3"), std::string()}) {
        put(body, std::uint32_t(text.size()));
        body += text;
    }
    std::string reply;
    put(reply, std::uint32_t(body.size()));
    return reply + body;
}

std::string replyFor(const std::string& name)
{
    std::string reply;
    if (name.rfind("oversized", 0) == 0) {
        // Only the length: a player that waited for the body would wait for ever.
        put(reply, tagreaderprotocol::MaxReplyBytes + 1);
    } else if (name.rfind("tiny", 0) == 0) {
        put(reply, 2);
        reply += "ok";
    } else if (name.rfind("overrun", 0) == 0) {
        // A title that claims more bytes than the reply holds.
        put(reply, 12);
        put(reply, tagreaderprotocol::Ok);
        put(reply, 1000);
        put(reply, 0);
    } else if (name.rfind("twice", 0) == 0) {
        reply = answer(name) + answer(name);
    } else {
        reply = answer(name);
    }
    return reply;
}

} // namespace

int main()
{
    // STANDIN_GREETING replaces the greeting (tests of a helper that is not the right one).
    const char* greeting = std::getenv("STANDIN_GREETING");
    if (!greeting)
        greeting = tagreaderprotocol::ReadyMagic;
    if (::write(STDOUT_FILENO, greeting, 4) != 4)
        return 1;
    const char* log = std::getenv("STANDIN_LOG");
    std::uint32_t length = 0;
    while (readAll(&length, sizeof length)) {
        std::string path(length, '\0');
        if (!readAll(path.data(), length))
            return 1;
        const std::string name = path.substr(path.rfind('/') + 1);
        if (log) {
            if (std::FILE* out = std::fopen(log, "a")) {
                std::fprintf(out, "%s\n", name.c_str());
                std::fclose(out);
            }
        }
        const std::string reply = replyFor(name);
        if (::write(STDOUT_FILENO, reply.data(), reply.size()) != ssize_t(reply.size()))
            return 1;
    }
    return 0;
}
