/*
 * Checks NearbyRegistry's bookkeeping with no network or timers involved. It covers the 12-digit
 * key derived from an id, how a discovered device merges into an existing entry, what a lost LAN
 * link leaves behind, which Wi-Fi Direct entries count as stale, lookup by key, and eviction once
 * the registry is full. Every case uses the single instant kNow and builds devices with lan() or
 * direct() at a given age in seconds, so each threshold is tested on both sides. A merge returns a
 * change whose found and lostId fields say what the caller should report.
 */
#include "services/nearby/nearby_registry.h"

#include <QTest>

#include <vector>

using namespace flurbeam;

namespace {

// A fixed instant, so ages are exact: lastSeen is kNow minus the age.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
// The registry's own id in merges; finds carrying it, or a ble- id with its key, are ignored.
const QString kLocal = QStringLiteral("aa11bb22");

// A LAN record at port 53318, heard ageS seconds before kNow; with options unset, the merge cases
// expect connection type lan and device type unknown.
NearbyDevice lan(const QString& id, const QString& name, const QString& ip, int ageS = 0, NearbyDevice::Options o = {})
{
    o.lastSeen = kNow.addSecs(-ageS);
    return NearbyDevice(id, name, ip, 53318, o);
}

NearbyDevice direct(const QString& id, const QString& name, int ageS = 0, const QString& ssid = "DIRECT-Q7-Glimx",
    const QString& pass = "pw345678")
{
    return NearbyDevice(id, name, QString(), 53318,
        { .deviceType = "android",
            .connectionType = "wifi_direct",
            .lastSeen = kNow.addSecs(-ageS),
            .p2pSsid = ssid,
            .p2pPassphrase = pass,
            .p2pGoIp = QStringLiteral("192.168.49.1") });
}

// One merge: the entries already stored, the incoming find, and the expected entry and change.
struct MergeCase {
    const char* name;
    std::vector<NearbyDevice> before;
    NearbyDevice incoming;
    // Expected outcome: nothing stored when storedId is empty.
    QString storedId;
    QString ip;
    QString connectionType;
    QString entryName;
    QString deviceType;
    QString ssid; // "" = absent
    // The id the change should report as lost, or empty for none.
    QString lostId;
    // The entry count after the merge.
    int sizeAfter;
};

std::vector<MergeCase> mergeCases()
{
    // A direct find leaves a LAN entry's address in place at 5 s and 11 s but replaces it at 15 s,
    // and at 11 s it still takes the new name Laptop. A LAN find keeps stored credentials. The
    // placeholder Flurbeam Device never overwrites a real name, but a stored Unknown gives way to
    // any name. A ble- id joins, or is replaced by, the LAN entry with the same key, and a
    // replacement reports the ble- id lost. A LAN find with an empty IP replaces the entry whole,
    // placeholder name included.
    return {
        { "new lan find stored as is", {}, lan("d1", "Office", "192.168.1.40", 50), "d1", "192.168.1.40", "lan",
            "Office", "unknown", "", "", 1 },
        { "empty id ignored", {}, lan("", "X", "192.168.1.40"), "", "", "", "", "", "", "", 0 },
        { "own id ignored", {}, lan(kLocal, "Me", "192.168.1.40"), "", "", "", "", "", "", "", 0 },
        { "lan find keeps credentials of a direct entry", { direct("d1", "Phone", 3) },
            lan("d1", "Phone", "192.168.1.40", 0, { .deviceType = "android" }), "d1", "192.168.1.40", "lan", "Phone",
            "android", "DIRECT-Q7-Glimx", "", 1 },
        { "lan find with placeholder name keeps the known name",
            { lan("d1", "Office", "192.168.1.40", 2, { .deviceType = "windows" }) },
            lan("d1", "Flurbeam Device", "192.168.1.41"), "d1", "192.168.1.41", "lan", "Office", "windows", "", "", 1 },
        { "known name Unknown gives way to any name", { lan("d1", "Unknown", "192.168.1.40", 2) },
            lan("d1", "Flurbeam Device", "192.168.1.40"), "d1", "192.168.1.40", "lan", "Flurbeam Device", "unknown", "",
            "", 1 },
        { "direct find for a lan peer heard 5 s ago keeps the lan address",
            { lan("d1", "Office", "192.168.1.40", 5, { .deviceType = "windows" }) }, direct("d1", "Flurbeam Device"),
            "d1", "192.168.1.40", "lan", "Office", "windows", "DIRECT-Q7-Glimx", "", 1 },
        { "direct find for a lan peer heard 15 s ago becomes the direct record",
            { lan("d1", "Office", "192.168.1.40", 15, { .deviceType = "windows" }) }, direct("d1", "Flurbeam Device"),
            "d1", "", "wifi_direct", "Office", "android", "DIRECT-Q7-Glimx", "", 1 },
        { "direct find at 11 s is still fresh", { lan("d1", "Office", "192.168.1.40", 11) }, direct("d1", "Laptop"),
            "d1", "192.168.1.40", "lan", "Laptop", "unknown", "DIRECT-Q7-Glimx", "", 1 },
        { "ble find joins the lan entry of the same device", { lan("3f2a9c1b", "Office", "192.168.1.40", 1) },
            direct("ble-3f2a9c1b", "Flurbeam Device"), "3f2a9c1b", "192.168.1.40", "lan", "Office", "unknown",
            "DIRECT-Q7-Glimx", "", 1 },
        { "lan find replaces the ble entry of the same device",
            { direct("ble-3f2a9c1b0000", "Phone", 2), lan("other", "Other", "192.168.1.9") },
            lan("3f2a9c1b", "Flurbeam Device", "192.168.1.40"), "3f2a9c1b", "192.168.1.40", "lan", "Phone", "android",
            "DIRECT-Q7-Glimx", "ble-3f2a9c1b0000", 2 },
        { "ble find with this device's key ignored", {}, direct("ble-AA11BB22", "Me"), "", "", "", "", "", "", "", 0 },
        { "empty credentials in a find keep the stored ones", { direct("d1", "Phone", 1) },
            direct("d1", "Phone", 0, "", ""), "d1", "", "wifi_direct", "Phone", "android", "DIRECT-Q7-Glimx", "", 1 },
        { "other connection types are stored as they come", { lan("d1", "Office", "192.168.1.40", 1) },
            lan("d1", "Flurbeam Device", "", 0), "d1", "", "lan", "Flurbeam Device", "unknown", "", "", 1 },
    };
}

} // namespace

class TestNearbyRegistry : public QObject {
    Q_OBJECT
private slots:
    void hexPrefix12_data();
    void hexPrefix12();
    void merge_data();
    void merge();
    void mergeKeepsInsertionOrder();
    void findByKey();
    void lanLossAndDirectExpiry();
    void boundedByLastSeen();
};

void TestNearbyRegistry::hexPrefix12_data()
{
    // id is the input; key is the expected string of 12 lower-case hex digits.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("key");
    QTest::newRow("own id") << "3f2a9c1b"
                            << "3f2a9c1b0000";
    // ble- is dropped before filtering, so its b and e don't start the key.
    QTest::newRow("ble upper case") << "ble-3F2A9C1B"
                                    << "3f2a9c1b0000";
    // Longer input is cut to the first twelve hex digits, after lower-casing.
    QTest::newRow("long with dashes") << "AA-BB-CC-DD-EE-FF-11"
                                      << "aabbccddeeff";
    // Empty input, like input with no hex digits, gives an empty key, not twelve zeros.
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ble only") << "ble-"
                              << "";
    QTest::newRow("no hex at all") << "zzz-xyz"
                                   << "";
    // Only hex digits survive: the two e's of remote, then 19216817, ten in all, padded with 00 to
    // make twelve.
    QTest::newRow("remote id") << "remote-192.168.1.7"
                               << "ee1921681700";
}

void TestNearbyRegistry::hexPrefix12()
{
    QFETCH(QString, id);
    QFETCH(QString, key);
    QCOMPARE(NearbyRegistry::hexPrefix12(id), key);
}

void TestNearbyRegistry::merge_data()
{
    QTest::addColumn<int>("index");
    const auto cases = mergeCases();
    // Rows carry only an index; each run rebuilds the case table, so every row starts from fresh
    // devices.
    for (int i = 0; i < int(cases.size()); ++i)
        QTest::newRow(cases[size_t(i)].name) << i;
}

void TestNearbyRegistry::merge()
{
    QFETCH(int, index);
    const MergeCase c = mergeCases()[size_t(index)];
    NearbyRegistry registry;
    for (const auto& d : c.before)
        registry.put(d);
    const auto change = registry.mergeDiscoveredDevice(c.incoming, kLocal, kNow);
    // lostId is compared as text, so an absent lost report matches an empty expectation.
    QCOMPARE(change.lostId.value_or(QString()), c.lostId);
    QCOMPARE(registry.size(), c.sizeAfter);
    if (c.storedId.isEmpty()) {
        QVERIFY(!change.found);
        return;
    }
    QVERIFY(change.found);
    // Read back from the registry rather than from change.found, so the stored entry itself is
    // checked.
    const NearbyDevice d = *registry.value(c.storedId);
    QCOMPARE(change.found->id(), c.storedId);
    QCOMPARE(d.ip(), c.ip);
    QCOMPARE(d.connectionType(), c.connectionType);
    QCOMPARE(d.name(), c.entryName);
    QCOMPARE(d.deviceType(), c.deviceType);
    QCOMPARE(d.p2pSsid().value_or(QString()), c.ssid);
    // Every stored case expects last-seen set to kNow, even where the LAN address was kept.
    QCOMPARE(d.lastSeen(), kNow);
}

void TestNearbyRegistry::mergeKeepsInsertionOrder()
{
    NearbyRegistry registry;
    registry.put(lan("a", "A", "10.0.0.1"));
    registry.put(lan("b", "B", "10.0.0.2"));
    // Merging an existing id updates the entry without moving it.
    registry.mergeDiscoveredDevice(lan("a", "A2", "10.0.0.3"), kLocal, kNow);
    QCOMPARE(registry.ids(), (QStringList { "a", "b" }));
    QCOMPARE(registry.value("a")->name(), QStringLiteral("A2"));
}

void TestNearbyRegistry::findByKey()
{
    NearbyRegistry registry;
    registry.put(direct("ble-3f2a9c1b0000", "Phone"));
    // A plain id finds the ble- entry by its key, and the full ble- id finds it too.
    QCOMPARE(registry.find("3f2a9c1b")->id(), QStringLiteral("ble-3f2a9c1b0000"));
    QCOMPARE(registry.find("ble-3f2a9c1b0000")->id(), QStringLiteral("ble-3f2a9c1b0000"));
    QVERIFY(!registry.find("4f2a9c1b"));
    QVERIFY(!registry.find(""));
}

void TestNearbyRegistry::lanLossAndDirectExpiry()
{
    struct LossCase {
        const char* name;
        NearbyDevice entry;
        bool kept;
    };
    // An entry with both SSID and passphrase survives LAN loss only while younger than 30 s; with
    // either one missing, it is dropped.
    const std::vector<LossCase> cases = {
        { "credentials, 10 s", lan("d", "D", "192.168.1.4", 10, { .p2pSsid = "S", .p2pPassphrase = "P" }), true },
        { "credentials, 29 s", lan("d", "D", "192.168.1.4", 29, { .p2pSsid = "S", .p2pPassphrase = "P" }), true },
        { "credentials, 30 s", lan("d", "D", "192.168.1.4", 30, { .p2pSsid = "S", .p2pPassphrase = "P" }), false },
        { "no passphrase", lan("d", "D", "192.168.1.4", 1, { .p2pSsid = "S" }), false },
        { "no credentials", lan("d", "D", "192.168.1.4", 1), false },
    };
    for (const auto& c : cases) {
        NearbyRegistry registry;
        registry.put(c.entry);
        const auto change = registry.lanDeviceLost("d", kNow);
        QVERIFY2(change.found.has_value() == c.kept, c.name);
        QVERIFY2(change.lostId.has_value() == !c.kept, c.name);
        QVERIFY2(registry.contains("d") == c.kept, c.name);
        if (c.kept) {
            // The kept entry becomes Wi-Fi Direct with no IP, and its last-seen is not refreshed.
            QCOMPARE(change.found->ip(), QString());
            QCOMPARE(change.found->connectionType(), QStringLiteral("wifi_direct"));
            QCOMPARE(change.found->lastSeen(), c.entry.lastSeen());
        }
    }
    NearbyRegistry registry;
    // Losing an unknown id reports nothing.
    QVERIFY(!registry.lanDeviceLost("nobody", kNow).lostId);

    // The kept entry then ages out of the Wi-Fi Direct list at 36 s.
    registry.put(direct("w35", "W", 35));
    registry.put(direct("w36", "W", 36));
    registry.put(lan("l99", "L", "192.168.1.5", 99));
    NearbyDevice hotspot = direct("h40", "H", 40).copyWith({ .connectionType = QStringLiteral("hotspot") });
    registry.put(hotspot);
    QStringList stale;
    for (const auto& d : registry.staleDirectEntries(kNow))
        stale << d.id();
    // w35 is kept and w36 is stale, so the limit falls at 36 s. The 99 s LAN entry is not listed
    // while the 40 s hotspot is, and both appear in the order they were put.
    QCOMPARE(stale, (QStringList { "w36", "h40" }));
}

QTEST_GUILESS_MAIN(TestNearbyRegistry)
#include "test_nearby_registry.moc"

void TestNearbyRegistry::boundedByLastSeen()
{
    NearbyRegistry r;
    QStringList evicted;
    // Records each id the registry drops for lack of room.
    r.onEvicted = [&evicted](const QString& id) { evicted << id; };
    // Ages 300, 299, ... seconds: the first is the least recently seen.
    for (int i = 0; i < NearbyRegistry::kMaxDevices; ++i)
        r.put(lan(QString("p%1").arg(i), "P", "192.168.1.9", 300 - i));
    // Re-putting p0 at age 0 makes it the most recent and leaves p1, at age 299, the least
    // recently seen; an existing id adds no entry, so nothing is evicted.
    r.put(lan("p0", "P", "192.168.1.9", 0)); // heard from again
    QVERIFY(evicted.isEmpty());
    // A new id arriving when the registry is full evicts one entry: p1, chosen by last-seen, not
    // p0, which was inserted first.
    const auto change = r.mergeDiscoveredDevice(lan("new1", "N", "192.168.1.10"), kLocal, kNow);
    QVERIFY(change.found);
    QCOMPARE(evicted, QStringList { "p1" });
    // Eviction holds the size at kMaxDevices.
    QCOMPARE(r.size(), NearbyRegistry::kMaxDevices);
    QVERIFY(r.contains("p0") && r.contains("new1") && !r.contains("p1"));
}
