#pragma once

#include "models/air_grab_session.h"
#include "models/direct_hotspot_info.h"
#include "models/direct_p2p_status.h"
#include "models/nearby_device.h"
#include "models/paired_device.h"
#include "services/desktop/paired_devices_service.h"
#include "services/desktop/permission_service.h"
#include "services/nearby/nearby_service.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJSValue>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace flurbeam {

class ScheduledTimer;
class TimerSource;

// The question QML answers before a scanned code's hotspot is joined
// (connectFromQr's askJoin callback gets one): answer(true) joins.
class QrJoinQuestion : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString networkName READ networkName CONSTANT)
    // The name as the question shows it: the code's text is outside input.
    Q_PROPERTY(QString shownNetworkName READ shownNetworkName CONSTANT)

public:
    QrJoinQuestion(QString networkName, QObject* parent);
    QString networkName() const { return _networkName; }
    QString shownNetworkName() const;
    QFuture<bool> answered() { return _answer.future(); }
    // Only the first answer counts; the question goes afterwards.
    Q_INVOKABLE void answer(bool join);

private:
    QString _networkName;
    QPromise<bool> _answer;
    bool _done = false;
};

// The observable state of this device, the network and the nearby devices,
// with the air-grab sessions on both sides. Creates and owns the NearbyService
// and drives it: warm discovery while idle, active discovery while sending,
// receive mode, connections by QR text, typed address or device id, and the
// staged and incoming air grabs. Emits changed() after every change.
//
// C++ callers get futures. QML sees the same operations: those without a
// result are fire-and-forget; those with one take a callback as their last
// argument (deviceProvider.connectByIp(ip, function(ok) {...})).
class DeviceProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(bool displayNameLoaded READ displayNameLoaded NOTIFY changed)
    Q_PROPERTY(QString localIp READ localIpText NOTIFY changed)
    Q_PROPERTY(QStringList localIps READ localIps NOTIFY changed)
    Q_PROPERTY(bool isAdvertising READ isAdvertising NOTIFY changed)
    Q_PROPERTY(bool isDiscovering READ isDiscovering NOTIFY changed)
    Q_PROPERTY(bool isWarmDiscovering READ isWarmDiscovering NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    // The error is the missing network, which goes by itself once one is ready.
    Q_PROPERTY(bool errorIsNoNetwork READ errorIsNoNetwork NOTIFY changed)
    // supported, wifiEnabled, hasPermission, locationEnabled, isGroupActive, ssid, goIp
    Q_PROPERTY(QVariantMap directStatus READ directStatusMap NOTIFY changed)
    // ssid, passphrase, goIp; empty while there is no own hotspot
    Q_PROPERTY(QVariantMap hotspotInfo READ hotspotInfoMap NOTIFY changed)
    Q_PROPERTY(bool hasHotspotInfo READ hasHotspotInfo NOTIFY changed)
    // Device maps: id, name (as sent), displayName (sanitised, at most 120
    // characters), ip, port, deviceType, connectionType, isPaired, hasLanIp,
    // isWifiDirect, p2pDeviceAddress, p2pSsid, p2pGoIp.
    Q_PROPERTY(QVariantList nearbyDevices READ nearbyDevicesList NOTIFY changed)
    Q_PROPERTY(QVariantList pairedNearbyDevices READ pairedNearbyDevicesList NOTIFY changed)
    Q_PROPERTY(bool hasPairedNearbyDevice READ hasPairedNearbyDevice NOTIFY changed)
    Q_PROPERTY(int warmDiscoveredCount READ warmDiscoveredCount NOTIFY changed)
    Q_PROPERTY(bool hasLanIp READ hasLanIp NOTIFY changed)
    Q_PROPERTY(bool hasAnyNetworkReady READ hasAnyNetworkReady NOTIFY changed)
    // A device map, empty when there is none.
    Q_PROPERTY(QVariantMap connectedDevice READ connectedDeviceMap NOTIFY changed)
    // id, name, deviceType, pairedAtMs; newest pairing first.
    Q_PROPERTY(QVariantList pairedDevices READ pairedDevicesList NOTIFY changed)
    // The HTTP server's port while it listens, else 53318 (the pairing QR code).
    Q_PROPERTY(int serverPort READ serverPort NOTIFY changed)
    Q_PROPERTY(QString localId READ localId CONSTANT)

    // Air grabs. Session maps: token, senderId, senderName, senderDisplayName,
    // senderIp, fileCount, previewName (as sent), previewDisplayName
    // (sanitised, at most 120 characters), totalBytes, expiresAtMs.
    Q_PROPERTY(QString outgoingAirToken READ outgoingAirTokenText NOTIFY changed)
    Q_PROPERTY(QVariantMap outgoingAirSession READ outgoingAirSessionMap NOTIFY changed)
    Q_PROPERTY(QVariantMap incomingAirSession READ incomingAirSessionMap NOTIFY changed)
    Q_PROPERTY(QVariantMap activeIncomingAirSession READ activeIncomingAirSessionMap NOTIFY changed)
    Q_PROPERTY(bool hasActiveIncomingAirSession READ hasActiveIncomingAirSession NOTIFY changed)
    Q_PROPERTY(QString airStatusMessage READ airStatusMessageText NOTIFY changed)
    Q_PROPERTY(bool isPushingToDirectPeer READ isPushingToDirectPeer NOTIFY changed)
    Q_PROPERTY(bool isAutoConnectingAir READ isAutoConnectingAir NOTIFY changed)
    // Set when a grab could not be staged (no paired device); the home screen
    // shows it as a snack bar and calls clearAirGrabNotice().
    Q_PROPERTY(QString airGrabNotice READ airGrabNotice NOTIFY changed)

public:
    static inline const QString kDisplayNameKey = QStringLiteral("display_name");
    static inline const QString kNoNetworkError
        = QStringLiteral("No Wi-Fi or hotspot connection found. Please connect both devices to the same Wi-Fi "
                         "network or enable a Personal Hotspot.");
    static inline const QString kDiscoveryFailedError = QStringLiteral("Failed to start discovery. Please try again.");
    static inline const QString kDiscoveryErrorPrefix = QStringLiteral("Discovery failed: ");
    static inline const QString kReceiverFailedError
        = QStringLiteral("Failed to start receiver service. Please check Wi-Fi and network permissions.");
    static inline const QString kReceiverErrorPrefix = QStringLiteral("Receiver failed: ");
    static inline const QString kIncomingBatchRunningError
        = QStringLiteral("Finish or cancel the incoming transfer first.");
    static inline const QString kPairFirstNotice = QStringLiteral("Pair a device first to hand files over in the air.");
    static constexpr int kMaxShownNameLength = 120;
    // Names are kept at most this long from where they come in: room for
    // the 120 shown characters once controls are stripped, and for telling
    // apart names that differ past them.
    static constexpr int kMaxKeptNameLength = 256;
    // Finds and losses of devices are told at most once per frame.
    static constexpr int kDeviceNoticeMs = 16;

    // Air-grab timings (milliseconds).
    static constexpr int kAirOfferLifetimeMs = 30'000;
    static constexpr int kAirRebroadcastMs = 2'000;
    static constexpr int kAirSecondBroadcastMs = 220;
    static constexpr int kAirSecondDirectPushMs = 250;
    static constexpr int kAirSecondClaimMs = 180;
    static constexpr int kIncomingAirGraceMs = 100;
    // A peer's offer is held at most this long, whatever expiry it names.
    static constexpr int kMaxIncomingAirHoldMs = 60'000;
    static constexpr int kAirHintMaxAgeSeconds = 35;

    enum class LifecycleState { resumed, inactive, hidden, paused, detached };
    Q_ENUM(LifecycleState)

    struct Options {
        NearbyService::Options nearby; // handed to the NearbyService it creates
        TimerSource* timers = nullptr; // clock and timers of the air grabs; none: the system's
        std::function<QString()> computerName; // the platform's device name; empty result: lookup failed
    };

    explicit DeviceProvider(QObject* parent = nullptr);
    explicit DeviceProvider(Options options, QObject* parent = nullptr);
    ~DeviceProvider() override;

    // Owned services.
    NearbyService* nearbyService() const { return _nearbyService.get(); }
    PermissionService& permissionService() { return _permissionService; }
    PairedDevicesService& pairedDevicesService() { return _pairedDevicesService; }

    // Fields.
    QString displayName() const { return _displayName; }
    bool displayNameLoaded() const { return _displayNameLoaded; }
    QFuture<void> displayNameReady() const { return _displayNameReady; }
    std::optional<QString> localIp() const { return _localIp; }
    QStringList localIps() const { return _localIps; }
    bool isAdvertising() const { return _isAdvertising; }
    bool isDiscovering() const { return _isDiscovering; }
    bool isWarmDiscovering() const { return _isWarmDiscovering; }
    std::optional<QString> errorMessage() const { return _errorMessage; }
    DirectP2pStatus directStatus() const { return _directStatus; }
    std::optional<DirectHotspotInfo> hotspotInfo() const { return _hotspotInfo; }
    const QHash<QString, NearbyDevice>& devices() const { return _devices; }
    std::optional<NearbyDevice> connectedDevice() const { return _connectedDevice; }

    // Derived values.
    bool hasLanIp() const;
    bool hasAnyNetworkReady() const;
    QList<NearbyDevice> nearbyDevices() const;
    QList<NearbyDevice> pairedNearbyDevices() const;
    bool hasPairedNearbyDevice() const;
    int warmDiscoveredCount() const { return int(_devices.size()); }
    QList<PairedDevice> pairedDevices() const { return _pairedDevicesService.devices(); }
    Q_INVOKABLE bool isDevicePaired(const QString& id) const { return _pairedDevicesService.isPaired(id); }
    int serverPort() const;
    QString localId() const;

    // Modes.
    Q_INVOKABLE QFuture<void> initWarmDiscovery();
    Q_INVOKABLE QFuture<void> boostWarmDiscovery();
    // Refused with kIncomingBatchRunningError while an incoming batch runs.
    Q_INVOKABLE QFuture<void> startActiveDiscovery();
    Q_INVOKABLE QFuture<void> toggleAdvertising();
    Q_INVOKABLE QFuture<void> stopAll();
    Q_INVOKABLE QFuture<void> refreshNetworkStatus(bool forceRefresh = false);
    Q_INVOKABLE QFuture<void> updateDisplayName(const QString& name);
    Q_INVOKABLE void clearError();
    Q_INVOKABLE QFuture<void> onAppLifecycleChanged(flurbeam::DeviceProvider::LifecycleState state);
    void dispose();

    // Connections.
    // approveJoin: asked before joining the hotspot the code names (see NearbyService).
    QFuture<std::optional<NearbyDevice>> connectFromQr(
        const QString& text, NearbyService::JoinApproval approveJoin = {});
    // callback(device map or null); askJoin(question), when given, is called
    // before the code's hotspot is joined and must call question.answer(bool).
    Q_INVOKABLE void connectFromQr(const QString& text, const QJSValue& callback, const QJSValue& askJoin = QJSValue());
    QFuture<bool> connectByIp(const QString& ip);
    Q_INVOKABLE void connectByIp(const QString& ip, const QJSValue& callback); // callback(bool)
    QFuture<std::optional<NearbyDevice>> connectAndGetDevice(const QString& ip);
    QFuture<bool> requestConnectionAndWait(const QString& id);
    Q_INVOKABLE void requestConnectionAndWait(const QString& id, const QJSValue& callback); // callback(bool)
    QFuture<bool> openWifiSettings();
    Q_INVOKABLE void openWifiSettings(const QJSValue& callback); // callback(bool)
    QFuture<bool> openHotspotSettings();
    Q_INVOKABLE void openHotspotSettings(const QJSValue& callback); // callback(bool)

    // Paired devices.
    QFuture<void> pairDevice(const NearbyDevice& device);
    Q_INVOKABLE void pairDevice(const QVariantMap& device); // a device map (id, name, deviceType)
    Q_INVOKABLE QFuture<void> unpairDevice(const QString& id);

    // Air grabs, sending side. A token only when a paired device exists.
    QFuture<std::optional<QString>> stageAirGrab(int fileCount, const QString& previewName, qint64 totalBytes);
    Q_INVOKABLE void stageAirGrab(int fileCount, const QString& previewName, qint64 totalBytes,
        const QJSValue& callback); // callback(token or "")
    Q_INVOKABLE QFuture<void> cancelAirGrab();
    Q_INVOKABLE void clearAirGrabNotice();
    // Air grabs, receiving side.
    QFuture<bool> claimIncomingAirSession();
    Q_INVOKABLE void claimIncomingAirSession(const QJSValue& callback); // callback(bool)

    std::optional<QString> outgoingAirToken() const { return _outgoingAirToken; }
    std::optional<AirGrabSession> outgoingAirSession() const { return _outgoingAirSession; }
    std::optional<AirGrabSession> incomingAirSession() const { return _incomingAirSession; }
    std::optional<AirGrabSession> activeIncomingAirSession() const;
    std::optional<QString> airStatusMessage() const { return _airStatusMessage; }
    bool isPushingToDirectPeer() const { return _isPushingToDirectPeer; }
    bool isAutoConnectingAir() const { return _isAutoConnectingAir; }
    std::optional<QString> autoConnectAirToken() const { return _autoConnectAirToken; }
    QString airGrabNotice() const { return _airGrabNotice; }

    // Filled by the home screen.
    std::function<void(const QJsonObject&)> onPortalEvent;
    std::function<void(const NearbyDevice& claimer, const QString& token)> onAirGrabClaimed;

    // Whether an accepted incoming session still has a file pending or in
    // progress at the server; the modes that would stop the server refuse then.
    bool hasRunningIncomingBatch() const;

    // For QML and tests: the map form of a device or an offer.
    static QVariantMap deviceToMap(const NearbyDevice& device, bool paired);
    static QVariantMap sessionToMap(const AirGrabSession& session);
    // Control characters stripped, isolated, at most 120 characters with an ellipsis.
    static QString shownName(const QString& name);

signals:
    void changed();
    // QML mirror of onPortalEvent, for screens written in QML.
    void portalEvent(const QJsonObject& message);
    void airGrabClaimed(const QVariantMap& claimer, const QString& token);

private:
    struct AirHint {
        NearbyDevice device;
        QString token;
        QDateTime at;
    };

    void _notify();
    // Stores a found device (its name cut); true when what the list shows changed.
    bool _storeDevice(const NearbyDevice& device);
    void _removeDevice(const QString& id);
    void _clearDevices();
    // A coalesced changed() for the device list.
    void _noticeDevices();
    void _sortIfNeeded() const;
    QFuture<void> _loadDisplayName();
    QFuture<void> _refreshLocalIp(bool forceRefresh = false);
    QFuture<bool> _ensureNetworkReady();
    bool _refuseWhileReceiving();
    void _setupNearbyCallbacks();
    void _onDeviceFound(const NearbyDevice& device);
    QFuture<void> _onWifiEnabledChanged(bool enabled);
    void _onAirClaimReceived(const QString& token, const NearbyDevice& claimer);
    void _onDirectAirToken(const NearbyDevice& device, const QString& token);
    void _setIncomingAirSession(const AirGrabSession& session);
    QFuture<void> _connectAndPushAirGrabToDirectPeer(AirGrabSession offer, NearbyDevice device);
    QFuture<void> _autoConnectToAirSender(NearbyDevice device, QString token);
    void _clearAllAirState();
    void _cancelOutgoingTimers();
    bool _isCurrent(const QString& token) const { return _outgoingAirToken && *_outgoingAirToken == token; }
    bool _hasPlainLanDevice() const;
    QDateTime _now() const;

    // QML accessors.
    QString localIpText() const { return _localIp.value_or(QString()); }
    QString errorMessageText() const { return _errorMessage.value_or(QString()); }
    bool errorIsNoNetwork() const;
    QVariantMap directStatusMap() const;
    QVariantMap hotspotInfoMap() const;
    bool hasHotspotInfo() const { return _hotspotInfo.has_value(); }
    QVariantList nearbyDevicesList() const;
    QVariantList pairedNearbyDevicesList() const;
    QVariantMap connectedDeviceMap() const;
    QVariantList pairedDevicesList() const;
    QString outgoingAirTokenText() const { return _outgoingAirToken.value_or(QString()); }
    QVariantMap outgoingAirSessionMap() const;
    QVariantMap incomingAirSessionMap() const;
    QVariantMap activeIncomingAirSessionMap() const;
    bool hasActiveIncomingAirSession() const { return activeIncomingAirSession().has_value(); }
    QString airStatusMessageText() const { return _airStatusMessage.value_or(QString()); }

    Options _options;
    TimerSource* _timers = nullptr;
    std::unique_ptr<NearbyService> _nearbyService;
    PermissionService _permissionService;
    PairedDevicesService _pairedDevicesService;

    QString _displayName = QStringLiteral("User");
    bool _displayNameLoaded = false;
    QFuture<void> _displayNameReady;
    std::optional<QString> _localIp;
    QStringList _localIps;
    bool _isAdvertising = false;
    bool _isDiscovering = false;
    bool _isWarmDiscovering = false;
    std::optional<QString> _errorMessage;
    DirectP2pStatus _directStatus;
    std::optional<DirectHotspotInfo> _hotspotInfo;
    QHash<QString, NearbyDevice> _devices;
    // id -> the name in lower case, made once per find rather than per comparison.
    QHash<QString, QString> _sortKeys;
    // The sorted list and its maps, made again only after a change.
    mutable bool _listDirty = true;
    mutable QList<NearbyDevice> _sorted;
    mutable QVariantList _sortedMaps;
    QTimer* _deviceNotice = nullptr;
    std::optional<NearbyDevice> _connectedDevice;

    std::optional<AirGrabSession> _incomingAirSession;
    std::unique_ptr<ScheduledTimer> _incomingAirTimer;
    std::optional<QString> _outgoingAirToken;
    std::optional<AirGrabSession> _outgoingAirSession;
    std::unique_ptr<ScheduledTimer> _airRebroadcastTimer;
    std::unique_ptr<ScheduledTimer> _airExpiryTimer;
    std::unique_ptr<ScheduledTimer> _airSecondBroadcastTimer;
    std::unique_ptr<ScheduledTimer> _directRepushTimer;
    std::unique_ptr<ScheduledTimer> _secondClaimTimer;
    bool _isPushingToDirectPeer = false;
    bool _isAutoConnectingAir = false;
    std::optional<QString> _airStatusMessage;
    std::optional<QString> _autoConnectAirToken;
    std::optional<AirHint> _lastAirHint;
    QString _airGrabNotice;
    bool _disposed = false; // no air-grab timer starts after dispose()
    quint64 _stageCount = 0; // counts stages and cancels: a later one supersedes a stage still on its way
};

} // namespace flurbeam
