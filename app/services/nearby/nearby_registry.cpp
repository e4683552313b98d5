/*
 * Keeps nearby devices in a hash by id plus an insertion-order list, and folds repeated finds of
 * one device into one entry. mergeDiscoveredDevice skips the local device and maps a "ble-" id
 * onto a known non-LE id with the same 12-hex key. It also retires a stored "ble-" entry, then
 * merges name, type and Wi-Fi Direct fields with the previous entry before calling put. Results
 * come back as Change values for the caller to report. put and remove keep both containers in
 * step.
 */
#include "services/nearby/nearby_registry.h"

#include "services/support/timer_source.h"

namespace flurbeam {

namespace {

const QString kBle = QStringLiteral("ble-");

bool isLanWithAddress(const NearbyDevice& d)
{
    return d.connectionType() == QLatin1String("lan") && d.hasLanIp();
}

struct P2pFields {
    std::optional<QString> deviceAddress, ssid, passphrase, goIp;
};

// Incoming values win when present. For ssid, passphrase and goIp an empty string counts as
// absent, so an incoming "" keeps a previous "net". For the device address only presence is
// checked, so an incoming "" replaces the stored one.
P2pFields mergeP2p(const NearbyDevice& incoming, const std::optional<NearbyDevice>& previous)
{
    const auto pick = [](const std::optional<QString>& in, const std::optional<QString>& prev) {
        return (in && !in->isEmpty()) ? in : prev;
    };
    const std::optional<QString> none;
    P2pFields f;
    f.deviceAddress
        = incoming.p2pDeviceAddress() ? incoming.p2pDeviceAddress() : (previous ? previous->p2pDeviceAddress() : none);
    f.ssid = pick(incoming.p2pSsid(), previous ? previous->p2pSsid() : none);
    f.passphrase = pick(incoming.p2pPassphrase(), previous ? previous->p2pPassphrase() : none);
    f.goIp = pick(incoming.p2pGoIp(), previous ? previous->p2pGoIp() : none);
    return f;
}

// A fresh record: optional fields cannot be cleared through copyWith.
NearbyDevice rebuild(const NearbyDevice& base, const QString& name, const QString& deviceType,
    const QString& connectionType, const P2pFields& p2p, const QDateTime& lastSeen)
{
    // Only id, ip, port and serviceId come from base; every other field comes from the arguments,
    // so an absent P2pFields value gives an absent field.
    return NearbyDevice(base.id(), name, base.ip(), base.port(),
        { .deviceType = deviceType,
            .serviceId = base.serviceId(),
            .connectionType = connectionType,
            .lastSeen = lastSeen,
            .p2pDeviceAddress = p2p.deviceAddress,
            .p2pSsid = p2p.ssid,
            .p2pPassphrase = p2p.passphrase,
            .p2pGoIp = p2p.goIp });
}

} // namespace

std::optional<NearbyDevice> NearbyRegistry::value(const QString& id) const
{
    const auto it = _devices.constFind(id);
    if (it == _devices.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<NearbyDevice> NearbyRegistry::find(const QString& id) const
{
    if (auto d = value(id))
        return d;
    // The fallback scans ids in insertion order, and the first id with the same key wins; an id
    // without hex digits never matches here.
    const QString key = hexPrefix12(id);
    if (key.isEmpty())
        return std::nullopt;
    for (const QString& other : _order) {
        if (hexPrefix12(other) == key)
            return _devices.value(other);
    }
    return std::nullopt;
}

QList<NearbyDevice> NearbyRegistry::values() const
{
    QList<NearbyDevice> out;
    out.reserve(_order.size());
    for (const QString& id : _order)
        out.append(_devices.value(id));
    return out;
}

void NearbyRegistry::put(const NearbyDevice& device)
{
    if (!_devices.contains(device.id())) {
        if (_order.size() >= kMaxDevices) {
            // The smallest lastSeen is chosen; the strict < keeps the earlier id on ties. Eviction
            // runs before the append, so the new device is never the one evicted.
            QString oldest = _order.first();
            for (const QString& id : _order) {
                if (_devices[id].lastSeen() < _devices[oldest].lastSeen())
                    oldest = id;
            }
            remove(oldest);
            if (onEvicted)
                onEvicted(oldest);
        }
        _order.append(device.id());
    }
    _devices.insert(device.id(), device);
}

bool NearbyRegistry::remove(const QString& id)
{
    if (!_devices.remove(id))
        return false;
    _order.removeOne(id);
    return true;
}

void NearbyRegistry::clear()
{
    _order.clear();
    _devices.clear();
}

// Example: "ble-AB:CD:EF:01:23:45" drops the prefix, lowercases and keeps only hex digits, giving
// "abcdef012345". "1a2b" is padded to "1a2b00000000", and an id with no hex digits gives an empty
// key.
QString NearbyRegistry::hexPrefix12(const QString& id)
{
    if (id.isEmpty())
        return {};
    QString rest = id.startsWith(kBle) ? id.mid(kBle.size()) : id;
    rest.remove(QLatin1Char('-'));
    rest = rest.toLower();
    QString hex;
    for (const QChar c : rest) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            hex.append(c);
    }
    if (hex.isEmpty())
        return {};
    return hex.left(12).leftJustified(12, QLatin1Char('0'));
}

bool NearbyRegistry::isRealName(const QString& name)
{
    return name != QLatin1String("Unknown") && name != QLatin1String("Flurbeam Device");
}

NearbyRegistry::Change NearbyRegistry::mergeDiscoveredDevice(
    const NearbyDevice& found, const QString& localId, const QDateTime& now)
{
    Change change;
    if (found.id().isEmpty() || found.id() == localId)
        return change;
    NearbyDevice incoming = found;
    const QString key = hexPrefix12(incoming.id());

    if (incoming.id().startsWith(kBle)) {
        if (!key.isEmpty() && key == hexPrefix12(localId))
            return change;
        if (!key.isEmpty()) {
            // The LE find takes the id of the first non-LE entry with the same key, so it updates
            // that entry instead of adding a second one.
            for (const QString& id : _order) {
                if (id.startsWith(kBle))
                    continue;
                if (hexPrefix12(id) == key) {
                    incoming = incoming.copyWith({ .id = id });
                    break;
                }
            }
        }
    }

    const QString id = incoming.id();
    std::optional<NearbyDevice> fallback;
    // key still comes from the original id. Only an entry stored under exactly "ble-" plus the 12
    // normalized digits is retired and reported lost. Its data stands in as previous only when
    // nothing is stored under id.
    if (!id.startsWith(kBle) && !key.isEmpty() && _devices.contains(kBle + key)) {
        fallback = _devices.value(kBle + key);
        remove(kBle + key);
        change.lostId = kBle + key;
    }
    std::optional<NearbyDevice> previous = value(id);
    if (!previous)
        previous = fallback;

    const bool realName = isRealName(incoming.name());
    // These lambdas are called only when previous is set. A placeholder name yields to any
    // previous name except "Unknown": a previous "Flurbeam Device" beats an incoming "Unknown".
    const auto chooseName = [&] {
        if (realName)
            return incoming.name();
        return previous->name() != QLatin1String("Unknown") ? previous->name() : incoming.name();
    };
    const auto chooseType = [&] {
        return incoming.deviceType() != QLatin1String("unknown") ? incoming.deviceType() : previous->deviceType();
    };

    // This is used as is when there is no previous entry, or when the find is neither LAN with an
    // address nor Wi-Fi Direct; then nothing of the previous entry carries over.
    NearbyDevice entry = incoming.copyWith({ .lastSeen = now });
    if (previous) {
        const P2pFields p2p = mergeP2p(incoming, previous);
        if (incoming.connectionType() == QLatin1String("lan") && incoming.hasLanIp()) {
            entry = rebuild(incoming, chooseName(), chooseType(), QStringLiteral("lan"), p2p, now);
        } else if (incoming.isWifiDirect() && isLanWithAddress(*previous)
            && wholeSecondsBetween(previous->lastSeen(), now) < 12) {
            // A recent LAN entry keeps its address, port, type and connection type; only a real
            // name, the P2P fields and lastSeen change. Seen 10 s ago, it stays LAN; at 12 s the
            // next branch applies.
            entry = rebuild(*previous, realName ? incoming.name() : previous->name(), previous->deviceType(),
                previous->connectionType(), p2p, now);
        } else if (incoming.isWifiDirect()) {
            entry = rebuild(incoming, chooseName(), chooseType(), incoming.connectionType(), p2p, now);
        }
    }
    put(entry);
    change.found = entry;
    return change;
}

NearbyRegistry::Change NearbyRegistry::lanDeviceLost(const QString& id, const QDateTime& now)
{
    Change change;
    const auto entry = value(id);
    if (!entry)
        return change;
    // A kept entry keeps its old lastSeen, so staleness still counts from the last find. An
    // unknown id yields an empty Change.
    if (entry->hasDirectCredentials() && wholeSecondsBetween(entry->lastSeen(), now) < 30) {
        const NearbyDevice kept = entry->copyWith({ .ip = QString(), .connectionType = QStringLiteral("wifi_direct") });
        put(kept);
        change.found = kept;
        return change;
    }
    remove(id);
    change.lostId = id;
    return change;
}

QList<NearbyDevice> NearbyRegistry::staleDirectEntries(const QDateTime& now) const
{
    QList<NearbyDevice> out;
    for (const QString& id : _order) {
        const NearbyDevice& d = _devices[id];
        if (d.isWifiDirect() && wholeSecondsBetween(d.lastSeen(), now) > 35)
            out.append(d);
    }
    return out;
}

} // namespace flurbeam
