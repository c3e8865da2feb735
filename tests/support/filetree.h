#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

// Small helpers for tests that build folder trees.

// The UTF-8 texts as a string list.
QStringList strings(std::initializer_list<const char*> texts);
// An empty file at path, with its folders.
bool makeFile(const QString& path);
// Runs job on a thread of its own whose file accesses are checked as those of the ordinary
// user "nobody" when the tests run as the super-user, whom permissions do not bind; as this
// process otherwise. Returns once job has returned; false, without running job, when the
// thread could not drop its rights. Folders on the way to job's files must let others in.
bool asOrdinaryUser(const std::function<void()>& job);

// Files and folders named the way the file system takes names: raw bytes, which need not be
// UTF-8. Qt's own clean-up cannot see such names, so they are removed here, when this goes.
class RawNames
{
public:
    RawNames() = default;
    ~RawNames();
    RawNames(const RawNames&) = delete;
    RawNames& operator=(const RawNames&) = delete;

    // An empty file, or an empty folder, called name in folder.
    bool make(const QByteArray& folder, const QByteArray& name);
    bool makeDir(const QByteArray& folder, const QByteArray& name);

private:
    QList<QByteArray> m_files;
    QList<QByteArray> m_dirs;
};
