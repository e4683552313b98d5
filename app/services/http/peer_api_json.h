#pragma once

// Readers of the JSON bodies that peers post to the HTTP API. Each throws
// PeerApiError with a readable text for a body that is not what the route
// expects; the server turns that into its 500 {"error"} reply.

#include "models/air_grab_session.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace flurbeam::peer_api {

class PeerApiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body as a JSON object, or PeerApiError.
QJsonObject readObject(const QByteArray& body);

struct PrepareRequest {
    QString sessionId;
    NearbyDevice sender;
    // Array order; a repeated id keeps the later entry at the place of the first.
    QList<FileTransfer> files;
};
// At most maxFiles entries; more fail before any record is built.
PrepareRequest readPrepare(const QByteArray& body, qsizetype maxFiles = 100000);

struct AirGrabRequest {
    std::optional<AirGrabSession> session; // none when "air" is not an object
    std::optional<qint64> ttlMs;
};
AirGrabRequest readAirGrab(const QByteArray& body, const QDateTime& now = QDateTime::currentDateTime());

// The token when it is a non-empty text.
std::optional<QString> readAirCancel(const QByteArray& body);

struct AirClaimRequest {
    QString token;
    NearbyDevice claimer;
};
// None without a non-empty token and an object claimer.
std::optional<AirClaimRequest> readAirClaim(
    const QByteArray& body, const QDateTime& now = QDateTime::currentDateTime());

// The address a peer is recorded under: the connection's IPv4 address, or the
// address it declared when the connection gives none usable.
QString peerAddress(const QHostAddress& remote, const QString& declared);

} // namespace flurbeam::peer_api
