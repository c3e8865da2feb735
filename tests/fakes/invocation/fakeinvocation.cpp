/*
 * Keeps one record for each Invocation constructed, in creation order. The constructor copies the
 * query's values into it, trigger() adds to it, and arm() and finish() find it by index and emit
 * the signal from the invocation it points to. Records outlive their invocations, whose pointers
 * then turn null, until reset() empties the list.
 */
#include "fakeinvocation.h"

#include <QtGlobal>

using bb::cascades::Invocation;
using bb::cascades::InvokeQuery;

namespace FakeInvocation {

namespace {
QList<Record> s_records;

Record* recordOf(const Invocation* invocation)
{
    for (Record& record : s_records) {
        if (record.invocation == invocation)
            return &record;
    }
    return nullptr;
}
} // namespace

const QList<Record>& records()
{
    return s_records;
}

QStringList allTriggers()
{
    QStringList triggers;
    for (const Record& record : s_records)
        triggers += record.triggers;
    return triggers;
}

void arm(int i)
{
    // value() gives an empty record for an index out of range, so that case and a destroyed
    // invocation both end in qFatal().
    Invocation* invocation = s_records.value(i).invocation;
    if (!invocation)
        qFatal("FakeInvocation::arm: no invocation %d", i);
    Q_EMIT invocation->armed();
}

void finish(int i)
{
    Invocation* invocation = s_records.value(i).invocation;
    if (!invocation)
        qFatal("FakeInvocation::finish: no invocation %d", i);
    s_records[i].finished = true;
    Q_EMIT invocation->finished();
}

void finishAll()
{
    // Slots may create invocations while finish() emits; the size is read again each round, so
    // those are finished too.
    for (int i = 0; i < s_records.size(); ++i) {
        if (!s_records.at(i).finished && s_records.at(i).invocation)
            finish(i);
    }
}

void reset()
{
    s_records.clear();
}

} // namespace FakeInvocation

namespace bb::cascades {

Invocation::Invocation(InvokeQuery* query)
    : m_query(query)
{
    FakeInvocation::Record record;
    record.invocation = this;
    record.query = query;
    if (query) {
        record.queryParent = query->parent();
        record.uri = query->uri();
        record.mimeType = query->mimeType();
        record.actionId = query->invokeActionId();
        record.targetId = query->invokeTargetId();
    }
    FakeInvocation::s_records.append(record);
}

Invocation::~Invocation() = default;

void Invocation::trigger(const QString& action)
{
    m_triggered = true;
    if (FakeInvocation::Record* record = FakeInvocation::recordOf(this))
        record->triggers.append(action);
}

} // namespace bb::cascades
