#pragma once

#include "models/air_grab_session.h"
#include "models/nearby_device.h"
#include "models/ordered_json_object.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace flurbeam {

// "a.b.c.d" with four decimal parts of at most 255, written back without
// leading zeros; none for anything else (names, IPv6, short forms).
std::optional<QString> dottedIpv4(const QString& text);

struct DiscoveryPacketRead;

// One UDP discovery datagram: a compact JSON object with the keys "protocol",
// "type", "role", "device", then the keys of its type.
struct DiscoveryPacket {
    std::optional<QString> type;
    std::optional<QString> role;
    NearbyDevice device;
    // AIR_GRAB: the offer, when "air" is an object that reads and "ttlMs" is
    // absent or a number.
    std::optional<AirGrabSession> air;
    std::optional<qint64> ttlMs;
    // AIR_CANCEL, AIR_CLAIM: a non-empty "token".
    std::optional<QString> token;

    // Never throws; a bad datagram gives a drop reason.
    static DiscoveryPacketRead read(const QByteArray& payload, const QDateTime& now = QDateTime::currentDateTime());

    static QByteArray encode(
        const QString& type, bool isReceiver, const NearbyDevice& device, const OrderedJsonObject& extra = {});
};

struct DiscoveryPacketRead {
    std::optional<DiscoveryPacket> packet;
    QString dropReason; // set for a datagram that is foreign or malformed
};

} // namespace flurbeam
