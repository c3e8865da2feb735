// The scene bridge's own services: translation lookup, phone activity, display information,
// the settings hand-out and the build date.
#include "applicationui.h"
#include "logcapture.h"
#include "settings.h"
#include "testmain.h"
#include "testsandbox.h"

#include <bb/system/phone/Phone>

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using bb::system::phone::Call;
using bb::system::phone::CallState;
using bb::system::phone::CallType;
using bb::system::phone::Phone;

namespace {

// Each test writes this as the main.qml asset before it builds a bridge, so the bridge has a page
// to find that adds nothing of its own to what is tested.
const QByteArray MinimalPage = "import bb.cascades 1.0\nPage {}\n";

// Without an installed translator that knows this context and text, translate() hands back the
// source text, here "hello".
QString probeText()
{
    return QCoreApplication::translate("probe", "hello");
}

// Compares with the text from the probe file, so an untranslated "hello" counts as false, and so
// does an empty or different answer.
bool translated()
{
    return probeText() == QLatin1String("translated hello");
}

} // namespace

// Each test makes its own sandbox, writes the page, then calls makeBridge(). The sandbox is a
// local object, so it is already gone when cleanup() deletes the bridge after the test function,
// even one that a failed check ended early.
class TestApplicationUI : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void translationLookup_data();
    void translationLookup();
    void languageChange();
    void phoneActivity_data();
    void phoneActivity();
    void invalidCallWritesOneLine();
    void sameStateTwiceEmitsTwice();
    void displayInfo();
    void settingsHandsOutTheStore();
    void buildDate();

private:
    // Builds a bridge in the sandbox; the bridge is a child of the application object.
    ApplicationUI* makeBridge();
    // Becomes null by itself when the bridge is deleted, so a test may delete the bridge in its
    // body and cleanup() may still delete the pointer's content.
    QPointer<ApplicationUI> m_bridge;
};

ApplicationUI* TestApplicationUI::makeBridge()
{
    m_bridge = new ApplicationUI(theApp());
    return m_bridge;
}

void TestApplicationUI::cleanup()
{
    delete m_bridge.data();
    // The default locale belongs to the whole process; without this reset, the language of one row
    // would still be set when the next test builds its bridge.
    QLocale::setDefault(QLocale::c());
}

// Each row gives the default locale, the names under which the probe file is placed in the qm
// folder, and whether the translation must then be found.
void TestApplicationUI::translationLookup_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("expected");

    QTest::addRow("full name") << "de_DE" << QStringList{"quoril_de_DE.qm"} << true;
    QTest::addRow("language only") << "de_DE" << QStringList{"quoril_de.qm"} << true;
    QTest::addRow("without suffix") << "de_DE" << QStringList{"quoril_de_DE"} << true;
    // A name without any language part serves every locale, so French gets it although the file
    // says nothing about French.
    QTest::addRow("bare base name, any language") << "fr_FR" << QStringList{"quoril.qm"} << true;
    // A file for another language is no fallback: quoril_de.qm must stay unused under fr_FR,
    // unlike the bare quoril.qm of the row above.
    QTest::addRow("other language only") << "fr_FR" << QStringList{"quoril_de.qm"} << false;
    QTest::addRow("nothing there") << "de_DE" << QStringList{} << false;
    QTest::addRow("other base name") << "de_DE" << QStringList{"other_de.qm"} << false;
}

// The same probe file is copied under each name of the row, so only the name decides the result.
// QFile::copy() makes no folders, so the sandbox has to provide app/native/qm beforehand.
void TestApplicationUI::translationLookup()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, files);
    QFETCH(bool, expected);

    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    for (const QString& name : files)
        QVERIFY(QFile::copy(QStringLiteral(PROBE_QM), sandbox.filePath(QStringLiteral("app/native/qm/") + name)));
    // Has to come before makeBridge(): no change event is sent in this test, so the bridge can
    // only go by the locale it finds while it is being built.
    QLocale::setDefault(QLocale(locale));
    makeBridge();
    QCOMPARE(translated(), expected);
    // The translation must go away together with the bridge. In the rows that expect false, the
    // check after this holds in any case.
    delete m_bridge.data();
    QVERIFY(!translated());
}

// Only a German file exists. The test goes from English (nothing found) to Austrian German (found)
// and on to French, where the German texts must not stay behind.
void TestApplicationUI::languageChange()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    QVERIFY(QFile::copy(QStringLiteral(PROBE_QM), sandbox.filePath(QStringLiteral("app/native/qm/quoril_de.qm"))));
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    makeBridge();
    QVERIFY(!translated());

    // de_AT has no file of its own, so the match must come from the language alone: quoril_de.qm.
    QLocale::setDefault(QLocale(QStringLiteral("de_AT")));
    // Setting the default locale sends no event, so the test sends one itself. sendEvent()
    // delivers it before returning, which is why the result can be checked on the next line, and
    // it leaves the event to the caller, so the same object can be sent again below.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    QVERIFY(translated());

    // A change to a language without a file removes the one installed before.
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    QVERIFY(!translated());
}

// The states travel as int and are cast back in phoneActivity(). Four of the ten count as
// activity: from the first ring to the connected call. A held call does not.
void TestApplicationUI::phoneActivity_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("active");
    QTest::addRow("Invalid") << int(CallState::Invalid) << false;
    QTest::addRow("Unknown") << int(CallState::Unknown) << false;
    QTest::addRow("Incoming") << int(CallState::Incoming) << true;
    QTest::addRow("Connecting") << int(CallState::Connecting) << true;
    QTest::addRow("RemoteRinging") << int(CallState::RemoteRinging) << true;
    QTest::addRow("Connected") << int(CallState::Connected) << true;
    QTest::addRow("Disconnected") << int(CallState::Disconnected) << false;
    QTest::addRow("Failed") << int(CallState::Failed) << false;
    QTest::addRow("Held") << int(CallState::Held) << false;
    QTest::addRow("MultiPartyMember") << int(CallState::MultiPartyMember) << false;
}

void TestApplicationUI::phoneActivity()
{
    QFETCH(int, state);
    QFETCH(bool, active);
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    ApplicationUI* bridge = makeBridge();
    // The bridge keeps its Phone among its child objects, and this is how the test reaches it; a
    // bridge that parented it elsewhere would fail here.
    Phone* phone = bridge->findChild<Phone*>();
    QVERIFY(phone);
    QSignalSpy spy(bridge, &ApplicationUI::phoneActivityChanged);
    // Starts only after the bridge is built, so lines written during its construction do not get
    // into the exact comparison below.
    LogCapture log;

    // Emitting the phone's own signal stands for a real call. No event loop runs before the
    // checks, so the bridge has to log and emit during this statement.
    Q_EMIT phone->callUpdated(Call(7, CallType::Outgoing, static_cast<CallState::Type>(state)));

    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), active);
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("*************** onPhoneCallUpdated valid call: true"),
                                       QStringLiteral("call state: %1").arg(state),
                                       QStringLiteral("call type: %1").arg(int(CallType::Outgoing))}));
}

// A default-constructed call is not valid: the state and type lines are left out of the log, but
// the signal is still emitted, with false.
void TestApplicationUI::invalidCallWritesOneLine()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    ApplicationUI* bridge = makeBridge();
    QSignalSpy spy(bridge, &ApplicationUI::phoneActivityChanged);
    LogCapture log;
    Q_EMIT bridge->findChild<Phone*>()->callUpdated(Call());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("*************** onPhoneCallUpdated valid call: false")});
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
}

// The bridge does not compare with the previous state: two equal updates give two signals, both
// true, so receivers must cope with repeats.
void TestApplicationUI::sameStateTwiceEmitsTwice()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    ApplicationUI* bridge = makeBridge();
    QSignalSpy spy(bridge, &ApplicationUI::phoneActivityChanged);
    Phone* phone = bridge->findChild<Phone*>();
    Q_EMIT phone->callUpdated(Call(1, CallType::Incoming, CallState::Incoming));
    Q_EMIT phone->callUpdated(Call(1, CallType::Incoming, CallState::Incoming));
    QCOMPARE(spy.size(), 2);
    QVERIFY(spy.at(0).at(0).toBool());
    QVERIFY(spy.at(1).at(0).toBool());
}

void TestApplicationUI::displayInfo()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    ApplicationUI* bridge = makeBridge();
    const QVariantMap first = bridge->displayInfo();
    QCOMPARE(first.keys(), QStringList{QStringLiteral("pixelSize")});
    const QVariantMap size = first.value(QStringLiteral("pixelSize")).toMap();
    // QVariantMap keeps its keys sorted, hence height before width.
    QCOMPARE(size.keys(), (QStringList{QStringLiteral("height"), QStringLiteral("width")}));
    // The test's own screen (testdata/phonescreen.json): 384 x 640 at two pixels per point.
    const QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QCOMPARE(screen->name(), QStringLiteral("phone"));
    // The size is in device pixels, not in points: 384 x 2 = 768 here and 640 x 2 = 1280 for the
    // height.
    QCOMPARE(size.value(QStringLiteral("width")).toInt(), 768);
    QCOMPARE(size.value(QStringLiteral("height")).toInt(), 1280);
    QCOMPARE(bridge->displayInfo(), first);
}

void TestApplicationUI::settingsHandsOutTheStore()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    ApplicationUI* bridge = makeBridge();
    const QVariant handed = bridge->settings();
    // Compares the pointers: the scene must get the application's own settings object, not a
    // second one with equal content, and the same one at the next call.
    QCOMPARE(handed.value<QObject*>(), static_cast<QObject*>(theApp()->settings()));
    QCOMPARE(bridge->settings().value<QObject*>(), handed.value<QObject*>());
}

void TestApplicationUI::buildDate()
{
    TestSandbox sandbox;
    QVERIFY(sandbox.writeAsset(QStringLiteral("main.qml"), MinimalPage));
    ApplicationUI* bridge = makeBridge();
    // The day takes two places, with a space in front of a single digit: "Jan  5" fits with its
    // two spaces, while "Jan 05" does not, as 0 is not allowed in the first place.
    static const QRegularExpression form(
        QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}$"));
    const QString date = bridge->buildDate();
    QVERIFY2(form.match(date).hasMatch(), qPrintable(date));
    QCOMPARE(bridge->buildDate(), date);
}

// The class with Q_OBJECT is defined in this source file, so the generated .moc file has to be
// included here, after the class.
VINDREL_TEST_MAIN(TestApplicationUI)
#include "tst_applicationui.moc"
