#pragma once

#include "player/librarydatabase.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QVector>

class PlayQueue;
class QueuePlayer;
class TrackListModel;
Q_MOC_INCLUDE("player/playqueue.h")
Q_MOC_INCLUDE("player/queueplayer.h")
Q_MOC_INCLUDE("player/tracklistmodel.h")

// Resume by folder, for audiobooks and podcasts kept in folders: each folder that directly
// holds tracks remembers the track and the place where listening in it stopped. Playing the
// folder (its Play, its header row) goes on there; a tap on one particular track plays that
// track, from its start. Where it applies is the user's choice: automatically for folders
// whose tracks last over LongTrackMs on average, always, or never.
//
// A place is kept once its track has played KeepAfterMs, or when the track before it in the
// folder was played to its end; the folder's last track played to its end forgets the folder.
// Places are written as the list's own place is: now and then while playing, when playback
// pauses or moves to another track, and at quit, each in one small transaction of the list
// database (table folder_resume), so that a kill loses at most the last few seconds.
//
// A kept track that was renamed or removed is found again by its title in the folder, else the
// folder's track now at its place in the folder's order (or its last one) plays from its start.
// Folders whose tracks all left the list are forgotten once no collection or load runs.
//
// The engine is any object with the properties source, position, duration and playbackState
// and the signals positionChanged and playbackStateChanged (AudioEngine, or a fake in tests).
class FolderResume : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TrackListModel* model READ model WRITE setModel NOTIFY partsChanged)
    Q_PROPERTY(PlayQueue* queue READ queue WRITE setQueue NOTIFY partsChanged)
    Q_PROPERTY(QueuePlayer* player READ player WRITE setPlayer NOTIFY partsChanged)
    Q_PROPERTY(QObject* engine READ engine WRITE setEngine NOTIFY partsChanged)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    // Folders are being collected: the list is incomplete, nothing is forgotten meanwhile.
    Q_PROPERTY(bool collecting READ collecting WRITE setCollecting NOTIFY collectingChanged)
    // How often the place is written while playing, in ms.
    Q_PROPERTY(int saveInterval READ saveInterval WRITE setSaveInterval NOTIFY saveIntervalChanged)
    // Goes up whenever a folder's place changed: the views ask progress() again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    enum Mode { Automatic = 0, Always = 1, Never = 2 };
    Q_ENUM(Mode)

    // Automatic resume: folders whose tracks last longer than this on average.
    static constexpr qint64 LongTrackMs = 20 * 60 * 1000;
    // A track picked in a folder becomes its place once it has played this long.
    static constexpr qint64 KeepAfterMs = 10000;
    // A track this close to its end counts as played to its end.
    static constexpr qint64 EndMarginMs = 3000;
    static constexpr int DefaultSaveInterval = 5000;

    explicit FolderResume(QObject* parent = nullptr);
    ~FolderResume() override;

    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    PlayQueue* queue() const;
    void setQueue(PlayQueue* queue);
    QueuePlayer* player() const;
    void setPlayer(QueuePlayer* player);
    QObject* engine() const;
    void setEngine(QObject* engine);
    int mode() const;
    void setMode(int mode);
    bool collecting() const;
    void setCollecting(bool collecting);
    int saveInterval() const;
    void setSaveInterval(int ms);
    int revision() const;

    // A stored or chosen mode; Automatic for anything unknown.
    static int validMode(const QVariant& mode);
    // "/a/b/c.mp3" -> "/a/b".
    static QString folderOf(const QString& path);

    // Whether the folder's place is kept and resumed under the current mode.
    Q_INVOKABLE bool appliesTo(const QString& folder);
    // Plays the folder where it stopped, when a place is kept for it: the folder itself when it
    // holds tracks directly, else the folder of its first track in the list. Returns false, and
    // plays nothing, where nothing is kept (the caller plays the folder from its start).
    Q_INVOKABLE bool resumeFolder(const QString& folder);
    // Forgets the folder's place and plays it from its first track.
    Q_INVOKABLE void startOver(const QString& folder);
    // How far the folder is: {title, position (ms), fraction (0..1, -1 unknown)}; empty for a
    // folder not started, finished, or where resume does not apply.
    Q_INVOKABLE QVariantMap progress(const QString& folder);
    // Writes the playing track's place now (on pause, at quit).
    Q_INVOKABLE void save();
    // Forgets the folders that hold no track of the list any more.
    Q_INVOKABLE void prune();
    // The kept place of a folder, for tests: empty folder when none.
    LibraryDatabase::ResumePoint pointOf(const QString& folder);

Q_SIGNALS:
    void partsChanged();
    void modeChanged();
    void collectingChanged();
    void saveIntervalChanged();
    void revisionChanged();
    // The folder went on at a track other than its start, or at a place in it.
    void resumed(const QString& folder, const QString& title, qint64 position);

private Q_SLOTS:
    void onPositionChanged();
    void onPlaybackStateChanged();

private:
    struct Track
    {
        QString path;
        QString folder;
        qint64 position = 0;
        qint64 length = 0;
    };

    void ensureLoaded();
    const QVector<int>& rowsOf(const QString& folder);
    bool appliesToRows(const QVector<int>& rows);
    int rowOfPoint(const LibraryDatabase::ResumePoint& point, const QVector<int>& rows, bool* same);
    QString titleOf(int row) const;
    qint64 lengthOf(int row) const;
    void keep(const QString& folder, int row, qint64 position);
    void forget(const QString& folder);
    void leave(const Track& track);
    void onCurrentChanged();
    void onRowsChanged();
    void onRowsGone();
    bool engineOn(const QString& path) const;
    bool enginePlaying() const;
    void bumpRevision();

    QPointer<TrackListModel> m_model;
    QPointer<PlayQueue> m_queue;
    QPointer<QueuePlayer> m_player;
    QPointer<QObject> m_engine;
    // The database the places were read from; they stay in memory where there is none.
    QPointer<LibraryDatabase> m_database;
    bool m_loaded = false;
    QHash<QString, LibraryDatabase::ResumePoint> m_points;
    // The list's rows by the folder that directly holds them, in list order; built when first
    // asked after the rows changed.
    QHash<QString, QVector<int>> m_folderRows;
    bool m_folderRowsValid = false;
    QHash<QString, bool> m_applies;
    Track m_track;
    int m_mode = Automatic;
    bool m_collecting = false;
    int m_revision = 0;
    QTimer m_saveTimer;
    QTimer m_pruneTimer;
};
