#pragma once

#include "models/air_grab_session.h"
#include "models/nearby_device.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace flurbeam {

class DiscoveryService;
class HttpTransferClient;
class NearbyRegistry;
class TimerSource;

// Sends air-grab offers, withdrawals and claims to the nearby devices, over
// discovery datagrams and the HTTP API both, and remembers the one offer this
// device claimed: its sender may then send its batch once, for a minute,
// outside receive mode.
class AirGrabRelay {
public:
    // The air-grab offer this device claimed and whose files it now expects.
    struct ClaimedHandover {
        QString token;
        NearbyDevice sender;
        QDateTime until;
        // Where offers of this token from this sender came from.
        QSet<QString> sources;
    };

    struct Context {
        DiscoveryService* discovery = nullptr;
        HttpTransferClient* client = nullptr;
        const NearbyRegistry* devices = nullptr;
        TimerSource* timers = nullptr;
        std::function<QString()> localId;
        // This device as a claimer names itself (made on demand).
        std::function<NearbyDevice()> localDevice;
        // Stores a record as given (the offer's sender is stored on a claim).
        std::function<void(const NearbyDevice&)> putDevice;
        // Every address a device is known under here (its record, where it was heard).
        std::function<QSet<QString>(const QString& id)> addressesOf;
    };

    explicit AirGrabRelay(Context context);

    QFuture<void> broadcastAirGrab(AirGrabSession offer);
    QFuture<void> pushAirGrabToDevice(AirGrabSession offer, NearbyDevice device);
    QFuture<void> broadcastAirCancel(QString token);
    QFuture<void> sendAirClaim(AirGrabSession offer);
    // Remembers where an offer came from: a device with several addresses
    // offers from one and may connect from another.
    void noteOfferSource(const AirGrabSession& offer, const QString& sourceAddress);

    const std::optional<ClaimedHandover>& claimedHandover() const { return _claimedHandover; }
    // Whether a batch from this sender, asked for from this address, is the
    // claimed handover; true at most once per claim.
    bool takeHandoverFrom(const NearbyDevice& sender, const QString& remoteAddress);

private:
    QList<NearbyDevice> _lanPeers() const;

    struct OfferSources {
        QString token;
        QString senderId;
        QSet<QString> addresses;
    };
    static void _addSource(QSet<QString>& to, const QString& address);

    Context _context;
    std::optional<ClaimedHandover> _claimedHandover;
    QList<OfferSources> _offerSources; // the latest offers first, bounded
};

} // namespace flurbeam
