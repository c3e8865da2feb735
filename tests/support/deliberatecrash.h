#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Marks the child processes started while the object lives as ones the test crashes on
// purpose: where the sanitizers write their reports to files (log_path, as the test script
// sets it), a child's report goes to "deliberate-<name>.<pid>" beside the others, so that the
// script can tell an expected crash from a real fault. Without log_path nothing changes.
class DeliberateCrash
{
public:
    explicit DeliberateCrash(const QString& name);
    ~DeliberateCrash();
    DeliberateCrash(const DeliberateCrash&) = delete;
    DeliberateCrash& operator=(const DeliberateCrash&) = delete;

private:
    QList<QPair<QByteArray, QByteArray>> m_previous; // variable, value before
};
