// The network pill and the diagnostics sheet over a recorded device state:
// the pill's text and tap, the sheet's three status cases, the address chip
// and the settings shortcuts with their refresh.
#include "app/services/rating/recording_launcher.h"
#include "l10n/app_localizations.h"
#include "providers/device_provider.h"
#include "qml/sheets/fake_device_provider.h"
#include "qml/sheets/sheets_fixture.h"
#include "support/temp_preferences.h"
#include "widgets/sheets/network_status_text.h"
#include "widgets/sheets/sheets_opener.h"
#include "widgets/snack_bar_queue.h"

#include <QGuiApplication>

using namespace flurbeam;
using flurbeam::test::FakeDeviceProvider;
using flurbeam::test::SheetsHost;

// Each test loads its own host window and cleanup destroys it. _result and _pillVar hold the
// opened sheet's result and the pill made in QML, so both outlive the calls that created them.
class TestNetworkStatus : public QObject {
    Q_OBJECT
private slots:
    // Clears the shared snack-bar queue so that a bar left by an earlier test cannot satisfy the
    // text() or showing() checks of this one.
    void init() { SnackBarQueue::instance()->clear(); }
    void cleanup()
    {
        // Destroying the view takes the window and every sheet opened in it, so the next test's
        // load starts from an empty scene.
        _host.view.reset();
        SnackBarQueue::instance()->clear();
    }

    void pillReadsTheStateAndOpensTheSheet()
    {
        QVERIFY(_host.load(QStringLiteral("fr")));
        FakeDeviceProvider provider;
        provider.localIp = QStringLiteral("192.168.1.20");
        // The two nearby entries give the "2 nearby" count in the pill's label.
        provider.nearby
            = { QVariantMap { { "id", "a" }, { "name", "A" } }, QVariantMap { { "id", "b" }, { "name", "B" } } };
        QObject* pill = nullptr;
        // makePill runs on the host's root item and returns the new pill wrapped in a QVariant,
        // which is kept in _pillVar.
        QMetaObject::invokeMethod(_host.root(), "makePill", Q_RETURN_ARG(QVariant, _pillVar),
            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&provider)));
        pill = qvariant_cast<QObject*>(_pillVar);
        QVERIFY(pill);
        QCOMPARE(pill->property("label").toString(), QStringLiteral("Wi-Fi connecté • 2 nearby"));
        provider.localIp = QStringLiteral("0.0.0.0");
        provider.notify();
        // The label is compared right after notify with no waiting, so the pill must rebind
        // synchronously.
        QCOMPARE(pill->property("label").toString(), QStringLiteral("Pas de Wi-Fi (Aide)"));
        QCOMPARE(pill->property("labelColor").value<QColor>(), QColor(0xE6, 0x8A, 0x00));
        _host.click(qobject_cast<QQuickItem*>(pill));
        QTRY_VERIFY(_host.find("diagnosticsTitle"));
        // Opening the diagnostics from the pill records exactly one provider call, a forced
        // refresh.
        QCOMPARE(provider.calls, QStringList { "refresh(force)" });
        QCOMPARE(_host.find("diagnosticsTitle")->property("text").toString(), QStringLiteral("Diagnostic réseau"));

        // The dot's pulse runs only while the pill is seen: each step redraws
        // the window, also under a screen pushed over it or in the tray.
        const auto pulseRunning = [pill] {
            // Searches every QObject descendant of the pill, not only the visual tree, for the
            // animation named pillPulse. If none is found the lambda gives false, so the first
            // check fails.
            for (QObject* child : pill->findChildren<QObject*>())
                if (child->objectName() == QLatin1String("pillPulse"))
                    return child->property("running").toBool();
            return false;
        };
        QVERIFY(pulseRunning());
        pill->setProperty("visible", false);
        QVERIFY(!pulseRunning());
        pill->setProperty("visible", true);
        QVERIFY(pulseRunning());
        // Hiding the whole window stops the pulse even though the pill's own visible property
        // stays true.
        _host.view->hide();
        QVERIFY(!pulseRunning());
        _host.view->show();
        QVERIFY(pulseRunning());
    }

    // Each row maps an address and the Wi-Fi flag to the status text, chip and icon. For example,
    // an empty address with Wi-Fi on gives "No Wi-Fi (Tap for help)", no chip and wifi_off.
    void statusCases_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("wifiEnabled");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("chip");
        QTest::addColumn<QString>("icon");
        QTest::newRow("connected") << "192.168.1.20" << true << "Wi-Fi Connected" << true << "wifi";
        QTest::newRow("no LAN, Wi-Fi on") << "" << true << "No Wi-Fi (Tap for help)" << false << "wifi_off";
        QTest::newRow("0.0.0.0, Wi-Fi off") << "0.0.0.0" << false << "Wi-Fi is Turned Off" << false << "wifi_off";
    }
    void statusCases()
    {
        QFETCH(QString, ip);
        QFETCH(bool, wifiEnabled);
        QFETCH(QString, line);
        QFETCH(bool, chip);
        QFETCH(QString, icon);
        QVERIFY(_host.load(QStringLiteral("en")));
        FakeDeviceProvider provider;
        provider.localIp = ip;
        // The direct status carries only the Wi-Fi flag. That flag separates the "turned off" row
        // from the "no Wi-Fi" row when neither has a LAN address.
        provider.directStatus = { { "wifiEnabled", wifiEnabled } };
        openSheet(&provider);
        QCOMPARE(_host.find("statusLine")->property("text").toString(), line);
        QCOMPARE(_host.find("addressChip")->isVisible(), chip);
        QCOMPARE(_host.find("headerIcon")->property("name").toString(), icon);
        // A refresh that lands redraws the open sheet.
        provider.localIp = QStringLiteral("10.1.2.3");
        provider.notify();
        QCOMPARE(_host.find("statusLine")->property("text").toString(), QStringLiteral("Wi-Fi Connected"));
        QVERIFY(_host.find("addressChip")->isVisible());
    }

    void addressChipCopiesTheBareAddress()
    {
        QVERIFY(_host.load(QStringLiteral("ar")));
        // The recording launcher collects clipboard copies in copied. It is made before the click,
        // so the copy lands in it.
        flurbeam::test::RecordingLauncher launcher;
        FakeDeviceProvider provider;
        provider.localIp = QStringLiteral("192.168.1.20");
        openSheet(&provider);
        // In the Arabic layout the shown address is wrapped in U+2066 and U+2069 isolate marks,
        // while the copy below must hold the bare address.
        QCOMPARE(_host.find("addressText")->property("text").toString(), QStringLiteral("\u2066192.168.1.20\u2069"));
        _host.click(_host.find("addressChip"));
        QCOMPARE(launcher.copied, QStringList { "192.168.1.20" });
        SnackBarQueue* bars = SnackBarQueue::instance();
        QCOMPARE(bars->text(), QStringLiteral("IP address copied!"));
        // The copy confirmation is a short bar of 1000 ms.
        QCOMPARE(bars->durationMs(), 1000);
    }

    // Each row names the button to click and the provider call it must make. pageOpens tells the
    // fake whether a settings page opens.
    void shortcutsRefreshAfterTheSettingsPage_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("pageOpens");
        QTest::newRow("hotspot page opens") << "openHotspot"
                                            << "openHotspot" << true;
        QTest::newRow("Wi-Fi: no settings found") << "openWifi"
                                                  << "openWifi" << false;
    }
    void shortcutsRefreshAfterTheSettingsPage()
    {
        QFETCH(QString, button);
        QFETCH(QString, call);
        QFETCH(bool, pageOpens);
        QVERIFY(_host.load(QStringLiteral("en")));
        FakeDeviceProvider provider;
        provider.settingsOpen = pageOpens;
        openSheet(&provider);
        // Drops the forced refresh recorded while opening, so only the button's calls are
        // compared.
        provider.calls.clear();
        _host.click(_host.find(qPrintable(button)));
        QCOMPARE(provider.calls, QStringList { call });
        // A snack bar shows only when no settings page opened.
        QCOMPARE(SnackBarQueue::instance()->showing(), !pageOpens);
        // The refresh waits for the sheet's delay, not for the page.
        QObject* delay = OverlayOpener::instance()->current()->findChild<QObject*>("refreshTimer");
        QVERIFY(delay);
        QVERIFY(delay->property("running").toBool());
        QCOMPARE(delay->property("interval").toInt(), 600);
        QTRY_COMPARE(provider.calls, (QStringList { call, "refresh(force)" }));
        // The sheet stays open.
        QVERIFY(_host.find("diagnosticsTitle"));
    }

    // The real DeviceProvider is used here, and the expected strings come from NetworkStatusText
    // fed with the provider's own values. The checks therefore hold whatever network the machine
    // has.
    void realDeviceProviderBinds()
    {
        // The real state object (no discovery is started: the pill and the
        // sheet only read it and refresh the network status).
        flurbeam::test::TempPreferences prefs;
        flurbeam::test::RecordingLauncher launcher;
        // With no network settings found, clicking openWifi must end in a snack bar.
        launcher.networkSettingsOpen = false;
        QVERIFY(_host.load(QStringLiteral("fr")));
        DeviceProvider provider;
        QMetaObject::invokeMethod(_host.root(), "makePill", Q_RETURN_ARG(QVariant, _pillVar),
            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&provider)));
        QObject* pill = qvariant_cast<QObject*>(_pillVar);
        auto* fr = AppLocalizations::lookupAppLocalizations(QStringLiteral("fr"));
        // QTRY waits because the label is compared against the provider's live values, which may
        // change after the load.
        QTRY_COMPARE(pill->property("label").toString(),
            NetworkStatusText::pillLabel(
                fr, provider.hasLanIp(), provider.isAdvertising(), provider.warmDiscoveredCount()));
        _host.click(qobject_cast<QQuickItem*>(pill));
        QTRY_VERIFY(OverlayOpener::instance()->current()
            && OverlayOpener::instance()->current()->property("fullyOpened").toBool());
        QTRY_COMPARE(_host.find("statusLine")->property("text").toString(),
            NetworkStatusText::statusLine(fr, provider.hasLanIp(), provider.directStatus().wifiEnabled));
        QCOMPARE(_host.find("addressChip")->isVisible(), provider.hasLanIp());
        // No Windows settings page here: the provider asks the desktop's network
        // settings, and none is found, so the bar says so.
        _host.click(_host.find("openWifi"));
        QTRY_VERIFY(SnackBarQueue::instance()->showing());
        QVERIFY(launcher.networkSettingsCalls > 0);
        // None of the pill's or the sheet's actions may leave discovery, warm discovery or
        // advertising running.
        QVERIFY(!provider.isDiscovering() && !provider.isWarmDiscovering() && !provider.isAdvertising());
    }

private:
    // The result is kept in a QPointer, so it turns null if the result object is destroyed. The
    // wait for the finished opening transition makes later finds and clicks hit laid-out items.
    void openSheet(FakeDeviceProvider* provider)
    {
        _result = SheetsOpener::instance()->showNetworkDiagnostics(_host.root(), provider);
        QTRY_VERIFY(flurbeam::test::fullyOpened(_result));
    }
    SheetsHost _host;
    QPointer<QObject> _result;
    QVariant _pillVar;
};

QTEST_MAIN(TestNetworkStatus)
#include "test_network_status.moc"
