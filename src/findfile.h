#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Lists folders for the scene: one folder at a time, filtered by file-name endings and sorted
// folders first, each group by name.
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

        QVariantMap toVariant() const;
        bool operator<(const FileInfo& other) const;

        QString name;
        QString path;
        QString type;
    };

    explicit FindFile(QObject* parent = nullptr);

    static bool dirExists(const QString& dir_path);
    static QList<FileInfo> getDirContent(const QString& parent_dir_path, const QStringList& file_ends_filter);
};
