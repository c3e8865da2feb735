#pragma once

#include "findfile.h"
#include "player/tracklistmodel.h"

#include <QAbstractListModel>
#include <QAtomicInt>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVector>

class FolderCovers;
class QFileSystemWatcher;
class QTimer;

// One folder's contents for the folder view, a level at a time: its sub-folders, then its
// tracks, in the order of the one-folder listing (FindFile::getDirContent), which runs on a
// worker thread. Above the chosen folders (folder ""), the chosen folders themselves. Each
// folder shows its picture and how many tracks of the list lie under it and how long they
// last; a track shows whether the list holds it. A folder that goes away while open gives
// way to the nearest one still there.
class FolderModel : public QAbstractListModel
{
    Q_OBJECT
    // The list whose rows are counted.
    Q_PROPERTY(TrackListModel* tracks READ tracks WRITE setTracks NOTIFY tracksChanged)
    // The chosen folders: the top level, and where the path bar starts.
    Q_PROPERTY(QStringList roots READ roots WRITE setRoots NOTIFY rootsChanged)
    // File-name endings of the tracks shown; folders are always shown. Empty: every file.
    Q_PROPERTY(QStringList endings READ endings WRITE setEndings NOTIFY endingsChanged)
    // The open folder's absolute path; "" for the chosen folders.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    // The path bar: {name, path} from the chosen folder down to the open one.
    Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY folderChanged)
    // The open folder's listing is on its way.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        IsFolderRole,
        // The folder's picture as a file URL, "" for none (or not known yet).
        CoverRole,
        // Tracks of the list under the folder; 1 or 0 for a track (whether the list holds it).
        TrackCountRole,
        // Their length in ms, as far as the list knows it.
        DurationRole
    };
    Q_ENUM(Role)

    // Covers are handed over in parts of this many folders.
    static constexpr int CoverStep = 64;
    // Changes of the list or the folder are taken in together after this many ms.
    static constexpr int SettleMilliseconds = 300;

    explicit FolderModel(QObject* parent = nullptr);
    ~FolderModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    TrackListModel* tracks() const;
    void setTracks(TrackListModel* tracks);
    QStringList roots() const;
    void setRoots(const QStringList& roots);
    QStringList endings() const;
    void setEndings(const QStringList& endings);
    QString folder() const;
    QVariantList crumbs() const;
    bool loading() const;
    int count() const;

    // Opens a folder ("" for the chosen folders); its listing follows (listed()).
    Q_INVOKABLE void open(const QString& folder);
    // One level up: the parent folder, or the chosen folders from one of them. False at the top.
    Q_INVOKABLE bool up();
    // Lists the open folder again.
    Q_INVOKABLE void reload();
    // The rows of the list under the folder, in the list's order.
    Q_INVOKABLE QList<int> rowsUnder(const QString& folder) const;
    // The entry at row as a map of its roles ({} out of range).
    Q_INVOKABLE QVariantMap get(int row) const;
    // The pictures' cache the view shares with the list's header rows.
    FolderCovers* covers() const;

Q_SIGNALS:
    void tracksChanged();
    void rootsChanged();
    void endingsChanged();
    void folderChanged();
    void loadingChanged();
    void countChanged();
    // The open folder's listing is in.
    void listed();
    // The open folder went away; the model moved on to the nearest folder still there.
    void folderGone(const QString& folder);

private:
    struct Entry
    {
        QString name;
        QString path;
        bool isFolder = false;
        QString cover;
        int trackCount = 0;
        qint64 duration = 0;
    };

    void list();
    void startListing(const QString& folder, const QStringList& endings, int generation);
    void takeListing(int generation, const QList<FindFile::FileInfo>& entries);
    void takeCovers(int generation, const QHash<QString, QString>& covers);
    void takeGone(int generation);
    void showRoots();
    void takeRootCovers();
    void setEntries(QVector<Entry> entries);
    void setLoading(bool loading);
    void countTracks(QVector<Entry>* entries) const;
    void recount();
    void watch();
    void onFolderChanged(const QString& path);
    QString rootOf(const QString& path) const;

    QPointer<TrackListModel> m_tracks;
    QStringList m_roots;
    QStringList m_endings;
    QString m_folder;
    QVector<Entry> m_entries;
    bool m_loading = false;
    // Listings of a folder left meanwhile are dropped when they come.
    int m_generation = 0;
    QAtomicInt m_latest;
    FolderCovers* m_covers;
    QFileSystemWatcher* m_watcher;
    QTimer* m_recountTimer;
    QTimer* m_relistTimer;
    QThreadPool m_pool;
};
