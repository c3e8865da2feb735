/*
 * Swaps the process's PATH for a temporary folder until destruction, and can put an executable
 * shell script there.
 */
#include "readerpath.h"

#include <QFile>
#include <QStandardPaths>

ReaderPath::ReaderPath()
    : m_previousPath(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(m_dir.path()));
}

ReaderPath::~ReaderPath()
{
    qputenv("PATH", m_previousPath);
}

bool ReaderPath::installReader(const QByteArray& script) const
{
    QFile reader(filePath(QStringLiteral("slog2info")));
    if (!reader.open(QIODevice::WriteOnly) || reader.write("#!/bin/sh\n" + script + '\n') <= 0)
        return false;
    // Closed before use, because Linux refuses to execute a file still open for writing.
    reader.close();
    return reader.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Searches PATH as it stands at the call, so call it before a ReaderPath exists.
QString ReaderPath::tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}
