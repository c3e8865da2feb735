#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop that would open a folder: installed as the URL handler for "file"
// (QDesktopServices::setUrlHandler(..., "open")), it records what would have been opened.
class FolderOpener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};
