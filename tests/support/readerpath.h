#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A folder that is the whole of PATH while the object lives, so that the only system log
// reader a test can start is the one it installs there. The previous PATH comes back after.
class ReaderPath
{
public:
    ReaderPath();
    ~ReaderPath();
    ReaderPath(const ReaderPath&) = delete;
    ReaderPath& operator=(const ReaderPath&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Installs "slog2info" as a shell script with the given body; false on any failure.
    bool installReader(const QByteArray& script) const;

    // A program found on the PATH the process had before any ReaderPath, or empty.
    static QString tool(const QString& name);

private:
    QTemporaryDir m_dir;
    QByteArray m_previousPath;
};
