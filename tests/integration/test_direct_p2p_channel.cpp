// The application's DirectP2pService and the runner's DirectP2pBridge wired
// to each other in this process, over one linked messenger pair: a method,
// argument key or event that one end spells differently from the other shows
// here as a default value, a missing callback or an error log line.
#include "host/platform/unsupported_radio_platform.h"
#include "host/radio/radio_test_support.h"
#include "services/nearby/direct_p2p_service.h"
#include "support/await_future.h"
#include "support/log_capture.h"

#include "engine/binary_messenger.h"
#include "engine/contracts/direct_p2p_channel.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace flurbeam;
using namespace flurbeam::test;
using radiotest::DrainWindow;
using radiotest::FakeClock;

namespace {

// One machine: the runner's bridge over a radio platform, and the module's
// service on the other end of the messenger, with what its callbacks saw.
struct Stack {
    std::unique_ptr<DirectLinkManager> manager;
    BinaryMessenger hostEnd, appEnd;
    DrainWindow window;
    std::unique_ptr<DirectP2pBridge> bridge;
    std::unique_ptr<DirectP2pService> service;
    QList<NearbyDevice> found;
    QList<QString> airTokens;
    QList<std::optional<DirectHotspotInfo>> hotspots;
    QList<std::pair<bool, std::optional<QString>>> connections;

    explicit Stack(std::unique_ptr<platform::RadioPlatform> platform, DirectLinkManager::Clock clock = {})
    {
        manager = std::make_unique<DirectLinkManager>(std::move(platform), std::move(clock));
        BinaryMessenger::link(&hostEnd, &appEnd);
        bridge = std::make_unique<DirectP2pBridge>(&hostEnd, &window, *manager);
        window.bridge = bridge.get();
        service = std::make_unique<DirectP2pService>(&appEnd);
        service->onDirectDeviceFound = [this](const NearbyDevice& d) { found.append(d); };
        service->onDirectAirToken = [this](const NearbyDevice&, const QString& token) { airTokens.append(token); };
        service->onHotspotReady = [this](const std::optional<DirectHotspotInfo>& h) { hotspots.append(h); };
        service->onConnectionStateChanged = [this](bool connected, const std::optional<QString>& goIp) {
            connections.append({ connected, goIp });
        };
        service->initialize();
    }
    ~Stack()
    {
        service.reset();
        window.bridge = nullptr;
        bridge.reset();
    }
};

std::unique_ptr<platform::RadioPlatform> simNode(const QString& folder, const QString& node, const QString& address)
{
    platform::SimRadioMedium::Options o;
    o.folder = folder;
    o.node = node;
    o.hotspotAddress = address;
    o.tickMs = 10;
    return std::make_unique<platform::SimRadioMedium>(o);
}

} // namespace

class TestDirectP2pChannel : public QObject {
    Q_OBJECT
private slots:
    void machineWithoutRadios();
    void hotspotFoundAndJoinedOnTheSimulatedMedium();
};

// Every call the service makes is one the bridge knows, and the bridge's
// answers reach the service's records key by key.
void TestDirectP2pChannel::machineWithoutRadios()
{
    LogCapture logs;
    Stack s(std::make_unique<platform::UnsupportedRadioPlatform>());

    const DirectP2pStatus status = awaitFuture(s.service->getDirectStatus());
    QVERIFY(!status.supported && !status.wifiEnabled && !status.isGroupActive);
    // The bridge answers true; the service's own default is false.
    QVERIFY(status.hasPermission);

    QCOMPARE(awaitFuture(s.service->startWifiDirectAdvertising(
                 QStringLiteral("a1b2c3d4"), QStringLiteral("Desk"), direct_p2p::kDefaultPort)),
        false);
    QCOMPARE(awaitFuture(s.service->startWifiDirectDiscovery(true)), false);
    awaitFuture(s.service->stopWifiDirectDiscovery());
    awaitFuture(s.service->stopWifiDirectAdvertising());

    const DirectConnectResult join = awaitFuture(s.service->connectToPeer(
        QStringLiteral("DIRECT-xy-Desk"), QStringLiteral("12345678"), std::nullopt, direct_p2p::kDefaultPort));
    QVERIFY(!join.success);
    // The runner's own reason, not the "no runner" default of the service.
    QVERIFY(join.error.has_value());
    QVERIFY(!join.error->isEmpty());
    QVERIFY(!join.error->contains(QLatin1String("unavailable in this environment")));
    // The join announced the connection state before it replied.
    QCOMPARE(s.connections.size(), 1);
    QCOMPARE(s.connections.first().first, false);

    awaitFuture(s.service->disconnectDirect());
    QTRY_COMPARE(s.connections.size(), 2);
    QCOMPARE(s.connections.last().first, false);
    QCOMPARE(awaitFuture(s.service->startNsdAdvertising(
                 QStringLiteral("windows"), QStringLiteral("a1b2c3d4"), QStringLiteral("Desk"), 53318)),
        false);

    // No call went unanswered, unimplemented or with a wrongly typed reply.
    QCOMPARE(logs.matching(QStringLiteral("[DirectP2pService]")), QStringList {});
}

// One machine opens its hotspot; another finds it through its Bluetooth LE
// scan with the advertised id, port and credentials, and joins it.
void TestDirectP2pChannel::hotspotFoundAndJoinedOnTheSimulatedMedium()
{
    LogCapture logs;
    QTemporaryDir dir;
    FakeClock clock;
    QTcpServer api; // the owner's HTTP API, which the joiner probes after joining
    QVERIFY(api.listen(QHostAddress::LocalHost, 0));
    const int port = int(api.serverPort());

    Stack owner(simNode(dir.path(), QStringLiteral("owner"), QStringLiteral("127.0.0.1")), clock.clock());
    Stack joiner(simNode(dir.path(), QStringLiteral("joiner"), QString()), clock.clock());

    QVERIFY(awaitFuture(
        owner.service->startWifiDirectAdvertising(QStringLiteral("a1b2c3d4"), QStringLiteral("Desk"), port)));
    QTRY_COMPARE(owner.hotspots.size(), 1);
    const std::optional<DirectHotspotInfo> hotspot = owner.hotspots.first();
    QVERIFY(hotspot.has_value());
    QVERIFY(!hotspot->ssid.isEmpty());
    QVERIFY(!hotspot->passphrase.isEmpty());
    QVERIFY(!hotspot->goIp.isEmpty());
    const DirectP2pStatus ownerStatus = awaitFuture(owner.service->getDirectStatus());
    QVERIFY(ownerStatus.supported && ownerStatus.isGroupActive);
    QCOMPARE(ownerStatus.ssid, hotspot->ssid);
    QCOMPARE(ownerStatus.passphrase, hotspot->passphrase);

    QVERIFY(awaitFuture(joiner.service->startWifiDirectDiscovery(false)));
    QTRY_VERIFY_WITH_TIMEOUT(!joiner.found.isEmpty(), 15000);
    const NearbyDevice peer = joiner.found.first();
    // The advertisement carries the id's bytes and the port; the name stays behind.
    QCOMPARE(peer.id(), QStringLiteral("ble-a1b2c3d40000"));
    QCOMPARE(peer.name(), QStringLiteral("Windows PC"));
    QCOMPARE(peer.deviceType(), QStringLiteral("windows"));
    QCOMPARE(peer.port(), port);
    QCOMPARE(peer.connectionType(), QStringLiteral("wifi_direct"));
    QCOMPARE(peer.p2pSsid().value_or(QString()), hotspot->ssid);
    QCOMPARE(peer.p2pPassphrase().value_or(QString()), hotspot->passphrase);
    QCOMPARE(peer.p2pGoIp().value_or(QString()), hotspot->goIp);
    awaitFuture(joiner.service->stopWifiDirectDiscovery());

    const DirectConnectResult join = awaitFuture(
        joiner.service->connectToPeer(peer.p2pSsid(), peer.p2pPassphrase(), peer.p2pGoIp(), peer.port()), 15000);
    QVERIFY2(join.success, qPrintable(join.error.value_or(QString())));
    QCOMPARE(join.goIp.value_or(QString()), QStringLiteral("127.0.0.1"));
    QCOMPARE(joiner.connections.size(), 1);
    QCOMPARE(joiner.connections.first().first, true);
    QCOMPARE(joiner.connections.first().second.value_or(QString()), QStringLiteral("127.0.0.1"));

    awaitFuture(joiner.service->disconnectDirect());
    awaitFuture(owner.service->stopWifiDirectAdvertising());
    QTRY_COMPARE(owner.hotspots.size(), 2);
    QVERIFY(!owner.hotspots.last().has_value());
    QCOMPARE(logs.matching(QStringLiteral("[DirectP2pService]")), QStringList {});
}

QTEST_GUILESS_MAIN(TestDirectP2pChannel)
#include "test_direct_p2p_channel.moc"
