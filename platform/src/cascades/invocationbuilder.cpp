// The parts of an invocation that do not depend on its backend.
#include <bb/cascades/Invocation>
#include <bb/cascades/InvokeQuery>

namespace bb::cascades {

Invocation::Builder::Builder(InvokeQuery* query)
    : m_query(query)
{
}

Invocation::Builder::operator Invocation*() const
{
    return new Invocation(m_query);
}

Invocation::Builder Invocation::create(InvokeQuery* query)
{
    return Builder(query);
}

InvokeQuery* Invocation::query() const
{
    return m_query.data();
}

} // namespace bb::cascades
