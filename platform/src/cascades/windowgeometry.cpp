#include "windowgeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVariant>
#include <QWindow>

namespace bb::cascades {

namespace {
// Smaller than this, a stored size is taken for a fault and the default is used.
constexpr int MinimumSide = 120;
// Moves and resizes come in bursts; the figures are written once the burst is over.
constexpr int SaveDelayMs = 1000;

// The settings file's name under the organisation's folder.
QString settingsName()
{
    return QCoreApplication::applicationName() + QStringLiteral("-window");
}

// The frame's margins as save() writes them; none when there are none or they make no sense.
QMargins storedFrame(const QVariant& value)
{
    const QVariantList list = value.toList();
    if (list.size() != 4)
        return QMargins();
    QMargins frame(list.at(0).toInt(), list.at(1).toInt(), list.at(2).toInt(), list.at(3).toInt());
    const bool sane = frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0 &&
                      frame.left() + frame.right() < MinimumSide &&
                      frame.top() + frame.bottom() < MinimumSide;
    return sane ? frame : QMargins();
}

QScreen* screenFor(const QRect& geometry)
{
    QScreen* screen = geometry.isValid() ? QGuiApplication::screenAt(geometry.center()) : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}
} // namespace

WindowGeometry::WindowGeometry(QWindow* window, const QSize& defaultSize)
    : QObject(window), m_window(window), m_defaultSize(defaultSize)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(SaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowGeometry::save);
    connect(window, &QWindow::xChanged, this, &WindowGeometry::remember);
    connect(window, &QWindow::yChanged, this, &WindowGeometry::remember);
    connect(window, &QWindow::widthChanged, this, &WindowGeometry::remember);
    connect(window, &QWindow::heightChanged, this, &WindowGeometry::remember);
    connect(window, &QWindow::windowStateChanged, this, &WindowGeometry::remember);
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible || m_shown)
            return;
        m_shown = true;
        QMetaObject::invokeMethod(this, &WindowGeometry::followFrame, Qt::QueuedConnection);
    });
    // A window manager frames the window some time after it is shown, and the frame's size
    // has no signal of its own: it is looked at whenever the window moves, resizes or is exposed.
    connect(window, &QWindow::xChanged, this, &WindowGeometry::followFrame);
    connect(window, &QWindow::yChanged, this, &WindowGeometry::followFrame);
    connect(window, &QWindow::widthChanged, this, &WindowGeometry::followFrame);
    connect(window, &QWindow::heightChanged, this, &WindowGeometry::followFrame);
    window->installEventFilter(this);
}

// Runs while the window is being torn down: touches only this object's own figures.
WindowGeometry::~WindowGeometry()
{
    if (m_saveTimer.isActive())
        save();
}

QRect WindowGeometry::fitted(const QRect& wanted, const QRect& available, const QMargins& frame)
{
    const QRect area = available.marginsRemoved(frame);
    QRect result(wanted.topLeft(), wanted.size().boundedTo(area.size()).expandedTo(QSize(1, 1)));
    result.moveLeft(qBound(area.left(), result.left(), area.left() + area.width() - result.width()));
    result.moveTop(qBound(area.top(), result.top(), area.top() + area.height() - result.height()));
    return result;
}

bool WindowGeometry::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        followFrame();
    return QObject::eventFilter(watched, event);
}

void WindowGeometry::restore()
{
    const QSettings settings(QSettings::UserScope, QCoreApplication::organizationName(), settingsName());
    const QRect stored = settings.value(QStringLiteral("geometry")).toRect();
    const bool maximized = settings.value(QStringLiteral("maximized"), false).toBool();
    // The frame is not known before the window is shown: the last start's stands in for it.
    const QMargins frame = storedFrame(settings.value(QStringLiteral("frame")));

    const bool usable = stored.width() >= MinimumSide && stored.height() >= MinimumSide;
    QScreen* screen = screenFor(usable ? stored : QRect());
    if (!screen) {
        m_window->resize(m_defaultSize);
        return;
    }
    const QRect available = screen->availableGeometry();
    QRect wanted = usable ? stored : QRect(QPoint(), m_defaultSize);
    if (!usable)
        wanted.moveCenter(available.center());
    m_window->setGeometry(fitted(wanted, available, frame));
    m_normal = m_window->geometry();
    m_maximized = maximized;
    if (maximized)
        m_window->setWindowStates(Qt::WindowMaximized);
}

void WindowGeometry::save() const
{
    if (!m_shown || !m_normal.isValid())
        return;
    QSettings settings(QSettings::UserScope, QCoreApplication::organizationName(), settingsName());
    settings.setValue(QStringLiteral("geometry"), m_normal);
    settings.setValue(QStringLiteral("maximized"), m_maximized);
    settings.setValue(QStringLiteral("frame"),
                      QVariantList{m_frame.left(), m_frame.top(), m_frame.right(), m_frame.bottom()});
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning("bb::cascades::Application: the window's size and place could not be kept");
}

void WindowGeometry::remember()
{
    const Qt::WindowStates states = m_window->windowStates();
    if (!(states & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        m_normal = m_window->geometry();
    // A minimised window comes back in the state it had before.
    if (!(states & Qt::WindowMinimized))
        m_maximized = states.testFlag(Qt::WindowMaximized);
    if (m_shown)
        m_saveTimer.start();
}

void WindowGeometry::followFrame()
{
    if (!m_shown)
        return;
    const QMargins frame = m_window->frameMargins();
    if (frame == m_frame && m_fitted)
        return;
    m_frame = frame;
    m_fitted = true;
    fitToScreen();
}

void WindowGeometry::fitToScreen()
{
    if (m_window->windowStates() != Qt::WindowNoState || !m_window->screen())
        return;
    const QRect available = m_window->screen()->availableGeometry();
    const QRect fit = fitted(m_window->geometry(), available, m_frame);
    if (fit != m_window->geometry())
        m_window->setGeometry(fit);
}

} // namespace bb::cascades
