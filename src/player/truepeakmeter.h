#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The true peak of a stream of interleaved float samples (1.0: full scale): the highest level
// between the samples too, found by oversampling (4 times below 96 kHz, twice below 192 kHz)
// through a windowed-sinc interpolator of 49 taps, as BS.1770 describes and libebur128 does.
// Oversampling every sample costs most of a loudness measurement; a stretch of samples whose
// own peak, times the most the interpolator can add, stays below the peak found so far
// cannot raise it, and is passed over.
class TruePeakMeter
{
public:
    TruePeakMeter(int channels, int rate);

    void add(const float* frames, std::size_t count);
    double peak() const { return m_peak; }

private:
    static constexpr int Taps = 49;
    // Stretches looked at, and passed over, as one.
    static constexpr std::size_t Stretch = 256;

    void addStretch(const float* frames, std::size_t count);
    float interpolatedPeak(const float* line, std::size_t count);

    int m_channels;
    int m_factor;
    int m_phaseTaps;
    // The interpolator's taps, phase by phase (phase 0 is the sample itself).
    std::vector<std::vector<float>> m_phases;
    // The most the interpolator raises a level: the largest sum of one phase's |taps|.
    float m_gain = 1.0f;
    // Per channel: the last m_phaseTaps - 1 samples before the stretch, then the stretch.
    std::vector<std::vector<float>> m_lines;
    std::vector<float> m_sums;
    double m_peak = 0;
};
