#include "scenebackend.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <xcb/xcb.h>

namespace bb::cascades {

namespace {

bool hasExtension(xcb_connection_t* connection, const char* name)
{
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, uint16_t(qstrlen(name)), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply && reply->present;
    free(reply);
    return present;
}

// Whether OpenGL on this display would run on a graphics processor, as far as can be told
// without loading a GL driver (which is what is to be spared).
bool directRenderingLikely()
{
    if (qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0)
        return false;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true; // Wayland compositors and the like: their GL is trusted
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    return hasExtension(connection, "DRI3") || hasExtension(connection, "DRI2");
}

} // namespace

void chooseSceneBackend()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    if (!directRenderingLikely())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

const char* sceneBackendName(int graphicsApi)
{
    switch (QSGRendererInterface::GraphicsApi(graphicsApi)) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "OpenGL";
    case QSGRendererInterface::Vulkan:
        return "Vulkan";
    case QSGRendererInterface::OpenVG:
        return "OpenVG";
    default:
        return "other";
    }
}

} // namespace bb::cascades
