// The list's orders: texts compared as people read them (case and accents aside, numbers by
// value, other scripts after the Latin one), blank fields last, and ties in a fixed order.
#include "player/tracksorter.h"

#include <QTest>

namespace {

using Item = TrackSorter::Item;

// The locale for every row of the tie tests, fixed here so that their results do not hang on the
// language of the machine that runs them.
const QLocale English(QLocale::English, QLocale::UnitedStates);

// Items that differ in their titles only, in the list's own order.
QVector<Item> titled(const QStringList& titles)
{
    QVector<Item> items;
    for (const QString& title : titles) {
        Item item;
        // Taken before the append, so ord equals the row: 0, 1, 2. The path below counts the same
        // way, so titles that tie have both path and ord in favour of the order given.
        item.ord = items.size();
        item.title = title;
        item.path = QStringLiteral("/m/%1.mp3").arg(items.size());
        items.append(item);
    }
    return items;
}

// The order holds positions in items, not ord values.
QStringList titlesIn(const QVector<Item>& items, const QVector<int>& order)
{
    QStringList result;
    for (int row : order)
        result.append(items.at(row).title);
    return result;
}

// A track: "path|title|artist|album|track|duration", in the list's own order as given.
QVector<Item> tracks(const QStringList& lines)
{
    QVector<Item> items;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('|'));
        Item item;
        // Steps of ten keep ord apart from the row: the third line has row 2 but ord 20, so an
        // order made of ord values would not pass for one made of rows.
        item.ord = qint64(items.size()) * 10;
        item.path = fields.value(0);
        item.title = fields.value(1);
        item.artist = fields.value(2);
        item.album = fields.value(3);
        item.track = fields.value(4).toInt();
        // A line may stop early: value() gives an empty string for a missing field and toInt()
        // makes it 0, so "/m/1.mp3|One||" has no album, track 0 and duration 0.
        item.duration = fields.value(5).toInt();
        items.append(item);
    }
    return items;
}

QStringList pathsIn(const QVector<Item>& items, const QVector<int>& order)
{
    QStringList result;
    for (int row : order)
        result.append(items.at(row).path);
    return result;
}

} // namespace

// Qt Test calls each _data slot first, then the slot of the same name once for each row it added.
class TestTrackSorter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textsCompareAsPeopleReadThem_data();
    void textsCompareAsPeopleReadThem();
    void ordersAndTheirTies_data();
    void ordersAndTheirTies();
    void keysAreKeptByName();
};

void TestTrackSorter::textsCompareAsPeopleReadThem_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("case does not split the alphabet")
        << English << QStringList{"bravo", "Charlie", "alt-J", "Alpha", "Zoo", "apple"}
        << QStringList{"Alpha", "alt-J", "apple", "bravo", "Charlie", "Zoo"};
    // With the accent set aside, Ålborg comes before Avalon because l precedes v, and Émilie falls
    // between eagle and Ezra.
    QTest::addRow("accented letters among the plain ones")
        << English << QStringList{"Fox", "Ezra", "Émilie", "eagle", "Ålborg", "Avalon"}
        << QStringList{"Ålborg", "Avalon", "eagle", "Émilie", "Ezra", "Fox"};
    // 02 counts as 2, so "Track 02b" ties with "Track 2" up to the b, which puts it behind;
    // compared by characters it would come first of all.
    QTest::addRow("numbers by their value")
        << English << QStringList{"Track 10", "Track 2", "Track 1", "Track 100", "Track 02b"}
        << QStringList{"Track 1", "Track 2", "Track 02b", "Track 10", "Track 100"};
    QTest::addRow("a leading number")
        << English << QStringList{"10 Years", "9 Lives", "99 Luftballons", "1000 Mädchen"}
        << QStringList{"9 Lives", "10 Years", "99 Luftballons", "1000 Mädchen"};
    QTest::addRow("other scripts after the Latin letters")
        << English << QStringList{"日本", "Zebra", "か", "あ", "Ärger"}
        << QStringList{"Ärger", "Zebra", "あ", "か", "日本"};
    // The umlaut decides only when the letters are otherwise alike: Äpfel directly follows Apfel,
    // while Öl sorts as an O.
    QTest::addRow("umlauts in German") << QLocale(QLocale::German, QLocale::Germany)
                                       << QStringList{"Birne", "Äpfel", "Apfel", "Zucker", "Öl"}
                                       << QStringList{"Apfel", "Äpfel", "Birne", "Öl", "Zucker"};
    // Plain code point order would put both capital T and Z before alpha, and Émile last; the C
    // locale must not bring that back.
    QTest::addRow("a system without a language set")
        << QLocale::c() << QStringList{"Track 10", "track 2", "Émile", "Zoo", "alpha"}
        << QStringList{"alpha", "Émile", "track 2", "Track 10", "Zoo"};
    // Spaces alone count as blank, like the empty title. The two blanks then follow the order
    // given, rows 0 and 2.
    QTest::addRow("a blank title after every other")
        << English << QStringList{"  ", "Zulu", "", "alpha"} << QStringList{"alpha", "Zulu", "  ", ""};
}

void TestTrackSorter::textsCompareAsPeopleReadThem()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, expected);
    const QVector<Item> items = titled(titles);
    QCOMPARE(titlesIn(items, TrackSorter::order(items, TrackSorter::Title, locale)), expected);
}

void TestTrackSorter::ordersAndTheirTies_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("tracks");
    QTest::addColumn<QStringList>("expected");

    // path|title|artist|album|track|duration
    const QStringList albums{"/m/blue/b.mp3|B|Joni|Blue|2|300", "/m/abbey/x.mp3|X|Beatles|Abbey Road|1|200",
                             "/m/blue/j.mp3|J|Joni|Blue|10|100", "/m/blue/a.mp3|A|Joni|Blue|1|400"};
    QTest::addRow("folders' order is the list's own, whatever the tags")
        << int(TrackSorter::FolderOrder) << albums
        << QStringList{"/m/blue/b.mp3", "/m/abbey/x.mp3", "/m/blue/j.mp3", "/m/blue/a.mp3"};
    QTest::addRow("by album, each album in track order")
        << int(TrackSorter::Album) << albums
        << QStringList{"/m/abbey/x.mp3", "/m/blue/a.mp3", "/m/blue/b.mp3", "/m/blue/j.mp3"};
    // Going by track number straight after the album name would mix the two: 1, 1, 2, 2.
    QTest::addRow("two albums of one name stay apart")
        << int(TrackSorter::Album)
        << QStringList{"/m/y/1.mp3|One|B|Hits|1", "/m/x/2.mp3|Two|A|Hits|2", "/m/y/2.mp3|Two|B|Hits|2",
                       "/m/x/1.mp3|One|A|Hits|1"}
        << QStringList{"/m/x/1.mp3", "/m/x/2.mp3", "/m/y/1.mp3", "/m/y/2.mp3"};
    // Track 0 means no number, so it must not sort as a value below 3.
    QTest::addRow("tracks without a number after the album's numbered ones, by path")
        << int(TrackSorter::Album)
        << QStringList{"/m/a/z.mp3|Z||Al|0", "/m/a/c.mp3|C||Al|0", "/m/a/y.mp3|Y||Al|3"}
        << QStringList{"/m/a/y.mp3", "/m/a/c.mp3", "/m/a/z.mp3"};
    QTest::addRow("by artist, then album, then track")
        << int(TrackSorter::Artist) << albums
        << QStringList{"/m/abbey/x.mp3", "/m/blue/a.mp3", "/m/blue/b.mp3", "/m/blue/j.mp3"};
    QTest::addRow("by artist: no artist last")
        << int(TrackSorter::Artist)
        << QStringList{"/m/1.mp3|One||", "/m/2.mp3|Two|zed|", "/m/3.mp3|Three|Abba|"}
        << QStringList{"/m/3.mp3", "/m/2.mp3", "/m/1.mp3"};
    QTest::addRow("by title, a tie by artist")
        << int(TrackSorter::Title)
        << QStringList{"/m/1.mp3|Intro|Zed|", "/m/2.mp3|intro|Abba|", "/m/3.mp3|Hello|Zed|"}
        << QStringList{"/m/3.mp3", "/m/2.mp3", "/m/1.mp3"};
    // Duration 0 is unknown and goes behind 9000. The two rows of 9000 are settled by title, A
    // before B, against the order of their paths.
    QTest::addRow("by length, unknown last, a tie by title")
        << int(TrackSorter::Length)
        << QStringList{"/m/1.mp3|B|||0|0", "/m/2.mp3|B|||0|9000", "/m/3.mp3|A|||0|9000", "/m/4.mp3|C|||0|800"}
        << QStringList{"/m/4.mp3", "/m/3.mp3", "/m/2.mp3", "/m/1.mp3"};
    // The list's own order is b, c, a, so the path has to be compared before ord.
    QTest::addRow("rows alike in all but the path, by path")
        << int(TrackSorter::Title) << QStringList{"/m/b.mp3|Same|A|", "/m/c.mp3|Same|A|", "/m/a.mp3|Same|A|"}
        << QStringList{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
    // A play list may hold one file twice: the two rows keep the list's own order.
    QTest::addRow("the same file twice, in the list's own order")
        << int(TrackSorter::Album) << QStringList{"/m/a.mp3|A||Al|1", "/m/b.mp3|B||Al|2", "/m/a.mp3|A||Al|1"}
        << QStringList{"/m/a.mp3", "/m/a.mp3", "/m/b.mp3"};
}

void TestTrackSorter::ordersAndTheirTies()
{
    QFETCH(int, key);
    QFETCH(QStringList, tracks);
    QFETCH(QStringList, expected);
    // The fetched column named tracks hides the helper function, hence the leading colons.
    QVector<Item> items = ::tracks(tracks);
    const QVector<int> order = TrackSorter::order(items, TrackSorter::Key(key), English);
    QCOMPARE(pathsIn(items, order), expected);
    // The same rows handed over in another order come out in the same order.
    std::reverse(items.begin(), items.end());
    // Each item takes its ord along: after the reversal, ord 0 sits in the last row and must still
    // lead in folder order. A tie left to the rows' positions would show up here.
    QCOMPARE(pathsIn(items, TrackSorter::order(items, TrackSorter::Key(key), English)), expected);
}

void TestTrackSorter::keysAreKeptByName()
{
    // Keys run from 0 without gaps, so a new one placed before KeyCount is covered at once. Two
    // keys sharing a name would fail, as one name leads back to one key.
    for (int key = 0; key < TrackSorter::KeyCount; ++key)
        QCOMPARE(TrackSorter::keyNamed(TrackSorter::nameOf(TrackSorter::Key(key))), key);
    QCOMPARE(TrackSorter::keyNamed(QStringLiteral("year")), -1);
    // A null name must give -1 too, not 0, which is itself a valid key.
    QCOMPARE(TrackSorter::keyNamed(QString()), -1);
}

QTEST_GUILESS_MAIN(TestTrackSorter)
#include "tst_tracksorter.moc"
