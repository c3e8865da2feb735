// Log shares through the scene bridge with the platform's real invocation, on session buses
// that cannot show the file: no bus at all, and a bus of the test's own without a file
// manager. Each share must end, so that the next one is accepted.
#include "applicationui.h"
#include "folderopener.h"
#include "logcapture.h"
#include "privatebus.h"
#include "readerpath.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/cascades/InvokeQuery>

#include <QDesktopServices>
#include <QTest>

#include <memory>

namespace {
const QString InFlightWarning = QStringLiteral("Invocation in process !!!");
const QByteArray SessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
} // namespace

class TestApplicationUiShareBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void logSharesSecondsApartBothAccepted_data();
    void logSharesSecondsApartBothAccepted();

private:
    FolderOpener m_opener;
};

void TestApplicationUiShareBus::initTestCase()
{
    // Never the machine's own buses, whatever a test row sets up.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vindrel-test-system-bus");
    qputenv(SessionBusVariable, "unix:path=/nonexistent/vindrel-test-session-bus");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opener, "open");
}

void TestApplicationUiShareBus::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestApplicationUiShareBus::logSharesSecondsApartBothAccepted_data()
{
    QTest::addColumn<bool>("bus");
    QTest::newRow("no session bus") << false;
    QTest::newRow("no file manager on the bus") << true;
}

void TestApplicationUiShareBus::logSharesSecondsApartBothAccepted()
{
    QFETCH(bool, bus);
    PrivateBus privateBus;
    if (bus) {
        QVERIFY2(privateBus.start(), qPrintable(privateBus.errorString()));
        qputenv(SessionBusVariable, privateBus.address().toUtf8());
    } else {
        qputenv(SessionBusVariable, privateBus.deadAddress().toUtf8());
    }
    TestSandbox sandbox;
    QVERIFY(sandbox.isValid());
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), "import bb.cascades 1.0\nPage {}\n"));
    ReaderPath readers;
    QVERIFY(readers.installReader("echo a log line"));
    m_opener.opened.clear();
    auto ui = std::make_unique<ApplicationUI>(theApp());

    LogCapture log;
    ui->shareLogFile();
    // The user shares the log again a little later, as a user would after nothing happened.
    QTest::qWait(3000);
    ui->shareLogFile();
    QVERIFY2(!log.lines().contains(InFlightWarning), qPrintable(log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(ui->findChildren<bb::cascades::InvokeQuery*>(Qt::FindDirectChildrenOnly).size(), 2);
    // Both ended the same way: with the capture's folder opened.
    const QUrl folder = QUrl::fromLocalFile(sandbox.filePath(QStringLiteral("tmp")));
    QTRY_COMPARE_WITH_TIMEOUT(m_opener.opened, (QList<QUrl>{folder, folder}), 20000);
    // Without a bus the share's end is queued behind the folder's opening; the bridge must
    // see it before it goes, or the share stays in flight for the next row's bridge.
    QCoreApplication::sendPostedEvents();
    ui.reset();
    qputenv(SessionBusVariable, "unix:path=/nonexistent/vindrel-test-session-bus");
}

VINDREL_TEST_MAIN(TestApplicationUiShareBus)
#include "tst_applicationui_share_bus.moc"
