/*
 * Walks the list's rows in slices driven by a timer, hands the next local file of unknown loudness
 * to the analyser on a worker thread, stores what comes back and walks on. m_busy keeps this to
 * one file at a time. The walk, the model and the database are used from the scanner's own thread;
 * the worker calls the analyser and sends its result back as a queued call. The questions about
 * gain are answered from the cached folder entries, after a check that the file still has the size
 * and times recorded there.
 */
#include "player/loudnessscanner.h"

#include "player/tracklistmodel.h"

#include <QDebug>
#include <QFile>
#include <QLoggingCategory>
#include <QTimer>

#include <cmath>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcLoudness, "vindrel.loudness")

// A file's size, modification time (ms) and change time (ns), as the tag cache keys them;
// false when it is not a regular file that can be looked at.
bool fileStamp(const QString& path, qint64* size, qint64* mtime, qint64* ctime)
{
    struct stat info;
    // stat() follows symbolic links, so a link to a regular file passes. The outputs are left
    // untouched on failure.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *size = qint64(info.st_size);
    *mtime = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    *ctime = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return true;
}

// Rows with any other kind of path, such as a URL, are neither measured nor counted.
bool isLocal(const QString& path)
{
    return path.startsWith(QLatin1Char('/'));
}

bool unchanged(const QString& path, const LibraryDatabase::Cached& cached)
{
    // Entries without a valid size or change time are turned down before the disk is touched. The
    // change time is compared as well because it moves even when a rewritten file is given its old
    // modification time back.
    qint64 size = -1, mtime = 0, ctime = -1;
    return cached.size >= 0 && cached.ctime >= 0 && fileStamp(path, &size, &mtime, &ctime) &&
           size == cached.size && mtime == cached.mtime && ctime == cached.ctime;
}

} // namespace

LoudnessScanner::LoudnessScanner(QObject* parent, QThread::Priority priority)
    : QObject(parent), m_walkTimer(new QTimer(this)), m_progressTimer(new QTimer(this))
{
    m_progressTimer->setSingleShot(true);
    m_progressTimer->setInterval(ProgressMilliseconds);
    connect(m_progressTimer, &QTimer::timeout, this, &LoudnessScanner::countProgress);
    // Starting a running single-shot timer begins its delay anew, so a burst of model changes
    // leads to one walk.
    m_walkTimer->setSingleShot(true);
    connect(m_walkTimer, &QTimer::timeout, this, &LoudnessScanner::walkStep);
    // It has no parent, since an object with a parent cannot be moved to another thread.
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The lowest priority there is (SCHED_IDLE), and the nicest: the decoding threads that
    // GStreamer starts from this one inherit both, so the measuring takes only what is idle.
    if (priority == QThread::IdlePriority)
        QMetaObject::invokeMethod(m_worker, []() { ::setpriority(PRIO_PROCESS, ::syscall(SYS_gettid), 19); });
    m_thread.setObjectName(QStringLiteral("loudness"));
    // The call queued for the worker above runs once the thread's event loop starts, so before the
    // first analysis.
    m_thread.start(priority);
}

LoudnessScanner::~LoudnessScanner()
{
    // The order matters: quit() takes effect only when the analysis returns to the event loop, and
    // cancel() makes it return, even from a pause. The wait keeps this object alive while the
    // worker's lambda still uses it.
    m_analyser.cancel();
    m_thread.quit();
    m_thread.wait();
}

TrackListModel* LoudnessScanner::model() const
{
    return m_model;
}

void LoudnessScanner::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        // New rows, or labels that came in (their tags are cached now): look again, a little later.
        const auto later = [this]() { restart(1000); };
        connect(m_model, &QAbstractItemModel::rowsInserted, this, later);
        connect(m_model, &QAbstractItemModel::modelReset, this, later);
        // Without the check on the roles, each setLoudness() that reports a change would send the
        // walk back to the first row. An empty list of roles means that anything may have changed,
        // so it does restart the walk.
        connect(m_model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    // What this scanner told the list itself is nothing new.
                    if (roles != QList<int>{TrackListModel::LoudnessRole})
                        restart(1000);
                });
        connect(m_model, &TrackListModel::loaded, this, later);
    }
    Q_EMIT modelChanged();
    restart(0);
}

QObject* LoudnessScanner::engine() const
{
    return m_engine;
}

void LoudnessScanner::setEngine(QObject* engine)
{
    if (m_engine == engine)
        return;
    // The old engine is told to let go first, so that it does not keep a pointer to this scanner.
    if (m_engine)
        m_engine->setProperty("loudnessSource", QVariant::fromValue<QObject*>(nullptr));
    m_engine = engine;
    if (m_engine)
        m_engine->setProperty("loudnessSource", QVariant::fromValue<QObject*>(this));
    Q_EMIT engineChanged();
}

bool LoudnessScanner::paused() const
{
    return m_paused;
}

void LoudnessScanner::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    // A file in progress is held where it is, not given up, and m_busy stays true. After resuming,
    // restart() then just resets the row, and onAnalysed() sets the walk going again.
    m_analyser.setPaused(paused);
    if (paused)
        setMeasuring(false);
    Q_EMIT pausedChanged();
    if (!paused)
        restart(0);
}

bool LoudnessScanner::busy() const
{
    return m_busy;
}

bool LoudnessScanner::measuring() const
{
    return m_measuring;
}

int LoudnessScanner::knownCount() const
{
    return m_knownCount;
}

int LoudnessScanner::trackCount() const
{
    return m_trackCount;
}

void LoudnessScanner::setMeasuring(bool measuring)
{
    // Called with true for each file, so the counts are refreshed even when the state itself stays
    // the same.
    if (measuring)
        countProgress();
    if (m_measuring == measuring)
        return;
    m_measuring = measuring;
    Q_EMIT measuringChanged();
}

// One pass over the list's rows: only while measuring, at most every ProgressMilliseconds.
void LoudnessScanner::countProgress()
{
    int known = 0;
    int tracks = 0;
    const int count = m_model ? m_model->count() : 0;
    for (int row = 0; row < count; ++row) {
        // With ten rows, two of them streams, three measured and one tagged, this comes to 4 known
        // of 8.
        if (!isLocal(m_model->pathAt(row)))
            continue;
        ++tracks;
        if (m_model->data(m_model->index(row), TrackListModel::LoudnessRole).toInt() !=
            LibraryDatabase::Loudness::Unknown)
            ++known;
    }
    if (known == m_knownCount && tracks == m_trackCount)
        return;
    m_knownCount = known;
    m_trackCount = tracks;
    Q_EMIT progressChanged();
}

// Null without a model or while its list is not open, so callers check the result each time they
// ask.
LibraryDatabase* LoudnessScanner::database() const
{
    return m_model && m_model->isOpen() ? m_model->database() : nullptr;
}

// The walk starts over from the first row: rows already known are passed over quickly.
void LoudnessScanner::restart(int delay_ms)
{
    // This is reset even while busy or paused: the walk then starts from the top when onAnalysed()
    // or setPaused() starts the timer. Clearing the folder makes the next step read the cache
    // afresh.
    m_walkRow = 0;
    m_missing = false;
    m_folder.clear();
    if (!m_busy && !m_paused)
        m_walkTimer->start(delay_ms);
}

void LoudnessScanner::walkStep()
{
    LibraryDatabase* db = database();
    if (m_busy || m_paused || !db)
        return;
    const int count = m_model->count();
    // A slice keeps the event loop responsive: 1200 rows with nothing to measure take three turns,
    // of 500, 500 and 200 rows.
    for (int end = qMin(count, m_walkRow + WalkStep); m_walkRow < end; ++m_walkRow) {
        const QString path = m_model->pathAt(m_walkRow);
        if (!isLocal(path))
            continue;
        const QString folder = LibraryDatabase::folderOf(path);
        // The cache is read once for a run of rows from the same folder, not once for each row.
        if (folder != m_folder) {
            m_folder = folder;
            m_cached = db->cachedFolder(folder);
        }
        const auto it = m_cached.constFind(LibraryDatabase::nameOf(path));
        if (it == m_cached.cend() || it->ctime < 0) {
            m_missing = true;
            continue;
        }
        if (it->loudness.state != LibraryDatabase::Loudness::Unknown) {
            m_model->setLoudness(m_walkRow, it->loudness.state);
            continue;
        }
        if (!unchanged(path, *it)) {
            // Its tags are read again first (at the next reload); then it is measured.
            m_missing = true;
            continue;
        }
        // These go back to storeLoudness() with the result, so that it is tied to the file as it
        // was when the measuring began.
        m_size = it->size;
        m_mtime = it->mtime;
        m_ctime = it->ctime;
        // Moved on before returning, as the loop's own increment is skipped; otherwise the walk
        // would come back to this row after the analysis.
        ++m_walkRow;
        analyse(path);
        return;
    }
    if (m_walkRow < count) {
        m_walkTimer->start(0);
        return;
    }
    setMeasuring(false);
    Q_EMIT finished();
    // Without rows to look at again the timer stays off, and a change in the model or the end of a
    // pause starts the next walk.
    if (m_missing) {
        m_walkRow = 0;
        m_missing = false;
        m_folder.clear();
        m_walkTimer->start(RetryMilliseconds);
    }
}

void LoudnessScanner::analyse(const QString& path)
{
    m_current = path;
    // Set before the signal and before the worker gets the file, so that a walk step or restart in
    // between does not begin a second analysis.
    m_busy = true;
    Q_EMIT busyChanged();
    setMeasuring(true);
    QMetaObject::invokeMethod(m_worker, [this, path]() {
        const LoudnessAnalyser::Result result = m_analyser.analyse(path);
        QMetaObject::invokeMethod(
            this, [this, path, result]() { onAnalysed(path, result); }, Qt::QueuedConnection);
    });
}

void LoudnessScanner::onAnalysed(const QString& path, const LoudnessAnalyser::Result& result)
{
    m_busy = false;
    m_current.clear();
    Q_EMIT busyChanged();
    // Asked for again here, since the list may have been closed while the file was decoded. The
    // result is then dropped.
    LibraryDatabase* db = database();
    if (result.status != LoudnessAnalyser::Result::Cancelled && db) {
        LibraryDatabase::Loudness loudness;
        switch (result.status) {
        case LoudnessAnalyser::Result::Measured:
            loudness.state = LibraryDatabase::Loudness::Measured;
            loudness.loudness = result.loudness;
            loudness.peak = result.peak;
            loudness.seconds = result.seconds;
            qCDebug(lcLoudness) << path << "measured at" << result.loudness << "LUFS, peak" << result.peak;
            break;
        case LoudnessAnalyser::Result::Tagged:
            loudness.state = LibraryDatabase::Loudness::Tagged;
            break;
        default:
            // A failure is stored like a result, so later walks pass over the file instead of
            // decoding it again.
            loudness.state = LibraryDatabase::Loudness::Failed;
            qCInfo(lcLoudness) << "cannot measure the loudness of" << path << ":" << result.error;
            break;
        }
        // Not kept where the file changed meanwhile: its tags are read again, and then it is measured.
        if (db->storeLoudness(path, m_size, m_mtime, m_ctime, loudness)) {
            // m_cached still holds this folder as it was before the result, so the next step has
            // to read it again.
            if (LibraryDatabase::folderOf(path) == m_folder)
                m_folder.clear();
            if (m_model) {
                // The row is looked up by path because rows may have moved during the analysis.
                m_model->setLoudness(m_model->indexOfPath(path), loudness.state);
                // Decoded to its end: its length is known exactly, which a tag reader may only guess.
                if (loudness.state == LibraryDatabase::Loudness::Measured)
                    m_model->learnDuration(path, qRound64(loudness.seconds * 1000));
            }
            Q_EMIT analysed(path);
            // A running timer is left alone: files finishing every 200 ms would otherwise push its
            // 500 ms back each time, and it would not fire until they stopped.
            if (!m_progressTimer->isActive())
                m_progressTimer->start();
        }
    }
    // The walk goes on whatever the outcome was. While paused, setPaused(false) starts it instead.
    if (!m_paused)
        m_walkTimer->start(0);
}

LibraryDatabase::Loudness LoudnessScanner::loudnessOfPath(const QString& path) const
{
    LibraryDatabase* db = database();
    if (!db || !isLocal(path))
        return LibraryDatabase::Loudness();
    const LibraryDatabase::Cached cached =
        db->cachedFolder(LibraryDatabase::folderOf(path)).value(LibraryDatabase::nameOf(path));
    // The file is looked at on disk with each call, so a change shows here even before its tags
    // are read again.
    return unchanged(path, cached) ? cached.loudness : LibraryDatabase::Loudness();
}

// Whether every row of the list in this folder has its loudness (or its lack of one) known.
bool LoudnessScanner::folderKnown(const QString& folder,
                                  const QHash<QString, LibraryDatabase::Cached>& cached) const
{
    // For "/m/a" the row "/m/a/1.flac" counts, but "/m/ab/1.flac" and "/m/a/cd2/1.flac" do not.
    // The model must be set, which loudnessOf() makes sure of through database().
    const QString prefix = folder + QLatin1Char('/');
    for (int row = 0, count = m_model->count(); row < count; ++row) {
        const QString path = m_model->pathAt(row);
        if (!path.startsWith(prefix) || path.indexOf(QLatin1Char('/'), prefix.size()) >= 0)
            continue;
        const auto it = cached.constFind(path.mid(prefix.size()));
        if (it == cached.cend() || it->loudness.state == LibraryDatabase::Loudness::Unknown)
            return false;
    }
    return true;
}

QVariantMap LoudnessScanner::loudnessOf(const QUrl& source) const
{
    QVariantMap result;
    LibraryDatabase* db = database();
    if (!db || !source.isLocalFile())
        return result;
    const QString path = source.toLocalFile();
    const QHash<QString, LibraryDatabase::Cached> folder = db->cachedFolder(LibraryDatabase::folderOf(path));
    const LibraryDatabase::Cached own = folder.value(LibraryDatabase::nameOf(path));
    if (own.loudness.state != LibraryDatabase::Loudness::Measured || !unchanged(path, own))
        return result;
    // A track at -10 LUFS gets -18 - (-10) = -8 dB.
    result.insert(QStringLiteral("trackGain"), LoudnessAnalyser::gainOf(own.loudness.loudness));
    result.insert(QStringLiteral("trackPeak"), own.loudness.peak);
    // The album: every track of the folder in the list measured (or known to need none); its
    // loudness is the tracks' mean power, each weighted by its length.
    if (!folderKnown(LibraryDatabase::folderOf(path), folder))
        return result;
    double energy = 0, seconds = 0, peak = 0;
    for (const LibraryDatabase::Cached& cached : folder) {
        if (cached.loudness.state == LibraryDatabase::Loudness::Unknown)
            continue;
        // Tagged and failed files carry no measured values, so they are left out of the mean
        // without holding the album gain back.
        if (cached.loudness.state != LibraryDatabase::Loudness::Measured)
            continue;
        // Decibels cannot be averaged directly, so they are turned into power first. For 100 s at
        // -10 LUFS and 300 s at -20 LUFS the energy is 100 * 0.1 + 300 * 0.01 = 13. Over 400 s
        // that is 0.0325, or about -14.9 LUFS, and the album gain is about -3.1 dB.
        energy += cached.loudness.seconds * std::pow(10.0, cached.loudness.loudness / 10.0);
        seconds += cached.loudness.seconds;
        peak = qMax(peak, cached.loudness.peak);
    }
    // Guards the division and the logarithm, neither of which has a usable result for zero.
    if (seconds > 0 && energy > 0) {
        result.insert(QStringLiteral("albumGain"),
                      LoudnessAnalyser::gainOf(10.0 * std::log10(energy / seconds)));
        result.insert(QStringLiteral("albumPeak"), peak);
    }
    return result;
}

QVariantMap LoudnessScanner::loudnessDetails(const QString& path) const
{
    const LibraryDatabase::Loudness loudness = loudnessOfPath(path);
    switch (loudness.state) {
    case LibraryDatabase::Loudness::Measured:
        // The linear peak is given in decibels here: 1.0 becomes 0 and 0.5 about -6. A peak of 0
        // has no logarithm, so -120 stands in for it.
        return {{QStringLiteral("state"), QStringLiteral("measured")},
                {QStringLiteral("loudness"), loudness.loudness},
                {QStringLiteral("peak"), loudness.peak > 0 ? 20 * std::log10(loudness.peak) : -120.0}};
    case LibraryDatabase::Loudness::Tagged:
        return {{QStringLiteral("state"), QStringLiteral("tagged")}};
    case LibraryDatabase::Loudness::Failed:
        return {{QStringLiteral("state"), QStringLiteral("failed")}};
    default:
        return {{QStringLiteral("state"), QStringLiteral("unknown")}};
    }
}
