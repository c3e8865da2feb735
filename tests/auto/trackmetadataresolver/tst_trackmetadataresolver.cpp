// The metadata resolver against a drivable fake media player.
#include "applicationui.h"
#include "fakemediaplayer.h"
#include "logcapture.h"
#include "testmain.h"
#include "testsandbox.h"
#include "trackmetadataresolver.h"

#include <QElapsedTimer>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using bb::multimedia::MediaError;
using FakeMediaPlayer::Script;

namespace {

// Compared for equality with whole captured log lines, so one character of difference from the
// logged banner makes the count 0.
const QString WatchDogBanner = QStringLiteral(
    "============================= TrackMetaDataResolver::onWatchDogTimeout() ============================");

// Builds one list element the way the resolver receives it. The name is the last path section, so
// "/m/a.mp3" gives "a.mp3". Passing an invalid QVariant as type leaves the key out altogether,
// which is different from a type the resolver does not accept.
QVariantMap entry(const QString& path, const QVariant& type = QStringLiteral("file"))
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), path.section(QLatin1Char('/'), -1));
    map.insert(QStringLiteral("path"), path);
    if (type.isValid())
        map.insert(QStringLiteral("type"), type);
    return map;
}

QVariantMap titled(const QString& title)
{
    return QVariantMap{{QStringLiteral("title"), title}};
}

// Sets no error, so a file with this script is answered with the given map without the test
// calling deliver().
Script delivering(const QVariantMap& metaData)
{
    Script script;
    script.metaData = metaData;
    return script;
}

// Makes a file fail at one of two steps. To let setSourceUrl succeed and have only prepare fail,
// pass MediaError::None first.
Script failing(MediaError::Type sourceError, MediaError::Type prepareError = MediaError::None)
{
    Script script;
    script.sourceError = sourceError;
    script.prepareError = prepareError;
    return script;
}

// (index, path) of each signal so far.
QList<QPair<int, QString>> reported(const QSignalSpy& spy)
{
    // Leaves out the third signal argument, the metadata, so that index and path compare as plain
    // pairs. Tests that care about the metadata read args.at(2) themselves.
    QList<QPair<int, QString>> result;
    for (const QList<QVariant>& args : spy)
        result.append({args.at(0).toInt(), args.at(1).toString()});
    return result;
}

} // namespace

using Reports = QList<QPair<int, QString>>;
// The alias is needed as well as the declaration: macros such as this one and QFETCH would take
// the comma inside QPair<int, QString> for an argument separator.
Q_DECLARE_METATYPE(Reports)

class TestTrackMetaDataResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. The fake keeps
    // its scripts and call records in static state, so without clearing, one row would see the
    // calls and scripts of the row before it.
    void init() { FakeMediaPlayer::clear(); }

    // Qt Test finds the rows through the "_data" suffix and runs the function of the same name
    // once per row, so the two names must be changed together.
    void indicesCountSkippedElements_data();
    void indicesCountSkippedElements();
    void scriptValuesAreReadWhenHandedOver();
    void secondEnqueueQueuesBehind();
    void emptyEnqueueDoesNothing();
    void metaDataMap_data();
    void metaDataMap();
    void reportsTheLengthBeside_data();
    void reportsTheLengthBeside();
    void titlelessNotificationIsIgnored();
    void lateNotificationWhileIdleEmitsNothing();
    void abortDropsEverythingAndAllowsAFreshStart();
    void failuresAreReportedAtOnceInOrder();
    void watchDogReportsAfterHalfASecond();
    void watchDogIsAHalfSecondSingleShot();
    void replyAfterTheWatchDogIsDropped();
    void signalComesAfterClearingAndBeforeTheNextStart();
    void sourceUrlKeepsLocalNamesWhole_data();
    void sourceUrlKeepsLocalNamesWhole();
    void logLines();
    void readAheadNamesEveryLaterFileOnce_data();
    void readAheadNamesEveryLaterFileOnce();
    void readAheadStartsAfreshAfterAbort();
    void bridgeHandsOutOneResolver();
    void reportsTellTimeOutsFromDefiniteAnswers();

private:
    // A member and not a local, because a QJSValue is only usable while its engine lives: the
    // "script values" row is built in the _data function but read later, when the test itself
    // runs.
    QJSEngine m_engine;
};

void TestTrackMetaDataResolver::indicesCountSkippedElements_data()
{
    QTest::addColumn<QVariantList>("list");
    QTest::addColumn<Reports>("expected");

    // The folder at position 0 is not reported but still uses up its index, so the two files come
    // out as 1 and 2, their positions in the list that was handed over.
    QTest::newRow("folder then two files")
        << QVariantList{entry(QStringLiteral("/m"), QStringLiteral("dir")), entry(QStringLiteral("/m/a.mp3")),
                        entry(QStringLiteral("/m/b.mp3"))}
        << Reports{{1, QStringLiteral("/m/a.mp3")}, {2, QStringLiteral("/m/b.mp3")}};
    // Positions 0 to 3 hold a string, a type "File" in the wrong case, a map without a type and a
    // number. None of them is resolved, so the single report carries index 4.
    QTest::newRow("non-map, wrong case, missing type")
        << QVariantList{QStringLiteral("/m/text"), entry(QStringLiteral("/m/x.mp3"), QStringLiteral("File")),
                        entry(QStringLiteral("/m/y.mp3"), QVariant()), 42, entry(QStringLiteral("/m/c.mp3"))}
        << Reports{{4, QStringLiteral("/m/c.mp3")}};
    // The map arrives with an index of 17 already in it. The report must carry the position in
    // this list, 1, and not the number that came along.
    QTest::newRow("a stale index is replaced")
        << QVariantList{entry(QStringLiteral("/m/d"), QStringLiteral("dir")),
                        [] {
                            QVariantMap m = entry(QStringLiteral("/m/d.mp3"));
                            m.insert(QStringLiteral("index"), 17);
                            return m;
                        }()}
        << Reports{{1, QStringLiteral("/m/d.mp3")}};

    // Lists handed over by a scene document carry their maps as script values.
    const QVariant scripted = QVariant::fromValue(m_engine.toScriptValue(entry(QStringLiteral("/m/js.mp3"))));
    // The second element holds a QJSValue and not a QVariantMap, so a resolver that only accepted
    // ready-made maps would skip it and report nothing.
    QTest::newRow("script values") << QVariantList{entry(QStringLiteral("/m/e"), QStringLiteral("dir")),
                                                   scripted}
                                   << Reports{{1, QStringLiteral("/m/js.mp3")}};
}

void TestTrackMetaDataResolver::indicesCountSkippedElements()
{
    QFETCH(QVariantList, list);
    QFETCH(Reports, expected);
    // With a default script the fake answers each file by itself, so the test only has to run the
    // event loop.
    FakeMediaPlayer::setDefaultScript(delivering(titled(QStringLiteral("T"))));

    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue(list);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), expected.size(), 5000);
    QCOMPARE(reported(spy), expected);
    for (const QList<QVariant>& args : spy)
        QCOMPARE(args.at(2).toMap(), titled(QStringLiteral("T")));
    // 700 ms is longer than the 500 ms watchdog, so a timer left running after the last file, or a
    // skipped element reported late, would show up here.
    QVERIFY(!spy.wait(700));
}

void TestTrackMetaDataResolver::scriptValuesAreReadWhenHandedOver()
{
    FakeMediaPlayer::setDefaultScript(delivering(titled(QStringLiteral("T"))));
    // Far enough behind the head that the resolver has not looked at it when enqueue returns.
    QVariantList list;
    // Fills indices 0 to 98, which puts the script value at index 99.
    for (int i = 0; i < 99; ++i)
        list.append(entry(QStringLiteral("/m/%1.mp3").arg(i)));
    QJSValue last = m_engine.toScriptValue(entry(QStringLiteral("/m/last.mp3")));
    // Copying a QJSValue copies a reference to the same JavaScript object, so the property changes
    // made after enqueue reach this element too. A resolver that read it late would see the type
    // "dir", skip it, and stop at 99 reports instead of 100.
    list.append(QVariant::fromValue(last));

    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue(list);
    // The script changes its object after handing it over; what was handed over counts.
    last.setProperty(QStringLiteral("path"), QStringLiteral("/m/changed.mp3"));
    last.setProperty(QStringLiteral("type"), QStringLiteral("dir"));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 100, 10000);
    QCOMPARE(reported(spy).constLast(), qMakePair(99, QStringLiteral("/m/last.mp3")));
}

void TestTrackMetaDataResolver::secondEnqueueQueuesBehind()
{
    // No script is set here, so the fake stays silent and each file waits until the test calls
    // deliver().
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue({entry(QStringLiteral("/a.mp3")), entry(QStringLiteral("/b.mp3"))});
    resolver.enqueue({entry(QStringLiteral("/d"), QStringLiteral("dir")), entry(QStringLiteral("/c.mp3"))});
    // Only the first file has reached the player. The second enqueue neither interrupts it nor
    // starts a file of its own.
    QCOMPARE(FakeMediaPlayer::sources(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/a.mp3"))});

    // Each delivery reports the current file and starts the next within the same call, so three in
    // a row finish three files without running the event loop.
    for (int i = 0; i < 3; ++i)
        FakeMediaPlayer::deliver(titled(QString::number(i)));
    // Indices count within each enqueued list. "/b.mp3" is at 1 in the first list and "/c.mp3" at
    // 1 in the second, behind a folder, so an index alone does not identify a file; the path is
    // needed too.
    QCOMPARE(reported(spy), (Reports{{0, QStringLiteral("/a.mp3")},
                                     {1, QStringLiteral("/b.mp3")},
                                     {1, QStringLiteral("/c.mp3")}}));
    QCOMPARE(spy.at(2).at(2).toMap(), titled(QStringLiteral("2")));
    // The player's source is also set to an empty URL after a file is finished, but sources() does
    // not list those calls, so three files give three entries.
    QCOMPARE(FakeMediaPlayer::sources().size(), 3);
}

void TestTrackMetaDataResolver::emptyEnqueueDoesNothing()
{
    // Taken as a baseline, because what matters is whether this test adds a player and not how
    // many were created earlier in the run.
    const int players = FakeMediaPlayer::instanceCount();
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue({});
    // A list with nothing but a folder must behave like an empty one: no player is created, no
    // call is made and no report follows.
    resolver.enqueue({entry(QStringLiteral("/d"), QStringLiteral("dir"))});
    QCOMPARE(FakeMediaPlayer::instanceCount(), players);
    QCOMPARE(FakeMediaPlayer::calls(), QStringList());
    QVERIFY(!spy.wait(700));
}

void TestTrackMetaDataResolver::metaDataMap_data()
{
    QTest::addColumn<QVariantMap>("notification");
    QTest::addColumn<QVariantMap>("expected");
    const QString title = QStringLiteral("title");
    const QString track = QStringLiteral("track");
    const QString album = QStringLiteral("album");
    const QString artist = QStringLiteral("artist");

    // Album and artist are trimmed, including tabs and newlines: " Disc " becomes "Disc" and
    // "\tBand\n" becomes "Band".
    QTest::newRow("all four") << QVariantMap{{title, QStringLiteral("Song")},
                                             {track, 3},
                                             {album, QStringLiteral(" Disc ")},
                                             {artist, QStringLiteral("\tBand\n")}}
                              << QVariantMap{{title, QStringLiteral("Song")},
                                             {track, 3},
                                             {album, QStringLiteral("Disc")},
                                             {artist, QStringLiteral("Band")}};
    // A title of two spaces counts as a title and is passed on as it is, unlike an empty one,
    // which does not answer the file at all (see titlelessNotificationIsIgnored). Album and artist
    // that are empty after trimming lose their key.
    QTest::newRow("blank title kept untrimmed, blank album and artist left out")
        << QVariantMap{{title, QStringLiteral("  ")}, {album, QStringLiteral("   ")}, {artist, QString()}}
        << QVariantMap{{title, QStringLiteral("  ")}};
    QTest::newRow("title passed on unconverted") << QVariantMap{{title, 12}} << QVariantMap{{title, 12}};
    // Track numbers start at 1. Zero, negative values and text that is not a number as a whole
    // leave the key out, so a reader can take its presence as a usable number.
    QTest::newRow("track zero") << QVariantMap{{title, QStringLiteral("t")}, {track, 0}}
                                << QVariantMap{{title, QStringLiteral("t")}};
    QTest::newRow("track negative") << QVariantMap{{title, QStringLiteral("t")}, {track, -4}}
                                    << QVariantMap{{title, QStringLiteral("t")}};
    // "3/12" is not cut down to 3; the track is dropped.
    QTest::newRow("track not a number")
        << QVariantMap{{title, QStringLiteral("t")}, {track, QStringLiteral("3/12")}}
        << QVariantMap{{title, QStringLiteral("t")}};
    // Text that is a whole number is accepted but must arrive as an int, which metaDataMap()
    // checks separately.
    QTest::newRow("track as text") << QVariantMap{{title, QStringLiteral("t")}, {track, QStringLiteral("7")}}
                                   << QVariantMap{{title, QStringLiteral("t")}, {track, 7}};
    // The length is not a key of the report; it is told beside it (see reportsTheLengthBeside).
    QTest::newRow("duration left out")
        << QVariantMap{{title, QStringLiteral("t")}, {QStringLiteral("duration"), 215000}}
        << QVariantMap{{title, QStringLiteral("t")}};
    // Keys are matched by exact case, so "Album" does not fill "album".
    QTest::newRow("other keys and case-different keys ignored")
        << QVariantMap{{title, QStringLiteral("t")},
                       {QStringLiteral("Album"), QStringLiteral("x")},
                       {QStringLiteral("genre"), QStringLiteral("y")},
                       {QStringLiteral("Duration"), 5}}
        << QVariantMap{{title, QStringLiteral("t")}};
}

void TestTrackMetaDataResolver::metaDataMap()
{
    QFETCH(QVariantMap, notification);
    QFETCH(QVariantMap, expected);
    FakeMediaPlayer::setDefaultScript(delivering(notification));

    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue({entry(QStringLiteral("/a.mp3"))});
    QVERIFY(spy.wait(5000));
    const QVariant result = spy.at(0).at(2);
    // toMap() alone would also accept types that merely convert to a map, so the stored type is
    // checked first.
    QCOMPARE(result.metaType(), QMetaType::fromType<QVariantMap>());
    QCOMPARE(result.toMap(), expected);
    // QVariant compares numbers of different types by value, so a track of 3 stored as a 64-bit
    // integer would pass the map comparison above. This check pins the type to int.
    if (expected.contains(QStringLiteral("track")))
        QCOMPARE(result.toMap().value(QStringLiteral("track")).metaType(), QMetaType::fromType<int>());
}

void TestTrackMetaDataResolver::reportsTheLengthBeside_data()
{
    // The column is a QVariant so that rows can hold a number, text or nothing. The invalid value
    // in the last row makes the test leave the key out of the notification.
    QTest::addColumn<QVariant>("duration");
    QTest::addColumn<int>("expected");
    QTest::newRow("in ms") << QVariant(215000) << 215000;
    QTest::newRow("as text") << QVariant(QStringLiteral("900")) << 900;
    QTest::newRow("zero") << QVariant(0) << 0;
    // Lengths that are negative, unreadable or absent are told as 0, so 0 stands for an unknown
    // length.
    QTest::newRow("negative") << QVariant(-5) << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("long")) << 0;
    QTest::newRow("not told") << QVariant() << 0;
}

// The list shows each track's length: the resolver tells it beside the report, whose map keeps
// to its four keys, and forgets it for a report that has none.
void TestTrackMetaDataResolver::reportsTheLengthBeside()
{
    QFETCH(QVariant, duration);
    QFETCH(int, expected);
    QVariantMap notification{{QStringLiteral("title"), QStringLiteral("t")}};
    if (duration.isValid())
        notification.insert(QStringLiteral("duration"), duration);
    // The first file has a length of 1234 so that a value carried over becomes visible: in the
    // rows that expect 0, a resolver that failed to forget it would give 1234.
    FakeMediaPlayer::setDefaultScript(delivering(QVariantMap{
        {QStringLiteral("title"), QStringLiteral("before")}, {QStringLiteral("duration"), 1234}}));

    TrackMetaDataResolver resolver(nullptr);
    QList<int> lengths;
    QList<QVariantMap> reports;
    // The length is read inside the slot because it belongs to the report being emitted; the next
    // report replaces it.
    connect(&resolver, &TrackMetaDataResolver::trackMetaDataResolved, this,
            [&](int, const QString&, const QVariant& meta_data) {
                lengths.append(resolver.lastReportDuration());
                reports.append(meta_data.toMap());
            });
    resolver.enqueue({entry(QStringLiteral("/a.mp3"))});
    QTRY_COMPARE_WITH_TIMEOUT(lengths.size(), 1, 5000);
    // Changed only after the first report has arrived, because the default script is shared by
    // both files and an earlier change would alter the first answer.
    FakeMediaPlayer::setDefaultScript(delivering(notification));
    resolver.enqueue({entry(QStringLiteral("/b.mp3"))});
    QTRY_COMPARE_WITH_TIMEOUT(lengths.size(), 2, 5000);
    QCOMPARE(lengths, (QList<int>{1234, expected}));
    QCOMPARE(reports.at(1), (QVariantMap{{QStringLiteral("title"), QStringLiteral("t")}}));
}

void TestTrackMetaDataResolver::titlelessNotificationIsIgnored()
{
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue({entry(QStringLiteral("/a.mp3")), entry(QStringLiteral("/b.mp3"))});
    // Two forms of a missing title follow, an empty string and no key at all. Neither ends the
    // wait for "/a.mp3", so the later title "A" is still credited to it.
    FakeMediaPlayer::deliver(
        QVariantMap{{QStringLiteral("title"), QString()}, {QStringLiteral("album"), QStringLiteral("x")}});
    FakeMediaPlayer::deliver(QVariantMap{{QStringLiteral("artist"), QStringLiteral("y")}});
    QCOMPARE(spy.count(), 0);
    FakeMediaPlayer::deliver(titled(QStringLiteral("A")));
    QCOMPARE(reported(spy), (Reports{{0, QStringLiteral("/a.mp3")}}));

    // Only titleless notifications for the second file: the watchdog reports it empty.
    FakeMediaPlayer::deliver(QVariantMap{{QStringLiteral("title"), QString()}});
    QVERIFY(spy.wait(5000));
    QCOMPARE(reported(spy).last(), qMakePair(1, QStringLiteral("/b.mp3")));
    // A file without an answer is reported with an invalid QVariant and not with an empty map, so
    // receivers can tell the two apart with isValid().
    QVERIFY(!spy.last().at(2).isValid());
}

void TestTrackMetaDataResolver::lateNotificationWhileIdleEmitsNothing()
{
    LogCapture log;
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue({entry(QStringLiteral("/slow.mp3"))});
    QVERIFY(spy.wait(5000)); // the watchdog
    QVERIFY(!spy.at(0).at(2).isValid());
    QCOMPARE(log.lines().count(WatchDogBanner), 1);

    FakeMediaPlayer::deliver(titled(QStringLiteral("late")));
    QCOMPARE(spy.count(), 1);
    // The player was cleared when the watchdog ran out. That these are still the last two calls
    // after the late delivery shows that the resolver did not touch the player again for it.
    const QStringList calls = FakeMediaPlayer::calls();
    QCOMPARE(calls.mid(calls.size() - 2),
             (QStringList{QStringLiteral("setSourceUrl "), QStringLiteral("reset")}));
}

void TestTrackMetaDataResolver::abortDropsEverythingAndAllowsAFreshStart()
{
    const int players = FakeMediaPlayer::instanceCount();
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.abort(); // idle, before any player exists
    QCOMPARE(FakeMediaPlayer::instanceCount(), players);
    QCOMPARE(FakeMediaPlayer::calls(), QStringList());

    // One file is in flight and one is queued when abort comes. Both are dropped: "/b.mp3" never
    // reaches the player, so sources() stays at one entry.
    resolver.enqueue({entry(QStringLiteral("/a.mp3")), entry(QStringLiteral("/b.mp3"))});
    resolver.abort();
    FakeMediaPlayer::deliver(titled(QStringLiteral("late")));
    QVERIFY(!spy.wait(800)); // longer than the watchdog
    QCOMPARE(FakeMediaPlayer::sources().size(), 1);

    resolver.enqueue({entry(QStringLiteral("/c.mp3"))});
    QCOMPARE(FakeMediaPlayer::sources().last(), QUrl::fromLocalFile(QStringLiteral("/c.mp3")));
    FakeMediaPlayer::deliver(titled(QStringLiteral("C")));
    // The index starts at 0 again, as nothing of the aborted list is counted.
    QCOMPARE(reported(spy), (Reports{{0, QStringLiteral("/c.mp3")}}));
    QCOMPARE(FakeMediaPlayer::instanceCount(), players + 1); // one player, reused
}

void TestTrackMetaDataResolver::failuresAreReportedAtOnceInOrder()
{
    // Enough files to overflow the stack if each failure nested a call.
    const int count = 10000;
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("/bad/%1.mp3").arg(i);
        list.append(entry(path));
        // Even files fail in setSourceUrl and odd ones in prepare, 5000 of each, so both failure
        // paths are taken in turn and must each move on to the next file.
        FakeMediaPlayer::setScript(path, i % 2 ? failing(MediaError::None, MediaError::UnsupportedMediaType)
                                               : failing(MediaError::SourceUnavailable));
    }
    list.append(entry(QStringLiteral("/good.mp3")));
    FakeMediaPlayer::setScript(QStringLiteral("/good.mp3"), delivering(titled(QStringLiteral("G"))));

    LogCapture log;
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue(list);
    // The count is exact: the good file behind the failures is started in the same call, but its
    // answer comes later through the event loop.
    QCOMPARE(spy.count(), count); // all failures reported inside the call
    for (int i = 0; i < count; ++i) {
        QCOMPARE(spy.at(i).at(0).toInt(), i);
        QVERIFY(!spy.at(i).at(2).isValid());
    }
    // The log shows the numeric value of the error: 6 for SourceUnavailable, and 5 for
    // UnsupportedMediaType in the next check.
    QCOMPARE(log.linesStartingWith(QStringLiteral("setSourceUrl error: 6")).size(), count / 2);
    QCOMPARE(log.linesStartingWith(QStringLiteral("prepare error: 5")).size(), count / 2);
    QVERIFY(spy.wait(5000));
    QCOMPARE(reported(spy).last(), qMakePair(count, QStringLiteral("/good.mp3")));
}

void TestTrackMetaDataResolver::watchDogReportsAfterHalfASecond()
{
    LogCapture log;
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    QElapsedTimer clock;
    // Started before enqueue, so the measured time includes the whole watchdog interval and a slow
    // machine can only make it longer.
    clock.start();
    resolver.enqueue({entry(QStringLiteral("/silent.mp3")), entry(QStringLiteral("/next.mp3"))});
    QVERIFY(spy.wait(5000));
    const qint64 elapsed = clock.elapsed();
    // 500 ms less 5% is 475 ms, so the bound of 470 leaves a little room below that.
    QVERIFY2(elapsed >= 470, qPrintable(QString::number(elapsed))); // coarse timers may fire 5% early
    QCOMPARE(reported(spy), (Reports{{0, QStringLiteral("/silent.mp3")}}));
    QVERIFY(!spy.at(0).at(2).isValid());
    QCOMPARE(log.lines().count(WatchDogBanner), 1);
    // The next file is in flight with a fresh watchdog.
    QCOMPARE(FakeMediaPlayer::sources().last(), QUrl::fromLocalFile(QStringLiteral("/next.mp3")));
    FakeMediaPlayer::deliver(titled(QStringLiteral("N")));
    QCOMPARE(spy.count(), 2);
    // "/next.mp3" was answered in time, so its own watchdog must have been stopped; otherwise a
    // third report would come within these 700 ms.
    QVERIFY(!spy.wait(700));
}

void TestTrackMetaDataResolver::watchDogIsAHalfSecondSingleShot()
{
    TrackMetaDataResolver resolver(nullptr);
    resolver.enqueue({entry(QStringLiteral("/a.mp3"))});
    // Finds the watchdog from outside, so it has to stay a direct child of the resolver and its
    // only QTimer child. Adding another timer there breaks the count below.
    const QList<QTimer*> timers = resolver.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QVERIFY(timers.first()->isActive());
    QCOMPARE(timers.first()->interval(), 500);
    QVERIFY(timers.first()->isSingleShot());
    resolver.abort();
}

void TestTrackMetaDataResolver::replyAfterTheWatchDogIsDropped()
{
    // A reply a full second after the request comes after the watchdog has given up on the
    // file: the file stays reported empty and the reply is credited to nobody.
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue({entry(QStringLiteral("/slow.mp3"))});
    bool replied = false;
    // 1000 ms is twice the watchdog interval, so the order of the two events does not depend on
    // small timing differences.
    QTimer::singleShot(1000, this, [&replied] {
        FakeMediaPlayer::deliver(titled(QStringLiteral("late")));
        replied = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(replied, 5000);
    QCOMPARE(reported(spy), (Reports{{0, QStringLiteral("/slow.mp3")}}));
    QVERIFY(!spy.at(0).at(2).isValid());
}

void TestTrackMetaDataResolver::signalComesAfterClearingAndBeforeTheNextStart()
{
    FakeMediaPlayer::setDefaultScript(delivering(titled(QStringLiteral("T"))));
    TrackMetaDataResolver resolver(nullptr);
    QList<QStringList> callsAtSignal;
    // Records the player's call history at the moment of each signal, which shows what had and had
    // not happened by then.
    connect(&resolver, &TrackMetaDataResolver::trackMetaDataResolved, this,
            [&] { callsAtSignal.append(FakeMediaPlayer::calls()); });
    resolver.enqueue({entry(QStringLiteral("/a.mp3")), entry(QStringLiteral("/b.mp3"))});
    QTRY_COMPARE_WITH_TIMEOUT(callsAtSignal.size(), 2, 5000);
    // At the first signal the player has been given "/a.mp3", prepared, emptied and reset, and
    // "/b.mp3" is not there yet. A slot that calls back into the resolver therefore meets no
    // half-finished file.
    const QStringList expected{QStringLiteral("setSourceUrl file:///a.mp3"), QStringLiteral("prepare"),
                               QStringLiteral("setSourceUrl "), QStringLiteral("reset")};
    QCOMPARE(callsAtSignal.at(0), expected);
}

void TestTrackMetaDataResolver::sourceUrlKeepsLocalNamesWhole_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QUrl>("expected");
    // These characters mean something in a URL. Parsed as one, "/m/Track #1.mp3" would end at the
    // "#", "/m/why?.mp3" at the "?", and "100%25" would turn into "100%". Local paths must be
    // converted with fromLocalFile instead.
    for (const char* name :
         {"/m/Track #1.mp3", "/m/why?.mp3", "/m/100%25.mp3", "/m/a b.mp3", "/m/ümlaut.flac"}) {
        const QString path = QString::fromUtf8(name);
        QTest::newRow(name) << path << QUrl::fromLocalFile(path);
    }
    // Text that already has a scheme is read as a URL, so "%20" here does mean a space, and the
    // query of the http address below is kept.
    QTest::newRow("file URL") << QStringLiteral("file:///m/a%20b.mp3")
                              << QUrl::fromLocalFile(QStringLiteral("/m/a b.mp3"));
    QTest::newRow("http URL") << QStringLiteral("http://host/x.mp3?q=1")
                              << QUrl(QStringLiteral("http://host/x.mp3?q=1"));
}

void TestTrackMetaDataResolver::sourceUrlKeepsLocalNamesWhole()
{
    QFETCH(QString, path);
    QFETCH(QUrl, expected);
    TrackMetaDataResolver resolver(nullptr);
    resolver.enqueue({entry(path)});
    // The source is set inside enqueue, so it can be compared at once without waiting for an
    // answer.
    QCOMPARE(FakeMediaPlayer::sources(), QList<QUrl>{expected});
    resolver.abort();
}

void TestTrackMetaDataResolver::logLines()
{
    FakeMediaPlayer::setScript(QStringLiteral("/ok.mp3"), delivering(titled(QStringLiteral("T"))));
    FakeMediaPlayer::setScript(QStringLiteral("/bad.mp3"), failing(MediaError::Internal));
    LogCapture log;
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue({entry(QStringLiteral("/bad.mp3")), entry(QStringLiteral("/ok.mp3"))});
    QVERIFY(spy.wait(5000));
    // The failed file gives three lines and the good one two. A report without metadata ends after
    // the colon, and one with metadata shows only the type name, not the tags. The comparison
    // covers the whole log, so an extra message breaks it.
    const QStringList expected{
        QStringLiteral(">>>>>>>>>>>>>>> resolving metadata for: \"/bad.mp3\""),
        QStringLiteral("setSourceUrl error: 1"),
        QStringLiteral("<<<<<<<<<<<<<<<  resolved track metadata:"),
        QStringLiteral(">>>>>>>>>>>>>>> resolving metadata for: \"/ok.mp3\""),
        QStringLiteral("<<<<<<<<<<<<<<<  resolved track metadata: QVariantMap"),
    };
    QCOMPARE(log.lines(), expected);
}

void TestTrackMetaDataResolver::readAheadNamesEveryLaterFileOnce_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("enqueues");
    // With a single file there is nothing behind it to read ahead, so the expected list is empty.
    QTest::newRow("one file") << 1 << 1;
    QTest::newRow("fewer than one hint") << 5 << 1;
    QTest::newRow("many hints") << 300 << 1;
    QTest::newRow("many hints, three lists") << 300 << 3;
}

void TestTrackMetaDataResolver::readAheadNamesEveryLaterFileOnce()
{
    QFETCH(int, files);
    QFETCH(int, enqueues);
    FakeMediaPlayer::setDefaultScript(delivering(titled(QStringLiteral("T"))));
    // Folders and entries of other types among the files are never named.
    QList<QVariantList> lists(enqueues);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        // Deals the files out in turn: with three lists, file 0 goes to the first, 1 to the
        // second, 2 to the third and 3 to the first again, which makes 100 files in each.
        QVariantList& list = lists[i % enqueues];
        // Puts a folder in front of files 3, 10, 17 and so on, so the row with five files contains
        // one as well.
        if (i % 7 == 3)
            list.append(entry(QStringLiteral("/m/folder %1").arg(i), QStringLiteral("dir")));
        paths.append(QStringLiteral("/m/%1.mp3").arg(i));
        list.append(entry(paths.last()));
    }
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    for (const QVariantList& list : lists)
        resolver.enqueue(list);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), files, 20000);
    // Every file but the first, in the order the files are asked for, each once.
    QStringList asked;
    // Taken from the player and not from the order of creation: lists are worked through one after
    // the other, so with three lists the order is 0, 3, 6 and so on, then 1, 4, 7.
    for (const QUrl& source : FakeMediaPlayer::sources())
        asked.append(source.toLocalFile());
    // The first file goes straight to the player and is not hinted. Comparing whole lists also
    // catches repeated, missing and reordered hints.
    QCOMPARE(FakeMediaPlayer::readAheadPaths(), asked.mid(1));
    QCOMPARE(asked.size(), files);
}

void TestTrackMetaDataResolver::readAheadStartsAfreshAfterAbort()
{
    TrackMetaDataResolver resolver(nullptr);
    QSignalSpy spy(&resolver, &TrackMetaDataResolver::trackMetaDataResolved);
    resolver.enqueue(
        {entry(QStringLiteral("/a.mp3")), entry(QStringLiteral("/b.mp3")), entry(QStringLiteral("/c.mp3"))});
    resolver.abort();
    resolver.enqueue({entry(QStringLiteral("/d.mp3")), entry(QStringLiteral("/e.mp3"))});
    // "/b.mp3" and "/c.mp3" were named during the first enqueue, before the abort. After it
    // "/d.mp3" is the new head and is not named, while "/e.mp3" is, so no position from the
    // dropped list is carried over.
    QCOMPARE(FakeMediaPlayer::readAheadPaths(),
             (QStringList{QStringLiteral("/b.mp3"), QStringLiteral("/c.mp3"), QStringLiteral("/e.mp3")}));
    FakeMediaPlayer::deliver(titled(QStringLiteral("D")));
    QCOMPARE(reported(spy), (Reports{{0, QStringLiteral("/d.mp3")}}));
    QCOMPARE(FakeMediaPlayer::sources().last(), QUrl::fromLocalFile(QStringLiteral("/e.mp3")));
    resolver.abort();
}

void TestTrackMetaDataResolver::bridgeHandsOutOneResolver()
{
    TestSandbox sandbox;
    // Written before the application object is created, so that main.qml is already in place for
    // it.
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), "import bb.cascades 1.0\nPage {}\n"));
    auto* ui = new ApplicationUI(theApp());
    const QVariant first = ui->trackMetaDataResolver();
    const QVariant second = ui->trackMetaDataResolver();
    auto* resolver = qobject_cast<TrackMetaDataResolver*>(first.value<QObject*>());
    QVERIFY(resolver);
    QCOMPARE(second.value<QObject*>(), resolver);
    // The parent owns the resolver, so deleting the application object must delete it too, which
    // the destroyed signal confirms at the end.
    QCOMPARE(resolver->parent(), ui);
    // Pins the place of the method in the meta-object, between displayInfo() and settings(). Moc
    // numbers methods of the same kind in declaration order, so moving the declaration can break
    // this test.
    const int index = ui->metaObject()->indexOfMethod("trackMetaDataResolver()");
    QVERIFY(index >= 0);
    QVERIFY(ui->metaObject()->indexOfMethod("displayInfo()") < index);
    QVERIFY(index < ui->metaObject()->indexOfMethod("settings()"));
    QSignalSpy destroyed(resolver, &QObject::destroyed);
    delete ui;
    QCOMPARE(destroyed.count(), 1);
}

// The list model caches what a report says, unless only the watchdog ran out: the resolver
// tells it so while the report is emitted, without the scene seeing anything new.
void TestTrackMetaDataResolver::reportsTellTimeOutsFromDefiniteAnswers()
{
    FakeMediaPlayer::setScript(QStringLiteral("/refused.mp3"), failing(MediaError::SourceUnavailable));
    FakeMediaPlayer::setScript(QStringLiteral("/not-prepared.mp3"),
                               failing(MediaError::None, MediaError::UnsupportedMediaType));
    FakeMediaPlayer::setScript(QStringLiteral("/tagged.mp3"), delivering(titled(QStringLiteral("T"))));
    // The player finds this one no audio file: a definite answer, though reported as before
    // when the watchdog runs out.
    Script notAudio;
    // Neither an error nor metadata is set: the report looks as empty as a timeout, and only
    // lastReportTimedOut() tells them apart.
    notAudio.unavailable = true;
    FakeMediaPlayer::setScript(QStringLiteral("/not-audio.mp3"), notAudio);
    // "/slow.mp3" has no script: nothing comes, the watchdog runs out.
    TrackMetaDataResolver resolver(nullptr);
    QVERIFY(resolver.isIdle());
    QStringList seen;
    // Turns each report into one string, such as "/slow.mp3 timed out" or "/tagged.mp3 tags". The
    // flag is read inside the slot because it describes the report being emitted.
    connect(&resolver, &TrackMetaDataResolver::trackMetaDataResolved, this,
            [&](int, const QString& path, const QVariant& metaData) {
                seen.append(path +
                            (resolver.lastReportTimedOut() ? QStringLiteral(" timed out") : QString()) +
                            (metaData.isValid() ? QStringLiteral(" tags") : QString()));
            });
    // "/slow.mp3" appears twice and is waited for twice, about half a second each time, so
    // repeated paths are not merged. Between the two, definite answers must turn the flag off
    // again.
    resolver.enqueue({entry(QStringLiteral("/refused.mp3")), entry(QStringLiteral("/slow.mp3")),
                      entry(QStringLiteral("/not-prepared.mp3")), entry(QStringLiteral("/tagged.mp3")),
                      entry(QStringLiteral("/not-audio.mp3")), entry(QStringLiteral("/slow.mp3"))});
    // The refused file was reported inside the call, and the resolver is now waiting for
    // "/slow.mp3".
    QVERIFY(!resolver.isIdle());
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 6, 10000);
    QCOMPARE(seen, (QStringList{"/refused.mp3", "/slow.mp3 timed out", "/not-prepared.mp3",
                                "/tagged.mp3 tags", "/not-audio.mp3", "/slow.mp3 timed out"}));
    // Polled and not checked once, so the test does not depend on the resolver being idle at the
    // very moment of its last report.
    QTRY_VERIFY(resolver.isIdle());
    // A file the watchdog gave up on, then a refused one: the flag follows the latest report.
    resolver.enqueue({entry(QStringLiteral("/refused.mp3"))});
    // No waiting is needed: a refused source is reported before enqueue returns. The report before
    // it was a timeout, so the flag has to go from true to false here.
    QCOMPARE(seen.last(), QStringLiteral("/refused.mp3"));
    QVERIFY(!resolver.lastReportTimedOut());
    // Nothing of this reaches the scene's interface.
    const QMetaObject* meta = resolver.metaObject();
    // Starts at methodOffset() to leave out what QObject brings along. Only signals, slots and
    // invokable methods are listed, so plain C++ functions stay hidden from QML; marking either
    // one Q_INVOKABLE would fail this check.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QByteArray name = meta->method(i).name();
        QVERIFY2(name != "lastReportTimedOut" && name != "isIdle", name.constData());
    }
}

// The test class with its Q_OBJECT macro is declared in a .cpp, so the generated moc code has to
// be included after it, in this same file, where the class is known.
VINDREL_TEST_MAIN(TestTrackMetaDataResolver)
#include "tst_trackmetadataresolver.moc"
