#include "findfile.h"

#include "findfilethread.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <QMutex>
#include <QMutexLocker>

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <utility>

#include <dirent.h>
#include <fcntl.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define VINDREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VINDREL_TSAN 1
#endif
#endif
#ifdef VINDREL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

const QString FindFile::FileInfo::TypeDir = QStringLiteral("dir");
const QString FindFile::FileInfo::TypeFile = QStringLiteral("file");

namespace {
// The signatures the debug lines carry. Written out because compilers spell function
// signatures differently, and the log must read the same whichever built us.
const char GetDirContentSignature[] =
    "static QList<FindFile::FileInfo> FindFile::getDirContent(const QString&, const QStringList&)";
const char DirExistsSignature[] = "static bool FindFile::dirExists(const QString&)";

bool passesEndingFilter(const QString& name, const QStringList& file_ends_filter)
{
    if (file_ends_filter.isEmpty())
        return true;
    return std::any_of(file_ends_filter.cbegin(), file_ends_filter.cend(),
                       [&name](const QString& ending) { return name.endsWith(ending, Qt::CaseInsensitive); });
}
// Types from the kernel's list of file system magic numbers.
bool isPseudoType(unsigned long type)
{
    switch (type) {
    case 0x9fa0:     // proc
    case 0x62656572: // sysfs
    case 0x27e0eb:   // cgroup
    case 0x63677270: // cgroup2
    case 0x64626720: // debugfs
    case 0x74726163: // tracefs
    case 0x73636673: // securityfs
    case 0x6165676c: // pstore
    case 0xcafe4a11: // bpf
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case 0x958458f6: // hugetlbfs
    case 0x1cd1:     // devpts
    case 0x0187:     // autofs
    case 0x42494e4d: // binfmt_misc
    case 0xde5e81e4: // efivarfs
    case 0xf97cff8c: // selinuxfs
    case 0x6e736673: // nsfs
        return true;
    default:
        return false;
    }
}

// devtmpfs reports the type of tmpfs, which holds real files; only the mount table tells the
// two apart. Looked up once per device.
bool isDevTmpfs(dev_t device)
{
    static QMutex mutex;
    static QHash<dev_t, bool> known;
    QMutexLocker lock(&mutex);
    const auto found = known.constFind(device);
    if (found != known.cend())
        return *found;
    bool devtmpfs = false;
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly)) {
        const QByteArray id = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
        // "36 35 0:5 / /dev rw,nosuid - devtmpfs udev rw,...": the third field is the device,
        // the first after " - " the file system type.
        const QList<QByteArray> lines = mounts.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            const qsizetype dash = fields.indexOf("-");
            if (fields.size() > 2 && fields.at(2) == id && dash > 0 && dash + 1 < fields.size()) {
                devtmpfs = fields.at(dash + 1) == "devtmpfs";
                break;
            }
        }
    }
    known.insert(device, devtmpfs);
    return devtmpfs;
}

// One entry of a folder as the listing sees it, in the file system's order.
struct ReadEntry
{
    enum class Kind : quint8 { Dir, File, Other };
    QString name;
    Kind kind = Kind::Other;
    bool link = false;
    bool dots = false; // "." or ".."
};

// The name as the file system spells it; false for names that are not UTF-8, which can
// never be handed back as a path and which Qt's directory iterator passes over too.
bool decodeName(const char* bytes, qsizetype size, QString* name)
{
    const auto* begin = reinterpret_cast<const uchar*>(bytes);
    if (std::all_of(begin, begin + size, [](uchar c) { return c < 0x80; })) {
        *name = QString::fromLatin1(bytes, size);
        return true;
    }
    // Stateless: a sequence cut off at the end is an error too. A leading byte-order mark is
    // part of the name.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    *name = decoder.decode(QByteArrayView(bytes, size));
    return !decoder.hasError();
}

// Reads one folder with a single pass of readdir, the way Qt's directory iterator with its
// default filter does, only without a QFileInfo per entry: "." and "..", no hidden entries,
// no devices, pipes, sockets or broken links. Types come from the directory entry; only
// links (and file systems that leave the type out) are looked at with fstatat. Takes the
// open folder over; an empty list when it is none (-1 among them). Folders and files whose
// names are not UTF-8 go to foreign instead, their names decoded with replacement characters.
QList<ReadEntry> readFolder(int folder, QList<ReadEntry>* foreign)
{
    QList<ReadEntry> entries;
    DIR* dir = folder < 0 ? nullptr : ::fdopendir(folder);
    if (!dir) {
        if (folder >= 0)
            ::close(folder);
        return entries;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        const char* bytes = item->d_name;
        const qsizetype size = qsizetype(std::strlen(bytes));
        ReadEntry entry;
        entry.dots = bytes[0] == '.' && (size == 1 || (size == 2 && bytes[1] == '.'));
        if (bytes[0] == '.' && !entry.dots)
            continue; // hidden
        unsigned char type = item->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, bytes, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(st.st_mode);
        }
        if (type == DT_LNK) {
            // Links are followed, as find -L does; a broken one is left out.
            if (::fstatat(fd, bytes, &st, 0) != 0)
                continue;
            entry.link = true;
            entry.kind = S_ISDIR(st.st_mode)   ? ReadEntry::Kind::Dir
                         : S_ISREG(st.st_mode) ? ReadEntry::Kind::File
                                               : ReadEntry::Kind::Other;
        } else if (type == DT_DIR) {
            entry.kind = ReadEntry::Kind::Dir;
        } else if (type == DT_REG) {
            entry.kind = ReadEntry::Kind::File;
        } else {
            continue; // a device, pipe or socket itself
        }
        if (!decodeName(bytes, size, &entry.name)) {
            if (entry.kind != ReadEntry::Kind::Other)
                foreign->append(std::move(entry));
            continue;
        }
        entries.append(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

// What goes in front of an entry's name to make its absolute path: the folder as the
// caller spelled it, made absolute and cleaned the way QFileInfo::absoluteFilePath does.
QString entryPrefix(const QString& folder)
{
    const QChar probe = QLatin1Char('x');
    QString spelled = folder;
    if (!spelled.endsWith(QLatin1Char('/')))
        spelled.append(QLatin1Char('/'));
    spelled.append(probe);
    QString absolute = QFileInfo(spelled).absoluteFilePath();
    absolute.chop(1);
    return absolute;
}

// Names that are not UTF-8 can never be handed back as a path, so the listing leaves them out;
// one warning for the folder tells how many. Returns how many of them the listing would have
// held: folders, and files that pass the ending filter.
int reportForeignNames(const QString& parent_dir_path, const QList<ReadEntry>& foreign,
                       const QStringList& file_ends_filter)
{
    if (foreign.isEmpty())
        return 0;
    qWarning() << "--- left out" << foreign.size() << "names that are not UTF-8 in" << parent_dir_path;
    return int(std::count_if(foreign.cbegin(), foreign.cend(), [&file_ends_filter](const ReadEntry& entry) {
        return entry.kind == ReadEntry::Kind::Dir || passesEndingFilter(entry.name, file_ends_filter);
    }));
}

void logEntries(const QList<ReadEntry>& entries, const QVarLengthArray<bool, 64>& duplicate)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ReadEntry& entry = entries.at(i);
        if (duplicate.at(i)) {
            qDebug() << "--- ignoring duplicate entry:" << entry.name;
            continue;
        }
        if (entry.dots)
            continue;
        qDebug() << "###############" << entry.name << "is file:" << (entry.kind == ReadEntry::Kind::File)
                 << "is dir:" << (entry.kind == ReadEntry::Kind::Dir);
    }
}

// The listing through Qt's directory iterator, for the paths only it can read.
QList<FindFile::FileInfo> listWithIterator(const QString& parent_dir_path,
                                           const QStringList& file_ends_filter, QSet<QString>* linkNames,
                                           bool log)
{
    using FileInfo = FindFile::FileInfo;
    QList<FileInfo> result;
    QSet<QString> seen;
    QDirIterator it(parent_dir_path, QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (seen.contains(name)) {
            if (log)
                qDebug() << "--- ignoring duplicate entry:" << name;
            continue;
        }
        seen.insert(name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const bool isFile = info.isFile();
        const bool isDir = info.isDir();
        if (log)
            qDebug() << "###############" << name << "is file:" << isFile << "is dir:" << isDir;
        if (!isDir && !isFile)
            continue;
        if (!isDir && !passesEndingFilter(name, file_ends_filter))
            continue;
        result.append(
            FileInfo(name, info.absoluteFilePath(), isDir ? FileInfo::TypeDir : FileInfo::TypeFile));
        if (linkNames && info.isSymLink())
            linkNames->insert(name);
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

namespace {
bool pseudoType(const struct statfs& fs, const std::function<bool(struct stat*)>& statFolder)
{
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (isPseudoType(type))
        return true;
    constexpr unsigned long TmpfsType = 0x01021994;
    if (type != TmpfsType)
        return false;
    struct stat st;
    return statFolder(&st) && isDevTmpfs(st.st_dev);
}
} // namespace

bool FindFile::onPseudoFileSystem(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct statfs fs;
    if (::statfs(native.constData(), &fs) != 0)
        return false; // what cannot be looked at lists as empty anyway
    return pseudoType(fs, [&native](struct stat* st) { return ::stat(native.constData(), st) == 0; });
}

FindFile::OpenFolder::OpenFolder(const QString& path) : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    // As opendir opens: never blocks, whatever the path names.
    if (!native.isEmpty())
        m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

FindFile::OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FindFile::OpenFolder::onPseudoFileSystem() const
{
    // A folder that could not be opened may still be looked at by its path.
    if (m_fd < 0)
        return FindFile::onPseudoFileSystem(m_path);
    struct statfs fs;
    if (::fstatfs(m_fd, &fs) != 0)
        return false;
    return pseudoType(fs, [this](struct stat* st) { return ::fstat(m_fd, st) == 0; });
}

int FindFile::OpenFolder::take()
{
    return std::exchange(m_fd, -1);
}

FindFile::FileInfo::FileInfo(const QString& entryName, const QString& entryPath, const QString& entryType)
    : name(entryName)
    , path(entryPath)
    , type(entryType)
{
}

FindFile::FileInfo::FileInfo(QString&& entryName, QString&& entryPath, const QString& entryType)
    : name(std::move(entryName)), path(std::move(entryPath)), type(entryType)
{}

QVariantMap FindFile::FileInfo::toVariant() const
{
    return entryMap(name, path, type);
}

QVariantMap FindFile::FileInfo::entryMap(const QString& entryName, const QString& entryPath,
                                         const QString& entryType)
{
    // Built in key order with hints: collections make one of these for every file.
    std::map<QString, QVariant> map;
    map.emplace_hint(map.end(), QStringLiteral("name"), entryName);
    map.emplace_hint(map.end(), QStringLiteral("path"), entryPath);
    map.emplace_hint(map.end(), QStringLiteral("type"), entryType);
    return QVariantMap(std::move(map));
}

bool FindFile::FileInfo::operator<(const FileInfo& other) const
{
    if (type != other.type)
        return type < other.type;
    return name < other.name;
}

bool FindFile::FolderChain::enter(const QString& canonicalPath)
{
    // A folder whose canonical path cannot be had cannot be told apart; it does not make the
    // walk endless, as its paths grow until the file system refuses them.
    if (canonicalPath.isEmpty()) {
        m_paths.append(canonicalPath);
        return true;
    }
    if (m_onChain.contains(canonicalPath))
        return false;
    m_onChain.insert(canonicalPath);
    m_paths.append(canonicalPath);
    return true;
}

void FindFile::FolderChain::leave()
{
    if (m_paths.isEmpty())
        return;
    m_onChain.remove(m_paths.takeLast());
}

FindFile::FindFile(QObject* parent)
    : QObject(parent)
{
}

FindFile::~FindFile()
{
    // Stop and await a running walk before the worker goes with us.
    if (m_findFileThread)
        m_findFileThread->stopAndDelete();
}

void FindFile::search(const QString& parent_path, const QString& search_string)
{
    if (m_findFileThread) {
        m_findFileThread->stopAndDelete();
        m_findFileThread = nullptr;
    }
    m_findFileThread = new FindFileThread(this);
    // Queued: hits are re-emitted here, on our thread, in the order the worker found them.
    connect(
        m_findFileThread, &FindFileThread::fileFound, this,
        [this](const QVariant& file_info) {
            FindFileThread::hitArrived(this);
            Q_EMIT fileFound(file_info);
        },
        Qt::QueuedConnection);
    m_findFileThread->startSearch(parent_path, search_string);
}

bool FindFile::debugEnabled()
{
    const QLoggingCategory* category = QLoggingCategory::defaultCategory();
    return !category || category->isDebugEnabled();
}

bool FindFile::dirExists(const QString& dir_path)
{
    const bool exists = QDir(dir_path).exists();
    qDebug() << DirExistsSignature << dir_path << "return:" << exists;
    return exists;
}

QList<FindFile::FileInfo> FindFile::getDirContent(const QString& parent_dir_path, const QStringList& file_ends_filter)
{
    return listDir(parent_dir_path, file_ends_filter, nullptr);
}

QString FindFile::joinedPath(const QString& prefix, const QString& name)
{
    QString path;
    path.reserve(prefix.size() + name.size());
    path.append(prefix);
    path.append(name);
    return path;
}

QList<FindFile::FileInfo> FindFile::listDir(const QString& parent_dir_path,
                                            const QStringList& file_ends_filter, QSet<QString>* linkNames,
                                            QString* filePrefix)
{
    OpenFolder folder(parent_dir_path);
    return listDir(&folder, file_ends_filter, linkNames, filePrefix);
}

QList<FindFile::FileInfo> FindFile::listDir(OpenFolder* folder, const QStringList& file_ends_filter,
                                            QSet<QString>* linkNames, QString* filePrefix, int* leftOut)
{
    const QString& parent_dir_path = folder->m_path;
    const bool log = debugEnabled();
    if (log) {
        qDebug() << "=======" << GetDirContentSignature << parent_dir_path << "filters:"
                 << file_ends_filter.join(QLatin1String(", "));
    }
    if (leftOut)
        *leftOut = 0;
    // Qt's iterator reads the program's own resources for such paths; only it can list them.
    if (parent_dir_path.startsWith(QLatin1Char(':')))
        return listWithIterator(parent_dir_path, file_ends_filter, linkNames, log);

    QList<ReadEntry> foreign;
    QList<ReadEntry> read = readFolder(folder->take(), &foreign);
    const int foreignListed = reportForeignNames(parent_dir_path, foreign, file_ends_filter);
    if (leftOut)
        *leftOut = foreignListed;
    if (read.isEmpty())
        return {};
    // Names in name order, the earlier entry first among equal names: the first of a name
    // is listed, every later one is a duplicate.
    QVarLengthArray<int, 64> byName(read.size());
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(), [&read](int a, int b) {
        const int order = QString::compare(read.at(a).name, read.at(b).name, Qt::CaseSensitive);
        return order < 0 || (order == 0 && a < b);
    });
    QVarLengthArray<bool, 64> duplicate(read.size());
    std::fill(duplicate.begin(), duplicate.end(), false);
    for (qsizetype i = 1; i < byName.size(); ++i) {
        if (read.at(byName.at(i)).name == read.at(byName.at(i - 1)).name)
            duplicate[byName.at(i)] = true;
    }
    if (log)
        logEntries(read, duplicate);

    // Names are unique from here on, so folders in name order followed by files in name order
    // is the listing's order.
    const QString prefix = entryPrefix(parent_dir_path);
    if (filePrefix)
        *filePrefix = prefix;
    QList<FileInfo> result;
    result.reserve(read.size());
    for (const auto& [kind, type] : {std::pair(ReadEntry::Kind::Dir, &FileInfo::TypeDir),
                                     std::pair(ReadEntry::Kind::File, &FileInfo::TypeFile)}) {
        for (const int index : byName) {
            ReadEntry& entry = read[index];
            if (entry.kind != kind || entry.dots || duplicate.at(index))
                continue;
            if (kind == ReadEntry::Kind::File && !passesEndingFilter(entry.name, file_ends_filter))
                continue;
            if (linkNames && entry.link)
                linkNames->insert(entry.name);
            QString path =
                kind == ReadEntry::Kind::File && filePrefix ? QString() : joinedPath(prefix, entry.name);
            result.append(FileInfo(std::move(entry.name), std::move(path), *type));
        }
    }
    return result;
}

bool FindFile::nameRoundTrips(const QString& name)
{
    // Bytes that are not UTF-8 decode to the replacement character and cannot be encoded back.
    return !name.contains(QChar(QChar::ReplacementCharacter));
}

QString FindFile::canonicalPathOf(const FileInfo& entry, const QString& folderCanonical, bool isLink)
{
    if (isLink || folderCanonical.isEmpty() || !nameRoundTrips(entry.name))
        return QFileInfo(entry.path).canonicalFilePath();
    const bool slash = !folderCanonical.endsWith(QLatin1Char('/'));
    const qsizetype size = folderCanonical.size() + (slash ? 1 : 0) + entry.name.size();
    // In a folder reached without links the entry's own path is already canonical, and
    // sharing it spares a copy for every file a collection returns.
    if (entry.path.size() == size && entry.path.startsWith(folderCanonical) &&
        entry.path.endsWith(entry.name) &&
        (!slash || entry.path.at(folderCanonical.size()) == QLatin1Char('/'))) {
        return entry.path;
    }
    // Built at its exact size: collections keep one of these for every file they return.
    QString canonical;
    canonical.reserve(size);
    canonical.append(folderCanonical);
    if (slash)
        canonical.append(QLatin1Char('/'));
    canonical.append(entry.name);
    return canonical;
}

void FindFile::lowerThreadPriority()
{
    constexpr int niceStep = 10; // how far below the interface a walk runs
    const int current = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), std::min(current + niceStep, 19));
}

void FindFile::handOver(const void* token)
{
#ifdef VINDREL_TSAN
    __tsan_release(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

void FindFile::takeOver(const void* token)
{
#ifdef VINDREL_TSAN
    __tsan_acquire(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}
