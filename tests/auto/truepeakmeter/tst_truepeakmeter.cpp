#include "player/truepeakmeter.h"

#include <QTest>

#include <cmath>
#include <vector>

namespace {

// A sine at a quarter of the rate: its samples fall at phase, phase + 90°, ... so that at 45°
// every sample is at 0.707 of the peak that lies between them.
struct Part
{
    int frames;
    double amplitude;
    double phaseDegrees;
};

std::vector<float> quarterRateSine(const std::vector<Part>& parts, int channels, int channel)
{
    std::vector<float> samples;
    for (const Part& part : parts) {
        for (int i = 0; i < part.frames; ++i) {
            const double value = part.amplitude * std::sin(M_PI / 2 * i + part.phaseDegrees * M_PI / 180);
            for (int c = 0; c < channels; ++c)
                samples.push_back(c == channel ? float(value) : 0.0f);
        }
    }
    return samples;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Part>)

class TestTruePeakMeter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsThePeakBetweenTheSamples_data();
    void findsThePeakBetweenTheSamples();
};

void TestTruePeakMeter::findsThePeakBetweenTheSamples_data()
{
    QTest::addColumn<std::vector<Part>>("parts");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("chunk"); // frames handed over at once
    QTest::addColumn<double>("expected");
    using Parts = std::vector<Part>;
    QTest::addRow("between the samples") << Parts{{44100, 0.5, 45}} << 2 << 0 << 4096 << 0.5;
    QTest::addRow("on the samples") << Parts{{44100, 0.5, 0}} << 2 << 1 << 4096 << 0.5;
    // The later part's samples (0.57) stay below the earlier part's peak (0.6), its true peak
    // does not: it must not be passed over.
    QTest::addRow("louder between the samples later")
        << Parts{{44100, 0.6, 0}, {2000, 0.0, 0}, {44100, 0.8, 45}} << 1 << 0 << 1000 << 0.8;
    QTest::addRow("a short burst in silence")
        << Parts{{30000, 0.0, 0}, {8, 0.9, 45}, {30000, 0.0, 0}} << 2 << 1 << 333 << 0.9;
    QTest::addRow("one frame at a time") << Parts{{2000, 0.25, 45}} << 6 << 5 << 1 << 0.25;
}

void TestTruePeakMeter::findsThePeakBetweenTheSamples()
{
    QFETCH(std::vector<Part>, parts);
    QFETCH(int, channels);
    QFETCH(int, channel);
    QFETCH(int, chunk);
    QFETCH(double, expected);
    const std::vector<float> samples = quarterRateSine(parts, channels, channel);
    TruePeakMeter meter(channels, 44100);
    const std::size_t frames = samples.size() / std::size_t(channels);
    for (std::size_t done = 0; done < frames; done += std::size_t(chunk))
        meter.add(samples.data() + done * std::size_t(channels), std::min(std::size_t(chunk), frames - done));
    // The oversampling filter's own ripple stays within 0.2 dB.
    const double errorDb = 20 * std::log10(meter.peak() / expected);
    QVERIFY2(std::abs(errorDb) < 0.2,
             qPrintable(QStringLiteral("%1 instead of %2").arg(meter.peak()).arg(expected)));
}

QTEST_GUILESS_MAIN(TestTruePeakMeter)
#include "tst_truepeakmeter.moc"
