#pragma once

namespace bb::cascades {

// The platform's debug log: every message in Qt's usual format on standard error, written in
// blocks instead of one system call per line. A block goes out when it is full, with any
// warning or worse (a fatal message among them), whenever the main thread's event loop is
// about to wait with lines of its own pending, shortly (25 ms) after a line from another thread
// (the main thread is woken for it), at exit, and on a fatal signal (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL), so the log never lags behind an idle program and a crash keeps the lines
// before it. Safe to call from any thread.
void installLogSink();
// Writes what is pending and gives messages back to the handler that was there before.
void removeLogSink();

// When standard error is a file (the launcher's logs/log), the file is kept under this many
// bytes: once a block takes it past the limit, it becomes NAME.1 (replacing an older one) and
// the log goes on in a new, empty NAME, so a long run cannot fill the disk with its log.
constexpr long long DefaultLogFileLimit = 16LL * 1024 * 1024;
void setLogFileLimit(long long bytes);

} // namespace bb::cascades
