#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

class LibraryFeed;
class TrackListModel;
Q_MOC_INCLUDE("player/libraryfeed.h")
Q_MOC_INCLUDE("player/tracklistmodel.h")

// Play-list files (.m3u) in and out of the player's list. A list read in replaces the rows
// (through the feed); its entries are taken relative to the list's own folder, file URLs
// become paths, other URLs stay as they are, and rows whose file is not there are marked as
// such but kept. The files are read and written, and folders listed, by the scene bridge's
// importM3uFile(), exportM3uFile() and getDirContent().
class PlayListFiles : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
    Q_PROPERTY(TrackListModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(LibraryFeed* feed READ feed WRITE setFeed NOTIFY feedChanged)
public:
    explicit PlayListFiles(QObject* parent = nullptr);

    QObject* bridge() const;
    void setBridge(QObject* bridge);
    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    LibraryFeed* feed() const;
    void setFeed(LibraryFeed* feed);

    // Reads the play list into the list; false (and a message) when it cannot be read or
    // holds no track.
    Q_INVOKABLE bool load(const QString& path);
    // Writes the list to path (".m3u" added where it has no play-list ending); false (and a
    // message) when the list is empty, path names no file or the file cannot be written.
    Q_INVOKABLE bool save(const QString& path);
    // Marks the rows whose file is not there with the failure "The file is not there",
    // listing each folder once; URLs are not looked at. Returns how many were marked.
    int markMissing(QVariantList* rows) const;

    // A play-list line as a path the player can open: file URLs become paths, relative
    // entries are taken from the play list's own folder, other URLs stay as they are.
    static QString resolveEntry(const QString& entry, const QString& listPath);
    // A list row for the file, as the model takes it: named by its file, not labelled yet.
    static QVariantMap makeRow(const QString& path);

Q_SIGNALS:
    void bridgeChanged();
    void modelChanged();
    void feedChanged();
    // A play list was read from or written to path.
    void used(const QString& path);
    // A line for the user.
    void message(const QString& text);

private:
    QVariant askBridge(const char* method, const QVariant& first, const QVariant& second = QVariant()) const;
    bool hasBridge(const char* what);

    QPointer<QObject> m_bridge;
    QPointer<TrackListModel> m_model;
    QPointer<LibraryFeed> m_feed;
};
