// Exports a generated play list through ApplicationUI and exits with 0 when the export returned
// true, 1 when it returned false and 2 when the probe could not set itself up.
//
//   playlist_export_probe <listname> <items> [--file-size-limit <bytes>] [--user <uid>]
//
// The limit and the user change take effect right before the export, after start-up.
#include "applicationui.h"
#include "settings.h"
#include "theapp.h"

#include <QStandardPaths>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QVariantList generatedList(int items)
{
    QVariantList list;
    const QString filler(80, QLatin1Char('x'));
    for (int i = 0; i < items; ++i) {
        QVariantMap item;
        item[QStringLiteral("path")] = QStringLiteral("/music/%1/%2.mp3").arg(i).arg(filler);
        list.append(item);
    }
    return list;
}

bool limitFileSize(rlim_t bytes)
{
    // Without this the kernel ends the process at the limit instead of failing the write.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool becomeUser(uid_t uid)
{
    return setgid(uid) == 0 && setuid(uid) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list.append(QString::fromLocal8Bit(argv[i]));
        return list;
    }();
    if (args.size() < 2)
        return 2;
    const QString listname = args.at(0);
    const int items = args.at(1).toInt();
    const qsizetype limitAt = args.indexOf(QStringLiteral("--file-size-limit"));
    const qsizetype userAt = args.indexOf(QStringLiteral("--user"));

    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    Settings settings(nullptr);
    int appArgc = 1;
    TheApp app(appArgc, argv, &settings);
    auto* ui = new ApplicationUI(&app);
    const QVariantList list = generatedList(items);

    if (limitAt >= 0 && (limitAt + 1 >= args.size() || !limitFileSize(args.at(limitAt + 1).toULongLong())))
        return 2;
    if (userAt >= 0 && (userAt + 1 >= args.size() || !becomeUser(args.at(userAt + 1).toUInt())))
        return 2;
    return ui->exportM3uFile(list, listname) ? 0 : 1;
}
