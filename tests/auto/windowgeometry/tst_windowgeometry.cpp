// The main window's place on screen: inside the available area at the first start, and where
// the user left it (size, position, maximised) at the next.
#include "windowgeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

using bb::cascades::WindowGeometry;

class TestWindowGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void fitted_data();
    void fitted();
    void firstStartFitsTheScreen();
    void comesBackWhereItWasLeft_data();
    void comesBackWhereItWasLeft();
    void storedPlaceOffScreenIsPulledIn();

private:
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // A window placed as the program places its main window.
    std::unique_ptr<QWindow> placedWindow(const QSize& defaultSize = QSize(540, 900));
};

std::unique_ptr<QWindow> TestWindowGeometry::placedWindow(const QSize& defaultSize)
{
    auto window = std::make_unique<QWindow>();
    (new WindowGeometry(window.get(), defaultSize))->restore();
    return window;
}

void TestWindowGeometry::init()
{
    QSettings(QSettings::UserScope, QCoreApplication::organizationName(), QStringLiteral("Vindrel-window"))
        .clear();
}

void TestWindowGeometry::fitted_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("result");
    const QRect screen(0, 0, 1280, 800);
    QTest::addRow("fits already") << QRect(100, 50, 540, 700) << screen << QMargins()
                                  << QRect(100, 50, 540, 700);
    QTest::addRow("too high") << QRect(100, 0, 540, 900) << screen << QMargins() << QRect(100, 0, 540, 800);
    QTest::addRow("below the edge") << QRect(100, 500, 540, 700) << screen << QMargins()
                                    << QRect(100, 100, 540, 700);
    QTest::addRow("left of the screen")
        << QRect(-300, 10, 540, 700) << screen << QMargins() << QRect(0, 10, 540, 700);
    QTest::addRow("phone screen") << QRect(0, 0, 540, 900) << QRect(0, 0, 360, 720) << QMargins()
                                  << QRect(0, 0, 360, 720);
    QTest::addRow("panel on top") << QRect(0, 0, 540, 900) << QRect(0, 32, 1366, 736) << QMargins()
                                  << QRect(0, 32, 540, 736);
    QTest::addRow("title bar") << QRect(0, 0, 540, 900) << QRect(0, 0, 1280, 800) << QMargins(2, 30, 2, 2)
                               << QRect(2, 30, 540, 768);
    QTest::addRow("second screen") << QRect(1500, 100, 540, 700) << QRect(1280, 0, 1920, 1080) << QMargins()
                                   << QRect(1500, 100, 540, 700);
}

void TestWindowGeometry::fitted()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, area);
    QFETCH(QMargins, frame);
    QFETCH(QRect, result);
    QCOMPARE(WindowGeometry::fitted(wanted, area, frame), result);
    QVERIFY(area.marginsRemoved(frame).contains(WindowGeometry::fitted(wanted, area, frame)));
}

void TestWindowGeometry::firstStartFitsTheScreen()
{
    const QSize tall(540, available().height() + 300);
    auto window = placedWindow(tall);
    QVERIFY(available().contains(window->geometry()));
    QCOMPARE(window->width(), 540);
    QCOMPARE(window->height(), available().height());
    QCOMPARE(window->geometry().center().x(), available().center().x());
    QVERIFY(!(window->windowStates() & Qt::WindowMaximized));
}

void TestWindowGeometry::comesBackWhereItWasLeft_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::newRow("normal") << false;
    QTest::newRow("maximised") << true;
}

void TestWindowGeometry::comesBackWhereItWasLeft()
{
    QFETCH(bool, maximised);
    const QRect place(available().topLeft() + QPoint(40, 30), QSize(400, 300));
    auto window = placedWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The window system reports the change later, as it does for a user's move.
    QSignalSpy resized(window.get(), &QWindow::heightChanged);
    window->setGeometry(place);
    QTRY_VERIFY(!resized.isEmpty());
    QCOMPARE(window->geometry(), place);
    if (maximised) {
        window->setWindowStates(Qt::WindowMaximized);
        QTRY_VERIFY(window->windowStates() & Qt::WindowMaximized);
    }
    window.reset(); // what is still to be written is written as the window goes

    auto next = placedWindow();
    QCOMPARE(bool(next->windowStates() & Qt::WindowMaximized), maximised);
    // Leaving the maximised state goes back to the size it had before.
    QCOMPARE(next->geometry(), place);
}

void TestWindowGeometry::storedPlaceOffScreenIsPulledIn()
{
    // Left on a screen that is no longer there, or larger than this one.
    const QRect gone(available().right() + 2000, available().bottom() + 500, 600, available().height() + 100);
    {
        QSettings settings(QSettings::UserScope, QCoreApplication::organizationName(),
                           QStringLiteral("Vindrel-window"));
        settings.setValue(QStringLiteral("geometry"), gone);
    }
    auto window = placedWindow();
    QVERIFY(available().contains(window->geometry()));
    QCOMPARE(window->width(), 600);
    QCOMPARE(window->height(), available().height());
}

int main(int argc, char** argv)
{
    // Every settings file of the test in a folder of its own.
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid())
        return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZurivOruru"));
    QCoreApplication::setApplicationName(QStringLiteral("Vindrel"));
    QGuiApplication app(argc, argv);
    TestWindowGeometry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowgeometry.moc"
