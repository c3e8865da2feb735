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
    void lastFrameKeepsRoomBeforeShowing_data();
    void lastFrameKeepsRoomBeforeShowing();
    // Under a window manager that frames windows (see CMakeLists.txt); skipped elsewhere.
    void frameFitsTheScreen_data();
    void frameFitsTheScreen();
    void framedWindowComesBackWhereItWasLeft();

private:
    void storePlace(const QRect& place);
    // Shows the window and waits for its frame; false when no window manager frames it.
    bool showFramed(QWindow* window);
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

void TestWindowGeometry::lastFrameKeepsRoomBeforeShowing_data()
{
    QTest::addColumn<QVariant>("frame"); // as the last start left it: left, top, right, bottom
    QTest::addColumn<QMargins>("room");
    QTest::newRow("title bar and edges") << QVariant(QVariantList{1, 20, 1, 5}) << QMargins(1, 20, 1, 5);
    QTest::newRow("none kept") << QVariant() << QMargins();
    QTest::newRow("too large to be a frame") << QVariant(QVariantList{0, 500, 0, 0}) << QMargins();
    QTest::newRow("negative") << QVariant(QVariantList{-5, 20, 1, 5}) << QMargins();
    QTest::newRow("not four numbers") << QVariant(QStringLiteral("1, 20")) << QMargins();
}

void TestWindowGeometry::lastFrameKeepsRoomBeforeShowing()
{
    QFETCH(QVariant, frame);
    QFETCH(QMargins, room);
    // Left at the top left corner, as high as the screen.
    storePlace(QRect(available().topLeft(), QSize(400, available().height())));
    if (frame.isValid()) {
        QSettings(QSettings::UserScope, QCoreApplication::organizationName(),
                  QStringLiteral("Vindrel-window"))
            .setValue(QStringLiteral("frame"), frame);
    }
    // The frame is not there before the window is shown; the last one's room is kept for it.
    auto window = placedWindow();
    const QRect area = available().marginsRemoved(room);
    QCOMPARE(window->geometry(), QRect(area.topLeft(), QSize(400, area.height())));
}

void TestWindowGeometry::storePlace(const QRect& place)
{
    QSettings settings(QSettings::UserScope, QCoreApplication::organizationName(),
                       QStringLiteral("Vindrel-window"));
    settings.setValue(QStringLiteral("geometry"), place);
}

bool TestWindowGeometry::showFramed(QWindow* window)
{
    // Only X11 window managers frame windows around them, where the frame can be seen.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    window->show();
    if (!QTest::qWaitForWindowExposed(window, 30000))
        return false;
    return QTest::qWaitFor([window] { return !window->frameMargins().isNull(); }, 10000);
}

void TestWindowGeometry::frameFitsTheScreen_data()
{
    QTest::addColumn<QSize>("defaultSize");
    QTest::addColumn<QRect>("stored"); // relative to the available area's corner; none when empty

    const QRect area = available();
    QTest::addRow("first start, taller than the screen") << QSize(540, area.height() + 300) << QRect();
    QTest::addRow("first start, as high as the screen") << QSize(540, area.height()) << QRect();
    QTest::addRow("first start, small") << QSize(300, 200) << QRect();
    QTest::addRow("left at the top edge") << QSize() << QRect(40, 0, 400, 300);
    QTest::addRow("left as high as the screen") << QSize() << QRect(40, 0, 400, area.height());
    QTest::addRow("left at the bottom edge") << QSize() << QRect(40, area.height() - 300, 400, 300);
}

void TestWindowGeometry::frameFitsTheScreen()
{
    QFETCH(QSize, defaultSize);
    QFETCH(QRect, stored);
    if (stored.isValid())
        storePlace(stored.translated(available().topLeft()));
    auto window = placedWindow(defaultSize.isValid() ? defaultSize : QSize(540, 900));
    if (!showFramed(window.get()))
        QSKIP("no window manager frames windows here");
    // The title bar and the bottom edge on screen, not only what the window draws.
    QTRY_VERIFY2_WITH_TIMEOUT(available().contains(window->frameGeometry()),
                              qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                             .arg(window->frameGeometry().x())
                                             .arg(window->frameGeometry().y())
                                             .arg(window->frameGeometry().width())
                                             .arg(window->frameGeometry().height())),
                              10000);
    if (!stored.isValid() && defaultSize.height() >= available().height())
        QCOMPARE(window->frameGeometry().height(), available().height());
}

void TestWindowGeometry::framedWindowComesBackWhereItWasLeft()
{
    // Away from the edges, so that nothing needs fitting.
    const QRect place(available().topLeft() + QPoint(60, 80), QSize(400, 300));
    storePlace(place);
    for (int start = 0; start < 3; ++start) {
        auto window = placedWindow();
        if (!showFramed(window.get()))
            QSKIP("no window manager frames windows here");
        // Each start where the last one ended: never shifted by the frame's width or height.
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), place, 10000);
    }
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
