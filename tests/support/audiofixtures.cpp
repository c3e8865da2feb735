/*
 * Builds tiny audio files in memory, field by field, and puts them on disk with the tags a test
 * asks for. The be and le helpers give integers in the byte order a container wants, and atom()
 * and oggPage() wrap payloads for MP4 and Ogg. write() stores the bytes that audio() picks for the
 * format and closes the file, and only then has TagLib open it again to add tags through setTags()
 * and setTrackText(). No state is kept between calls.
 */
#include "audiofixtures.h"

#include <QFile>
#include <QtEndian>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/mp4tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

namespace AudioFixtures {

namespace {

// MP4 atoms, AIFF chunks and FLAC's stream header store numbers this way: 1000 becomes 00 00 03
// E8. The buffer needs its full size beforehand, as qToBigEndian() writes straight into it.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le64(quint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The size counts its own four bytes and the name's four, so an empty payload gives 8. The name
// needs at least four characters, as four are copied.
QByteArray atom(const char* name, const QByteArray& payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(name, 4) + payload;
}

// Ogg's checksum takes the highest bit first, starts at zero and inverts nothing at the end, so
// zlib's crc32() would give other values.
quint32 oggCrc(const QByteArray& page)
{
    quint32 crc = 0;
    for (const char c : page) {
        crc ^= quint32(quint8(c)) << 24;
        for (int i = 0; i < 8; ++i)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// One Ogg page holding one whole packet.
QByteArray oggPage(const QByteArray& packet, quint8 flags, quint64 granule, quint32 sequence)
{
    // A packet's length is the sum of its lacing bytes, and one below 255 ends it: 200 gives
    // {200}, 255 gives {255, 0}. Their count must fit one byte, so a packet may have at most
    // 65,024 bytes.
    QByteArray lacing;
    qsizetype left = packet.size();
    while (left >= 255) {
        lacing.append(char(255));
        left -= 255;
    }
    lacing.append(char(left));
    QByteArray page = QByteArray("OggS") + char(0) + char(flags) + le64(granule) + le32(0x56524c31u)
                      + le32(sequence) + le32(0) + char(lacing.size()) + lacing + packet;
    // The checksum is taken while its own field is still zero, then put in that field, at offset 4
    // + 1 + 1 + 8 + 4 + 4 = 22.
    const QByteArray crc = le32(oggCrc(page));
    page.replace(22, 4, crc);
    return page;
}

QByteArray vorbis()
{
    const QByteArray id = QByteArray("\x01vorbis", 7) + le32(0) + char(2) + le32(44100) + le32(0) + le32(128000)
                          + le32(0) + char(0xB8) + char(1);
    const QByteArray vendor("fixture");
    // No comments are listed, and the closing 1 is Vorbis's framing bit, which Opus does not have.
    const QByteArray comment = QByteArray("\x03vorbis", 7) + le32(quint32(vendor.size())) + vendor + le32(0) + char(1);
    const QByteArray setup = QByteArray("\x05vorbis", 7) + QByteArray(32, '\0');
    // Flag 0x02 marks the stream's first page and 0x04 its last. The last granule, 44100 samples
    // at 44100 Hz, makes the length one second.
    return oggPage(id, 0x02, 0, 0) + oggPage(comment, 0, 0, 1) + oggPage(setup, 0, 0, 2)
           + oggPage(QByteArray(200, '\0'), 0x04, 44100, 3);
}

QByteArray opus()
{
    const QByteArray head = QByteArray("OpusHead") + char(1) + char(2) + le16(312) + le32(48000) + le16(0) + char(0);
    const QByteArray vendor("fixture");
    const QByteArray tags = QByteArray("OpusTags") + le32(quint32(vendor.size())) + vendor + le32(0);
    // Opus counts granules at 48 kHz and includes the 312 samples to skip: 48312 - 312 = 48000,
    // one second.
    return oggPage(head, 0x02, 0, 0) + oggPage(tags, 0, 0, 1) + oggPage(QByteArray(200, '\0'), 0x04, 48312, 2);
}

QByteArray flac()
{
    // STREAMINFO: block sizes, frame sizes, then 44100 Hz, 2 channels, 16 bits, 44100 samples.
    QByteArray info = be16(4096) + be16(4096) + QByteArray(6, '\0');
    // The rate takes 20 bits, channels less one 3, bits per sample less one 5 and the sample count
    // 36, so 1 and 15 stand for 2 and 16.
    const quint64 packed = (quint64(44100) << 44) | (quint64(1) << 41) | (quint64(15) << 36) | 44100;
    for (int shift = 56; shift >= 0; shift -= 8)
        info.append(char((packed >> shift) & 0xFF));
    info.append(QByteArray(16, '\0'));
    // 0x80 marks this metadata block as the last one, and its length is 2 + 2 + 6 + 8 + 16 = 34.
    return QByteArray("fLaC") + char(0x80) + char(0) + char(0) + char(34) + info + QByteArray(1000, '\0');
}

QByteArray m4a()
{
    const QByteArray ftyp = atom("ftyp", QByteArray("M4A ") + be32(0) + QByteArray("M4A mp42isom"));
    // A time scale of 1000 and a duration of 1000 make one second, as do the two 44100s in mdhd
    // below.
    QByteArray mvhdBody = be32(0) + be32(0) + be32(0) + be32(1000) + be32(1000) + be32(0x00010000) + be16(0x0100)
                          + QByteArray(10, '\0');
    for (quint32 m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        mvhdBody += be32(m);
    mvhdBody += QByteArray(24, '\0') + be32(2);
    const QByteArray mdhd = atom("mdhd", be32(0) + be32(0) + be32(0) + be32(44100) + be32(44100) + be16(0) + be16(0));
    const QByteArray hdlr = atom("hdlr", be32(0) + be32(0) + QByteArray("soun") + QByteArray(12, '\0') + char(0));
    // The sample rate is 16.16 fixed point. 44100 << 16 is beyond a signed int, hence the unsigned
    // literal.
    const QByteArray mp4a = atom("mp4a", QByteArray(6, '\0') + be16(1) + be16(0) + be16(0) + be32(0) + be16(2) + be16(16)
                                             + be16(0) + be16(0) + be32(44100u << 16));
    const QByteArray stsd = atom("stsd", be32(0) + be32(1) + mp4a);
    const QByteArray trak = atom("trak", atom("mdia", mdhd + hdlr + atom("minf", atom("stbl", stsd))));
    return ftyp + atom("moov", atom("mvhd", mvhdBody) + trak) + atom("mdat", QByteArray(100, '\0'));
}

QByteArray wav()
{
    const QByteArray fmt = QByteArray("fmt ") + le32(16) + le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4)
                           + le16(16);
    const QByteArray data = QByteArray("data") + le32(17640) + QByteArray(17640, '\0');
    // The RIFF size leaves out the first eight bytes: 4 + 24 + 17648 = 17676 in a file of 17684.
    return QByteArray("RIFF") + le32(quint32(4 + fmt.size() + data.size())) + QByteArray("WAVE") + fmt + data;
}

QByteArray aiff()
{
    // 44100 as an 80-bit extended float.
    const QByteArray rate("\x40\x0E\xAC\x44\x00\x00\x00\x00\x00\x00", 10);
    // The exponent 0x400E less 16383 is 15, and the mantissa starts with AC44, which is 44100.
    // 4410 frames of 4 bytes give the 17640 bytes of sound below.
    const QByteArray comm = QByteArray("COMM") + be32(18) + be16(2) + be32(4410) + be16(16) + rate;
    const QByteArray ssnd = QByteArray("SSND") + be32(8 + 17640) + be32(0) + be32(0) + QByteArray(17640, '\0');
    return QByteArray("FORM") + be32(quint32(4 + comm.size() + ssnd.size())) + QByteArray("AIFF") + comm + ssnd;
}

TagLib::String tagText(const QString& text)
{
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

// The track number's text as it stands, in each kind of tag's own field.
void setTrackText(TagLib::Tag* tag, const QString& text)
{
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(tag)) {
        id3v2->removeFrames("TRCK");
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TRCK", TagLib::String::UTF8);
        frame->setText(tagText(text));
        // The tag owns the frame from here on and deletes it.
        id3v2->addFrame(frame);
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(tag)) {
        // The last argument replaces the number setTags() has just stored; otherwise the field
        // would hold both.
        xiph->addField("TRACKNUMBER", tagText(text), true);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(tag)) {
        // "7/12" gives 7 and 12, "7" gives 7 and 0, and "abc" gives 0 and 0.
        mp4->setItem("trkn", TagLib::MP4::Item(text.section(QLatin1Char('/'), 0, 0).toInt(),
                                               text.section(QLatin1Char('/'), 1, 1).toInt()));
    } else {
        // toUInt() takes the whole text or nothing: "7/12" and "-4" both become 0.
        tag->setTrack(text.toUInt());
    }
}

void setTags(TagLib::Tag* tag, const Tags& tags, const QString& trackText)
{
    tag->setTitle(tagText(tags.title));
    tag->setAlbum(tagText(tags.album));
    tag->setArtist(tagText(tags.artist));
    // The number goes in first, so that a track text can take its place.
    tag->setTrack(tags.track);
    if (!trackText.isEmpty())
        setTrackText(tag, trackText);
}

} // namespace

QByteArray mpegFrames(int count)
{
    // Header FF FB 90 00: MPEG-1 Layer III, no CRC, 128 kbit/s, 44.1 kHz; 417 bytes a frame.
    QByteArray frame("\xFF\xFB\x90\x00", 4);
    // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without padding; the next header has
    // to start right there.
    frame.append(QByteArray(417 - 4, '\0'));
    return frame.repeated(count);
}

QByteArray hangingWavPack()
{
    QByteArray block("wvpk", 4);
    // The size leaves out the block's first eight bytes: 0xFFFFFFF8 + 8 wraps to 0 in 32 bits, so
    // a reader stepping by it stays where it is.
    for (quint32 field : {0xFFFFFFF8u, 0x0407u, 44100u, 0u, 0u, (9u << 23) | 1u, 0u}) {
        if (field == 0x0407u) {
            block.append("\x07\x04\x00\x00", 4); // version, track, index
            continue;
        }
        block.append(reinterpret_cast<const char*>(&field), 4);
    }
    return block + QByteArray(64, '\0');
}

QByteArray audio(Format format)
{
    switch (format) {
    case Format::Mp3Id3v1:
    case Format::Mp3Id3v2:
        return mpegFrames(20);
    case Format::Flac:
        return flac();
    case Format::OggVorbis:
        return vorbis();
    case Format::Opus:
        return opus();
    case Format::M4a:
        return m4a();
    case Format::Wav:
        return wav();
    case Format::Aiff:
        return aiff();
    }
    return QByteArray();
}

bool write(const QString& path, Format format, const Tags& tags, const QString& trackText)
{
    {
        // The inner block closes the file, which flushes it, before TagLib opens the same path.
        QFile file(path);
        const QByteArray bytes = audio(format);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
    }
    // Without tags TagLib never saves, so the file stays byte for byte what audio() built.
    if (tags.title.isEmpty() && tags.album.isEmpty() && tags.artist.isEmpty() && tags.track == 0
        && trackText.isEmpty())
        return true;
    const QByteArray name = QFile::encodeName(path);
    if (format == Format::Mp3Id3v1 || format == Format::Mp3Id3v2) {
        TagLib::MPEG::File file(name.constData(), false);
        const bool v1 = format == Format::Mp3Id3v1;
        setTags(v1 ? static_cast<TagLib::Tag*>(file.ID3v1Tag(true)) : file.ID3v2Tag(true), tags, trackText);
        // StripOthers leaves the file with the one kind of tag its format stands for.
        return file.save(v1 ? TagLib::MPEG::File::ID3v1 : TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
    }
    // FileRef goes by the name's extension first, so the path's ending has to fit the format.
    TagLib::FileRef ref(name.constData(), false);
    if (ref.isNull() || !ref.tag())
        return false;
    // FLAC's tag() joins its tags, which would take a track text for an unsigned number.
    auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file());
    setTags(flac ? static_cast<TagLib::Tag*>(flac->xiphComment(true)) : ref.tag(), tags, trackText);
    if (!ref.save())
        return false;
    if (!flac || trackText.isEmpty())
        return true;
    // The first save of a FLAC file's comments redoes the track number as a number ("0" goes).
    TagLib::FLAC::File again(name.constData(), false);
    // This replaces the field after that save, and the second save writes the text itself.
    setTrackText(again.xiphComment(true), trackText);
    return again.save();
}

} // namespace AudioFixtures
