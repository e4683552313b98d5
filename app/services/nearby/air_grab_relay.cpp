/*
 * Relays air-grab offers, withdrawals and claims to nearby devices. Each one goes out twice: once
 * through the discovery service, and once over HTTP to the registry devices that have a LAN
 * address other than this device's. Broadcasts start their HTTP posts without waiting for them,
 * while a direct push and a claim await their post. noteOfferSource keeps a short,
 * most-recent-first list of the addresses each offer arrived from. sendAirClaim folds those
 * addresses into the single claimed handover, and takeHandoverFrom consumes that claim once, when
 * the matching sender connects from a known address before the deadline.
 */
#include "services/nearby/air_grab_relay.h"

#include "services/http/http_transfer_client.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/nearby_registry.h"
#include "services/support/coro.h"
#include "services/support/timer_source.h"

namespace flurbeam {

namespace {
// How long after sendAirClaim the claimed sender may hand over its batch; takeHandoverFrom drops
// the claim once the timer's now passes this deadline.
constexpr int kHandoverMs = 60'000;
// Bounds on what is kept of offers nobody claimed yet.
constexpr qsizetype kMaxOfferTokens = 16;
constexpr qsizetype kMaxSourcesPerOffer = 8;
} // namespace

AirGrabRelay::AirGrabRelay(Context context)
    : _context(std::move(context))
{
}

// Returns the peers reachable over HTTP: registry entries with a LAN address, minus this device,
// so that nothing is posted to itself.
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
    // The HTTP posts above are started but never awaited, so the returned future is complete at
    // once, whatever they do.
    return coro::ready();
}

QFuture<void> AirGrabRelay::pushAirGrabToDevice(AirGrabSession offer, NearbyDevice device)
{
    // Nothing is sent to a device without a LAN address or to this device itself; the future then
    // finishes at once.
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
    // The sender is stored before the claim goes out, so the registry already holds its record
    // when its batch arrives.
    _context.putDevice(offer.sender());
    const NearbyDevice claimer = _context.localDevice();
    // The claimed offer's sender is the one device whose batch this device
    // now takes outside receive mode.
    ClaimedHandover h { offer.token(), offer.sender(), _context.timers->now().addMSecs(kHandoverMs), {} };
    // The sources start with the address the offer declares, then gain every address
    // noteOfferSource already recorded for the same token and sender id.
    _addSource(h.sources, offer.sender().ip());
    for (const OfferSources& seen : _offerSources) {
        if (seen.token == h.token && seen.senderId == h.sender.id())
            h.sources.unite(seen.addresses);
    }
    // Replaces any earlier claim: only one handover is held at a time, each with its own fresh
    // deadline.
    _claimedHandover = h;
    _context.discovery->sendAirClaim(offer);
    auto post = _context.client->postAirClaim(offer, claimer);
    co_await post;
}

void AirGrabRelay::_addSource(QSet<QString>& to, const QString& address)
{
    if (!address.isEmpty() && address != QLatin1String("0.0.0.0") && to.size() < kMaxSourcesPerOffer)
        to.insert(address);
}

void AirGrabRelay::noteOfferSource(const AirGrabSession& offer, const QString& sourceAddress)
{
    if (offer.token().isEmpty() || offer.sender().id().isEmpty() || sourceAddress.isEmpty())
        return;
    // An offer heard again after the claim still widens the claim's own sources.
    if (_claimedHandover && _claimedHandover->token == offer.token()
        && _claimedHandover->sender.id() == offer.sender().id())
        _addSource(_claimedHandover->sources, sourceAddress);
    // Move-to-front: a matching entry is taken out, extended and put back at the head, so the list
    // stays ordered by the most recent offer.
    for (qsizetype i = 0; i < _offerSources.size(); ++i) {
        if (_offerSources[i].token == offer.token() && _offerSources[i].senderId == offer.sender().id()) {
            OfferSources seen = _offerSources.takeAt(i);
            _addSource(seen.addresses, sourceAddress);
            _offerSources.prepend(seen);
            return;
        }
    }
    _offerSources.prepend(OfferSources { offer.token(), offer.sender().id(), { sourceAddress } });
    // At most kMaxOfferTokens entries are kept; for example, a seventeenth distinct token and
    // sender pair evicts the least recently heard one.
    if (_offerSources.size() > kMaxOfferTokens)
        _offerSources.removeLast();
}

bool AirGrabRelay::takeHandoverFrom(const NearbyDevice& sender, const QString& remoteAddress)
{
    if (!_claimedHandover)
        return false;
    const ClaimedHandover h = *_claimedHandover;
    // An expired claim is cleared here, so later calls fail at the first check.
    if (_context.timers->now() > h.until) {
        _claimedHandover.reset();
        return false;
    }
    // A different sender leaves the claim in place for the right one.
    if (sender.id().isEmpty() || sender.id() != h.sender.id())
        return false;
    // The declared address is the sender's word only: the request must really
    // come from an address the claimed offer's sender is known under.
    QSet<QString> known = h.sources;
    if (_context.addressesOf)
        known.unite(_context.addressesOf(h.sender.id()));
    // Empty and wildcard entries are removed so that they can never match a remote address.
    known.remove(QString());
    known.remove(QStringLiteral("0.0.0.0"));
    if (remoteAddress.isEmpty() || !known.contains(remoteAddress))
        return false;
    // Cleared on success, so each claim admits exactly one batch.
    _claimedHandover.reset();
    return true;
}

} // namespace flurbeam
