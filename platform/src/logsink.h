#pragma once

namespace bb::cascades {

// The platform's debug log: every message in Qt's usual format on standard error, written in
// blocks instead of one system call per line. A block goes out when it is full, with any
// warning or worse, whenever the main thread's event loop is about to wait, and at exit, so
// the log never lags behind an idle program. Safe to call from any thread.
void installLogSink();
// Writes what is pending and gives messages back to the handler that was there before.
void removeLogSink();

} // namespace bb::cascades
