#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace bb::platform {

// Follows the system's locale settings in org.freedesktop.locale1 on the system bus and
// reports when the language of messages changes (LC_MESSAGES, or LANG where that is unset).
// Never starts the service: while it does not run, its changes cannot happen either. Without
// a system bus nothing is reported.
class SystemLocale : public QObject
{
    Q_OBJECT
public:
    explicit SystemLocale(QObject* parent = nullptr);
    ~SystemLocale() override;

    // The language setting of a locale1 "Locale" list ("LANG=de_DE.UTF-8", ...), without
    // its code set or modifier ("de_DE"); empty when it names none.
    static QString languageOf(const QStringList& settings);

Q_SIGNALS:
    // The name of the new language, for QLocale ("de_DE").
    void languageChanged(const QString& name);

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    void fetch(bool report);
    void take(const QStringList& settings, bool report);

    QString m_connectionName;
    QDBusConnection m_bus;
    QString m_language; // as last seen in the service; empty while not known
};

} // namespace bb::platform
