// The active frame cover: its refresh cycle, its cover document, and the desktop form of the
// active frame (window icon and title while minimised).
#include "applicationui.h"
#include "cover.h"
#include "logcapture.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/Application>
#include <bb/cascades/Container>
#include <bb/cascades/Page>

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using bb::cascades::Application;

namespace {

constexpr int IntervalMs = 3000;
// QTimer's coarse timers may fire up to 5 % early.
constexpr int EarliestTickMs = IntervalMs * 95 / 100;
constexpr int TickWaitMs = 15000;

// A cover document that counts its refreshes, records whether it could see the cover while
// its root was created, and shows a colour and a title that change with every refresh.
const QByteArray CountingCover = R"(import bb.cascades 1.0
import QtQuick
Container {
    id: root
    width: 64
    height: 48
    property int updates: 0
    property bool coverAtCreation: true
    property var coverSeen: null
    property string title: updates > 0 ? "Track " + updates : ""
    Component.onCompleted: coverAtCreation = (typeof CppCover !== "undefined")
    function update() {
        updates += 1
        coverSeen = CppCover
    }
    Rectangle {
        anchors.fill: parent
        color: root.updates % 2 ? "#ff0000" : "#0000ff"
    }
}
)";

// Gives access to the cover's connection count, which says where updateQml() goes.
class CoverProbe : public Cover
{
public:
    using Cover::Cover;
    int updateQmlReceivers() const { return receivers(SIGNAL(updateQml())); }
};

QTimer* updateTimer(QObject* cover)
{
    return cover->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

int documentUpdates(const Cover& cover)
{
    return cover.content() ? cover.content()->property("updates").toInt() : -1;
}

void minimise()
{
    Q_EMIT Application::instance()->thumbnail();
}

void restore()
{
    Q_EMIT Application::instance()->fullscreen();
}

// Returns once every call queued before it has run: a refresh or a frame that something
// scheduled is then visible, so a check that none came means none was scheduled.
bool runQueuedCalls()
{
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, 5000);
}

QColor frameColour(const QWindow* window)
{
    const QImage image = window->icon().pixmap(QSize(64, 48)).toImage();
    return image.isNull() ? QColor() : image.pixelColor(2, 2);
}

} // namespace

class TestCover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void metaObjectOrder();
    // First of the tests that show the window: the window system's echoes of the others' state
    // changes would arrive in the middle of it.
    void activationDrivesTheCover_data();
    void activationDrivesTheCover();
    void noUpdateBeforeFirstMinimise();
    void minimiseRefreshesAtOnceThenEvery3000ms();
    void twoMinimisesInARow();
    void restoreStopsTheTicks();
    void restoreWhileShownChangesNothing();
    void cppCoverSetOnlyAfterRootCreated();
    void badCoverDocument_data();
    void badCoverDocument();
    void bridgeHandsCoverToApplication();
    void windowMinimiseAndRestoreDriveTheCover();
    void minimisedWindowShowsCoverFrame();
    void sceneTitleComesBackAfterTheFrame();

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    bool m_sightFollowsActivation = false;
};

void TestCover::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    QVERIFY(m_sandbox->isValid());
    QVERIFY(m_sandbox->writeAsset(QStringLiteral("cover.qml"), CountingCover));
    m_sightFollowsActivation = Application::instance()->sightFollowsActivation();
}

void TestCover::cleanup()
{
    Application* app = Application::instance();
    app->setSightFollowsActivation(m_sightFollowsActivation);
    app->setCover(nullptr);
    // Setting a scene, even a null one, shows the window: only a test that set one clears it.
    if (app->scene())
        app->setScene(nullptr);
    if (app->mainWindow()->windowState() == Qt::WindowMinimized)
        app->mainWindow()->showNormal();
    // Every test shows the window afresh, with no activation left over from the one before.
    app->mainWindow()->hide();
    m_sandbox.reset();
}

void TestCover::metaObjectOrder()
{
    const QMetaObject& meta = Cover::staticMetaObject;
    QCOMPARE(meta.superClass(), &bb::cascades::SceneCover::staticMetaObject);
    const int first = meta.methodOffset();
    QCOMPARE(meta.methodCount() - first, 4);
    const struct
    {
        const char* signature;
        QMetaMethod::MethodType type;
    } expected[] = {
        {"updateQml()", QMetaMethod::Signal},
        {"update()", QMetaMethod::Slot},
        {"foregrounded()", QMetaMethod::Slot},
        {"backgrounded()", QMetaMethod::Slot},
    };
    for (int i = 0; i < 4; ++i) {
        const QMetaMethod method = meta.method(first + i);
        QCOMPARE(method.methodSignature(), QByteArray(expected[i].signature));
        QCOMPARE(method.methodType(), expected[i].type);
        if (method.methodType() == QMetaMethod::Slot)
            QCOMPARE(method.access(), QMetaMethod::Private);
    }
}

void TestCover::noUpdateBeforeFirstMinimise()
{
    Cover cover(nullptr);
    QSignalSpy spy(&cover, SIGNAL(updateQml()));
    QVERIFY(cover.content());
    QTimer* timer = updateTimer(&cover);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), IntervalMs);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(!timer->isActive());
    QVERIFY(runQueuedCalls());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(documentUpdates(cover), 0);
}

void TestCover::minimiseRefreshesAtOnceThenEvery3000ms()
{
    Cover cover(nullptr);
    QSignalSpy spy(&cover, SIGNAL(updateQml()));
    QElapsedTimer clock;
    clock.start();
    minimise();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(documentUpdates(cover), 1);
    QVERIFY(updateTimer(&cover)->isActive());

    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, TickWaitMs);
    QVERIFY2(clock.restart() >= EarliestTickMs, "the first tick came early");
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, TickWaitMs);
    QVERIFY2(clock.elapsed() >= EarliestTickMs, "the second tick came early");
    QCOMPARE(documentUpdates(cover), 3);
}

void TestCover::twoMinimisesInARow()
{
    Cover cover(nullptr);
    QSignalSpy spy(&cover, SIGNAL(updateQml()));
    QTimer* timer = updateTimer(&cover);
    minimise();
    QTRY_VERIFY_WITH_TIMEOUT(timer->remainingTime() < IntervalMs - 1000, TickWaitMs);
    QCOMPARE(spy.count(), 1);

    QElapsedTimer clock;
    clock.start();
    minimise();
    QCOMPARE(spy.count(), 2);
    QVERIFY(timer->isActive());
    QVERIFY(timer->remainingTime() > IntervalMs - 500);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, TickWaitMs);
    QVERIFY2(clock.elapsed() >= EarliestTickMs, "the tick did not count from the second minimise");
    QCOMPARE(documentUpdates(cover), 3);
}

void TestCover::restoreStopsTheTicks()
{
    Cover cover(nullptr);
    QSignalSpy spy(&cover, SIGNAL(updateQml()));
    minimise();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, TickWaitMs);
    restore();
    QVERIFY(!updateTimer(&cover)->isActive());
    // An update() that arrives after the restore (a tick already queued) reaches nothing.
    QVERIFY(QMetaObject::invokeMethod(&cover, "update"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(documentUpdates(cover), 2);

    minimise();
    QCOMPARE(spy.count(), 3);
    QVERIFY(updateTimer(&cover)->isActive());
}

void TestCover::restoreWhileShownChangesNothing()
{
    Cover cover(nullptr);
    QSignalSpy spy(&cover, SIGNAL(updateQml()));
    restore();
    restore();
    QVERIFY(!updateTimer(&cover)->isActive());
    QVERIFY(QMetaObject::invokeMethod(&cover, "update"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(documentUpdates(cover), 0);
}

void TestCover::cppCoverSetOnlyAfterRootCreated()
{
    Cover cover(nullptr);
    QQuickItem* root = cover.content();
    QVERIFY(root);
    QCOMPARE(root->property("coverAtCreation").toBool(), false);
    QCOMPARE(qmlContext(root)->contextProperty(QStringLiteral("CppCover")).value<QObject*>(), &cover);
    minimise();
    QCOMPARE(root->property("coverSeen").value<QObject*>(), &cover);
}

void TestCover::badCoverDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("hasContent");
    QTest::newRow("root is not a Container")
        << QByteArray("import QtQuick\nItem { function update() { console.log('reached') } }\n") << false;
    QTest::newRow("Container without update()")
        << QByteArray("import bb.cascades 1.0\nContainer { function refresh() { console.log('reached') } }\n")
        << true;
    QTest::newRow("no root at all") << QByteArray("import QtQuick\nItem { nosuchproperty: 1 }\n") << false;
}

void TestCover::badCoverDocument()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, hasContent);
    QVERIFY(m_sandbox->writeAsset(QStringLiteral("cover.qml"), document));

    LogCapture log;
    CoverProbe cover(nullptr);
    const QStringList constructionLog = log.lines();
    QCOMPARE(cover.content() != nullptr, hasContent);
    QCOMPARE(cover.updateQmlReceivers(), 0);

    // The document's own errors (if any) come first; the cover adds exactly one warning.
    const QStringList coverLines = constructionLog.filter(QStringLiteral("QObject::connect:"));
    QCOMPARE(coverLines.size(), 1);
    QVERIFY2(coverLines.first().contains(QLatin1String("update()")), qPrintable(coverLines.first()));
    QCOMPARE(constructionLog.last(), coverLines.first());

    // The state machine runs without visible effect and without any further trace.
    log.clear();
    QSignalSpy spy(&cover, SIGNAL(updateQml()));
    minimise();
    QCOMPARE(spy.count(), 1);
    QVERIFY(updateTimer(&cover)->isActive());
    restore();
    QVERIFY(!updateTimer(&cover)->isActive());
    QVERIFY(runQueuedCalls());
    QCOMPARE(log.lines(), QStringList());
}

void TestCover::bridgeHandsCoverToApplication()
{
    QVERIFY(m_sandbox->writeAsset(QStringLiteral("main.qml"),
                                  "import bb.cascades 1.0\nPage { Component.onCompleted: console.log('main created') }\n"));
    QVERIFY(m_sandbox->writeAsset(
        QStringLiteral("cover.qml"),
        "import bb.cascades 1.0\nContainer { function update() {}\n"
        "Component.onCompleted: console.log('cover created') }\n"));
    Application* app = Application::instance();
    LogCapture log;
    auto* bridge = new ApplicationUI(theApp());
    const QStringList lines = log.lines();

    auto* cover = qobject_cast<Cover*>(app->cover());
    QVERIFY(cover);
    QCOMPARE(cover->parent(), nullptr);
    const int phone = lines.indexOf(QRegularExpression(QStringLiteral("<<<<<<<<<<<<<<<< connecting phone: .*")));
    const int coverCreated = lines.indexOf(QStringLiteral("cover created"));
    const int mainCreated = lines.indexOf(QStringLiteral("main created"));
    QVERIFY2(phone >= 0 && coverCreated > phone && mainCreated > coverCreated, qPrintable(lines.join(u'\n')));

    // The bridge does not own the cover; the application keeps it.
    const QPointer<Cover> guard(cover);
    delete bridge;
    QVERIFY(guard);
    QCOMPARE(app->cover(), cover);
}

void TestCover::windowMinimiseAndRestoreDriveTheCover()
{
    Application* app = Application::instance();
    auto* cover = new Cover(nullptr);
    app->setCover(cover);
    QSignalSpy thumbnails(app, &Application::thumbnail);
    QSignalSpy fullscreens(app, &Application::fullscreen);
    QSignalSpy updates(cover, SIGNAL(updateQml()));

    QQuickWindow* window = app->mainWindow();
    window->show();
    window->showMinimized();
    QTRY_COMPARE(thumbnails.count(), 1);
    QCOMPARE(updates.count(), 1);
    QVERIFY(updateTimer(cover)->isActive());

    window->showNormal();
    QTRY_COMPARE(fullscreens.count(), 1);
    QVERIFY(!updateTimer(cover)->isActive());
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(updates.count(), 1);
}

void TestCover::activationDrivesTheCover_data()
{
    QTest::addColumn<bool>("followsActivation");
    // Wayland: the compositor never reports minimising, losing the activation says it.
    QTest::newRow("sight follows activation") << true;
    // X11: the window manager reports minimising; another window's activation is not it.
    QTest::newRow("sight follows minimising only") << false;
}

void TestCover::activationDrivesTheCover()
{
    QFETCH(bool, followsActivation);
    Application* app = Application::instance();
    app->setSightFollowsActivation(followsActivation);
    auto* cover = new Cover(nullptr);
    app->setCover(cover);
    QSignalSpy thumbnails(app, &Application::thumbnail);
    QSignalSpy fullscreens(app, &Application::fullscreen);
    QSignalSpy updates(cover, SIGNAL(updateQml()));

    // The player in sight and settled: shown, exposed and active, whatever the window system
    // still had queued from before.
    QQuickWindow* window = app->mainWindow();
    window->show();
    window->requestActivate();
    QTRY_VERIFY(window->isActive() && window->isExposed() && window->windowState() == Qt::WindowNoState);
    QTRY_COMPARE(thumbnails.count(), fullscreens.count());
    QVERIFY(!updateTimer(cover)->isActive());
    thumbnails.clear();
    fullscreens.clear();
    updates.clear();

    // Another application's window takes the activation.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QTRY_VERIFY(other.isActive());
    QVERIFY(!window->isActive());
    if (!followsActivation) {
        QCoreApplication::processEvents();
        QCOMPARE(thumbnails.count(), 0);
        QCOMPARE(updates.count(), 0);
        QVERIFY(!updateTimer(cover)->isActive());
        return;
    }
    QTRY_COMPARE(thumbnails.count(), 1);
    QCOMPARE(updates.count(), 1);
    QVERIFY(updateTimer(cover)->isActive());
    // The cover keeps refreshing while the player is out of sight, and the desktop form of the
    // active frame follows.
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 2, TickWaitMs);
    QTRY_COMPARE(window->title(), QStringLiteral("Track 2"));

    // Back in sight: the ticks stop at once.
    window->requestActivate();
    QTRY_COMPARE(fullscreens.count(), 1);
    QVERIFY(!updateTimer(cover)->isActive());
    QCOMPARE(window->title(), QCoreApplication::applicationName());
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(updates.count(), 2);

    // Closing the other window changes nothing more.
    other.close();
    QCoreApplication::processEvents();
    QCOMPARE(thumbnails.count(), 1);
    QCOMPARE(fullscreens.count(), 1);
}

void TestCover::minimisedWindowShowsCoverFrame()
{
    Application* app = Application::instance();
    auto* cover = new Cover(nullptr);
    app->setCover(cover);
    QQuickItem* root = cover->content();
    QVERIFY(root);
    QQuickWindow* window = app->mainWindow();
    window->show();
    const QString normalTitle = window->title();
    QVERIFY(!normalTitle.startsWith(QLatin1String("Track")));
    // The program's own icon while shown.
    const qint64 normalIcon = window->icon().cacheKey();
    QSignalSpy frames(app, &Application::activeFrameRendered);

    // Shown in full screen, a refresh of the cover renders nothing (minimised, the same
    // refresh renders a frame through the same queued call, as below).
    QVERIFY(QMetaObject::invokeMethod(cover, "updateQml"));
    QCOMPARE(root->property("updates").toInt(), 1);
    QVERIFY(runQueuedCalls());
    QCOMPARE(frames.count(), 0);
    QCOMPARE(window->title(), normalTitle);
    QCOMPARE(window->icon().cacheKey(), normalIcon);
    root->setProperty("updates", 0);

    window->showMinimized();
    QTRY_COMPARE(frames.count(), 1);
    QCOMPARE(window->title(), QStringLiteral("Track 1"));
    QCOMPARE(frameColour(window), QColor(0xff, 0, 0));
    QCOMPARE(frames.last().first().value<QImage>().size(), QSize(64, 48));

    // Every refresh of the document reaches the icon and the title.
    QTRY_COMPARE_WITH_TIMEOUT(window->title(), QStringLiteral("Track 2"), TickWaitMs);
    QTRY_COMPARE(frameColour(window), QColor(0, 0, 0xff));

    window->showNormal();
    QTRY_COMPARE(window->title(), normalTitle);
    QCOMPARE(window->icon().cacheKey(), normalIcon);
    const int rendered = frames.count();
    QVERIFY(QMetaObject::invokeMethod(cover, "updateQml"));
    QVERIFY(runQueuedCalls());
    QCOMPARE(frames.count(), rendered);
    QCOMPARE(window->title(), normalTitle);
}

// The scene names the window (the track that plays); out of sight, the frame's title goes over
// it, and the scene's title, as it is by then, comes back with the window.
void TestCover::sceneTitleComesBackAfterTheFrame()
{
    Application* app = Application::instance();
    auto* page = new bb::cascades::Page;
    page->setTitle(QStringLiteral("Night Drive \u2013 Someone"));
    app->setScene(page);
    auto* cover = new Cover(nullptr);
    app->setCover(cover);
    QQuickWindow* window = app->mainWindow();
    QCOMPARE(window->title(), QStringLiteral("Night Drive \u2013 Someone"));
    QSignalSpy frames(app, &Application::activeFrameRendered);

    window->showMinimized();
    QTRY_VERIFY(window->title().startsWith(QLatin1String("Track")));
    // The next track starts while out of sight: the frame is rendered again and keeps the
    // window's title.
    const int rendered = frames.count();
    page->setTitle(QStringLiteral("Harbour \u2013 Someone"));
    QTRY_VERIFY(frames.count() > rendered);
    QVERIFY(window->title().startsWith(QLatin1String("Track")));

    window->showNormal();
    QTRY_COMPARE(window->title(), QStringLiteral("Harbour \u2013 Someone"));
    page->setTitle(QString());
    QCOMPARE(window->title(), QCoreApplication::applicationName());
}

VINDREL_TEST_MAIN(TestCover)
#include "tst_cover.moc"
