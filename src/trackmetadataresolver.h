#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class QTimer;

namespace bb::multimedia {
class MediaPlayer;
}

// Reads title, track, album and artist of queued files one at a time through the platform's
// media player, each guarded by a 500 ms watchdog, and reports every file once, in order.
class TrackMetaDataResolver : public QObject
{
    Q_OBJECT
public:
    // One request: a copy of an entry map, plus the entry's position in its enqueue() list.
    class FileInfo : public QVariantMap
    {
    public:
        inline static const QString FILE_TYPE_FILE = QStringLiteral("file");

        FileInfo() = default;
        FileInfo(const QVariantMap& map);
        FileInfo(const FileInfo& other) = default;
        FileInfo& operator=(const FileInfo& other) = default;

        QString fileType() const;
        QString filePath() const;
        int fileIndex() const;
    };

    explicit TrackMetaDataResolver(QObject* parent);
    ~TrackMetaDataResolver() override;

Q_SIGNALS:
    void trackMetaDataResolved(int index, const QString& path, const QVariant& meta_data);

private Q_SLOTS:
    void onMetaDataChanged(const QVariantMap& meta_data);
    void onWatchDogTimeout();

public:
    Q_INVOKABLE void abort();
    Q_INVOKABLE void enqueue(const QVariantList& file_infos);

    // For the native side only (the scene sees neither): whether the latest report, or the one
    // being emitted, was made because the watchdog ran out, not from a definite answer (tags
    // read, the file refused, or found unreadable by the player); such a file may well be read
    // another time. The report itself still waits for the watchdog. And whether
    // nothing is in flight or queued (not known while a report is being emitted).
    bool lastReportTimedOut() const;
    bool isIdle() const;
    // How long the track of the latest report lasts, in ms, when the player told it; else 0.
    // The report's map keeps to its four keys, so the list reads the length here.
    int lastReportDuration() const;

private:
    // Connected as a plain member, not a slot: nothing of it is in the meta-object.
    void onMetaDataUnavailable();
    void processQueue();
    void resolveFirst();
    void resolveFinish(const QVariant& meta_data);

    bool isResolving() const;
    bool startHead();
    void finishHead(const QVariant& meta_data);
    void hintReadAhead();
    bool takeRequests(qsizetype wanted);
    void queueEntry(const QVariant& entry, qsizetype i);

    // The requests that were made from their entries, head first. The entries behind them wait
    // in m_entriesToQueue, and become requests as they come near the head: a long list is
    // taken at once, without the caller waiting for every entry's copy.
    QList<FileInfo> m_requestQueue;
    bb::multimedia::MediaPlayer* m_metaDataResolver = nullptr;
    QTimer* m_metaDataResolverWatchDog = nullptr;
    // How many requests behind the head the player was told it will be asked for next.
    qsizetype m_readAheadCount = 0;
    struct EntryList
    {
        QVariantList entries;
        qsizetype next = 0; // the position of the first entry not looked at yet
    };
    QList<EntryList> m_entriesToQueue;
    bool m_lastReportTimedOut = false;
    int m_lastReportDuration = 0;
    // The player said that no metadata will come for the request in flight: when the
    // watchdog runs out for it, that is a definite answer.
    bool m_headUnavailable = false;
};
