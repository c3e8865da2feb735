/*
 * Passes calls on to QSettings as slots that scene documents can call, turning values and defaults
 * into plain variants on the way in.
 */
#include "settings.h"

#include <qmlvariant.h>

Settings::Settings(QObject* parent)
    : QSettings(parent)
{
}

void Settings::beginGroup(const QString& prefix)
{
    QSettings::beginGroup(prefix);
}

void Settings::endGroup()
{
    QSettings::endGroup();
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    QSettings::setValue(key, toPlainVariant(value));
}

QVariant Settings::value(const QString& key, const QVariant& default_value) const
{
    return QSettings::value(key, toPlainVariant(default_value));
}

bool Settings::boolValue(const QString& key, bool default_val) const
{
    bool result = default_val;
    // The invalid default marks a missing key, so that a stored false still wins over a
    // default_val of true.
    const QVariant stored = value(key, QVariant());
    if (stored.isValid())
        result = stored.toBool();
    return result;
}

QStringList Settings::childGroups() const
{
    return QSettings::childGroups();
}

void Settings::remove(const QString& key)
{
    QSettings::remove(key);
}
