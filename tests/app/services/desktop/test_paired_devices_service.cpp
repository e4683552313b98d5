/*
 * Tests how PairedDevicesService reads and writes its device list, kept as JSON text under
 * PairedDevicesService::kStorageKey in Preferences. Every test first creates a
 * test::TempPreferences, then either plants a raw stored value with store() and calls load(), or
 * drives pair and unpair and reads the text back with stored(). The service's clock is replaced by
 * a lambda so pairing times are fixed numbers that compare exactly.
 */
#include "support/temp_preferences.h"

#include "config/preferences.h"
#include "services/desktop/paired_devices_service.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {
// pair is handed this three-field struct; the pairedAtMs of the resulting entry comes from
// service.clock.
struct Device {
    QString id, name, deviceType;
};

// Writes the value and commits it, so the service finds it already stored when it loads.
void store(const QVariant& value)
{
    auto prefs = Preferences::open();
    prefs->setValue(PairedDevicesService::kStorageKey, value);
    Preferences::commit(*prefs);
}

// Returns the raw stored text, so tests compare exactly what was written, key order and escaping
// included.
QString stored()
{
    return Preferences::open()->value(PairedDevicesService::kStorageKey).toString();
}
} // namespace

class TestPairedDevicesService : public QObject {
    Q_OBJECT
private slots:
    void loadsStoredList_data();
    void loadsStoredList();
    void roundTripKeepsFieldsAndKeyOrder();
    void repairingRefreshesOneEntry();
    void unpairWritesOnlyWhenSomethingWasRemoved();
    void emptyIdIsNeverPaired();
};

void TestPairedDevicesService::loadsStoredList_data()
{
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QStringList>("expected"); // "id|name|type|ms", newest first

    // These rows fix the load rules: unreadable or non-array text gives an empty list; entries
    // without an id, or that are not objects, are skipped; a missing or null name and type become
    // Unknown and unknown, a missing time 0.
    QTest::newRow("absent") << QVariant() << QStringList {};
    QTest::newRow("empty") << QVariant(QString()) << QStringList {};
    QTest::newRow("not json") << QVariant(QStringLiteral("{{nope")) << QStringList {};
    QTest::newRow("not an array") << QVariant(QStringLiteral(R"({"id":"a"})")) << QStringList {};
    QTest::newRow("one without id, one with")
        << QVariant(QStringLiteral(R"([{"name":"X"},{"id":"b","name":"Bee","deviceType":"android","pairedAtMs":5}])"))
        << QStringList { QStringLiteral("b|Bee|android|5") };
    QTest::newRow("defaults for missing and null keys") << QVariant(QStringLiteral(R"([{"id":"a","name":null}])"))
                                                        << QStringList { QStringLiteral("a|Unknown|unknown|0") };
    // A fractional time is cut toward zero: 1999.9 loads as 1999.
    QTest::newRow("fraction is cut") << QVariant(QStringLiteral(R"([{"id":"a","pairedAtMs":1999.9}])"))
                                     << QStringList { QStringLiteral("a|Unknown|unknown|1999") };
    QTest::newRow("non-objects skipped") << QVariant(QStringLiteral(R"([1,"x",null,[],{"id":"a"}])"))
                                         << QStringList { QStringLiteral("a|Unknown|unknown|0") };
    // A field of the wrong type stops reading at that entry: a is kept, while b with its text time
    // and c after it are both lost.
    QTest::newRow("wrong type ends reading, earlier entries stay")
        << QVariant(QStringLiteral(R"([{"id":"a","pairedAtMs":1},{"id":"b","pairedAtMs":"2"},{"id":"c"}])"))
        << QStringList { QStringLiteral("a|Unknown|unknown|1") };
    // The id 7 is a number, so reading stops at the first entry and c is never reached.
    QTest::newRow("numeric id is the wrong type")
        << QVariant(QStringLiteral(R"([{"id":7},{"id":"c"}])")) << QStringList {};
    QTest::newRow("later duplicate replaces earlier") << QVariant(
        QStringLiteral(R"([{"id":"a","name":"Old","pairedAtMs":1},{"id":"a","name":"New","pairedAtMs":3}])"))
                                                      << QStringList { QStringLiteral("a|New|unknown|3") };
    QTest::newRow("newest first") << QVariant(
        QStringLiteral(R"([{"id":"a","pairedAtMs":1000},{"id":"b","pairedAtMs":2000}])"))
                                  << QStringList { QStringLiteral("b|Unknown|unknown|2000"),
                                         QStringLiteral("a|Unknown|unknown|1000") };
    // Worked number: 1e300 is far beyond qint64, so the time is held at its largest value,
    // 9223372036854775807.
    QTest::newRow("huge time held at the end")
        << QVariant(QStringLiteral(R"([{"id":"a","pairedAtMs":1e300}])"))
        << QStringList { QStringLiteral("a|Unknown|unknown|9223372036854775807") };
    QTest::newRow("stored as a number, not a text") << QVariant(42) << QStringList {};
}

void TestPairedDevicesService::loadsStoredList()
{
    QFETCH(QVariant, text);
    QFETCH(QStringList, expected);
    test::TempPreferences temp;
    // The absent row stores nothing, keeping a missing key apart from the empty string of the next
    // row.
    if (text.isValid())
        store(text);
    PairedDevicesService service;
    service.load();
    QStringList got;
    for (const auto& d : service.devices())
        got << QStringLiteral("%1|%2|%3|%4").arg(d.id, d.name, d.deviceType).arg(d.pairedAtMs);
    QCOMPARE(got, expected);
}

void TestPairedDevicesService::roundTripKeepsFieldsAndKeyOrder()
{
    test::TempPreferences temp;
    {
        // The first service lives in its own scope, so the read-back and the reloaded service
        // below work from storage alone.
        PairedDevicesService service;
        service.clock = [] { return qint64(1700000000123); };
        service.pair(Device { QStringLiteral("d1"), QStringLiteral("Ünïcode \"name\""), QStringLiteral("windows") });
        service.clock = [] { return qint64(1700000000999); };
        service.pair(Device { QStringLiteral("d2"), QStringLiteral("Phone"), QStringLiteral("android") });
    }
    // Stored order is pairing order with keys id, name, deviceType, pairedAtMs, non-ASCII letters
    // written as they are and quotes escaped; devices() lists newest first instead, so d2 comes
    // back at index 0.
    QCOMPARE(stored(),
        QStringLiteral(R"([{"id":"d1","name":"Ünïcode \"name\"","deviceType":"windows","pairedAtMs":1700000000123},)"
                       R"({"id":"d2","name":"Phone","deviceType":"android","pairedAtMs":1700000000999}])"));
    PairedDevicesService reloaded;
    reloaded.load();
    const auto devices = reloaded.devices();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0],
        (PairedDevice { QStringLiteral("d2"), QStringLiteral("Phone"), QStringLiteral("android"), 1700000000999 }));
    QCOMPARE(devices[1].name, QStringLiteral("Ünïcode \"name\""));
    QVERIFY(reloaded.isPaired(QStringLiteral("d1")));
    QVERIFY(!reloaded.isPaired(QStringLiteral("d3")));
}

void TestPairedDevicesService::repairingRefreshesOneEntry()
{
    test::TempPreferences temp;
    PairedDevicesService service;
    qint64 now = 1000;
    // The clock captures now by reference, so changing now sets the stamp of the next pair.
    service.clock = [&now] { return now; };
    service.pair(Device { QStringLiteral("a"), QStringLiteral("Old"), QStringLiteral("linux") });
    now = 5000;
    // Pairing an id again replaces its name and type and moves its time from 1000 to 5000, keeping
    // a single entry.
    service.pair(Device { QStringLiteral("a"), QStringLiteral("New"), QStringLiteral("windows") });
    const auto devices = service.devices();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(
        devices[0], (PairedDevice { QStringLiteral("a"), QStringLiteral("New"), QStringLiteral("windows"), 5000 }));
}

void TestPairedDevicesService::unpairWritesOnlyWhenSomethingWasRemoved()
{
    test::TempPreferences temp;
    // A stored text with an unreadable tail: unpairing an unknown id must not
    // rewrite (and so shorten) what is stored.
    const QString original = QStringLiteral(R"([{"id":"a"},{"id":"b","pairedAtMs":"bad"}])");
    store(original);
    PairedDevicesService service;
    service.unpair(QStringLiteral("zzz"));
    QCOMPARE(stored(), original);
    service.unpair(QStringLiteral("a"));
    // Removing a known id rewrites the list from what was loaded; the b entry with its bad time
    // was never read in, so only [] is left.
    QCOMPARE(stored(), QStringLiteral("[]"));
    QVERIFY(!service.isPaired(QStringLiteral("a")));
}

void TestPairedDevicesService::emptyIdIsNeverPaired()
{
    test::TempPreferences temp;
    PairedDevicesService service;
    service.pair(Device { QString(), QStringLiteral("Nobody"), QStringLiteral("ios") });
    QVERIFY(service.devices().isEmpty());
    QVERIFY(!service.isPaired(QString()));
    // Nothing is written either: the temporary preferences file must not exist.
    QVERIFY(!QFileInfo::exists(temp.file()));
}

QTEST_GUILESS_MAIN(TestPairedDevicesService)
#include "test_paired_devices_service.moc"
