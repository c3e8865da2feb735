// The platform's application services as the system relies on them: documents from assets,
// typed root objects, the scene window and its minimise/restore signals, language changes.
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/AbstractPane>
#include <bb/cascades/Application>
#include <bb/cascades/Container>
#include <bb/cascades/LocaleHandler>
#include <bb/cascades/Page>
#include <bb/cascades/QmlDocument>

#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace bb::cascades;

// Checks document loading, the application's scene window and its language handling through the
// real platform objects. The document tests write QML into a sandbox, load it with a builder call
// and inspect the typed root that comes out. The window tests share one Application instance and
// its main window, so the scene one test leaves is still there when the next begins. Each of them
// that depends on a scene therefore sets its own first. Qt Test runs the slots in the order they
// are declared, which puts the test that ends the event loop last.
class TestCascades : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void assetResolvesUnderCurrentDirectory();
    void builderGivesParentThenLoads();
    void missingDocumentGivesNoRoot();
    void rootOfAnotherTypeIsDeleted();
    void contextPropertyReachesDocument();
    void bbCascadesAloneIsEnough();
    void sceneShownInWindowAndSized();
    void nullSceneShowsEmptyWindow();
    void windowShowsApplicationIcon();
    void minimiseAndRestoreSignal();
    void windowTitleFollowsScene();
    void localeChangeSignal();
    void qtTextsFollowTheLanguage();
    void closingWindowEndsProgram();
};

void TestCascades::assetResolvesUnderCurrentDirectory()
{
    // Made before the expected paths are built, so both sides of the comparison see the same
    // current directory.
    TestSandbox sandbox;
    QCOMPARE(QmlDocument::resolveAsset(QStringLiteral("asset:///main.qml")),
             QUrl::fromLocalFile(QDir::currentPath() + "/app/native/assets/main.qml"));
    QCOMPARE(QmlDocument::resolveAsset(QStringLiteral("asset:///sub/x.qml")),
             QUrl::fromLocalFile(QDir::currentPath() + "/app/native/assets/sub/x.qml"));
}

void TestCascades::builderGivesParentThenLoads()
{
    TestSandbox sandbox;
    // The document's own code sees its parent while it loads: the parent is set first.
    QVERIFY(sandbox.writeAsset("main.qml", "import bb.cascades 1.0\nPage {}\n"));
    QObject owner;
    QmlDocument* document = QmlDocument::create("asset:///main.qml", true).parent(&owner);
    QCOMPARE(document->parent(), &owner);
    QVERIFY(!document->hasErrors());
    // With false the file is not read yet. Until load() is called the document reports errors and
    // gives a null root, although the file itself is valid.
    QmlDocument* notLoaded = QmlDocument::create("asset:///main.qml", false).parent(&owner);
    QVERIFY(notLoaded->hasErrors());
    QVERIFY(!notLoaded->createRootObject<AbstractPane>());
    QVERIFY(notLoaded->load());
    // The caller owns the root, so the scoped pointer deletes it before owner takes the documents
    // down.
    QScopedPointer<AbstractPane> root(notLoaded->createRootObject<AbstractPane>());
    QVERIFY(root);
}

void TestCascades::missingDocumentGivesNoRoot()
{
    TestSandbox sandbox;
    QObject owner;
    QmlDocument* document = QmlDocument::create("asset:///nothing.qml", true).parent(&owner);
    // A missing file shows up as an error state and a null root; create() still returns a usable
    // document.
    QVERIFY(document->hasErrors());
    QVERIFY(!document->createRootObject<AbstractPane>());
}

void TestCascades::rootOfAnotherTypeIsDeleted()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset("cover.qml", R"(
        import bb.cascades 1.0
        Container {
            Component.onDestruction: console.log("root deleted")
        })"));
    QObject owner;
    QmlDocument* document = QmlDocument::create("asset:///cover.qml", true).parent(&owner);
    // This is the actual check for the deletion: Qt Test fails the function if the announced
    // message never arrives. The Container is created, does not match Page, and must log from its
    // destruction handler.
    QTest::ignoreMessage(QtDebugMsg, "root deleted");
    QVERIFY(!document->createRootObject<Page>());
    // The same document can create again after the mismatch, and this time the type fits.
    QScopedPointer<Container> container(document->createRootObject<Container>());
    QVERIFY(container);
}

void TestCascades::contextPropertyReachesDocument()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset("main.qml", R"(
        import bb.cascades 1.0
        Page { property string seen: Probe.objectName })"));
    QObject owner;
    QObject probe;
    probe.setObjectName("probe object");
    QmlDocument* document = QmlDocument::create("asset:///main.qml", true).parent(&owner);
    // Set after loading but before the root is created, because the binding to Probe.objectName is
    // evaluated during creation.
    document->setContextProperty("Probe", &probe);
    QScopedPointer<AbstractPane> root(document->createRootObject<AbstractPane>());
    QVERIFY(root);
    QCOMPARE(root->property("seen").toString(), QStringLiteral("probe object"));
}

void TestCascades::bbCascadesAloneIsEnough()
{
    TestSandbox sandbox;
    // Component, Timer and Qt come with the platform import, and Application is the
    // platform's application object.
    QVERIFY(sandbox.writeAsset("main.qml", R"(
        import bb.cascades 1.0
        Page {
            property string logPath
            property bool timerKnown: false
            Timer { id: timer }
            Component.onCompleted: { logPath = Application.logFilePath(); timerKnown = timer.interval > 0 }
        })"));
    QObject owner;
    QmlDocument* document = QmlDocument::create("asset:///main.qml", true).parent(&owner);
    QScopedPointer<AbstractPane> root(document->createRootObject<AbstractPane>());
    QVERIFY(root);
    // Component.onCompleted has already run when createRootObject returns, so the properties can
    // be read without waiting.
    QCOMPARE(root->property("logPath").toString(), QDir::currentPath() + "/logs/log");
    // True only if the id resolved to a real Timer, whose default interval is 1000 ms, so the
    // comparison with 0 holds.
    QVERIFY(root->property("timerKnown").toBool());
}

void TestCascades::sceneShownInWindowAndSized()
{
    Application* app = Application::instance();
    QVERIFY(app);
    auto* page = new Page;
    // Becomes null when the page is destroyed, which makes the deletion visible without touching a
    // dangling pointer.
    QPointer<Page> guard(page);
    app->setScene(page);
    QQuickWindow* window = app->mainWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(page->parentItem(), window->contentItem());
    // The window's content item is only the visual parent; ownership lies with the application.
    QCOMPARE(page->parent(), app);
    window->resize(320, 640);
    // The resize may pass through the window system and arrive later, so the size is polled.
    QTRY_COMPARE(page->width(), 320.0);
    QTRY_COMPARE(page->height(), 640.0);
    app->setScene(new Page);
    // Checked without running the event loop, so the deletion has to happen inside setScene.
    QVERIFY(!guard); // the replaced scene is deleted
}

void TestCascades::windowShowsApplicationIcon()
{
    // Not a generic one: the program's own picture, drawn (the SVG plugin is there).
    const QImage picture = Application::instance()->mainWindow()->icon().pixmap(QSize(48, 48)).toImage();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(48, 48));
    // A fully transparent picture would pass the null and size checks; the centre pixel shows
    // something was drawn.
    QVERIFY(picture.pixelColor(24, 24).alpha() > 0);
}

void TestCascades::nullSceneShowsEmptyWindow()
{
    Application* app = Application::instance();
    app->setScene(nullptr);
    QVERIFY(app->mainWindow()->isVisible());
    QVERIFY(!app->scene());
}

void TestCascades::minimiseAndRestoreSignal()
{
    Application* app = Application::instance();
    app->setScene(new Page);
    QQuickWindow* window = app->mainWindow();
    // The spies start after the scene is set, so only signals from the state changes below are
    // counted.
    QSignalSpy thumbnail(app, &Application::thumbnail);
    QSignalSpy fullscreen(app, &Application::fullscreen);
    window->setWindowStates(Qt::WindowMinimized);
    QTRY_COMPARE(thumbnail.size(), 1);
    QCOMPARE(fullscreen.size(), 0);
    window->setWindowStates(Qt::WindowNoState);
    QTRY_COMPARE(fullscreen.size(), 1);
    // Still 1: restoring must not send thumbnail a second time.
    QCOMPARE(thumbnail.size(), 1);
}

void TestCascades::windowTitleFollowsScene()
{
    Application* app = Application::instance();
    QQuickWindow* window = app->mainWindow();
    const QString name = QCoreApplication::applicationName();
    auto* page = new Page;
    app->setScene(page);
    QCOMPARE(window->title(), name);
    page->setTitle(QStringLiteral("Night Drive \u2013 Someone"));
    QCOMPARE(window->title(), QStringLiteral("Night Drive \u2013 Someone"));
    // An empty title falls back to the application name.
    page->setTitle(QString());
    QCOMPARE(window->title(), name);

    // A scene that comes with a title brings it; the one it replaced says nothing any more.
    QPointer<Page> old = page;
    page->setTitle(QStringLiteral("Old"));
    auto* next = new Page;
    // Titled before it is the scene, so setScene has to read the title itself and not wait for a
    // change.
    next->setTitle(QStringLiteral("Next"));
    app->setScene(next);
    QVERIFY(!old);
    QCOMPARE(window->title(), QStringLiteral("Next"));

    // Minimised without a cover, the scene's title still shows.
    window->setWindowStates(Qt::WindowMinimized);
    QTRY_VERIFY(window->windowState() == Qt::WindowMinimized);
    next->setTitle(QStringLiteral("Later"));
    QCOMPARE(window->title(), QStringLiteral("Later"));
    window->setWindowStates(Qt::WindowNoState);
    QTRY_VERIFY(window->windowState() == Qt::WindowNoState);
    QCOMPARE(window->title(), QStringLiteral("Later"));

    // Without a scene the title is the application name again, not the last page's "Later".
    app->setScene(nullptr);
    QCOMPARE(window->title(), name);
}

void TestCascades::localeChangeSignal()
{
    LocaleHandler handler;
    QSignalSpy spy(&handler, &LocaleHandler::systemLanguageChanged);
    QEvent change(QEvent::LocaleChange);
    // sendEvent delivers before it returns, so the count can be compared at once.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    QCOMPARE(spy.size(), 1);
    // Qt sends LanguageChange when translators are installed or removed. It must not count as a
    // change of the system language, so the spy stays at 1.
    QEvent other(QEvent::LanguageChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &other);
    QCOMPARE(spy.size(), 1);
}

void TestCascades::qtTextsFollowTheLanguage()
{
    const QString german = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    if (!QFileInfo::exists(german))
        QSKIP("Qt's German translations are not installed (qt6-translations-l10n)");
    const QLocale before;
    // Looks the text up anew on each call; without a matching translation, translate returns the
    // source text "Cancel".
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    // Changing the default locale sends no event by itself, so the LocaleChange is sent by hand.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    QCOMPARE(cancel(), QStringLiteral("Abbrechen"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    // Getting the source text back shows that the German translation no longer applies.
    QCOMPARE(cancel(), QStringLiteral("Cancel"));
    // The default locale is process-wide, so it is put back and announced once more for the tests
    // that follow.
    QLocale::setDefault(before);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
}

void TestCascades::closingWindowEndsProgram()
{
    // Closed by the user or the window manager: the event loop ends as on a quit.
    Application* app = Application::instance();
    app->setScene(new Page);
    QQuickWindow* window = app->mainWindow();
    QVERIFY(window->isVisible());
    // Queued so that the close happens inside exec(); a quit before the loop starts would have no
    // effect on it.
    QTimer::singleShot(0, window, &QWindow::close);
    // If the close does not end the loop, this ends it after 30 seconds with 99, and the
    // comparison with 0 fails instead of hanging.
    QTimer::singleShot(30000, app, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

VINDREL_TEST_MAIN(TestCascades)
#include "tst_cascades.moc"
