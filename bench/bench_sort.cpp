// Sorting the player's list of 100,000 tracks (--files N) by each order and back to the
// folders' order, as the user's choice does: the longest stall of the main thread (a 5 ms
// timer that should keep ticking) and the time until the rows are in order, against sorting
// the same titles on the main thread by code units alone (std::sort over QString) in the same
// run. --smoke: 500 tracks, failing when nothing was measured.
#include "benchcommon.h"
#include "player/tracklistmodel.h"
#include "player/tracksorter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = qMax(m_longest, m_since.restart() - 5); });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop()
    {
        m_timer.stop();
        return qMax(m_longest, m_since.elapsed() - 5);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Tags as a library has them: mixed case, accents, numbers, some blank.
QVariantList libraryRows(int count)
{
    const QStringList words{QStringLiteral("Night"),  QStringLiteral("émilie"), QStringLiteral("Drive"),
                            QStringLiteral("alt-J"),  QStringLiteral("Ärger"),  QStringLiteral("blue"),
                            QStringLiteral("Winter"), QStringLiteral("Track"),  QStringLiteral("Zoo")};
    auto* random = QRandomGenerator::global();
    QVariantList rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int artist = i / 2000;
        const int album = i / 20;
        const QString title = words.at(random->bounded(words.size())) + QLatin1Char(' ') +
                              words.at(random->bounded(words.size())) + QLatin1Char(' ') +
                              QString::number(random->bounded(200));
        rows.append(QVariantMap{
            {QStringLiteral("path"), QStringLiteral("/music/Artist %1/Album %2/%3 track.mp3")
                                         .arg(artist)
                                         .arg(album)
                                         .arg(i % 20 + 1, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("title"), title},
            {QStringLiteral("artist"), i % 97 == 0 ? QString() : QStringLiteral("Artist %1").arg(artist)},
            {QStringLiteral("album"),
             QStringLiteral("%1 Album %2").arg(words.at(album % words.size())).arg(album)},
            {QStringLiteral("trackNumber"), i % 20 + 1},
            {QStringLiteral("duration"), 60000 + int(random->bounded(300000))},
            {QStringLiteral("resolved"), true}});
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    const int files = smoke ? 500 : bench::intOption(argc, argv, "--files", bench::DefaultFiles);
    TrackListModel model;
    model.setRows(libraryRows(files));

    // The reference: the titles sorted by code units on the main thread.
    QStringList titles;
    titles.reserve(files);
    for (int row = 0; row < files; ++row)
        titles.append(model.valueAt(row, QStringLiteral("title")).toString());
    QElapsedTimer clock;
    clock.start();
    std::sort(titles.begin(), titles.end());
    const double referenceMs = double(clock.nsecsElapsed()) / 1e6;

    std::printf("sorting %d tracks (load average %.1f)\n", files, bench::loadAverage());
    const QList<TrackSorter::Key> keys{TrackSorter::Title, TrackSorter::Artist, TrackSorter::Album,
                                       TrackSorter::Length, TrackSorter::FolderOrder};
    qint64 longestStall = 0;
    bool measured = true;
    for (const TrackSorter::Key key : keys) {
        StallMeter stall;
        stall.start();
        clock.restart();
        model.setSortKey(key);
        while (model.sorting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double sortMs = double(clock.nsecsElapsed()) / 1e6;
        const qint64 stallMs = stall.stop();
        longestStall = qMax(longestStall, stallMs);
        measured = measured && sortMs > 0;
        bench::printRatioRow(QStringLiteral("sorting by %1: until in order (longest main-thread stall %2 ms)")
                                 .arg(TrackSorter::nameOf(key))
                                 .arg(stallMs),
                             sortMs, QStringLiteral("std::sort of the titles"), referenceMs, 0);
    }
    std::printf("| sorting %d tracks: longest main-thread stall | %lld ms | | <= 100 ms | %s |\n", files,
                longestStall, longestStall <= 100 ? "met" : "NOT met");
    return measured && model.sortKey() == TrackSorter::FolderOrder ? 0 : 1;
}
