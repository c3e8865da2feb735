#pragma once

#include <QList>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every message the process writes (qDebug, qWarning, console.log) while it lives,
// from any thread, and passes each on to the previous handler.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // Lines of one kind only (QtDebugMsg, QtWarningMsg, ...).
    QStringList lines(QtMsgType type) const;
    // Lines that start with the given text.
    QStringList linesStartingWith(const QString& prefix) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QtMsgType> m_types;
    QtMessageHandler m_previous;
};
