// The reference for bench_startup: the plainest Qt Quick window, one Rectangle and a Text, on
// the same Qt and the same X server as the player. It writes the player's line at its first
// frame, so that both are timed the same way, and stays until SIGTERM ends it (status 0).
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>

#include <csignal>
#include <time.h>
#include <unistd.h>

namespace {

// As the player counts it: milliseconds since the kernel started this process.
qint64 msSinceProcessStart()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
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

const char Document[] =
    "import QtQuick\n"
    "Rectangle {\n"
    "    width: 540; height: 900; color: \"#f4f5f7\"\n"
    "    Text { anchors.centerIn: parent; text: \"A plain window\"; font.pixelSize: 20 }\n"
    "}\n";

void endOnSignal(int)
{
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    std::signal(SIGTERM, &endOnSignal);
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(Document, QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root)
        return 1;
    view.setContent(QUrl(), &component, root);
    view.setTitle(QStringLiteral("Plain window"));
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&view] {
            const bool software = view.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
            qDebug("bb::cascades::Application: first frame shown %lld ms after start (%s renderer)",
                   msSinceProcessStart(), software ? "software" : "OpenGL");
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    view.show();
    return app.exec();
}
