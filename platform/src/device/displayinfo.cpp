/*
 * Gives the primary screen's size in physical pixels: a geometry of 960 by 540 at ratio 2 yields
 * 1920 by 1080.
 */
#include <bb/device/DisplayInfo>

#include <QGuiApplication>
#include <QScreen>

namespace bb::device {

DisplayInfo::DisplayInfo(QObject* parent)
    : QObject(parent)
{
}

QSize DisplayInfo::pixelSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize();
    return screen->geometry().size() * screen->devicePixelRatio();
}

} // namespace bb::device
