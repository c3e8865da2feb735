// GLib abandons its first table of interned names once a process interns more than 2,047 of
// them, which processes with GStreamer do. In a build with AddressSanitizer every program keeps
// that one block out of LeakSanitizer's reports (tests/sanitizers/glibquarktable.cpp).
#include <glib.h>

#include <QTest>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

class TestGlibQuarkTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void abandonedTablesAreNoLeak_data();
    void abandonedTablesAreNoLeak();
};

void TestGlibQuarkTable::initTestCase()
{
#if !defined(__SANITIZE_ADDRESS__)
    QSKIP("only a build with AddressSanitizer checks for leaks");
#endif
}

void TestGlibQuarkTable::abandonedTablesAreNoLeak_data()
{
    QTest::addColumn<int>("names");
    // The first table holds 2,048 entries (entry 0 stays empty); rows run in order, so the
    // second row makes GLib move to its second table.
    QTest::addRow("within the first table") << 1000;
    QTest::addRow("past the first table") << 2100;
}

void TestGlibQuarkTable::abandonedTablesAreNoLeak()
{
#if defined(__SANITIZE_ADDRESS__)
    QFETCH(int, names);
    GQuark last = 0;
    for (int i = 0; last < GQuark(names); ++i)
        last = g_quark_from_string(("glibquarktable-" + QByteArray::number(i)).constData());
    QVERIFY(last >= GQuark(names));
    // Any leak found is also printed, with where it was allocated.
    QCOMPARE(__lsan_do_recoverable_leak_check(), 0);
#endif
}

QTEST_GUILESS_MAIN(TestGlibQuarkTable)
#include "tst_glibquarktable.moc"
