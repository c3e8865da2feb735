/*
 * Keeps a single translator in step with the default locale, filling it at construction and again
 * whenever the application receives LocaleChange.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>

namespace bb::cascades {

QtTranslations::QtTranslations(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    load();
}

bool QtTranslations::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        load();
    return QObject::eventFilter(watched, event);
}

void QtTranslations::load()
{
    // The translator is refilled in place, so it is taken out first; if the new language has no
    // file, the old one's texts do not linger.
    QCoreApplication::removeTranslator(&m_translator);
    // "qt_<language>" gathers the translations of Qt's modules (qtbase_de, qtdeclarative_de, ...).
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // For de_AT the search tries qt_de_AT before qt_de. Installing sends LanguageChange, not
    // LocaleChange, so it does not lead back here.
    if (m_translator.load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(&m_translator);
    else if (QLocale().language() != QLocale::English && QLocale().language() != QLocale::C)
        qDebug().noquote() << "Qt's own texts stay English: no translation for" << QLocale().name() << "in"
                           << folder;
}

} // namespace bb::cascades
