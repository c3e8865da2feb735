#pragma once

namespace bb::cascades {

// The platform's debug log: every message in Qt's usual format on standard error, written in
// blocks instead of one system call per line. A block goes out when it is full, with any
// warning or worse (a fatal message among them), whenever the main thread's event loop is
// about to wait or is woken by a line from another thread, at exit, and on a fatal signal
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL), so the log never lags behind an idle program and
// a crash keeps the lines before it. Safe to call from any thread.
void installLogSink();
// Writes what is pending and gives messages back to the handler that was there before.
void removeLogSink();

} // namespace bb::cascades
