#include "logsink.h"

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bb::cascades {

namespace {

// Small enough that little is held back, large enough to spare most system calls.
constexpr qsizetype BlockSize = 16 * 1024;
// How long lines of other threads may wait for the main thread to write them out. A busy
// worker (a walk of 100,000 files logs three lines a file) fills its blocks and writes them
// itself meanwhile, so the main thread writes the rest a few times a second rather than on
// every turn of its event loop.
constexpr int OtherThreadsFlushMs = 25;

// A fixed block rather than a growing array: a fatal signal writes out whatever it holds
// without taking a lock or touching the heap, which is all a signal handler may do. A plain
// std::mutex, so that the thread sanitizer sees the order of the block's writers.
std::mutex s_mutex;
char s_block[BlockSize];
std::atomic<size_t> s_used{0};
// The block holds lines of the main thread: its event loop writes them out before it waits.
bool s_mainLines = false;
QtMessageHandler s_previous = nullptr;
QAtomicInt s_installed;
QAtomicInt s_flushPosted;
QMetaObject::Connection s_idleConnection;

// The signals that end the process with a fault, and what was there before us.
constexpr int FatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction s_previousActions[std::size(FatalSignals)];
bool s_fatalHandled = false;
std::atomic<long long> s_fileLimit{DefaultLogFileLimit};

// write(2) until done: usable from a signal handler.
void writeAll(const char* data, size_t left)
{
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // nowhere to write to: the log is lost either way
        data += written;
        left -= size_t(written);
    }
}

bool sameFile(int fd, const struct stat& file)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino;
}

// Standard error's file once it has passed the limit: renamed to NAME.1, and a new NAME takes
// its place on standard error (and on standard output, when that went to the same file).
void rotateIfFull()
{
    struct stat file;
    if (::fstat(STDERR_FILENO, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size <= s_fileLimit.load())
        return;
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/fd/2", path, sizeof path - 1);
    if (length <= 0)
        return;
    path[length] = '\0';
    const std::string name(path);
    const std::string older = name + ".1";
    if (name.front() != '/' || ::access(path, F_OK) != 0 || ::rename(path, older.c_str()) != 0)
        return; // gone, renamed under us or not ours to rename: go on where it is
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (sameFile(STDOUT_FILENO, file))
        ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    const std::string note = "log: the earlier lines of this run are in " + older + "\n";
    writeAll(note.data(), note.size());
}

void flushLocked()
{
    const size_t used = s_used.load();
    if (used == 0)
        return;
    writeAll(s_block, used);
    s_used = 0;
    s_mainLines = false;
    rotateIfFull();
}

void flush()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    flushLocked();
}

// Before the main thread's event loop waits: its own lines go out; those of other threads
// have their flush on the way (requestFlushFromMainThread()).
void flushMainLines()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_mainLines)
        flushLocked();
}

void appendLocked(const QByteArray& line)
{
    if (s_used + size_t(line.size()) > size_t(BlockSize))
        flushLocked();
    if (line.size() > BlockSize) {
        writeAll(line.constData(), size_t(line.size()));
        rotateIfFull();
        return;
    }
    std::memcpy(s_block + s_used.load(), line.constData(), size_t(line.size()));
    s_used += size_t(line.size());
}

// Writes out what the block holds, then lets the signal do what it did before: the default
// (end the process, dump core) or the handler that was there, such as a sanitizer's.
void onFatalSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    writeAll(s_block, s_used.load());
    s_used = 0;
    for (size_t i = 0; i < std::size(FatalSignals); ++i) {
        if (FatalSignals[i] == signal)
            ::sigaction(signal, &s_previousActions[i], nullptr);
    }
    errno = savedErrno;
    // A fault the processor raised comes back when the instruction runs again; a signal that
    // was sent (kill, raise, abort) has to be sent again.
    if (info->si_code <= 0)
        ::raise(signal);
}

void handleFatalSignals()
{
    if (s_fatalHandled)
        return;
    s_fatalHandled = true;
    struct sigaction action = {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(FatalSignals); ++i)
        ::sigaction(FatalSignals[i], &action, &s_previousActions[i]);
}

// Lines from another thread wake the main thread, which writes them out even when its event
// loop is too busy to wait for events.
void requestFlushFromMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !s_flushPosted.testAndSetRelaxed(0, 1))
        return;
    QMetaObject::invokeMethod(
        app,
        [app] {
            QTimer::singleShot(OtherThreadsFlushMs, app, [] {
                s_flushPosted.storeRelaxed(0);
                flush();
            });
        },
        Qt::QueuedConnection);
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    line.append('\n');
    bool fromOtherThread = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        appendLocked(line);
        // A fatal message is written here, before the process aborts.
        if (type != QtDebugMsg && type != QtInfoMsg) {
            flushLocked();
            return;
        }
        const QCoreApplication* app = QCoreApplication::instance();
        fromOtherThread = !app || app->thread() != QThread::currentThread();
        if (!fromOtherThread)
            s_mainLines = true;
    }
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
        s_idleConnection =
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &flushMainLines);
    handleFatalSignals();
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
        atExitRegistered = true;
        std::atexit(&flush);
    }
}

void setLogFileLimit(long long bytes)
{
    s_fileLimit = bytes;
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
