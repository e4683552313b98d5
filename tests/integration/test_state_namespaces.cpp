// DeviceProvider and TransferProvider in this process, inside namespace B of
// a fresh pair, against flurbeam-peer processes in namespace A: the modes and
// their errors, connections by QR text and typed address, an outgoing batch
// with per-file pause and cancel, an incoming batch cancelled as a whole, and
// air grabs staged, claimed and refused. The air-grab timings run on a fake
// clock; the network under them is real. The test re-runs itself through
// scripts/netns.sh; without root it is skipped.
#include "config/preferences.h"
#include "providers/device_provider.h"
#include "providers/transfer_provider.h"
#include "root/flurbeam_app_state.h"
#include "services/http/file_handler.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/nearby_service.h"
#include "services/nearby/network_info_service.h"
#include "services/nearby/pairing_qr_payload.h"

#include "support/await_future.h"
#include "support/fake_timer_source.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/netns.h"
#include "support/temp_preferences.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(Flurbeam_UiPlugin)
Q_IMPORT_QML_PLUGIN(Flurbeam_AppPlugin)

using namespace flurbeam;
using namespace flurbeam::test;

namespace {

bool seen(NamespacePeer& peer, const QString& event, const std::function<bool(const QJsonObject&)>& match = {})
{
    for (const QJsonObject& line : peer.all(event))
        if (!match || match(line))
            return true;
    return false;
}

QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(1 << 20, 'x');
    for (qint64 left = size; left > 0; left -= chunk.size())
        f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
}

// Regular files anywhere below dir (partial files included).
QStringList filesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

class TestStateNamespaces : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void displayName();
    void renamedReceiverAnnouncesItsNewName();
    void modeTable();
    void noNetworkSetsTheErrorAndNoMode();
    void connectionsByQrTextAndTypedAddress();
    void outgoingBatchWithPerFilePauseAndCancel();
    void cancellingAnIncomingBatchLeavesTheSendRunning();
    void incomingBatchCancelledAsAWholeLeavesNoPartialFile();
    void incomingBatchOfAKilledSenderEnds();
    void airGrabStagedRefusedAndClaimed();
    void incomingOfferHeldUntilExpiryAndClaimed();
    void incomingOfferIsHeldAMinuteAtMost_data();
    void incomingOfferIsHeldAMinuteAtMost();
    void stageFromAChangeHandlerLeavesNoStaleOffer();
    void disposedProviderStartsNoAirTimer_data();
    void disposedProviderStartsNoAirTimer();
    void rootShowsTheTransferScreenForAPeersBatch();

private:
    flurbeam::test::TempPreferences _prefs;
    QTemporaryDir _tmp { QDir::tempPath() + "/flurbeam-state-XXXXXX" };
    std::unique_ptr<NamespacePeer> _alpha; // a receiver in namespace A on 53318
    QString _ipA, _ipB, _nsA;
};

void TestStateNamespaces::initTestCase()
{
    QVERIFY(_tmp.isValid());
    _ipA = qEnvironmentVariable("FLURBEAM_NETNS_IP_A");
    _ipB = qEnvironmentVariable("FLURBEAM_NETNS_IP_B");
    _nsA = qEnvironmentVariable("FLURBEAM_NETNS_A");
    QDir().mkpath(_tmp.filePath("alpha"));
    _alpha = std::make_unique<NamespacePeer>(
        _nsA, QStringList { "receive", "--dir", _tmp.filePath("alpha"), "--name", "Alpha" });
    QVERIFY(_alpha->waitFor("listening"));
    QDir().mkpath(_tmp.filePath("mine"));
    FileHandler::setDownloadsDirectoryOverride(_tmp.filePath("mine"));
}

void TestStateNamespaces::cleanup()
{
    NetworkInfoService::setPlatformForTesting({});
    FakeTimerSource::drain();
}

void TestStateNamespaces::displayName()
{
    flurbeam::test::TempPreferences prefs;
    DeviceProvider::Options o;
    o.computerName = [] { return QString(); }; // the lookup fails
    QString first;
    {
        DeviceProvider dp(o);
        QVERIFY(dp.displayNameLoaded());
        first = dp.displayName();
        QVERIFY2(
            QRegularExpression("^User ([0-9]|[1-9][0-9]|[1-9][0-9][0-9])$").match(first).hasMatch(), qPrintable(first));
        QVERIFY(first.mid(5).toInt() <= 998);
    }
    DeviceProvider again(o);
    QCOMPARE(again.displayName(), first); // saved, so the same name comes back
    awaitFuture(again.updateDisplayName("   "));
    QCOMPARE(again.displayName(), QString()); // stored as it is
    QCOMPARE(flurbeam::Preferences::open()->value("display_name").toString(), QString());
    {
        o.computerName = [] { return QStringLiteral("workstation"); };
        QCOMPARE(DeviceProvider(o).displayName(), QString("workstation")); // the next start fills it in
        o.computerName = [] { return QString(); };
    }
    awaitFuture(again.updateDisplayName("  Desk  "));
    QCOMPARE(again.displayName(), QString("Desk"));
    DeviceProvider third(o);
    QCOMPARE(third.displayName(), QString("Desk"));
    o.computerName = [] { return QStringLiteral("workstation"); };
    flurbeam::test::TempPreferences fresh;
    QCOMPARE(DeviceProvider(o).displayName(), QString("workstation"));
}

// Renamed while receiving: /api/v1/info answers the new name and the
// announcements carry it, without leaving receive mode.
void TestStateNamespaces::renamedReceiverAnnouncesItsNewName()
{
    DeviceProvider dp;
    awaitFuture(dp.updateDisplayName("Desk Before"));
    awaitFuture(dp.toggleAdvertising());
    QVERIFY(dp.isAdvertising());
    const int port = dp.serverPort();
    NamespacePeer watcher(_nsA, { "discover", "--id", "7e11a001" });
    const auto heard = [&](const QString& name) {
        return seen(watcher, "found",
            [&](const QJsonObject& l) { return l.value("device").toObject().value("name").toString() == name; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(heard("Desk Before"), 15000);
    awaitFuture(dp.updateDisplayName("Desk After"));
    QVERIFY(dp.isAdvertising());
    const auto info = awaitFuture(dp.nearbyService()->httpClient()->ping(_ipB, port), 5000);
    QVERIFY(info);
    QCOMPARE(info->name(), QString("Desk After"));
    QTRY_VERIFY_WITH_TIMEOUT(heard("Desk After"), 15000);
    awaitFuture(dp.toggleAdvertising());
    QTRY_VERIFY(!dp.isAdvertising());
}

void TestStateNamespaces::modeTable()
{
    DeviceProvider dp;
    QSignalSpy changed(&dp, &DeviceProvider::changed);
    NearbyService* n = dp.nearbyService();
    const auto modes = [&] { return QList<bool> { dp.isWarmDiscovering(), dp.isDiscovering(), dp.isAdvertising() }; };
    const QList<bool> idle { false, false, false }, warm { true, false, false }, active { false, true, false },
        receiving { false, false, true };

    awaitFuture(dp.initWarmDiscovery());
    QCOMPARE(modes(), warm);
    QVERIFY(n->isWarmDiscovery());
    QVERIFY(dp.hasLanIp());
    QCOMPARE(*dp.localIp(), _ipB);

    awaitFuture(dp.startActiveDiscovery());
    QCOMPARE(modes(), active);
    QVERIFY(n->isActiveDiscovery() && !n->isWarmDiscovery());
    // Active discovery finds the receiver in the other namespace.
    QTRY_VERIFY_WITH_TIMEOUT(dp.warmDiscoveredCount() >= 1, 15000);
    QCOMPARE(dp.nearbyDevices().first().name(), QString("Alpha"));
    // Already discovering: only a boost.
    awaitFuture(dp.startActiveDiscovery());
    QCOMPARE(modes(), active);

    awaitFuture(dp.toggleAdvertising());
    QCOMPARE(modes(), receiving);
    QVERIFY(n->isAdvertising());
    QVERIFY(n->httpServer()->port().has_value());
    QCOMPARE(dp.serverPort(), int(*n->httpServer()->port()));

    // Receiving -> active: the server stops, the map was emptied.
    awaitFuture(dp.startActiveDiscovery());
    QCOMPARE(modes(), active);
    QVERIFY(!n->httpServer()->port());

    awaitFuture(dp.toggleAdvertising());
    QCOMPARE(modes(), receiving);
    // Receiving -> off: idle at once, then warm again.
    awaitFuture(dp.toggleAdvertising());
    QTRY_COMPARE(modes(), warm);
    QVERIFY(!n->httpServer()->port());

    // stopAll from any mode: idle, then warm.
    awaitFuture(dp.startActiveDiscovery());
    awaitFuture(dp.stopAll());
    QTRY_COMPARE(modes(), warm);

    // Lifecycle: paused stops warm discovery, resumed brings it back.
    awaitFuture(dp.onAppLifecycleChanged(DeviceProvider::LifecycleState::paused));
    QCOMPARE(modes(), idle);
    QVERIFY(!n->isWarmDiscovery());
    awaitFuture(dp.onAppLifecycleChanged(DeviceProvider::LifecycleState::resumed));
    QCOMPARE(modes(), warm);
    QVERIFY(changed.count() > 5);
    awaitFuture(n->stopAll(false));
}

void TestStateNamespaces::noNetworkSetsTheErrorAndNoMode()
{
    DeviceProvider dp;
    NetworkInfoService::setPlatformForTesting([] { return QList<NetworkInterfaceInfo> {}; });
    awaitFuture(dp.toggleAdvertising());
    QVERIFY(!dp.isAdvertising() && !dp.isDiscovering() && !dp.isWarmDiscovering());
    QCOMPARE(*dp.errorMessage(), DeviceProvider::kNoNetworkError);
    awaitFuture(dp.startActiveDiscovery());
    QVERIFY(!dp.isDiscovering());
    QCOMPARE(*dp.errorMessage(), DeviceProvider::kNoNetworkError);
    // A warm start without a network does nothing and sets no new error.
    dp.clearError();
    awaitFuture(dp.initWarmDiscovery());
    QVERIFY(!dp.isWarmDiscovering() && !dp.errorMessage());
    // A receiver whose server cannot listen anywhere: no mode, the receiver error.
    NetworkInfoService::setPlatformForTesting({});
    DeviceProvider::Options unbindable;
    unbindable.nearby.serverBindAddress = QStringLiteral("10.99.99.99"); // not an address of this namespace
    DeviceProvider deaf(unbindable);
    awaitFuture(deaf.toggleAdvertising(), 10000);
    QVERIFY(!deaf.isAdvertising() && !deaf.hotspotInfo());
    QCOMPARE(*deaf.errorMessage(), DeviceProvider::kReceiverFailedError);
    QVERIFY(deaf.devices().isEmpty());
    awaitFuture(deaf.nearbyService()->stopAll(false));
    NetworkInfoService::setPlatformForTesting([] { return QList<NetworkInterfaceInfo> {}; });

    // A refresh that finds a network clears a set error.
    awaitFuture(dp.startActiveDiscovery());
    QVERIFY(dp.errorMessage());
    NetworkInfoService::setPlatformForTesting({});
    awaitFuture(dp.refreshNetworkStatus(true));
    QVERIFY(!dp.errorMessage());
}

void TestStateNamespaces::connectionsByQrTextAndTypedAddress()
{
    DeviceProvider dp;
    const auto alpha = *_alpha->waitFor("listening");
    const int port = alpha.value("port").toInt();

    // A typed address, with and without the port.
    QVERIFY(awaitFuture(dp.connectByIp(_ipA), 10000));
    QCOMPARE(dp.devices().size(), 1);
    const NearbyDevice found = dp.devices().begin().value();
    QCOMPARE(found.name(), QString("Alpha"));
    QCOMPARE(found.ip(), _ipA);
    QVERIFY(dp.nearbyService()->getDevice(found.id()));
    QVERIFY(awaitFuture(dp.connectByIp(_ipA + ":" + QString::number(port)), 10000));
    // Nobody there, a wrong port, malformed text: false, nothing added.
    for (const QString& bad : { QStringLiteral("10.77.0.9"), _ipA + ":53999", _ipA + ":0", _ipA + ":70000",
             QStringLiteral("alpha.local"), QStringLiteral("::1"), QString() })
        QVERIFY2(!awaitFuture(dp.connectByIp(bad), 10000), qPrintable(bad));
    QCOMPARE(dp.devices().size(), 1);

    // A pairing QR text.
    DeviceProvider fresh;
    const QString qr
        = PairingQrPayload::build({ _ipA }, QStringLiteral("x"), QStringLiteral("Alpha"), std::nullopt, _ipA, port);
    const auto device = awaitFuture(fresh.connectFromQr(qr), 10000);
    QVERIFY(device);
    QCOMPARE(device->name(), QString("Alpha"));
    QVERIFY(fresh.devices().contains(device->id()));
    QVERIFY(!awaitFuture(fresh.connectFromQr("not a code"), 10000));

    // A connection by id reports the device as connected.
    QVERIFY(awaitFuture(fresh.requestConnectionAndWait(device->id()), 10000));
    QCOMPARE(fresh.connectedDevice()->id(), device->id());
    QVERIFY(!awaitFuture(fresh.requestConnectionAndWait("nobody"), 10000));
}

void TestStateNamespaces::outgoingBatchWithPerFilePauseAndCancel()
{
    QTemporaryDir src;
    const QString big = makeFile(src, "big.bin", 192 << 20);
    const QString middle = makeFile(src, "middle.txt", 1000);
    const QString last = makeFile(src, "last.txt", 2000);
    DeviceProvider dp;
    TransferProvider tp;
    FlurbeamAppState::Options none;
    NearbyService* n = dp.nearbyService();
    // The root's wiring, without a window. The big file is paused from inside its
    // first progress report, so the pause lands while it is still on its way.
    QString bigId;
    bool pausedOnce = false;
    n->onProgress = [&](const QString& s, const QString& f, qint64 b, qint64 t, double v) {
        tp.updateTransferProgress(f, b, t, v, s);
        if (!pausedOnce && f == bigId && b > 0 && b < t) {
            pausedOnce = true;
            tp.togglePauseFile(f);
        }
    };
    n->onFileComplete
        = [&](const QString& s, const QString& f, const QString& p) { tp.markTransferCompleted(f, p, s); };
    n->onFileError = [&](const QString& s, const QString& f, const QString& m) { tp.markTransferFailed(f, m, s); };
    n->onFileCancelled = [&](const QString& s, const QString& f) { tp.markTransferCancelled(f, s); };
    n->onFilePauseChanged = [&](const QString& s, const QString& f, bool p) { tp.setTransferPaused(f, p, s); };

    const auto target = awaitFuture(dp.connectAndGetDevice(_ipA), 10000);
    QVERIFY(target);
    auto sent = tp.sendFiles(*target, { big, middle, last }, n);
    const QStringList ids = tp.currentBatchIds();
    bigId = ids.value(0);
    QCOMPARE(ids.size(), 3);
    // The middle file is cancelled before it starts.
    awaitFuture(tp.cancelFile(ids[1]));
    QCOMPARE(tp.findTransfer(ids[1])->status(), TransferStatus::cancelled);
    // Paused once it moved; then resumed.
    QTRY_VERIFY_WITH_TIMEOUT(pausedOnce, 15000);
    QCOMPARE(tp.findTransfer(ids[0])->status(), TransferStatus::paused);
    QCOMPARE(tp.findTransfer(ids[0])->speed(), 0.0);
    QVERIFY(n->pausedFileIds().contains(ids[0]));
    QVERIFY(!tp.isBatchPaused()); // the last file still waits, unpaused
    const qint64 at = tp.findTransfer(ids[0])->transferredBytes();
    tp.togglePauseFile(ids[0]);
    QVERIFY(!n->pausedFileIds().contains(ids[0]));
    awaitFuture(sent, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(tp.isBatchComplete(), 60000);
    QCOMPARE(tp.findTransfer(ids[0])->status(), TransferStatus::completed);
    QVERIFY(tp.findTransfer(ids[0])->transferredBytes() >= at);
    QCOMPARE(tp.findTransfer(ids[1])->status(), TransferStatus::cancelled);
    QCOMPARE(tp.findTransfer(ids[2])->status(), TransferStatus::completed);
    QCOMPARE(tp.completedBatchCount(), 2);
    QTRY_VERIFY(seen(*_alpha, "received", [&](const QJsonObject& l) { return l.value("fileId") == ids[2]; }));
    QVERIFY(!seen(*_alpha, "received", [&](const QJsonObject& l) { return l.value("fileId") == ids[1]; }));
}

void TestStateNamespaces::incomingBatchCancelledAsAWholeLeavesNoPartialFile()
{
    QTemporaryDir src;
    // Large enough that the sender's pause lands inside it (sparse: nothing to write here).
    const QString big = makeSparseFile(src.path(), QStringLiteral("incoming-big.bin"), qint64(1) << 30);
    QVERIFY(!big.isEmpty());
    const QString small = makeFile(src, "incoming-small.txt", 100);
    const QString mine = _tmp.filePath("mine");
    FlurbeamAppState::Options o;
    int shown = 0;
    o.showWindow = [&] { ++shown; };
    FlurbeamAppState state(o);
    state.setupSynchronization();
    DeviceProvider& dp = *state.deviceProvider();
    TransferProvider& tp = *state.transferProvider();
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(dp.isAdvertising());

    // The sender pauses its batch early in the big file and holds it there.
    NamespacePeer sender(
        _nsA, { "send", "--to", _ipB, "--name", "Sender", "--pause-at", "1", "--pause-ms", "60000", big, small });
    QTRY_VERIFY_WITH_TIMEOUT(tp.isIncomingBatch() && tp.currentBatchIds().size() == 2, 15000);
    QCOMPARE(shown, 1);
    QCOMPARE(*tp.peerName(), QString("Sender"));
    QTRY_VERIFY_WITH_TIMEOUT(seen(sender, "paused"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!filesBelow(mine).isEmpty(), 15000); // the partial file exists
    QVERIFY(dp.hasRunningIncomingBatch());

    // Leaving receive mode is refused while the batch runs; nothing changes.
    for (auto leave :
        { &DeviceProvider::toggleAdvertising, &DeviceProvider::stopAll, &DeviceProvider::startActiveDiscovery }) {
        dp.clearError();
        awaitFuture((dp.*leave)(), 10000);
        QVERIFY(dp.isAdvertising());
        QCOMPARE(*dp.errorMessage(), DeviceProvider::kIncomingBatchRunningError);
        QVERIFY(dp.nearbyService()->httpServer()->port());
    }

    // Cancel all: every file cancelled here and at the server, no partial file left.
    awaitFuture(tp.cancelAll());
    for (const QString& id : tp.currentBatchIds())
        QCOMPARE(tp.findTransfer(id)->status(), TransferStatus::cancelled);
    QVERIFY(tp.isBatchComplete());
    QVERIFY(!dp.hasRunningIncomingBatch());
    QTRY_VERIFY2_WITH_TIMEOUT(filesBelow(mine).isEmpty(), qPrintable(filesBelow(mine).join(", ")), 10000);
    dp.clearError();
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(!dp.isAdvertising());
    sender.stop();

    // Exit from the tray ends everything at once: the running upload is cut off
    // and its partial file deleted, receive mode or not.
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(dp.isAdvertising());
    NamespacePeer second(
        _nsA, { "send", "--to", _ipB, "--name", "Sender", "--pause-at", "1", "--pause-ms", "60000", big });
    QTRY_VERIFY_WITH_TIMEOUT(seen(second, "paused"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!filesBelow(mine).isEmpty(), 15000);
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    QVERIFY(!dp.nearbyService()->httpServer()->port());
    QTRY_VERIFY_WITH_TIMEOUT(filesBelow(mine).isEmpty(), 10000);
    second.stop();
    awaitFuture(dp.nearbyService()->stopAll(false));
}

// A sender killed in the middle of its batch: a minute after its upload
// broke, the batch is over here too, so receive mode may be left without
// the question about files still arriving.
void TestStateNamespaces::incomingBatchOfAKilledSenderEnds()
{
    QTemporaryDir src;
    const QString big = makeSparseFile(src.path(), QStringLiteral("killed-big.bin"), qint64(1) << 30);
    QVERIFY(!big.isEmpty());
    const QString small = makeFile(src, "killed-small.txt", 100);
    FlurbeamAppState::Options o;
    o.showWindow = [] {};
    FlurbeamAppState state(o);
    state.setupSynchronization();
    DeviceProvider& dp = *state.deviceProvider();
    TransferProvider& tp = *state.transferProvider();
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(dp.isAdvertising());
    NamespacePeer sender(
        _nsA, { "send", "--to", _ipB, "--name", "Killed", "--pause-at", "1", "--pause-ms", "600000", big, small });
    QTRY_VERIFY_WITH_TIMEOUT(tp.isIncomingBatch() && tp.currentBatchIds().size() == 2, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(seen(sender, "paused"), 15000);
    QVERIFY(tp.hasActiveBatch());
    QVERIFY(dp.hasRunningIncomingBatch());
    ::kill(pid_t(sender.pid()), SIGKILL);

    QTRY_VERIFY_WITH_TIMEOUT(!tp.hasActiveBatch(), 90000);
    QVERIFY(!dp.hasRunningIncomingBatch());
    const QStringList ids = tp.currentBatchIds();
    QCOMPARE(tp.findTransfer(ids[0])->status(), TransferStatus::failed);
    QCOMPARE(tp.findTransfer(ids[1])->status(), TransferStatus::failed);
    QCOMPARE(tp.findTransfer(ids[1])->errorMessage().value_or(QString()), QString("The sender stopped sending"));
    QVERIFY(filesBelow(_tmp.filePath("mine")).isEmpty());
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(!dp.isAdvertising());
    QVERIFY(!dp.errorMessage());
}

// A send to Alpha, held paused once it moved, while a third device's batch
// arrives over it and is cancelled on screen: the send goes on, whole.
void TestStateNamespaces::cancellingAnIncomingBatchLeavesTheSendRunning()
{
    QTemporaryDir src;
    // Sparse: large enough to be reported on its way, nothing to write here.
    const QString outgoing = makeSparseFile(src.path(), QStringLiteral("to-alpha.bin"), qint64(256) << 20);
    QVERIFY(!outgoing.isEmpty());
    // Large enough that the third device's pause lands inside it.
    const QString incoming = makeSparseFile(src.path(), QStringLiteral("from-third.bin"), qint64(1) << 30);
    QVERIFY(!incoming.isEmpty());
    FlurbeamAppState::Options o;
    o.showWindow = [] {};
    FlurbeamAppState state(o);
    state.setupSynchronization();
    DeviceProvider& dp = *state.deviceProvider();
    TransferProvider& tp = *state.transferProvider();
    NearbyService* n = dp.nearbyService();
    const auto alpha = awaitFuture(dp.connectAndGetDevice(_ipA), 10000);
    QVERIFY(alpha);
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(dp.isAdvertising());

    QString sendId;
    bool held = false;
    n->onProgress = [&, report = n->onProgress](const QString& s, const QString& f, qint64 b, qint64 t, double v) {
        report(s, f, b, t, v);
        if (!held && f == sendId && b > 0 && b < t) {
            held = true;
            n->setBatchPaused(true);
        }
    };
    tp.setTransferScreenVisible(true);
    auto sent = tp.sendFiles(*alpha, { outgoing }, n);
    sendId = tp.currentBatchIds().value(0);
    QTRY_VERIFY_WITH_TIMEOUT(held, 15000);

    NamespacePeer third(
        _nsA, { "send", "--to", _ipB, "--name", "Third", "--pause-at", "1", "--pause-ms", "60000", incoming });
    QTRY_VERIFY_WITH_TIMEOUT(tp.isIncomingBatch() && *tp.peerName() == "Third", 15000);
    QTRY_VERIFY_WITH_TIMEOUT(seen(third, "paused"), 15000);
    awaitFuture(tp.cancelAll());
    for (const QString& id : tp.currentBatchIds())
        QCOMPARE(tp.findTransfer(id)->status(), TransferStatus::cancelled);

    n->setBatchPaused(false);
    QVERIFY(awaitFuture(sent, 60000));
    QCOMPARE(tp.findTransfer(sendId)->status(), TransferStatus::completed);
    const auto stored = _alpha->waitFor(
        "received", 15000, [&](const QJsonObject& l) { return l.value("fileId").toString() == sendId; });
    QVERIFY(stored);
    QCOMPARE(sha256Of(stored->value("path").toString()), sha256Of(outgoing));
    third.stop();
    awaitFuture(dp.toggleAdvertising(), 10000);
    awaitFuture(n->stopAll(false));
}

void TestStateNamespaces::airGrabStagedRefusedAndClaimed()
{
    QTemporaryDir src;
    const QString photo = makeFile(src, "photo.png", 5000);
    FakeTimerSource clock;
    DeviceProvider::Options o;
    o.timers = &clock;
    o.nearby.timers = TimerSource::system(); // discovery and pings keep real time
    FlurbeamAppState::Options so;
    so.device = o;
    so.showWindow = [] {};
    FlurbeamAppState state(so);
    state.setupSynchronization();
    DeviceProvider& dp = *state.deviceProvider();
    TransferProvider& tp = *state.transferProvider();
    // Log lines are read in short spans: a capture also takes the test's own output.
    const auto waitForLog = [](const QString& prefix, const std::function<void()>& during = {}) {
        LogCapture log;
        if (during)
            during();
        return QTest::qWaitFor([&] { return !log.matching(prefix).isEmpty(); }, 15000);
    };

    // Nobody paired: nothing is staged, the home screen gets the hint.
    QVERIFY(!awaitFuture(dp.stageAirGrab(1, "photo.png", 5000)));
    QVERIFY(!dp.outgoingAirToken());
    QCOMPARE(dp.airGrabNotice(), DeviceProvider::kPairFirstNotice);
    dp.clearAirGrabNotice();

    // A stranger in namespace A, known on the LAN under its real address, not paired.
    QDir().mkpath(_tmp.filePath("paired"));
    QDir().mkpath(_tmp.filePath("unpaired"));
    NamespacePeer unpaired(_nsA, { "claim", "--dir", _tmp.filePath("unpaired"), "--name", "Stranger" });
    const auto u = unpaired.waitFor("ready");
    QVERIFY(u);
    const QJsonObject ud = u->value("device").toObject();
    QVERIFY(awaitFuture(dp.connectByIp(_ipA + ":" + QString::number(ud.value("port").toInt())), 10000));
    awaitFuture(dp.pairDevice(NearbyDevice("someone-else", "Tablet", "", 53318)));

    std::optional<NearbyDevice> claimer;
    QString claimedToken;
    dp.onAirGrabClaimed = [&](const NearbyDevice& c, const QString& t) {
        claimer = c;
        claimedToken = t;
    };
    std::optional<QString> token;
    QVERIFY(waitForLog("[DeviceProvider] Ignored air claim for ",
        [&] { token = awaitFuture(dp.stageAirGrab(1, "photo.png", 5000), 10000); }));
    QVERIFY(token);
    QCOMPARE(token->size(), 12);
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{3}$").match(*token).hasMatch());
    QCOMPARE(dp.outgoingAirSession()->expiresAt(), clock.now().addMSecs(30000));
    QTRY_VERIFY_WITH_TIMEOUT(seen(unpaired, "claim"), 10000);
    QVERIFY(!claimer);
    QCOMPARE(*dp.outgoingAirToken(), *token); // still staged
    // The stranger's claim changed no registry entry.
    QCOMPARE(dp.nearbyService()->getDevice(ud.value("id").toString())->port(), ud.value("port").toInt());

    // A paired friend claims the next announcement (at 2 s) and is honoured.
    NamespacePeer paired(_nsA, { "claim", "--dir", _tmp.filePath("paired"), "--name", "Friend" });
    const auto p = paired.waitFor("ready");
    QVERIFY(p);
    const QJsonObject pd = p->value("device").toObject();
    QVERIFY(awaitFuture(dp.connectByIp(_ipA + ":" + QString::number(pd.value("port").toInt())), 10000));
    awaitFuture(dp.pairDevice(dp.devices().value(pd.value("id").toString())));
    QVERIFY(dp.hasPairedNearbyDevice());
    clock.advance(2000);
    QTRY_VERIFY_WITH_TIMEOUT(claimer.has_value(), 15000);
    QCOMPARE(claimer->id(), pd.value("id").toString());
    QCOMPARE(claimer->ip(), _ipA);
    QCOMPARE(claimedToken, *token);
    QVERIFY(!dp.outgoingAirToken()); // claimed: the offer is gone, no timer left for it
    QCOMPARE(clock.activeCount(), 0);

    // The home screen sends the files to the claimer, which takes them.
    awaitFuture(tp.sendFiles(*claimer, { photo }, dp.nearbyService()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(seen(paired, "received"), 15000);
    QCOMPARE(tp.findTransfer(tp.currentBatchIds().first())->status(), TransferStatus::completed);

    // A claim with the paired id from another address is ignored. Alpha, known
    // by its address from here on, hears of every announcement by one POST.
    const int alphaPort = _alpha->waitFor("listening")->value("port").toInt();
    QVERIFY(awaitFuture(dp.connectByIp(_ipA + ":" + QString::number(alphaPort)), 10000));
    const auto again = awaitFuture(dp.stageAirGrab(2, "b.png", 10), 10000);
    QVERIFY(again);
    claimer.reset();
    const NearbyDevice spoof(pd.value("id").toString(), "Friend", "10.77.0.99", 53318);
    dp.nearbyService()->onAirClaimReceived(*again, spoof);
    QVERIFY(!claimer);
    QCOMPARE(*dp.outgoingAirToken(), *again);
    QCOMPARE(dp.nearbyService()->getDevice(spoof.id())->ip(), _ipA);
    // A claim for another token is ignored too.
    dp.nearbyService()->onAirClaimReceived("other-token", *dp.nearbyService()->getDevice(spoof.id()));
    QVERIFY(!claimer);

    // Nobody claims: announced at 0, 0.22 s and every 2 s, withdrawn at 30 s.
    // Announcements are counted by their one POST each: the datagrams of one
    // announcement arrive spread out and several at a time.
    const auto announcementsOf = [&](const QString& t) {
        int count = 0;
        for (const QJsonObject& l : _alpha->all("offer"))
            count += l.value("token").toString() == t && l.value("via").toString() == "http";
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(announcementsOf(*again), 1, 10000);
    clock.advance(219);
    QCOMPARE(announcementsOf(*again), 1);
    clock.advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(announcementsOf(*again), 2, 10000);
    clock.advance(1780); // t = 2 s
    QTRY_COMPARE_WITH_TIMEOUT(announcementsOf(*again), 3, 10000);
    clock.advance(27999);
    QCOMPARE(*dp.outgoingAirToken(), *again);
    QVERIFY(waitForLog("[DeviceProvider] Air grab " + *again + " expired unclaimed", [&] {
        clock.advance(1); // t = 30 s
    }));
    QVERIFY(!dp.outgoingAirToken());
    QCOMPARE(clock.activeCount(), 0);

    // Staging twice: the first offer is withdrawn before the second exists.
    const auto one = awaitFuture(dp.stageAirGrab(1, "1.png", 1), 10000);
    const auto two = awaitFuture(dp.stageAirGrab(1, "2.png", 1), 10000);
    QVERIFY(one && two && *one != *two);
    QCOMPARE(*dp.outgoingAirToken(), *two);
    awaitFuture(dp.cancelAirGrab());
    QVERIFY(!dp.outgoingAirToken());
    QCOMPARE(clock.activeCount(), 0);
    awaitFuture(dp.nearbyService()->stopAll(false));
}

void TestStateNamespaces::incomingOfferHeldUntilExpiryAndClaimed()
{
    QTemporaryDir src;
    const QString grabbed = makeFile(src, "grabbed.png", 3000);
    FakeTimerSource clock;
    FlurbeamAppState::Options so;
    so.device.timers = &clock;
    so.device.nearby.timers = TimerSource::system();
    so.showWindow = [] {};
    FlurbeamAppState state(so);
    state.setupSynchronization();
    DeviceProvider& dp = *state.deviceProvider();
    TransferProvider& tp = *state.transferProvider();
    QSignalSpy changed(&dp, &DeviceProvider::changed);

    // An offer that expires in 1 s is held for 100 ms more.
    const NearbyDevice sender("s1", "Phone", "10.77.0.50", 53318);
    const AirGrabSession offer("abcdef12-345", sender, 1, "x.png", 10, clock.now().addMSecs(1000));
    dp.nearbyService()->onAirGrabReceived(offer);
    QVERIFY(dp.activeIncomingAirSession());
    const int afterFirst = changed.count();
    dp.nearbyService()->onAirGrabReceived(offer); // the same offer again: timer re-armed, no notification
    QCOMPARE(changed.count(), afterFirst);
    clock.advance(1001);
    QVERIFY(!dp.activeIncomingAirSession());
    QVERIFY(dp.incomingAirSession());
    clock.advance(99);
    QVERIFY(!dp.incomingAirSession());
    // A withdrawn offer goes at once.
    dp.nearbyService()->onAirGrabReceived(offer.copyWith(sender, clock.now().addMSecs(5000)));
    dp.nearbyService()->onAirCancelReceived("abcdef12-345", "10.77.0.50");
    QVERIFY(!dp.incomingAirSession());
    QVERIFY(!awaitFuture(dp.claimIncomingAirSession()));

    // A real offer from a grabbing peer: claimed here, its file arrives.
    awaitFuture(dp.nearbyService()->ensureAirDeviceReady(dp.displayName()));
    NamespacePeer grabber(_nsA, { "grab", "--name", "Grabber", grabbed });
    QTRY_VERIFY_WITH_TIMEOUT(dp.activeIncomingAirSession(), 15000);
    QCOMPARE(dp.activeIncomingAirSession()->sender().name(), QString("Grabber"));
    QVERIFY(awaitFuture(dp.claimIncomingAirSession(), 10000));
    QVERIFY(!dp.incomingAirSession());
    clock.advance(180); // the claim is sent once more
    QTRY_VERIFY_WITH_TIMEOUT(seen(grabber, "claimed"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(tp.isBatchComplete(), 15000);
    const FileTransfer got = tp.findTransfer(tp.currentBatchIds().first()).value();
    QCOMPARE(got.status(), TransferStatus::completed);
    QVERIFY(got.isIncoming());
    QVERIFY(QFile::exists(*got.savedPath()));
    awaitFuture(dp.nearbyService()->stopAll(false));
}

void TestStateNamespaces::incomingOfferIsHeldAMinuteAtMost_data()
{
    QTest::addColumn<qint64>("expiresInMs");
    QTest::addColumn<int>("heldMs");
    const int most = DeviceProvider::kMaxIncomingAirHoldMs + DeviceProvider::kIncomingAirGraceMs;
    QTest::newRow("5 s") << qint64(5000) << 5100;
    QTest::newRow("30 days: past the int range") << qint64(30) * 24 * 3600 * 1000 << most;
    QTest::newRow("100 days: wraps to 14 hours") << qint64(100) * 24 * 3600 * 1000 << most;
}

void TestStateNamespaces::incomingOfferIsHeldAMinuteAtMost()
{
    QFETCH(qint64, expiresInMs);
    QFETCH(int, heldMs);
    FakeTimerSource clock;
    DeviceProvider::Options o;
    o.timers = &clock;
    o.nearby.timers = TimerSource::system(); // discovery keeps real time
    DeviceProvider dp(o);
    const NearbyDevice sender("s1", "Phone", "10.77.0.50", 53318);
    dp.nearbyService()->onAirGrabReceived(
        AirGrabSession("abcdef12-345", sender, 1, "x.png", 10, clock.now().addMSecs(expiresInMs)));
    clock.advance(heldMs - 1);
    QVERIFY(dp.incomingAirSession());
    clock.advance(1);
    QVERIFY(!dp.incomingAirSession());
}

// A listener of the device state stages again as the first grab appears: the
// first is superseded before it is ever announced, so Alpha never hears of
// it (it would keep it after its withdrawal otherwise).
void TestStateNamespaces::stageFromAChangeHandlerLeavesNoStaleOffer()
{
    flurbeam::test::TempPreferences prefs;
    FakeTimerSource clock;
    DeviceProvider::Options o;
    o.timers = &clock;
    o.nearby.timers = TimerSource::system(); // discovery keeps real time
    DeviceProvider dp(o);
    const int alphaPort = _alpha->waitFor("listening")->value("port").toInt();
    QVERIFY(awaitFuture(dp.connectByIp(_ipA + ":" + QString::number(alphaPort)), 10000));
    awaitFuture(dp.pairDevice(NearbyDevice("someone-else", "Tablet", "", 53318)));

    QString first;
    std::optional<QFuture<std::optional<QString>>> second;
    connect(&dp, &DeviceProvider::changed, this, [&] {
        if (first.isEmpty() && dp.outgoingAirToken()) {
            first = *dp.outgoingAirToken();
            second = dp.stageAirGrab(1, "second.png", 1);
        }
    });
    const auto one = awaitFuture(dp.stageAirGrab(1, "first.png", 1), 10000);
    QVERIFY(second);
    const auto two = awaitFuture(*second, 10000);
    QVERIFY(!first.isEmpty() && two && *two != first);
    QVERIFY(!one);
    QCOMPARE(*dp.outgoingAirToken(), *two);
    const auto offered = [&](const QString& t) {
        return seen(*_alpha, "offer", [&](const QJsonObject& l) { return l.value("token").toString() == t; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(offered(*two), 10000);
    QTest::qWait(300); // the first would have come with the second
    QVERIFY(!offered(first));
    awaitFuture(dp.cancelAirGrab());
    QCOMPARE(clock.activeCount(), 0);
    awaitFuture(dp.nearbyService()->stopAll(false));
}

void TestStateNamespaces::disposedProviderStartsNoAirTimer_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("staging a grab") << "stage";
    QTest::newRow("a peer's offer") << "offer";
}

void TestStateNamespaces::disposedProviderStartsNoAirTimer()
{
    QFETCH(QString, call);
    flurbeam::test::TempPreferences prefs;
    FakeTimerSource clock;
    DeviceProvider::Options o;
    o.timers = &clock;
    o.nearby.timers = TimerSource::system(); // discovery keeps real time
    DeviceProvider dp(o);
    awaitFuture(dp.pairDevice(NearbyDevice("someone-else", "Tablet", "", 53318)));
    dp.dispose();
    if (call == "stage") {
        QVERIFY(!awaitFuture(dp.stageAirGrab(1, "photo.png", 5000), 10000));
    } else {
        dp.nearbyService()->onAirGrabReceived(AirGrabSession(
            "abcdef12-345", NearbyDevice("s1", "Phone", "10.77.0.50", 53318), 1, "x.png", 10, clock.now().addSecs(5)));
    }
    QCOMPARE(clock.activeCount(), 0);
    QVERIFY(!dp.outgoingAirToken() && !dp.incomingAirSession());
    awaitFuture(dp.nearbyService()->stopAll(false));
}

void TestStateNamespaces::rootShowsTheTransferScreenForAPeersBatch()
{
    QTemporaryDir src;
    const QString a = makeFile(src, "one.txt", 1000);
    const QString b = makeFile(src, "two.txt", 2000);
    FlurbeamAppState::Options o;
    int shown = 0;
    o.showWindow = [&] { ++shown; };
    FlurbeamAppState state(o);
    FlurbeamAppState::setInstance(&state);
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1000, 680);
    QQmlComponent component(&engine);
    component.setData("import Flurbeam.App\nFlurbeamApp {}\n", QUrl("qrc:/test/root.qml"));
    std::unique_ptr<QQuickItem> app(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
    QVERIFY(app);
    app->setParentItem(window.contentItem());
    component.completeCreate();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(state.routeHistory(), QStringList { "/splash" });

    DeviceProvider& dp = *state.deviceProvider();
    awaitFuture(dp.toggleAdvertising(), 10000);
    QVERIFY(dp.isAdvertising());
    NamespacePeer sender(_nsA, { "send", "--to", _ipB, "--name", "Laptop", a, b });
    QTRY_VERIFY_WITH_TIMEOUT(state.transferProvider()->isBatchComplete(), 20000);
    QCOMPARE(shown, 1);
    QTRY_COMPARE(state.routeHistory(), (QStringList { "/splash", "/transfer" }));
    QCOMPARE(state.transferProvider()->completedBatchCount(), 2);
    QObject* navigator = app->findChild<QObject*>("navigator");
    QTRY_VERIFY(!navigator->property("busy").toBool());
    QCOMPARE(navigator->property("depth").toInt(), 2);
    const QString shots = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(shots);
    QVERIFY(window.grabWindow().save(shots + "/root_transfer_route.png"));
    QCOMPARE(sender.finish(), 0);
    app.reset();
    FlurbeamAppState::setInstance(nullptr);
    awaitFuture(dp.nearbyService()->stopAll(false));
}

int main(int argc, char** argv)
{
    reexecInNamespacePairIfOutside(netnsScript(), argc, argv);
    // The code under test runs in this process: into namespace B with it,
    // before any socket or thread exists.
    if (!enterNamespaceB())
        return 1;
    QGuiApplication app(argc, argv);
    TestStateNamespaces test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_state_namespaces.moc"
