#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

class QTranslator;
class TheApp;

namespace bb::cascades {
class LocaleHandler;
}
namespace bb::system::phone {
class Call;
}

// The object that the main scene document talks to, published to it as "ApplicationUI".
class ApplicationUI : public QObject
{
    Q_OBJECT
public:
    explicit ApplicationUI(TheApp* app);
    ~ApplicationUI() override;

    Q_INVOKABLE QVariantMap displayInfo();
    Q_INVOKABLE QVariant settings();
    Q_INVOKABLE QString buildDate();

    // Sharing: one share at a time in the whole process; a request while one is in flight is
    // refused with a warning.
    Q_INVOKABLE void shareFile(const QString& file_name, const QString& mime_type = QString(),
                               const QString& action_id = QString(), const QString& target_id = QString());
    // Captures the system log into tmp/log.txt under the current directory and shares it.
    Q_INVOKABLE void shareLogFile();

Q_SIGNALS:
    void phoneActivityChanged(bool phone_active);

private Q_SLOTS:
    void onSystemLanguageChanged();
    void onPhoneCallUpdated(const bb::system::phone::Call& call);
    void onShareFileArmed();
    void onShareFileFinished();

private:
    QTranslator* m_translator;
    bb::cascades::LocaleHandler* m_localeHandler;
};
