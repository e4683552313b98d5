/*
 * Builds, edits and converts the records that describe peers and this device. Construction takes
 * every field from the arguments plus an options struct, and uses the current time for lastSeen
 * unless one is given. copyWith is the only way to change a record: it returns an edited copy.
 * toJson writes the wire keys in a fixed order through OrderedJsonObject, and fromJson reads the
 * same keys back, rejecting the whole object if any key cannot be read.
 */
#include "models/nearby_device.h"

#include "models/json_read.h"
#include "text/bidi_helper.h"

namespace flurbeam {

// Delegates with an empty id, name and ip, kHttpPort and default options, so lastSeen becomes the
// moment this empty record is built.
NearbyDevice::NearbyDevice()
    : NearbyDevice(QString(), QString(), QString(), kHttpPort)
{
}

// Options arrives by value, so its members are moved out without touching the caller's struct;
// only lastSeen falls back to the clock when absent.
NearbyDevice::NearbyDevice(QString id, QString name, QString ip, int port, Options options)
    : _id(std::move(id))
    , _name(std::move(name))
    , _ip(std::move(ip))
    , _port(port)
    , _deviceType(std::move(options.deviceType))
    , _serviceId(std::move(options.serviceId))
    , _lastSeen(options.lastSeen ? *options.lastSeen : QDateTime::currentDateTime())
    , _connectionType(std::move(options.connectionType))
    , _p2pDeviceAddress(std::move(options.p2pDeviceAddress))
    , _p2pSsid(std::move(options.p2pSsid))
    , _p2pPassphrase(std::move(options.p2pPassphrase))
    , _p2pGoIp(std::move(options.p2pGoIp))
{
}

// Starts from a full copy and overwrites only the fields the caller set. serviceId has no entry in
// Changes, so it always carries over. A p2p field can be given a new text but never cleared back
// to none, because an empty optional in Changes means "keep".
NearbyDevice NearbyDevice::copyWith(const Changes& c) const
{
    NearbyDevice d = *this;
    if (c.id)
        d._id = *c.id;
    if (c.name)
        d._name = *c.name;
    if (c.ip)
        d._ip = *c.ip;
    if (c.port)
        d._port = *c.port;
    if (c.deviceType)
        d._deviceType = *c.deviceType;
    if (c.lastSeen)
        d._lastSeen = *c.lastSeen;
    if (c.connectionType)
        d._connectionType = *c.connectionType;
    if (c.p2pDeviceAddress)
        d._p2pDeviceAddress = c.p2pDeviceAddress;
    if (c.p2pSsid)
        d._p2pSsid = c.p2pSsid;
    if (c.p2pPassphrase)
        d._p2pPassphrase = c.p2pPassphrase;
    if (c.p2pGoIp)
        d._p2pGoIp = c.p2pGoIp;
    return d;
}

bool NearbyDevice::hasLanIp() const
{
    return !_ip.isEmpty() && _ip != QLatin1String("0.0.0.0");
}

bool NearbyDevice::isWifiDirect() const
{
    // Both "wifi_direct" and "hotspot" count as a direct link; "lan" or any other text does not.
    return _connectionType == QLatin1String("wifi_direct") || _connectionType == QLatin1String("hotspot");
}

bool NearbyDevice::hasDirectCredentials() const
{
    // Both values must be present and non-empty: an SSID with a passphrase of "" gives false.
    return _p2pSsid && !_p2pSsid->isEmpty() && _p2pPassphrase && !_p2pPassphrase->isEmpty();
}

QString NearbyDevice::toString() const
{
    // One pass: a name holding "%1" must not take the port.
    return QStringLiteral("NearbyDevice(%1, %2:%3)").arg(_name, _ip, QString::number(_port));
}

OrderedJsonObject NearbyDevice::toJson() const
{
    OrderedJsonObject o;
    o.insert(QStringLiteral("id"), _id);
    o.insert(QStringLiteral("name"), _name);
    o.insert(QStringLiteral("ip"), _ip);
    o.insert(QStringLiteral("port"), _port);
    o.insert(QStringLiteral("deviceType"), _deviceType);
    o.insert(QStringLiteral("serviceId"), _serviceId);
    // The four p2p keys are written only when present, so a plain LAN record carries seven keys.
    o.insert(QStringLiteral("connectionType"), _connectionType);
    if (_p2pDeviceAddress)
        o.insert(QStringLiteral("p2pDeviceAddress"), *_p2pDeviceAddress);
    if (_p2pSsid)
        o.insert(QStringLiteral("p2pSsid"), *_p2pSsid);
    if (_p2pPassphrase)
        o.insert(QStringLiteral("p2pPassphrase"), *_p2pPassphrase);
    if (_p2pGoIp)
        o.insert(QStringLiteral("p2pGoIp"), *_p2pGoIp);
    return o;
}

// All eleven keys are read before anything is built. Missing values take defaults: id "", name
// "Unknown", port kHttpPort, deviceType "unknown", serviceId kServiceId, connectionType "lan".
// lastSeen comes from now, not from the JSON, so it marks when the message was read. The name goes
// through BidiHelper::sanitizeFileName and the port through json::clampToInt before they are
// stored.
std::optional<NearbyDevice> NearbyDevice::fromJson(const QJsonObject& json, const QDateTime& now)
{
    const auto id = json::readText(json, QStringLiteral("id"));
    const auto name = json::readText(json, QStringLiteral("name"));
    const auto ip = json::readText(json, QStringLiteral("ip"));
    const auto port = json::readInteger(json, QStringLiteral("port"));
    const auto deviceType = json::readText(json, QStringLiteral("deviceType"));
    const auto serviceId = json::readText(json, QStringLiteral("serviceId"));
    const auto connectionType = json::readText(json, QStringLiteral("connectionType"));
    const auto p2pDeviceAddress = json::readText(json, QStringLiteral("p2pDeviceAddress"));
    const auto p2pSsid = json::readText(json, QStringLiteral("p2pSsid"));
    const auto p2pPassphrase = json::readText(json, QStringLiteral("p2pPassphrase"));
    const auto p2pGoIp = json::readText(json, QStringLiteral("p2pGoIp"));
    // A single read that is not ok rejects the whole object, even when every other key is fine.
    for (bool ok : { id.ok, name.ok, ip.ok, port.ok, deviceType.ok, serviceId.ok, connectionType.ok,
             p2pDeviceAddress.ok, p2pSsid.ok, p2pPassphrase.ok, p2pGoIp.ok }) {
        if (!ok)
            return std::nullopt;
    }
    return NearbyDevice(id.value.value_or(QString()),
        BidiHelper::sanitizeFileName(name.value.value_or(QStringLiteral("Unknown"))), ip.value.value_or(QString()),
        port.value ? json::clampToInt(*port.value) : int(kHttpPort),
        Options {
            .deviceType = deviceType.value.value_or(QStringLiteral("unknown")),
            .serviceId = serviceId.value.value_or(kServiceId),
            .connectionType = connectionType.value.value_or(QStringLiteral("lan")),
            .lastSeen = now,
            .p2pDeviceAddress = p2pDeviceAddress.value,
            .p2pSsid = p2pSsid.value,
            .p2pPassphrase = p2pPassphrase.value,
            .p2pGoIp = p2pGoIp.value,
        });
}

} // namespace flurbeam
