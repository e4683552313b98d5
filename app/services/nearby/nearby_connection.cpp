// Connection set-up of NearbyService, and its air-grab calls (AirGrabRelay).
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"
#include "services/nearby/direct_p2p_service.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/nearby_service.h"
#include "services/nearby/network_info_service.h"
#include "services/nearby/pairing_qr_payload.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"
#include "services/support/timer_source.h"

namespace flurbeam {

namespace {

const Logger log("NearbyService");

// The group-owner address used when neither the code nor the join result gives a dotted IPv4 one.
const QString kDefaultGoIp = QStringLiteral("192.168.49.1");

// A fresh record from a ping answer: optional fields cannot be cleared
// through copyWith, so the p2p fields are set here once.
NearbyDevice withP2p(const NearbyDevice& base, const QString& id, const QString& ip, int port,
    const QString& connectionType, const std::optional<QString>& deviceAddress, const std::optional<QString>& ssid,
    const std::optional<QString>& passphrase, const std::optional<QString>& goIp, const QDateTime& now)
{
    return NearbyDevice(id, base.name(), ip, port,
        { .deviceType = base.deviceType(),
            .serviceId = base.serviceId(),
            .connectionType = connectionType,
            .lastSeen = now,
            .p2pDeviceAddress = deviceAddress,
            .p2pSsid = ssid,
            .p2pPassphrase = passphrase,
            .p2pGoIp = goIp });
}

} // namespace

std::optional<NearbyDevice> NearbyService::getDevice(const QString& id) const
{
    return _devices.find(id);
}

QFuture<bool> NearbyService::requestConnection(QString requestedId)
{
    // An unknown id returns false without calling either connection callback.
    const auto found = getDevice(requestedId);
    if (!found) {
        log(QStringLiteral("Unknown endpointId: ") + logQuoted(requestedId));
        co_return false;
    }
    const NearbyDevice device = *found;
    const QString id = device.id();
    if (onConnectionInitiated)
        onConnectionInitiated(id, device.name());
    try {
        auto routing = _directP2pService->ensureLanWifiRouting(id);
        co_await routing;

        // A LAN peer that answers is rebuilt from the answer's address and port, but it keeps its
        // stored p2p fields.
        if (device.hasLanIp() && !device.isWifiDirect()) {
            auto ping = _httpClient->ping(device.ip(), device.port());
            const auto r = co_await ping;
            if (r) {
                const NearbyDevice entry
                    = withP2p(*r, id, r->ip(), r->port(), QStringLiteral("lan"), device.p2pDeviceAddress(),
                        device.p2pSsid(), device.p2pPassphrase(), device.p2pGoIp(), _timers->now());
                _reportConnected(id, entry);
                co_return true;
            }
        }

        if (device.hasDirectCredentials() || device.p2pDeviceAddress()) {
            auto join = _directP2pService->connectToPeer(
                device.p2pSsid(), device.p2pPassphrase(), device.p2pGoIp(), device.port(), device.p2pDeviceAddress());
            const DirectConnectResult joined = co_await join;
            // The group-owner address is pinged next: only a dotted IPv4 one.
            if (joined.success && joined.goIp && PairingQrPayload::isDottedIpv4(*joined.goIp)) {
                const QString g = *joined.goIp;
                // Joining changes the interfaces, so cached interface data is dropped before the
                // ping.
                NetworkInfoService::invalidateInterfaceCache();
                auto ping = _httpClient->pingWithRetry(g, device.port());
                const auto r = co_await ping;
                if (r) {
                    // The ip becomes the group owner's address; the answer's type is used unless
                    // it is "unknown".
                    const NearbyDevice entry = device.copyWith({ .name = r->name(),
                        .ip = g,
                        .port = device.port(),
                        .deviceType
                        = r->deviceType() != QLatin1String("unknown") ? r->deviceType() : device.deviceType(),
                        .lastSeen = _timers->now() });
                    _reportConnected(id, entry);
                    co_return true;
                }
                // The joined group is left when its owner does not answer.
                auto leave = _directP2pService->disconnectDirect();
                co_await leave;
            }
        }
    } catch (...) {
        log.caught(QStringLiteral("requestConnection"));
    }
    // Every failure, thrown ones included, ends here: Wi-Fi Direct discovery restarts if active
    // discovery is on, and the result is reported as false.
    if (_isActiveDiscovery)
        _directP2pService->startWifiDirectDiscovery(false);
    if (onConnectionResult)
        onConnectionResult(id, false);
    co_return false;
}

// The device is stored before the callbacks, so a listener of either callback can already find it
// through getDevice.
void NearbyService::_reportConnected(const QString& id, const NearbyDevice& entry)
{
    _devices.put(entry);
    if (onDeviceFound)
        onDeviceFound(entry);
    if (onConnectionResult)
        onConnectionResult(id, true);
}

QFuture<NearbyDevice> NearbyService::ensureAirDeviceReady(QString name)
{
    // If the server fails to start, the device keeps the port it had and _localDevice is not
    // updated here.
    NearbyDevice local = ensureLocalDevice(name);
    if (!_httpServer->port()) {
        if (const auto port = _httpServer->startServer(local)) {
            local = local.copyWith({ .port = int(*port) });
            _localDevice = local;
        }
    } else {
        local = local.copyWith({ .port = int(*_httpServer->port()) });
        _localDevice = local;
    }
    // A service that is stopped or has no socket is started, not passive, with _isAdvertising as
    // its role; one that is running with a socket only has its announced device replaced.
    if (!_discovery->running() || !_discovery->hasSocket())
        _discovery->startDiscovery(false, _isAdvertising, local);
    else
        _discovery->setLocalDevice(local);
    return coro::ready(local);
}

QFuture<std::optional<NearbyDevice>> NearbyService::connectToAirSenderHotspot()
{
    // Always finishes at once with no device.
    return coro::ready(std::optional<NearbyDevice>());
}

QFuture<std::optional<NearbyDevice>> NearbyService::connectFromQrData(QString text, JoinApproval approveJoin)
{
    const auto parsed = DirectP2pService::parseQrPayload(text);
    // Text that does not parse as a code gives no device, with nothing joined or pinged.
    if (!parsed)
        co_return std::nullopt;
    // A device that answers at an address of the code, with the code's direct-link fields.
    const auto take = [this, &parsed](const NearbyDevice& r, const QString& connectionType) {
        // A LAN find takes the code's SSID, passphrase and address but no device address, and is
        // stored as a manual device.
        const NearbyDevice device = withP2p(r, r.id(), r.ip(), r.port(), connectionType, std::nullopt, parsed->ssid,
            parsed->pass, parsed->p2pIp, _timers->now());
        addManualDevice(device);
        return device;
    };
    auto routing = _directP2pService->ensureLanWifiRouting();
    co_await routing;

    for (const QString& address : parsed->allLanIps()) {
        // Each LAN address of the code gets two tries, 250 ms apart, and the first address that
        // answers wins.
        auto ping = _httpClient->pingWithRetry(address, parsed->port, 2, std::chrono::milliseconds(250));
        const auto r = co_await ping;
        if (r)
            co_return take(*r, QStringLiteral("lan"));
    }

    bool joinApproved = parsed->hasDirectCredentials();
    // Without an approval callback the join goes ahead unasked; a cancelled wait counts as
    // declined.
    if (joinApproved && approveJoin) {
        // Joining another network moves this computer off its own: the user decides.
        auto asked = approveJoin(parsed->ssid.value_or(QString()));
        try {
            joinApproved = co_await asked;
        } catch (const coro::CancelledWait&) {
            joinApproved = false;
        }
        if (!joinApproved)
            log(QStringLiteral("Hotspot join declined: ") + logQuoted(parsed->ssid.value_or(QString())));
    }
    if (joinApproved) {
        auto join = _directP2pService->connectToPeer(parsed->ssid, parsed->pass, parsed->p2pIp, parsed->port);
        const DirectConnectResult joined = co_await join;
        if (joined.success) {
            // The code's address is used, or the default; a dotted IPv4 address from the join
            // result overrides both.
            QString g = parsed->p2pIp.value_or(kDefaultGoIp);
            if (joined.goIp && PairingQrPayload::isDottedIpv4(*joined.goIp))
                g = *joined.goIp;
            NetworkInfoService::invalidateInterfaceCache();
            auto ping = _httpClient->pingWithRetry(g, parsed->port);
            const auto r = co_await ping;
            if (r) {
                const NearbyDevice device = withP2p(*r, r->id(), g, parsed->port, QStringLiteral("wifi_direct"),
                    std::nullopt, parsed->ssid, parsed->pass, g, _timers->now());
                addManualDevice(device);
                co_return device;
            }
            auto leave = _directP2pService->disconnectDirect();
            co_await leave;
        }
    }

    // Last, the code's group-owner address is pinged directly when it is not one of its LAN
    // addresses, so a peer already reachable there is found with no join.
    if (parsed->p2pIp && !parsed->p2pIp->isEmpty() && !parsed->allLanIps().contains(*parsed->p2pIp)) {
        auto ping = _httpClient->pingWithRetry(*parsed->p2pIp, parsed->port, 2, std::chrono::milliseconds(250));
        const auto r = co_await ping;
        if (r)
            co_return take(*r, QStringLiteral("wifi_direct"));
    }
    co_return std::nullopt;
}

void NearbyService::addManualDevice(const NearbyDevice& device)
{
    // Goes into both lists; discovery stores it as confirmed.
    _devices.put(device);
    _discovery->registerManualDevice(device);
}

QFuture<void> NearbyService::broadcastAirGrab(AirGrabSession offer)
{
    // The air-grab calls only forward to _airGrab.
    return _airGrab->broadcastAirGrab(std::move(offer));
}

QFuture<void> NearbyService::pushAirGrabToDevice(AirGrabSession offer, NearbyDevice device)
{
    return _airGrab->pushAirGrabToDevice(std::move(offer), std::move(device));
}

QFuture<void> NearbyService::broadcastAirCancel(QString token)
{
    return _airGrab->broadcastAirCancel(std::move(token));
}

QFuture<void> NearbyService::sendAirClaim(AirGrabSession offer)
{
    return _airGrab->sendAirClaim(std::move(offer));
}

} // namespace flurbeam
