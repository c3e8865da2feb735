#include "player/playqueue.h"

#include "player/tracklistmodel.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <numeric>

namespace {

bool hasScheme(const QString& path)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(path).hasMatch();
}

QString folderOf(const QString& path)
{
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// A file URL written as the scene writes one: each segment percent-encoded but for letters,
// digits and -_.!~*'() (so "a, b" is "a%2C%20b", which QUrl keeps apart from "a,%20b").
QUrl fileUrl(const QString& path)
{
    QByteArray text("file://");
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            text.append('/');
        text.append(QUrl::toPercentEncoding(segments.at(i), "!*'()"));
    }
    return QUrl::fromEncoded(text);
}

// Applies map to every row of the list; rows it maps to -1 leave it. True when it changed.
bool remap(QList<int>* rows, const std::function<int(int)>& map)
{
    QList<int> out;
    out.reserve(rows->size());
    for (int row : std::as_const(*rows)) {
        const int to = map(row);
        if (to >= 0)
            out.append(to);
    }
    // Not QList's ==: for two empty lists, one without storage, Qt 6.4 hands memcmp a null pointer.
    if (std::equal(out.cbegin(), out.cend(), rows->cbegin(), rows->cend()))
        return false;
    *rows = std::move(out);
    return true;
}

// Puts the rows added, in random order, at random places of the order from position from on;
// the rows there keep their order among themselves.
void mergeAtRandom(QList<int>* order, int from, QList<int> added)
{
    auto* random = QRandomGenerator::global();
    std::shuffle(added.begin(), added.end(), *random);
    QList<int> out;
    out.reserve(order->size() + added.size());
    out.append(order->mid(0, from));
    qsizetype old = from;
    qsizetype next = 0;
    qsizetype tail = order->size() - from;
    qsizetype left = added.size();
    while (tail + left > 0) {
        if (left > 0 && qsizetype(random->bounded(quint64(tail + left))) < left) {
            out.append(added.at(next++));
            --left;
        } else {
            out.append(order->at(old++));
            --tail;
        }
    }
    *order = std::move(out);
}

} // namespace

PlayQueue::PlayQueue(QObject* parent) : QObject(parent), m_upNext(new UpNextQueue(this))
{
    connect(this, &PlayQueue::orderChanged, this, [this]() { m_orderDirty = true; });
    connect(this, &PlayQueue::shuffleChanged, this, [this]() { m_orderDirty = true; });
    // What the user queues plays next: the engine's next track follows at once. Entries
    // taken out because their track starts are followed by the caller, once it is current.
    connect(m_upNext, &UpNextQueue::changed, this, [this]() {
        if (!m_takingEntries)
            queueNext();
    });
}

TrackListModel* PlayQueue::model() const
{
    return m_model;
}

void PlayQueue::setModel(TrackListModel* model)
{
    if (m_model == model)
        return;
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    m_upNext->setModel(model);
    if (m_model) {
        connect(m_model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { onRowsInserted(first, last); });
        connect(m_model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { onRowsRemoved(first, last); });
        connect(m_model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
                    onRowsMoved(start, end, row);
                });
        connect(m_model, &QAbstractItemModel::modelReset, this, &PlayQueue::onReset);
        connect(m_model, &TrackListModel::reordered, this, &PlayQueue::onReordered);
    }
    onReset();
    Q_EMIT modelChanged();
}

QObject* PlayQueue::engine() const
{
    return m_engine;
}

void PlayQueue::setEngine(QObject* engine)
{
    if (m_engine == engine)
        return;
    m_engine = engine;
    Q_EMIT engineChanged();
}

int PlayQueue::currentIndex() const
{
    return m_current;
}

// A row made current from outside (a restore, a track found again in a new list) is the
// list's place too.
void PlayQueue::setCurrentIndex(int row)
{
    m_currentQueued = false;
    m_fromTop = false;
    setListIndex(row);
    setCurrent(row);
}

void PlayQueue::setCurrent(int row)
{
    if (m_current == row)
        return;
    m_current = row;
    Q_EMIT currentIndexChanged();
}

UpNextQueue* PlayQueue::upNext() const
{
    return m_upNext;
}

int PlayQueue::listIndex() const
{
    return m_listRow;
}

void PlayQueue::setListIndex(int row)
{
    if (m_listRow == row)
        return;
    m_listRow = row;
    Q_EMIT listIndexChanged();
}

bool PlayQueue::shuffle() const
{
    return m_shuffle;
}

void PlayQueue::setShuffle(bool on)
{
    if (m_shuffle == on)
        return;
    m_shuffle = on;
    Q_EMIT shuffleChanged();
}

int PlayQueue::repeatMode() const
{
    return m_repeat;
}

void PlayQueue::setRepeatMode(int mode)
{
    const int valid = mode >= RepeatOff && mode <= RepeatAll ? mode : int(RepeatOff);
    if (m_repeat == valid)
        return;
    m_repeat = valid;
    Q_EMIT repeatModeChanged();
}

QList<int> PlayQueue::shuffleOrder() const
{
    return m_order;
}

QStringList PlayQueue::order() const
{
    QStringList paths;
    if (!m_model)
        return paths;
    paths.reserve(m_order.size());
    for (int row : m_order)
        paths.append(m_model->pathAt(row));
    return paths;
}

QList<int> PlayQueue::history() const
{
    return m_history;
}

int PlayQueue::nextIndex() const
{
    return m_next;
}

QUrl PlayQueue::takenUrl() const
{
    return m_takenUrl;
}

int PlayQueue::takenIndex() const
{
    return m_taken;
}

int PlayQueue::count() const
{
    return m_model ? m_model->count() : 0;
}

bool PlayQueue::orderDrawn() const
{
    return m_shuffle && m_order.size() == count();
}

QList<int> PlayQueue::drawOrder(int first) const
{
    const int n = count();
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    if (first >= 0 && first < n)
        std::swap(order[0], order[order.indexOf(first)]);
    return order;
}

void PlayQueue::ensureOrder()
{
    if (m_shuffle && m_order.size() != count()) {
        m_order = drawOrder(m_current);
        Q_EMIT orderChanged();
    }
}

void PlayQueue::reshuffle()
{
    reshuffleFrom(m_current);
}

void PlayQueue::reshuffleFrom(int row)
{
    m_order = m_shuffle ? drawOrder(row) : QList<int>();
    m_round.clear();
    Q_EMIT orderChanged();
}

void PlayQueue::restoreOrder(const QStringList& paths)
{
    if (!m_shuffle || !m_model)
        return;
    const int n = count();
    QHash<QString, QList<int>> rowsOf;
    for (int row = n - 1; row >= 0; --row)
        rowsOf[m_model->pathAt(row)].append(row);
    QList<int> order;
    order.reserve(n);
    for (const QString& path : paths) {
        auto found = rowsOf.find(path);
        if (found != rowsOf.end() && !found->isEmpty())
            order.append(found->takeLast());
    }
    QList<int> rest;
    for (const QList<int>& rows : std::as_const(rowsOf))
        rest.append(rows);
    std::sort(rest.begin(), rest.end());
    mergeAtRandom(&order, 0, rest);
    m_order = std::move(order);
    m_round.clear();
    Q_EMIT orderChanged();
}

void PlayQueue::saveOrder()
{
    if (!m_model || !m_orderDirty || (m_shuffle && !orderDrawn()))
        return;
    m_model->saveOrder(m_shuffle ? m_order : QList<int>());
    m_orderDirty = false;
}

bool PlayQueue::restoreSavedOrder()
{
    if (!m_shuffle || !m_model)
        return false;
    const QList<int> rows = m_model->storedOrder();
    const int n = count();
    QList<bool> seen(n, false);
    bool fits = rows.size() == n;
    for (qsizetype i = 0; fits && i < rows.size(); ++i) {
        const int row = rows.at(i);
        fits = row >= 0 && row < n && !seen.at(row);
        if (fits)
            seen[row] = true;
    }
    if (!fits) {
        if (!rows.isEmpty())
            qInfo() << "play queue: the kept shuffled order does not fit the list, a new one is drawn";
        return false;
    }
    m_order = rows;
    m_round.clear();
    Q_EMIT orderChanged();
    m_orderDirty = false;
    return true;
}

void PlayQueue::clear()
{
    m_history.clear();
    m_order.clear();
    m_round.clear();
    Q_EMIT historyChanged();
    Q_EMIT orderChanged();
}

// ---- the order ---------------------------------------------------------------------------

int PlayQueue::following(bool wrap)
{
    const int n = count();
    if (n == 0)
        return -1;
    const int entry = queueEntry(0);
    if (entry >= 0)
        return m_upNext->rowAt(entry);
    const int from = listFrom();
    if (!m_shuffle)
        return from + 1 < n ? from + 1 : wrap ? 0 : -1;
    ensureOrder();
    const qsizetype at = m_order.indexOf(from);
    if (at + 1 < n)
        return m_order.at(at + 1);
    if (!wrap)
        return -1;
    m_order = m_round.size() == n ? m_round : drawOrder(-1);
    m_round.clear();
    Q_EMIT orderChanged();
    return m_order.at(0);
}

int PlayQueue::orderAfter(int row)
{
    const int n = count();
    const bool wrap = m_repeat == RepeatAll;
    if (!m_shuffle)
        return row + 1 < n ? row + 1 : wrap ? 0 : -1;
    ensureOrder();
    const qsizetype at = m_order.indexOf(row);
    if (at + 1 < n)
        return m_order.at(at + 1);
    if (!wrap)
        return -1;
    if (m_round.size() != n)
        m_round = drawOrder(-1);
    return m_round.at(0);
}

int PlayQueue::upcoming(int from)
{
    const int n = count();
    if (from < 0 || from >= n)
        return -1;
    if (m_repeat == RepeatOne)
        return from;
    QHash<QString, bool> folders;
    int row = from;
    for (int steps = 0; steps < n; ++steps) {
        row = orderAfter(row);
        if (row < 0 || row == from || playableRow(row, &folders))
            return row;
    }
    return -1;
}

int PlayQueue::previous()
{
    const int n = count();
    QHash<QString, bool> folders;
    // From a queued track, back to the list's track it followed.
    if (m_currentQueued && m_listRow >= 0 && m_listRow != m_current && playableRow(m_listRow, &folders)) {
        if (!m_history.isEmpty() && m_history.constLast() == m_listRow) {
            m_history.removeLast();
            Q_EMIT historyChanged();
        }
        return m_listRow;
    }
    if (m_shuffle) {
        while (!m_history.isEmpty()) {
            const int back = m_history.takeLast();
            Q_EMIT historyChanged();
            if (back >= 0 && back < n && back != m_current && playableRow(back, &folders))
                return back;
        }
    }
    int row = std::min(m_current, n);
    for (int steps = 1; steps <= n; ++steps) {
        row -= 1;
        if (row < 0) {
            if (m_repeat != RepeatAll)
                return -1;
            row = n - 1;
        }
        if (row == m_current)
            return -1;
        if (playableRow(row, &folders))
            return row;
    }
    return -1;
}

int PlayQueue::playableFrom(int row, int step)
{
    const int n = count();
    QHash<QString, bool> folders;
    const bool drawn = orderDrawn();
    const int at = drawn ? int(m_order.indexOf(row)) : row;
    for (int steps = 1; steps < n; ++steps) {
        const int place = ((at + steps * step) % n + n) % n;
        const int candidate = drawn ? m_order.at(place) : place;
        if (playableRow(candidate, &folders))
            return candidate;
    }
    return -1;
}

int PlayQueue::firstRow(bool fresh) const
{
    const int n = count();
    if (n == 0)
        return -1;
    if (!m_shuffle)
        return 0;
    if (!fresh && orderDrawn())
        return m_order.at(0);
    return int(QRandomGenerator::global()->bounded(n));
}

bool PlayQueue::playable(int row) const
{
    QHash<QString, bool> folders;
    return playableRow(row, &folders);
}

// A card that is not mounted takes its folders away; their rows play again once it is back.
// folders keeps what was found for each folder during one search.
bool PlayQueue::playableRow(int row, QHash<QString, bool>* folders) const
{
    if (!m_model || row < 0 || row >= count())
        return false;
    if (!m_model->valueAt(row, QStringLiteral("failure")).toString().isEmpty())
        return false;
    const QString path = m_model->pathAt(row);
    if (hasScheme(path))
        return true;
    const QString folder = folderOf(path);
    auto known = folders->constFind(folder);
    if (known != folders->constEnd())
        return *known;
    const bool there = QFileInfo(folder).isDir();
    folders->insert(folder, there);
    return there;
}

// ---- moving through it -------------------------------------------------------------------

void PlayQueue::start(int row)
{
    if (row != m_current && m_current >= 0) {
        m_history.append(m_current);
        Q_EMIT historyChanged();
    }
    load(row);
}

void PlayQueue::load(int row)
{
    becomeCurrent(row);
    // Queued first: loading a short track may read it to its end at once.
    setTaken(QUrl(), -1);
    setNextIndex(wanted());
    setEngineNext(urlOf(m_next));
}

// A track that starts from the queue leaves it, with the entries before it that could not
// be played; any other is the list's place.
void PlayQueue::becomeCurrent(int row)
{
    const int entry = queueEntry(0);
    m_currentQueued = entry >= 0 && m_upNext->pathAt(entry) == m_model->pathAt(row);
    if (m_currentQueued) {
        m_takingEntries = true;
        m_upNext->takeFirst(entry + 1);
        m_takingEntries = false;
    } else {
        setListIndex(row);
    }
    m_fromTop = false;
    setCurrent(row);
}

void PlayQueue::playNext(int row)
{
    if (row >= 0 && row < count())
        m_upNext->playNext({row});
}

void PlayQueue::addToQueue(int row)
{
    if (row >= 0 && row < count())
        m_upNext->add({row});
}

void PlayQueue::followFromTop()
{
    m_fromTop = true;
    m_currentQueued = false;
    setListIndex(-1);
}

bool PlayQueue::followsFromTop() const
{
    return m_fromTop;
}

// A track taken out of the list leaves the queue too, unless another row holds it.
void PlayQueue::remove(int row)
{
    if (!m_model || row < 0 || row >= count())
        return;
    const QString path = m_model->pathAt(row);
    m_model->remove(row, 1);
    if (m_model->indexOfPath(path) >= 0)
        return;
    for (int entry = m_upNext->count() - 1; entry >= 0; --entry) {
        if (m_upNext->pathAt(entry) == path)
            m_upNext->remove(entry);
    }
}

// ---- what follows ------------------------------------------------------------------------

int PlayQueue::listFrom() const
{
    return m_listRow >= 0 ? m_listRow : m_current;
}

// The row the list goes on with after row from; the top of the list when the current track
// is outside it.
int PlayQueue::listAfter(int from)
{
    if (from >= 0)
        return upcoming(from);
    if (!m_fromTop || count() == 0)
        return -1;
    int top = 0;
    if (m_shuffle) {
        ensureOrder();
        top = m_order.at(0);
    }
    return playable(top) ? top : playableFrom(top, 1);
}

// The first entry from index from on whose track the list holds and can play; -1 for none.
int PlayQueue::queueEntry(int from) const
{
    QHash<QString, bool> folders;
    for (int entry = std::max(0, from); entry < m_upNext->count(); ++entry) {
        if (playableRow(m_upNext->rowAt(entry), &folders))
            return entry;
    }
    return -1;
}

// The row the current track leads to: itself with repeat one, else the queue's head, else the
// list after its place.
int PlayQueue::wanted()
{
    if (m_current < 0 && !m_fromTop)
        return -1;
    if (m_repeat == RepeatOne && m_current >= 0)
        return m_current;
    const int entry = queueEntry(0);
    if (entry >= 0)
        return m_upNext->rowAt(entry);
    return listAfter(listFrom());
}

// The row that follows the taken track: after the queue's head, the next entry or the list
// at its place; after a track of the list, the one after it.
int PlayQueue::wantedAfterTaken(int taken)
{
    if (m_repeat == RepeatOne)
        return taken;
    if (m_takenQueued) {
        const int entry = queueEntry(queueEntry(0) + 1);
        return entry >= 0 ? m_upNext->rowAt(entry) : listAfter(listFrom());
    }
    return upcoming(taken);
}

int PlayQueue::skipTarget()
{
    const int entry = queueEntry(0);
    if (entry >= 0)
        return m_upNext->rowAt(entry);
    const int from = listFrom();
    return from >= 0 ? playableFrom(from, 1) : listAfter(from);
}

// ---- the engine's queued track -----------------------------------------------------------

void PlayQueue::queueNext()
{
    const int want = wanted();
    const QUrl url = urlOf(want);
    if (!m_takenUrl.isEmpty() && want >= 0 && url == m_takenUrl) {
        // The taken track still follows: what comes after it may have changed.
        const int entry = queueEntry(0);
        m_takenQueued = entry >= 0 && m_upNext->rowAt(entry) == want;
        setTaken(m_takenUrl, want);
        setNextIndex(wantedAfterTaken(want));
        setEngineNext(urlOf(m_next));
        return;
    }
    const bool unchanged = m_takenUrl.isEmpty() && url == engineNext();
    setTaken(QUrl(), -1);
    setNextIndex(want);
    if (!unchanged)
        changeEngineNext(url);
}

void PlayQueue::clearNext()
{
    setTaken(QUrl(), -1);
    setNextIndex(-1);
    setEngineNext(QUrl());
}

void PlayQueue::dropTaken()
{
    if (m_takenUrl.isEmpty())
        return;
    setTaken(QUrl(), -1);
    setNextIndex(wanted());
}

int PlayQueue::take(const QUrl& url)
{
    const int row = rowOfUrl(url);
    const int entry = queueEntry(0);
    m_takenQueued = entry >= 0 && urlOf(m_upNext->rowAt(entry)) == url;
    setTaken(url, row);
    setNextIndex(wantedAfterTaken(row));
    setEngineNext(urlOf(m_next));
    return row;
}

int PlayQueue::advance(const QUrl& url)
{
    const int row = rowOfUrl(url);
    setTaken(QUrl(), -1);
    if (row < 0)
        return -1;
    const int n = count();
    if (m_shuffle && m_round.size() == n && m_round.at(0) == row && m_order.indexOf(listFrom()) == n - 1) {
        m_order = m_round;
        m_round.clear();
        Q_EMIT orderChanged();
    }
    if (row != m_current && m_current >= 0) {
        m_history.append(m_current);
        Q_EMIT historyChanged();
    }
    becomeCurrent(row);
    return row;
}

int PlayQueue::refuse(const QUrl& url)
{
    const int row = rowOfUrl(url);
    if (url == m_takenUrl)
        setTaken(QUrl(), -1);
    else if (m_taken == row)
        setTaken(m_takenUrl, -1);
    setNextIndex(-1);
    return row;
}

QUrl PlayQueue::urlOf(int row) const
{
    if (!m_model || row < 0 || row >= count())
        return QUrl();
    const QString path = m_model->pathAt(row);
    return hasScheme(path) ? QUrl(path) : fileUrl(path);
}

int PlayQueue::rowOfUrl(const QUrl& url) const
{
    if (url.isEmpty() || !m_model)
        return -1;
    for (int likely : {m_taken, m_next, m_current}) {
        if (likely >= 0 && urlOf(likely) == url)
            return likely;
    }
    if (url.isLocalFile())
        return m_model->indexOfPath(url.toLocalFile());
    const int byText = m_model->indexOfPath(url.toString());
    if (byText >= 0)
        return byText;
    for (int row = 0; row < count(); ++row) {
        if (urlOf(row) == url)
            return row;
    }
    return -1;
}

void PlayQueue::setNextIndex(int row)
{
    if (m_next == row)
        return;
    m_next = row;
    Q_EMIT nextIndexChanged();
}

void PlayQueue::setTaken(const QUrl& url, int row)
{
    if (m_takenUrl == url && m_taken == row)
        return;
    m_takenUrl = url;
    m_taken = row;
    Q_EMIT takenChanged();
}

QUrl PlayQueue::engineNext() const
{
    return m_engine ? m_engine->property("nextSource").toUrl() : QUrl();
}

void PlayQueue::setEngineNext(const QUrl& url)
{
    if (m_engine)
        m_engine->setProperty("nextSource", url);
}

void PlayQueue::changeEngineNext(const QUrl& url)
{
    if (m_engine)
        QMetaObject::invokeMethod(m_engine, "changeNextSource", Q_ARG(QUrl, url));
}

// ---- rows that come, go and move ---------------------------------------------------------

void PlayQueue::onRowsInserted(int first, int last)
{
    const int added = last - first + 1;
    const int before = count() - added;
    const bool drawn = m_shuffle && m_order.size() == before;
    const bool roundDrawn = m_shuffle && m_round.size() == before && before > 0;
    const auto shift = [first, added](int row) { return row >= first ? row + added : row; };
    setCurrent(m_current < 0 ? m_current : shift(m_current));
    setListIndex(m_listRow < 0 ? m_listRow : shift(m_listRow));
    if (m_next >= 0)
        setNextIndex(shift(m_next));
    if (m_taken >= 0)
        setTaken(m_takenUrl, shift(m_taken));
    if (remap(&m_history, shift))
        Q_EMIT historyChanged();
    remap(&m_order, shift);
    remap(&m_round, shift);
    QList<int> rows(added);
    std::iota(rows.begin(), rows.end(), first);
    // New rows join the shuffled order at random places after the current track.
    if (drawn)
        mergeAtRandom(&m_order, int(m_order.indexOf(listFrom())) + 1, rows);
    if (roundDrawn)
        mergeAtRandom(&m_round, 0, rows);
    Q_EMIT orderChanged();
}

void PlayQueue::onRowsRemoved(int first, int last)
{
    const int removed = last - first + 1;
    const auto kept = [first, last, removed](int row) {
        return row < first ? row : row > last ? row - removed : -1;
    };
    setCurrent(m_current < 0 ? m_current : kept(m_current));
    setListIndex(m_listRow < 0 ? m_listRow : kept(m_listRow));
    setNextIndex(m_next < 0 ? m_next : kept(m_next));
    remapOrders(kept);
}

// The taken track, the history and the shuffled orders follow rows that changed places.
void PlayQueue::remapOrders(const std::function<int(int)>& map)
{
    if (m_taken >= 0)
        setTaken(m_takenUrl, map(m_taken));
    if (remap(&m_history, map))
        Q_EMIT historyChanged();
    remap(&m_order, map);
    remap(&m_round, map);
    Q_EMIT orderChanged();
}

void PlayQueue::onRowsMoved(int start, int end, int destination)
{
    const int moved = end - start + 1;
    // Where the block starts once it has moved.
    const int to = destination > start ? destination - moved : destination;
    const auto after = [start, end, moved, to](int row) {
        if (row < 0)
            return row;
        if (row >= start && row <= end)
            return to + row - start;
        const int without = row > end ? row - moved : row;
        return without >= to ? without + moved : without;
    };
    setCurrent(after(m_current));
    setListIndex(after(m_listRow));
    setNextIndex(after(m_next));
    remapOrders(after);
}

// The list was sorted: every row keeps its place in the play order, the current one plays on,
// and what follows it is decided again in the new order.
void PlayQueue::onReordered(const QList<int>& newRows)
{
    const auto after = [&newRows](int row) {
        return row >= 0 && row < newRows.size() ? newRows.at(row) : -1;
    };
    setCurrentIndex(after(m_current));
    setNextIndex(after(m_next));
    remapOrders(after);
    if (m_current >= 0)
        queueNext();
}

// A new list: what the engine took to join stays taken, and queueNext() finds its row again.
void PlayQueue::onReset()
{
    setCurrentIndex(-1);
    m_takenQueued = false;
    setNextIndex(-1);
    if (m_taken >= 0)
        setTaken(m_takenUrl, -1);
    clear();
}
