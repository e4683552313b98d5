// The direct_p2p channel as the application module sees it: every method with
// its defaults, events before replies, unsolicited events, and the bridge's
// behaviour when it closes or cannot start a worker.
#include "radio_test_support.h"

#include "host/platform/platform_events.h"
#include "host/platform/unsupported_radio_platform.h"
#include "host/radio/ble_credential_payloads.h"
#include "host/radio/direct_p2p_bridge.h"
#include "host/radio/wlan_profile.h"

#include "engine/binary_messenger.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <future>
#include <thread>
#include <vector>

using namespace flurbeam;
using namespace flurbeam::platform;
using namespace radiotest;

namespace {

// One message seen at the application end, kept in arrival order so a test can check that an event
// came before its reply.
struct Entry {
    QString what; // "event:NAME" or "reply:METHOD"
    // For events this holds the call's arguments; for replies it holds the reply value.
    QVariant value;
};

// The application module's end of the channel over a linked messenger pair.
struct Harness {
    // Temporary folder behind the simulated medium and behind any Node a test builds. It is
    // removed with the harness.
    QTemporaryDir dir;
    FakeClock clock;
    // Non-owning pointer into the platform that the manager owns. It stays null when the caller
    // supplies its own platform, so such tests must not touch it.
    RecordingMedium* medium = nullptr;
    // Declared before the bridge so that it is destroyed after it; the bridge keeps a reference to
    // the manager.
    std::unique_ptr<DirectLinkManager> manager;
    BinaryMessenger hostEnd, appEnd;
    DrainWindow window;
    std::unique_ptr<DirectP2pBridge> bridge;
    std::unique_ptr<MethodChannel> app;
    QList<Entry> log;

    // With no platform given, a recording simulated medium is built. The worker starter is handed
    // to the bridge unchanged.
    explicit Harness(std::unique_ptr<RadioPlatform> platform = {}, DirectP2pBridge::WorkerStarter starter = {})
    {
        if (!platform) {
            SimRadioMedium::Options o;
            o.folder = dir.path();
            o.node = QStringLiteral("runner");
            o.tickMs = 10;
            auto m = std::make_unique<RecordingMedium>(o);
            // The raw pointer is taken before ownership moves into the manager, so tests can still
            // drive and inspect the medium.
            medium = m.get();
            platform = std::move(m);
        }
        manager = std::make_unique<DirectLinkManager>(std::move(platform), clock.clock());
        // Links the two messengers, so a message sent on one end arrives at the other.
        BinaryMessenger::link(&hostEnd, &appEnd);
        bridge = std::make_unique<DirectP2pBridge>(&hostEnd, &window, *manager, std::move(starter));
        // The window learns of the bridge only after the bridge exists. closeBridge clears this
        // first, so the window never points at a destroyed bridge.
        window.bridge = bridge.get();
        app = std::make_unique<MethodChannel>(&appEnd, kDirectP2pChannel);
        // Every method call arriving from the host side is one of the bridge's events. It is
        // logged and acknowledged with success, so the bridge never waits on an unanswered event.
        app->setMethodCallHandler([this](const MethodCall& call, const MethodResponder& responder) {
            log.append({ QStringLiteral("event:") + call.method, call.arguments });
            responder.success();
        });
    }
    // Closing the bridge here runs before any member is destroyed, so the manager and messengers
    // are still alive while the bridge shuts down.
    ~Harness() { closeBridge(); }
    void closeBridge()
    {
        window.bridge = nullptr;
        bridge.reset();
    }

    // Sends one method call and spins the event loop until the reply arrives, for at most 15 s. On
    // timeout it only warns and returns a default MethodResult, which then fails the caller's
    // comparisons.
    MethodResult call(const QString& method, const QVariant& args = {})
    {
        bool done = false;
        MethodResult result;
        app->invokeMethod(method, args, [&](const MethodResult& r) {
            result = r;
            done = true;
            // Replies go into the same log as events, so order() shows whether an event arrived
            // before or after its reply.
            log.append({ QStringLiteral("reply:") + method, r.value });
        });
        if (!QTest::qWaitFor([&] { return done; }, 15000))
            qWarning("no reply to %s", qPrintable(method));
        return result;
    }
    QStringList order() const
    {
        QStringList out;
        for (const auto& e : log)
            out.append(e.what);
        return out;
    }
    // Returns the first event with this name. It returns an empty map when none arrived, so a
    // missing event compares equal to an empty payload.
    QVariantMap eventPayload(const QString& name) const
    {
        for (const auto& e : log) {
            if (e.what == QStringLiteral("event:") + name)
                return e.value.toMap();
        }
        return {};
    }
};

// A scan start whose watcher takes its time, as a real radio call may.
class SlowWatcherMedium : public RecordingMedium {
public:
    using RecordingMedium::RecordingMedium;
    // These counters are atomic because the test thread polls them while createBleWatcher runs
    // blocked on another thread.
    std::atomic<int> begun { 0 };
    std::atomic<int> done { 0 };
    // Set by the test. Until it is set, every watcher creation stalls inside the radio call.
    std::shared_future<void> release;

    // Between the increment of begun and the increment of done, the call is inside its simulated
    // radio work.
    std::shared_ptr<BleAdvertisementWatcher> createBleWatcher() override
    {
        ++begun;
        // Bounded, so that a platform thread stuck behind this fails the test instead of hanging it.
        release.wait_for(std::chrono::seconds(10));
        auto watcher = RecordingMedium::createBleWatcher();
        ++done;
        return watcher;
    }
};

// Builds a QVariantMap inline. A repeated key keeps the last value, because insert replaces.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& [k, v] : entries)
        m.insert(k, v);
    return m;
}

} // namespace

class TestDirectP2pBridge : public QObject {
    Q_OBJECT
private slots:
    // Redirects QStandardPaths to test locations, so nothing the code resolves touches the user's
    // real folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The default simulated medium reports every radio on and permitted, with no group. The size
    // check makes any added or dropped key fail the test.
    void statusReplyHasEveryKey()
    {
        Harness h;
        const MethodResult r = h.call(QStringLiteral("getDirectStatus"));
        QVERIFY(r.isSuccess());
        const QVariantMap m = r.value.toMap();
        QCOMPARE(m.value("supported"), QVariant(true));
        QCOMPARE(m.value("wifiEnabled"), QVariant(true));
        QCOMPARE(m.value("bluetoothEnabled"), QVariant(true));
        QCOMPARE(m.value("isGroupActive"), QVariant(false));
        QCOMPARE(m.value("hasPermission"), QVariant(true));
        QCOMPARE(m.value("locationEnabled"), QVariant(true));
        QCOMPARE(m.value("hasBlePermission"), QVariant(true));
        QCOMPARE(m.value("ssid"), QVariant(QString()));
        QCOMPARE(m.value("passphrase"), QVariant(QString()));
        QCOMPARE(m.value("goIp"), QVariant(QString()));
        QCOMPARE(m.size(), 10);
    }

    // The port column is the port expected in the event. Missing arguments, a non-map, or a string
    // port all fall back to 53318. For 2^32 + 4000 the expected 4000 is its low 32 bits.
    void startAdvertisingSendsTheEventBeforeTheReply_data()
    {
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<int>("port");
        QTest::newRow("no arguments") << QVariant() << 53318;
        QTest::newRow("arguments not a map") << QVariant(QVariantList { 1, 2 }) << 53318;
        QTest::newRow("port mistyped") << QVariant(map({ { "port", "8080" }, { "id", 5 } })) << 53318;
        QTest::newRow("port as a 64-bit number") << QVariant(map({ { "port", (qint64(1) << 32) + 4000 } })) << 4000;
        QTest::newRow("all given") << QVariant(
            map({ { "id", "1a2b3c4d" }, { "name", "Desk" }, { "port", 53400 }, { "airToken", "t" } }))
                                   << 53400;
    }
    void startAdvertisingSendsTheEventBeforeTheReply()
    {
        QFETCH(QVariant, args);
        QFETCH(int, port);
        Harness h;
        const MethodResult r = h.call(QStringLiteral("startWifiDirectAdvertising"), args);
        // The hotspot-ready event must reach the application before the reply to the start call.
        QCOMPARE(h.order(), (QStringList { "event:onDirectHotspotReady", "reply:startWifiDirectAdvertising" }));
        QCOMPARE(r.value.toMap(), map({ { "success", true }, { "error", QString() } }));
        const QVariantMap e = h.eventPayload(QStringLiteral("onDirectHotspotReady"));
        // QVariantMap keys come back sorted, so this also proves that no other key is present.
        QCOMPARE(e.keys(), (QStringList { "goIp", "passphrase", "port", "ssid" }));
        QVERIFY(e.value("ssid").toString().startsWith(QLatin1String("DIRECT-Q7-Glim")));
        QCOMPARE(e.value("passphrase").toString().size(), 8);
        QCOMPARE(e.value("port").toInt(), port);
        // Bytes 13 and 14 of the advertised manufacturer data must carry the port big-endian. For
        // example, 53318 gives "d046", and 4000 gives "fa0", padded to "0fa0".
        QCOMPARE(h.medium->advertisedManufacturerData().mid(13, 2).toHex(),
            QByteArray::number(port, 16).rightJustified(4, '0'));

        // After a successful start, the status reports the group as active, with the same SSID and
        // owner IP as the event.
        const QVariantMap s = h.call(QStringLiteral("getDirectStatus")).value.toMap();
        QCOMPARE(s.value("isGroupActive"), QVariant(true));
        QCOMPARE(s.value("ssid"), e.value("ssid"));
        QCOMPARE(s.value("goIp"), e.value("goIp"));
    }

    // Ports above 65535 are refused, both when advertising and when connecting.
    void portsOutsideTheRangeAreRefused_data()
    {
        QTest::addColumn<qint64>("port");
        QTest::newRow("65536") << qint64(65536);
        QTest::newRow("100000") << qint64(100000);
    }
    void portsOutsideTheRangeAreRefused()
    {
        QFETCH(qint64, port);
        Harness h;
        MethodResult r = h.call(QStringLiteral("startWifiDirectAdvertising"), map({ { "port", port } }));
        QCOMPARE(r.value.toMap(), map({ { "success", false }, { "error", "Invalid port" } }));
        // A refused start sends no event and leaves no hotspot running.
        QCOMPARE(h.order(), QStringList { "reply:startWifiDirectAdvertising" });
        QVERIFY(!h.medium->hotspotRunning());
        h.log.clear();
        r = h.call(QStringLiteral("connectWifiDirectPeer"),
            map({ { "ssid", "Net" }, { "passphrase", "12345678" }, { "port", port } }));
        // A refused connect still announces "not connected" before replying, and it issues no WLAN
        // operation.
        QCOMPARE(h.order(), (QStringList { "event:onDirectConnectionChanged", "reply:connectWifiDirectPeer" }));
        QCOMPARE(h.eventPayload("onDirectConnectionChanged"), map({ { "connected", false }, { "goIp", QString() } }));
        QCOMPARE(r.value.toMap(), map({ { "success", false }, { "goIp", QString() }, { "error", "Invalid port" } }));
        QVERIFY(h.medium->wlanLog().isEmpty());
    }

    // Zero and negative ports do not fail; they select the default port 53318.
    void portsBelowOneMeanTheDefaultPort_data()
    {
        QTest::addColumn<qint64>("port");
        QTest::newRow("0") << qint64(0);
        QTest::newRow("-1") << qint64(-1);
    }
    void portsBelowOneMeanTheDefaultPort()
    {
        QFETCH(qint64, port);
        Harness h;
        MethodResult r = h.call(QStringLiteral("startWifiDirectAdvertising"), map({ { "port", port } }));
        QCOMPARE(r.value.toMap(), map({ { "success", true }, { "error", QString() } }));
        QCOMPARE(h.eventPayload("onDirectHotspotReady").value("port").toInt(), 53318);

        // A second node on loopback acts as group owner. Its hotspot credentials are what the
        // connect call uses to join.
        Node owner(h.dir.path(), QStringLiteral("owner"), h.clock, QStringLiteral("127.0.0.1"));
        HotspotStartResult hotspot;
        owner.manager->StartHotspot("77", "", 53318, "", &hotspot);
        QCOMPARE(int(hotspot.success), 1);
        r = h.call(QStringLiteral("connectWifiDirectPeer"),
            map({ { "ssid", QString::fromUtf8(FieldText(hotspot.ssid)) },
                { "passphrase", QString::fromUtf8(FieldText(hotspot.passphrase)) }, { "port", port } }));
        QCOMPARE(r.value.toMap().value("success"), QVariant(true));
        // Every connection probe the medium recorded must target the default port, although a port
        // of 0 or below was passed.
        const QStringList probes = h.medium->probes();
        QVERIFY(!probes.isEmpty());
        for (const QString& probe : probes)
            QVERIFY2(probe.endsWith(QLatin1String(":53318")), qPrintable(probe));
    }

    void failedStartSendsOnlyTheReply()
    {
        Harness h;
        auto ifs = h.medium->wlanInterfaces();
        // Replacing the first interface's radio state with this one makes the start fail with the
        // adapter-off error. The reply is the only message, with no event before it.
        ifs[0].radios = { WlanRadioState { true, false } };
        h.medium->setWlanInterfaces(ifs);
        const MethodResult r = h.call(QStringLiteral("startWifiDirectAdvertising"));
        QCOMPARE(h.order(), QStringList { "reply:startWifiDirectAdvertising" });
        QCOMPARE(r.value.toMap(),
            map({ { "success", false }, { "error", "Wi-Fi adapter is turned off or unavailable on this PC" } }));
    }

    void stopAdvertisingAndAbort()
    {
        Harness h;
        h.call(QStringLiteral("startWifiDirectAdvertising"));
        h.log.clear();
        // The argument to the stop call is ignored. Stopping is announced by a hotspot-ready event
        // with an empty payload.
        MethodResult r = h.call(QStringLiteral("stopWifiDirectAdvertising"), QStringLiteral("ignored"));
        QCOMPARE(h.order(), (QStringList { "event:onDirectHotspotReady", "reply:stopWifiDirectAdvertising" }));
        QCOMPARE(h.log[0].value.toMap(), QVariantMap());
        QCOMPARE(r.value, QVariant(true));
        QVERIFY(!h.medium->hotspotRunning());

        // An abort of the running hotspot is announced without a call.
        h.call(QStringLiteral("startWifiDirectAdvertising"));
        h.log.clear();
        // A hotspot that ends without any call is reported unsolicited and asynchronously, hence
        // the polling comparison.
        h.medium->abortHotspot();
        QTRY_COMPARE(h.order(), QStringList { "event:onDirectHotspotReady" });
        QCOMPARE(h.log[0].value.toMap(), QVariantMap());
        QCOMPARE(h.call(QStringLiteral("getDirectStatus")).value.toMap().value("isGroupActive"), QVariant(false));
    }

    void discoveryMethods()
    {
        Harness h;
        // Setting the pace while no discovery is running starts no watcher.
        QCOMPARE(
            h.call(QStringLiteral("setWifiDirectDiscoveryPace"), map({ { "isPassive", true } })).value, QVariant(true));
        QCOMPARE(h.medium->runningWatchers(), 0);
        // An isPassive value that is not a bool counts as false, so the scan is active.
        QCOMPARE(
            h.call(QStringLiteral("startWifiDirectDiscovery"), map({ { "isPassive", "yes" } })).value, QVariant(true));
        QCOMPARE(h.medium->lastWatcherMode(), BleScanningMode::Active);
        QCOMPARE(
            h.call(QStringLiteral("startWifiDirectDiscovery"), map({ { "isPassive", true } })).value, QVariant(true));
        QCOMPARE(h.medium->lastWatcherMode(), BleScanningMode::Passive);
        QCOMPARE(h.call(QStringLiteral("setWifiDirectDiscoveryPace")).value, QVariant(true));
        // The pace change with no arguments reaches the running watcher asynchronously and makes
        // it active again.
        QTRY_COMPARE(h.medium->lastWatcherMode(), BleScanningMode::Active);

        // A peer's advertisement becomes one event; repeats within 2500 ms do not.
        h.log.clear();
        BleAdvertisement adv;
        adv.bluetoothAddress = 42;
        adv.localName = QStringLiteral("Desk");
        // A credential payload under kCredentialCompanyId. The expected event fields below are
        // what the bridge reports for it.
        adv.manufacturerData.append({ kCredentialCompanyId,
            QByteArray::fromHex("32"
                                "41623378"
                                "4b70376d5172327a"
                                "d046"
                                "89"
                                "01"
                                "1a2b3c4d0000") });
        h.medium->deliverAdvertisement(adv);
        // The same advertisement is delivered twice with no clock advance in between, so only one
        // device-found event may come out.
        h.medium->deliverAdvertisement(adv);
        QTRY_COMPARE(h.order(), QStringList { "event:onWifiDirectDeviceFound" });
        QCOMPARE(h.log[0].value.toMap(),
            map({ { "id", "ble-1a2b3c4d0000" }, { "name", "Desk" }, { "deviceType", "windows" },
                { "p2pSsid", "DIRECT-Q7-GlimAb3x" }, { "p2pPassphrase", "Kp7mQr2z" }, { "p2pGoIp", "192.168.137.1" },
                { "airToken", QString() }, { "port", 53318 }, { "p2pDeviceAddress", QString() } }));
        // Flushes any queued late event before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(h.log.size(), 1);

        QCOMPARE(h.call(QStringLiteral("stopWifiDirectDiscovery")).value, QVariant(true));
        QCOMPARE(h.medium->runningWatchers(), 0);
        // With Bluetooth LE off, starting discovery answers false instead of starting a watcher.
        h.medium->setBluetoothLowEnergy(false);
        QCOMPARE(h.call(QStringLiteral("startWifiDirectDiscovery")).value, QVariant(false));
    }

    void connectAndDisconnect()
    {
        Harness h;
        Node owner(h.dir.path(), QStringLiteral("owner"), h.clock, QStringLiteral("127.0.0.1"));
        HotspotStartResult hotspot;
        owner.manager->StartHotspot("77", "", 53318, "", &hotspot);
        QCOMPARE(int(hotspot.success), 1);
        // A listener on a system-chosen loopback port. Its port is passed as the peer's port for
        // the connect call.
        QTcpServer api;
        QVERIFY(api.listen(QHostAddress::LocalHost, 0));

        MethodResult r = h.call(QStringLiteral("connectWifiDirectPeer"),
            map({ { "ssid", QString::fromUtf8(FieldText(hotspot.ssid)) },
                { "passphrase", QString::fromUtf8(FieldText(hotspot.passphrase)) }, { "deviceAddress", "ignored" },
                { "port", int(api.serverPort()) } }));
        QCOMPARE(h.order(), (QStringList { "event:onDirectConnectionChanged", "reply:connectWifiDirectPeer" }));
        // The owner IP reported is the owner node's loopback address, both in the event and in the
        // reply.
        QCOMPARE(h.eventPayload("onDirectConnectionChanged"), map({ { "connected", true }, { "goIp", "127.0.0.1" } }));
        QCOMPARE(r.value.toMap(), map({ { "success", true }, { "goIp", "127.0.0.1" }, { "error", QString() } }));

        h.log.clear();
        // Disconnecting also announces "not connected" before its reply, and it replies true.
        r = h.call(QStringLiteral("disconnectWifiDirect"));
        QCOMPARE(h.order(), (QStringList { "event:onDirectConnectionChanged", "reply:disconnectWifiDirect" }));
        QCOMPARE(h.log[0].value.toMap(), map({ { "connected", false }, { "goIp", QString() } }));
        QCOMPARE(r.value, QVariant(true));

        // A failed join still announces the connection state first.
        h.log.clear();
        // An SSID given as a number is treated as missing. The failure is still preceded by the
        // connection-changed event.
        r = h.call(QStringLiteral("connectWifiDirectPeer"), map({ { "ssid", 12 }, { "passphrase", "12345678" } }));
        QCOMPARE(h.order(), (QStringList { "event:onDirectConnectionChanged", "reply:connectWifiDirectPeer" }));
        QCOMPARE(h.log[0].value.toMap(), map({ { "connected", false }, { "goIp", QString() } }));
        QCOMPARE(r.value.toMap(),
            map({ { "success", false }, { "goIp", QString() },
                { "error", "Missing Direct Wi-Fi SSID or passphrase" } }));
    }

    void otherMethods()
    {
        Harness h;
        // The NSD methods are answered with success and the value false, whatever their arguments.
        for (const char* nsd :
            { "startNsdAdvertising", "stopNsdAdvertising", "startNsdDiscovery", "stopNsdDiscovery" }) {
            const MethodResult r = h.call(QLatin1String(nsd), map({ { "x", 1 } }));
            QVERIFY(r.isSuccess());
            QCOMPARE(r.value, QVariant(false));
        }
        // Unknown method names, including the empty one, are answered as not implemented.
        QVERIFY(h.call(QStringLiteral("startHotspotPlease")).isNotImplemented());
        QVERIFY(h.call(QStringLiteral("")).isNotImplemented());
    }

    void machineWithoutRadios()
    {
        // h.medium stays null here, so this test only looks at replies.
        Harness h(std::make_unique<UnsupportedRadioPlatform>());
        const QVariantMap s = h.call(QStringLiteral("getDirectStatus")).value.toMap();
        QCOMPARE(s.value("supported"), QVariant(false));
        QCOMPARE(s.value("wifiEnabled"), QVariant(false));
        QCOMPARE(s.value("bluetoothEnabled"), QVariant(false));
        QCOMPARE(s.value("isGroupActive"), QVariant(false));
        QCOMPARE(h.call(QStringLiteral("startWifiDirectAdvertising")).value.toMap(),
            map({ { "success", false }, { "error", "Wi-Fi adapter is turned off or unavailable on this PC" } }));
        QCOMPARE(h.call(QStringLiteral("startWifiDirectDiscovery")).value, QVariant(false));
        QCOMPARE(
            h.call(QStringLiteral("connectWifiDirectPeer"), map({ { "ssid", "Net" }, { "passphrase", "12345678" } }))
                .value.toMap(),
            map({ { "success", false }, { "goIp", QString() }, { "error", "Windows WLAN service is unavailable" } }));
        // Stop, stop-discovery and disconnect still answer true when there is no radio to act on.
        QCOMPARE(h.call(QStringLiteral("stopWifiDirectAdvertising")).value, QVariant(true));
        QCOMPARE(h.call(QStringLiteral("stopWifiDirectDiscovery")).value, QVariant(true));
        QCOMPARE(h.call(QStringLiteral("disconnectWifiDirect")).value, QVariant(true));
    }

    void noWorkerThreadMeansAnImmediateFailure()
    {
        // A starter that always returns false. The status then reports unsupported, and the radio
        // methods fail at once with the worker error.
        Harness h({}, [](std::function<void()>) { return false; });
        QCOMPARE(h.call(QStringLiteral("getDirectStatus")).value.toMap().value("supported"), QVariant(false));
        QCOMPARE(h.call(QStringLiteral("startWifiDirectAdvertising")).value.toMap(),
            map({ { "success", false }, { "error", "Could not start a worker thread" } }));
        h.log.clear();
        QCOMPARE(h.call(QStringLiteral("connectWifiDirectPeer")).value.toMap(),
            map({ { "success", false }, { "goIp", QString() }, { "error", "Could not start a worker thread" } }));
        // Even when no worker can be started, the connect failure is announced by the
        // connection-changed event first.
        QCOMPARE(h.order(), (QStringList { "event:onDirectConnectionChanged", "reply:connectWifiDirectPeer" }));
        for (const char* m : { "stopWifiDirectAdvertising", "startWifiDirectDiscovery", "setWifiDirectDiscoveryPace",
                 "stopWifiDirectDiscovery", "disconnectWifiDirect" })
            QCOMPARE(h.call(QLatin1String(m)).value, QVariant(false));
        // No hotspot came up, because no work ever ran.
        QVERIFY(!h.medium->hotspotRunning());
    }

    void platformThreadNeverWaitsBehindRadioWork()
    {
        QTemporaryDir dir;
        SimRadioMedium::Options o;
        o.folder = dir.path();
        o.node = QStringLiteral("runner");
        o.tickMs = 10;
        std::promise<void> release;
        auto m = std::make_unique<SlowWatcherMedium>(o);
        m->release = release.get_future().share();
        SlowWatcherMedium* medium = m.get();
        Harness h(std::move(m));
        bool started = false;
        // Sent without waiting, because the scan start will stall inside createBleWatcher until
        // release is set.
        h.app->invokeMethod(
            QStringLiteral("startWifiDirectDiscovery"), {}, [&](const MethodResult&) { started = true; });
        // Waits until the worker has entered the blocked radio call.
        QTRY_COMPARE(medium->begun.load(), 1);
        // The pace call is answered on the platform thread while the scan start is inside its radio call.
        const MethodResult r = h.call(QStringLiteral("setWifiDirectDiscoveryPace"), map({ { "isPassive", true } }));
        QCOMPARE(r.value, QVariant(true));
        // done is still 0, so the pace reply did not wait for the stalled scan start.
        QCOMPARE(medium->done.load(), 0);
        // Lets the watcher creation finish, after which the discovery start is answered.
        release.set_value();
        QTRY_VERIFY(started);
    }

    // Workers that only get going once the bridge has closed bring nothing up.
    void lateWorkersOfAClosedBridgeStartNothing()
    {
        // Shared so that the starter's copy inside the bridge and this test both keep the parked
        // work alive.
        auto parked = std::make_shared<std::vector<std::function<void()>>>();
        // This starter reports success but only stores the work, so it can run after the bridge is
        // gone.
        Harness h({}, [parked](std::function<void()> work) {
            parked->push_back(std::move(work));
            return true;
        });
        h.app->invokeMethod(QStringLiteral("startWifiDirectAdvertising"), {}, [](const MethodResult&) {});
        h.app->invokeMethod(QStringLiteral("startWifiDirectDiscovery"), {}, [](const MethodResult&) {});
        // Both calls have reached the starter, and neither piece of work has run yet.
        QTRY_COMPARE(int(parked->size()), 2);
        h.closeBridge();
        // Each parked piece of work runs on its own thread after the close, and is joined before
        // the checks.
        for (auto& work : *parked)
            std::thread(std::move(work)).join();
        // Drops the stored callables now, while the harness and its manager still exist.
        parked->clear();
        QVERIFY(!h.medium->hotspotRunning());
        QVERIFY(h.medium->advertisedManufacturerData().isEmpty());
        QCOMPARE(h.medium->runningWatchers(), 0);
    }

    void twoCallsInFlight()
    {
        Harness h;
        // The hotspot start waits in its first poll until the status reply is in.
        h.medium->setPublisherStatusScript({ PublisherStatus::Created, PublisherStatus::Started });
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Blocks the first clock sleep until release is set, holding the start call inside its
        // first poll.
        h.clock.setHook([released](int index) {
            if (index == 0)
                released.wait();
        });
        bool startDone = false;
        // Sent without call() because call() would block. The reply is logged here so order() can
        // see it.
        h.app->invokeMethod(QStringLiteral("startWifiDirectAdvertising"), {}, [&](const MethodResult&) {
            startDone = true;
            h.log.append({ QStringLiteral("reply:startWifiDirectAdvertising"), {} });
        });
        // One sleep recorded means the start is now held in its first poll.
        QTRY_COMPARE(h.clock.sleeps.load(), 1);
        const MethodResult s = h.call(QStringLiteral("getDirectStatus"));
        // The status is answered while the start is held, and it does not yet report the group.
        QCOMPARE(s.value.toMap().value("isGroupActive"), QVariant(false));
        release.set_value();
        QTRY_VERIFY(startDone);
        // The status reply comes first, then the start's event, then its reply, so an in-flight
        // start does not hold back other calls.
        QCOMPARE(h.order(),
            (QStringList {
                "reply:getDirectStatus", "event:onDirectHotspotReady", "reply:startWifiDirectAdvertising" }));
    }

    void closingWithAJoinInFlight()
    {
        Harness h;
        auto ifs = h.medium->wlanInterfaces();
        // The interface starts out joined to a home network, whose profile must survive the
        // aborted join.
        ifs[0].connectedProfile = QStringLiteral("HomeNet");
        ifs[0].profiles.insert(QStringLiteral("HomeNet"), BuildWlanProfileXml("HomeNet", "home-pass-1"));
        h.medium->setWlanInterfaces(ifs);
        // Discovery runs so that a watcher exists to receive the advertisement delivered after the
        // close.
        QVERIFY(h.call(QStringLiteral("startWifiDirectDiscovery")).value.toBool());

        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> inJoin { false };
        // Holds the third clock sleep, which this test treats as being inside the join.
        h.clock.setHook([released, &inJoin](int index) {
            if (index == 2) {
                inJoin = true;
                released.wait();
            }
        });
        std::optional<MethodResult> result;
        h.app->invokeMethod(QStringLiteral("connectWifiDirectPeer"),
            map({ { "ssid", "Elsewhere" }, { "passphrase", "12345678" } }), [&](const MethodResult& r) { result = r; });
        QTRY_VERIFY(inJoin.load());
        h.log.clear();
        h.closeBridge();
        // Reported after the close: dropped, no event.
        BleAdvertisement adv;
        adv.manufacturerData.append({ kCredentialCompanyId,
            QByteArray::fromHex("32"
                                "41623378"
                                "4b70376d5172327a"
                                "d046"
                                "89"
                                "01"
                                "1a2b3c4d0000") });
        // Delivered after the close, so it must produce no event.
        h.medium->deliverAdvertisement(adv);
        // Lets the held join go on. It finds the bridge closed and goes back to the home network.
        release.set_value();
        // The join notices the shutdown, leaves, and its result goes nowhere.
        QTRY_COMPARE(h.medium->wlanInterfaces()[0].connectedProfile, QStringLiteral("HomeNet"));
        // Gives any stray event or reply time to arrive before the log is checked.
        QTest::qWait(50);
        QVERIFY(h.log.isEmpty());
        // The result is either never delivered or a failure.
        QVERIFY(!result || !result->isSuccess());
        // Only the home profile remains, so the profile added for the aborted join was removed
        // again.
        QCOMPARE(h.medium->wlanInterfaces()[0].profiles.keys(), QStringList { "HomeNet" });
    }
};

// Builds main on QCoreApplication without a GUI. The moc include is needed because the Q_OBJECT
// class is defined in this file.
QTEST_GUILESS_MAIN(TestDirectP2pBridge)
#include "test_direct_p2p_bridge.moc"
