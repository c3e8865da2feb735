#include "cover.h"

#include <bb/cascades/Application>
#include <bb/cascades/Container>
#include <bb/cascades/QmlDocument>

#include <QDebug>
#include <QTimer>

using namespace bb::cascades;

namespace {
constexpr int UpdateIntervalMs = 3000;
} // namespace

Cover::Cover(QObject* parent)
    : SceneCover(parent)
    , m_isActive(false)
{
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(UpdateIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, &Cover::update);

    QmlDocument* qml = QmlDocument::create(QStringLiteral("asset:///cover.qml"), true).parent(this);
    Container* root = qml->createRootObject<Container>();
    connectToDocument(root);
    // Set only now, so the root's creation-time code cannot reach the cover yet.
    qml->setContextProperty(QStringLiteral("CppCover"), this);
    setContent(root);

    Application* app = Application::instance();
    connect(app, &Application::thumbnail, this, &Cover::backgrounded);
    connect(app, &Application::fullscreen, this, &Cover::foregrounded);
}

Cover::~Cover() = default;

void Cover::connectToDocument(Container* root)
{
    // Every Qt Quick item has a slot update() of its own (a repaint request). Only an update()
    // that the document declares counts; without one, give the usual connection warning
    // instead of silently scheduling repaints.
    if (root && root->metaObject()->indexOfSlot("update()") < Container::staticMetaObject.methodCount()) {
        qWarning("QObject::connect: No such slot %s::update()", root->metaObject()->className());
        return;
    }
    connect(this, SIGNAL(updateQml()), root, SLOT(update()));
}

void Cover::update()
{
    if (m_isActive)
        Q_EMIT updateQml();
}

void Cover::foregrounded()
{
    m_isActive = false;
    m_updateTimer->stop();
}

void Cover::backgrounded()
{
    m_isActive = true;
    update();
    m_updateTimer->start();
}
