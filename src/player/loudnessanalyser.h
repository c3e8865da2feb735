#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>

// Measures one audio file's loudness (EBU R 128 integrated loudness) and true peak, decoding
// it with GStreamer's decodebin, so through the same decoders as playback. A file that carries
// ReplayGain or R128 gain tags is not measured: its tags say it already. Runs on the calling
// thread; pause and cancel may come from any other.
class LoudnessAnalyser
{
public:
    struct Result
    {
        enum Status { Measured, Tagged, Failed, Cancelled };
        Status status = Failed;
        double loudness = 0; // LUFS
        double peak = 0;     // linear true peak (1.0 is full scale)
        double seconds = 0;  // of audio measured
        QString error;
    };

    // ReplayGain's reference level, in LUFS: the gain of a track is this minus its loudness.
    static constexpr double ReferenceLufs = -18.0;
    static double gainOf(double loudness) { return ReferenceLufs - loudness; }

    Result analyse(const QString& path);
    // Holds the analysis running now (and any later one) where it is, until resumed.
    void setPaused(bool paused);
    // Ends the analysis running now as Cancelled, and any later one at once (at shutdown).
    void cancel();

private:
    struct Run;
    void waitWhilePaused();

    QMutex m_mutex;
    QWaitCondition m_resumed;
    bool m_paused = false;
    std::atomic<bool> m_cancelled{false};
};
