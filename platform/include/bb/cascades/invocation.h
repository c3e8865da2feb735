#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace bb::cascades {

class InvokeQuery;

// One hand-over of an item to another program. Made parentless with
// Invocation::create(query) and its conversion to Invocation*. Both signals always come later
// from the event loop, never during create: armed() once the invocation can be triggered,
// finished() exactly once when it is over, whether the hand-over worked or not.
//
// The platform library (bbplatform) holds the real backend; tests link a drivable fake.
class Invocation : public QObject
{
    Q_OBJECT
public:
    class Builder
    {
    public:
        explicit Builder(InvokeQuery* query);
        operator Invocation*() const;

    private:
        InvokeQuery* m_query;
    };

    static Builder create(InvokeQuery* query);
    ~Invocation() override;

    // The query this invocation was made for; null once the query has been deleted.
    InvokeQuery* query() const;

    // Runs the invocation with the given action. Only the first trigger counts.
    void trigger(const QString& action);

Q_SIGNALS:
    void armed();
    void finished();

private:
    explicit Invocation(InvokeQuery* query);

    QPointer<InvokeQuery> m_query;
    bool m_triggered = false;
};

} // namespace bb::cascades
