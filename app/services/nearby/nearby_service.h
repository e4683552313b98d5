#pragma once

#include "models/air_grab_session.h"
#include "models/direct_hotspot_info.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/nearby/nearby_registry.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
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
class HttpCancelToken;
class HttpTransferClient;
class HttpTransferServer;
class ScheduledTimer;
class TimerSource;

// The one object through which the application reaches the network: it owns
// discovery, the direct-link service and the peer HTTP server and client,
// keeps the merged registry of nearby devices, switches between warm, active
// and receiver operation, sends one batch of files at a time and relays
// air-grab offers and claims. Everything runs on the event loop; operations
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
    DiscoveryService* discovery = nullptr;
    DirectP2pService* directP2pService = nullptr;
    HttpTransferServer* httpServer = nullptr;
    HttpTransferClient* httpClient = nullptr;

    NearbyRegistry devices;
    std::optional<NearbyDevice> localDevice;
    QString localId;
    bool isAdvertising = false;
    bool isActiveDiscovery = false;
    bool isWarmDiscovery = false;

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
    std::function<void(const QString& sessionId, const QString& fileId, bool paused)> onFilePauseChanged;
    std::function<void(const QJsonObject&)> onPortalEvent;

    // This device, afresh: the first LAN address (or 0.0.0.0) and port 53318.
    NearbyDevice _ensureLocalDevice(const QString& name);

    // Modes.
    QFuture<bool> startWarmDiscovery(QString name);
    QFuture<bool> promoteToActiveDiscovery(QString name);
    QFuture<void> boostWarmDiscovery();
    QFuture<void> pauseWarmDiscovery();
    QFuture<void> _stopDiscoveryOnly();
    QFuture<bool> startAdvertising(QString name);
    QFuture<void> refreshAdvertisingNetwork(QString name);
    QFuture<void> stopAll(bool disconnectDirect);

    // Connection set-up and air-grab relay.
    std::optional<NearbyDevice> getDevice(const QString& id) const;
    QFuture<bool> requestConnection(QString id);
    QFuture<NearbyDevice> ensureAirDeviceReady(QString name);
    QFuture<std::optional<NearbyDevice>> connectToAirSenderHotspot();
    QFuture<std::optional<NearbyDevice>> connectFromQrData(QString text);
    void addManualDevice(const NearbyDevice& device);
    QFuture<void> broadcastAirGrab(AirGrabSession offer);
    QFuture<void> pushAirGrabToDevice(AirGrabSession offer, NearbyDevice device);
    QFuture<void> broadcastAirCancel(QString token);
    QFuture<void> sendAirClaim(AirGrabSession offer);

    // The outgoing queue: one batch at a time.
    QFuture<bool> sendFilesStream(QStringList files, NearbyDevice target, QList<FileTransfer> transfers);
    QFuture<void> cancelActiveBatch();
    void setBatchPaused(bool paused);
    QFuture<void> cancelFileTransfer(QString fileId);
    void setFilePaused(const QString& fileId, bool paused);
    QFuture<void> _waitForStateChange();
    void _signalStateChange();

    // Queue state; empty between batches.
    std::optional<QString> activeSessionId;
    std::optional<NearbyDevice> activeTarget;
    QStringList pendingFileIds;
    bool batchCancelled = false;
    bool batchPaused = false;
    QSet<QString> cancelledFileIds;
    QSet<QString> pausedFileIds;
    std::optional<QString> currentFileId;
    QPointer<HttpCancelToken> currentUploadCancel;

    void _mergeDiscoveredDevice(const NearbyDevice& device);
    static QString _hexPrefix12(const QString& id) { return NearbyRegistry::hexPrefix12(id); }

    // The air-grab offer this device claimed and whose files it now expects.
    struct ClaimedHandover {
        QString token;
        NearbyDevice sender;
        QDateTime until;
    };
    const std::optional<ClaimedHandover>& claimedHandover() const { return _claimedHandover; }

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
    QList<NearbyDevice> _lanPeers() const;
    void _raiseChange(const NearbyRegistry::Change& change);
    bool _acceptsTransferFrom(const NearbyDevice& sender, const QString& remoteAddress);
    QFuture<bool> _runBatch(QStringList files, NearbyDevice target, QList<FileTransfer> transfers, QString sessionId);
    void _finishBatch();
    void _clearBatchFlags();
    QString _newSessionId() const;

    Options _options;
    TimerSource* _timers = nullptr;
    std::unique_ptr<ScheduledTimer> p2pCleanupTimer;
    bool _p2pCleanupInProgress = false;
    std::shared_ptr<QPromise<void>> stateChangeCompleter;
    std::optional<ClaimedHandover> _claimedHandover;
};

} // namespace flurbeam
