#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class FindFileThread;

// Lists folders: one folder at a time, filtered by file-name endings and sorted folders first,
// each group by name. The scene creates it to search names below a folder on a worker thread.
class FindFile : public QObject
{
    Q_OBJECT
public:
    // One directory entry as it crosses to the scene.
    class FileInfo
    {
    public:
        static const QString TypeDir;
        static const QString TypeFile;

        FileInfo() = default;
        FileInfo(const QString& entryName, const QString& entryPath, const QString& entryType);
        FileInfo(QString&& entryName, QString&& entryPath, const QString& entryType);

        QVariantMap toVariant() const;
        // The entry map of a record with these fields, without making the record.
        static QVariantMap entryMap(const QString& entryName, const QString& entryPath,
                                    const QString& entryType);
        bool operator<(const FileInfo& other) const;

        QString name;
        QString path;
        QString type;
    };

    // The canonical paths of the folders a depth-first walk is inside. A folder whose canonical
    // path is already among them leads back to one of its ancestors through a symbolic link, and
    // descending into it would never end; walks skip it and keep everything reachable without it.
    class FolderChain
    {
    public:
        // False, and nothing changes, when the folder is already on the chain.
        bool enter(const QString& canonicalPath);
        void leave();
        int depth() const { return int(m_paths.size()); }

    private:
        QStringList m_paths;
        QSet<QString> m_onChain;
    };

    // A folder opened ahead of its listing, so that a walk looks at its file system through
    // the open folder and the listing reads it without resolving the path again.
    class OpenFolder
    {
    public:
        explicit OpenFolder(const QString& path);
        ~OpenFolder();
        OpenFolder(const OpenFolder&) = delete;
        OpenFolder& operator=(const OpenFolder&) = delete;

        // onPseudoFileSystem(path), asked of the open folder.
        bool onPseudoFileSystem() const;

    private:
        friend class FindFile;
        int take();

        QString m_path;
        int m_fd = -1;
    };

    // Whether the folder at path lives on a file system that the kernel makes up (process,
    // device and control tables such as /proc or /sys): walks never descend into one, since it
    // holds no music and can lead back to "/" or go on without end. Decided by the file
    // system's type, so links and mounts anywhere are caught.
    static bool onPseudoFileSystem(const QString& path);

    // For the walks' worker threads. Qt's thread priorities mean nothing to Linux's normal
    // scheduler: a walk lowers its own thread's nice value, so that it yields to the interface.
    static void lowerThreadPriority();
    // Happens-before edges that Qt provides through code the thread sanitizer cannot see (the
    // event queue, QThread::wait); no-ops in every other build.
    static void handOver(const void* token);
    static void takeOver(const void* token);

    explicit FindFile(QObject* parent = nullptr);
    ~FindFile() override;

    static bool dirExists(const QString& dir_path);
    static QList<FileInfo> getDirContent(const QString& parent_dir_path, const QStringList& file_ends_filter);

    // getDirContent that also hands back the names of the listed entries that are symbolic
    // links, so that a walk can derive canonical paths without asking the file system again.
    // Given filePrefix, files come without their path, which is joinedPath(*filePrefix, name):
    // a walk makes it only for the files it hands on.
    static QList<FileInfo> listDir(const QString& parent_dir_path, const QStringList& file_ends_filter,
                                   QSet<QString>* linkNames, QString* filePrefix = nullptr);
    // listDir of a folder a walk has opened; the folder is read and closed. leftOut, given,
    // receives how many folders and filter-passing files were left out for names that are not
    // UTF-8.
    static QList<FileInfo> listDir(OpenFolder* folder, const QStringList& file_ends_filter,
                                   QSet<QString>* linkNames, QString* filePrefix, int* leftOut = nullptr);
    // prefix followed by name, at its exact size.
    static QString joinedPath(const QString& prefix, const QString& name);
    // Canonical path of an entry listed in a folder whose canonical path is folderCanonical.
    // Plain entries get it by appending the name; links and names that do not survive the
    // round trip through the file-name encoding are resolved by the file system.
    static QString canonicalPathOf(const FileInfo& entry, const QString& folderCanonical, bool isLink);
    // Whether a plain entry's name can be used as the file system spells it (see canonicalPathOf).
    static bool nameRoundTrips(const QString& name);
    // Whether qDebug() lines are written at all; lets hot paths skip formatting them.
    static bool debugEnabled();

public Q_SLOTS:
    // Starts a search for names containing search_string below parent_path, replacing this
    // object's previous search.
    void search(const QString& parent_path, const QString& search_string);

Q_SIGNALS:
    // One hit, on this object's thread, in the order the walk found it.
    void fileFound(const QVariant& file_info);

private:
    FindFileThread* m_findFileThread = nullptr;
};
