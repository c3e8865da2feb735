/*
 * Names the application, creates its settings, logs a start banner, then runs the event loop,
 * whose result becomes the exit code.
 */
#include "applicationui.h"
#include "settings.h"
#include "theapp.h"

#include <QDateTime>
#include <QDebug>

namespace {
const char Rule[] = "==========================================================";
static_assert(sizeof(Rule) == 58 + 1, "the banner rule is 58 characters");
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("zurivoruru.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));

    Settings settings(nullptr);

    qDebug() << Rule;
    qDebug() << "VINDREL" << QDateTime::currentDateTime().toString(Qt::ISODate);
    qDebug() << Rule;

    // settings is declared before app, so it is destroyed after app, which was given its address.
    TheApp app(argc, argv, &settings);
    new ApplicationUI(&app);
    return app.exec();
}
