// The discovery modes of the nearby service, run in this process inside
// namespace B of a fresh pair, with a flurbeam-peer receiver in namespace A.
// The service's clock is a fake one: discovery bursts and the Wi-Fi Direct
// cleanup move only when the test moves it; the network under them is real.
// The test re-runs itself through scripts/netns.sh; without root it is skipped.
#include "services/nearby/direct_p2p_service.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/nearby_service.h"

#include "support/await_future.h"
#include "support/fake_timer_source.h"
#include "support/netns.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

NearbyService::Options withClock(FakeTimerSource& clock)
{
    NearbyService::Options o;
    o.timers = &clock;
    return o;
}

// Waits in real time while the fake clock stands still.
bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace

class TestNearbyModes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void warmBoostPauseAndPromote();
    void wifiDirectEntriesThatFellSilentGo();

private:
    QTemporaryDir _tmp { QDir::tempPath() + "/flurbeam-modes-XXXXXX" };
    std::unique_ptr<NamespacePeer> _receiver;
    QString _ipA, _ipB;
};

void TestNearbyModes::initTestCase()
{
    QVERIFY(_tmp.isValid());
    _ipA = qEnvironmentVariable("FLURBEAM_NETNS_IP_A");
    _ipB = qEnvironmentVariable("FLURBEAM_NETNS_IP_B");
    _receiver = std::make_unique<NamespacePeer>(
        qEnvironmentVariable("FLURBEAM_NETNS_A"), QStringList { "receive", "--dir", _tmp.path(), "--name", "Alpha" });
    QVERIFY(_receiver->waitFor("listening"));
}

void TestNearbyModes::cleanup()
{
    FakeTimerSource::drain();
}

void TestNearbyModes::warmBoostPauseAndPromote()
{
    FakeTimerSource clock;
    NearbyService s(withClock(clock));
    QStringList found;
    s.onDeviceFound = [&](const NearbyDevice& d) { found << d.name() + "@" + d.ip(); };

    // Warm: a passive sender whose start burst finds the receiver.
    QVERIFY(awaitFuture(s.startWarmDiscovery("Bravo")));
    QVERIFY(s.isWarmDiscovery() && !s.isActiveDiscovery() && !s.isAdvertising());
    QVERIFY(s.discovery()->running());
    clock.advance(1000);
    QVERIFY(waitUntil([&] { return found.contains("Alpha@" + _ipA); }));

    // A boost after the network changed: the local record takes the current
    // address, a new burst goes out, and the mode stays warm.
    s.setLocalDevice(s.localDevice()->copyWith({ .ip = QStringLiteral("10.9.9.9") }));
    found.clear();
    s.devices().clear();
    awaitFuture(s.boostWarmDiscovery());
    QCOMPARE(s.localDevice()->ip(), _ipB);
    QVERIFY(s.isWarmDiscovery() && !s.isActiveDiscovery());
    clock.advance(1000);
    QVERIFY(waitUntil([&] { return found.contains("Alpha@" + _ipA); }));

    // Pause: back to idle with discovery stopped; a second pause changes
    // nothing.
    awaitFuture(s.pauseWarmDiscovery());
    QVERIFY(!s.isWarmDiscovery() && !s.isActiveDiscovery());
    QVERIFY(!s.discovery()->running());
    awaitFuture(s.pauseWarmDiscovery());
    QVERIFY(!s.discovery()->running());

    // Active discovery is not paused by a warm pause.
    QVERIFY(awaitFuture(s.promoteToActiveDiscovery("Bravo")));
    QVERIFY(s.isActiveDiscovery() && !s.isWarmDiscovery());
    awaitFuture(s.pauseWarmDiscovery());
    QVERIFY(s.isActiveDiscovery() && s.discovery()->running());

    // Receive mode: a boost leaves the advertised record alone.
    QVERIFY(awaitFuture(s.startAdvertising("Bravo")));
    const QString advertised = s.localDevice()->ip();
    s.setLocalDevice(s.localDevice()->copyWith({ .ip = QStringLiteral("10.9.9.9") }));
    awaitFuture(s.boostWarmDiscovery());
    QCOMPARE(s.localDevice()->ip(), QStringLiteral("10.9.9.9"));
    QVERIFY(s.isAdvertising());
    QVERIFY(!advertised.isEmpty());
    awaitFuture(s.stopAll(true));
}

void TestNearbyModes::wifiDirectEntriesThatFellSilentGo()
{
    FakeTimerSource clock;
    NearbyService s(withClock(clock));
    QStringList lost;
    s.onDeviceLost = [&](const QString& id) { lost << id; };
    QVERIFY(awaitFuture(s.startWarmDiscovery("Bravo")));

    // Three Wi-Fi Direct finds: one at the receiver's real address, one at an
    // address nobody holds, one with no LAN address at all.
    const auto direct = [](const QString& id, const QString& ip) {
        return NearbyDevice(id, "Direct " + id, ip, 53318, { .connectionType = "wifi_direct" });
    };
    s.directP2pService()->onDirectDeviceFound(direct("d1a1a1a1", _ipA));
    s.directP2pService()->onDirectDeviceFound(direct("d2b2b2b2", "10.77.0.9"));
    s.directP2pService()->onDirectDeviceFound(direct("d3c3c3c3", ""));
    QVERIFY(s.devices().contains("d1a1a1a1") && s.devices().contains("d2b2b2b2") && s.devices().contains("d3c3c3c3"));

    // Up to 35 s of silence they stay.
    clock.advance(32000);
    QTest::qWait(1500);
    QVERIFY(lost.isEmpty());

    // At the 40 s tick: the one that answers a ping stays, seen anew; the
    // silent and the address-less ones go.
    clock.advance(8000);
    QVERIFY(waitUntil([&] { return lost.size() == 2; }));
    QCOMPARE(QSet<QString>(lost.begin(), lost.end()), (QSet<QString> { "d2b2b2b2", "d3c3c3c3" }));
    QVERIFY(s.devices().contains("d1a1a1a1"));
    QCOMPARE(s.devices().value("d1a1a1a1")->lastSeen(), clock.now());

    // No cleanup once discovery stopped.
    awaitFuture(s.pauseWarmDiscovery());
    s.directP2pService()->onDirectDeviceFound(direct("d4d4d4d4", ""));
    clock.advance(80000);
    QTest::qWait(200);
    QVERIFY(s.devices().contains("d4d4d4d4"));
    awaitFuture(s.stopAll(true));
}

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    // The code under test runs in this process: into namespace B with it,
    // before any socket or thread exists.
    if (!enterNamespaceB())
        return 1;
    QCoreApplication app(argc, argv);
    TestNearbyModes test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_nearby_modes.moc"
