#pragma once

#include <bb/cascades/Invocation>
#include <bb/cascades/InvokeQuery>

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

// Records every invocation the code under test creates, with its query as it was at that
// moment and every trigger, and reports armed() and finished() only when the test says so.
namespace FakeInvocation {

struct Record
{
    QPointer<bb::cascades::Invocation> invocation;
    QPointer<bb::cascades::InvokeQuery> query;
    QPointer<QObject> queryParent;
    QUrl uri;
    QString mimeType;
    QString actionId;
    QString targetId;
    QStringList triggers;
    bool finished = false;
};

// Invocations created since the last reset(), oldest first.
const QList<Record>& records();
QStringList allTriggers();

// Emit the signal of invocation i (an index into records()) now.
void arm(int i);
void finish(int i);
// Finishes every invocation that has not finished yet, so no share stays in flight.
void finishAll();
void reset();

} // namespace FakeInvocation
