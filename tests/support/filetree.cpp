/*
 * Makes files and folders for tests, runs a job with an ordinary user's file rights, and removes
 * oddly named entries afterwards. RawNames remembers what it made and deletes it when destroyed.
 */
#include "filetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

bool makeFile(const QString& path)
{
    // A failure here shows up in open() below. An existing file is emptied.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

bool asOrdinaryUser(const std::function<void()>& job)
{
    constexpr unsigned Nobody = 65534;
    bool dropped = false;
    // The file system ids are the thread's own: the rest of the process keeps its rights, and
    // leaving the super-user's ids also clears the thread's override of permissions.
    QThread* thread = QThread::create([&job, &dropped] {
        if (::geteuid() == 0) {
            ::setfsgid(Nobody);
            ::setfsuid(Nobody);
            // setfsuid() and setfsgid() report no errors, but return the id held before the call.
            // Passing -1 changes nothing, so it reads back whether the switch worked.
            if (unsigned(::setfsuid(unsigned(-1))) != Nobody || unsigned(::setfsgid(unsigned(-1))) != Nobody)
                return;
        }
        dropped = true;
        job();
    });
    thread->start();
    // The lambda holds references to job and dropped, so this must not return earlier.
    thread->wait();
    delete thread;
    return dropped;
}

RawNames::~RawNames()
{
    // Files go first, as rmdir() removes only empty folders.
    for (const QByteArray& path : m_files)
        ::unlink(path.constData());
    for (const QByteArray& path : m_dirs)
        ::rmdir(path.constData());
}

bool RawNames::make(const QByteArray& folder, const QByteArray& name)
{
    const QByteArray path = folder + '/' + name;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    m_files.prepend(path);
    return true;
}

bool RawNames::makeDir(const QByteArray& folder, const QByteArray& name)
{
    const QByteArray path = folder + '/' + name;
    if (::mkdir(path.constData(), 0755) != 0)
        return false;
    // Newest first, so a folder made inside another is removed before its parent.
    m_dirs.prepend(path);
    return true;
}
