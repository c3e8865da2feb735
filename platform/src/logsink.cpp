/*
 * Gathers Qt's log messages from all threads in one buffer guarded by a mutex, and empties it to
 * standard error. The idle flush hangs on the event dispatcher of the thread that calls
 * installLogSink(), so that has to be the main thread, with its dispatcher already there.
 */
#include "logsink.h"

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cstdlib>
#include <unistd.h>

namespace bb::cascades {

namespace {

// Small enough that little is held back, large enough to spare most system calls.
constexpr qsizetype BlockSize = 16 * 1024;

QMutex s_mutex;
QByteArray s_pending;
QtMessageHandler s_previous = nullptr;
QAtomicInt s_installed;
// Is 1 while a wake-up is queued, so a burst of lines from other threads posts one event rather
// than one per line.
QAtomicInt s_flushPosted;
QMetaObject::Connection s_idleConnection;

void writeAll(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // nowhere to write to: the log is lost either way
        // A write may be partial: if 4096 of 10000 bytes are taken, the loop goes on with the
        // remaining 5904.
        data += written;
        left -= written;
    }
}

// The caller must hold s_mutex; it is not recursive, so code that already has it calls this
// instead of flush().
void flushLocked()
{
    if (s_pending.isEmpty())
        return;
    writeAll(s_pending);
    s_pending.clear();
}

void flush()
{
    QMutexLocker lock(&s_mutex);
    flushLocked();
}

// Lines from another thread wake the main thread, whose event loop then writes them out
// before it waits again.
void requestFlushFromMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !s_flushPosted.testAndSetRelaxed(0, 1))
        return;
    // The queued call writes nothing itself. It wakes the loop, and the flush follows when the
    // dispatcher is next about to block.
    QMetaObject::invokeMethod(app, [] { s_flushPosted.storeRelaxed(0); }, Qt::QueuedConnection);
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString formatted = qFormatLogMessage(type, context, message);
    bool fromOtherThread = false;
    {
        QMutexLocker lock(&s_mutex);
        s_pending.append(formatted.toLocal8Bit());
        s_pending.append('\n');
        if (type != QtDebugMsg && type != QtInfoMsg) {
            flushLocked();
            return;
        }
        if (s_pending.size() >= BlockSize) {
            flushLocked();
            return;
        }
        const QCoreApplication* app = QCoreApplication::instance();
        fromOtherThread = !app || app->thread() != QThread::currentThread();
    }
    // Done after the mutex is released, because a message logged by Qt during the call would come
    // back into handler() and deadlock.
    if (fromOtherThread)
        requestFlushFromMainThread();
}

} // namespace

void installLogSink()
{
    if (!s_installed.testAndSetOrdered(0, 1))
        return;
    s_previous = qInstallMessageHandler(&handler);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        s_idleConnection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &flush);
    // An atexit registration cannot be withdrawn, so this flag outlives removal and keeps a later
    // install from adding a second one.
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        atExitRegistered = true;
        std::atexit(&flush);
    }
}

void removeLogSink()
{
    if (!s_installed.testAndSetOrdered(1, 0))
        return;
    QObject::disconnect(s_idleConnection);
    qInstallMessageHandler(s_previous);
    flush();
}

} // namespace bb::cascades
