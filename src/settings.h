#pragma once

#include <QSettings>
#include <QStringList>
#include <QVariant>

// The persistent key/value store that the scene documents use. Every key is theirs.
class Settings : public QSettings
{
    Q_OBJECT
public:
    explicit Settings(QObject* parent);

public Q_SLOTS:
    void beginGroup(const QString& prefix);
    void endGroup();
    void setValue(const QString& key, const QVariant& value);
    QVariant value(const QString& key, const QVariant& default_value = QVariant()) const;
    bool boolValue(const QString& key, bool default_val = false) const;
    QStringList childGroups() const;
    void remove(const QString& key);
};
