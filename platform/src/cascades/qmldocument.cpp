/*
 * Turns a QML source into live objects in steps: constructing a document resolves its URL and
 * gives it a context of its own, load() compiles the source into a component, and
 * createRootObjectInContext() instantiates that component. The documents share one engine, made on
 * first use, while context properties stay private to their document. Types have to be registered
 * before a document that imports them is loaded, and properties that it reads during creation have
 * to be set before its root object is made.
 */
#include <bb/cascades/AbstractPane>
#include <bb/cascades/Container>
#include <bb/cascades/Control>
#include <bb/cascades/Page>
#include <bb/cascades/QmlDocument>
#include <bb/multimedia/ArtworkStore>
#include <bb/multimedia/AudioEngine>
#include <bb/multimedia/MprisPlayer>
#include <bb/system/Notifier>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqml.h>

// Resources of a static library must be initialised by name, outside any namespace.
static void initPlatformResources()
{
    Q_INIT_RESOURCE(bbcascades);
}

namespace bb::cascades {

namespace {
const QLatin1String AssetScheme("asset:///");
// The QPointer turns null when the engine is destroyed, so the next request makes a new engine
// instead of returning a dangling pointer.
QPointer<QQmlEngine> s_engine;

// Texts marked for translation in the documents follow each change of the application's
// translators (installing or removing one sends LanguageChange to the application).
class Retranslator : public QObject
{
public:
    explicit Retranslator(QQmlEngine* engine)
        : QObject(engine)
        , m_engine(engine)
    {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter on the application also sees events bound for other objects in its thread, so
        // without the check on watched one language change could retranslate more than once.
        if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
            m_engine->retranslate();
        return QObject::eventFilter(watched, event);
    }

private:
    QQmlEngine* m_engine;
};
} // namespace

void registerQmlTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The module's qmldir (a resource) makes a document that imports only bb.cascades get
    // the basic scene language too (Component, Timer, Item, Text ...), as on the device.
    initPlatformResources();
    const char* uri = "bb.cascades";
    qmlRegisterType<AbstractPane>(uri, 1, 0, "AbstractPane");
    qmlRegisterType<Page>(uri, 1, 0, "Page");
    qmlRegisterType<Control>(uri, 1, 0, "Control");
    qmlRegisterType<Container>(uri, 1, 0, "Container");
    qmlRegisterType<bb::multimedia::MprisPlayer>("bb.multimedia", 1, 0, "MprisPlayer");
    qmlRegisterType<bb::multimedia::AudioEngine>("bb.multimedia", 1, 0, "AudioEngine");
    // The engine calls create() itself when a document first needs the singleton; no instance is
    // made at registration.
    qmlRegisterSingletonType<bb::multimedia::ArtworkStore>("bb.multimedia", 1, 0, "ArtworkStore",
                                                           &bb::multimedia::ArtworkStore::create);
    qmlRegisterType<bb::system::Notifier>("bb.system", 1, 0, "Notifier");
}

QmlDocument::Builder::Builder(const QString& asset, bool autoLoad)
    : m_asset(asset)
    , m_autoLoad(autoLoad)
{
}

QmlDocument::Builder& QmlDocument::Builder::parent(QObject* parent)
{
    m_parent = parent;
    return *this;
}

// The document comes into being in this conversion, not in create(): a builder that is never
// converted makes nothing, and one converted twice makes two documents. A failed load still
// returns the document, so callers have to ask hasErrors().
QmlDocument::Builder::operator QmlDocument*() const
{
    auto* document = new QmlDocument(m_asset);
    document->setParent(m_parent);
    if (m_autoLoad)
        document->load();
    return document;
}

QmlDocument::Builder QmlDocument::create(const QString& asset, bool autoLoad)
{
    return Builder(asset, autoLoad);
}

QmlDocument::QmlDocument(const QString& asset)
    : m_source(resolveAsset(asset))
{
    // Made before any load, so that context properties can be set while the source is still
    // uncompiled.
    m_context = new QQmlContext(defaultDeclarativeEngine(), this);
}

QmlDocument::~QmlDocument()
{
    // Both are also children of this object; deleting them here fixes the order, component before
    // context, and takes them off the child list, so QObject's destructor does not delete them
    // again.
    delete m_component;
    delete m_context;
}

QUrl QmlDocument::resolveAsset(const QString& asset)
{
    if (asset.startsWith(AssetScheme))
        return QUrl::fromLocalFile(QDir::currentPath() + QLatin1String("/app/native/assets/")
                                   + asset.mid(AssetScheme.size()));
    const QUrl url(asset);
    return url.scheme().isEmpty() ? QUrl::fromLocalFile(asset) : url;
}

QQmlEngine* QmlDocument::defaultDeclarativeEngine()
{
    if (!s_engine) {
        s_engine = new QQmlEngine;
        // The connections are queued so that the script calling Qt.quit() can return before the
        // loop is told to end. They need the application object to exist by now.
        QObject* app = QCoreApplication::instance();
        // Qt.quit() and Qt.exit(code) in a document end the event loop with that code.
        QObject::connect(s_engine, &QQmlEngine::quit, app, &QCoreApplication::quit, Qt::QueuedConnection);
        QObject::connect(s_engine, &QQmlEngine::exit, app, &QCoreApplication::exit, Qt::QueuedConnection);
        new Retranslator(s_engine);
    }
    return s_engine;
}

// Compiles only once: later calls report the state of the same component, so a failed document is
// not retried. A source that is still loading gives false without a logged error.
bool QmlDocument::load()
{
    if (!m_component) {
        m_component = new QQmlComponent(defaultDeclarativeEngine(), this);
        m_component->loadUrl(m_source, QQmlComponent::PreferSynchronous);
    }
    if (m_component->isError()) {
        for (const QQmlError& error : m_component->errors())
            qWarning().noquote() << error.toString();
        return false;
    }
    return m_component->isReady();
}

bool QmlDocument::hasErrors() const
{
    // A document that was never loaded counts as having errors; one still loading does not.
    return !m_component || m_component->isError();
}

QUrl QmlDocument::source() const
{
    return m_source;
}

void QmlDocument::setContextProperty(const QString& name, QObject* object)
{
    m_context->setContextProperty(name, object);
}

QQmlContext* QmlDocument::documentContext() const
{
    return m_context;
}

QObject* QmlDocument::createRootObjectInContext(QQmlContext* context)
{
    if (!m_component || !m_component->isReady())
        return nullptr;
    // A null context selects the document's own, which dies with the document, so a root made in
    // it should not outlive the document.
    QObject* root = m_component->create(context ? context : m_context);
    if (!root) {
        for (const QQmlError& error : m_component->errors())
            qWarning().noquote() << error.toString();
        return nullptr;
    }
    // Keeps the JavaScript garbage collector from deleting the root; the caller has to delete it
    // or give it a parent.
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    return root;
}

} // namespace bb::cascades
