#pragma once

namespace bb::cascades {

// Makes SIGTERM, SIGINT and SIGHUP (a logout, a shell closing the app, Ctrl-C) end the
// application's event loop as a normal quit does, so that the scene is torn down and saves
// what it keeps. Call once the application object exists.
void quitOnTerminationSignals();

} // namespace bb::cascades
