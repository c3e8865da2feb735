/*
 * Creates a temporary folder tree, makes it the current directory and fills it with files on
 * request. The previous directory is noted before the switch and restored on destruction. Assets
 * and translations are copied from the build's folder by one recursive helper.
 */
#include "testsandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

TestSandbox::TestSandbox()
    : m_previousCurrent(QDir::currentPath())
{
    QDir root(m_dir.path());
    for (const char* sub : {"app/native/assets", "app/native/qm", "logs", "tmp", "data"})
        root.mkpath(QLatin1String(sub));
    QDir::setCurrent(m_dir.path());
}

TestSandbox::~TestSandbox()
{
    // Leaves the folder before m_dir deletes it, which happens after this body.
    QDir::setCurrent(m_previousCurrent);
}

bool TestSandbox::isValid() const
{
    return m_dir.isValid();
}

QString TestSandbox::path() const
{
    return m_dir.path();
}

QString TestSandbox::filePath(const QString& relative) const
{
    return m_dir.filePath(relative);
}

bool TestSandbox::writeFile(const QString& relative, const QByteArray& content)
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool TestSandbox::writeAsset(const QString& name, const QByteArray& content)
{
    return writeFile(QLatin1String("app/native/assets/") + name, content);
}

// Copies files with their subfolders. One failure does not stop the rest but makes the result
// false; a source without files gives true.
static bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        const QString source = it.next();
        // With from "/b/qm", the source "/b/qm/x/a.qm" leaves "/x/a.qm" to append to the target
        // folder.
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy() does not overwrite, so an earlier copy has to go first.
        QFile::remove(target);
        ok = QFile::copy(source, target) && ok;
    }
    return ok;
}

bool TestSandbox::installBuiltAssets()
{
    return copyTree(builtNativeDir() + QLatin1String("/assets"), filePath(QStringLiteral("app/native/assets")));
}

bool TestSandbox::installBuiltTranslations()
{
    return copyTree(builtNativeDir() + QLatin1String("/qm"), filePath(QStringLiteral("app/native/qm")));
}

QString TestSandbox::builtNativeDir()
{
    // The build must define this macro as a string literal.
    return QStringLiteral(VINDREL_NATIVE_DIR);
}
