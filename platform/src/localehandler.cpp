/*
 * Turns the application's LocaleChange event into a signal by filtering its events for as long as
 * the handler lives.
 */
#include <bb/cascades/LocaleHandler>

#include <QCoreApplication>
#include <QEvent>

namespace bb::cascades {

LocaleHandler::LocaleHandler(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

LocaleHandler::~LocaleHandler()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool LocaleHandler::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        Q_EMIT systemLanguageChanged();
    // The event is passed on, so other filters and the application itself still get it.
    return QObject::eventFilter(watched, event);
}

} // namespace bb::cascades
