#include "findfile.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

const QString FindFile::FileInfo::TypeDir = QStringLiteral("dir");
const QString FindFile::FileInfo::TypeFile = QStringLiteral("file");

FindFile::FileInfo::FileInfo(const QString& entryName, const QString& entryPath, const QString& entryType)
    : name(entryName)
    , path(entryPath)
    , type(entryType)
{
}

QVariantMap FindFile::FileInfo::toVariant() const
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("path"), path);
    map.insert(QStringLiteral("type"), type);
    return map;
}

bool FindFile::FileInfo::operator<(const FileInfo& other) const
{
    if (type != other.type)
        return type < other.type;
    return name < other.name;
}

FindFile::FindFile(QObject* parent)
    : QObject(parent)
{
}

bool FindFile::dirExists(const QString& dir_path)
{
    const bool exists = QDir(dir_path).exists();
    qDebug() << Q_FUNC_INFO << dir_path << "return:" << exists;
    return exists;
}

static bool passesEndingFilter(const QString& name, const QStringList& file_ends_filter)
{
    if (file_ends_filter.isEmpty())
        return true;
    return std::any_of(file_ends_filter.cbegin(), file_ends_filter.cend(),
                       [&name](const QString& ending) { return name.endsWith(ending, Qt::CaseInsensitive); });
}

QList<FindFile::FileInfo> FindFile::getDirContent(const QString& parent_dir_path, const QStringList& file_ends_filter)
{
    qDebug() << "=======" << Q_FUNC_INFO << parent_dir_path << "filters:"
             << file_ends_filter.join(QLatin1String(", "));
    QList<FileInfo> result;
    QSet<QString> seen;
    QDirIterator it(parent_dir_path, QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = info.fileName();
        if (seen.contains(name)) {
            qDebug() << "--- ignoring duplicate entry:" << name;
            continue;
        }
        seen.insert(name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const bool isFile = info.isFile();
        const bool isDir = info.isDir();
        qDebug() << "###############" << name << "is file:" << isFile << "is dir:" << isDir;
        if (isFile && !passesEndingFilter(name, file_ends_filter))
            continue;
        const QString type = isDir ? FileInfo::TypeDir : (isFile ? FileInfo::TypeFile : QString());
        if (!type.isEmpty())
            result.append(FileInfo(name, info.absoluteFilePath(), type));
    }
    std::sort(result.begin(), result.end());
    return result;
}
