#include <bb/cascades/AbstractCover>
#include <bb/cascades/AbstractPane>
#include <bb/cascades/Application>
#include <bb/cascades/Control>
#include <bb/cascades/QmlDocument>
#include <bb/cascades/SceneCover>

#include "logsink.h"
#include "qttranslations.h"
#include "windowgeometry.h"
#include "quitsignals.h"
#include "scenebackend.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>

#include <QEvent>
#include <QAbstractNativeEventFilter>
#include <QIcon>
#include <QMetaMethod>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>

#include <QFile>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

// Resources of a static library must be initialised by name, outside any namespace.
static void initIconResource()
{
    Q_INIT_RESOURCE(icon);
}

namespace bb::cascades {

namespace {
// A phone-sized portrait window that also sits well on a desktop.
constexpr int DefaultWidth = 540;
constexpr int DefaultHeight = 900;
// The active frame's size when the cover's content does not give one.
constexpr int DefaultFrameSize = 256;

// Ends the program when the main window is closed by the user or the window manager, or
// destroyed under it (X11 tells only through a DestroyNotify that Qt does not pass on):
// nothing may keep playing without a window.
class QuitWithWindow : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit QuitWithWindow(QWindow* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // The X11 protocol's DestroyNotify event, as xcb hands it over.
        struct DestroyNotify
        {
            quint8 responseType;
            quint8 pad;
            quint16 sequence;
            quint32 event;
            quint32 window;
        };
        constexpr quint8 DestroyNotifyType = 17;
        if (eventType != "xcb_generic_event_t" || !m_window || !m_window->handle())
            return false;
        const auto* event = static_cast<const DestroyNotify*>(message);
        if ((event->responseType & 0x7f) == DestroyNotifyType && event->window == quint32(m_window->winId()))
            quit();
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Close)
            quit();
        return QObject::eventFilter(watched, event);
    }

private:
    static void quit()
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }

    QPointer<QWindow> m_window;
};

// Milliseconds since the kernel started this process, to its clock tick (10 ms as a rule);
// negative when that cannot be read.
qint64 msSinceProcessStart()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the program's name, which may hold blanks and parentheses itself; the
    // start time is the 22nd field of the line, the 20th after the name.
    const QByteArray line = file.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    bool ok = false;
    const qint64 startTicks = fields.value(19).toLongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    struct timespec now;
    if (!ok || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - startTicks * 1000 / ticksPerSecond;
}

// The time to the window's first picture is what a start feels like; the line says it.
void logFirstFrame(QQuickWindow* window)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] {
            qDebug("bb::cascades::Application: first frame shown %lld ms after start (%s renderer)",
                   msSinceProcessStart(), sceneBackendName(window->rendererInterface()->graphicsApi()));
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
}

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
    // Wayland compositors do not report minimising; activation and exposure say it instead.
    m_sightFollowsActivation = platformName().startsWith(QLatin1String("wayland"));
    // Ties the window to the installed desktop entry, which is named by the application id:
    // the Wayland app id follows it, so shells show the entry's name and icon for the window;
    // the media controls name the entry too.
    setDesktopFileName(QStringLiteral(VINDREL_APP_ID));
    installLogSink();
    new QtTranslations(this);
    quitOnTerminationSignals();
    chooseSceneBackend();
    // The installed theme's icon where there is one, else our own: the window shows it on X11
    // (Wayland shells take it from the desktop entry).
    initIconResource();
    setWindowIcon(QIcon::fromTheme(QStringLiteral(VINDREL_APP_ID), QIcon(QStringLiteral(":/vindrel/icon.svg"))));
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
    if (m_window) {
        // Closing down is not the user looking away: no more sight changes from here on.
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
        m_window->hide();
    }
    const QList<QPointer<QObject>> kids(children().cbegin(), children().cend());
    for (const QPointer<QObject>& child : kids) {
        if (child && !isQtInternal(child.data()))
            delete child.data();
    }
    delete m_cover.data();
    delete m_frameWindow;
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
    QQuickWindow* window = mainWindow();
    if (m_scene != scene) {
        AbstractPane* old = m_scene.data();
        m_scene = scene;
        if (scene) {
            connect(scene, &AbstractPane::titleChanged, this, &Application::showTitle);
            scene->setParent(this);
            scene->setParentItem(window->contentItem());
            fitSceneToWindow();
        }
        delete old;
        showTitle();
    }
    // Even without a pane (a main document that did not load, say) there is a window, so that
    // the program can be seen and closed.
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
    followCoverSignals();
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
    m_window->setTitle(normalTitle());
    // Inside the screen, where the user left it last time; the object goes with the window.
    (new WindowGeometry(m_window, QSize(DefaultWidth, DefaultHeight)))->restore();
    connect(m_window, &QWindow::windowStateChanged, this, &Application::updateSight);
    connect(m_window, &QWindow::activeChanged, this, &Application::updateSight);
    connect(m_window, &QWindow::visibleChanged, this, &Application::updateSight);
    m_window->installEventFilter(this); // exposure has no signal of its own
    new QuitWithWindow(m_window);
    logFirstFrame(m_window);
    connect(m_window, &QWindow::widthChanged, this, &Application::fitSceneToWindow);
    connect(m_window, &QWindow::heightChanged, this, &Application::fitSceneToWindow);
    return m_window;
}

void Application::setSightFollowsActivation(bool follows)
{
    m_sightFollowsActivation = follows;
    updateSight();
}

bool Application::sightFollowsActivation() const
{
    return m_sightFollowsActivation;
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    // The window's exposure is already up to date when its expose event is delivered.
    if (watched == m_window && event->type() == QEvent::Expose)
        updateSight();
    return QGuiApplication::eventFilter(watched, event);
}

bool Application::isOutOfSight() const
{
    if (m_window->windowState() == Qt::WindowMinimized)
        return true;
    if (!m_sightFollowsActivation || !m_window->isVisible())
        return false;
    return (m_everExposed && !m_window->isExposed()) || (m_everActive && !m_window->isActive());
}

void Application::updateSight()
{
    if (!m_window)
        return;
    if (m_window->isVisible()) {
        m_everActive = m_everActive || m_window->isActive();
        m_everExposed = m_everExposed || m_window->isExposed();
    } else {
        // A hidden window may still report the activation and exposure it had.
        m_everActive = false;
        m_everExposed = false;
    }
    const bool outOfSight = isOutOfSight();
    if (outOfSight == m_outOfSight)
        return;
    m_outOfSight = outOfSight;
    if (outOfSight) {
        enterActiveFrame();
        Q_EMIT thumbnail();
    } else {
        leaveActiveFrame();
        Q_EMIT fullscreen();
    }
}

void Application::fitSceneToWindow()
{
    if (m_scene && m_window)
        m_scene->setSize(QSizeF(m_window->width(), m_window->height()));
}

void Application::followCoverSignals()
{
    if (!m_cover)
        return;
    // Only the signals that the cover's own classes add: those are the ones that tell its
    // content to refresh.
    const QMetaObject* meta = m_cover->metaObject();
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("scheduleActiveFrame()"));
    for (int i = SceneCover::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            connect(m_cover, meta->method(i), this, slot);
    }
}

void Application::enterActiveFrame()
{
    m_normalIcon = mainWindow()->icon();
    scheduleActiveFrame();
}

void Application::leaveActiveFrame()
{
    mainWindow()->setIcon(m_normalIcon);
    showTitle();
}

QString Application::normalTitle() const
{
    const QString title = m_scene ? m_scene->title() : QString();
    return title.isEmpty() ? applicationName() : title;
}

void Application::showTitle()
{
    if (!m_window)
        return;
    m_window->setTitle(normalTitle());
    // Out of sight, the frame's own title goes over it once the frame is rendered afresh.
    if (m_outOfSight)
        scheduleActiveFrame();
}

void Application::scheduleActiveFrame()
{
    if (!m_outOfSight || m_frameScheduled)
        return;
    // Queued, so that the content has handled the refresh request before it is rendered.
    m_frameScheduled = true;
    QMetaObject::invokeMethod(this, &Application::renderActiveFrame, Qt::QueuedConnection);
}

void Application::renderActiveFrame()
{
    m_frameScheduled = false;
    auto* cover = qobject_cast<SceneCover*>(m_cover.data());
    Control* content = cover ? cover->content() : nullptr;
    if (!m_outOfSight || !content)
        return;
    if (!m_frameWindow)
        m_frameWindow = new QQuickWindow;
    if (content->parentItem() != m_frameWindow->contentItem())
        content->setParentItem(m_frameWindow->contentItem());
    if (content->width() <= 0 || content->height() <= 0)
        content->setSize(QSizeF(DefaultFrameSize, DefaultFrameSize));
    m_frameWindow->resize(content->size().toSize());

    const QString title = content->property("title").toString();
    m_window->setTitle(title.isEmpty() ? normalTitle() : title);
    const QImage frame = m_frameWindow->grabWindow();
    if (frame.isNull()) {
        static bool warned = false; // once per run, not on every refresh
        if (!warned)
            qWarning("bb::cascades::Application: the active frame could not be rendered");
        warned = true;
        return;
    }
    m_window->setIcon(QIcon(QPixmap::fromImage(frame)));
    Q_EMIT activeFrameRendered(frame);
}

} // namespace bb::cascades
