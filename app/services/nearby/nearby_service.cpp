/*
 * Ties together discovery, a Wi-Fi Direct service, an HTTP transfer server and client, an outgoing
 * transfer queue and an AirGrab relay, and reports to its owner through std::function slots. Finds
 * and losses from discovery and Wi-Fi Direct are merged into the NearbyRegistry _devices, whose
 * Change results become onDeviceLost, then onDeviceFound. The flags _isWarmDiscovery,
 * _isActiveDiscovery and _isAdvertising track the mode; the start, promote, pause and stop
 * coroutines set them and start or stop discovery, direct scanning, advertising and the server.
 * After a direct scan starts, a periodic timer pings stale Wi-Fi Direct entries and drops silent
 * ones. Incoming transfers are accepted while advertising or through a relay handover.
 */
#include "services/nearby/nearby_service.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"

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

const Logger log("NearbyService");

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Only a set port or a non-empty bind address overrides the server's own defaults.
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

// Without an injected timer source the system one is used; every now() and periodic timer below
// goes through _timers.
NearbyService::NearbyService(Options options, QObject* parent)
    : QObject(parent)
    , _options(options)
    , _timers(options.timers ? options.timers : TimerSource::system())
{
    _discovery = new DiscoveryService(this);
    _discovery->setTimerSource(_timers);
    // Discovery's own client, for its cleanup pings and sweep probes.
    auto* probeClient = new HttpTransferClient(_discovery);
    // The probe lambdas hold the raw probeClient pointer; it is a child of _discovery and is
    // deleted along with it.
    _discovery->setProbes([probeClient](const QString& ip, int port,
                              std::chrono::milliseconds timeout) { return probeClient->ping(ip, port, timeout); },
        [probeClient](const QString& address) { return probeClient->fastProbe(address); });
    _directP2pService = new DirectP2pService(options.messenger, this);
    _httpServer = new HttpTransferServer(serverOptions(options), this);
    _httpClient = new HttpTransferClient(this);
    // This is the first eight hex digits of a random UUID, such as "1b4e28ba". Every incoming id
    // is compared against it to skip this device's own announcements.
    _localId = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    _directP2pService->initialize();

    // The queue asks for the sender identity on each send: the current local device, or else a
    // fresh one named "Sender", which ensureLocalDevice also stores.
    _outgoing = new NearbyTransferQueue(
        _httpClient, _timers,
        [this] { return _localDevice ? *_localDevice : ensureLocalDevice(QStringLiteral("Sender")); }, this);
    // The owner fills this service's slots later: forward at call time.
    _outgoing->onProgress
        = [this](const QString& sessionId, const QString& fileId, qint64 bytes, qint64 total, double speed) {
              if (onProgress)
                  onProgress(sessionId, fileId, bytes, total, speed);
          };
    _outgoing->onFileComplete = [this](const QString& sessionId, const QString& fileId, const QString& path) {
        if (onFileComplete)
            onFileComplete(sessionId, fileId, path);
    };
    _outgoing->onFileError = [this](const QString& sessionId, const QString& fileId, const QString& message) {
        if (onFileError)
            onFileError(sessionId, fileId, message);
    };
    _outgoing->onFileCancelled = [this](const QString& sessionId, const QString& fileId) {
        if (onFileCancelled)
            onFileCancelled(sessionId, fileId);
    };
    // Batch reports fall back to one report per file when the owner has no batch slot.
    _outgoing->onFilesCancelled
        = [this](const QString& sessionId, const QStringList& fileIds) { _raiseFilesCancelled(sessionId, fileIds); };
    _outgoing->onFilesFailed = [this](const QString& sessionId, const QStringList& fileIds, const QString& message) {
        _raiseFilesFailed(sessionId, fileIds, message);
    };
    _outgoing->onFilesCancelledByReceiver
        = [this](const QString& sessionId, const QStringList& fileIds, const QString& reason) {
              // Without a dedicated slot, a cancellation by the receiver is reported like any
              // other cancellation.
              if (onFilesCancelledByReceiver)
                  onFilesCancelledByReceiver(sessionId, fileIds, reason);
              else
                  _raiseFilesCancelled(sessionId, fileIds);
          };
    _outgoing->onFilePauseChanged = [this](const QString& sessionId, const QString& fileId, bool paused) {
        if (onFilePauseChanged)
            onFilePauseChanged(sessionId, fileId, paused);
    };
    // The relay gets raw pointers to _discovery, _httpClient and _devices, plus lambdas capturing
    // this. It lives in _airGrab, so it is destroyed with this service. Its local device falls
    // back to one named "Receiver".
    _airGrab = std::make_unique<AirGrabRelay>(AirGrabRelay::Context {
        .discovery = _discovery,
        .client = _httpClient,
        .devices = &_devices,
        .timers = _timers,
        .localId = [this] { return _localId; },
        .localDevice = [this] { return _localDevice ? *_localDevice : ensureLocalDevice(QStringLiteral("Receiver")); },
        .putDevice = [this](const NearbyDevice& d) { _devices.put(d); },
        .addressesOf = [this](const QString& id) { return addressesOf(id); },
    });
    // The registry is bounded; a device it lets go is lost like any other.
    _devices.onEvicted = [this](const QString& id) {
        if (onDeviceLost)
            onDeviceLost(id);
    };

    // These are installed last: the handlers call into _airGrab and _devices, which exist by now.
    _setupDiscoveryCallbacks();
    _setupDirectP2pCallbacks();
    _setupServerCallbacks();
}

NearbyService::~NearbyService()
{
    // The cleanup timer goes first so no tick starts during teardown; evictions stop calling back
    // as well.
    _p2pCleanupTimer.reset();
    _devices.onEvicted = nullptr;
    // The owned services go with us; their slots point here, so clear them.
    _discovery->onDeviceFound = nullptr;
    _discovery->onDeviceLost = nullptr;
    _discovery->onAirGrabReceived = nullptr;
    _discovery->onAirCancelReceived = nullptr;
    _discovery->onAirClaimReceived = nullptr;
    _httpServer->onTransferRequest = nullptr;
    _httpServer->onTransferRefused = nullptr;
    _httpServer->onProgress = nullptr;
    _httpServer->onFileReceived = nullptr;
    _httpServer->onFileError = nullptr;
    _httpServer->onFileCancelled = nullptr;
    _httpServer->onFilesCancelled = nullptr;
    _httpServer->onFilesFailed = nullptr;
    _httpServer->onPortalEvent = nullptr;
    _httpServer->onAirGrabReceived = nullptr;
    _httpServer->onAirCancelReceived = nullptr;
    _httpServer->onAirClaimReceived = nullptr;
    _httpServer->activeAirSessionProvider = nullptr;
}

NearbyDevice NearbyService::ensureLocalDevice(const QString& name)
{
    const QString ip = NetworkInfoService::getLocalIpAddress().value_or(QStringLiteral("0.0.0.0"));
    if (_localId.isEmpty())
        _localId = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    _localDevice = NearbyDevice(_localId, name, ip, kHttpPort, { .deviceType = QStringLiteral("windows") });
    return *_localDevice;
}

void NearbyService::renameLocalDevice(const QString& name)
{
    // This does nothing without a local device or when the name is unchanged. The HTTP server only
    // hears of a rename when it reports a port, and discovery only while it is running.
    if (!_localDevice || _localDevice->name() == name)
        return;
    _localDevice = _localDevice->copyWith({ .name = name });
    if (_httpServer->port())
        _httpServer->setLocalDevice(*_localDevice);
    if (!_discovery->running())
        return;
    _discovery->setLocalDevice(*_localDevice);
    // Others would show the old name until the next periodic announcement.
    if (_isAdvertising)
        _discovery->triggerBurst();
}

// A batch slot, if set, gets the whole list. Otherwise each id goes to onFileCancelled, and with
// neither slot set nothing is reported.
void NearbyService::_raiseFilesCancelled(const QString& sessionId, const QStringList& fileIds)
{
    if (onFilesCancelled) {
        onFilesCancelled(sessionId, fileIds);
        return;
    }
    for (const QString& id : fileIds) {
        if (onFileCancelled)
            onFileCancelled(sessionId, id);
    }
}

// Same fallback as _raiseFilesCancelled, per file through onFileError.
void NearbyService::_raiseFilesFailed(const QString& sessionId, const QStringList& fileIds, const QString& message)
{
    if (onFilesFailed) {
        onFilesFailed(sessionId, fileIds, message);
        return;
    }
    for (const QString& id : fileIds) {
        if (onFileError)
            onFileError(sessionId, id, message);
    }
}

void NearbyService::_raiseChange(const NearbyRegistry::Change& change)
{
    // Lost goes out before found, so a retired "ble-" entry disappears before its merged
    // replacement is announced.
    if (change.lostId && onDeviceLost)
        onDeviceLost(*change.lostId);
    if (change.found && onDeviceFound)
        onDeviceFound(*change.found);
}

void NearbyService::mergeDiscoveredDevice(const NearbyDevice& device)
{
    _raiseChange(_devices.mergeDiscoveredDevice(device, _localId, _timers->now()));
}

void NearbyService::_setupDiscoveryCallbacks()
{
    _discovery->onDeviceFound = [this](const NearbyDevice& d) {
        if (d.id() != _localId)
            mergeDiscoveredDevice(d);
    };
    // A LAN loss from discovery is judged by the registry's time and credential rules. A LAN loss
    // from Wi-Fi Direct goes through a ping in _onLanDeviceLost instead.
    _discovery->onDeviceLost = [this](const QString& id) { _raiseChange(_devices.lanDeviceLost(id, _timers->now())); };
    // Records where the offer came from, then merges the sender, so it is already in the registry
    // when onAirGrabReceived runs. The device's own offers are dropped.
    const auto offer = [this](const AirGrabSession& session, const QString& sourceAddress) {
        if (session.sender().id() == _localId)
            return;
        _airGrab->noteOfferSource(session, sourceAddress);
        mergeDiscoveredDevice(session.sender());
        if (onAirGrabReceived)
            onAirGrabReceived(session);
    };
    // A claim is not merged: the receiver of the slot checks it against the
    // registry first and merges the claimer only when it honours the claim.
    const auto claim = [this](const QString& token, const NearbyDevice& claimer) {
        if (claimer.id() == _localId)
            return;
        if (onAirClaimReceived)
            onAirClaimReceived(token, claimer);
    };
    // Cancels are passed on without a self check.
    const auto cancel = [this](const QString& token, const QString& sourceAddress) {
        if (onAirCancelReceived)
            onAirCancelReceived(token, sourceAddress);
    };
    // The same three handlers serve offers arriving through discovery and through the HTTP server.
    _discovery->onAirGrabReceived = offer;
    _discovery->onAirCancelReceived = cancel;
    _discovery->onAirClaimReceived = claim;
    _httpServer->onAirGrabReceived = offer;
    _httpServer->onAirCancelReceived = cancel;
    _httpServer->onAirClaimReceived = claim;
}

void NearbyService::_setupDirectP2pCallbacks()
{
    // LAN and Wi-Fi Direct finds take the same merge path.
    const auto found = [this](const NearbyDevice& d) {
        if (d.id() != _localId)
            mergeDiscoveredDevice(d);
    };
    _directP2pService->onLanDeviceFound = found;
    _directP2pService->onDirectDeviceFound = found;
    _directP2pService->onLanDeviceLost = [this](const QString& id) { _onLanDeviceLost(id); };
    _directP2pService->onDirectAirToken = [this](const NearbyDevice& d, const QString& token) {
        if (d.id() != _localId && onDirectAirToken)
            onDirectAirToken(d, token);
    };
    _directP2pService->onHotspotReady = [this](const std::optional<DirectHotspotInfo>& info) {
        if (onHotspotReady)
            onHotspotReady(info);
    };
    // Only logged; nothing else reacts to this here.
    _directP2pService->onConnectionStateChanged = [](bool connected, const std::optional<QString>& goIp) {
        log(QStringLiteral("Direct connection changed: connected=") + boolText(connected) + QStringLiteral(" goIp=")
            + goIp.value_or(QStringLiteral("null")));
    };
    _directP2pService->onWifiEnabledChanged = [this](bool enabled) {
        if (onWifiEnabledChanged)
            onWifiEnabledChanged(enabled);
    };
}

// id is taken by value so the string stays alive across the co_await below.
QFuture<void> NearbyService::_onLanDeviceLost(QString id)
{
    const auto entry = _devices.value(id);
    if (!entry)
        co_return;
    // An entry with a LAN address that answers a ping within 800 ms stays untouched.
    if (entry->hasLanIp()) {
        auto ping = _httpClient->ping(entry->ip(), entry->port(), std::chrono::milliseconds(800));
        const auto answer = co_await ping;
        if (answer)
            co_return;
    }
    // The registry may have changed during the await, so the id is checked again. Entries with
    // hotspot credentials are kept; others are removed and reported lost.
    if (entry->hasDirectCredentials() || !_devices.contains(id))
        co_return;
    _devices.remove(id);
    if (onDeviceLost)
        onDeviceLost(id);
}

QSet<QString> NearbyService::addressesOf(const QString& id) const
{
    QSet<QString> out;
    if (const auto d = _devices.value(id)) {
        out.insert(d->ip());
        if (d->p2pGoIp())
            out.insert(*d->p2pGoIp());
    }
    out.insert(_discovery->sourceAddressOf(id));
    out.remove(QString());
    out.remove(QStringLiteral("0.0.0.0"));
    return out;
}

bool NearbyService::_acceptsTransferFrom(const NearbyDevice& sender, const QString& remoteAddress)
{
    if (_isAdvertising)
        return true;
    // Outside receive mode only the device whose offer this one just
    // claimed may send, and only once.
    return _airGrab->takeHandoverFrom(sender, remoteAddress);
}

void NearbyService::_setupServerCallbacks()
{
    _httpServer->onTransferRequest
        = [this](const QString& sessionId, const NearbyDevice& sender, const QList<FileTransfer>& files,
              const QString& remoteAddress) -> QFuture<bool> {
        // A refused request answers false at once, before the sender is stored.
        if (!_acceptsTransferFrom(sender, remoteAddress)) {
            log(QStringLiteral("Rejected transfer request from ") + logQuoted(sender.name())
                + QStringLiteral(": not in receive mode"));
            return coro::ready(false);
        }
        log(QStringLiteral("Incoming transfer request from ") + logQuoted(sender.name()) + QStringLiteral(" (")
            + QString::number(files.size()) + QStringLiteral(" files)"));
        // The sender is stored via put without merging, replacing any entry with the same id, and
        // no onDeviceFound is raised for it.
        _devices.put(sender);
        if (onConnectionInitiated)
            onConnectionInitiated(sender.id(), sender.name());
        // A session slot gets all files at once; otherwise each file goes to onIncomingFile.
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
    _httpServer->onTransferRefused = [this](const NearbyDevice& sender, const QString& reason) {
        if (onIncomingRefused)
            onIncomingRefused(sender, reason);
    };
    _httpServer->onProgress
        = [this](const QString& sessionId, const QString& fileId, qint64 bytes, qint64 total, double speed) {
              if (onProgress)
                  onProgress(sessionId, fileId, bytes, total, speed);
          };
    _httpServer->onFileReceived = [this](const QString& sessionId, const QString& fileId, const QString& path) {
        if (onFileComplete)
            onFileComplete(sessionId, fileId, path);
    };
    _httpServer->onFileError = [this](const QString& sessionId, const QString& fileId, const QString& error) {
        if (onFileError)
            onFileError(sessionId, fileId, error);
    };
    _httpServer->onFileCancelled = [this](const QString& sessionId, const QString& fileId) {
        if (onFileCancelled)
            onFileCancelled(sessionId, fileId);
    };
    _httpServer->onFilesCancelled
        = [this](const QString& sessionId, const QStringList& fileIds) { _raiseFilesCancelled(sessionId, fileIds); };
    _httpServer->onFilesFailed = [this](const QString& sessionId, const QStringList& fileIds, const QString& error) {
        _raiseFilesFailed(sessionId, fileIds, error);
    };
    _httpServer->onPortalEvent = [this](const QJsonObject& message) {
        if (onPortalEvent)
            onPortalEvent(message);
    };
    // With no owner provider there is no active session.
    _httpServer->activeAirSessionProvider = [this]() -> std::optional<AirGrabSession> {
        if (!activeAirSessionProvider)
            return std::nullopt;
        return activeAirSessionProvider();
    };
}

void NearbyService::_ensureP2pCleanupTimer()
{
    // This runs after each direct scan starts and ticks every 8000 ms.
    _p2pCleanupTimer = _timers->periodic(8000, [this] { _p2pCleanupTick(); });
}

void NearbyService::_cancelP2pCleanupTimer()
{
    _p2pCleanupTimer.reset();
}

QFuture<void> NearbyService::_p2pCleanupTick()
{
    // Guards against overlap. Pings run one after another, so ten silent stale entries can take
    // about 9 s, longer than the 8 s period.
    if (_p2pCleanupInProgress)
        co_return;
    _p2pCleanupInProgress = true;
    try {
        // A snapshot is taken first, because entries may change or vanish while a ping is awaited.
        const QList<NearbyDevice> stale = _devices.staleDirectEntries(_timers->now());
        for (const NearbyDevice& d : stale) {
            if (d.hasLanIp()) {
                auto ping = _httpClient->ping(d.ip(), d.port(), std::chrono::milliseconds(900));
                const auto answer = co_await ping;
                if (answer) {
                    // A reply refreshes lastSeen only when the entry is still stored.
                    if (_devices.contains(d.id()))
                        _devices.put(d.copyWith({ .lastSeen = _timers->now() }));
                    continue;
                }
            }
            // With no LAN address or no reply, the entry is removed, and it is reported lost only
            // if it was still there.
            if (_devices.remove(d.id()) && onDeviceLost)
                onDeviceLost(d.id());
        }
    } catch (...) {
        log.caught(QStringLiteral("Direct entries cleanup"));
    }
    // This sits outside the try, so the flag is reset even when an exception ended the loop early.
    _p2pCleanupInProgress = false;
}

// Routing comes first, then the scan; the cleanup timer starts only if both awaits completed
// without throwing.
QFuture<void> NearbyService::_startDirectScan(bool passive)
{
    auto routing = _directP2pService->ensureLanWifiRouting();
    co_await routing;
    auto scan = _directP2pService->startWifiDirectDiscovery(passive);
    co_await scan;
    _ensureP2pCleanupTimer();
}

QFuture<bool> NearbyService::startWarmDiscovery(QString name)
{
    // If already advertising or actively discovering, nothing changes and the result is true.
    if (_isAdvertising || _isActiveDiscovery)
        co_return true;
    try {
        auto routing = _directP2pService->ensureLanWifiRouting();
        co_await routing;
        const NearbyDevice local = ensureLocalDevice(name);
        // Checked again after the await, because another call may have switched the mode
        // meanwhile.
        if (_isAdvertising || _isActiveDiscovery)
            co_return true;
        _isWarmDiscovery = true;
        _discovery->startDiscovery(true, false, local);
        auto scan = _startDirectScan(true);
        co_await scan;
        log(QStringLiteral("Warm discovery active for ") + name);
        co_return true;
    } catch (...) {
        log.caught(QStringLiteral("startWarmDiscovery"));
    }
    co_return false;
}

QFuture<bool> NearbyService::promoteToActiveDiscovery(QString name)
{
    try {
        auto routing = _directP2pService->ensureLanWifiRouting();
        co_await routing;
        NearbyDevice local = ensureLocalDevice(name);
        // Leaving receive mode stops everything except the Wi-Fi Direct link, and this also clears
        // the registry. The local device as it stands after stopping is then used.
        if (_isAdvertising) {
            auto stop = stopAll(false);
            co_await stop;
            local = _localDevice.value_or(local);
        }
        _isActiveDiscovery = true;
        _isWarmDiscovery = false;
        // A running discovery with a socket is kept and updated; it is restarted only when it is
        // stopped or has no socket.
        if (!_discovery->running() || !_discovery->hasSocket()) {
            _discovery->startDiscovery(false, false, local);
        } else {
            _discovery->setLocalDevice(local);
            _discovery->setPassiveMode();
        }
        auto scan = _startDirectScan(false);
        co_await scan;
        log(QStringLiteral("Active discovery running for ") + name);
        co_return true;
    } catch (...) {
        log.caught(QStringLiteral("promoteToActiveDiscovery"));
    }
    co_return false;
}

QFuture<void> NearbyService::boostWarmDiscovery()
{
    if (_isAdvertising)
        co_return;
    try {
        auto routing = _directP2pService->ensureLanWifiRouting();
        co_await routing;
        // The interface cache is dropped so the address is re-read from the current network; the
        // local device is updated only if one exists.
        NetworkInfoService::invalidateInterfaceCache();
        if (_localDevice) {
            _localDevice = _localDevice->copyWith(
                { .ip = NetworkInfoService::getLocalIpAddress().value_or(QStringLiteral("0.0.0.0")) });
            _discovery->setLocalDevice(*_localDevice);
        }
        _discovery->triggerBurst();
        auto scan = _directP2pService->startWifiDirectDiscovery(false);
        co_await scan;
    } catch (...) {
        log(QStringLiteral("boostWarmDiscovery note: ") + exceptionText(std::current_exception()));
    }
}

QFuture<void> NearbyService::pauseWarmDiscovery()
{
    // Only warm discovery is paused; the other modes are left untouched.
    if (!_isWarmDiscovery || _isAdvertising || _isActiveDiscovery)
        co_return;
    auto stop = _stopDiscoveryOnly();
    co_await stop;
}

QFuture<void> NearbyService::_stopDiscoveryOnly()
{
    // Flags and timer are cleared before the first await, so mode checks elsewhere see the stop at
    // once. Advertising and the HTTP server are left alone.
    _isActiveDiscovery = false;
    _isWarmDiscovery = false;
    _cancelP2pCleanupTimer();
    _discovery->stopDiscovery();
    auto stop = _directP2pService->stopWifiDirectDiscovery();
    co_await stop;
}

QFuture<bool> NearbyService::startAdvertising(QString name)
{
    log(QStringLiteral("Starting advertising as ") + name + QStringLiteral("..."));
    try {
        // Discovery is stopped and the registry cleared before the server starts, so receive mode
        // begins with an empty list.
        auto stop = _stopDiscoveryOnly();
        co_await stop;
        _devices.clear();
        auto routing = _directP2pService->ensureLanWifiRouting();
        co_await routing;
        const NearbyDevice local = ensureLocalDevice(name);
        const std::optional<quint16> port = _httpServer->startServer(local);
        // If the server fails to start, the result is false before _isAdvertising is set;
        // discovery is already stopped by then.
        if (!port) {
            log(QStringLiteral("Failed to start HTTP server"));
            co_return false;
        }
        _isAdvertising = true;
        _isActiveDiscovery = false;
        _isWarmDiscovery = false;
        // The actual server port replaces kHttpPort in the announced record.
        _localDevice = local.copyWith({ .port = int(*port) });
        const bool lan = _discovery->startDiscovery(false, true, *_localDevice);
        auto hotspot = _directP2pService->startWifiDirectAdvertising(_localDevice->id(), name, int(*port));
        const bool direct = co_await hotspot;
        // stopAll may clear _isAdvertising during the hotspot await; in that case the address
        // refresh is skipped.
        if (direct && _isAdvertising) {
            NetworkInfoService::invalidateInterfaceCache();
            const auto ip = NetworkInfoService::getLocalIpAddress(true);
            // An address is filled in only when the local device has none on the LAN yet.
            if (ip && !ip->isEmpty() && !_localDevice->hasLanIp()) {
                _localDevice = _localDevice->copyWith({ .ip = *ip });
                _discovery->setLocalDevice(*_localDevice);
            }
            _discovery->refreshInterfacesAndMulticast();
            _discovery->triggerBurst();
        }
        log(QStringLiteral("Advertising active on ") + _localDevice->ip() + QStringLiteral(":") + QString::number(*port)
            + QStringLiteral(" (lan=") + boolText(lan) + QStringLiteral(", direct=") + boolText(direct)
            + QStringLiteral(")"));
        // The result is true even when lan and direct both failed; those results are only logged.
        co_return true;
    } catch (...) {
        log.caught(QStringLiteral("Advertising"));
    }
    co_return false;
}

QFuture<void> NearbyService::refreshAdvertisingNetwork(QString name)
{
    if (!_isAdvertising)
        co_return;
    try {
        auto routing = _directP2pService->ensureLanWifiRouting();
        co_await routing;
        NetworkInfoService::invalidateInterfaceCache();
        const QString ip = NetworkInfoService::getLocalIpAddress().value_or(QStringLiteral("0.0.0.0"));
        const NearbyDevice base = _localDevice ? *_localDevice : ensureLocalDevice(name);
        // Only the address is replaced, so the port set by startAdvertising is kept.
        _localDevice = base.copyWith({ .ip = ip });
        if (!_discovery->running() || !_discovery->hasSocket()) {
            _discovery->startDiscovery(false, true, *_localDevice);
        } else {
            _discovery->setLocalDevice(*_localDevice);
            _discovery->refreshInterfacesAndMulticast();
            _discovery->triggerBurst();
        }
    } catch (...) {
        log(QStringLiteral("refreshAdvertisingNetwork note: ") + exceptionText(std::current_exception()));
    }
}

void NearbyService::shutdown()
{
    // Runs synchronously: flags and timer are cleared, then discovery and the server are stopped,
    // each in its own try so one failure does not skip the other. The registry is cleared without
    // lost reports.
    _isAdvertising = false;
    _isActiveDiscovery = false;
    _isWarmDiscovery = false;
    _cancelP2pCleanupTimer();
    try {
        _discovery->stopDiscovery();
    } catch (...) {
        log.caught(QStringLiteral("shutdown"));
    }
    try {
        _httpServer->stopServer();
    } catch (...) {
        log.caught(QStringLiteral("shutdown"));
    }
    _devices.clear();
}

QFuture<void> NearbyService::stopAll(bool disconnectDirect)
{
    // Cleared before the first await, so a startAdvertising waiting on its hotspot sees it and
    // skips its refresh.
    _isAdvertising = false;
    // Every step runs even when an earlier one failed; each failure is logged.
    const auto logFailure = [] { log.caught(QStringLiteral("stopAll")); };
    try {
        auto stop = _stopDiscoveryOnly();
        co_await stop;
    } catch (...) {
        logFailure();
    }
    try {
        _httpServer->stopServer();
        // Senders told that this side stopped receiving read it first.
        auto drained = _httpServer->whenDrained();
        co_await drained;
    } catch (...) {
        logFailure();
    }
    try {
        auto stop = _directP2pService->stopWifiDirectAdvertising();
        co_await stop;
    } catch (...) {
        logFailure();
    }
    // Leaving the direct link is followed by restoring LAN routing.
    if (disconnectDirect) {
        try {
            auto leave = _directP2pService->disconnectDirect();
            co_await leave;
            auto routing = _directP2pService->ensureLanWifiRouting();
            co_await routing;
        } catch (...) {
            logFailure();
        }
    }
    try {
        // A null value tells the owner that no hotspot is up anymore.
        if (onHotspotReady)
            onHotspotReady(std::nullopt);
    } catch (...) {
        logFailure();
    }
    // The registry is cleared without any onDeviceLost reports.
    _devices.clear();
    log(QStringLiteral("Stopped all services"));
}

} // namespace flurbeam

namespace flurbeam {

QFuture<bool> NearbyService::sendFilesStream(QStringList files, NearbyDevice target, QList<FileTransfer> transfers)
{
    // Outgoing transfers live entirely in _outgoing; these members forward to it, moving their
    // by-value arguments.
    return _outgoing->sendFilesStream(std::move(files), std::move(target), std::move(transfers));
}

QFuture<void> NearbyService::cancelActiveBatch()
{
    return _outgoing->cancelActiveBatch();
}

void NearbyService::setBatchPaused(bool paused)
{
    _outgoing->setBatchPaused(paused);
}

QFuture<void> NearbyService::cancelFileTransfer(QString fileId)
{
    return _outgoing->cancelFileTransfer(std::move(fileId));
}

void NearbyService::setFilePaused(const QString& fileId, bool paused)
{
    _outgoing->setFilePaused(fileId, paused);
}

const std::optional<QString>& NearbyService::activeSessionId() const
{
    // The returned references point into the queue's state and change along with it.
    return _outgoing->activeSessionId();
}

bool NearbyService::batchPaused() const
{
    return _outgoing->batchPaused();
}

const QSet<QString>& NearbyService::pausedFileIds() const
{
    return _outgoing->pausedFileIds();
}

} // namespace flurbeam
