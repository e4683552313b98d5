#pragma once

#include "models/air_grab_session.h"
#include "models/direct_hotspot_info.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/nearby/air_grab_relay.h"
#include "services/nearby/nearby_registry.h"
#include "services/nearby/nearby_transfer_queue.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

class BinaryMessenger;
class DirectP2pService;
class DiscoveryService;
class HttpTransferClient;
class HttpTransferServer;
class ScheduledTimer;
class TimerSource;

// The one object through which the application reaches the network: it owns
// discovery, the direct-link service and the peer HTTP server and client,
// keeps the merged registry of nearby devices (NearbyRegistry), switches
// between warm, active and receiver operation, and wires the outgoing queue
// (NearbyTransferQueue) and the air-grab relay (AirGrabRelay) to them. Everything runs on the event loop; operations
// answer through futures and never throw to their callers, except an error
// thrown by a slot during a batch, which reaches sendFilesStream's caller.
class NearbyService : public QObject {
public:
    struct Options {
        BinaryMessenger* messenger = nullptr; // the direct-link channel's end; none: no runner
        TimerSource* timers = nullptr; // none: the system clock
        // Where the server listens (tests use 127.0.0.1 and ephemeral ports).
        std::optional<quint16> serverPort;
        QString serverBindAddress;
    };

    explicit NearbyService(QObject* parent = nullptr);
    explicit NearbyService(Options options, QObject* parent = nullptr);
    ~NearbyService() override;

    // Owned services.
    DiscoveryService* discovery() const { return _discovery; }
    DirectP2pService* directP2pService() const { return _directP2pService; }
    HttpTransferServer* httpServer() const { return _httpServer; }
    HttpTransferClient* httpClient() const { return _httpClient; }

    NearbyRegistry& devices() { return _devices; }
    const NearbyRegistry& devices() const { return _devices; }
    const std::optional<NearbyDevice>& localDevice() const { return _localDevice; }
    // Replaces this device's record as discovery and advertising see it next
    // (tests move it to another address).
    void setLocalDevice(const NearbyDevice& device) { _localDevice = device; }
    const QString& localId() const { return _localId; }
    bool isAdvertising() const { return _isAdvertising; }
    // Takes receive mode's rules for incoming batches without starting
    // discovery or the server (tests).
    void setReceiveModeFlag(bool on) { _isAdvertising = on; }
    bool isActiveDiscovery() const { return _isActiveDiscovery; }
    bool isWarmDiscovery() const { return _isWarmDiscovery; }

    // Callback slots, filled once by their owner; empty means nobody listens.
    // The file slots carry the session id with the file id, so that entries of
    // two batches whose file ids happen to match never touch each other.
    std::function<void(const NearbyDevice&)> onDeviceFound;
    std::function<void(const QString& id)> onDeviceLost;
    std::function<void(const QString& id, const QString& name)> onConnectionInitiated;
    std::function<void(const QString& id, bool success)> onConnectionResult;
    std::function<void(const std::optional<DirectHotspotInfo>&)> onHotspotReady;
    std::function<void(bool enabled)> onWifiEnabledChanged;
    std::function<void(const AirGrabSession&)> onAirGrabReceived;
    // sourceAddress: where the withdrawal really came from (datagram source or HTTP peer).
    std::function<void(const QString& token, const QString& sourceAddress)> onAirCancelReceived;
    std::function<void(const QString& token, const NearbyDevice& claimer)> onAirClaimReceived;
    std::function<void(const NearbyDevice&, const QString& token)> onDirectAirToken;
    std::function<std::optional<AirGrabSession>()> activeAirSessionProvider;
    std::function<void(const QString& sessionId, const NearbyDevice& sender, const FileTransfer&)> onIncomingFile;
    std::function<void(const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>&)>
        onIncomingSession;
    std::function<void(const QString& sessionId, const QString& fileId, qint64 bytes, qint64 total, double speed)>
        onProgress;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& path)> onFileComplete;
    std::function<void(const QString& sessionId, const QString& fileId, const QString& message)> onFileError;
    std::function<void(const QString& sessionId, const QString& fileId)> onFileCancelled;
    // Many files of one batch ended at once (a session cancelled, dropped or
    // given up; an outgoing batch refused or cut short); when empty, the
    // per-file slot is raised for each.
    std::function<void(const QString& sessionId, const QStringList& fileIds)> onFilesCancelled;
    std::function<void(const QString& sessionId, const QStringList& fileIds, const QString& message)> onFilesFailed;
    // Files of an outgoing batch that the receiver cancelled, with the text
    // that says so; when empty, raised as cancelled files.
    std::function<void(const QString& sessionId, const QStringList& fileIds, const QString& reason)>
        onFilesCancelledByReceiver;
    std::function<void(const QString& sessionId, const QString& fileId, bool paused)> onFilePauseChanged;
    std::function<void(const QJsonObject&)> onPortalEvent;
    // An incoming batch this side refused by itself, with the reason to show.
    std::function<void(const NearbyDevice& sender, const QString& reason)> onIncomingRefused;

    // This device, afresh: the first LAN address (or 0.0.0.0) and port 53318.
    NearbyDevice ensureLocalDevice(const QString& name);
    // The user renamed this device: what it answers and announces says the
    // new name from now on, and a receiver announces it at once.
    void renameLocalDevice(const QString& name);

    // Modes.
    QFuture<bool> startWarmDiscovery(QString name);
    QFuture<bool> promoteToActiveDiscovery(QString name);
    QFuture<void> boostWarmDiscovery();
    QFuture<void> pauseWarmDiscovery();
    QFuture<bool> startAdvertising(QString name);
    QFuture<void> refreshAdvertisingNetwork(QString name);
    QFuture<void> stopAll(bool disconnectDirect);
    // The program is ending: discovery says goodbye and the server stops (the
    // partial files of cut-off uploads deleted), at once. The radio links are
    // the runner's to stop.
    void shutdown();

    // Connection set-up and air-grab relay.
    std::optional<NearbyDevice> getDevice(const QString& id) const;
    // The addresses a device is known under: those of its record and the
    // source of its last announcement.
    QSet<QString> addressesOf(const QString& id) const;
    QFuture<bool> requestConnection(QString id);
    QFuture<NearbyDevice> ensureAirDeviceReady(QString name);
    QFuture<std::optional<NearbyDevice>> connectToAirSenderHotspot();
    // Asked before the computer joins the hotspot a scanned code names (its
    // network name); true joins, false (or a cancelled answer) skips the join.
    using JoinApproval = std::function<QFuture<bool>(const QString& networkName)>;
    // Without an approval the code's hotspot is joined when its LAN addresses
    // do not answer.
    QFuture<std::optional<NearbyDevice>> connectFromQrData(QString text, JoinApproval approveJoin = {});
    void addManualDevice(const NearbyDevice& device);
    QFuture<void> broadcastAirGrab(AirGrabSession offer);
    QFuture<void> pushAirGrabToDevice(AirGrabSession offer, NearbyDevice device);
    QFuture<void> broadcastAirCancel(QString token);
    QFuture<void> sendAirClaim(AirGrabSession offer);

    // The outgoing queue (NearbyTransferQueue): one batch at a time.
    QFuture<bool> sendFilesStream(QStringList files, NearbyDevice target, QList<FileTransfer> transfers);
    QFuture<void> cancelActiveBatch();
    void setBatchPaused(bool paused);
    QFuture<void> cancelFileTransfer(QString fileId);
    void setFilePaused(const QString& fileId, bool paused);
    const NearbyTransferQueue& outgoing() const { return *_outgoing; }
    // Queue state; empty between batches.
    const std::optional<QString>& activeSessionId() const;
    bool batchPaused() const;
    const QSet<QString>& pausedFileIds() const;

    // Folds a find into the registry and reports what changed.
    void mergeDiscoveredDevice(const NearbyDevice& device);
    static QString hexPrefix12(const QString& id) { return NearbyRegistry::hexPrefix12(id); }

    // The air-grab offer this device claimed and whose files it now expects.
    using ClaimedHandover = AirGrabRelay::ClaimedHandover;
    const std::optional<ClaimedHandover>& claimedHandover() const { return _airGrab->claimedHandover(); }

private:
    void _setupDiscoveryCallbacks();
    void _setupDirectP2pCallbacks();
    void _setupServerCallbacks();
    // Routing first, then the direct-link scan; stale direct entries are swept while it runs.
    QFuture<void> _startDirectScan(bool passive);
    void _ensureP2pCleanupTimer();
    void _cancelP2pCleanupTimer();
    QFuture<void> _p2pCleanupTick();
    QFuture<void> _onLanDeviceLost(QString id);
    void _reportConnected(const QString& id, const NearbyDevice& entry);
    void _raiseChange(const NearbyRegistry::Change& change);
    void _raiseFilesCancelled(const QString& sessionId, const QStringList& fileIds);
    void _raiseFilesFailed(const QString& sessionId, const QStringList& fileIds, const QString& message);
    bool _acceptsTransferFrom(const NearbyDevice& sender, const QString& remoteAddress);
    QFuture<void> _stopDiscoveryOnly();

    Options _options;
    TimerSource* _timers = nullptr;
    DiscoveryService* _discovery = nullptr;
    DirectP2pService* _directP2pService = nullptr;
    HttpTransferServer* _httpServer = nullptr;
    HttpTransferClient* _httpClient = nullptr;
    NearbyRegistry _devices;
    std::optional<NearbyDevice> _localDevice;
    QString _localId;
    bool _isAdvertising = false;
    bool _isActiveDiscovery = false;
    bool _isWarmDiscovery = false;
    NearbyTransferQueue* _outgoing = nullptr;
    std::unique_ptr<AirGrabRelay> _airGrab;
    std::unique_ptr<ScheduledTimer> _p2pCleanupTimer;
    bool _p2pCleanupInProgress = false;
};

} // namespace flurbeam
