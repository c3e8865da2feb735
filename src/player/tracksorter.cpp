#include "player/tracksorter.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using Item = TrackSorter::Item;

// One text of every row as the collation's sort keys: each row's key is made once, and the
// sort compares bytes. A blank text sorts after every other.
class TextColumn
{
public:
    TextColumn(const QCollator& collator, const QVector<Item>& items, QString Item::*field)
    {
        m_keys.reserve(size_t(items.size()));
        m_blank.reserve(size_t(items.size()));
        for (const Item& item : items) {
            const QString& text = item.*field;
            const bool blank = text.trimmed().isEmpty();
            m_keys.push_back(collator.sortKey(blank ? QString() : text));
            m_blank.push_back(blank);
        }
    }

    int compare(int a, int b) const
    {
        if (m_blank[size_t(a)] != m_blank[size_t(b)])
            return m_blank[size_t(a)] ? 1 : -1;
        return m_keys[size_t(a)].compare(m_keys[size_t(b)]);
    }

private:
    std::vector<QCollatorSortKey> m_keys;
    std::vector<bool> m_blank;
};

QStringView folderOf(const QString& path)
{
    return QStringView(path).left(qMax(0, int(path.lastIndexOf(QLatin1Char('/')))));
}

// A number that is not known (0) after every known one.
int compareKnown(int a, int b)
{
    if ((a > 0) != (b > 0))
        return a > 0 ? -1 : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareText(QStringView a, QStringView b)
{
    return a.compare(b);
}

} // namespace

namespace {
const char* const KeyNames[TrackSorter::KeyCount] = {"folders", "title", "artist", "album", "length"};
} // namespace

QString TrackSorter::nameOf(Key key)
{
    return isValid(key) ? QString::fromLatin1(KeyNames[key]) : QString();
}

int TrackSorter::keyNamed(const QString& name)
{
    for (int key = 0; key < KeyCount; ++key) {
        if (name == QLatin1String(KeyNames[key]))
            return key;
    }
    return -1;
}

bool TrackSorter::isValid(int key)
{
    return key >= FolderOrder && key < KeyCount;
}

bool TrackSorter::keepsFoldersTogether(Key key)
{
    return key == FolderOrder || key == Album;
}

QVector<int> TrackSorter::order(const QVector<Item>& items, Key key, const QLocale& locale)
{
    QVector<int> rows(items.size());
    std::iota(rows.begin(), rows.end(), 0);
    const auto byOrd = [&items](int a, int b) { return items.at(a).ord < items.at(b).ord; };
    if (key == FolderOrder || !isValid(key)) {
        std::sort(rows.begin(), rows.end(), byOrd);
        return rows;
    }

    // Qt compares code units for the C locale (a system without a language set): such a
    // system gets the collation that most languages start from.
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                       : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Only the texts this order reads are made into keys: that is most of the work.
    const bool titles = key == Title || key == Length;
    const bool names = key == Title || key == Artist;
    const bool albums = key == Artist || key == Album;
    const TextColumn title(collator, titles ? items : QVector<Item>(), &Item::title);
    const TextColumn artist(collator, names ? items : QVector<Item>(), &Item::artist);
    const TextColumn album(collator, albums ? items : QVector<Item>(), &Item::album);

    // Within an album: its folder (two albums of one name stay apart), then the track numbers.
    const auto withinAlbum = [&items](int a, int b) {
        const Item& x = items.at(a);
        const Item& y = items.at(b);
        if (const int c = compareText(folderOf(x.path), folderOf(y.path)))
            return c;
        return compareKnown(x.track, y.track);
    };
    const auto compare = [&](int a, int b) {
        switch (key) {
        case Title:
            if (const int c = title.compare(a, b))
                return c;
            return artist.compare(a, b);
        case Artist:
            if (const int c = artist.compare(a, b))
                return c;
            if (const int c = album.compare(a, b))
                return c;
            return withinAlbum(a, b);
        case Album:
            if (const int c = album.compare(a, b))
                return c;
            return withinAlbum(a, b);
        case Length:
            if (const int c = compareKnown(items.at(a).duration, items.at(b).duration))
                return c;
            return title.compare(a, b);
        case FolderOrder:
            break;
        }
        return 0;
    };
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        if (const int c = compare(a, b))
            return c < 0;
        if (const int c = compareText(items.at(a).path, items.at(b).path))
            return c < 0;
        return byOrd(a, b);
    });
    return rows;
}
