/*
 * Tests DirectP2pService by linking two in-process messengers: Runner plays the native side,
 * answering calls with a handler each test installs and pushing events back over the same channel.
 * Calls return futures that awaitFuture resolves, while events reach callbacks set on the service
 * after initialize(). The tests pin down the defaults used when no native side answers or it
 * fails, how each payload key is read and checked, that events sent before a reply are handled
 * first, and which failures are logged. Opening settings pages is driven through an injected page
 * launcher.
 */
#include "services/nearby/direct_p2p_service.h"

#include "engine/binary_messenger.h"
#include "engine/channel_names.h"
#include "support/await_future.h"
#include "support/log_capture.h"

#include <QTest>

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

// The runner's end of the channel: a linked messenger with a handler that the
// test fills, plus a way to send events as the runner does.
struct Runner {
    // host is the native end where the channel's handler lives; app is the end handed to the
    // service.
    BinaryMessenger host, app;
    MethodChannel channel { &host, kDirectP2pChannel };
    QStringList sequence; // what the application side saw, in order
    // Linking makes each messenger deliver to the other, so the service's calls reach the channel
    // handler and its events reach the service.
    Runner() { BinaryMessenger::link(&host, &app); }
    // Invokes a method from the native end; this is how events reach the service's callbacks.
    void event(const QString& method, const QVariant& payload = {}) { channel.invokeMethod(method, payload); }
    // Messages arrive in order: once the answer to a last message is back,
    // the application side has handled every event sent before it.
    bool drain()
    {
        bool answered = false;
        // Only the reply's arrival matters, not its content, and qWaitFor gives up after
        // kHangLimitMs, so a lost message fails the test instead of hanging it.
        host.send(QStringLiteral("test/drain"), {}, [&answered](const QByteArray&) { answered = true; });
        return QTest::qWaitFor([&] { return answered; }, flurbeam::test::kHangLimitMs);
    }
};

} // namespace

class TestDirectP2pService : public QObject {
    Q_OBJECT
private slots:
    void quietDefaultsWithoutRunner();
    void statusIsReadKeyByKey();
    void advertisingEventArrivesBeforeReply();
    void connectSendsOnlyKnownKeys();
    void failuresGiveDefaultsAndLogs();
    void deviceFoundEvents();
    void hotspotAndStateEvents();
    void malformedEventsAreLoggedAndDropped();
    void settingsPagesFallBack();
};

void TestDirectP2pService::quietDefaultsWithoutRunner()
{
    LogCapture logs;
    BinaryMessenger host, app; // linked, but nobody handles the channel
    BinaryMessenger::link(&host, &app);
    // Runs the same checks once with a linked messenger that nobody answers and once with no
    // messenger at all; both must give quiet defaults.
    for (BinaryMessenger* messenger : { &app, static_cast<BinaryMessenger*>(nullptr) }) {
        DirectP2pService service(messenger);
        service.initialize();
        // initialize() needs a messenger; with nullptr the service stays uninitialized, yet each
        // call below still resolves.
        QCOMPARE(service.isInitialized(), messenger != nullptr);

        const DirectP2pStatus s = awaitFuture(service.getDirectStatus());
        QCOMPARE(s, DirectP2pStatus {});
        // In the default status, locationEnabled is true while every other flag is false.
        QVERIFY(!s.supported && !s.wifiEnabled && !s.hasPermission && s.locationEnabled && !s.isGroupActive);
        QVERIFY(s.ssid.isEmpty() && s.passphrase.isEmpty() && s.goIp.isEmpty());

        QCOMPARE(awaitFuture(service.startWifiDirectDiscovery(true)), false);
        QCOMPARE(
            awaitFuture(service.startWifiDirectAdvertising(QStringLiteral("id"), QStringLiteral("n"), 53318)), false);
        QCOMPARE(awaitFuture(service.startNsdAdvertising(
                     QStringLiteral("windows"), QStringLiteral("id"), QStringLiteral("n"), 1)),
            false);
        QCOMPARE(awaitFuture(service.ensureLanWifiRouting(true)), false);

        const auto j = awaitFuture(
            service.connectToPeer(QStringLiteral("S"), QStringLiteral("P"), std::nullopt, 53318, std::nullopt));
        QVERIFY(!j.success && !j.goIp);
        // With no native side, connecting fails with this fixed text in the result rather than
        // with a log line.
        QCOMPARE(
            j.error.value_or(QString()), QStringLiteral("Direct Wi-Fi native channel unavailable in this environment"));

        awaitFuture(service.stopWifiDirectDiscovery());
        awaitFuture(service.stopWifiDirectAdvertising());
        awaitFuture(service.disconnectDirect());
    }
    // Neither case writes any DirectP2pService log line.
    QCOMPARE(logs.matching(QStringLiteral("[DirectP2pService]")), QStringList {});
}

void TestDirectP2pService::statusIsReadKeyByKey()
{
    Runner runner;
    runner.channel.setMethodCallHandler([](const MethodCall& call, const MethodResponder& r) {
        QCOMPARE(call.method, QStringLiteral("getDirectStatus"));
        // hasPermission is a string and goIp a number: each key of the wrong kind falls back to
        // its default, while the other keys are still read.
        r.success(QVariantMap { { "supported", true }, { "wifiEnabled", true }, { "bluetoothEnabled", true },
            { "isGroupActive", true }, { "hasPermission", "yes" }, // wrong kind: default
            { "locationEnabled", false }, { "hasBlePermission", true }, { "ssid", "DIRECT-Q7-Glimab12" },
            { "passphrase", "secret12" }, { "goIp", 42 } });
    });
    DirectP2pService service(&runner.app);
    const auto s = awaitFuture(service.getDirectStatus());
    QVERIFY(s.supported && s.wifiEnabled && s.isGroupActive);
    QVERIFY(!s.hasPermission);
    QVERIFY(!s.locationEnabled);
    QCOMPARE(s.ssid, QStringLiteral("DIRECT-Q7-Glimab12"));
    QCOMPARE(s.passphrase, QStringLiteral("secret12"));
    QCOMPARE(s.goIp, QString());
}

void TestDirectP2pService::advertisingEventArrivesBeforeReply()
{
    Runner runner;
    QVariantMap received;
    runner.channel.setMethodCallHandler([&](const MethodCall& call, const MethodResponder& r) {
        received = call.arguments.toMap();
        if (received.value("name").toString() == QLatin1String("fail")) {
            r.success(QVariantMap { { "success", false }, { "error", "Hotspot publisher failed" } });
            return;
        }
        // One task: the event first, then the reply.
        runner.event(QStringLiteral("onDirectHotspotReady"),
            QVariantMap { { "ssid", "DIRECT-Q7-Glimab12" }, { "passphrase", "pw345678" }, { "goIp", "192.168.137.1" },
                { "port", 53318 } });
        r.success(QVariantMap { { "success", true }, { "error", "" } });
    });
    DirectP2pService service(&runner.app);
    service.initialize();
    service.onHotspotReady = [&](const std::optional<DirectHotspotInfo>& info) {
        runner.sequence << (info ? QStringLiteral("ready ") + info->ssid + " " + info->goIp : QStringLiteral("gone"));
    };
    auto ok = service.startWifiDirectAdvertising(QStringLiteral("3f2a9c1b"), QStringLiteral("Office PC"), 53320)
                  .then([&](bool b) {
                      runner.sequence << QStringLiteral("reply %1").arg(b);
                      return b;
                  });
    QCOMPARE(awaitFuture(ok), true);
    QCOMPARE(runner.sequence,
        (QStringList { QStringLiteral("ready DIRECT-Q7-Glimab12 192.168.137.1"), QStringLiteral("reply 1") }));
    // Only id, name and port are sent, with the port as given.
    QCOMPARE(received, (QVariantMap { { "id", "3f2a9c1b" }, { "name", "Office PC" }, { "port", 53320 } }));

    runner.sequence.clear();
    // A success:false reply resolves to false, and since the handler sends no event here, no
    // hotspot callback runs.
    QCOMPARE(awaitFuture(service.startWifiDirectAdvertising(QStringLiteral("3f2a9c1b"), QStringLiteral("fail"), 53318)),
        false);
    QCOMPARE(runner.sequence, QStringList {});
}

void TestDirectP2pService::connectSendsOnlyKnownKeys()
{
    Runner runner;
    QVariantMap received;
    QVariantMap reply;
    runner.channel.setMethodCallHandler([&](const MethodCall& call, const MethodResponder& r) {
        QCOMPARE(call.method, QStringLiteral("connectWifiDirectPeer"));
        received = call.arguments.toMap();
        // Turns the prepared reply into a connection event sent before the answer, so the event
        // callback runs ahead of the continuation.
        runner.event(QStringLiteral("onDirectConnectionChanged"),
            QVariantMap { { "connected", reply.value("success") }, { "goIp", reply.value("goIp") } });
        r.success(reply);
    });
    DirectP2pService service(&runner.app);
    service.initialize();
    service.onConnectionStateChanged = [&](bool connected, const std::optional<QString>& goIp) {
        runner.sequence << QStringLiteral("changed %1 %2").arg(connected).arg(goIp.value_or("-"));
    };

    // First call: no goIp and no device address.
    reply = { { "success", true }, { "goIp", "" }, { "error", "" } };
    auto r = awaitFuture(service
                             .connectToPeer(QStringLiteral("DIRECT-Q7-Glimab12"), QStringLiteral("pw345678"),
                                 std::nullopt, 53318, std::nullopt)
                             .then([&](const DirectConnectResult& x) {
                                 runner.sequence << QStringLiteral("reply");
                                 return x;
                             }));
    QVERIFY(r.success);
    // Empty goIp and error strings in the reply become absent optionals, whereas the same empty
    // goIp in the event arrives as an empty string, hence the trailing space in "changed 1 ".
    QVERIFY(!r.goIp);
    QVERIFY(!r.error);
    // Absent optionals are left out of the arguments rather than sent empty.
    QCOMPARE(
        received, (QVariantMap { { "ssid", "DIRECT-Q7-Glimab12" }, { "passphrase", "pw345678" }, { "port", 53318 } }));
    QCOMPARE(runner.sequence, (QStringList { QStringLiteral("changed 1 "), QStringLiteral("reply") }));

    reply = { { "success", false }, { "goIp", "" }, { "error", "Join timed out" } };
    r = awaitFuture(service.connectToPeer(
        QStringLiteral("S"), QStringLiteral("P"), QStringLiteral("192.168.49.1"), 40000, QStringLiteral("aa:bb")));
    QVERIFY(!r.success);
    QCOMPARE(r.error.value_or(QString()), QStringLiteral("Join timed out"));
    // QVariantMap keeps its keys sorted; once goIp and deviceAddress are given, all five keys are
    // sent.
    QCOMPARE(received.keys(), (QStringList { "deviceAddress", "goIp", "passphrase", "port", "ssid" }));
    QCOMPARE(received.value("goIp").toString(), QStringLiteral("192.168.49.1"));
}

void TestDirectP2pService::failuresGiveDefaultsAndLogs()
{
    LogCapture logs;
    Runner runner;
    runner.channel.setMethodCallHandler(
        [](const MethodCall& call, const MethodResponder& r) { r.error(QStringLiteral("E_") + call.method, "boom"); });
    DirectP2pService service(&runner.app);
    QCOMPARE(awaitFuture(service.getDirectStatus()), DirectP2pStatus {});
    QCOMPARE(awaitFuture(service.startWifiDirectDiscovery(false)), false);
    QCOMPARE(awaitFuture(service.startWifiDirectAdvertising("i", "n", 1)), false);
    // connectToPeer uses its default for the omitted last argument and reports the failure in its
    // result.
    const auto join = awaitFuture(service.connectToPeer("S", "P", std::nullopt, 1));
    QVERIFY(!join.success);
    QVERIFY(join.error.value_or(QString()).contains(QStringLiteral("boom")));
    awaitFuture(service.stopWifiDirectDiscovery());
    awaitFuture(service.stopWifiDirectAdvertising());
    awaitFuture(service.disconnectDirect());
    // Only these three calls log, as "<method> error: <code>: <message>"; the connect, stop and
    // disconnect failures add no line.
    QCOMPARE(logs.matching(QStringLiteral("[DirectP2pService]")),
        (QStringList { QStringLiteral("[DirectP2pService] getDirectStatus error: E_getDirectStatus: boom"),
            QStringLiteral("[DirectP2pService] startWifiDirectDiscovery error: "
                           "E_startWifiDirectDiscovery: boom"),
            QStringLiteral("[DirectP2pService] startWifiDirectAdvertising error: "
                           "E_startWifiDirectAdvertising: boom") }));
}

void TestDirectP2pService::deviceFoundEvents()
{
    Runner runner;
    DirectP2pService service(&runner.app);
    service.initialize();
    service.initialize(); // once is enough; a second call changes nothing
    QList<NearbyDevice> direct, lan;
    QList<QPair<NearbyDevice, QString>> tokens;
    QStringList lost;
    service.onDirectDeviceFound = [&](const NearbyDevice& d) { direct << d; };
    service.onDirectAirToken = [&](const NearbyDevice& d, const QString& t) { tokens.append({ d, t }); };
    service.onLanDeviceFound = [&](const NearbyDevice& d) { lan << d; };
    service.onLanDeviceLost = [&](const QString& id) { lost << id; };

    const QDateTime before = QDateTime::currentDateTime();
    runner.event("onWifiDirectDeviceFound",
        QVariantMap { { "id", "3f2a9c1b" }, { "p2pSsid", "DIRECT-Q7-Glimab12" }, { "p2pPassphrase", "pw345678" },
            { "port", 53319.7 } });
    // An empty id drops the event.
    runner.event("onWifiDirectDeviceFound", QVariantMap { { "id", "" }, { "name", "dropped" } });
    // An airToken sends the device to onDirectAirToken instead of onDirectDeviceFound; its empty
    // p2pGoIp stays an empty string rather than taking the default.
    runner.event("onWifiDirectDeviceFound",
        QVariantMap { { "id", "ble-77" }, { "name", "Phone" }, { "airToken", "tok" }, { "p2pGoIp", "" },
            { "deviceType", "ios" } });
    // NSD events become lan devices whose device type is unknown.
    runner.event("onNsdDeviceFound", QVariantMap { { "id", "n1" }, { "ip", "192.168.1.40" }, { "port", 53330 } });
    runner.event("onNsdDeviceFound", QVariantMap { { "id", "n2" }, { "ip", "0.0.0.0" } });
    runner.event("onNsdDeviceFound", QVariantMap { { "id", "" }, { "ip", "192.168.1.41" } });
    runner.event("onNsdDeviceLost", QStringLiteral("n1"));
    // An empty lost id is ignored, and so is an event method the service does not know.
    runner.event("onNsdDeviceLost", QStringLiteral(""));
    runner.event("someFutureEvent", QVariantMap { { "id", "x" } });
    // Events are handled asynchronously; drain waits until all of them have been processed before
    // anything is checked.
    QVERIFY(runner.drain());

    QCOMPARE(direct.size(), 1);
    const NearbyDevice& d = direct.first();
    QCOMPARE(d.id(), QStringLiteral("3f2a9c1b"));
    QCOMPARE(d.name(), QStringLiteral("Flurbeam Device"));
    QCOMPARE(d.ip(), QString());
    QCOMPARE(d.port(), 53319);
    QCOMPARE(d.deviceType(), QStringLiteral("android"));
    QCOMPARE(d.connectionType(), QStringLiteral("wifi_direct"));
    QCOMPARE(d.serviceId(), QStringLiteral("com.orbalindrexia.flurbeam"));
    QCOMPARE(d.p2pGoIp().value_or(QString()), QStringLiteral("192.168.49.1"));
    QVERIFY(d.hasDirectCredentials());
    QVERIFY(!d.p2pDeviceAddress());
    // lastSeen is stamped when the event arrives, so it is no earlier than the time taken before
    // sending.
    QVERIFY(d.lastSeen() >= before);

    QCOMPARE(tokens.size(), 1);
    QCOMPARE(tokens.first().first.id(), QStringLiteral("ble-77"));
    QCOMPARE(tokens.first().first.deviceType(), QStringLiteral("ios"));
    QCOMPARE(tokens.first().first.p2pGoIp().value_or("x"), QString());
    QCOMPARE(tokens.first().second, QStringLiteral("tok"));

    QCOMPARE(lan.size(), 1);
    QCOMPARE(lan.first().id(), QStringLiteral("n1"));
    QCOMPARE(lan.first().ip(), QStringLiteral("192.168.1.40"));
    QCOMPARE(lan.first().port(), 53330);
    QCOMPARE(lan.first().connectionType(), QStringLiteral("lan"));
    QCOMPARE(lan.first().deviceType(), QStringLiteral("unknown"));
    QCOMPARE(lost, QStringList { QStringLiteral("n1") });
}

void TestDirectP2pService::hotspotAndStateEvents()
{
    Runner runner;
    DirectP2pService service(&runner.app);
    service.initialize();
    QStringList seen;
    service.onHotspotReady = [&](const std::optional<DirectHotspotInfo>& info) {
        seen << (info ? QStringLiteral("info ") + info->ssid + "/" + info->passphrase + "/" + info->goIp
                      : QStringLiteral("none"));
    };
    service.onWifiEnabledChanged = [&](bool on) { seen << QStringLiteral("wifi %1").arg(on); };
    service.onConnectionStateChanged = [&](bool c, const std::optional<QString>& g) {
        seen << QStringLiteral("conn %1 %2").arg(c).arg(g.value_or("none"));
    };
    // An empty passphrase, an empty map and a missing payload each report the hotspot as gone
    // (nullopt) instead of dropping the event.
    runner.event(
        "onDirectHotspotReady", QVariantMap { { "ssid", "S" }, { "goIp", "192.168.137.1" }, { "passphrase", "" } });
    runner.event("onDirectHotspotReady", QVariantMap {});
    runner.event("onDirectHotspotReady");
    runner.event("onDirectHotspotReady", QVariantMap { { "ssid", "S" }, { "passphrase", "P" }, { "goIp", "G" } });
    // A Wi-Fi state event with no payload reports false.
    runner.event("onWifiStateChanged", true);
    runner.event("onWifiStateChanged");
    // A connection event without goIp passes nullopt; one with no payload at all produces no
    // callback.
    runner.event("onDirectConnectionChanged", QVariantMap { { "connected", true } });
    runner.event("onDirectConnectionChanged");
    QVERIFY(runner.drain());
    QCOMPARE(seen, (QStringList { "none", "none", "none", "info S/P/G", "wifi 1", "wifi 0", "conn 1 none" }));
}

void TestDirectP2pService::malformedEventsAreLoggedAndDropped()
{
    LogCapture logs;
    Runner runner;
    DirectP2pService service(&runner.app);
    service.initialize();
    int calls = 0;
    service.onDirectDeviceFound = [&](const NearbyDevice&) { ++calls; };
    service.onHotspotReady = [&](const std::optional<DirectHotspotInfo>&) { ++calls; };
    service.onLanDeviceLost = [&](const QString&) { ++calls; };
    // Each of these six events has a wrong type or a bad value: a numeric id, a payload that is
    // not a map, a goIp that is not an address, a port given as text, a boolean ssid and a numeric
    // lost id.
    runner.event("onWifiDirectDeviceFound", QVariantMap { { "id", 7 } });
    runner.event("onWifiDirectDeviceFound", QStringLiteral("not a map"));
    runner.event("onWifiDirectDeviceFound", QVariantMap { { "id", "a" }, { "p2pGoIp", "evil.example" } });
    runner.event("onWifiDirectDeviceFound", QVariantMap { { "id", "a" }, { "port", "53318" } });
    runner.event("onDirectHotspotReady", QVariantMap { { "ssid", true } });
    runner.event("onNsdDeviceLost", 12);
    QVERIFY(runner.drain());
    // None reaches a callback, and each writes one "Native callback error (<method>)" line, unlike
    // getDirectStatus, which silently gives defaults for keys of the wrong kind.
    QCOMPARE(calls, 0);
    const QStringList lines = logs.matching(QStringLiteral("[DirectP2pService] Native callback error ("));
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.first().startsWith(QStringLiteral("[DirectP2pService] Native callback error "
                                                    "(onWifiDirectDeviceFound): ")));
    QVERIFY(lines.last().startsWith(QStringLiteral("[DirectP2pService] Native callback error (onNsdDeviceLost): ")));
}

void TestDirectP2pService::settingsPagesFallBack()
{
    LogCapture logs;
    // No messenger is needed, since settings pages are opened through the injected launcher.
    DirectP2pService service(nullptr);
    QStringList tried;
    service.setPageLauncher([&](const QString& page) -> DirectP2pService::LaunchOutcome {
        tried << page;
        // The hotspot page fails with a message, which is logged; the network-status page then
        // succeeds, so openHotspotSettings returns true.
        if (page == QLatin1String("ms-settings:network-mobilehotspot"))
            return { false, QStringLiteral("no such page") };
        return { page == QLatin1String("ms-settings:network-status"), {} };
    });
    QVERIFY(service.openHotspotSettings());
    QCOMPARE(tried, (QStringList { "ms-settings:network-mobilehotspot", "ms-settings:network-status" }));
    QCOMPARE(logs.matching("[DirectP2pService]"),
        QStringList { "[DirectP2pService] Windows settings (ms-settings:network-mobilehotspot) error: no such page" });

    tried.clear();
    service.setPageLauncher([&](const QString& page) -> DirectP2pService::LaunchOutcome {
        tried << page;
        // A default LaunchOutcome counts as failure, so openWifiPanel tries the Wi-Fi page, then
        // network-status, and returns false.
        return {};
    });
    QVERIFY(!service.openWifiPanel());
    QCOMPARE(tried, (QStringList { "ms-settings:network-wifi", "ms-settings:network-status" }));
}

QTEST_GUILESS_MAIN(TestDirectP2pService)
#include "test_direct_p2p_service.moc"
