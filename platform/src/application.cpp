#include <bb/cascades/AbstractCover>
#include <bb/cascades/AbstractPane>
#include <bb/cascades/Application>
#include <bb/cascades/QmlDocument>

#include "logsink.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

#include <dlfcn.h>
#include <QtQml/qqml.h>
#include <QQuickItem>
#include <QQuickWindow>

namespace bb::cascades {

namespace {
// A phone-sized portrait window that also sits well on a desktop.
constexpr int DefaultWidth = 540;
constexpr int DefaultHeight = 900;

// True for objects whose class lives in one of Qt's own libraries.
bool isQtInternal(const QObject* object)
{
    Dl_info info;
    if (!dladdr(object->metaObject(), &info) || !info.dli_fname)
        return false;
    return QByteArray(info.dli_fname).contains("libQt6");
}
} // namespace

Application::Application(int& argc, char** argv)
    : QGuiApplication(argc, argv)
{
    installLogSink();
    registerQmlTypes();
    // Documents reach the application object as "Application" when they import bb.cascades
    // before QtQuick (QtQuick has a type of that name too; the earlier import wins).
    qmlRegisterSingletonInstance<QObject>("bb.cascades", 1, 0, "Application", this);
}

Application::~Application()
{
    // Delete the children that the program hung on the application (the scene bridge, the
    // scene) while the GUI application still exists, in the order they were added. Qt's own
    // children (event dispatcher, input devices) stay for the base class to tear down.
    if (m_window)
        m_window->hide();
    const QList<QPointer<QObject>> kids(children().cbegin(), children().cend());
    for (const QPointer<QObject>& child : kids) {
        if (child && !isQtInternal(child.data()))
            delete child.data();
    }
    delete m_cover.data();
    delete m_window;
    delete QmlDocument::defaultDeclarativeEngine();
    removeLogSink();
}

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::setScene(AbstractPane* scene)
{
    if (m_scene == scene)
        return;
    AbstractPane* old = m_scene.data();
    m_scene = scene;
    QQuickWindow* window = mainWindow();
    if (scene) {
        scene->setParent(this);
        scene->setParentItem(window->contentItem());
        fitSceneToWindow();
    }
    delete old;
    window->show();
}

AbstractPane* Application::scene() const
{
    return m_scene.data();
}

void Application::setCover(AbstractCover* cover)
{
    if (m_cover == cover)
        return;
    delete m_cover.data();
    m_cover = cover;
}

AbstractCover* Application::cover() const
{
    return m_cover.data();
}

QQuickWindow* Application::mainWindow()
{
    if (m_window)
        return m_window;
    m_window = new QQuickWindow;
    m_window->setTitle(applicationName());
    m_window->resize(DefaultWidth, DefaultHeight);
    connect(m_window, &QWindow::windowStateChanged, this, &Application::onWindowStateChanged);
    connect(m_window, &QWindow::widthChanged, this, &Application::fitSceneToWindow);
    connect(m_window, &QWindow::heightChanged, this, &Application::fitSceneToWindow);
    return m_window;
}

void Application::onWindowStateChanged(Qt::WindowState state)
{
    const bool minimized = state == Qt::WindowMinimized;
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    if (minimized)
        Q_EMIT thumbnail();
    else
        Q_EMIT fullscreen();
}

void Application::fitSceneToWindow()
{
    if (m_scene && m_window)
        m_scene->setSize(QSizeF(m_window->width(), m_window->height()));
}

} // namespace bb::cascades
