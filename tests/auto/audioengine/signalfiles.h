#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <QtGlobal>

// Test signals for the playback engine: interleaved signed 16-bit PCM written as WAV, encoded
// to other formats through GStreamer, and read back from what a capture output wrote.
namespace SignalFiles {

struct Pcm
{
    int rate = 44100;
    int channels = 2;
    QVector<qint16> samples; // interleaved

    int frames() const { return channels > 0 ? int(samples.size()) / channels : 0; }
    // Frames [first, first + count) as a PCM of their own.
    Pcm slice(int first, int count) const;
};

// A continuous two-tone signal (one tone per channel) of the given length.
Pcm tone(int frames, int rate, double leftHz = 440.0, double rightHz = 660.0);

bool writeWav(const QString& path, const Pcm& pcm);
// Reads headerless interleaved S16LE stereo, as the capture output writes it.
Pcm readRaw(const QString& path, int rate);

// Encodes a WAV file with a GStreamer encoder description (for example "flacenc").
// False, with the reason in *error, when the pipeline fails.
// A description that starts with "lame " runs the command-line encoder with the options that
// follow instead: only it writes the encoder delay and padding into its header, which
// GStreamer's own MP3 encoder leaves out.
bool encode(const QString& wavPath, const QString& outPath, const QString& encoder, QString* error);

struct Tags
{
    QString title;
    QString artist;
    QString album;
    QByteArray picture; // encoded image (PNG) to embed, or empty
    // Written as they stand, "KEY=value" (Vorbis comments in FLAC and Opus), for example
    // "REPLAYGAIN_TRACK_GAIN=-6.00 dB".
    QStringList comments;
};

// As encode(), with tags set on the encoder (which must write tags, as flacenc does).
bool encodeTagged(const QString& wavPath, const QString& outPath, const QString& encoder, const Tags& tags,
                  QString* error);

// Puts an ID3v2.4 tag before the file (an MP3), with one TXXX frame for each "KEY=value".
bool prependId3v2(const QString& path, const QStringList& comments);

// The VINDREL_AUDIO_SINK value that writes what would be heard to a file, as S16LE stereo at
// the given rate: as fast as it is decoded, or at the pace it would be heard (realTime). Writes
// to an open file descriptor: filesink would empty its file at every seek (a flush).
QByteArray captureSink(int fd, int rate, bool realTime = false);

} // namespace SignalFiles
