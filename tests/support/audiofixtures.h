#pragma once

#include <QByteArray>
#include <QString>

// Small but valid audio files of every format the media player reads, written byte by byte
// (a few frames of silence each), and tagged through TagLib.
namespace AudioFixtures {

enum class Format { Mp3Id3v1, Mp3Id3v2, Flac, OggVorbis, Opus, M4a, Wav, Aiff };

struct Tags
{
    QString title;
    QString album;
    QString artist;
    unsigned track = 0;
};

// The untagged audio of a format.
QByteArray audio(Format format);
// MPEG-1 Layer III frames of silence, 128 kbit/s, 44.1 kHz.
QByteArray mpegFrames(int count);
// A WavPack block without samples whose size wraps to zero: TagLib 1.13 reads it forever, so
// it stands for any file that makes the tag reader hang.
QByteArray hangingWavPack();
// Writes the untagged audio, then the tags (none when all are empty). A trackText is written
// as the tag's track number as it stands ("-4", "7/12", "abc"; MP4 and ID3v1 store numbers
// only). False on any failure.
bool write(const QString& path, Format format, const Tags& tags, const QString& trackText = QString());

} // namespace AudioFixtures
