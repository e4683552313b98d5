// The home screen's decisions: selection operations, desktop drops, the
// device subtitle, the bottom bar, and the controller's selection as the air
// flow sees it.
#include "app/screens/home_flows/flow_fakes.h"
#include "providers/transfer_provider.h"
#include "screens/home/flows/air_gesture_flow.h"
#include "screens/home/flows/incoming_portal_flow.h"
#include "screens/home/home_controller.h"
#include "screens/home/home_rules.h"
#include "services/hands/air_gesture_service.h"
#include "services/http/http_transfer_server.h"
#include "services/http/local_storage_service.h"
#include "services/nearby/nearby_service.h"
#include "support/temp_preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPromise>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace flurbeam;
using namespace flurbeam::home_rules;
using flurbeam::test::TempPreferences;

namespace {
// A controller in send mode whose air flow talks to fakes (declared first,
// so they outlive it).
struct AirHome {
    FakeCamera camera;
    FakeDevices devices;
    HomeController controller;
    AirHome()
    {
        devices.discovering = true;
        controller.overrideAirPorts(&camera, &devices);
    }
};
} // namespace

class TestHomeRules : public QObject {
    Q_OBJECT
    QTemporaryDir _home;

private slots:
    // The recent files read the receive folder: keep it out of the real home.
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        qputenv("HOME", _home.path().toUtf8());
        qputenv("XDG_DOWNLOAD_DIR", _home.filePath("Downloads").toUtf8());
    }

    void selectionOperations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("arg");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("replace drops the old pick")
            << "replace" << QStringList { "/a", "/b" } << QStringList { "/c", "", "/c", "/d" }
            << QStringList { "/c", "/d" };
        QTest::newRow("append keeps order, skips known")
            << "append" << QStringList { "/a", "/b" } << QStringList { "/b", "/c", "/a", "/d" }
            << QStringList { "/a", "/b", "/c", "/d" };
        QTest::newRow("paths compare exactly")
            << "append" << QStringList { "/a/x.txt" } << QStringList { "/a//x.txt", "/A/x.txt" }
            << QStringList { "/a/x.txt", "/a//x.txt", "/A/x.txt" };
        QTest::newRow("remove every copy")
            << "remove" << QStringList { "/a", "/b", "/a" } << QStringList { "/a" } << QStringList { "/b" };
        QTest::newRow("remove unknown") << "remove" << QStringList { "/a" } << QStringList { "/z" }
                                        << QStringList { "/a" };
        QTest::newRow("a dropped card sends only itself")
            << "sent" << QStringList { "/a", "/b", "/c" } << QStringList { "/b" } << QStringList { "/a", "/c" };
        QTest::newRow("failed send comes back first") << "restore" << QStringList { "/c", "/a" }
                                                      << QStringList { "/a", "/b" } << QStringList { "/a", "/b", "/c" };
    }
    void selectionOperations()
    {
        QFETCH(QString, op);
        QFETCH(QStringList, selection);
        QFETCH(QStringList, arg);
        QFETCH(QStringList, expected);
        QStringList got;
        if (op == "replace")
            got = replaced(arg);
        else if (op == "append")
            got = appended(selection, arg);
        else if (op == "remove")
            got = removed(selection, arg.first());
        else if (op == "sent")
            got = withoutSent(selection, arg);
        else
            got = restored(selection, arg);
        QCOMPARE(got, expected);
    }

    // A recent file's send stands in for the selection until it ended.
    void recentSendGivesTheSelectionBack_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("tapped"); // recent files tapped in turn
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("sent: the old selection returns") << QStringList { "/a", "/b" } << QStringList { "/r" }
                                                         << QStringList { "/r" } << true << QStringList { "/a", "/b" };
        QTest::newRow("failed: the recent file stays in front")
            << QStringList { "/a" } << QStringList { "/r" } << QStringList { "/r" } << false
            << QStringList { "/r", "/a" };
        QTest::newRow("the old selection comes back whole")
            << QStringList { "/r", "/a" } << QStringList { "/r" } << QStringList { "/r" } << true
            << QStringList { "/r", "/a" };
        QTest::newRow("second recent tapped before sending keeps the first saving")
            << QStringList { "/a" } << QStringList { "/r", "/s" } << QStringList { "/s" } << true
            << QStringList { "/a" };
        QTest::newRow("another send leaves the saving alone")
            << QStringList { "/a" } << QStringList { "/r" } << QStringList { "/x" } << true << QStringList { "/r" };
    }
    void recentSendGivesTheSelectionBack()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, tapped);
        QFETCH(QStringList, sent);
        QFETCH(bool, ok);
        QFETCH(QStringList, after);
        SavedSelection saved;
        QStringList selection = before;
        for (const QString& path : tapped) {
            saved = savedForRecent(selection, saved, path);
            selection = { path };
        }
        selection = withoutSent(selection, sent);
        QCOMPARE(afterSend(selection, sent, ok, saved), after);
    }

    void desktopDropKeepsFilesLeavesFoldersOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath("a.txt");
        const QString b = dir.filePath("b.bin");
        for (const QString& p : { a, b }) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const auto result = filesFromDrop({ QUrl::fromLocalFile(b), QUrl::fromLocalFile(dir.filePath("folder")),
            QUrl::fromLocalFile(a), QUrl("https://example.invalid/x"), QUrl::fromLocalFile(b) });
        QCOMPARE(result.files, (QStringList { b, a }));
        QCOMPARE(result.foldersLeftOut, 2);
    }

    void friendlySubtitles()
    {
        const QList<std::pair<QString, QString>> cases { { "Windows", "Windows PC" }, { "IOS_ipad", "iPhone" },
            { "iPhone", "iPhone" }, { "iPad", "iPad" }, { "android", "Android" }, { "LINUX", "Linux PC" },
            { "desktop", "Nearby" }, { "", "Nearby" } };
        for (const auto& [type, text] : cases)
            QCOMPARE(friendlySubtitle(type), text);
    }

    void bottomBar()
    {
        QCOMPARE(bottomBarText("a.txt", 0, 1), QString("a.txt"));
        QCOMPARE(bottomBarText("b.txt", 1, 3), QString("b.txt (1/3)"));
    }

    // The bar shows a running batch: one that arrives and runs, not one
    // that the user cancelled ("Stop receiving") or that ended.
    void bottomBarShowsOnlyARunningBatch_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("cancelled by the user") << "cancelAll";
        QTest::newRow("every file failed") << "failed";
        QTest::newRow("every file completed") << "completed";
    }
    void bottomBarShowsOnlyARunningBatch()
    {
        QFETCH(QString, end);
        TransferProvider transfers;
        HomeController c;
        c.setTransferProvider(&transfers);
        const NearbyDevice peer("p1", "Phone", "10.0.0.2", 53318);
        transfers.handleIncomingBatch(peer,
            { FileTransfer("big", "big.bin", 1000, TransferStatus::pending, true),
                FileTransfer("small", "small.txt", 10, TransferStatus::pending, true) });
        transfers.updateTransferProgress("big", 700, 1000, 100.0);
        QCOMPARE(c.bottomBarText(), QString("\u2066big.bin\u2069 (0/2)"));
        if (end == "cancelAll") {
            transfers.cancelAll();
        } else {
            for (const char* id : { "big", "small" })
                end == "failed" ? transfers.markTransferFailed(id, "Connection lost")
                                : transfers.markTransferCompleted(id, QString("/tmp/") + id);
        }
        QVERIFY(transfers.activeTransfer());
        QCOMPARE(c.bottomBarText(), QString());
    }

    void controllerSelection()
    {
        HomeController c;
        QSignalSpy selection(&c, &HomeController::selectionChanged);
        c.start({ "/x/a", "/x/b", "/x/a" });
        QCOMPARE(c.selectedFiles(), (QStringList { "/x/a", "/x/b" }));
        c.pickedFiles({ QUrl::fromLocalFile("/x/c"), QUrl::fromLocalFile("/x/a") }, true);
        QCOMPARE(c.selectedFiles(), (QStringList { "/x/a", "/x/b", "/x/c" }));
        c.pickedFiles({}, false); // a cancelled dialog changes nothing
        QCOMPARE(c.selectedFiles().size(), 3);
        c.removeFile("/x/b");
        QCOMPARE(c.selectedFiles(), (QStringList { "/x/a", "/x/c" }));
        c.clearSelection();
        QVERIFY(c.selectedFiles().isEmpty());
        QVERIFY(!c.sendRecent("/no/such/file"));
        QVERIFY(c.selectedFiles().isEmpty());

        // Removing the recent file before it was sent gives the selection back;
        // a new pick in between forgets it.
        QTemporaryDir dir;
        const QString recent = dir.filePath("recent.txt");
        QFile file(recent);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        c.pickedFiles({ QUrl::fromLocalFile("/x/a") }, false);
        QVERIFY(c.sendRecent(recent));
        QCOMPARE(c.selectedFiles(), QStringList { recent });
        c.removeFile(recent);
        QCOMPARE(c.selectedFiles(), QStringList { "/x/a" });
        QVERIFY(c.sendRecent(recent));
        c.pickedFiles({ QUrl::fromLocalFile("/x/c") }, false);
        c.removeFile("/x/c");
        QVERIFY(c.selectedFiles().isEmpty());
    }

    // The selection reaches the air flow: removing a file re-stages the grab
    // without it, clearing withdraws it.
    void selectionChangesReachTheStagedGrab()
    {
        AirHome home;
        HomeController& c = home.controller;
        FakeDevices& devices = home.devices;
        const QString a = file("a.txt"), b = file("b.txt");
        c.setSelection({ a, b });
        c.airFlow()->handleFrame(AirGestureFrame(true, HandPosture::fist, 0.1, { 0.5, 0.5 }, AirGestureAction::grab));
        QCOMPARE(devices.calls.last(), QString("stage 2 a.txt +1 2"));
        c.removeFile(a);
        QCOMPARE(devices.calls.last(), QString("stage 1 b.txt 1"));
        QCOMPARE(c.airFlow()->airStagedFiles(), QStringList { b });
        c.clearSelection();
        QCOMPARE(devices.calls.last(), QString("cancel"));
        QVERIFY(!c.airFlow()->grabStaged());
    }

    // A screenshot grab replaces the selection and gives the old one back
    // when it ends (withdrawn, or claimed and its send over) — unless the
    // user chose other files meanwhile or left the busy state.
    void screenshotGrabRestoresThePreviousSelection()
    {
        AirHome home;
        HomeController& c = home.controller;
        const QString a = file("a.txt"), b = file("b.txt");
        c.setSelection({ a, b });
        AirGestureFlow* air = c.airFlow();

        const QString first = file("air_grab_1.png");
        air->handleExternalCapture(first);
        QCOMPARE(c.selectedFiles(), QStringList { first });
        air->withdrawGrab(); // the pill's close
        QVERIFY(!QFile::exists(first));
        QTRY_COMPARE(c.selectedFiles(), (QStringList { a, b }));

        const QString second = file("air_grab_2.png");
        air->handleExternalCapture(second);
        const QString chosen = file("chosen.txt");
        c.setSelection({ chosen });
        QVERIFY(!QFile::exists(second));
        QCoreApplication::processEvents(); // the queued end of the grab
        QCOMPARE(c.selectedFiles(), QStringList { chosen });

        // Claimed: the send here cannot start (no device state), so it ends at
        // once; the screenshot goes and the selection comes back.
        const QString third = file("air_grab_3.png");
        air->handleExternalCapture(third);
        QSignalSpy claimed(air, &AirGestureFlow::transferRequested);
        air->handleClaim({ { "id", "B" }, { "displayName", "Desk" } });
        QCOMPARE(claimed.size(), 1);
        QVERIFY(!QFile::exists(third));
        QCOMPARE(c.selectedFiles(), QStringList { chosen });

        const QString fourth = file("air_grab_4.png");
        air->handleExternalCapture(fourth);
        c.stopAll(); // Escape: the selection stays empty
        QCoreApplication::processEvents();
        QVERIFY(!QFile::exists(fourth));
        QVERIFY(c.selectedFiles().isEmpty());
    }

    // The device state's and the service's callbacks are the controller's
    // (so the screen's) and go with it; a second service takes them over.
    // No discovery runs: the controller is never started.
    void callbacksGoWithTheController()
    {
        TempPreferences prefs;
        DeviceProvider provider;
        AirGestureService service, other;
        {
            HomeController c;
            c.setDeviceProvider(&provider);
            c.setAirGestureService(&service);
            QVERIFY(provider.onPortalEvent && provider.onAirGrabClaimed);
            QVERIFY(service.onExternalAirGrabCaptured && service.onBackgroundAirGrabChanged
                && service.shouldSuppressCapture);
            provider.onPortalEvent({ { "type", "DRAG_MOVE" }, { "fileName", "a.jpg" }, { "penetration", 0.5 } });
            QCOMPARE(c.ghostFlow()->title(), QString("a.jpg"));
            c.setAirGestureService(&other);
            QVERIFY(!service.onExternalAirGrabCaptured && !service.shouldSuppressCapture);
            QVERIFY(other.onExternalAirGrabCaptured);
            QVERIFY(provider.onPortalEvent);
        }
        QVERIFY(!provider.onPortalEvent && !provider.onAirGrabClaimed);
        QVERIFY(!other.onExternalAirGrabCaptured && !other.onBackgroundAirGrabChanged && !other.shouldSuppressCapture);
    }

    // A peer's claim while the user's own connection runs waits for it, then
    // connects itself; it is not dropped. The tapped device is this machine's
    // loopback on a closed port, so its ping fails soon; the claimer is
    // unknown and fails at once.
    void claimDuringAConnectionFollowsIt()
    {
        TempPreferences prefs;
        DeviceProvider provider;
        TransferProvider transfers;
        AirHome home;
        HomeController& c = home.controller;
        c.setDeviceProvider(&provider);
        c.setTransferProvider(&transfers);
        c.overrideAirPorts(&home.camera, &home.devices);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int port = closed.serverPort();
        closed.close();
        provider.nearbyService()->mergeDiscoveredDevice(NearbyDevice("tapped", "Desk", "127.0.0.1", port));
        QSignalSpy started(&c, &HomeController::connectingStarted);
        QSignalSpy finished(&c, &HomeController::connectingFinished);
        c.initiateTransfer({ { "id", "tapped" }, { "displayName", "Desk" } }, { file("a.txt") });
        QVERIFY(c.connecting());
        const QString shot = file("air_grab_5.png");
        c.airFlow()->handleExternalCapture(shot);
        c.airFlow()->handleClaim({ { "id", "claimer" }, { "displayName", "Phone" } });
        QCOMPARE(started.size(), 1);
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(1).at(0).toString(), QString("Phone"));
        QVERIFY(!QFile::exists(shot)); // its send ended (failed): the screenshot goes
    }

    // The pairing text is a property that follows the device state.
    void qrPayloadFollowsTheState()
    {
        TempPreferences prefs;
        DeviceProvider provider;
        HomeController c;
        c.setDeviceProvider(&provider);
        QVERIFY(c.property("qrPayload").toString().contains(provider.displayName()));
        QSignalSpy changed(&c, &HomeController::stateChanged);
        provider.updateDisplayName("DeskByTheWindow");
        QVERIFY(!changed.isEmpty());
        QVERIFY(c.property("qrPayload").toString().contains("DeskByTheWindow"));
    }

    // Two listings in flight: the older one finishing last does not
    // overwrite the newer.
    void newestRecentListingWins()
    {
        std::vector<std::unique_ptr<QPromise<QList<LocalItem>>>> pending;
        LocalStorageService::setItemsSourceForTesting([&] {
            pending.push_back(std::make_unique<QPromise<QList<LocalItem>>>());
            pending.back()->start();
            return pending.back()->future();
        });
        const auto listing = [](const QString& name) {
            return QList<LocalItem> { LocalItem(
                "/r/" + name, name, 1, QDateTime::currentDateTime(), false, QStringLiteral(".txt")) };
        };
        const auto shownName = [](const HomeController& c) {
            return c.recentItems().isEmpty() ? QString() : c.recentItems().first().toMap().value("name").toString();
        };
        HomeController c;
        c.loadRecentFiles();
        c.loadRecentFiles();
        QCOMPARE(pending.size(), std::size_t(2));
        pending[1]->addResult(listing("new.txt"));
        pending[1]->finish();
        QTRY_COMPARE(shownName(c), QString("new.txt"));
        pending[0]->addResult(listing("old.txt"));
        pending[0]->finish();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(shownName(c), QString("new.txt"));
        LocalStorageService::setItemsSourceForTesting({});
    }

    // The sheet's direct-link line follows the device's LAN address and link
    // kind; "0.0.0.0" is no LAN address.
    void connectingSheetNamesTheDirectLink_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("connectionType");
        QTest::addColumn<bool>("direct");
        QTest::newRow("direct, no address") << ""
                                            << "wifi_direct" << true;
        QTest::newRow("direct, unset address") << "0.0.0.0"
                                               << "wifi_direct" << true;
        QTest::newRow("hotspot, unset address") << "0.0.0.0"
                                                << "hotspot" << true;
        QTest::newRow("direct with a LAN address") << "10.0.0.5"
                                                   << "wifi_direct" << false;
        QTest::newRow("LAN") << "10.0.0.5"
                             << "lan" << false;
        QTest::newRow("LAN, no address") << ""
                                         << "lan" << false;
    }
    void connectingSheetNamesTheDirectLink()
    {
        QFETCH(QString, ip);
        QFETCH(QString, connectionType);
        QFETCH(bool, direct);
        TempPreferences prefs;
        DeviceProvider provider;
        TransferProvider transfers;
        HomeController c;
        c.setDeviceProvider(&provider);
        c.setTransferProvider(&transfers);
        // In the registry only (the card's record is the map), on this
        // machine's loopback at a closed port: tried, and failed soon.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int port = closed.serverPort();
        closed.close();
        provider.nearbyService()->devices().put(NearbyDevice("tab", "Tab", "127.0.0.1", port));
        QSignalSpy started(&c, &HomeController::connectingStarted);
        c.initiateTransfer(
            { { "id", "tab" }, { "displayName", "Tab" }, { "ip", ip }, { "connectionType", connectionType } },
            { file("a.txt") });
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(1).toBool(), direct);
        QTRY_VERIFY(!c.connecting());
    }

    // A card kept in place for a device that has since left: a tap on it
    // says the device is no longer nearby (at once, with no connecting
    // sheet), as does one whose device leaves while it is tried; a device
    // still there that cannot be reached gets the Wi-Fi hint. The device is
    // this machine's loopback on a closed port, so its ping fails soon.
    void aTapOnADeviceThatLeftSaysSo_data()
    {
        QTest::addColumn<QString>("leaves"); // "before" the tap, "while" it connects, or "never"
        QTest::newRow("left before the tap") << "before";
        QTest::newRow("left while connecting") << "while";
        QTest::newRow("still there, unreachable") << "never";
    }
    void aTapOnADeviceThatLeftSaysSo()
    {
        QFETCH(QString, leaves);
        TempPreferences prefs;
        DeviceProvider provider;
        TransferProvider transfers;
        HomeController c;
        c.setDeviceProvider(&provider);
        c.setTransferProvider(&transfers);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int port = closed.serverPort();
        closed.close();
        NearbyService* n = provider.nearbyService();
        n->mergeDiscoveredDevice(NearbyDevice("fig00001", "Fig", "127.0.0.1", port));
        const QVariantMap card = DeviceProvider::deviceToMap(*n->getDevice("fig00001"), false);
        if (leaves == "before")
            n->devices().remove("fig00001");
        else if (leaves == "while")
            connect(&c, &HomeController::connectingStarted, this, [n] { n->devices().remove("fig00001"); });
        QSignalSpy started(&c, &HomeController::connectingStarted);
        QSignalSpy finished(&c, &HomeController::connectingFinished);
        QSignalSpy gone(&c, &HomeController::deviceGone);
        QSignalSpy snacks(&c, &HomeController::snackBarRequested);
        c.initiateTransfer(card, { file("a.txt") });
        if (leaves == "before") {
            QCOMPARE(gone.size(), 1);
            QCOMPARE(started.size(), 0);
            QVERIFY(!c.connecting());
        } else {
            QCOMPARE(started.size(), 1);
            QTRY_COMPARE(finished.size(), 1);
            QVERIFY(!finished.at(0).at(0).toBool());
            QCOMPARE(gone.size(), leaves == "while" ? 1 : 0);
        }
        if (!gone.isEmpty()) {
            QCOMPARE(gone.at(0).at(0).toString(), card.value("displayName").toString());
            QCOMPARE(snacks.size(), 0);
        } else {
            QCOMPARE(snacks.size(), 1);
            QVERIFY(snacks.at(0).at(0).toString().contains("Wi-Fi"));
        }
        QCOMPARE(c.selectedFiles(), QStringList()); // nothing was selected, nothing sent
        QCOMPARE(transfers.currentBatchIds().size(), 0);
    }

    // Reached, but its record left the registry before the send: the files go
    // to the device that was tapped, with no failure shown.
    void reachedDeviceGoneFromTheRegistryStillGetsTheFiles()
    {
        TempPreferences prefs;
        DeviceProvider provider;
        TransferProvider transfers;
        HomeController c;
        c.setDeviceProvider(&provider);
        c.setTransferProvider(&transfers);
        HttpTransferServer desk({ .bindAddress = QHostAddress::LocalHost, .port = 0 });
        const auto port = desk.startServer(NearbyDevice("desk0001", "Desk", "127.0.0.1", 53318));
        QVERIFY(port);
        NearbyService* n = provider.nearbyService();
        n->mergeDiscoveredDevice(NearbyDevice("desk0001", "Desk", "127.0.0.1", int(*port)));
        connect(&c, &HomeController::connectingFinished, this, [n] { n->devices().remove("desk0001"); });
        QSignalSpy snacks(&c, &HomeController::snackBarRequested);
        QSignalSpy finished(&c, &HomeController::connectingFinished);
        c.initiateTransfer(DeviceProvider::deviceToMap(*n->getDevice("desk0001"), false), { file("b.txt") });
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.at(0).at(0).toBool());
        QVERIFY(!n->getDevice("desk0001"));
        QCOMPARE(snacks.size(), 0);
        QCOMPARE(transfers.peerName().value_or(QString()), QString("Desk"));
        QCOMPARE(transfers.currentBatchIds().size(), 1);
    }

private:
    QString file(const QString& name)
    {
        QFile f(_files.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(name.endsWith(".png") ? "png" : "x") < 0)
            qFatal("cannot write %s", qPrintable(f.fileName()));
        return f.fileName();
    }
    QTemporaryDir _files;
};

QTEST_GUILESS_MAIN(TestHomeRules)
#include "test_home_rules.moc"
