#include "boundprocess.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// In the child between fork and exec: only calls that are safe there.
void bind(pid_t test)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test died before the line above took effect: nobody would kill this one.
    if (::getppid() != test)
        ::_exit(127);
}

} // namespace

BoundProcess::BoundProcess(QObject* parent) : QProcess(parent)
{
    setChildSetup({});
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

BoundProcess::~BoundProcess()
{
    killGroup();
}

void BoundProcess::setChildSetup(const std::function<void()>& setup)
{
    const pid_t test = ::getpid();
    setChildProcessModifier([test, setup] {
        bind(test);
        if (setup)
            setup();
    });
}

void BoundProcess::killGroup()
{
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(-1);
    }
}
