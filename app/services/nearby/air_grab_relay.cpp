#include "services/nearby/air_grab_relay.h"

#include "services/http/http_transfer_client.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/nearby_registry.h"
#include "services/support/coro.h"
#include "services/support/timer_source.h"

namespace flurbeam {

namespace {
constexpr int kHandoverMs = 60'000;
} // namespace

AirGrabRelay::AirGrabRelay(Context context)
    : _context(std::move(context))
{
}

QList<NearbyDevice> AirGrabRelay::_lanPeers() const
{
    QList<NearbyDevice> out;
    const QString localId = _context.localId();
    for (const NearbyDevice& d : _context.devices->values()) {
        if (d.hasLanIp() && d.id() != localId)
            out.append(d);
    }
    return out;
}

QFuture<void> AirGrabRelay::broadcastAirGrab(AirGrabSession offer)
{
    _context.discovery->broadcastAirGrab(offer);
    for (const NearbyDevice& d : _lanPeers())
        _context.client->postAirGrab(d, offer);
    return coro::ready();
}

QFuture<void> AirGrabRelay::pushAirGrabToDevice(AirGrabSession offer, NearbyDevice device)
{
    if (!device.hasLanIp() || device.id() == _context.localId())
        co_return;
    _context.discovery->sendAirGrabDirect(device, offer);
    auto post = _context.client->postAirGrab(device, offer);
    co_await post;
}

QFuture<void> AirGrabRelay::broadcastAirCancel(QString token)
{
    _context.discovery->broadcastAirCancel(token);
    for (const NearbyDevice& d : _lanPeers())
        _context.client->postAirCancel(d, token);
    return coro::ready();
}

QFuture<void> AirGrabRelay::sendAirClaim(AirGrabSession offer)
{
    _context.putDevice(offer.sender());
    const NearbyDevice claimer = _context.localDevice();
    // The claimed offer's sender is the one device whose batch this device
    // now takes outside receive mode.
    _claimedHandover = ClaimedHandover { offer.token(), offer.sender(), _context.timers->now().addMSecs(kHandoverMs) };
    _context.discovery->sendAirClaim(offer);
    auto post = _context.client->postAirClaim(offer, claimer);
    co_await post;
}

bool AirGrabRelay::takeHandoverFrom(const NearbyDevice& sender, const QString& remoteAddress)
{
    if (!_claimedHandover)
        return false;
    const ClaimedHandover h = *_claimedHandover;
    if (_context.timers->now() > h.until) {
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

} // namespace flurbeam
