#pragma once

#include "findfile.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

// Each folder's picture (cover.jpg, folder.jpg ... in its own listing), looked up off the
// main thread and remembered: views ask coverOf() while they draw, get "" at first, and are
// told through revision when the answer is in.
class FolderCovers : public QObject
{
    Q_OBJECT
    // Goes up whenever pictures were found (or found missing) since it was last read.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    // The picture file names in the order they are preferred, in lower case.
    static const QStringList CoverNames;

    explicit FolderCovers(QObject* parent = nullptr);
    ~FolderCovers() override;

    // The picture among a folder's listed entries, by CoverNames, or "".
    static QString pick(const QList<FindFile::FileInfo>& entries);
    // Lists the folder and picks its picture; for any thread.
    static QString find(const QString& folder);

    // The folder's picture as a file URL, "" when it has none or it is still being looked up.
    Q_INVOKABLE QString coverOf(const QString& folder);
    // Takes pictures found elsewhere (a walk that listed the folder anyway).
    void remember(const QString& folder, const QString& cover);
    // Forgets every answer (the files changed).
    Q_INVOKABLE void clear();
    int revision() const;

Q_SIGNALS:
    void revisionChanged();

private:
    void found(const QHash<QString, QString>& covers);
    void lookUpPending();

    QHash<QString, QString> m_covers; // folder -> picture URL ("" for none)
    QSet<QString> m_asked;
    QStringList m_pending;
    bool m_lookingUp = false;
    int m_revision = 0;
    QThreadPool m_pool;
};
