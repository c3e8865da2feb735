// Calls theApp() in a process whose application object is not a TheApp.
#include "theapp.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    theApp();
    return 0;
}
