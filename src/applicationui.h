#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>

class QTranslator;
class TheApp;
class TrackMetaDataResolver;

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
    Q_INVOKABLE QVariant trackMetaDataResolver();
    Q_INVOKABLE QVariant settings();
    Q_INVOKABLE QString buildDate();

Q_SIGNALS:
    void phoneActivityChanged(bool phone_active);

private Q_SLOTS:
    void onSystemLanguageChanged();
    void onPhoneCallUpdated(const bb::system::phone::Call& call);

private:
    QTranslator* m_translator;
    bb::cascades::LocaleHandler* m_localeHandler;
    TrackMetaDataResolver* m_trackMetaDataResolver = nullptr;
};
