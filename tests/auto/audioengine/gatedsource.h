#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// A GStreamer source for "gated://" URLs, registered in the test process: it reads the local
// file named by the URL's path, but not a byte while its gate is shut, as a network share or
// a drive that is waking up keeps a reader waiting. The test opens the gate when it likes.
namespace GatedSource {

// Registers the source, once per process; true when it is there.
bool install();
// The URL under which the source reads the file at path.
QUrl url(const QString& path);
// Reads wait while the gate is shut; opening it lets every waiting and later read through.
void shut();
void open();
// How many gated sources have opened their file so far in a pipeline of this name (the
// outermost bin they are in), in the whole process.
int readersStartedIn(const QByteArray& pipeline);

} // namespace GatedSource
