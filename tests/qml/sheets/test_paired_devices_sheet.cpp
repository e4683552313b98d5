// The pairing sheet over a recorded device state: its nearby and offline
// sections, pairing and unpairing, the search at its first frame, and the
// View & Grab switch's sequence against a hand-driven air-gesture service.
#include "providers/device_provider.h"
#include "qml/sheets/fake_air_grab_switch.h"
#include "qml/sheets/fake_device_provider.h"
#include "qml/sheets/sheets_fixture.h"
#include "services/desktop/paired_devices_service.h"
#include "support/await_future.h"
#include "support/temp_preferences.h"
#include "widgets/sheets/paired_devices_sheet_state.h"
#include "widgets/sheets/sheets_opener.h"
#include "widgets/snack_bar_queue.h"

#include <QGuiApplication>

using namespace flurbeam;
using flurbeam::test::FakeAirGrabSwitch;
using flurbeam::test::FakeDeviceProvider;
using flurbeam::test::SheetsHost;

namespace {
// The air-gesture service's shape: a plain answer for whether background mode runs.
class SyncService : public QObject {
public:
    // Each call appends its name to calls, so a test can compare the exact order.
    QStringList calls;
    // Starts true, so a state that loads through the adapter sees background mode running.
    bool running = true;
    bool isBackgroundAirGrabRunning() const { return running; }
    // Returns a future that has already finished, so whoever waits on it continues at once.
    QFuture<void> stop()
    {
        calls << "stop";
        QPromise<void> p;
        p.start();
        p.finish();
        return p.future();
    }
    QFuture<bool> startBackgroundAirGrab() { return answer("start", true); }
    QFuture<bool> stopBackgroundAirGrab() { return answer("stopBackground", true); }
    std::optional<QString> lastDesktopError() const { return std::nullopt; }

private:
    // Every answer is a finished future holding value. running becomes true only for a successful
    // "start": for example, answer("stopBackground", true) sets it false and answer("start", true)
    // sets it true.
    QFuture<bool> answer(const char* call, bool value)
    {
        calls << QLatin1String(call);
        running = value && QLatin1String(call) == QLatin1String("start");
        QPromise<bool> p;
        p.start();
        p.addResult(value);
        p.finish();
        return p.future();
    }
};

// A nearby-registry entry with id, name and device type.
QVariantMap device(const char* id, const char* name, const char* type)
{
    return { { "id", id }, { "name", name }, { "deviceType", type } };
}
// A stored pairing: a device entry plus a pairedAtMs time, so that the entry counts as paired.
QVariantMap pairing(const char* id, const char* name, const char* type)
{
    return { { "id", id }, { "name", name }, { "deviceType", type }, { "pairedAtMs", qint64(5) } };
}
// An item that is not found gives "<missing>", so QCOMPARE reports a readable mismatch instead of
// dereferencing null.
QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}
} // namespace

// init loads the default English host before every test and cleanup destroys it. The test methods
// are declared here and defined below the class.
class TestPairedDevicesSheet : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        SnackBarQueue::instance()->clear();
        QVERIFY(_host.load());
    }
    void cleanup()
    {
        _host.view.reset();
        SnackBarQueue::instance()->clear();
    }

    void nearbyAndOfflineSections();
    void noNearbyDeviceListsEveryPairingOffline();
    void hostileNameIsShownClean_data();
    void hostileNameIsShownClean();
    void firstFrameSearchesOrRefreshes_data();
    void firstFrameSearchesOrRefreshes();
    void switchSequence_data();
    void switchSequence();
    void switchIgnoresASecondChangeAndClosedSheets();
    void switchIsDisabledWhileBusy();
    void adapterOverTheAirGestureService();

private:
    // service is optional. It stays null for tests that never touch the View & Grab switch.
    void open(FakeDeviceProvider* provider, QObject* service = nullptr)
    {
        _result = SheetsOpener::instance()->showPairedDevices(_host.root(), provider, service);
        QTRY_VERIFY(flurbeam::test::fullyOpened(_result));
    }
    SheetsHost _host;
    QPointer<QObject> _result;
};

void TestPairedDevicesSheet::nearbyAndOfflineSections()
{
    FakeDeviceProvider provider;
    // p1 is both nearby and paired, while l1 is nearby only, which gives the heading's count of 2.
    provider.nearby = { device("p1", "zed phone", "android"), device("l1", "Alma", "linux") };
    provider.pairedDevices = { pairing("p1", "zed phone", "android"), pairing("o1", "Old Mac", "macos") };
    open(&provider);
    QCOMPARE(textOf(_host.find("nearbyHeading")), QStringLiteral("NEARBY PAIRABLE DEVICES (2)"));
    // The searching panel hides once at least one nearby device is listed.
    QVERIFY(!_host.find("searchingPanel")->isVisible());
    // The paired nearby device once, as a nearby tile; the other pairing offline.
    QCOMPARE(textOf(_host.find("status:p1")), QStringLiteral("Paired • Ready for Air Grab"));
    QCOMPARE(_host.find("pair:p1")->property("label").toString(), QStringLiteral("Paired"));
    QCOMPARE(textOf(_host.find("status:l1")), QStringLiteral("Nearby • Tap to pair"));
    QVERIFY(!_host.find("offline:p1"));
    QVERIFY(_host.find("offline:o1"));
    QVERIFY(_host.find("offlineHeading")->isVisible());
    // Nearby tiles in the provider's order: paired first.
    QVERIFY(_host.find("nearby:p1")->mapToScene({}).y() < _host.find("nearby:l1")->mapToScene({}).y());

    // Drops the call made when the sheet first opened, so only the pair and unpair calls are
    // compared.
    provider.calls.clear();
    _host.click(_host.find("pair:l1"));
    QCOMPARE(provider.calls, QStringList { "pair:l1" });
    QTRY_COMPARE(_host.find("pair:l1")->property("label").toString(), QStringLiteral("Paired"));
    _host.click(_host.find("pair:p1")); // the same button unpairs
    QCOMPARE(provider.calls.last(), QStringLiteral("unpair:p1"));
    QTRY_COMPARE(textOf(_host.find("status:p1")), QStringLiteral("Nearby • Tap to pair"));
    QCOMPARE(_host.find("pair:p1")->property("label").toString(), QStringLiteral("Pair"));

    // A paired device that leaves the registry moves to the offline section.
    provider.nearby = { device("p1", "zed phone", "android") };
    provider.notify();
    QTRY_VERIFY(_host.find("offline:l1"));
    _host.click(_host.find("unpair:o1"));
    QCOMPARE(provider.calls.last(), QStringLiteral("unpair:o1"));
    // p1 was unpaired earlier, so after o1 and l1 no offline pairing is left and the heading
    // hides.
    _host.click(_host.find("unpair:l1"));
    QTRY_VERIFY(!_host.find("offlineHeading")->isVisible());
}

void TestPairedDevicesSheet::noNearbyDeviceListsEveryPairingOffline()
{
    FakeDeviceProvider provider;
    provider.pairedDevices = { pairing("a", "Anna", "windows"), pairing("b", "Bo", "ios") };
    open(&provider);
    // With no nearby device the count is 0 and the searching panel shows. Both pairings are
    // offline, listed in their stored order.
    QCOMPARE(textOf(_host.find("nearbyHeading")), QStringLiteral("NEARBY PAIRABLE DEVICES (0)"));
    QVERIFY(_host.find("searchingPanel")->isVisible());
    QVERIFY(_host.find("offline:a") && _host.find("offline:b"));
    QVERIFY(_host.find("offline:a")->mapToScene({}).y() < _host.find("offline:b")->mapToScene({}).y());
}

void TestPairedDevicesSheet::hostileNameIsShownClean_data()
{
    QTest::addColumn<bool>("nearby");
    QTest::newRow("offline tile") << false;
    QTest::newRow("nearby tile") << true;
}

// A stored pairing whose name holds a right-to-left override, an isolate
// that is never closed and a bell: the tile shows the name without them, in
// an isolate of its own, as the real device state gives it.
void TestPairedDevicesSheet::hostileNameIsShownClean()
{
    QFETCH(bool, nearby);
    test::TempPreferences prefs;
    const QString hostile = QChar(0x202E) + QStringLiteral("Evil") + QChar(0x2066) + QStringLiteral("Phone") + QChar(7);
    // The pairing is stored through the service while the temporary preferences exist, so the
    // DeviceProvider made next reads it back.
    PairedDevicesService().pairDevice(QStringLiteral("h1"), hostile, QStringLiteral("android"));
    DeviceProvider real; // reads the stored pairing; starts no discovery
    FakeDeviceProvider provider;
    provider.pairedDevices = real.property("pairedDevices").toList();
    QCOMPARE(provider.pairedDevices.size(), 1);
    // The nearby row goes through deviceToMap with the same name. The tile then appears in the
    // nearby section, not offline.
    if (nearby)
        provider.nearby = { DeviceProvider::deviceToMap(
            NearbyDevice(QStringLiteral("h1"), hostile, QStringLiteral("10.9.0.2"), 53318, { .deviceType = "android" }),
            true) };
    open(&provider);
    // Expected: "EvilPhone" with the three control characters gone, wrapped in U+2066 and U+2069.
    const QString shown = QChar(0x2066) + QStringLiteral("EvilPhone") + QChar(0x2069);
    QCOMPARE(textOf(_host.find(nearby ? "nearbyName:h1" : "offlineName:h1")), shown);
    // The offline tile exists exactly when the device is not nearby.
    QCOMPARE(!_host.find("offline:h1"), nearby);
}

// Opening the sheet when neither advertising nor discovering starts active discovery. In either
// other case it asks for a forced refresh.
void TestPairedDevicesSheet::firstFrameSearchesOrRefreshes_data()
{
    QTest::addColumn<bool>("advertising");
    QTest::addColumn<bool>("discovering");
    QTest::addColumn<QString>("call");
    QTest::newRow("idle") << false << false << "startActiveDiscovery";
    QTest::newRow("receiving") << true << false << "refresh(force)";
    QTest::newRow("discovering") << false << true << "refresh(force)";
}

void TestPairedDevicesSheet::firstFrameSearchesOrRefreshes()
{
    QFETCH(bool, advertising);
    QFETCH(bool, discovering);
    QFETCH(QString, call);
    FakeDeviceProvider provider;
    provider.isAdvertising = advertising;
    provider.isDiscovering = discovering;
    open(&provider);
    QTRY_COMPARE(provider.calls, QStringList { call });
    // The search button starts active discovery whatever the provider's state is.
    _host.click(_host.find("searchNearby"));
    QCOMPARE(provider.calls.last(), QStringLiteral("startActiveDiscovery"));
}

void TestPairedDevicesSheet::switchSequence_data()
{
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("ok");
    // Each row gives the switch value, the expected service calls, the start answer, the backend
    // error, the final running state and the snack text. For example, a failed start with "No
    // webcam found" shows that text, and without one it shows cameraFailedText.
    QTest::addColumn<QString>("error"); // the backend's last error, "-" for none
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("snack");
    const QStringList on { "isRunning", "stop", "start" };
    QTest::newRow("on") << true << on << true << "-" << true << PairedDevicesSheetState::startedText;
    QTest::newRow("camera fails with its error")
        << true << on << false << "No webcam found" << false << "No webcam found";
    QTest::newRow("camera fails without text")
        << true << on << false << "-" << false << PairedDevicesSheetState::cameraFailedText;
    // Turning off makes one stopBackground call and shows no snack, so the queue text stays empty.
    QTest::newRow("off") << false << QStringList { "isRunning", "stopBackground" } << true << "-" << false << "";
}

void TestPairedDevicesSheet::switchSequence()
{
    QFETCH(bool, wanted);
    QFETCH(QStringList, steps);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(bool, running);
    QFETCH(QString, snack);
    FakeAirGrabSwitch service;
    if (error != QLatin1String("-"))
        service.error = error;
    PairedDevicesSheetState state;
    state.setAirGestureService(&service);
    state.load();
    // load asks isRunning. The answer is the opposite of wanted, so the toggle is a real change.
    service.answer(QStringLiteral("isRunning"), !wanted);
    QTRY_COMPARE(state.backgroundAirGrabRunning(), !wanted);
    state.toggle(wanted);
    // The busy flag is set synchronously by toggle, before any answer.
    QVERIFY(state.toggleBusy());
    if (wanted) {
        QVERIFY(!service.waiting(QStringLiteral("start"))); // the foreground camera stops first
        service.answer(QStringLiteral("stop"));
        // The start call is issued only after the stop answer arrives, and the state stays busy in
        // between.
        QTRY_VERIFY(service.waiting(QStringLiteral("start")));
        QVERIFY(state.toggleBusy());
        service.answer(QStringLiteral("start"), ok);
    } else {
        service.answer(QStringLiteral("stopBackground"), true);
    }
    QTRY_VERIFY(!state.toggleBusy());
    QCOMPARE(service.calls, steps);
    QCOMPARE(state.backgroundAirGrabRunning(), running);
    QCOMPARE(SnackBarQueue::instance()->text(), snack);
}

// In the first block the second toggle arrives while the first is busy, so only the first one's
// stop is recorded.
void TestPairedDevicesSheet::switchIgnoresASecondChangeAndClosedSheets()
{
    FakeAirGrabSwitch service;
    {
        PairedDevicesSheetState state;
        state.setAirGestureService(&service);
        state.toggle(true);
        state.toggle(false); // delivered while busy: ignored
        QCOMPARE(service.calls, QStringList { "stop" });
        // A step that throws still ends the busy state.
        service.fail(QStringLiteral("stop"));
        QTRY_VERIFY(!state.toggleBusy());
        QVERIFY(!state.backgroundAirGrabRunning());
    }
    // Work that ends after the sheet closed shows nothing.
    service.calls.clear();
    // The state lives in a unique_ptr so that reset can destroy it between the stop and the start
    // answers.
    auto state = std::make_unique<PairedDevicesSheetState>();
    state->setAirGestureService(&service);
    state->toggle(true);
    service.answer(QStringLiteral("stop"));
    QTRY_VERIFY(service.waiting(QStringLiteral("start")));
    state.reset();
    // The start answer is delivered after the state is gone, and no snack bar may appear.
    QVERIFY(flurbeam::test::awaitDelivered(service.answer(QStringLiteral("start"), true)));
    QVERIFY(!SnackBarQueue::instance()->showing());
}

void TestPairedDevicesSheet::switchIsDisabledWhileBusy()
{
    FakeDeviceProvider provider;
    FakeAirGrabSwitch service;
    open(&provider, &service);
    QQuickItem* sw = _host.find("viewAndGrabSwitch");
    service.answer(QStringLiteral("isRunning"), false);
    // Waits until the isRunning answer is delivered, so the click toggles from a known off state.
    QTRY_VERIFY(!service.waiting(QStringLiteral("isRunning")));
    _host.click(sw);
    QTRY_VERIFY(service.waiting(QStringLiteral("stop")));
    QVERIFY(!sw->isEnabled());
    QVERIFY(!sw->property("checked").toBool()); // it shows the state, which has not changed yet
    // This click comes while the switch is disabled. The calls checked below show it added
    // nothing.
    _host.click(sw);
    service.answer(QStringLiteral("stop"));
    QTRY_VERIFY(service.waiting(QStringLiteral("start")));
    service.answer(QStringLiteral("start"), true);
    QTRY_VERIFY(sw->isEnabled());
    QVERIFY(sw->property("checked").toBool());
    // One start and one snack: the second click made no extra calls.
    QCOMPARE(service.calls, (QStringList { "isRunning", "stop", "start" }));
    QCOMPARE(SnackBarQueue::instance()->text(), PairedDevicesSheetState::startedText);
    QCOMPARE(SnackBarQueue::instance()->kind(), QStringLiteral("success")); // green
}

void TestPairedDevicesSheet::adapterOverTheAirGestureService()
{
    SyncService service;
    // The adapter gives SyncService the shape the state expects. Loading sees running true,
    // turning off calls stopBackground, and turning on calls stop then start, giving the order
    // checked at the end.
    AirGrabSwitchAdapter<SyncService> adapter(&service);
    PairedDevicesSheetState state;
    state.setAirGestureService(&adapter);
    state.load();
    QTRY_VERIFY(state.backgroundAirGrabRunning());
    state.toggle(false);
    QTRY_VERIFY(!state.toggleBusy());
    QVERIFY(!state.backgroundAirGrabRunning());
    state.toggle(true);
    QTRY_VERIFY(!state.toggleBusy());
    QVERIFY(state.backgroundAirGrabRunning());
    QCOMPARE(service.calls, (QStringList { "stopBackground", "stop", "start" }));
}

QTEST_MAIN(TestPairedDevicesSheet)
#include "test_paired_devices_sheet.moc"
