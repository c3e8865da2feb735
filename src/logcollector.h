#pragma once

#include <QByteArray>
#include <QProcess>

// Runs the platform's system log reader and hands back what it printed.
class LogCollector : public QProcess
{
    Q_OBJECT
public:
    explicit LogCollector(QObject* parent);
    ~LogCollector() override;

    // The reader's standard output, or an empty array when it did not start or did not end
    // in time. Blocks the calling thread while the reader runs.
    QByteArray collectLog();

    // For tests only: how long collectLog() waits for the reader to start and to end
    // (30000 ms each unless a test says otherwise).
    static void setWaitTimeoutsForTesting(int startMs, int finishMs);
};
