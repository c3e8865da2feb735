#pragma once

#include "player/librarydatabase.h"
#include "player/loudnessanalyser.h"
#include "player/tracklistmodel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

class QTimer;

// Measures, in the background, the loudness of the list's tracks that carry no gain tags, one
// file at a time on a thread of the lowest priority, and keeps it in the tag cache beside
// their labels (a changed file is measured again). While paused (a collection runs) it waits.
// It answers the engine's questions for the gain of a track without tags (loudnessOf()),
// with an album gain once every track of the track's folder is known.
class LoudnessScanner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TrackListModel* model READ model WRITE setModel NOTIFY modelChanged)
    // The playback engine (an AudioEngine): it is given this scanner as its loudness source.
    Q_PROPERTY(QObject* engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    // A file is being measured.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Files are being measured one after the other (from the first until none is left), and
    // how far that has come: the list's tracks whose loudness is known (measured, tagged, or
    // found not to decode) of all its tracks on this device. For a count on show meanwhile.
    Q_PROPERTY(bool measuring READ measuring NOTIFY measuringChanged)
    Q_PROPERTY(int knownCount READ knownCount NOTIFY progressChanged)
    Q_PROPERTY(int trackCount READ trackCount NOTIFY progressChanged)
public:
    // Rows looked at per turn of the event loop while looking for the next file.
    static constexpr int WalkStep = 500;
    // Rows whose tags are not cached yet are looked at again after this long, in ms.
    static constexpr int RetryMilliseconds = 5000;
    // How often the counts on show are brought up to date while measuring, in ms.
    static constexpr int ProgressMilliseconds = 500;

    // The scanner measures at the lowest priority (SCHED_IDLE, nice 19) so that it takes only
    // what the machine leaves idle; any other priority runs it as an ordinary thread.
    explicit LoudnessScanner(QObject* parent = nullptr, QThread::Priority priority = QThread::IdlePriority);
    ~LoudnessScanner() override;

    TrackListModel* model() const;
    void setModel(TrackListModel* model);
    QObject* engine() const;
    void setEngine(QObject* engine);
    bool paused() const;
    void setPaused(bool paused);
    bool busy() const;
    bool measuring() const;
    int knownCount() const;
    int trackCount() const;

    // The measured gains of a local file unchanged since it was measured, in dB against
    // ReplayGain's reference and linear peaks: "trackGain", "trackPeak", and "albumGain",
    // "albumPeak" once its whole folder is known; empty for a file not measured (or tagged).
    Q_INVOKABLE QVariantMap loudnessOf(const QUrl& source) const;
    // The same as the tag cache holds it; state Unknown for a file not (or no longer) known.
    LibraryDatabase::Loudness loudnessOfPath(const QString& path) const;
    // What is known of a file's loudness, for the track's details: "state" ("measured",
    // "tagged", "failed" or "unknown") and, measured, "loudness" (LUFS) and "peak" (dBTP).
    Q_INVOKABLE QVariantMap loudnessDetails(const QString& path) const;

Q_SIGNALS:
    void modelChanged();
    void engineChanged();
    void pausedChanged();
    void busyChanged();
    void measuringChanged();
    void progressChanged();
    // A file was measured (or found tagged, or not decodable) and its result kept.
    void analysed(const QString& path);
    // Every file of the list that can be measured has been.
    void finished();

private:
    void restart(int delay_ms);
    void setMeasuring(bool measuring);
    void countProgress();
    void walkStep();
    void analyse(const QString& path);
    void onAnalysed(const QString& path, const LoudnessAnalyser::Result& result);
    LibraryDatabase* database() const;
    bool folderKnown(const QString& folder, const QHash<QString, LibraryDatabase::Cached>& cached) const;

    QPointer<TrackListModel> m_model;
    QPointer<QObject> m_engine;
    LoudnessAnalyser m_analyser;
    QThread m_thread;
    // Lives in m_thread: the analyses run there, one after the other.
    QObject* m_worker = nullptr;
    QTimer* m_walkTimer;
    QTimer* m_progressTimer;
    bool m_measuring = false;
    int m_knownCount = 0;
    int m_trackCount = 0;
    int m_walkRow = 0;
    // Rows passed over in this walk because their tags are not cached (yet).
    bool m_missing = false;
    bool m_paused = false;
    bool m_busy = false;
    // The file being measured, with the size and times it had when handed over.
    QString m_current;
    qint64 m_size = -1;
    qint64 m_mtime = 0;
    qint64 m_ctime = -1;
    // The folder of the last row looked at, and its cache: rows come folder by folder.
    QString m_folder;
    QHash<QString, LibraryDatabase::Cached> m_cached;
};
