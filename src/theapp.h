#pragma once

#include <bb/cascades/Application>

class Settings;

// The application object. Holds the settings store so that any code in the process can
// reach it through theApp().
class TheApp : public bb::cascades::Application
{
    Q_OBJECT
public:
    TheApp(int& argc, char** argv, Settings* settings);

    Settings* settings() const { return m_settings; }

public Q_SLOTS:
    QString logFilePath();

private:
    Settings* m_settings; // not owned: start-up owns the store, which outlives us
};

// The running application object; ends the process when there is none of this class.
TheApp* theApp();
