#include "services/nearby/nearby_service.h"
#include "services/support/log_line.h"

#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/direct_p2p_service.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/network_info_service.h"
#include "services/support/coro.h"
#include "services/support/timer_source.h"

#include <QHostAddress>
#include <QUuid>

#include <exception>

namespace flurbeam {

namespace {

void log(const QString& line)
{
    logLine(line);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

HttpTransferServer::Options serverOptions(const NearbyService::Options& o)
{
    HttpTransferServer::Options s;
    if (o.serverPort)
        s.port = *o.serverPort;
    if (!o.serverBindAddress.isEmpty())
        s.bindAddress = QHostAddress(o.serverBindAddress);
    return s;
}

} // namespace

NearbyService::NearbyService(QObject* parent)
    : NearbyService(Options {}, parent)
{
}

NearbyService::NearbyService(Options options, QObject* parent)
    : QObject(parent)
    , _options(options)
    , _timers(options.timers ? options.timers : TimerSource::system())
{
    discovery = new DiscoveryService(this);
    discovery->setTimerSource(_timers);
    // Discovery's own client, for its cleanup pings and sweep probes.
    auto* probeClient = new HttpTransferClient(discovery);
    discovery->setProbes([probeClient](const QString& ip, int port,
                             std::chrono::milliseconds timeout) { return probeClient->ping(ip, port, timeout); },
        [probeClient](const QString& address) { return probeClient->fastProbe(address); });
    directP2pService = new DirectP2pService(options.messenger, this);
    httpServer = new HttpTransferServer(serverOptions(options), this);
    httpClient = new HttpTransferClient(this);
    localId = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    directP2pService->initialize();
    _setupDiscoveryCallbacks();
    _setupDirectP2pCallbacks();
    _setupServerCallbacks();
}

NearbyService::~NearbyService()
{
    p2pCleanupTimer.reset();
    // The owned services go with us; their slots point here, so clear them.
    discovery->onDeviceFound = nullptr;
    discovery->onDeviceLost = nullptr;
    discovery->onAirGrabReceived = nullptr;
    discovery->onAirCancelReceived = nullptr;
    discovery->onAirClaimReceived = nullptr;
    httpServer->onTransferRequest = nullptr;
    httpServer->onProgress = nullptr;
    httpServer->onFileReceived = nullptr;
    httpServer->onFileError = nullptr;
    httpServer->onFileCancelled = nullptr;
    httpServer->onPortalEvent = nullptr;
    httpServer->onAirGrabReceived = nullptr;
    httpServer->onAirCancelReceived = nullptr;
    httpServer->onAirClaimReceived = nullptr;
    httpServer->activeAirSessionProvider = nullptr;
}

NearbyDevice NearbyService::_ensureLocalDevice(const QString& name)
{
    const QString ip = NetworkInfoService::getLocalIpAddress().value_or(QStringLiteral("0.0.0.0"));
    if (localId.isEmpty())
        localId = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    localDevice = NearbyDevice(localId, name, ip, kHttpPort, { .deviceType = QStringLiteral("windows") });
    return *localDevice;
}

void NearbyService::_raiseChange(const NearbyRegistry::Change& change)
{
    if (change.lostId && onDeviceLost)
        onDeviceLost(*change.lostId);
    if (change.found && onDeviceFound)
        onDeviceFound(*change.found);
}

void NearbyService::_mergeDiscoveredDevice(const NearbyDevice& device)
{
    _raiseChange(devices.mergeDiscoveredDevice(device, localId, _timers->now()));
}

void NearbyService::_setupDiscoveryCallbacks()
{
    discovery->onDeviceFound = [this](const NearbyDevice& d) {
        if (d.id() != localId)
            _mergeDiscoveredDevice(d);
    };
    discovery->onDeviceLost = [this](const QString& id) { _raiseChange(devices.lanDeviceLost(id, _timers->now())); };
    const auto offer = [this](const AirGrabSession& session) {
        if (session.sender().id() == localId)
            return;
        _mergeDiscoveredDevice(session.sender());
        if (onAirGrabReceived)
            onAirGrabReceived(session);
    };
    // A claim is not merged: the receiver of the slot checks it against the
    // registry first and merges the claimer only when it honours the claim.
    const auto claim = [this](const QString& token, const NearbyDevice& claimer) {
        if (claimer.id() == localId)
            return;
        if (onAirClaimReceived)
            onAirClaimReceived(token, claimer);
    };
    const auto cancel = [this](const QString& token, const QString& sourceAddress) {
        if (onAirCancelReceived)
            onAirCancelReceived(token, sourceAddress);
    };
    discovery->onAirGrabReceived = offer;
    discovery->onAirCancelReceived = cancel;
    discovery->onAirClaimReceived = claim;
    httpServer->onAirGrabReceived = offer;
    httpServer->onAirCancelReceived = cancel;
    httpServer->onAirClaimReceived = claim;
}

void NearbyService::_setupDirectP2pCallbacks()
{
    const auto found = [this](const NearbyDevice& d) {
        if (d.id() != localId)
            _mergeDiscoveredDevice(d);
    };
    directP2pService->onLanDeviceFound = found;
    directP2pService->onDirectDeviceFound = found;
    directP2pService->onLanDeviceLost = [this](const QString& id) { _onLanDeviceLost(id); };
    directP2pService->onDirectAirToken = [this](const NearbyDevice& d, const QString& token) {
        if (d.id() != localId && onDirectAirToken)
            onDirectAirToken(d, token);
    };
    directP2pService->onHotspotReady = [this](const std::optional<DirectHotspotInfo>& info) {
        if (onHotspotReady)
            onHotspotReady(info);
    };
    directP2pService->onConnectionStateChanged = [](bool connected, const std::optional<QString>& goIp) {
        log(QStringLiteral("[NearbyService] Direct connection changed: connected=") + boolText(connected)
            + QStringLiteral(" goIp=") + goIp.value_or(QStringLiteral("null")));
    };
    directP2pService->onWifiEnabledChanged = [this](bool enabled) {
        if (onWifiEnabledChanged)
            onWifiEnabledChanged(enabled);
    };
}

QFuture<void> NearbyService::_onLanDeviceLost(QString id)
{
    const auto entry = devices.value(id);
    if (!entry)
        co_return;
    if (entry->hasLanIp()) {
        auto ping = httpClient->ping(entry->ip(), entry->port(), std::chrono::milliseconds(800));
        const auto answer = co_await ping;
        if (answer)
            co_return;
    }
    if (entry->hasDirectCredentials() || !devices.contains(id))
        co_return;
    devices.remove(id);
    if (onDeviceLost)
        onDeviceLost(id);
}

bool NearbyService::_acceptsTransferFrom(const NearbyDevice& sender, const QString& remoteAddress)
{
    if (isAdvertising)
        return true;
    // Outside receive mode only the device whose offer this one just
    // claimed may send, and only once.
    if (!_claimedHandover)
        return false;
    const ClaimedHandover h = *_claimedHandover;
    if (_timers->now() > h.until) {
        _claimedHandover.reset();
        return false;
    }
    if (sender.id().isEmpty() || sender.id() != h.sender.id())
        return false;
    // The declared address is the sender's word only: the request must really
    // come from where the claimed offer's sender is reached.
    if (!h.sender.hasLanIp() || remoteAddress != h.sender.ip())
        return false;
    _claimedHandover.reset();
    return true;
}

void NearbyService::_setupServerCallbacks()
{
    httpServer->onTransferRequest
        = [this](const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>& files,
              const QString& remoteAddress) -> QFuture<bool> {
        if (!_acceptsTransferFrom(sender, remoteAddress)) {
            log(QStringLiteral("[NearbyService] Rejected transfer request from ") + sender.name()
                + QStringLiteral(": not in receive mode"));
            return coro::ready(false);
        }
        log(QStringLiteral("[NearbyService] Incoming transfer request from ") + sender.name() + QStringLiteral(" (")
            + QString::number(files.size()) + QStringLiteral(" files)"));
        devices.put(sender);
        if (onConnectionInitiated)
            onConnectionInitiated(sender.id(), sender.name());
        if (onIncomingSession) {
            onIncomingSession(sessionId, sender, files);
        } else if (onIncomingFile) {
            for (const FileTransfer& f : files)
                onIncomingFile(sessionId, sender, f);
        }
        if (onConnectionResult)
            onConnectionResult(sender.id(), true);
        return coro::ready(true);
    };
    httpServer->onProgress
        = [this](const QString& sessionId, const QString& fileId, qint64 bytes, qint64 total, double speed) {
              if (onProgress)
                  onProgress(sessionId, fileId, bytes, total, speed);
          };
    httpServer->onFileReceived = [this](const QString& sessionId, const QString& fileId, const QString& path) {
        if (onFileComplete)
            onFileComplete(sessionId, fileId, path);
    };
    httpServer->onFileError = [this](const QString& sessionId, const QString& fileId, const QString& error) {
        if (onFileError)
            onFileError(sessionId, fileId, error);
    };
    httpServer->onFileCancelled = [this](const QString& sessionId, const QString& fileId) {
        if (onFileCancelled)
            onFileCancelled(sessionId, fileId);
    };
    httpServer->onPortalEvent = [this](const QJsonObject& message) {
        if (onPortalEvent)
            onPortalEvent(message);
    };
    httpServer->activeAirSessionProvider = [this]() -> std::optional<AirGrabSession> {
        if (!activeAirSessionProvider)
            return std::nullopt;
        return activeAirSessionProvider();
    };
}

void NearbyService::_ensureP2pCleanupTimer()
{
    p2pCleanupTimer = _timers->periodic(8000, [this] { _p2pCleanupTick(); });
}

void NearbyService::_cancelP2pCleanupTimer()
{
    p2pCleanupTimer.reset();
}

QFuture<void> NearbyService::_p2pCleanupTick()
{
    if (_p2pCleanupInProgress)
        co_return;
    _p2pCleanupInProgress = true;
    try {
        const QList<NearbyDevice> stale = devices.staleDirectEntries(_timers->now());
        for (const NearbyDevice& d : stale) {
            if (d.hasLanIp()) {
                auto ping = httpClient->ping(d.ip(), d.port(), std::chrono::milliseconds(900));
                const auto answer = co_await ping;
                if (answer) {
                    if (devices.contains(d.id()))
                        devices.put(d.copyWith({ .lastSeen = _timers->now() }));
                    continue;
                }
            }
            if (devices.remove(d.id()) && onDeviceLost)
                onDeviceLost(d.id());
        }
    } catch (...) {
    }
    _p2pCleanupInProgress = false;
}

QFuture<void> NearbyService::_startDirectScan(bool passive)
{
    auto routing = directP2pService->ensureLanWifiRouting();
    co_await routing;
    auto scan = directP2pService->startWifiDirectDiscovery(passive);
    co_await scan;
    _ensureP2pCleanupTimer();
}

QFuture<bool> NearbyService::startWarmDiscovery(QString name)
{
    if (isAdvertising || isActiveDiscovery)
        co_return true;
    try {
        auto routing = directP2pService->ensureLanWifiRouting();
        co_await routing;
        const NearbyDevice local = _ensureLocalDevice(name);
        if (isAdvertising || isActiveDiscovery)
            co_return true;
        isWarmDiscovery = true;
        discovery->startDiscovery(true, false, local);
        auto scan = _startDirectScan(true);
        co_await scan;
        log(QStringLiteral("[NearbyService] Warm discovery active for ") + name);
        co_return true;
    } catch (...) {
        log(QStringLiteral("[NearbyService] startWarmDiscovery error: ") + exceptionText(std::current_exception()));
    }
    co_return false;
}

QFuture<bool> NearbyService::promoteToActiveDiscovery(QString name)
{
    try {
        auto routing = directP2pService->ensureLanWifiRouting();
        co_await routing;
        NearbyDevice local = _ensureLocalDevice(name);
        if (isAdvertising) {
            auto stop = stopAll(false);
            co_await stop;
            local = localDevice.value_or(local);
        }
        isActiveDiscovery = true;
        isWarmDiscovery = false;
        if (!discovery->running() || !discovery->hasSocket()) {
            discovery->startDiscovery(false, false, local);
        } else {
            discovery->setLocalDevice(local);
            discovery->setPassiveMode();
        }
        auto scan = _startDirectScan(false);
        co_await scan;
        log(QStringLiteral("[NearbyService] Active discovery running for ") + name);
        co_return true;
    } catch (...) {
        log(QStringLiteral("[NearbyService] promoteToActiveDiscovery error: ")
            + exceptionText(std::current_exception()));
    }
    co_return false;
}

QFuture<void> NearbyService::boostWarmDiscovery()
{
    if (isAdvertising)
        co_return;
    try {
        auto routing = directP2pService->ensureLanWifiRouting();
        co_await routing;
        NetworkInfoService::invalidateInterfaceCache();
        if (localDevice) {
            localDevice = localDevice->copyWith(
                { .ip = NetworkInfoService::getLocalIpAddress().value_or(QStringLiteral("0.0.0.0")) });
            discovery->setLocalDevice(*localDevice);
        }
        discovery->triggerBurst();
        auto scan = directP2pService->startWifiDirectDiscovery(false);
        co_await scan;
    } catch (...) {
        log(QStringLiteral("[NearbyService] boostWarmDiscovery note: ") + exceptionText(std::current_exception()));
    }
}

QFuture<void> NearbyService::pauseWarmDiscovery()
{
    if (!isWarmDiscovery || isAdvertising || isActiveDiscovery)
        co_return;
    auto stop = _stopDiscoveryOnly();
    co_await stop;
}

QFuture<void> NearbyService::_stopDiscoveryOnly()
{
    isActiveDiscovery = false;
    isWarmDiscovery = false;
    _cancelP2pCleanupTimer();
    discovery->stopDiscovery();
    auto stop = directP2pService->stopWifiDirectDiscovery();
    co_await stop;
}

QFuture<bool> NearbyService::startAdvertising(QString name)
{
    log(QStringLiteral("[NearbyService] Starting advertising as ") + name + QStringLiteral("..."));
    try {
        auto stop = _stopDiscoveryOnly();
        co_await stop;
        devices.clear();
        auto routing = directP2pService->ensureLanWifiRouting();
        co_await routing;
        const NearbyDevice local = _ensureLocalDevice(name);
        const std::optional<quint16> port = httpServer->startServer(local);
        if (!port) {
            log(QStringLiteral("[NearbyService] Failed to start HTTP server"));
            co_return false;
        }
        isAdvertising = true;
        isActiveDiscovery = false;
        isWarmDiscovery = false;
        localDevice = local.copyWith({ .port = int(*port) });
        const bool lan = discovery->startDiscovery(false, true, *localDevice);
        auto hotspot = directP2pService->startWifiDirectAdvertising(localDevice->id(), name, int(*port));
        const bool direct = co_await hotspot;
        if (direct && isAdvertising) {
            NetworkInfoService::invalidateInterfaceCache();
            const auto ip = NetworkInfoService::getLocalIpAddress(true);
            if (ip && !ip->isEmpty() && !localDevice->hasLanIp()) {
                localDevice = localDevice->copyWith({ .ip = *ip });
                discovery->setLocalDevice(*localDevice);
            }
            discovery->refreshInterfacesAndMulticast();
            discovery->triggerBurst();
        }
        log(QStringLiteral("[NearbyService] Advertising active on ") + localDevice->ip() + QStringLiteral(":")
            + QString::number(*port) + QStringLiteral(" (lan=") + boolText(lan) + QStringLiteral(", direct=")
            + boolText(direct) + QStringLiteral(")"));
        co_return true;
    } catch (...) {
        log(QStringLiteral("[NearbyService] Advertising error: ") + exceptionText(std::current_exception()));
    }
    co_return false;
}

QFuture<void> NearbyService::refreshAdvertisingNetwork(QString name)
{
    if (!isAdvertising)
        co_return;
    try {
        auto routing = directP2pService->ensureLanWifiRouting();
        co_await routing;
        NetworkInfoService::invalidateInterfaceCache();
        const QString ip = NetworkInfoService::getLocalIpAddress().value_or(QStringLiteral("0.0.0.0"));
        const NearbyDevice base = localDevice ? *localDevice : _ensureLocalDevice(name);
        localDevice = base.copyWith({ .ip = ip });
        if (!discovery->running() || !discovery->hasSocket()) {
            discovery->startDiscovery(false, true, *localDevice);
        } else {
            discovery->setLocalDevice(*localDevice);
            discovery->refreshInterfacesAndMulticast();
            discovery->triggerBurst();
        }
    } catch (...) {
        log(QStringLiteral("[NearbyService] refreshAdvertisingNetwork note: ")
            + exceptionText(std::current_exception()));
    }
}

QFuture<void> NearbyService::stopAll(bool disconnectDirect)
{
    isAdvertising = false;
    // Every step runs even when an earlier one failed; each failure is logged.
    const auto logFailure
        = [] { log(QStringLiteral("[NearbyService] stopAll error: ") + exceptionText(std::current_exception())); };
    try {
        auto stop = _stopDiscoveryOnly();
        co_await stop;
    } catch (...) {
        logFailure();
    }
    try {
        httpServer->stopServer();
    } catch (...) {
        logFailure();
    }
    try {
        auto stop = directP2pService->stopWifiDirectAdvertising();
        co_await stop;
    } catch (...) {
        logFailure();
    }
    if (disconnectDirect) {
        try {
            auto leave = directP2pService->disconnectDirect();
            co_await leave;
            auto routing = directP2pService->ensureLanWifiRouting();
            co_await routing;
        } catch (...) {
            logFailure();
        }
    }
    try {
        if (onHotspotReady)
            onHotspotReady(std::nullopt);
    } catch (...) {
        logFailure();
    }
    devices.clear();
    log(QStringLiteral("[NearbyService] Stopped all services"));
}

} // namespace flurbeam
