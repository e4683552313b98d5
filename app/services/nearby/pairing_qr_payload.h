#pragma once

#include "config/constants.h"
#include "models/direct_hotspot_info.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace flurbeam {

// What a scanned or typed pairing text names: the receiver's LAN addresses,
// its API port and, when its hotspot runs, the hotspot credentials.
struct ParsedQrPayload {
    std::optional<QString> ip;
    QStringList alts;
    int port = kHttpPort;
    std::optional<QString> ssid;
    std::optional<QString> pass;
    std::optional<QString> p2pIp;

    bool hasUsableLanIp() const;
    bool hasDirectCredentials() const;
    QStringList allLanIps() const;
};

// Writer and reader of the pairing text ("flurbeam://host:port?query"), plus
// the "http://..." and "address[:port]" forms users type or scan. Addresses
// are accepted only as dotted IPv4 and ports only in 1..65535, so a code can
// never point a request at a host name or a malformed address.
class PairingQrPayload {
public:
    static QString build(const QStringList& localIps, const std::optional<QString>& id, const QString& name,
        const std::optional<DirectHotspotInfo>& hotspot, const std::optional<QString>& primaryIp, int port);
    static std::optional<ParsedQrPayload> parse(const QString& text);

    // Four decimal parts 0..255 without leading zeros ("10.0.0.7", not "010.0.0.7").
    static bool isDottedIpv4(const QString& text);
    static bool isValidPort(qint64 port) { return port >= 1 && port <= 65535; }

    // Form encoding of query keys and values: letters, digits and -_.!~*'()
    // stay, a space becomes "+", the rest is percent-escaped UTF-8.
    static QString formEncode(const QString& text);
    static QString formDecode(const QString& text);
};

} // namespace flurbeam
