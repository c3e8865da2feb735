#include "tagreading.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tagreading {

namespace {

// Tags longer than this are cut; nobody reads a title of 64 KiB.
constexpr std::size_t MaxTextBytes = 1u << 16;

// A read-only TagLib stream over an open descriptor, so that the file TagLib reads is exactly
// the one that was checked. Reads never go past the size seen when the file was opened.
// TagLib asks for many small pieces near the start and the end of a file; they are served
// from a few cached blocks, so that each costs a copy instead of a system call.
class DescriptorStream : public TagLib::IOStream
{
public:
    DescriptorStream(int fd, const std::string& name, long size)
        : m_fd(fd)
        , m_name(name)
        , m_size(size)
        , m_cache(takeCache())
    {
    }

    ~DescriptorStream() override { giveBackCache(std::move(m_cache)); }

    TagLib::FileName name() const override { return m_name.c_str(); }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        if (m_position >= m_size)
            return TagLib::ByteVector();
        const unsigned long left = static_cast<unsigned long>(m_size - m_position);
        TagLib::ByteVector block(static_cast<unsigned int>(std::min(length, left)), '\0');
        unsigned int done = 0;
        while (done < block.size()) {
            const long position = m_position + static_cast<long>(done);
            const unsigned int wanted = block.size() - done;
            if (wanted >= BlockSize) {
                // Large pieces (a tag's body) go straight into the result.
                const long got = readAt(block.data() + done, wanted, position);
                if (got <= 0)
                    break;
                done += static_cast<unsigned int>(got);
                continue;
            }
            long available = 0;
            const char* cached = cachedAt(position, available);
            if (!cached)
                break;
            const unsigned int piece = static_cast<unsigned int>(std::min<long>(available, wanted));
            std::memcpy(block.data() + done, cached, piece);
            done += piece;
        }
        block.resize(done);
        m_position += done;
        return block;
    }

    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }

    void seek(long offset, Position p) override
    {
        long base = 0;
        if (p == Current)
            base = m_position;
        else if (p == End)
            base = m_size;
        const long target = base + offset;
        m_position = target < 0 ? 0 : target;
    }

    long tell() const override { return m_position; }
    long length() override { return m_size; }
    void truncate(long) override {}

private:
    static constexpr long BlockSize = 8192;
    static constexpr int CachedBlocks = 4;

    // One cache is kept for the next file, so that a file costs no allocation for it (the
    // helper reads one file at a time).
    static std::unique_ptr<char[]>& spareCache()
    {
        static std::unique_ptr<char[]> spare;
        return spare;
    }
    static std::unique_ptr<char[]> takeCache()
    {
        std::unique_ptr<char[]> cache = std::move(spareCache());
        return cache ? std::move(cache) : std::unique_ptr<char[]>(new char[CachedBlocks * BlockSize]);
    }
    static void giveBackCache(std::unique_ptr<char[]> cache) { spareCache() = std::move(cache); }

    // pread() until size bytes or the end of the file; -1 on an error before any byte.
    long readAt(char* data, unsigned long size, long offset) const
    {
        unsigned long done = 0;
        while (done < size) {
            const ssize_t got = ::pread(m_fd, data + done, size - done, offset + static_cast<long>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return done > 0 ? static_cast<long>(done) : (got < 0 ? -1 : 0);
            done += static_cast<unsigned long>(got);
        }
        return static_cast<long>(done);
    }

    // The cached bytes from position on, loading the block that holds it if need be; null
    // when there are none (the file shrank, or it cannot be read).
    const char* cachedAt(long position, long& available)
    {
        const long start = position - position % BlockSize;
        int slot = -1;
        for (int i = 0; i < CachedBlocks; ++i) {
            if (m_blockStart[i] == start)
                slot = i;
        }
        if (slot < 0) {
            slot = m_nextSlot;
            m_nextSlot = (m_nextSlot + 1) % CachedBlocks;
            const long size = std::min(BlockSize, m_size - start);
            const long got =
                readAt(m_cache.get() + slot * BlockSize, static_cast<unsigned long>(size), start);
            m_blockStart[slot] = got > 0 ? start : -1;
            m_blockSize[slot] = got > 0 ? got : 0;
        }
        available = m_blockSize[slot] - (position - start);
        return available > 0 ? m_cache.get() + slot * BlockSize + (position - start) : nullptr;
    }

    int m_fd;
    std::string m_name;
    long m_size;
    long m_position = 0;
    std::unique_ptr<char[]> m_cache;
    long m_blockStart[CachedBlocks] = {-1, -1, -1, -1};
    long m_blockSize[CachedBlocks] = {};
    int m_nextSlot = 0;
};

std::string text(const TagLib::String& value)
{
    std::string utf8 = value.to8Bit(true);
    if (utf8.size() > MaxTextBytes) {
        std::size_t cut = MaxTextBytes;
        // Do not split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.resize(cut);
    }
    return utf8;
}

std::string id3v2Track(TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return std::string();
    const auto frames = tag->frameListMap().find("TRCK");
    if (frames == tag->frameListMap().end() || frames->second.isEmpty())
        return std::string();
    return text(frames->second.front()->toString());
}

std::string id3v1Track(TagLib::ID3v1::Tag* tag)
{
    // A single byte, where 0 means none.
    return tag && tag->track() != 0 ? std::to_string(tag->track()) : std::string();
}

std::string xiphTrack(const TagLib::Ogg::XiphComment* comment)
{
    if (!comment)
        return std::string();
    const auto fields = comment->fieldListMap().find("TRACKNUMBER");
    if (fields == comment->fieldListMap().end() || fields->second.isEmpty())
        return std::string();
    return text(fields->second.front());
}

// The track number as the tag holds it ("7", "07", "7/12", "-4", "abc"). TagLib's own track()
// is unsigned, so a negative number would come back as a huge one.
std::string trackText(TagLib::File* file)
{
    std::string track;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        track = id3v2Track(mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr);
        if (track.empty() && mpeg->hasID3v1Tag())
            track = id3v1Track(mpeg->ID3v1Tag());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        track = xiphTrack(flac->hasXiphComment() ? flac->xiphComment() : nullptr);
        if (track.empty() && flac->hasID3v2Tag())
            track = id3v2Track(flac->ID3v2Tag());
        if (track.empty() && flac->hasID3v1Tag())
            track = id3v1Track(flac->ID3v1Tag());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        // trkn holds the number and the total as two signed 16-bit values.
        if (mp4->tag() && mp4->tag()->contains("trkn"))
            return std::to_string(mp4->tag()->item("trkn").toIntPair().first);
        return std::string();
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        // Vorbis, Opus, Speex and FLAC in Ogg.
        track = xiphTrack(xiph);
    }
    if (track.empty()) {
        // Other formats (ID3v2 in WAV and AIFF, RIFF INFO, APE) through TagLib's own mapping.
        const TagLib::PropertyMap properties = file->properties();
        const auto numbers = properties.find("TRACKNUMBER");
        if (numbers != properties.end() && !numbers->second.isEmpty())
            track = text(numbers->second.front());
    }
    return track;
}

Tags refusal(tagreaderprotocol::Verdict verdict)
{
    Tags tags;
    tags.verdict = verdict;
    return tags;
}

} // namespace

Tags readStream(TagLib::IOStream* stream)
{
    const TagLib::FileRef ref(stream, true, TagLib::AudioProperties::Fast);
    // TagLib takes any bytes named .mp3 for an MPEG file without tags; only audio properties
    // with a sample rate show that it found actual audio.
    if (ref.isNull() || !ref.audioProperties() || ref.audioProperties()->sampleRate() <= 0)
        return refusal(tagreaderprotocol::NotAudio);
    Tags tags;
    tags.verdict = tagreaderprotocol::Ok;
    if (const TagLib::Tag* tag = ref.tag()) {
        tags.title = text(tag->title());
        tags.album = text(tag->album());
        tags.artist = text(tag->artist());
    }
    tags.track = trackText(ref.file());
    tags.lengthMs = std::max(0, ref.audioProperties()->lengthInMilliseconds());
    return tags;
}

namespace {
Tags readOpened(int fd, const std::string& name, const struct stat& opened)
{
    if (!S_ISREG(opened.st_mode))
        return refusal(tagreaderprotocol::NotRegularFile);
    DescriptorStream stream(fd, name, static_cast<long>(opened.st_size));
    return readStream(&stream);
}
} // namespace

Tags readDescriptor(int fd, const std::string& name)
{
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return refusal(tagreaderprotocol::NotRegularFile);
    return readOpened(fd, name, opened);
}

Tags readFile(const std::string& path)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return refusal(errno == ENOENT || errno == ENOTDIR ? tagreaderprotocol::Missing
                                                          : tagreaderprotocol::Unreadable);
    if (!S_ISREG(before.st_mode))
        return refusal(tagreaderprotocol::NotRegularFile);

    // Non-blocking, so that a FIFO swapped in after the check cannot block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refusal(tagreaderprotocol::Unreadable);
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino;
    const Tags tags = same ? readOpened(fd, path, opened) : refusal(tagreaderprotocol::NotRegularFile);
    ::close(fd);
    return tags;
}

} // namespace tagreading
