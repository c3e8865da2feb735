#include "logcollector.h"

namespace {
int startTimeoutMs = 30000;
int finishTimeoutMs = 30000;
} // namespace

LogCollector::LogCollector(QObject* parent)
    : QProcess(parent)
{
}

// A reader still running here is killed and reaped by QProcess.
LogCollector::~LogCollector() = default;

QByteArray LogCollector::collectLog()
{
    QByteArray log;
    start(QStringLiteral("slog2info"), QStringList(), QIODevice::ReadWrite);
    if (!waitForStarted(startTimeoutMs))
        return log;
    // QProcess keeps draining the reader's output while it waits, so a long log cannot stall it.
    if (!waitForFinished(finishTimeoutMs))
        return log;
    log = readAll();
    return log;
}

void LogCollector::setWaitTimeoutsForTesting(int startMs, int finishMs)
{
    startTimeoutMs = startMs;
    finishTimeoutMs = finishMs;
}
