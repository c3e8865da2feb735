/*
 * Ties the application object to its settings store and finds the running instance again, checked
 * by type.
 */
#include "theapp.h"

#include <QDir>

TheApp::TheApp(int& argc, char** argv, Settings* settings)
    : bb::cascades::Application(argc, argv)
    , m_settings(settings)
{
}

QString TheApp::logFilePath()
{
    // Worked out at each call, so it follows the current directory.
    return QDir::currentPath() + QLatin1String("/logs/log");
}

TheApp* theApp()
{
    TheApp* app = qobject_cast<TheApp*>(bb::cascades::Application::instance());
    if (!app)
        qFatal("%s: Bad application instance.", Q_FUNC_INFO);
    return app;
}
