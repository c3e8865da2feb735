// The settings store as the scene uses it: defaults, groups, the boolean reading, and values
// that arrive from a scene document.
#include "settings.h"
#include "testmain.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

// Checks the application's settings store by writing values and reading them back, from C++ and
// from small QML documents run in a local engine. The tests share the one store that the
// application object holds, so it is emptied before and after each of them, and a test can count
// on finding no keys. Where persistence matters, a test calls sync() on that store and then reads
// through a second Settings object. The data-driven tests take their rows from the function of the
// same name ending in _data.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void lives_in_the_applications_place();
    void absentKeyGivesDefault();
    void boolValue_data();
    void boolValue();
    void groupsNestKeys();
    void removeForgetsKey();
    void valuesSurviveAnotherStore();
    void scriptArraysAndObjectsAreStoredPlain();
    void scriptNullIsTheNullVariant_data();
    void scriptNullIsTheNullVariant();

private:
    // Looks the store up through the application object on each call. The tests borrow it and must
    // not delete it.
    Settings* store() const { return theApp()->settings(); }
};

void TestSettings::init()
{
    store()->clear();
}

void TestSettings::cleanup()
{
    // A failed check returns from the test at once and can leave groups open, which would prefix
    // the keys of the next test. Each pass closes one level: after a stop inside "a/c" it takes
    // two passes until group() is empty.
    while (!store()->group().isEmpty())
        store()->endGroup();
    store()->clear();
}

void TestSettings::lives_in_the_applications_place()
{
    // Identity fixes the location; test mode keeps it away from the user's real settings.
    QVERIFY2(store()->fileName().endsWith(QLatin1String("/ZurivOruru/Vindrel.conf")),
             qPrintable(store()->fileName()));
    QVERIFY2(store()->fileName().contains(QLatin1String("qttest")), qPrintable(store()->fileName()));
}

void TestSettings::absentKeyGivesDefault()
{
    QVERIFY(!store()->value(QStringLiteral("missing")).isValid());
    // The default is used only when the key is missing: 17 comes back here, while the stored "x"
    // below wins over the same 17.
    QCOMPARE(store()->value(QStringLiteral("missing"), 17).toInt(), 17);
    store()->setValue(QStringLiteral("present"), QStringLiteral("x"));
    QCOMPARE(store()->value(QStringLiteral("present"), 17).toString(), QStringLiteral("x"));
}

// Apart from the two absent rows, each row's default is the opposite of the expected result, so a
// reading that fell back to the default would fail. Text counts as true unless it is empty, "0" or
// "false" in any letter case, which is why "no" gives true. A string list has no boolean reading
// and gives false, not the default.
void TestSettings::boolValue_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: the key is absent
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");

    QTest::addRow("absent, default false") << QVariant() << false << false;
    QTest::addRow("absent, default true") << QVariant() << true << true;
    QTest::addRow("text False") << QVariant(QStringLiteral("False")) << true << false;
    QTest::addRow("text 0") << QVariant(QStringLiteral("0")) << true << false;
    QTest::addRow("text no") << QVariant(QStringLiteral("no")) << false << true;
    QTest::addRow("text yes") << QVariant(QStringLiteral("yes")) << false << true;
    QTest::addRow("empty text, default true") << QVariant(QString(QLatin1String(""))) << true << false;
    QTest::addRow("number 0") << QVariant(0) << true << false;
    QTest::addRow("number 5") << QVariant(5) << false << true;
    QTest::addRow("bool true") << QVariant(true) << false << true;
    QTest::addRow("string list, default true")
        << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << true << false;
}

void TestSettings::boolValue()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    const QString key = QStringLiteral("flag");
    // An invalid variant stands for no key at all, so nothing is written. The key is then truly
    // absent, because init() empties the store before every row.
    if (stored.isValid())
        store()->setValue(key, stored);
    QCOMPARE(store()->boolValue(key, defaultValue), expected);
    // The one-argument call has to behave as if the default were false, so it can be compared only
    // in rows that use that default.
    if (!defaultValue)
        QCOMPARE(store()->boolValue(key), expected);
}

void TestSettings::groupsNestKeys()
{
    store()->beginGroup(QStringLiteral("a"));
    store()->setValue(QStringLiteral("b"), 1);
    store()->beginGroup(QStringLiteral("c"));
    store()->setValue(QStringLiteral("d"), 2);
    // Inside "a/c" there is only the key d, and childGroups() reports groups, not keys.
    QVERIFY(store()->childGroups().isEmpty());
    store()->endGroup();
    // Back in "a", the key b is left out and only the group c is listed.
    QCOMPARE(store()->childGroups(), QStringList{QStringLiteral("c")});
    store()->endGroup();
    // With both groups closed, the same values are reached by their full paths from the root.
    QCOMPARE(store()->value(QStringLiteral("a/b")).toInt(), 1);
    QCOMPARE(store()->value(QStringLiteral("a/c/d")).toInt(), 2);
    // Only the direct children are listed, so "a/c" does not appear at the root.
    QCOMPARE(store()->childGroups(), QStringList{QStringLiteral("a")});
}

void TestSettings::removeForgetsKey()
{
    store()->setValue(QStringLiteral("k"), 3);
    store()->remove(QStringLiteral("k"));
    QVERIFY(!store()->value(QStringLiteral("k")).isValid());
    QCOMPARE(store()->boolValue(QStringLiteral("k"), true), true);
}

void TestSettings::valuesSurviveAnotherStore()
{
    store()->setValue(QStringLiteral("volume"), 0.25);
    store()->setValue(QStringLiteral("folders"), QStringList{QStringLiteral("/m/a"), QStringLiteral("/m/b")});
    store()->sync();
    Settings reread(nullptr);
    QCOMPARE(reread.value(QStringLiteral("volume")).toDouble(), 0.25);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    QCOMPARE(reread.value(QStringLiteral("folders")).toStringList(),
             (QStringList{QStringLiteral("/m/a"), QStringLiteral("/m/b")}));
}

void TestSettings::scriptArraysAndObjectsAreStoredPlain()
{
    // What a scene document does: hand JavaScript values to the store, read them back later.
    QQmlEngine engine;
    // The store belongs to the application and outlives this local engine, so the engine must
    // never delete it.
    QQmlEngine::setObjectOwnership(store(), QQmlEngine::CppOwnership);
    engine.rootContext()->setContextProperty(QStringLiteral("store"), store());
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        QtObject {
            property int length: -1
            Component.onCompleted: {
                store.setValue('list', ['/music/a', '/music/b'])
                store.setValue('track', { path: '/music/a/x.mp3', position: 1234 })
                store.setValue('tracks', [{ path: '/p/1.mp3' }, { path: '/p/2.mp3' }])
                length = store.value('list', []).length
            }
        })", QUrl());
    // Component.onCompleted runs within create(), so the script's writes are done when it returns.
    // The caller owns the created object, and being declared after the engine, it is destroyed
    // first.
    QScopedPointer<QObject> document(component.create());
    QVERIFY2(document, qPrintable(component.errorString()));
    // And back into the script: a list arrives as an array.
    QCOMPARE(document->property("length").toInt(), 2);
    store()->sync();

    Settings reread(nullptr);
    QCOMPARE(reread.value(QStringLiteral("list")).toStringList(),
             (QStringList{QStringLiteral("/music/a"), QStringLiteral("/music/b")}));
    const QVariantMap track = reread.value(QStringLiteral("track")).toMap();
    QCOMPARE(track.value(QStringLiteral("path")).toString(), QStringLiteral("/music/a/x.mp3"));
    QCOMPARE(track.value(QStringLiteral("position")).toInt(), 1234);
    const QVariantList tracks = reread.value(QStringLiteral("tracks")).toList();
    // The size is checked first because at(1) needs a second element; a mismatch leaves the test
    // here.
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks.at(1).toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/p/2.mp3"));

}

void TestSettings::scriptNullIsTheNullVariant_data()
{
    QTest::addColumn<QString>("value"); // as the scene writes it
    QTest::addColumn<bool>("absent");   // a key with the null variant reads as absent
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("null") << QStringLiteral("null") << true << QVariant();
    QTest::newRow("undefined") << QStringLiteral("undefined") << true << QVariant();
    QTest::newRow("null in an array")
        << QStringLiteral("[null, 'a']") << false << QVariant(QVariantList{QVariant(), QStringLiteral("a")});
    QTest::newRow("null in an object")
        << QStringLiteral("({ a: null, b: [null] })") << false
        << QVariant(QVariantMap{{QStringLiteral("a"), QVariant()},
                                {QStringLiteral("b"), QVariantList{QVariant()}}});
}

// A JavaScript null is the null variant, stored and read back as the store's own values are.
void TestSettings::scriptNullIsTheNullVariant()
{
    // Each value is script source, placed into the document for %1: the third row runs
    // store.setValue('k', [null, 'a']).
    QFETCH(QString, value);
    QFETCH(bool, absent);
    QFETCH(QVariant, stored);

    QQmlEngine engine;
    QQmlEngine::setObjectOwnership(store(), QQmlEngine::CppOwnership);
    engine.rootContext()->setContextProperty(QStringLiteral("store"), store());
    QQmlComponent component(&engine);
    const QString source = QStringLiteral(R"(
        import QtQml
        QtObject {
            property bool read: false
            Component.onCompleted: {
                store.setValue('k', %1)
                read = store.boolValue('k', true)
            }
        })");
    component.setData(source.arg(value).toUtf8(), QUrl());
    QScopedPointer<QObject> document(component.create());
    QVERIFY2(document, qPrintable(component.errorString()));
    // One flag serves as the expected reading because the default is true: an absent key gives
    // true, while a stored list or map has no boolean reading and gives false. The property starts
    // as false, so the null rows also prove that the handler ran.
    QCOMPARE(document->property("read").toBool(), absent);
    QCOMPARE(store()->boolValue(QStringLiteral("k"), true), absent);
    // Pending changes must reach the file before its raw text is read below.
    store()->sync();

    QFile file(store()->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Maps have only QSettings' binary form; everything else has a text form of its own.
    if (stored.metaType() != QMetaType::fromType<QVariantMap>())
        QVERIFY2(!text.contains("@Variant("), text.constData());
    Settings reread(nullptr);
    // The comparison covers types as well as contents: a null that came back as an empty string
    // would not equal the invalid variant expected, even inside the list or map.
    QCOMPARE(reread.value(QStringLiteral("k")), stored);
}

// The application object has to exist before the first init(), since store() goes through
// theApp().
VINDREL_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
