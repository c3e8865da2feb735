#pragma once

#include "settings.h"
#include "theapp.h"

#include <QStandardPaths>
#include <QTest>

// Runs a test class inside a real application object, as the program does: identity first,
// then the settings store (kept away from the user's real settings), then TheApp.
#define VINDREL_TEST_MAIN(TestObject)                                                                        \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QStandardPaths::setTestModeEnabled(true);                                                            \
        QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));                                 \
        QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));                       \
        QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));                                     \
        Settings settings(nullptr);                                                                          \
        TheApp app(argc, argv, &settings);                                                                   \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
