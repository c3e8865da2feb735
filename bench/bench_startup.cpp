// A warm start of the player against a plain Qt Quick window (bench_plainwindow), both on one
// X server of the benchmark's own, same Qt: the time from exec to the first frame, the time to
// the window being mapped, and the memory once the player has its list of tracks shown and its
// current track paused (a folder of 40 tagged MP3s with covers, restored from the last run).
// Memory is summed over the program and every process below it (the player's tag reading
// helpers), as resident (RSS) and proportional (PSS, shared pages split between the processes
// that map them) set sizes from /proc/PID/smaps_rollup. Audacious is measured too where it is
// installed, and the player once more with OpenGL named in the environment (the renderer it
// used before it chose one by the display). Each program runs once to warm the caches, then
// the rounds alternate them; the figures are medians, the ratios against the plain window.
// Usage: bench_startup [--rounds N] [--tracks N] [--keep DIR] [--smoke]
#include "benchcommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

const QByteArray FirstFrameLine = "first frame shown ";

struct Figures
{
    double firstFrameMs = -1; // as the program's own line tells it
    double mappedMs = -1;     // from the benchmark's exec to the window being mapped
    qint64 rssKiB = -1;
    qint64 pssKiB = -1;
    QStringList helpers; // the processes below the program, by name
    bool settled = false;
};

// A program under test: how to start it and what to call it.
struct Subject
{
    QString name;
    QString program;
    QStringList warmUpArguments;
    QStringList arguments;
    QStringList environment; // NAME=VALUE added for this program
    QList<Figures> runs;
};

QString text(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes).trimmed();
}

// Starts a helper process that prints one line when ready (Xvfb's display, the bus's address)
// and gives that line; ends the process with the benchmark.
QString startAndReadLine(QProcess* process, const QString& program, const QStringList& arguments)
{
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(10000))
        return {};
    QElapsedTimer waited;
    waited.start();
    while (!process->canReadLine() && waited.elapsed() < 30000 && process->state() == QProcess::Running)
        process->waitForReadyRead(1000);
    return text(process->readLine());
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A private session bus: the player registers its media controls as it would on a desktop.
QString startBus(QProcess* daemon, const QString& dir)
{
    const QByteArray config = "<busconfig><type>session</type><listen>unix:dir=" + dir.toUtf8() +
                              "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "<allow own=\"*\"/></policy></busconfig>\n";
    const QString file = dir + QStringLiteral("/bus.conf");
    if (!writeFile(file, config))
        return {};
    return startAndReadLine(daemon, QStringLiteral("dbus-daemon"),
                            {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                             QStringLiteral("--config-file=") + file});
}

// A cover picture as a scanner or a shop leaves it: 1200 pixels square, a JPEG of some 100 KiB.
bool writeCover(const QString& path, int seed)
{
    QImage image(1200, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1200, 1200);
    gradient.setColorAt(0, QColor::fromHsv(seed * 47 % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 80));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i)
        painter.fillRect((i * 97 + seed * 13) % 1100, (i * 53) % 1100, 100, 100,
                         QColor::fromHsv(i * 9, 200, 200));
    painter.end();
    return image.save(path, "JPEG", 90);
}

// The player's state as a previous run leaves it (the old settings' form, which the player
// takes over into its list database at its first start): the folder chosen and listed, the
// second track current, 7 s into it, paused.
bool writePlayerSettings(const QString& configDir, const QString& music, const QStringList& tracks)
{
    QJsonArray rows;
    for (const QString& path : tracks)
        rows.append(QJsonArray{path, QFileInfo(path).fileName(), QString(), QString(), QString(), 0, 0});
    auto ini = [](const QByteArray& json) {
        return '"' + QByteArray(json).replace('\\', "\\\\").replace('"', "\\\"") + '"';
    };
    const QByteArray folders = QJsonDocument(QJsonArray{music}).toJson(QJsonDocument::Compact);
    const QByteArray list = QJsonDocument(rows).toJson(QJsonDocument::Compact);
    const QByteArray settings = "[player]\nfolders=" + ini(folders) + "\ntracks=" + ini(list) +
                                "\ncurrentIndex=1\ncurrentPath=" + ini(tracks.value(1).toUtf8()) +
                                "\nposition=7000\nvolume=0.5\n";
    return QDir().mkpath(configDir + QStringLiteral("/ZurivOruru")) &&
           writeFile(configDir + QStringLiteral("/ZurivOruru/Vindrel.conf"), settings);
}

// The program and every process below it, by walking /proc.
QList<qint64> processTree(qint64 root)
{
    QMultiHash<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!ok || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        children.insert(fields.value(1).toLongLong(), pid);
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree.append(children.values(tree.at(i)));
    return tree;
}

qint64 rollupKiB(const QByteArray& rollup, const QByteArray& field)
{
    const QRegularExpression pattern(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QString::fromLatin1(field)),
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(rollup));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

void measureMemory(qint64 root, Figures* figures)
{
    figures->rssKiB = 0;
    figures->pssKiB = 0;
    figures->helpers.clear();
    const QList<qint64> tree = processTree(root);
    for (qint64 pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = rollup.readAll();
        figures->rssKiB += rollupKiB(bytes, "Rss");
        figures->pssKiB += rollupKiB(bytes, "Pss");
        if (pid != root) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            comm.open(QIODevice::ReadOnly);
            figures->helpers.append(text(comm.readAll()));
        }
    }
}

// Watches the X server for a window of the given process being mapped.
class MapWatch
{
public:
    explicit MapWatch(const QByteArray& display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        const QByteArray name = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        m_pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    int error() const { return xcb_connection_has_error(m_connection); }
    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_pidAtom != XCB_ATOM_NONE; }

    // True once a window of pid has been mapped since the last call.
    bool mapped(qint64 pid)
    {
        bool found = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == int(XCB_MAP_NOTIFY))
                found = found || windowPid(reinterpret_cast<xcb_map_notify_event_t*>(event)->window) == pid;
            free(event);
        }
        return found;
    }

private:
    qint64 windowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

struct Setup
{
    QString sandbox;
    QString logFile;
    QProcessEnvironment environment;
    QByteArray display;
};

// Runs the program until its memory has settled (no change of more than 1 % over 3 s, at
// least 3 s after its first frame), takes the figures and ends it with SIGTERM.
Figures runOnce(const Setup& setup, const Subject& subject, const QStringList& arguments)
{
    const QString& program = subject.program;
    Figures figures;
    MapWatch watch(setup.display);
    QProcess process;
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QProcessEnvironment environment = setup.environment;
    for (const QString& pair : subject.environment)
        environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(setup.sandbox);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QFile log(setup.logFile);
    log.open(QIODevice::Append);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!watch.isValid()) {
        std::fprintf(stderr, "bench_startup: cannot watch the X server %s (%d)\n", setup.display.constData(),
                     watch.error());
        return figures;
    }
    if (!process.waitForStarted(30000)) {
        std::fprintf(stderr, "bench_startup: %s did not start\n", qPrintable(subject.name));
        return figures;
    }
    const qint64 pid = process.processId();
    QList<qint64> samples;
    qint64 shownAt = -1;
    qint64 nextSample = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::readyRead, &loop, [&] {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            log.write(line);
            const qsizetype at = line.indexOf(FirstFrameLine);
            if (at >= 0 && figures.firstFrameMs < 0)
                figures.firstFrameMs = line.mid(at + FirstFrameLine.size()).split(' ').value(0).toDouble();
        }
    });
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (figures.mappedMs < 0 && watch.mapped(pid))
            figures.mappedMs = clock.nsecsElapsed() / 1e6;
        // Programs without the line (Audacious) are taken as shown once mapped.
        const bool shown = figures.firstFrameMs >= 0 || (figures.mappedMs >= 0 && clock.elapsed() > 10000);
        if (shown && shownAt < 0) {
            shownAt = clock.elapsed();
            nextSample = shownAt + 3000;
        }
        if (clock.elapsed() > 120000)
            loop.quit();
        if (shownAt < 0 || clock.elapsed() < nextSample)
            return;
        nextSample = clock.elapsed() + 500;
        measureMemory(pid, &figures);
        samples.append(figures.rssKiB);
        if (samples.size() >= 7) {
            const QList<qint64> last = samples.mid(samples.size() - 7);
            const auto [low, high] = std::minmax_element(last.cbegin(), last.cend());
            figures.settled = *high - *low <= *high / 100;
        }
        if (figures.settled)
            loop.quit();
    });
    tick.start();
    loop.exec();
    if (figures.firstFrameMs < 0)
        std::fprintf(stderr, "bench_startup: %s showed no first frame (%s after %lld ms)\n",
                     qPrintable(subject.name), process.state() == QProcess::Running ? "running" : "ended",
                     qlonglong(clock.elapsed()));
    if (process.state() == QProcess::Running)
        measureMemory(pid, &figures);
    else
        figures.rssKiB = figures.pssKiB = -1;
    process.terminate();
    if (!process.waitForFinished(30000)) {
        // A quit that hangs is a fault of its own: said, and the figures still count.
        std::fprintf(stderr, "bench_startup: %s did not end within 30 s of SIGTERM; killed\n",
                     qPrintable(subject.name));
        process.kill();
        process.waitForFinished(30000);
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_startup: %s ended with status %d after SIGTERM\n",
                     qPrintable(subject.name), process.exitCode());
    }
    log.write(process.readAll());
    return figures;
}

double medianOf(const QList<Figures>& runs, double Figures::*field)
{
    QList<double> values;
    for (const Figures& run : runs)
        values.append(run.*field);
    return bench::median(values);
}

double medianMiB(const QList<Figures>& runs, qint64 Figures::*field)
{
    QList<double> values;
    for (const Figures& run : runs)
        values.append((run.*field) / 1024.0);
    return bench::median(values);
}

void printSubject(const Subject& subject, const Subject& reference)
{
    const double frame = medianOf(subject.runs, &Figures::firstFrameMs);
    const double mapped = medianOf(subject.runs, &Figures::mappedMs);
    const double rss = medianMiB(subject.runs, &Figures::rssKiB);
    const double pss = medianMiB(subject.runs, &Figures::pssKiB);
    std::printf(
        "%-14s first frame %6.0f ms (%.2fx)   mapped %6.0f ms (%.2fx)   RSS %6.1f MiB   PSS %6.1f MiB\n",
        qPrintable(subject.name), frame, frame / medianOf(reference.runs, &Figures::firstFrameMs), mapped,
        mapped / medianOf(reference.runs, &Figures::mappedMs), rss, pss);
    const QStringList helpers = subject.runs.isEmpty() ? QStringList() : subject.runs.constLast().helpers;
    std::printf("%-14s   each run:", "");
    for (const Figures& run : subject.runs)
        std::printf("  %.0f ms/%.1f MiB%s", run.firstFrameMs, run.rssKiB / 1024.0,
                    run.settled ? "" : " (unsettled)");
    std::printf("\n%-14s   processes below it at the end: %lld%s%s\n", "", qlonglong(helpers.size()),
                helpers.isEmpty() ? "" : ": ", qPrintable(helpers.join(QStringLiteral(", "))));
}

bool measured(const Subject& subject)
{
    for (const Figures& run : subject.runs) {
        if (run.firstFrameMs <= 0 || run.mappedMs <= 0 || run.rssKiB <= 0 || run.pssKiB <= 0)
            return false;
    }
    return !subject.runs.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = bench::smokeRun(argc, argv);
    const int rounds = smoke ? 1 : bench::intOption(argc, argv, "--rounds", 3);
    const int trackCount = smoke ? 4 : bench::intOption(argc, argv, "--tracks", 40);
    QTemporaryDir temporary;
    const QString keep = bench::stringOption(argc, argv, "--keep", QString());
    const QString work = keep.isEmpty() ? temporary.path() : keep;

    const QString music = work + QStringLiteral("/music");
    const QStringList tracks = bench::makeLameTaggedTree(music, trackCount);
    QSet<QString> albums;
    for (const QString& track : tracks)
        albums.insert(QFileInfo(track).path());
    for (const QString& album : std::as_const(albums)) {
        const QString cover = album + QStringLiteral("/cover.jpg");
        if (!QFile::exists(cover) && !writeCover(cover, int(albums.size())))
            return std::fprintf(stderr, "bench_startup: could not write %s\n", qPrintable(cover)), 1;
    }
    if (tracks.size() != trackCount)
        return std::fprintf(stderr, "bench_startup: could not make the tracks under %s\n", qPrintable(music)),
               1;

    Setup setup;
    setup.sandbox = work + QStringLiteral("/sandbox");
    setup.logFile = work + QStringLiteral("/runs.log");
    const QString home = work + QStringLiteral("/home");
    for (const QString& dir :
         {QStringLiteral("/app"), QStringLiteral("/logs"), QStringLiteral("/tmp"), QStringLiteral("/data")})
        QDir().mkpath(setup.sandbox + dir);
    QFile::link(QFileInfo(QStringLiteral(VINDREL_EXECUTABLE)).path(),
                setup.sandbox + QStringLiteral("/app/native"));
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!QFile::exists(setup.sandbox + QStringLiteral("/data/library.db")) &&
        !writePlayerSettings(home + QStringLiteral("/.config"), music, tracks))
        return std::fprintf(stderr, "bench_startup: could not write the settings\n"), 1;

    QProcess xvfb;
    const QString displayNumber =
        startAndReadLine(&xvfb, QStringLiteral("Xvfb"),
                         {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (displayNumber.isEmpty())
        return std::fprintf(stderr, "bench_startup: no X server started (Xvfb)\n"), 1;
    setup.display = ':' + displayNumber.toLatin1();
    QProcess bus;
    const QString busAddress = startBus(&bus, home + QStringLiteral("/runtime"));
    if (busAddress.isEmpty())
        return std::fprintf(stderr, "bench_startup: no session bus started (dbus-daemon)\n"), 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(setup.display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    env.insert(QStringLiteral("VINDREL_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    setup.environment = env;

    QList<Subject> subjects;
    // The plain window as Qt Quick starts by default (OpenGL, here drawn by Mesa's llvmpipe where
    // the X server has no direct rendering), and with Qt Quick's software renderer.
    subjects.append(
        {QStringLiteral("plain window"), QStringLiteral(PLAIN_WINDOW_EXECUTABLE), {}, {}, {}, {}});
    subjects.append({QStringLiteral("plain software"),
                     QStringLiteral(PLAIN_WINDOW_EXECUTABLE),
                     {},
                     {},
                     {QStringLiteral("QT_QUICK_BACKEND=software")},
                     {}});
    subjects.append({QStringLiteral("Vindrel"), QStringLiteral(VINDREL_EXECUTABLE), {}, {}, {}, {}});
    // The player as it drew before it chose its renderer by the display: what that choice saves.
    if (!smoke)
        subjects.append({QStringLiteral("Vindrel OpenGL"),
                         QStringLiteral(VINDREL_EXECUTABLE),
                         {},
                         {},
                         {QStringLiteral("QSG_RHI_BACKEND=opengl")},
                         {}});
    const QString audacious = QStandardPaths::findExecutable(QStringLiteral("audacious"));
    if (!audacious.isEmpty())
        subjects.append({QStringLiteral("Audacious"), audacious, {QStringLiteral("-e"), music}, {}, {}, {}});

    std::printf("Start-up: %d tracks in %lld folders with covers, X server %s, load %.2f, %d round(s)\n",
                trackCount, qlonglong(albums.size()), setup.display.constData(), bench::loadAverage(),
                rounds);
    if (audacious.isEmpty())
        std::printf("Audacious: absent (not installed), not measured\n");
    for (const Subject& subject : std::as_const(subjects))
        runOnce(setup, subject, subject.warmUpArguments); // the caches warm, the player's list kept
    for (int round = 0; round < rounds; ++round) {
        for (Subject& subject : subjects)
            subject.runs.append(runOnce(setup, subject, subject.arguments));
    }
    for (const Subject& subject : std::as_const(subjects))
        printSubject(subject, subjects.constFirst());
    const Subject& player = subjects.at(2);
    const double playerRss = medianMiB(player.runs, &Figures::rssKiB);
    std::printf("Goal: RSS under 120 MiB: %.1f MiB, %s\n", playerRss, playerRss < 120 ? "met" : "NOT met");
    if (subjects.constLast().name == QLatin1String("Audacious")) {
        const double ratio = medianOf(player.runs, &Figures::firstFrameMs) /
                             medianOf(subjects.constLast().runs, &Figures::mappedMs);
        std::printf("Goal: first frame within 1.5x of Audacious's mapped window: %.2fx, %s\n", ratio,
                    ratio <= 1.5 ? "met" : "NOT met");
    }
    std::printf("The programs' log: %s\n",
                keep.isEmpty() ? "(removed; --keep DIR keeps it)" : qPrintable(setup.logFile));
    fflush(stdout);
    // Ended with SIGTERM, so that the X server removes its socket.
    for (QProcess* server : {&bus, &xvfb}) {
        server->terminate();
        server->waitForFinished(10000);
    }
    for (const Subject& subject : std::as_const(subjects)) {
        if (!subject.name.startsWith(QLatin1String("Audacious")) && !measured(subject)) {
            std::fprintf(stderr, "bench_startup: %s was not measured\n", qPrintable(subject.name));
            return 1;
        }
    }
    return 0;
}
