// The system log reader of our platform: prints the application's own log, logs/log in the
// sandbox, which the launcher keeps. It runs with the application's current directory.
#include <QFile>
#include <QTextStream>

int main()
{
    QFile log(QStringLiteral("logs/log"));
    if (!log.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "slog2info: cannot read " << log.fileName() << ": " << log.errorString() << '\n';
        return 1;
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 1;
    // Copied in pieces: the log may be large and still growing while it is read.
    while (!log.atEnd()) {
        const QByteArray chunk = log.read(64 * 1024);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return 1;
    }
    return out.flush() ? 0 : 1;
}
