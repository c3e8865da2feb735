// How long the interface stalls while the track metadata resolver works through files that
// make the tag reader hang. A 10 ms timer runs on the main thread throughout; its largest gap
// is the longest the event loop was blocked. The same timer on an idle loop is the reference.
// Usage: bench_metadatastall [files]   (20 by default)
#include "audiofixtures.h"
#include "trackmetadataresolver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Largest gap between ticks of a 10 ms timer while the loop runs.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = qMax(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    // Includes the time since the last tick, so that a loop blocked to its very end counts.
    qint64 longestMs() const { return qMax(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct Run
{
    qint64 ms = 0;
    qint64 longestStallMs = 0;
    int reported = 0;
    int withMetaData = 0;
    bool inOrder = true;    // every index once, ascending
    bool asExpected = true; // hanging files empty, good files with their title
};

// Writes count files: every one hangs the reader, or (mixed) every other one is a good MP3.
QVariantList makeSet(const QString& folder, int count, bool mixed)
{
    QVariantList entries;
    for (int i = 0; i < count; ++i) {
        const bool good = mixed && i % 2 == 1;
        const QString path = folder + QStringLiteral("/%1 %2")
                                          .arg(i, 3, 10, QLatin1Char('0'))
                                          .arg(good ? QStringLiteral("good.mp3") : QStringLiteral("hang.wv"));
        if (good) {
            AudioFixtures::write(path, AudioFixtures::Format::Mp3Id3v2,
                                 {QStringLiteral("Song %1").arg(i), {}, {}, 1});
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(AudioFixtures::hangingWavPack());
        }
        entries.append(
            QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("type"), QStringLiteral("file")}});
    }
    return entries;
}

Run resolve(const QVariantList& entries)
{
    Run run;
    TrackMetaDataResolver resolver(nullptr);
    QEventLoop loop;
    QObject::connect(&resolver, &TrackMetaDataResolver::trackMetaDataResolved, &loop,
                     [&](int index, const QString& path, const QVariant& metaData) {
                         run.inOrder = run.inOrder && index == run.reported;
                         const bool good = path.endsWith(QLatin1String("good.mp3"));
                         run.asExpected =
                             run.asExpected && (good ? metaData.toMap().contains(QStringLiteral("title"))
                                                     : !metaData.isValid());
                         run.withMetaData += metaData.isValid() ? 1 : 0;
                         if (++run.reported == entries.size())
                             loop.quit();
                     });
    // Far beyond the half second per file that the resolver allows; only a lost file hits it.
    QTimer::singleShot(5000 + int(entries.size()) * 2000, &loop, &QEventLoop::quit);
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &resolver, [&] { resolver.enqueue(entries); });
    loop.exec();
    run.ms = clock.elapsed();
    run.longestStallMs = meter.longestMs();
    return run;
}

qint64 idleReferenceMs(int ms)
{
    QEventLoop loop;
    StallMeter meter;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return meter.longestMs();
}

void report(const char* label, int count, const Run& run, qint64 referenceMs)
{
    std::printf("%-7s %3d files: %3d reported (%d with metadata), %s, %s; %6lld ms in all (%4lld ms a file); "
                "longest stall %4lld ms (idle loop %lld ms, ratio %.1f)\n",
                label, count, run.reported, run.withMetaData, run.inOrder ? "in order" : "OUT OF ORDER",
                run.asExpected ? "results as expected" : "WRONG RESULTS", static_cast<long long>(run.ms),
                static_cast<long long>(count > 0 ? run.ms / count : 0),
                static_cast<long long>(run.longestStallMs), static_cast<long long>(referenceMs),
                referenceMs > 0 ? double(run.longestStallMs) / double(referenceMs) : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 20;
    // The resolver's and the player's per-file lines would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));
    QTemporaryDir dir;

    const qint64 reference = idleReferenceMs(1000);
    const Run hanging = resolve(makeSet(dir.path(), count, false));
    report("hanging", count, hanging, reference);
    QTemporaryDir mixedDir;
    const Run mixed = resolve(makeSet(mixedDir.path(), count, true));
    report("mixed", count, mixed, reference);
    const bool ok = hanging.reported == count && hanging.inOrder && hanging.asExpected &&
                    mixed.reported == count && mixed.inOrder && mixed.asExpected;
    std::printf("goal: longest stall below 100 ms -> %s\n",
                ok && qMax(hanging.longestStallMs, mixed.longestStallMs) < 100 ? "met" : "NOT MET");
    return ok ? 0 : 1;
}
