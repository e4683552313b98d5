// DeviceProvider's list of nearby devices under a busy network: names cut
// where they come in, the order (paired first, then names without regard to
// case, then ids), and one notice for a burst of finds instead of one each.
#include "providers/device_provider.h"
#include "support/temp_preferences.h"

#include <QSignalSpy>
#include <QTest>

using namespace flurbeam;
using namespace flurbeam::test;

class TestDeviceProviderList : public QObject {
    Q_OBJECT

private slots:
    void namesAreCutWhereTheyComeIn()
    {
        TempPreferences prefs;
        DeviceProvider provider;
        const QString huge = QString(60000, QChar('n'));
        provider.nearbyService()->mergeDiscoveredDevice(NearbyDevice("long0001", huge, "10.0.0.5", 53318));
        const NearbyDevice stored = provider.devices().value("long0001");
        QCOMPARE(stored.name().size(), DeviceProvider::kMaxKeptNameLength);
        const QVariantMap shown = provider.property("nearbyDevices").toList().value(0).toMap();
        QCOMPARE(shown.value("name").toString().size(), DeviceProvider::kMaxKeptNameLength);
        QCOMPARE(shown.value("displayName").toString(), DeviceProvider::shownName(huge));
        // A name within the bound is kept as sent.
        provider.nearbyService()->mergeDiscoveredDevice(NearbyDevice("short001", "Desk\tTop", "10.0.0.6", 53318));
        QCOMPARE(provider.devices().value("short001").name(), QString("Desk\tTop"));
    }

    void listIsOrderedPairedFirstThenByName()
    {
        TempPreferences prefs;
        DeviceProvider provider;
        provider.pairedDevicesService().pairDevice("d4", "zulu", "linux");
        const QList<std::pair<QString, QString>> found { { "d1", "bravo" }, { "d2", "Alpha" }, { "d0", "alpha" },
            { "d4", "Zulu" }, { "d3", "Charlie" } };
        for (const auto& [id, name] : found)
            provider.nearbyService()->mergeDiscoveredDevice(NearbyDevice(id, name, "10.0.0.9", 53318));
        QStringList order;
        for (const NearbyDevice& d : provider.nearbyDevices())
            order << d.id();
        QCOMPARE(order, (QStringList { "d4", "d0", "d2", "d1", "d3" }));
        // A rename moves the device.
        provider.nearbyService()->mergeDiscoveredDevice(NearbyDevice("d1", "Aardvark", "10.0.0.9", 53318));
        QCOMPARE(provider.nearbyDevices().at(1).id(), QString("d1"));
        provider.unpairDevice("d4");
        QCOMPARE(provider.nearbyDevices().last().id(), QString("d4"));
    }

    void aBurstOfFindsIsOneNotice()
    {
        TempPreferences prefs;
        DeviceProvider provider;
        QSignalSpy changed(&provider, &DeviceProvider::changed);
        for (int i = 0; i < 200; ++i)
            provider.nearbyService()->mergeDiscoveredDevice(
                NearbyDevice(QString("dev%1").arg(i, 3, 10, QChar('0')), QString("Peer %1").arg(i), "10.0.0.7", 53318));
        // The state is current at once; listeners hear of it once.
        QCOMPARE(provider.nearbyDevices().size(), 200);
        QVERIFY2(changed.count() <= 1, qPrintable(QString::number(changed.count())));
        QTRY_COMPARE(changed.count(), 1);
        // Announcements that change nothing shown tell nobody.
        for (int i = 0; i < 200; ++i)
            provider.nearbyService()->mergeDiscoveredDevice(
                NearbyDevice(QString("dev%1").arg(i, 3, 10, QChar('0')), QString("Peer %1").arg(i), "10.0.0.7", 53318));
        QTest::qWait(50);
        QCOMPARE(changed.count(), 1);
        // A rename is told, and the list is in order at once.
        provider.nearbyService()->mergeDiscoveredDevice(NearbyDevice("dev000", "Renamed", "10.0.0.7", 53318));
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(provider.nearbyDevices().first().name(), QString("Peer 1"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceProviderList)
#include "test_device_provider_list.moc"
