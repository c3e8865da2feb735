/*
 * Merges two sources of a language change into systemLanguageChanged(): the LocaleChange event of
 * the application object and the name reported by the system locale object.
 */
#include <bb/cascades/LocaleHandler>

#include "systemlocale.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

namespace bb::cascades {

LocaleHandler::LocaleHandler(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // Linux sends no locale change event: the system's language is followed on the system bus.
    auto* system = new platform::SystemLocale(this);
    // The default locale is replaced before the signal goes out, so a slot that constructs a plain
    // QLocale() already gets the new language.
    connect(system, &platform::SystemLocale::languageChanged, this, [this](const QString& name) {
        QLocale::setDefault(QLocale(name));
        Q_EMIT systemLanguageChanged();
    });
}

LocaleHandler::~LocaleHandler()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool LocaleHandler::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object also sees events bound for other objects, hence the check
    // on the receiver.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        Q_EMIT systemLanguageChanged();
    return QObject::eventFilter(watched, event);
}

} // namespace bb::cascades
