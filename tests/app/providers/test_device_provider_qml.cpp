// DeviceProvider's QML side: repeated announcements that change nothing shown
// stay quiet; a scanned code's join question reaches the page's callback, and
// only its answer (or its failure to ask) decides. The
// code's addresses are closed loopback ones and no runner is on the
// direct-link channel, so nothing leaves this machine. Also what the screen
// is told when this side refuses an incoming batch by itself.
#include "providers/device_provider.h"
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"

#include "app/services/http_test_support.h"
#include "support/temp_preferences.h"

#include <QFile>
#include <QJSEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace flurbeam;
using namespace flurbeam::test;

class TestDeviceProviderQml : public QObject {
    Q_OBJECT

private slots:
    // A receive folder with a file in its place: the peer's prepare is
    // refused and the screen's error says why.
    void refusedIncomingBatchIsShown()
    {
        TempPreferences prefs;
        QTemporaryDir dir;
        const QString folder = dir.filePath("Flurbeam");
        QFile inTheWay(folder);
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        FileHandler::setDownloadsDirectoryOverride(folder);
        const auto restore = qScopeGuard([] { FileHandler::setDownloadsDirectoryOverride({}); });
        DeviceProvider::Options options;
        options.nearby.serverPort = 0;
        options.nearby.serverBindAddress = "127.0.0.1";
        DeviceProvider provider(options);
        const auto port
            = provider.nearbyService()->httpServer()->startServer(NearbyDevice("me000001", "Me", "127.0.0.1", 0));
        QVERIFY(port);
        const QByteArray body = R"({"sessionId":"sess_1","sender":{"id":"peer0001","name":"Peer"},)"
                                R"("files":[{"id":"f","name":"f.txt","size":3}]})";
        const auto r = testing::exchange(*port, testing::request("POST", "/api/v1/prepare", body));
        QVERIFY(r);
        QCOMPARE(r->status, 403);
        QTRY_VERIFY(provider.errorMessage().value_or(QString()).startsWith("Cannot receive files: "));
        QVERIFY(provider.errorMessage()->contains(QDir::toNativeSeparators(folder)));
    }

    // Every peer announces itself again every few seconds; each change signal
    // makes the screens rebuild their device lists.
    void repeatAnnouncementNotifiesOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<int>("notifications");
        QTest::newRow("the same again") << "Bravo"
                                        << "10.77.0.2" << 0;
        QTest::newRow("renamed") << "Bravo's laptop"
                                 << "10.77.0.2" << 1;
        QTest::newRow("moved") << "Bravo"
                               << "10.77.0.3" << 1;
    }
    void repeatAnnouncementNotifiesOnlyWhatChanged()
    {
        QFETCH(QString, name);
        QFETCH(QString, ip);
        QFETCH(int, notifications);
        TempPreferences prefs;
        DeviceProvider provider;
        NearbyService* nearby = provider.nearbyService();
        nearby->mergeDiscoveredDevice(NearbyDevice("bravo-1", "Bravo", "10.77.0.2", 53318));
        QCOMPARE(provider.warmDiscoveredCount(), 1);
        QSignalSpy changed(&provider, &DeviceProvider::changed);
        // The screen is told at most once a frame: let a frame pass.
        const auto settled = [] { QTest::qWait(50); };
        settled();
        changed.clear();
        nearby->mergeDiscoveredDevice(NearbyDevice("bravo-1", name, ip, 53318));
        settled();
        QCOMPARE(changed.count(), notifications);
        QCOMPARE(provider.nearbyDevices().first().name(), name);
        nearby->mergeDiscoveredDevice(NearbyDevice("charlie-2", "Charlie", "10.77.0.4", 53318));
        settled();
        QCOMPARE(changed.count(), notifications + 1);
    }

    void scannedHotspotIsAskedThroughTheCallback_data()
    {
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("askJoin");
        QTest::addColumn<QString>("asked");
        QTest::newRow("declined") << "DIRECT-Q7-Glimab12"
                                  << "function (q) { asked = q.networkName; q.answer(false) }"
                                  << "DIRECT-Q7-Glimab12";
        QTest::newRow("asking fails") << "DIRECT-Q7-Glimab12"
                                      << "function (q) { asked = q.networkName; throw new Error('no dialog') }"
                                      << "DIRECT-Q7-Glimab12";
        QTest::newRow("answered later") << "DIRECT-Q7-Glimab12"
                                        << "function (q) { asked = q.networkName; later = q }"
                                        << "DIRECT-Q7-Glimab12";
        // The name shown in the question is cleaned like a peer's name.
        QTest::newRow("shown name") << "DIRECT-Q7%0A%1B%E2%80%AEGlim%E2%81%A9ab"
                                    << "function (q) { asked = q.shownNetworkName; q.answer(false) }"
                                    << QString::fromUtf8("\u2066DIRECT-Q7Glimab\u2069");
    }
    void scannedHotspotIsAskedThroughTheCallback()
    {
        QFETCH(QString, ssid);
        QFETCH(QString, askJoin);
        QFETCH(QString, asked);
        TempPreferences prefs;
        DeviceProvider provider;
        QJSEngine engine;
        engine.globalObject().setProperty("provider", engine.newQObject(&provider));
        QJSEngine::setObjectOwnership(&provider, QJSEngine::CppOwnership);
        const QJSValue run = engine.evaluate("var asked = ''; var done = false; var device = 'unset'; var later = null;"
                                             "provider.connectFromQr('flurbeam://127.0.0.8:9?ssid="
            + ssid
            + "&pass=pw345678&p2pIp=127.0.0.9',"
              "  function (d) { device = d; done = true }, "
            + askJoin + ")");
        QVERIFY2(!run.isError(), qPrintable(run.toString()));
        QTRY_COMPARE(engine.globalObject().property("asked").toString(), asked);
        if (!engine.globalObject().property("later").isNull())
            engine.evaluate("later.answer(false); later.answer(true)"); // only the first answer counts
        QTRY_VERIFY_WITH_TIMEOUT(engine.globalObject().property("done").toBool(), 15000);
        QVERIFY(engine.globalObject().property("device").isNull());
    }
};

QTEST_GUILESS_MAIN(TestDeviceProviderQml)
#include "test_device_provider_qml.moc"
