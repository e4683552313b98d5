// DirectLinkManager on the simulated radio medium: the hotspot with its
// generation rules, the credential advertisement, the scan and its throttle,
// and joining a peer's hotspot.
#include "radio_test_support.h"

#include "host/radio/ble_credential_payloads.h"
#include "host/radio/wlan_profile.h"
#include "support/json_lines.h"

#include <QTcpServer>
#include <QtTest>

#include <future>
#include <thread>

using namespace flurbeam;
using namespace flurbeam::platform;
using namespace radiotest;

namespace {

// The medium's join and leave reports in a shared folder.
QList<QJsonObject> linkReports(const QString& folder)
{
    // A missing or unreadable links.jsonl gives an empty list rather than a failure, so a test
    // that expects reports sees a size of 0.
    QFile f(folder + "/links.jsonl");
    return f.open(QIODevice::ReadOnly) ? flurbeam::test::jsonLines(f.readAll()) : QList<QJsonObject>();
}

// Fills a fresh result with the name "Desk" and an empty fourth argument. By default it uses id
// "1a2b3c4d" and port 53318, the port the tests expect back when the given one is below 1.
HotspotStartResult startHotspot(DirectLinkManager& m, const char* id = "1a2b3c4d", int port = 53318)
{
    HotspotStartResult r;
    m.StartHotspot(id, "Desk", port, "", &r);
    return r;
}

DirectStatusRecord status(DirectLinkManager& m)
{
    DirectStatusRecord s;
    m.GetStatus(&s);
    return s;
}

// Only the data pointers of ssid and passphrase are passed on. This works because ConnectToPeer
// returns before the arrays go out of scope. By default goIp is null and the port is 53318.
PeerConnectResult join(DirectLinkManager& m, const QByteArray& ssid, const QByteArray& passphrase,
    const char* goIp = nullptr, int port = 53318)
{
    PeerConnectResult r;
    m.ConnectToPeer(ssid.constData(), passphrase.constData(), goIp, port, &r);
    return r;
}

// Each payload becomes its own manufacturer entry under kCredentialCompanyId, in the given order.
// This lets a test put an undecodable entry ahead of a valid one.
BleAdvertisement manufacturerAdvert(std::uint64_t address, QList<QByteArray> payloads, QString localName = {})
{
    BleAdvertisement a;
    a.bluetoothAddress = address;
    a.localName = std::move(localName);
    for (const auto& p : payloads)
        a.manufacturerData.append({ kCredentialCompanyId, p });
    return a;
}

// Builds one advertising section of type 0x16 (service data with a 16-bit UUID). Its data starts
// with the UUID low byte first, followed by the payload.
BleAdvertisement serviceAdvert(std::uint64_t address, std::uint16_t uuid, const QByteArray& payload)
{
    BleAdvertisement a;
    a.bluetoothAddress = address;
    QByteArray data;
    data.append(char(uuid & 0xFF)).append(char(uuid >> 8)).append(payload);
    a.dataSections.append({ 0x16, data });
    return a;
}

const QByteArray kKind2 = QByteArray::fromHex("32"
                                              "41623378"
                                              "4b70376d5172327a"
                                              "d046"
                                              "89"
                                              "01"
                                              "1a2b3c4d0000");
// Part A and part B of the service-data form. Scans report a peer only once both parts have
// arrived from the same Bluetooth address, in either order.
const QByteArray kServiceA2 = QByteArray::fromHex("02"
                                                  "1f90"
                                                  "31"
                                                  "05"
                                                  "0a")
    + "DIRECT-xy-";
const QByteArray kServiceB2 = QByteArray::fromHex("02"
                                                  "a0a1a2a3a4a5"
                                                  "0c")
    + "s3cret-pass!";

// One interface that is connected to HomeNet and stores its profile. The join tests check that
// this network and profile are what remain after leaving.
SimRadioMedium::WlanInterfaceConfig homeInterface(const char* guid)
{
    SimRadioMedium::WlanInterfaceConfig i;
    i.guid = QUuid::fromString(QLatin1String(guid));
    i.connectedProfile = QStringLiteral("HomeNet");
    i.profiles.insert(QStringLiteral("HomeNet"), BuildWlanProfileXml("HomeNet", "home-pass-1"));
    return i;
}

} // namespace

// Each test works in its own subfolder of one temporary directory. Nodes given the same folder
// share a simulated medium, so a joiner can reach an owner's hotspot and both write into the same
// links.jsonl.
class TestDirectLinkManager : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString folder() const { return _dir.path(); }

private slots:
    // ---- hotspot ----

    void startAdvertisesKind2WithTheCredentials()
    {
        // The fake clock's sleeps return at once and only move now forward, so polling loops
        // finish without real waiting.
        FakeClock clock;
        // The hotspot address given to the node is what the start reports as goIp.
        Node n(folder() + "/a", "desk", clock, "192.168.137.1");
        const HotspotStartResult r = startHotspot(*n.manager);
        QCOMPARE(int(r.success), 1);
        QCOMPARE(FieldText(r.error), QByteArray());
        const QByteArray ssid = FieldText(r.ssid);
        const QByteArray pass = FieldText(r.passphrase);
        // A generated SSID is the fixed 14-byte prefix plus 4 more bytes (18 in all), and each
        // passphrase is 8 bytes.
        QVERIFY(ssid.startsWith("DIRECT-Q7-Glim"));
        QCOMPARE(ssid.size(), 18);
        QCOMPARE(pass.size(), 8);
        QCOMPARE(FieldText(r.goIp), QByteArray("192.168.137.1"));
        QCOMPARE(r.port, 53318);

        QCOMPARE(n.medium->advertisedCompanyId(), std::uint16_t(0xC4A7));
        // The expected advertisement is the kind digit "2", the SSID's last 4 bytes (18 − 14), the
        // 8-byte passphrase and a fixed tail. Each new credential pair therefore changes the
        // advertised bytes.
        const QByteArray expected = "2" + ssid.sliced(14) + pass
            + QByteArray::fromHex("d046"
                                  "8901"
                                  "1a2b3c4d0000");
        QCOMPARE(n.medium->advertisedManufacturerData().toHex(), expected.toHex());

        const DirectStatusRecord s = status(*n.manager);
        QCOMPARE(int(s.supported), 1);
        QCOMPARE(int(s.wifiEnabled), 1);
        QCOMPARE(int(s.bluetoothEnabled), 1);
        QCOMPARE(int(s.isGroupActive), 1);
        QCOMPARE(FieldText(s.ssid), ssid);
        QCOMPARE(FieldText(s.passphrase), pass);
        QCOMPARE(FieldText(s.goIp), QByteArray("192.168.137.1"));

        // Stopping ends the hotspot, withdraws the advertisement and empties the credentials that
        // status reports.
        n.manager->StopHotspot();
        QVERIFY(!n.medium->hotspotRunning());
        QVERIFY(n.medium->advertisedManufacturerData().isEmpty());
        const DirectStatusRecord idle = status(*n.manager);
        QCOMPARE(int(idle.isGroupActive), 0);
        QCOMPARE(FieldText(idle.ssid), QByteArray());
    }

    void renamedGroupChoosesThePayloadKind()
    {
        FakeClock clock;
        Node n(folder() + "/b", "desk", clock, "10.7.3.9");
        // The medium will report this name as the group's SSID in place of the generated one.
        n.medium->setGroupRename(QStringLiteral("Studio-8"));
        HotspotStartResult r = startHotspot(*n.manager, "ffee", 40001);
        QCOMPARE(int(r.success), 1);
        QCOMPARE(FieldText(r.ssid), QByteArray("Studio-8"));
        const QByteArray payload = n.medium->advertisedManufacturerData();
        // 22 bytes are the kind digit "4", one length byte (8), the 8-byte name, the 8-byte
        // passphrase and a 4-byte tail.
        QCOMPARE(payload.size(), 22);
        QCOMPARE(payload.toHex(),
            ("4" + QByteArray(1, char(8)) + "Studio-8" + FieldText(r.passphrase)).toHex()
                + QByteArray("9c41"
                             "0309"));

        // A name of 13 bytes fits neither kind: the hotspot runs unadvertised.
        n.medium->setGroupRename(QStringLiteral("Studio-Desk-1"));
        r = startHotspot(*n.manager);
        QCOMPARE(int(r.success), 1);
        // An SSID that cannot be advertised costs only the advertisement: success stays 1 and the
        // hotspot keeps running.
        QVERIFY(n.medium->advertisedManufacturerData().isEmpty());
        QVERIFY(n.medium->hotspotRunning());
    }

    void portsBelowOneBecomeTheDefault()
    {
        FakeClock clock;
        Node n(folder() + "/c", "desk", clock);
        // Ports of 0 or below are replaced by 53318, and a positive port such as 8080 is kept as
        // given.
        QCOMPARE(startHotspot(*n.manager, "1", 0).port, 53318);
        QCOMPARE(startHotspot(*n.manager, "1", -4).port, 53318);
        QCOMPARE(startHotspot(*n.manager, "1", 8080).port, 8080);
    }

    void wifiOffFailsAndLeavesTheRunningHotspot()
    {
        FakeClock clock;
        Node n(folder() + "/d", "desk", clock);
        const HotspotStartResult first = startHotspot(*n.manager);
        QCOMPARE(int(first.success), 1);
        auto interfaces = n.medium->wlanInterfaces();
        // Changing the first interface's radio state makes the medium report Wi-Fi as off on the
        // next start.
        interfaces[0].radios = { WlanRadioState { false, true } };
        n.medium->setWlanInterfaces(interfaces);
        // The refused start does not tear down the earlier hotspot. Status reports Wi-Fi off but
        // the group still active, under the first SSID.
        const HotspotStartResult second = startHotspot(*n.manager);
        QCOMPARE(int(second.success), 0);
        QCOMPARE(FieldText(second.error), QByteArray("Wi-Fi adapter is turned off or unavailable on this PC"));
        const DirectStatusRecord s = status(*n.manager);
        QCOMPARE(int(s.wifiEnabled), 0);
        QCOMPARE(int(s.isGroupActive), 1);
        QCOMPARE(FieldText(s.ssid), FieldText(first.ssid));
        QVERIFY(n.medium->hotspotRunning());

        // A radio whose state cannot be read counts as on.
        interfaces[0].radioQueryFails = true;
        n.medium->setWlanInterfaces(interfaces);
        QCOMPARE(int(status(*n.manager).wifiEnabled), 1);
        n.medium->setWlanInterfaces({});
        // With no WLAN interface at all, supported drops to 0.
        QCOMPARE(int(status(*n.manager).supported), 0);
    }

    // script is the publisher status returned on successive polls, and its last entry repeats.
    // addresses false makes adapter reading fail, so no address is ever found.
    void publisherStatusSequences_data()
    {
        using S = PublisherStatus;
        QTest::addColumn<QList<PublisherStatus>>("script");
        QTest::addColumn<bool>("addresses");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QByteArray>("goIp");
        QTest::newRow("stopped twice, then started")
            << QList<S> { S::Stopped, S::Stopped, S::Started } << true << true << QByteArray("10.99.0.1");
        QTest::newRow("started, no address in 20 polls")
            << QList<S> { S::Started } << false << true << QByteArray("192.168.137.1");
        QTest::newRow("created for all 20 polls") << QList<S> { S::Created } << true << false << QByteArray();
        QTest::newRow("started, then stopped before an address")
            << QList<S> { S::Started, S::Started, S::Stopped } << false << false << QByteArray();
        QTest::newRow("started, then aborted before an address")
            << QList<S> { S::Started, S::Aborted } << false << false << QByteArray();
    }
    void publisherStatusSequences()
    {
        QFETCH(QList<PublisherStatus>, script);
        QFETCH(bool, addresses);
        QFETCH(bool, success);
        QFETCH(QByteArray, goIp);
        FakeClock clock;
        // The data tag is part of the folder name, so no row sees another row's medium files.
        Node n(folder() + "/e" + QTest::currentDataTag(), "desk", clock, "10.99.0.1");
        n.medium->setPublisherStatusScript(script);
        n.medium->setFailing(QStringLiteral("readAdapters"), !addresses);
        const HotspotStartResult r = startHotspot(*n.manager);
        QCOMPARE(bool(r.success), success);
        QCOMPARE(FieldText(r.goIp), goIp);
        if (!success) {
            QCOMPARE(FieldText(r.error), QByteArray("Windows Wi-Fi Direct hotspot could not start"));
            QVERIFY(!n.medium->hotspotRunning());
            QVERIFY(n.medium->advertisedManufacturerData().isEmpty());
            QCOMPARE(int(status(*n.manager).isGroupActive), 0);
        } else {
            QVERIFY(!n.medium->advertisedManufacturerData().isEmpty());
        }
        // 20 polls have at most 19 sleeps between them, which bounds polling at 20 whatever the
        // script.
        QVERIFY(clock.sleeps.load() <= 19);
    }

    void stopDuringPolling_data()
    {
        QTest::addColumn<bool>("startedFirst");
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<QByteArray>("error");
        const QByteArray notStarted("Windows Wi-Fi Direct hotspot could not start");
        QTest::newRow("before it started") << false << false << notStarted;
        QTest::newRow("after it started") << true << false << QByteArray("Cancelled");
        // The program is ending: the polls end with it instead of running out.
        QTest::newRow("shutdown before it started") << false << true << notStarted;
        QTest::newRow("shutdown after it started") << true << true << QByteArray("Cancelled");
    }
    void stopDuringPolling()
    {
        QFETCH(bool, startedFirst);
        QFETCH(bool, shutdown);
        QFETCH(QByteArray, error);
        FakeClock clock;
        Node n(folder() + "/f" + QTest::currentDataTag(), "desk", clock);
        // A one-entry script holds the publisher in that status for every poll. Together with the
        // failing adapter read, this keeps the start polling until the hook acts.
        n.medium->setPublisherStatusScript({ startedFirst ? PublisherStatus::Started : PublisherStatus::Created });
        n.medium->setFailing(QStringLiteral("readAdapters"), true); // keeps it polling
        DirectStatusRecord during {};
        // At the first sleep the hook reads status from inside the start. At the second sleep it
        // stops the hotspot or shuts the manager down.
        clock.setHook([&](int index) {
            if (index == 0)
                n.manager->GetStatus(&during);
            if (index == 1 && shutdown)
                n.manager->Shutdown();
            else if (index == 1)
                n.manager->StopHotspot();
        });
        const HotspotStartResult r = startHotspot(*n.manager);
        QCOMPARE(int(r.success), 0);
        // The error depends on whether the publisher had reached Started: "Cancelled" only after
        // it had, and the generic start failure before.
        QCOMPARE(FieldText(r.error), error);
        if (shutdown)
            QCOMPARE(clock.sleeps.load(), 2);
        // While the start is still polling, status does not report an active group.
        QCOMPARE(int(during.isGroupActive), 0);
        QVERIFY(n.medium->advertisedManufacturerData().isEmpty());
        QCOMPARE(int(status(*n.manager).isGroupActive), 0);
    }

    void overlappingStartsKeepTheNewerHotspot()
    {
        FakeClock clock;
        Node n(folder() + "/g", "desk", clock);
        n.medium->setPublisherStatusScript({ PublisherStatus::Created });
        HotspotStartResult newer {};
        // Runs during the older start's first sleep. The clock calls the hook outside hookMutex,
        // so clearing the hook here does not deadlock, and the nested start's own sleeps find no
        // hook.
        clock.setHook([&](int index) {
            if (index != 0)
                return;
            clock.setHook({});
            // With the script cleared, the nested start does not stay in Created, and its result
            // records success.
            n.medium->setPublisherStatusScript({});
            newer = startHotspot(*n.manager, "2", 9000);
        });
        const HotspotStartResult older = startHotspot(*n.manager, "1", 8000);
        QCOMPARE(int(newer.success), 1);
        // Once the newer start has taken over, the older one fails with the generic start error.
        // Status and the medium keep the newer hotspot.
        QCOMPARE(int(older.success), 0);
        QCOMPARE(FieldText(older.error), QByteArray("Windows Wi-Fi Direct hotspot could not start"));
        const DirectStatusRecord s = status(*n.manager);
        QCOMPARE(int(s.isGroupActive), 1);
        QCOMPARE(FieldText(s.ssid), FieldText(newer.ssid));
        QVERIFY(n.medium->hotspotRunning());

        // Two starts in a row: the second replaces the first with new credentials.
        const HotspotStartResult again = startHotspot(*n.manager, "3", 9001);
        QCOMPARE(int(again.success), 1);
        // A second start generates new credentials: the SSID, the passphrase or both differ from
        // those of the hotspot it replaces.
        QVERIFY(FieldText(again.ssid) != FieldText(newer.ssid)
            || FieldText(again.passphrase) != FieldText(newer.passphrase));
        QCOMPARE(FieldText(status(*n.manager).ssid), FieldText(again.ssid));
    }

    void abortOfTheRunningHotspot()
    {
        FakeClock clock;
        Node n(folder() + "/h", "desk", clock);
        QCOMPARE(int(startHotspot(*n.manager).success), 1);
        QVERIFY(!n.medium->advertisedManufacturerData().isEmpty());
        // The medium ends the hotspot on its own side. The stopped callback comes asynchronously,
        // hence the retrying compare.
        n.medium->abortHotspot();
        QTRY_COMPARE(n.recorder.stoppedCount(), 1);
        const DirectStatusRecord s = status(*n.manager);
        QCOMPARE(int(s.isGroupActive), 0);
        QCOMPARE(FieldText(s.ssid), QByteArray());
        // Credentials of a dead hotspot are not advertised any longer.
        QVERIFY(n.medium->advertisedManufacturerData().isEmpty());
        // After the medium settles there is still one stopped callback, so an abort is reported
        // only once.
        n.medium->settle();
        QCOMPARE(n.recorder.stoppedCount(), 1);
        // The next start tears the old objects down and runs afresh.
        QCOMPARE(int(startHotspot(*n.manager).success), 1);
        QCOMPARE(int(status(*n.manager).isGroupActive), 1);
    }

    void platformFailuresCarryTheirMessage()
    {
        FakeClock clock;
        Node n(folder() + "/i", "desk", clock);
        n.medium->setFailing(QStringLiteral("createPublisher"), true);
        HotspotStartResult r = startHotspot(*n.manager);
        QCOMPARE(int(r.success), 0);
        // Each failing platform step maps to its own message.
        QCOMPARE(FieldText(r.error), QByteArray("Wi-Fi Direct is not supported by this adapter"));
        n.medium->setFailing(QStringLiteral("createPublisher"), false);
        n.medium->setFailing(QStringLiteral("createListener"), true); // fails without a message
        r = startHotspot(*n.manager);
        QCOMPARE(FieldText(r.error), QByteArray("Unexpected Windows Wi-Fi Direct error"));
        n.medium->setFailing(QStringLiteral("createListener"), false);
        n.medium->setFailing(QStringLiteral("publisherStart"), true);
        r = startHotspot(*n.manager);
        QCOMPARE(FieldText(r.error), QByteArray("The Wi-Fi Direct group could not be created"));
        // A start that failed at publisherStart leaves no active group behind.
        QCOMPARE(int(status(*n.manager).isGroupActive), 0);
        n.medium->setFailing(QStringLiteral("publisherStart"), false);

        // Without a Bluetooth LE advertisement the hotspot still starts.
        n.medium->setFailing(QStringLiteral("blePublisherStart"), true);
        r = startHotspot(*n.manager);
        QCOMPARE(int(r.success), 1);
        QVERIFY(n.medium->advertisedManufacturerData().isEmpty());
    }

    void connectionRequestsAreKeptWhileActive()
    {
        FakeClock clock;
        Node n(folder() + "/j", "desk", clock);
        QCOMPARE(int(startHotspot(*n.manager).success), 1);
        // The request is handled asynchronously, so the count is polled until the device is
        // opened.
        n.medium->requestConnection(QStringLiteral("phone-1"));
        QTRY_COMPARE(n.medium->devicesOpened(), 1);
        QCOMPARE(n.medium->devicesClosed(), 0);
        n.manager->StopHotspot();
        // StopHotspot closes the accepted device before it returns, so no retry is needed here.
        QCOMPARE(n.medium->devicesClosed(), 1);
        // After an abort the listener still hears requests, but the hotspot is
        // no longer active: the device is opened and closed again.
        QCOMPARE(int(startHotspot(*n.manager).success), 1);
        n.medium->abortHotspot();
        QTRY_COMPARE(n.recorder.stoppedCount(), 1);
        n.medium->requestConnection(QStringLiteral("phone-2"));
        QTRY_COMPARE(n.medium->devicesOpened(), 2);
        QTRY_COMPARE(n.medium->devicesClosed(), 2);
    }

    void acceptedClientsAreBounded()
    {
        FakeClock clock;
        Node n(folder() + "/accepted", "desk", clock);
        QCOMPARE(int(startHotspot(*n.manager).success), 1);
        const int extra = 3;
        // With N = kMaxAcceptedDevices, N + 3 requests are all opened. The 3 beyond the limit are
        // closed at once, and StopHotspot closes the remaining N, for N + 3 closes in all.
        for (int i = 0; i < DirectLinkManager::kMaxAcceptedDevices + extra; ++i)
            n.medium->requestConnection(QStringLiteral("phone-%1").arg(i));
        QTRY_COMPARE(n.medium->devicesOpened(), DirectLinkManager::kMaxAcceptedDevices + extra);
        QTRY_COMPARE(n.medium->devicesClosed(), extra);
        n.manager->StopHotspot();
        QCOMPARE(n.medium->devicesClosed(), DirectLinkManager::kMaxAcceptedDevices + extra);
    }

    void startsAfterShutdownBringNothingUp()
    {
        FakeClock clock;
        Node n(folder() + "/shut", "desk", clock);
        // A shutdown with nothing running still disarms the manager. The next start fails with
        // "Cancelled", discovery is refused and no watcher runs.
        n.manager->Shutdown();
        const HotspotStartResult r = startHotspot(*n.manager);
        QCOMPARE(int(r.success), 0);
        QCOMPARE(FieldText(r.error), QByteArray("Cancelled"));
        QVERIFY(!n.medium->hotspotRunning());
        QVERIFY(n.medium->advertisedManufacturerData().isEmpty());
        QVERIFY(!n.manager->StartDiscovery(false));
        QCOMPARE(n.medium->runningWatchers(), 0);
        // A new owner may start them again.
        n.manager->RegisterCallbacks(&Recorder::onPeer, &Recorder::onStopped, &n.recorder);
        QCOMPARE(int(startHotspot(*n.manager).success), 1);
        QVERIFY(n.manager->StartDiscovery(false));
        n.manager->Shutdown();
    }

    // ---- scan ----

    void scanThrottlesReportsPerPeer()
    {
        FakeClock clock;
        Node n(folder() + "/k", "desk", clock);
        QVERIFY(n.manager->StartDiscovery(false));
        // StartDiscovery(false) scans in Active mode, and true (below) scans in Passive mode.
        QCOMPARE(n.medium->lastWatcherMode(), BleScanningMode::Active);
        const BleAdvertisement adv = manufacturerAdvert(7, { kKind2 });
        // Ten copies 100 ms apart give one report, and the clock ends 1000 ms after that report.
        for (int i = 0; i < 10; ++i) {
            n.medium->deliverAdvertisement(adv);
            clock.now += 100;
        }
        QCOMPARE(n.recorder.peerCount(), 1);
        clock.now += 1499; // 2499 ms after the report
        n.medium->deliverAdvertisement(adv);
        QCOMPARE(n.recorder.peerCount(), 1);
        // At 2500 ms after the first report the same peer is reported again, while 2499 ms was
        // still inside the window.
        clock.now += 1;
        n.medium->deliverAdvertisement(adv);
        QCOMPARE(n.recorder.peerCount(), 2);
        QCOMPARE(FieldText(n.recorder.peers.back().id), QByteArray("ble-1a2b3c4d0000"));

        // A restart, even into another mode, forgets the report times.
        QVERIFY(n.manager->StartDiscovery(true));
        // Restarting switches the watcher's mode without adding a second watcher, and the same
        // advertisement is reported at once.
        QCOMPARE(n.medium->lastWatcherMode(), BleScanningMode::Passive);
        QCOMPARE(n.medium->runningWatchers(), 1);
        n.medium->deliverAdvertisement(adv);
        QCOMPARE(n.recorder.peerCount(), 3);

        // The pace already running changes nothing: still throttled.
        n.manager->SetDiscoveryPace(true);
        n.medium->deliverAdvertisement(adv);
        QCOMPARE(n.recorder.peerCount(), 3);
        // Another pace restarts the scan.
        n.manager->SetDiscoveryPace(false);
        // A pace change restarts the watcher in the other mode, which also clears the report
        // times.
        QCOMPARE(n.medium->lastWatcherMode(), BleScanningMode::Active);
        n.medium->deliverAdvertisement(adv);
        QCOMPARE(n.recorder.peerCount(), 4);

        n.manager->StopDiscovery();
        QCOMPARE(n.medium->runningWatchers(), 0);
        // Once discovery has stopped, nothing is reported even well past the throttle window.
        clock.now += 10'000;
        n.medium->deliverAdvertisement(adv);
        QCOMPARE(n.recorder.peerCount(), 4);
        // No scan: pace and stop do nothing and do not fail.
        n.manager->SetDiscoveryPace(false);
        QCOMPARE(n.medium->runningWatchers(), 0);
        n.manager->StopDiscovery();
    }

    void serviceDataPartsCombinePerAddress()
    {
        FakeClock clock;
        Node n(folder() + "/l", "desk", clock);
        QVERIFY(n.manager->StartDiscovery(false));
        // Part B first, then part A from the same address.
        n.medium->deliverAdvertisement(serviceAdvert(11, kServiceDataUuidB, kServiceB2));
        QCOMPARE(n.recorder.peerCount(), 0);
        // A part A from another address does not complete address 11's part B.
        n.medium->deliverAdvertisement(serviceAdvert(12, kServiceDataUuidA, kServiceA2)); // another address
        QCOMPARE(n.recorder.peerCount(), 0);
        n.medium->deliverAdvertisement(serviceAdvert(11, kServiceDataUuidA, kServiceA2));
        QCOMPARE(n.recorder.peerCount(), 1);
        // The reported record combines both parts: its passphrase comes from the string carried by
        // part B.
        QCOMPARE(FieldText(n.recorder.peers[0].p2pPassphrase), QByteArray("s3cret-pass!"));
        QCOMPARE(FieldText(n.recorder.peers[0].p2pGoIp), QByteArray("192.168.49.5"));
        // Part A kind 2 waits for its part B.
        n.medium->deliverAdvertisement(serviceAdvert(12, kServiceDataUuidB,
            kServiceB2.sliced(0, 1) + QByteArray::fromHex("b0b1b2b3b4b5") + kServiceB2.sliced(7)));
        QCOMPARE(n.recorder.peerCount(), 2);
        QCOMPARE(FieldText(n.recorder.peers[1].id), QByteArray("ble-b0b1b2b3b4b5"));

        // A 0xC4A7 entry that does not decode gives way to valid service data.
        BleAdvertisement mixed = serviceAdvert(13, kServiceDataUuidA,
            QByteArray::fromHex("01"
                                "7a7a3939"
                                "4b70376d5172327a"
                                "d046"
                                "0a0b0c0d0e0f"));
        // An entry under the credential company id that is too short to decode does not hide the
        // valid service data in the same advertisement.
        mixed.manufacturerData.append({ kCredentialCompanyId, QByteArray::fromHex("32ff") });
        n.medium->deliverAdvertisement(mixed);
        QCOMPARE(n.recorder.peerCount(), 3);
        QCOMPARE(FieldText(n.recorder.peers[2].id), QByteArray("ble-0a0b0c0d0e0f"));
        // Two 0xC4A7 entries, the first invalid: the second is reported.
        n.medium->deliverAdvertisement(
            manufacturerAdvert(14, { QByteArray("2short"), kKind2 }, QStringLiteral("Desk")));
        QCOMPARE(n.recorder.peerCount(), 4);
        QCOMPARE(FieldText(n.recorder.peers[3].name), QByteArray("Desk"));
    }

    void scanMapsAreBounded()
    {
        FakeClock clock;
        Node n(folder() + "/m", "desk", clock);
        QVERIFY(n.manager->StartDiscovery(true));
        // Many phones each sending part B only, then part A of the first one
        // after the cache has long been full: its part B was forgotten.
        for (int i = 0; i < 600; ++i)
            n.medium->deliverAdvertisement(serviceAdvert(1000 + i, kServiceDataUuidB, kServiceB2));
        n.medium->deliverAdvertisement(serviceAdvert(1000, kServiceDataUuidA, kServiceA2));
        QCOMPARE(n.recorder.peerCount(), 0);
        // The newest ones are still there.
        n.medium->deliverAdvertisement(serviceAdvert(1599, kServiceDataUuidA, kServiceA2));
        QCOMPARE(n.recorder.peerCount(), 1);

        // More distinct peer ids than report times are kept: each is still reported once.
        for (int i = 0; i < 600; ++i) {
            QByteArray payload = kKind2;
            payload[21] = char(i >> 8);
            payload[22] = char(i & 0xFF);
            n.medium->deliverAdvertisement(manufacturerAdvert(1, { payload }));
        }
        QCOMPARE(n.recorder.peerCount(), 601);
    }

    void scanWithoutBluetooth()
    {
        FakeClock clock;
        Node n(folder() + "/n", "desk", clock);
        // Without Bluetooth LE, StartDiscovery returns false, no watcher starts, advertisements
        // are ignored and status reports bluetoothEnabled 0.
        n.medium->setBluetoothLowEnergy(std::nullopt);
        QVERIFY(!n.manager->StartDiscovery(false));
        QCOMPARE(n.medium->runningWatchers(), 0);
        QCOMPARE(int(status(*n.manager).bluetoothEnabled), 0);
        n.medium->deliverAdvertisement(manufacturerAdvert(7, { kKind2 }));
        QCOMPARE(n.recorder.peerCount(), 0);
        // The pace of a scan whose mode cannot be read restarts it.
        n.medium->setBluetoothLowEnergy(true);
        QVERIFY(n.manager->StartDiscovery(true));
        // With the watcher's mode unreadable, a pace change restarts the scan in the requested
        // mode and still keeps a single watcher.
        n.medium->setFailing(QStringLiteral("watcherMode"), true);
        n.manager->SetDiscoveryPace(false);
        QCOMPARE(n.medium->lastWatcherMode(), BleScanningMode::Active);
        QCOMPARE(n.medium->runningWatchers(), 1);
    }

    // ---- joining ----

    void joinReachesTheGroupOwnerAndLeavesCleanly()
    {
        FakeClock clock;
        const QString shared = folder() + "/join1";
        Node owner(shared, "owner", clock, "127.0.0.1");
        Node joiner(shared, "joiner", clock);
        joiner.medium->setWlanInterfaces({ homeInterface("{11111111-2222-4333-8444-555555555555}") });
        QTcpServer peerApi;
        QVERIFY(peerApi.listen(QHostAddress::LocalHost, 0));

        const HotspotStartResult hotspot = startHotspot(*owner.manager);
        QCOMPARE(int(hotspot.success), 1);
        const QByteArray ssid = FieldText(hotspot.ssid);
        const PeerConnectResult r
            = join(*joiner.manager, ssid, FieldText(hotspot.passphrase), "192.168.0.1", peerApi.serverPort());
        QCOMPARE(FieldText(r.error), QByteArray());
        QCOMPARE(int(r.success), 1);
        QCOMPARE(FieldText(r.goIp), QByteArray("127.0.0.1"));
        // The probe was a real TCP connection to the listening server.
        QVERIFY(peerApi.waitForNewConnection(2000));
        QCOMPARE(joiner.medium->probes().first(), QStringLiteral("127.0.0.1:%1").arg(peerApi.serverPort()));
        // The hotspot's owner was asked to accept the client.
        QTRY_COMPARE(owner.medium->devicesOpened(), 1);
        const QString profile = WlanProfileName(ssid);
        // A join writes a temporary profile, scans for the SSID, then connects through that
        // profile, in this order.
        QCOMPARE(joiner.medium->wlanLog(),
            (QStringList { "setProfile " + profile, "scan " + QString::fromLatin1(ssid), "connect " + profile }));
        QCOMPARE(joiner.medium->wlanInterfaces()[0].connectedProfile, profile);

        joiner.medium->clearWlanLog();
        joiner.manager->Disconnect();
        // Leaving disconnects, deletes the temporary profile and reconnects the network the
        // interface had before.
        QCOMPARE(joiner.medium->wlanLog(), (QStringList { "disconnect", "delete " + profile, "connect HomeNet" }));
        // Whoever makes the real link of a join is told of the join and of the leave.
        const QList<QJsonObject> links = linkReports(shared);
        // One join report and one leave report, each naming both nodes and both link addresses.
        QCOMPARE(links.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(links[i].value("event").toString(), QString(i == 0 ? "join" : "leave"));
            QCOMPARE(links[i].value("joiner").toString(), QStringLiteral("joiner"));
            QCOMPARE(links[i].value("owner").toString(), QStringLiteral("owner"));
            QCOMPARE(links[i].value("gateway").toString(), QStringLiteral("127.0.0.1"));
            QCOMPARE(links[i].value("client").toString(), QStringLiteral("127.0.0.2"));
        }
        QCOMPARE(joiner.medium->wlanInterfaces()[0].connectedProfile, QStringLiteral("HomeNet"));
        QVERIFY(!joiner.medium->wlanInterfaces()[0].profiles.contains(profile));

        // Leaving again makes no WLAN call.
        joiner.medium->clearWlanLog();
        // With no join left to undo, Disconnect makes no WLAN call.
        joiner.manager->Disconnect();
        QVERIFY(joiner.medium->wlanLog().isEmpty());
    }

    void rejoiningKeepsTheNetworkFromBeforeTheFirstJoin()
    {
        FakeClock clock;
        const QString shared = folder() + "/join2";
        Node a(shared, "owner-a", clock, "127.0.0.1");
        Node b(shared, "owner-b", clock, "127.0.0.2");
        Node joiner(shared, "joiner", clock);
        joiner.medium->setWlanInterfaces({ homeInterface("{11111111-2222-4333-8444-555555555556}") });
        QTcpServer api;
        QVERIFY(api.listen(QHostAddress::Any, 0));
        const HotspotStartResult ha = startHotspot(*a.manager);
        const HotspotStartResult hb = startHotspot(*b.manager);

        QCOMPARE(
            int(join(*joiner.manager, FieldText(ha.ssid), FieldText(ha.passphrase), nullptr, api.serverPort()).success),
            1);
        // Joining the same hotspot twice in a row also succeeds.
        QCOMPARE(
            int(join(*joiner.manager, FieldText(ha.ssid), FieldText(ha.passphrase), nullptr, api.serverPort()).success),
            1);
        const PeerConnectResult second
            = join(*joiner.manager, FieldText(hb.ssid), FieldText(hb.passphrase), nullptr, api.serverPort());
        // Switching to B removes A's profile, but the network to return to stays HomeNet, not A.
        QCOMPARE(int(second.success), 1);
        QCOMPARE(FieldText(second.goIp), QByteArray("127.0.0.2"));
        // The first hotspot's profile went with its join.
        const auto profiles = joiner.medium->wlanInterfaces()[0].profiles;
        QVERIFY(!profiles.contains(WlanProfileName(FieldText(ha.ssid))));
        QVERIFY(profiles.contains(WlanProfileName(FieldText(hb.ssid))));

        joiner.manager->Disconnect();
        const auto after = joiner.medium->wlanInterfaces()[0];
        QCOMPARE(after.connectedProfile, QStringLiteral("HomeNet"));
        QCOMPARE(after.profiles.keys(), QStringList { "HomeNet" });
    }

    void joinUsesTheIdleInterface()
    {
        FakeClock clock;
        const QString shared = folder() + "/join3";
        Node owner(shared, "owner", clock, "127.0.0.1");
        Node joiner(shared, "joiner", clock);
        SimRadioMedium::WlanInterfaceConfig idle;
        idle.guid = QUuid::fromString(QLatin1String("{21111111-2222-4333-8444-555555555555}"));
        // The second interface has no profile and no connection, so the join takes it and leaves
        // interface 0 on HomeNet.
        joiner.medium->setWlanInterfaces({ homeInterface("{11111111-2222-4333-8444-555555555557}"), idle });
        QTcpServer api;
        QVERIFY(api.listen(QHostAddress::LocalHost, 0));
        const HotspotStartResult h = startHotspot(*owner.manager);
        QCOMPARE(
            int(join(*joiner.manager, FieldText(h.ssid), FieldText(h.passphrase), nullptr, api.serverPort()).success),
            1);
        auto ifs = joiner.medium->wlanInterfaces();
        QCOMPARE(ifs[0].connectedProfile, QStringLiteral("HomeNet"));
        QCOMPARE(ifs[1].connectedProfile, WlanProfileName(FieldText(h.ssid)));
        joiner.medium->clearWlanLog();
        joiner.manager->Disconnect();
        // The idle interface had no network before, so leaving does not reconnect anything.
        QCOMPARE(
            joiner.medium->wlanLog(), (QStringList { "disconnect", "delete " + WlanProfileName(FieldText(h.ssid)) }));
    }

    // The first join takes the idle interface; the second finds both busy and
    // takes the one on the home network. Each interface gets back its own.
    void rejoiningOnTheOtherInterfaceGivesEachItsNetworkBack()
    {
        FakeClock clock;
        const QString shared = folder() + "/join3b";
        Node a(shared, "owner-a", clock, "127.0.0.1");
        Node b(shared, "owner-b", clock, "127.0.0.2");
        Node joiner(shared, "joiner", clock);
        SimRadioMedium::WlanInterfaceConfig idle;
        idle.guid = QUuid::fromString(QLatin1String("{21111111-2222-4333-8444-555555555556}"));
        joiner.medium->setWlanInterfaces({ homeInterface("{11111111-2222-4333-8444-555555555558}"), idle });
        QTcpServer api;
        QVERIFY(api.listen(QHostAddress::Any, 0));
        const HotspotStartResult ha = startHotspot(*a.manager);
        const HotspotStartResult hb = startHotspot(*b.manager);
        const QString profileA = WlanProfileName(FieldText(ha.ssid));
        const QString profileB = WlanProfileName(FieldText(hb.ssid));

        QCOMPARE(
            int(join(*joiner.manager, FieldText(ha.ssid), FieldText(ha.passphrase), nullptr, api.serverPort()).success),
            1);
        QCOMPARE(joiner.medium->wlanInterfaces()[1].connectedProfile, profileA);
        QCOMPARE(
            int(join(*joiner.manager, FieldText(hb.ssid), FieldText(hb.passphrase), nullptr, api.serverPort()).success),
            1);
        auto ifs = joiner.medium->wlanInterfaces();
        // The second join moves to interface 0, and interface 1 is cleared of A's connection and
        // profile.
        QCOMPARE(ifs[0].connectedProfile, profileB);
        QCOMPARE(ifs[1].connectedProfile, QString());
        QVERIFY(!ifs[1].profiles.contains(profileA));

        joiner.manager->Disconnect();
        ifs = joiner.medium->wlanInterfaces();
        // Each interface is back to its state before the first join: HomeNet on interface 0,
        // nothing on interface 1.
        QCOMPARE(ifs[0].connectedProfile, QStringLiteral("HomeNet"));
        QCOMPARE(ifs[0].profiles.keys(), QStringList { "HomeNet" });
        QCOMPARE(ifs[1].connectedProfile, QString());
        QVERIFY(ifs[1].profiles.isEmpty());
    }

    void joinsAreSerialised()
    {
        FakeClock clock;
        const QString shared = folder() + "/join7";
        Node owner(shared, "owner", clock, "127.0.0.1");
        Node joiner(shared, "joiner", clock);
        QTcpServer api;
        QVERIFY(api.listen(QHostAddress::LocalHost, 0));
        const HotspotStartResult h = startHotspot(*owner.manager);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> firstWaiting { false };
        // Sleeps counted so far, so the hook blocks exactly the first sleep of the first join.
        const int base = clock.sleeps.load();
        // The first join waits inside its first sleep until release is set, holding whatever
        // serialises joins.
        clock.setHook([&, base, released](int index) {
            if (index == base) {
                firstWaiting = true;
                released.wait();
            }
        });
        PeerConnectResult r1 {}, r2 {};
        std::thread first(
            [&] { r1 = join(*joiner.manager, FieldText(h.ssid), FieldText(h.passphrase), nullptr, api.serverPort()); });
        QTRY_VERIFY(firstWaiting.load());
        std::thread second(
            [&] { r2 = join(*joiner.manager, FieldText(h.ssid), FieldText(h.passphrase), nullptr, api.serverPort()); });
        // Gives the second thread 100 ms in which it would reach the WLAN if joins were not
        // serialised.
        QTest::qWait(100);
        // Only the first join has touched the WLAN so far.
        QCOMPARE(joiner.medium->wlanLog().size(), 2);
        release.set_value();
        first.join();
        second.join();
        QCOMPARE(int(r1.success), 1);
        QCOMPARE(int(r2.success), 1);
        // Six entries once both joins have finished, all logged one join after the other.
        QCOMPARE(joiner.medium->wlanLog().size(), 6);
    }

    void joinFailures_data()
    {
        QTest::addColumn<QByteArray>("ssid");
        QTest::addColumn<QByteArray>("passphrase");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("noInterfaces");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("touchesWlan");
        // Length and character checks run before any WLAN call. A 7-byte passphrase counts as
        // missing, while a 33-byte SSID, a 64-byte passphrase and a control character count as
        // invalid.
        QTest::newRow("passphrase of 7") << QByteArray("DIRECT-Q7-GlimAb3x") << QByteArray("1234567") << QString()
                                         << false << QByteArray("Missing Direct Wi-Fi SSID or passphrase") << false;
        QTest::newRow("no network name") << QByteArray() << QByteArray("12345678") << QString() << false
                                         << QByteArray("Missing Direct Wi-Fi SSID or passphrase") << false;
        QTest::newRow("network name of 33 bytes") << QByteArray(33, 'n') << QByteArray("12345678") << QString() << false
                                                  << QByteArray("Invalid Direct Wi-Fi SSID or passphrase") << false;
        QTest::newRow("passphrase of 64") << QByteArray("Net") << QByteArray(64, 'p') << QString() << false
                                          << QByteArray("Invalid Direct Wi-Fi SSID or passphrase") << false;
        QTest::newRow("passphrase with a control character")
            << QByteArray("Net") << QByteArray("pass\tword") << QString() << false
            << QByteArray("Invalid Direct Wi-Fi SSID or passphrase") << false;
        QTest::newRow("no WLAN service") << QByteArray("Net") << QByteArray("12345678") << QString("wlanOpen") << false
                                         << QByteArray("Windows WLAN service is unavailable") << false;
        QTest::newRow("no interface") << QByteArray("Net") << QByteArray("12345678") << QString() << true
                                      << QByteArray("No Wi-Fi adapter found on this PC") << false;
        QTest::newRow("profile refused") << QByteArray("Net") << QByteArray("12345678") << QString("setProfile")
                                         << false << QByteArray("Could not configure temporary Direct Wi-Fi profile")
                                         << false;
        // These two rows fail after the connect step, so the test checks that the profile was
        // removed and HomeNet restored.
        QTest::newRow("connect refused") << QByteArray("Net") << QByteArray("12345678") << QString("connect") << false
                                         << QByteArray("Failed to initiate Direct Wi-Fi connection") << true;
        // "Net" has no owner on this medium, so the connection times out.
        QTest::newRow("no such hotspot") << QByteArray("Net") << QByteArray("12345678") << QString() << false
                                         << QByteArray("Timed out connecting to receiver Direct Wi-Fi hotspot") << true;
    }
    void joinFailures()
    {
        QFETCH(QByteArray, ssid);
        QFETCH(QByteArray, passphrase);
        QFETCH(QString, failing);
        QFETCH(bool, noInterfaces);
        QFETCH(QByteArray, error);
        QFETCH(bool, touchesWlan);
        FakeClock clock;
        Node joiner(folder() + "/jf" + QTest::currentDataTag(), "joiner", clock);
        // noInterfaces gives the joiner no WLAN interface at all.
        joiner.medium->setWlanInterfaces(noInterfaces ? QList<SimRadioMedium::WlanInterfaceConfig> {}
                                                      : QList<SimRadioMedium::WlanInterfaceConfig> {
                                                          homeInterface("{31111111-2222-4333-8444-555555555555}") });
        if (!failing.isEmpty())
            joiner.medium->setFailing(failing, true);
        const PeerConnectResult r = join(*joiner.manager, ssid, passphrase);
        QCOMPARE(int(r.success), 0);
        QCOMPARE(FieldText(r.error), error);
        QCOMPARE(FieldText(r.goIp), QByteArray());
        if (!touchesWlan) {
            QVERIFY(!joiner.medium->wlanLog().contains(QStringLiteral("connect Net")));
        } else {
            // The temporary profile is gone and the home network is back.
            const auto i = joiner.medium->wlanInterfaces();
            QVERIFY(!i[0].profiles.contains(QStringLiteral("Net")));
            QCOMPARE(i[0].connectedProfile, QStringLiteral("HomeNet"));
        }
        // No row probes the group owner, because every failure comes before a link stands.
        QVERIFY(joiner.medium->probes().isEmpty());
    }

    void joinDefaultsAndUnansweredProbes()
    {
        FakeClock clock;
        const QString shared = folder() + "/join4";
        Node owner(shared, "owner", clock, "127.0.0.3");
        Node joiner(shared, "joiner", clock);
        const HotspotStartResult h = startHotspot(*owner.manager);
        // Listening on a free port and then closing it gives a port that nothing listens on.
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost, 0));
        const int closedPort = unused.serverPort();
        unused.close();
        // Nothing listens: after 32 attempts the join stands with the address found.
        const PeerConnectResult r
            = join(*joiner.manager, FieldText(h.ssid), FieldText(h.passphrase), nullptr, closedPort);
        QCOMPARE(int(r.success), 1);
        QCOMPARE(FieldText(r.goIp), QByteArray("127.0.0.3"));
        const QStringList probes = joiner.medium->probes();
        QCOMPARE(probes.size(), 64);
        QCOMPARE(probes[0], QStringLiteral("127.0.0.3:%1").arg(closedPort));
        QCOMPARE(probes[1], QStringLiteral("192.168.49.1:%1").arg(closedPort));
        joiner.manager->Disconnect();

        // Port 0 means 53318.
        const PeerConnectResult d = join(*joiner.manager, FieldText(h.ssid), FieldText(h.passphrase), "", 0);
        QCOMPARE(int(d.success), 1);
        QVERIFY(joiner.medium->probes().last().endsWith(QLatin1String(":53318")));
    }

    void shutdownUndoesAJoinInProgress_data()
    {
        // atSleep picks the clock sleep at which Shutdown runs, and leftHome says whether the
        // connect step was reached by then.
        QTest::addColumn<int>("atSleep");
        QTest::addColumn<bool>("leftHome");
        // The scan's settling comes before the interface leaves its network.
        QTest::newRow("while the scan settles") << 0 << false;
        QTest::newRow("while the group owner is awaited") << 5 << true;
    }
    void shutdownUndoesAJoinInProgress()
    {
        QFETCH(int, atSleep);
        QFETCH(bool, leftHome);
        FakeClock clock;
        const QString shared = folder() + "/join5" + QTest::currentDataTag();
        Node joiner(shared, "joiner", clock);
        joiner.medium->setWlanInterfaces({ homeInterface("{41111111-2222-4333-8444-555555555555}") });
        clock.setHook([&](int index) {
            if (index == atSleep)
                joiner.manager->Shutdown();
        });
        // No node owns "Absent", so the join keeps waiting until the hook shuts the manager down.
        const PeerConnectResult r = join(*joiner.manager, "Absent", "12345678");
        QCOMPARE(int(r.success), 0);
        QCOMPARE(FieldText(r.error), QByteArray("Cancelled"));
        const auto i = joiner.medium->wlanInterfaces()[0];
        QCOMPARE(i.connectedProfile, QStringLiteral("HomeNet"));
        QCOMPARE(i.profiles.keys(), QStringList { "HomeNet" });
        // A cancelled join also removes the join marker file from the medium's state folder.
        QVERIFY(!QFile::exists(joiner.medium->stateFolder() + "/direct-link-join.json"));
        QCOMPARE(joiner.medium->wlanLog().contains("connect " + WlanProfileName("Absent")), leftHome);
    }

    void staleProfileOfAnEarlierRunIsRemoved()
    {
        FakeClock clock;
        const QString shared = folder() + "/join6";
        {
            Node owner(shared, "owner", clock, "127.0.0.1");
            Node joiner(shared, "joiner", clock);
            joiner.medium->setWlanInterfaces({ homeInterface("{51111111-2222-4333-8444-555555555555}") });
            QTcpServer api;
            QVERIFY(api.listen(QHostAddress::LocalHost, 0));
            const HotspotStartResult h = startHotspot(*owner.manager);
            // A join whose runner then dies: the marker stays, nobody leaves.
            const int base = clock.sleeps.load();
            // At the join's second sleep the marker exists, so it is copied aside to be put back
            // after the clean leave.
            clock.setHook([&, base](int index) {
                if (index == base + 1)
                    QFile::copy(joiner.medium->stateFolder() + "/direct-link-join.json", shared + "/kept-marker");
            });
            QCOMPARE(int(join(*joiner.manager, FieldText(h.ssid), FieldText(h.passphrase), nullptr, api.serverPort())
                             .success),
                1);
            clock.setHook({});
            joiner.manager->Disconnect();
            // Put back what a crash would have left: the profile, connected, and the marker.
            auto ifs = joiner.medium->wlanInterfaces();
            ifs[0].profiles.insert(
                WlanProfileName(FieldText(h.ssid)), BuildWlanProfileXml(FieldText(h.ssid), FieldText(h.passphrase)));
            ifs[0].connectedProfile = WlanProfileName(FieldText(h.ssid));
            joiner.medium->setWlanInterfaces(ifs);
            QVERIFY(QFile::rename(shared + "/kept-marker", joiner.medium->stateFolder() + "/direct-link-join.json"));
        }
        // Creating the node's manager and registering its callbacks, with no other call, removes
        // the stale profile, reconnects HomeNet and deletes the marker.
        Node restarted(shared, "joiner", clock);
        const auto i = restarted.medium->wlanInterfaces()[0];
        QCOMPARE(i.profiles.keys(), QStringList { "HomeNet" });
        QCOMPARE(i.connectedProfile, QStringLiteral("HomeNet"));
        QVERIFY(!QFile::exists(restarted.medium->stateFolder() + "/direct-link-join.json"));
    }

    void concurrentCallsFromManyThreads()
    {
        // Starts, stops, scans, status queries and advertisements at once:
        // nothing deadlocks and the state stays consistent.
        FakeClock clock;
        Node n(folder() + "/conc", "desk", clock);
        std::vector<std::thread> threads;
        std::atomic<bool> go { false };
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 30; ++i) {
                    // (t + i) % 6 gives each thread a different operation at each step, so all six
                    // kinds run on different threads at the same time.
                    switch ((t + i) % 6) {
                    case 0:
                        startHotspot(*n.manager);
                        break;
                    case 1:
                        n.manager->StopHotspot();
                        break;
                    case 2:
                        n.manager->StartDiscovery(i % 2 == 0);
                        break;
                    case 3:
                        n.medium->deliverAdvertisement(manufacturerAdvert(t, { kKind2 }));
                        break;
                    case 4:
                        status(*n.manager);
                        break;
                    case 5:
                        n.manager->SetDiscoveryPace(i % 3 == 0);
                        break;
                    }
                }
            });
        }
        go = true;
        for (auto& th : threads)
            th.join();
        // After Shutdown, no hotspot or watcher is left running, whatever order the threads ended
        // in.
        n.manager->Shutdown();
        const DirectStatusRecord s = status(*n.manager);
        QCOMPARE(int(s.isGroupActive), 0);
        QVERIFY(!n.medium->hotspotRunning());
        QCOMPARE(n.medium->runningWatchers(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDirectLinkManager)
#include "test_direct_link_manager.moc"
