#include "player/truepeakmeter.h"

#include <algorithm>
#include <cmath>

TruePeakMeter::TruePeakMeter(int channels, int rate)
    : m_channels(std::max(1, channels)), m_factor(rate < 96000    ? 4
                                                  : rate < 192000 ? 2
                                                                  : 1),
      m_phaseTaps((Taps + m_factor - 1) / m_factor)
{
    // A sinc at the oversampled rate under a Hann window; tap j of phase p is j * factor + p.
    const double middle = (Taps - 1) / 2.0;
    m_phases.assign(std::size_t(m_factor), std::vector<float>(std::size_t(m_phaseTaps), 0.0f));
    for (int j = 0; j < Taps; ++j) {
        const double x = (j - middle) / m_factor;
        const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double window = 0.5 * (1.0 - std::cos(2.0 * M_PI * j / (Taps - 1)));
        m_phases[std::size_t(j % m_factor)][std::size_t(j / m_factor)] = float(sinc * window);
    }
    for (const std::vector<float>& phase : m_phases) {
        float sum = 0;
        for (float tap : phase)
            sum += std::abs(tap);
        m_gain = std::max(m_gain, sum);
    }
    m_lines.assign(std::size_t(m_channels), std::vector<float>(std::size_t(m_phaseTaps - 1), 0.0f));
}

void TruePeakMeter::add(const float* frames, std::size_t count)
{
    for (std::size_t done = 0; done < count; done += Stretch)
        addStretch(frames + done * std::size_t(m_channels), std::min(Stretch, count - done));
}

// The highest level between the samples of a stretch: line holds the samples before it, then
// the stretch. Each phase is summed tap by tap over the whole stretch, so that the sums go
// through the vector unit, several samples at once.
float TruePeakMeter::interpolatedPeak(const float* line, std::size_t count)
{
    const std::size_t history = std::size_t(m_phaseTaps - 1);
    float peak = 0;
    m_sums.resize(count);
    // Phase 0 gives the samples themselves, whose peak is taken apart.
    for (std::size_t p = 1; p < m_phases.size(); ++p) {
        const std::vector<float>& phase = m_phases[p];
        std::fill(m_sums.begin(), m_sums.end(), 0.0f);
        float* sums = m_sums.data();
        for (int k = 0; k < m_phaseTaps; ++k) {
            const float tap = phase[std::size_t(k)];
            const float* from = line + history - std::size_t(k);
            for (std::size_t i = 0; i < count; ++i)
                sums[i] += tap * from[i];
        }
        for (std::size_t i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(sums[i]));
    }
    return peak;
}

void TruePeakMeter::addStretch(const float* frames, std::size_t count)
{
    const std::size_t history = std::size_t(m_phaseTaps - 1);
    for (int c = 0; c < m_channels; ++c) {
        std::vector<float>& line = m_lines[std::size_t(c)];
        line.resize(history + count);
        float highest = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const float sample = frames[i * std::size_t(m_channels) + std::size_t(c)];
            line[history + i] = sample;
            highest = std::max(highest, std::abs(sample));
        }
        for (std::size_t i = 0; i < history; ++i)
            highest = std::max(highest, std::abs(line[i]));
        // Nothing here can come above the peak found so far.
        if (double(highest) * m_gain > m_peak)
            m_peak = std::max(m_peak, double(interpolatedPeak(line.data(), count)));
        m_peak = std::max(m_peak, double(highest));
        // The last samples go before the next stretch.
        std::copy(line.end() - std::ptrdiff_t(history), line.end(), line.begin());
        line.resize(history);
    }
}
