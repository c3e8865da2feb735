#include "deliberatecrash.h"

#include <QFile>

namespace {
const char* const OptionVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
const QByteArray LogPath = "log_path=";

// The options text with its last log_path renamed for the crash `name`; unchanged without one.
QByteArray renamedLogPath(const QByteArray& options, const QString& name)
{
    // Options are separated by colons (or blanks); the last log_path is the one that holds.
    qsizetype start = -1;
    for (qsizetype at = options.indexOf(LogPath); at >= 0; at = options.indexOf(LogPath, at + 1)) {
        if (at == 0 || options.at(at - 1) == ':' || options.at(at - 1) == ' ')
            start = at + LogPath.size();
    }
    if (start < 0)
        return options;
    qsizetype end = start;
    while (end < options.size() && options.at(end) != ':' && options.at(end) != ' ')
        ++end;
    const QByteArray path = options.mid(start, end - start);
    const qsizetype slash = path.lastIndexOf('/');
    // stdout and stderr are not files to rename.
    if (slash < 0)
        return options;
    const QByteArray renamed = path.left(slash + 1) + "deliberate-" + QFile::encodeName(name);
    return options.left(start) + renamed + options.mid(end);
}
} // namespace

DeliberateCrash::DeliberateCrash(const QString& name)
{
    for (const char* variable : OptionVariables) {
        if (!qEnvironmentVariableIsSet(variable))
            continue;
        const QByteArray value = qgetenv(variable);
        const QByteArray renamed = renamedLogPath(value, name);
        if (renamed == value)
            continue;
        m_previous.append({QByteArray(variable), value});
        qputenv(variable, renamed);
    }
}

DeliberateCrash::~DeliberateCrash()
{
    for (const auto& [variable, value] : std::as_const(m_previous))
        qputenv(variable.constData(), value);
}
