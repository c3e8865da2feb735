#pragma once

#include <QProcess>

#include <functional>

// A process a test starts that ends with the test, however the test ends: the kernel kills it
// when the test process dies (a failed check, a ctest time-out's kill, SIGKILL), and it leads a
// process group of its own, which this object kills whole as it goes, with whatever the process
// started in turn.
class BoundProcess : public QProcess
{
    Q_OBJECT
public:
    explicit BoundProcess(QObject* parent = nullptr);
    ~BoundProcess() override;

    // Also run in the child, after the binding and before the program starts.
    void setChildSetup(const std::function<void()>& setup);
    // SIGKILL to the process and everything left in its group; waits for the process.
    void killGroup();

private:
    qint64 m_group = 0;
};
