/*
 * Turns a play list into rows for the feed, and the model's rows back into a play list, leaving
 * the disk work to the bridge object. Reading runs in one line: the bridge returns the entries,
 * each is resolved to a path or URL and made into a row, rows without a file are marked, and the
 * feed gets the finished rows. Writing checks the list and the target name before it hands both to
 * the bridge. The bridge, model and feed have to be set before either is called, and each outcome
 * past that check is told through message().
 */
#include "player/playlistfiles.h"

#include "player/libraryfeed.h"
#include "player/tracklistmodel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

// The messages are the player's, translated with its other messages.
QString text(const char* source, int n = -1)
{
    // The context has to stay "PlayerController", or the lookups miss the existing translations.
    // An n of 0 or more replaces %n and picks the plural form; -1 leaves the text without a
    // number.
    return QCoreApplication::translate("PlayerController", source, nullptr, n);
}

bool hasScheme(const QString& path)
{
    // The "://" is required, so a name with a plain colon, such as "a:b.mp3", still counts as a
    // path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(path).hasMatch();
}

QString fileName(const QString& path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole string.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOf(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    // Covers both a file in the root ("/a.mp3", cut 0) and a name without any slash (cut -1).
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// The path part of a file URL with its escapes decoded; taken as it stands where an escape is
// malformed ("100%.mp3") or the bytes it gives are no UTF-8.
QString decodedPath(const QString& encoded)
{
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (badEscape.match(encoded).hasMatch())
        return encoded;
    // Stateless makes a sequence cut off at the end an error instead of waiting for more bytes.
    // The result must be stored as a QString before hasError() is asked, since the conversion only
    // runs then. "%E9.mp3" fails here and is returned undecoded.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArray::fromPercentEncoding(encoded.toUtf8()));
    return utf8.hasError() ? encoded : decoded;
}

} // namespace

PlayListFiles::PlayListFiles(QObject* parent) : QObject(parent) {}

QObject* PlayListFiles::bridge() const
{
    return m_bridge;
}

void PlayListFiles::setBridge(QObject* bridge)
{
    // An unchanged object emits nothing, so bindings are not run again for it. The object is not
    // owned: the QPointer turns null when it is destroyed elsewhere.
    if (m_bridge == bridge)
        return;
    m_bridge = bridge;
    Q_EMIT bridgeChanged();
}

TrackListModel* PlayListFiles::model() const
{
    return m_model;
}

void PlayListFiles::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

LibraryFeed* PlayListFiles::feed() const
{
    return m_feed;
}

void PlayListFiles::setFeed(LibraryFeed* feed)
{
    if (m_feed == feed)
        return;
    m_feed = feed;
    Q_EMIT feedChanged();
}

QString PlayListFiles::resolveEntry(const QString& entry, const QString& listPath)
{
    if (entry.startsWith(QLatin1String("file://")))
        return LibraryFeed::normalised(decodedPath(entry.mid(7)));
    if (hasScheme(entry))
        return entry;
    QString path = entry;
    // Lists written on Windows separate folders with backslashes. "cd1\a.mp3" in "/m/x.m3u" is
    // joined below as "/m/cd1/a.mp3".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return LibraryFeed::normalised(path);
    return LibraryFeed::normalised(folderOf(listPath) + QLatin1Char('/') + path);
}

QVariantMap PlayListFiles::makeRow(const QString& path)
{
    // An empty failure is what lets PlayQueue consider the row playable; markMissing() fills it in
    // later.
    return {{QStringLiteral("path"), path},        {QStringLiteral("name"), fileName(path)},
            {QStringLiteral("title"), QString()},  {QStringLiteral("artist"), QString()},
            {QStringLiteral("album"), QString()},  {QStringLiteral("trackNumber"), 0},
            {QStringLiteral("resolved"), false},   {QStringLiteral("duration"), 0},
            {QStringLiteral("failure"), QString()}};
}

// invokeMethod() matches the argument and return types by name, so each bridge method needs its
// own branch with its exact types. A method not named here only gives the warning and an invalid
// QVariant.
QVariant PlayListFiles::askBridge(const char* method, const QVariant& first, const QVariant& second) const
{
    QVariant answer;
    bool called = false;
    if (qstrcmp(method, "importM3uFile") == 0) {
        called = QMetaObject::invokeMethod(m_bridge, method, Q_RETURN_ARG(QVariant, answer),
                                           Q_ARG(QString, first.toString()));
    } else if (qstrcmp(method, "exportM3uFile") == 0) {
        bool written = false;
        called =
            QMetaObject::invokeMethod(m_bridge, method, Q_RETURN_ARG(bool, written),
                                      Q_ARG(QVariantList, first.toList()), Q_ARG(QString, second.toString()));
        answer = written;
    } else if (qstrcmp(method, "getDirContent") == 0) {
        QVariantList entries;
        called = QMetaObject::invokeMethod(m_bridge, method, Q_RETURN_ARG(QVariantList, entries),
                                           Q_ARG(QStringList, first.toStringList()),
                                           Q_ARG(QStringList, second.toStringList()));
        answer = entries;
    }
    if (!called)
        qWarning() << "PlayListFiles: the bridge does not answer" << method;
    return answer;
}

bool PlayListFiles::hasBridge(const char* what)
{
    // Asked on each load and save, because any of the three objects may have been destroyed since
    // it was set.
    if (m_bridge && m_model && m_feed)
        return true;
    qWarning() << "PlayListFiles: no bridge, list or feed to" << what << "a play list with";
    return false;
}

int PlayListFiles::markMissing(QVariantList* rows) const
{
    // Each folder is listed once: a list of an album names the same folder for every track.
    QHash<QString, QSet<QString>> listings;
    int missing = 0;
    for (QVariant& item : *rows) {
        QVariantMap row = item.toMap();
        const QString path = row.value(QStringLiteral("path")).toString();
        if (hasScheme(path))
            continue;
        const QString folder = folderOf(path);
        auto listing = listings.find(folder);
        if (listing == listings.end()) {
            QSet<QString> names;
            const QVariantList entries =
                askBridge("getDirContent", folder.split(QLatin1Char('/'), Qt::SkipEmptyParts), QStringList())
                    .toList();
            for (const QVariant& entry : entries) {
                const QVariantMap fields = entry.toMap();
                // Only files count, so a folder with the track's name does not hide that the track
                // is missing.
                if (fields.value(QStringLiteral("type")).toString() == QLatin1String("file"))
                    names.insert(fields.value(QStringLiteral("name")).toString());
            }
            // An empty listing is kept too, so a folder that is gone is asked for once and all its
            // rows are marked.
            listing = listings.insert(folder, names);
        }
        if (!listing->contains(fileName(path))) {
            row.insert(QStringLiteral("failure"), text("The file is not there"));
            // row is a copy, so the mark is lost unless it is written back into the list.
            item = row;
            ++missing;
        }
    }
    return missing;
}

bool PlayListFiles::load(const QString& path)
{
    if (!hasBridge("read"))
        return false;
    const QVariant result = askBridge("importM3uFile", path);
    // Any answer but a list, including the invalid one after a failed call, means the file was not
    // read; an empty list means it was read but names no tracks.
    if (result.typeId() != QMetaType::QVariantList) {
        Q_EMIT message(text("Cannot read the play list %1").arg(path));
        return false;
    }
    const QVariantList entries = result.toList();
    if (entries.isEmpty()) {
        Q_EMIT message(text("The play list %1 holds no tracks").arg(path));
        return false;
    }
    QVariantList rows;
    rows.reserve(entries.size());
    for (const QVariant& entry : entries)
        rows.append(makeRow(resolveEntry(entry.toMap().value(QStringLiteral("path")).toString(), path)));
    // Has to run before the rows are handed over, so that the feed receives them already marked.
    const int missing = markMissing(&rows);
    m_feed->replaceRows(rows, true);
    Q_EMIT used(path);
    // The count includes the missing rows, which stay in the list. Untranslated, 12 rows with 2
    // missing end in "(2 not found)" after "Loaded 12 track(s)".
    const QString loaded = text("Loaded %n track(s) from %1", int(rows.size())).arg(path);
    Q_EMIT message(missing > 0 ? loaded + QLatin1Char(' ') + text("(%n not found)", missing) : loaded);
    return true;
}

bool PlayListFiles::save(const QString& path)
{
    if (!hasBridge("write"))
        return false;
    if (m_model->count() == 0) {
        Q_EMIT message(text("The list is empty, nothing to save"));
        return false;
    }
    QString target = path.trimmed();
    if (target.isEmpty()) {
        Q_EMIT message(text("Give a file name for the play list"));
        return false;
    }
    static const QRegularExpression listEnding(QStringLiteral("\\.m3u8?$"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Other endings are kept and added to: "/m/mix.txt" becomes "/m/mix.txt.m3u", while
    // "/m/Mix.M3U8" stays as it is.
    if (!listEnding.match(target).hasMatch())
        target += QLatin1String(".m3u");
    // A name without its folder would land in the program's own folder, unseen.
    if (!target.startsWith(QLatin1Char('/'))) {
        // Shows the name as the user gave it, not the target with its added ending.
        Q_EMIT message(text("Cannot save the play list as \"%1\": that names no file").arg(path));
        return false;
    }
    // A bridge that did not answer also gives false here, so it is reported like a failed write.
    if (!askBridge("exportM3uFile", m_model->rows(), target).toBool()) {
        Q_EMIT message(text("Could not save the play list to %1").arg(target));
        return false;
    }
    // Passes on the target, so listeners get the name the file really has, ending included.
    Q_EMIT used(target);
    Q_EMIT message(text("Saved %n track(s) to %1", m_model->count()).arg(target));
    return true;
}
