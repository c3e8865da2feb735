#include "quitsignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace bb::cascades {

namespace {

constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write(2): it hands the signal's number to the event loop through
// this pipe, and the loop does the rest.
int s_pipe[2] = {-1, -1};

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const char number = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &number, 1);
    errno = savedErrno;
}

} // namespace

void quitOnTerminationSignals()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || s_pipe[0] >= 0)
        return;
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("bb::cascades: termination signals keep their default action: no pipe");
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char number = 0;
        while (::read(s_pipe[0], &number, 1) == 1)
            qDebug() << "bb::cascades: quitting on signal" << int(number);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = &onQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : QuitSignals) {
        struct sigaction previous = {};
        // A signal that the starting shell set to be ignored (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace bb::cascades
