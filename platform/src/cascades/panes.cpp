/*
 * Keeps a pane's title and a cover's content, and signals a change only when the new value differs
 * from the old; the other classes here merely pass their parent on.
 */
#include <bb/cascades/AbstractCover>
#include <bb/cascades/AbstractPane>
#include <bb/cascades/Container>
#include <bb/cascades/Control>
#include <bb/cascades/Page>
#include <bb/cascades/SceneCover>

namespace bb::cascades {

AbstractPane::AbstractPane(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QString AbstractPane::title() const
{
    return m_title;
}

void AbstractPane::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

Page::Page(QQuickItem* parent)
    : AbstractPane(parent)
{
}

Control::Control(QQuickItem* parent)
    : QQuickItem(parent)
{
}

Container::Container(QQuickItem* parent)
    : Control(parent)
{
}

AbstractCover::AbstractCover(QObject* parent)
    : QObject(parent)
{
}

SceneCover::SceneCover(QObject* parent)
    : AbstractCover(parent)
{
}

SceneCover::~SceneCover()
{
    delete m_content.data();
}

void SceneCover::setContent(Control* content)
{
    // Setting the same content again must stop here, or the delete below would destroy the object
    // being stored.
    if (m_content == content)
        return;
    delete m_content.data();
    m_content = content;
    // This passes ownership to the cover but sets no visual parent; the application does that when
    // it renders the active frame.
    if (content)
        content->setParent(this);
    Q_EMIT contentChanged(content);
}

Control* SceneCover::content() const
{
    return m_content.data();
}

} // namespace bb::cascades
