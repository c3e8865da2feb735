/*
 * Gathers Qt's log messages into two parallel lists, text and type, guarded by one mutex. A static
 * handler finds the live capture through s_current, and the readers hand out copies made under the
 * mutex.
 */
#include "logcapture.h"

#include <QMutexLocker>

namespace {
LogCapture* s_current = nullptr;
}

LogCapture::LogCapture()
{
    // Set before the handler goes in, so that the first message already finds its capture.
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCapture* capture = s_current;
    if (!capture)
        return;
    {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_lines.append(message);
        capture->m_types.append(type);
    }
    // Forwarding happens after the lock is released, and only when the variable is set.
    if (capture->m_previous && qEnvironmentVariableIsSet("VINDREL_TEST_ECHO_LOG"))
        capture->m_previous(type, context, message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::lines(QtMsgType type) const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_types.at(i) == type)
            result.append(m_lines.at(i));
    }
    return result;
}

QStringList LogCapture::linesStartingWith(const QString& prefix) const
{
    QStringList result;
    // lines() takes the mutex and returns a copy; holding the mutex here as well would deadlock,
    // as it is not recursive.
    for (const QString& line : lines()) {
        if (line.startsWith(prefix))
            result.append(line);
    }
    return result;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
    m_types.clear();
}
