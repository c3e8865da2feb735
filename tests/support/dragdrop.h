#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

// Drags data of a type (URLs for "text/uri-list") over the middle of item, as a file manager
// does, and drops it there; with release false it stays over the item. Returns whether the
// window took the drop (without one, the drag). For the fixtures of the Qt Quick tests.
inline bool dragOnto(QQuickItem* item, const QString& type, const QStringList& data, bool release)
{
    if (!item || !item->window())
        return false;
    QMimeData mime;
    if (type == QLatin1String("text/uri-list")) {
        QList<QUrl> urls;
        for (const QString& url : data)
            urls.append(QUrl(url));
        mime.setUrls(urls);
    } else {
        mime.setData(type, data.join(QLatin1Char('\n')).toUtf8());
    }
    QQuickWindow* window = item->window();
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    if (!release)
        return enter.isAccepted() && move.isAccepted();
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// The drag leaves the window without a drop.
inline void dragLeaves(QQuickItem* item)
{
    QDragLeaveEvent leave;
    if (item && item->window())
        QCoreApplication::sendEvent(item->window(), &leave);
}
