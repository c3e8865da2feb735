/*
 * Gathers the fields of an invocation request through chained setters, each returning the builder
 * itself. Nothing is allocated until the builder is converted to a pointer; that conversion copies
 * the stored values into a new query, and the getters read them back from there.
 */
#include <bb/cascades/InvokeQuery>

namespace bb::cascades {

InvokeQuery::Builder& InvokeQuery::Builder::parent(QObject* parent)
{
    m_parent = parent;
    return *this;
}

InvokeQuery::Builder& InvokeQuery::Builder::uri(const QUrl& uri)
{
    m_uri = uri;
    return *this;
}

InvokeQuery::Builder& InvokeQuery::Builder::mimeType(const QString& mimeType)
{
    m_mimeType = mimeType;
    return *this;
}

InvokeQuery::Builder& InvokeQuery::Builder::invokeActionId(const QString& actionId)
{
    m_actionId = actionId;
    return *this;
}

InvokeQuery::Builder& InvokeQuery::Builder::invokeTargetId(const QString& targetId)
{
    m_targetId = targetId;
    return *this;
}

InvokeQuery::Builder::operator InvokeQuery*() const
{
    // Every conversion allocates another query, so using one builder twice gives two separate
    // objects. A parent deletes the query with itself; with a null parent, nothing here does.
    auto* query = new InvokeQuery;
    query->setParent(m_parent);
    query->m_uri = m_uri;
    query->m_mimeType = m_mimeType;
    query->m_actionId = m_actionId;
    query->m_targetId = m_targetId;
    return query;
}

InvokeQuery::Builder InvokeQuery::create()
{
    return Builder();
}

InvokeQuery::~InvokeQuery() = default;

QUrl InvokeQuery::uri() const
{
    return m_uri;
}

QString InvokeQuery::mimeType() const
{
    return m_mimeType;
}

QString InvokeQuery::invokeActionId() const
{
    return m_actionId;
}

QString InvokeQuery::invokeTargetId() const
{
    return m_targetId;
}

} // namespace bb::cascades
