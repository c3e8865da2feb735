#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVector>

// The orders the list can be shown in, and the sorting itself. Texts compare as people read
// them: case and accents are only a last resort ("alt-J" beside "Alpha", "Émilie" among the
// E's) and runs of digits by their value ("Track 2" before "Track 10"), as the language's
// collation has it. Rows with nothing to sort by (no artist, no length) come last. Ties keep a
// fixed order, so that a sort gives the same rows in the same places every time.
//
// order() is a plain function of its input: the list hands it a copy of what it sorts by and
// runs it on a worker when the list is long.
class TrackSorter
{
    Q_GADGET
public:
    enum Key {
        // The order the folders give (the list's own; moves by hand included).
        FolderOrder = 0,
        // The title shown (the file's name where it has no title tag), then the artist.
        Title,
        // The artist, then the album as below.
        Artist,
        // The album, its folder, its track numbers (tracks without one after them), the path.
        Album,
        // The length, shortest first; tracks of unknown length last.
        Length
    };
    Q_ENUM(Key)
    static constexpr int KeyCount = 5;

    // What a row is sorted by.
    struct Item
    {
        // The row's place in the list's own order.
        qint64 ord = 0;
        QString title; // as shown: the title tag, or the name where it has none
        QString artist;
        QString album;
        QString path;
        int track = 0;
        int duration = 0;
    };

    // The positions of items in the order of key, first shown first. FolderOrder sorts by ord.
    static QVector<int> order(const QVector<Item>& items, Key key, const QLocale& locale = QLocale());
    // Whether a row's folder stays together in that order, so that it can carry a header.
    static bool keepsFoldersTogether(Key key);
    static bool isValid(int key);
    // The word a key is kept by in the settings ("title"), and the key a word names (-1 for none).
    static QString nameOf(Key key);
    static int keyNamed(const QString& name);
};
