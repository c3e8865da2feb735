#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class LibraryFeed;
class PlayQueue;
class QSettings;
class QueuePlayer;
class TrackListModel;
Q_MOC_INCLUDE("player/libraryfeed.h")
Q_MOC_INCLUDE("player/playqueue.h")
Q_MOC_INCLUDE("player/queueplayer.h")
Q_MOC_INCLUDE("player/tracklistmodel.h")

// What outlasts a run of the player: the settings kept under keyPrefix in the settings store
// (folders, endings, volume, play order, the last play list, the output and the ReplayGain
// choices), the list and the place in it kept in the library database, and the way back to
// them at the next start. The saved list comes back first; what played then is current again
// once its rows are in, or, when a collection replaces the list meanwhile, once the new list
// brings its row. A list kept in the settings by an earlier version is taken over once.
//
// The store is the settings object the bridge hands out (any QSettings); the engine is any
// object with the properties volume, position and outputDevice.
class PlayerSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString keyPrefix READ keyPrefix WRITE setKeyPrefix NOTIFY keyPrefixChanged)
    // The library database; data/library.db under the current directory when empty.
    Q_PROPERTY(QString databaseFile READ databaseFile WRITE setDatabaseFile NOTIFY databaseFileChanged)
    Q_PROPERTY(TrackListModel* model READ model WRITE setModel NOTIFY partsChanged)
    Q_PROPERTY(PlayQueue* queue READ queue WRITE setQueue NOTIFY partsChanged)
    Q_PROPERTY(QueuePlayer* player READ player WRITE setPlayer NOTIFY partsChanged)
    Q_PROPERTY(LibraryFeed* feed READ feed WRITE setFeed NOTIFY partsChanged)
    Q_PROPERTY(QObject* engine READ engine WRITE setEngine NOTIFY partsChanged)
    // The engine plays: the place is kept now and then, so that a crash loses little.
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    // The file endings the folders are collected by.
    Q_PROPERTY(QStringList endings READ endings WRITE setEndings NOTIFY endingsChanged)
    // The user's choice of output, kept even while that device is away.
    Q_PROPERTY(QString outputDevice READ outputDevice WRITE setOutputDevice NOTIFY outputDeviceChanged)
    Q_PROPERTY(int replayGainMode READ replayGainMode WRITE setReplayGainMode NOTIFY replayGainModeChanged)
    Q_PROPERTY(double replayGainPreamp READ replayGainPreamp WRITE setReplayGainPreamp NOTIFY
                   replayGainPreampChanged)
    Q_PROPERTY(double replayGainFallback READ replayGainFallback WRITE setReplayGainFallback NOTIFY
                   replayGainFallbackChanged)
    Q_PROPERTY(QString lastListPath READ lastListPath WRITE setLastListPath NOTIFY lastListPathChanged)
    // Where folders go on where they stopped: a FolderResume::Mode.
    Q_PROPERTY(int resumeFolders READ resumeFolders WRITE setResumeFolders NOTIFY resumeFoldersChanged)
    // The settings are being read back: nothing is written meanwhile.
    Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
    // A long saved list is still coming in: what played is made current once it is all there.
    Q_PROPERTY(bool pendingRestore READ pendingRestore NOTIFY pendingRestoreChanged)
    // The last start ended while folders were being collected: they are collected again.
    Q_PROPERTY(bool collectAgain READ collectAgain NOTIFY collectAgainChanged)
    // What played before the last quit, {path, position}, while a collection that replaced the
    // list being restored has not brought its row yet; empty otherwise.
    Q_PROPERTY(QVariantMap restoreWhenCollected READ restoreWhenCollected NOTIFY restoreWhenCollectedChanged)
public:
    // The gain settings' range, either way from 0, in dB.
    static constexpr double GainLimit = 15;
    static constexpr double DefaultVolume = 0.8;
    // The ReplayGain modes as the engine numbers them.
    enum { ReplayGainOff = 0, ReplayGainTrack = 1, ReplayGainAlbum = 2 };

    explicit PlayerSession(QObject* parent = nullptr);

    QObject* store() const;
    void setStore(QObject* store);
    QString keyPrefix() const;
    void setKeyPrefix(const QString& prefix);
    QString databaseFile() const;
    void setDatabaseFile(const QString& file);
    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    PlayQueue* queue() const;
    void setQueue(PlayQueue* queue);
    QueuePlayer* player() const;
    void setPlayer(QueuePlayer* player);
    LibraryFeed* feed() const;
    void setFeed(LibraryFeed* feed);
    QObject* engine() const;
    void setEngine(QObject* engine);
    bool playing() const;
    void setPlaying(bool playing);
    QStringList endings() const;
    void setEndings(const QStringList& endings);
    QString outputDevice() const;
    void setOutputDevice(const QString& device);
    int replayGainMode() const;
    void setReplayGainMode(int mode);
    double replayGainPreamp() const;
    void setReplayGainPreamp(double decibels);
    double replayGainFallback() const;
    void setReplayGainFallback(double decibels);
    QString lastListPath() const;
    void setLastListPath(const QString& path);
    int resumeFolders() const;
    void setResumeFolders(int mode);
    bool restoring() const;
    bool pendingRestore() const;
    bool collectAgain() const;
    QVariantMap restoreWhenCollected() const;

    // The formats the player decodes.
    static QStringList defaultEndings();
    // A stored or chosen gain in dB: in half steps within ±GainLimit; 0 for what is no number.
    static double validGain(const QVariant& decibels);
    // A stored or chosen ReplayGain mode; by track for anything unknown.
    static int validGainMode(const QVariant& mode);

    // The user's choices: kept, handed to the engine where it takes them, and saved.
    Q_INVOKABLE void useVolume(double volume);
    Q_INVOKABLE void useOutputDevice(const QString& device);
    Q_INVOKABLE void useReplayGainMode(int mode);
    Q_INVOKABLE void useReplayGainPreamp(double decibels);
    Q_INVOKABLE void useReplayGainFallback(double decibels);
    Q_INVOKABLE void useResumeFolders(int mode);

    // Reads the settings back, opens the library database and puts the saved list in the model;
    // what played then is made current (at once, or once a long list is all in).
    Q_INVOKABLE void restore();
    Q_INVOKABLE void saveSettings();
    // What plays and where, into the database beside the list; a list that played to its end
    // is kept at the place -1.
    Q_INVOKABLE void saveState();
    // Everything now, the list's pending writes too (at quit).
    Q_INVOKABLE void saveAll();
    Q_INVOKABLE void saveStateLater();
    Q_INVOKABLE void saveSettingsLater();

Q_SIGNALS:
    void storeChanged();
    void keyPrefixChanged();
    void databaseFileChanged();
    void partsChanged();
    void playingChanged();
    void endingsChanged();
    void outputDeviceChanged();
    void replayGainModeChanged();
    void replayGainPreampChanged();
    void replayGainFallbackChanged();
    void lastListPathChanged();
    void resumeFoldersChanged();
    void restoringChanged();
    void pendingRestoreChanged();
    void collectAgainChanged();
    void restoreWhenCollectedChanged();
    // The current row, or the list, changed under the views: they read them again.
    void currentChanged();
    void listChanged();
    // A line for the user.
    void message(const QString& text);

protected:
    // Opens the library database for the list: as TrackListModel::open() tells it.
    virtual QString openList();

private:
    struct State
    {
        int currentIndex = -1;
        QString currentPath;
        double position = 0;
    };

    QSettings* settings() const;
    QString key(const char* name) const;
    void readSettings();
    void restoreList(const QString& opened, bool* complete, State* state);
    State takeOverOldList();
    void finishRestore(const QString& opened, const State& state);
    void finishPendingRestore();
    void tellOpened(const QString& opened);
    void onLoaded();
    void onListLost(const QString& kind);
    void onSaveFailed(const QString& reason);
    void onCollectionReplacing();
    void onRowsArrived(int first, int count);
    void onCollectionEnded(int count);
    void onCollectionCancelled();
    void onRowsReplacing(bool playOn);
    void onRowsReplaced();
    void setPendingRestore(bool pending, const QString& opened = QString());
    void setCollectAgain(bool again);
    void setRestoring(bool restoring);
    void setRestoreWhenCollected(const QVariantMap& what);
    int currentRow() const;
    static State stateOf(const QVariantMap& map);

    QPointer<QObject> m_store;
    QString m_keyPrefix = QStringLiteral("player/");
    QString m_databaseFile;
    QPointer<TrackListModel> m_model;
    QPointer<PlayQueue> m_queue;
    QPointer<QueuePlayer> m_player;
    QPointer<LibraryFeed> m_feed;
    QPointer<QObject> m_engine;
    QStringList m_endings;
    QString m_outputDevice = QStringLiteral("default");
    int m_replayGainMode = ReplayGainTrack;
    double m_replayGainPreamp = 0;
    double m_replayGainFallback = 0;
    QString m_lastListPath;
    int m_resumeFolders = 0;
    bool m_playing = false;
    bool m_restoring = false;
    bool m_pendingRestore = false;
    // How the database opened, for the messages told once the pending restore is done.
    QString m_pendingOpened;
    State m_pendingState;
    bool m_collectAgain = false;
    QVariantMap m_restoreWhenCollected;
    // The track that plays on while a play list replaces the list.
    QString m_playOnPath;
    QTimer m_stateTimer;
    QTimer m_settingsTimer;
    QTimer m_playingTimer;
};
