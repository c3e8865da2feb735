#include "applicationui.h"

#include "cover.h"
#include "settings.h"
#include "theapp.h"

#include <bb/cascades/AbstractPane>
#include <bb/cascades/Application>
#include <bb/cascades/LocaleHandler>
#include <bb/cascades/QmlDocument>
#include <bb/device/DisplayInfo>
#include <bb/system/phone/Phone>

#include <QLocale>
#include <QQmlEngine>
#include <QTranslator>

using namespace bb::cascades;
using bb::system::phone::Call;
using bb::system::phone::CallState;
using bb::system::phone::Phone;

ApplicationUI::ApplicationUI(TheApp* app)
    : QObject(app)
{
    m_translator = new QTranslator(this);
    m_localeHandler = new LocaleHandler(this);
    connect(m_localeHandler, &LocaleHandler::systemLanguageChanged, this,
            &ApplicationUI::onSystemLanguageChanged);
    onSystemLanguageChanged();

    auto* phone = new Phone(this);
    const bool connected =
        static_cast<bool>(connect(phone, &Phone::callUpdated, this, &ApplicationUI::onPhoneCallUpdated));
    qDebug() << "<<<<<<<<<<<<<<<< connecting phone:" << connected;

    // The application holds the cover from now on; it has no parent here.
    Application::instance()->setCover(new Cover());

    QmlDocument* qml = QmlDocument::create(QStringLiteral("asset:///main.qml"), true).parent(this);
    qml->setContextProperty(QStringLiteral("ApplicationUI"), this);
    AbstractPane* root = qml->createRootObject<AbstractPane>();
    app->setScene(root);
}

ApplicationUI::~ApplicationUI()
{
    qDebug() << "ApplicationUI::~ApplicationUI()";
}

void ApplicationUI::onSystemLanguageChanged()
{
    QCoreApplication::removeTranslator(m_translator);
    const QString fileName = QStringLiteral("quoril_%1").arg(QLocale().name());
    if (m_translator->load(fileName, QStringLiteral("app/native/qm")))
        QCoreApplication::installTranslator(m_translator);
}

void ApplicationUI::onPhoneCallUpdated(const Call& call)
{
    qDebug() << "*************** onPhoneCallUpdated valid call:" << call.isValid();
    bool phone_active = false;
    if (call.isValid()) {
        const CallState::Type state = call.callState();
        qDebug() << "call state:" << static_cast<int>(state);
        qDebug() << "call type:" << static_cast<int>(call.callType());
        phone_active = state == CallState::Incoming || state == CallState::Connecting
                       || state == CallState::RemoteRinging || state == CallState::Connected;
    }
    Q_EMIT phoneActivityChanged(phone_active);
}

QVariantMap ApplicationUI::displayInfo()
{
    static QVariantMap info;
    if (info.isEmpty()) {
        bb::device::DisplayInfo display;
        QVariantMap size;
        size[QStringLiteral("width")] = display.pixelSize().width();
        size[QStringLiteral("height")] = display.pixelSize().height();
        info[QStringLiteral("pixelSize")] = size;
    }
    return info;
}

QVariant ApplicationUI::settings()
{
    Settings* store = theApp()->settings();
    // The store has no parent; without this the script engine would take it for its own and
    // delete it, although start-up owns it.
    QQmlEngine::setObjectOwnership(store, QQmlEngine::CppOwnership);
    return QVariant::fromValue<QObject*>(store);
}

QString ApplicationUI::buildDate()
{
    return QStringLiteral(__DATE__);
}
