/*
 * Runs dbus-daemon as a child process on a configuration generated in a temporary folder. Service
 * files are written first; start() then writes bus.conf, launches the daemon and reads the bus
 * address from its standard output. The files and the listening socket share that folder, and the
 * destructor stops the daemon before the folder is removed.
 */
#include "privatebus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

PrivateBus::PrivateBus() = default;

PrivateBus::~PrivateBus()
{
    stop();
}

// For the name org.test.A the file is services/org.test.A.service. Writing less than the whole
// text counts as failure.
bool PrivateBus::addActivatableService(const QString& name, const QString& exec)
{
    if (!m_dir.isValid() || !QDir().mkpath(servicesDir()))
        return false;
    QFile file(servicesDir() + QLatin1Char('/') + name + QStringLiteral(".service"));
    const QByteArray text = "[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n";
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString PrivateBus::servicesDir() const
{
    return m_dir.filePath(QStringLiteral("services"));
}

bool PrivateBus::start(const QString& serviceFolder)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // The folder of addActivatableService() is listed even if nothing was added; a second
    // servicedir appears only when serviceFolder is not empty.
    const QByteArray text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>session</type>\n"
                            "  <listen>unix:dir="
                            + m_dir.path().toUtf8()
                            + "</listen>\n"
                              "  <servicedir>"
                            + servicesDir().toUtf8()
                            + "</servicedir>\n"
                              "  <auth>EXTERNAL</auth>\n"
                            + (serviceFolder.isEmpty() ? QByteArray()
                                                       : "  <servicedir>" + serviceFolder.toUtf8() + "</servicedir>\n")
                            + "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        m_error = QStringLiteral("cannot write ") + config;
        return false;
    }
    // Closing flushes the text, so the daemon finds the whole configuration when it reads the
    // file.
    file.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
                           QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    // Its complaints (a root daemon cannot raise its file limit, say) matter only when it fails.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(30000)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // One deadline covers the whole wait: output may arrive in pieces, so each pass waits only for
    // the time left of the 30 seconds. The state check ends the loop once the daemon has exited,
    // since no further line can come then.
    const QDeadlineTimer deadline(30000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(int(deadline.remainingTime()));
    if (!m_daemon.canReadLine()) {
        m_error = QStringLiteral("dbus-daemon printed no address: ")
                  + QString::fromLocal8Bit(m_daemon.readAllStandardError());
        stop();
        return false;
    }
    // readLine() keeps the newline, which must not become part of the address.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return true;
}

// Asks the daemon to end and gives it 10 seconds before killing it. Does nothing when it is not
// running, so the destructor may follow an explicit stop(). The address keeps its last value.
void PrivateBus::stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

QString PrivateBus::deadAddress() const
{
    // A socket path in this object's own folder, under a name that this class gives to no file.
    return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("nobody-listens-here"));
}
