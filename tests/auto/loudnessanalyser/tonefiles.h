#pragma once

#include <QString>

// Sine tones at a known level, encoded through gst-launch-1.0: what the loudness of a track
// is measured against.
namespace ToneFiles {

// Writes seconds of a 1 kHz sine whose peak is at dbfs (0 dB: full scale), on both channels
// (or one) at 44.1 kHz, through the encoder description ("flacenc", "lamemp3enc ..."), with
// "key=value" tags injected first where given ("replaygain-track-gain=-6.0"). False, with the
// reason in *error, when it fails.
bool write(const QString& path, double dbfs, const QString& encoder, QString* error, int channels = 2,
           double seconds = 10.0, const QString& tags = QString());

// The integrated loudness of such a tone, in LUFS: at 1 kHz the K-weighting adds what the
// loudness formula takes off again, so a stereo sine reads at its peak level and a mono one,
// heard from both speakers, too.
inline double expectedLufs(double dbfs)
{
    return dbfs;
}

} // namespace ToneFiles
