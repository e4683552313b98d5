/*
 * Chooses which local interfaces and IPv4 addresses count as the LAN, starting from a platform
 * listing filtered by name and address rules. getLanInterfaces reads the listing from
 * QNetworkInterface or an injected lister, passes it through selectLanInterfaces, and caches the
 * result in one process-wide State for kCacheLifeMs. getLocalIpAddresses, getLocalIpAddress and
 * getBroadcastAddresses all derive from that cached list. isValidLanInterface is the per-address
 * test that both selection and address extraction apply. The injected lister and clock live in the
 * same State, so setting them also drops the cache.
 */
#include "services/nearby/network_info_service.h"

#include "services/support/log_line.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <exception>

namespace flurbeam {

namespace {
// A listing younger than this is reused: with a cache time of 1000, a call at 3999 reuses it and a
// call at 4000 lists again.
constexpr qint64 kCacheLifeMs = 3000;

// Process-wide and shared by every static method: the last selection, the clock reading it was
// taken at, and the optional test overrides.
struct State {
    std::optional<QList<NetworkInterfaceInfo>> cache;
    std::optional<qint64> cacheTime;
    NetworkInfoService::InterfaceLister lister;
    NetworkInfoService::Clock clock;
};

State& state()
{
    // A function-local static, so it is built on first use rather than at load time.
    static State s;
    return s;
}

// Milliseconds from the injected clock when one is set, otherwise from a timer started on the
// first call, so the first real reading is near zero.
qint64 nowMs()
{
    if (state().clock)
        return state().clock();
    // Monotonic, so that a clock set back cannot pin a stale list.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// A base-10 parse that writes *out only on success: "16" gives 16, while "x" leaves *out untouched
// and returns false.
bool isInt(const QString& text, int* out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

const QRegularExpression& excludedTokenRegex()
{
    // Matches a tunnel-like token only as a whole word with optional trailing digits. "tun0" and
    // "my-utun3" match, but "wlo1" (preceded by a letter) and "tunnel" (followed by a letter) do
    // not. Compiled once.
    static const QRegularExpression re(
        QStringLiteral("(^|[^a-z0-9])(lo|lo0|tun|utun|tap|ppp|wg|ipsec|dummy)([0-9]*($|[^a-z0-9]))"));
    return re;
}
} // namespace

bool NetworkInfoService::_isPrivateRfc1918(const QString& address)
{
    if (address.startsWith(QLatin1String("192.168.")) || address.startsWith(QLatin1String("10.")))
        return true;
    const QStringList parts = address.split(QLatin1Char('.'));
    int second = 0;
    return parts.size() == 4 && parts[0] == QLatin1String("172") && isInt(parts[1], &second) && second >= 16
        && second <= 31;
}

bool NetworkInfoService::_isCarrierGradeNat(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    int second = 0;
    return parts.size() == 4 && parts[0] == QLatin1String("100") && isInt(parts[1], &second) && second >= 64
        && second <= 127;
}

bool NetworkInfoService::_isHotspotOrP2pName(const QString& n)
{
    // Expects an already lowered name; "swlan0" matches here through its swlan prefix.
    return n.startsWith(QLatin1String("p2p")) || n.startsWith(QLatin1String("swlan"))
        || n.startsWith(QLatin1String("ap")) || n.contains(QLatin1String("softap"))
        || n.contains(QLatin1String("hotspot")) || n.contains(QLatin1String("local area connection*"))
        || n.startsWith(QLatin1String("rndis"));
}

bool NetworkInfoService::_isPrimaryWifiOrLanName(const QString& n)
{
    return n.startsWith(QLatin1String("wlan")) || n.startsWith(QLatin1String("eth"))
        || n.startsWith(QLatin1String("en")) || n.startsWith(QLatin1String("wl")) || n.contains(QLatin1String("wi-fi"))
        || n.contains(QLatin1String("wifi")) || n.contains(QLatin1String("ethernet"))
        || n.contains(QLatin1String("wlan"));
}

bool NetworkInfoService::isValidLanInterface(const QString& interfaceName, const QString& address)
{
    // Address checks come first: empty, unspecified, loopback 127/8 and link-local 169.254/16 are
    // never LAN, whatever the name.
    if (address.isEmpty() || address == QLatin1String("0.0.0.0") || address.startsWith(QLatin1String("127."))
        || address.startsWith(QLatin1String("169.254.")))
        return false;

    // All name tests below are substring or prefix tests on this lowered name, so "Ethernet 2" and
    // "ethernet 2" behave alike.
    const QString n = interfaceName.toLower();
    static const char* const kExcluded[] = { "rmnet", "ccmni", "pdp", "wwan", "clat", "radio", "cellular", "mobile",
        "epdg", "ims", "qmi", "vsnet", "dummy", "loopback", "wireguard", "tailscale", "zerotier", "openvpn" };
    for (const char* token : kExcluded) {
        if (n.contains(QLatin1String(token)))
            return false;
    }
    if (excludedTokenRegex().match(n).hasMatch())
        return false;
    static const char* const kVirtual[]
        = { "vethernet", "wsl", "hyper-v", "virtualbox", "vbox", "vmware", "vmnet", "docker", "teredo", "isatap" };
    for (const char* token : kVirtual) {
        if (n.contains(QLatin1String(token)))
            return false;
    }
    if (n.startsWith(QLatin1String("br-")) || n.startsWith(QLatin1String("virbr")))
        return false;

    const bool primary = _isPrimaryWifiOrLanName(n);
    if (_isCarrierGradeNat(address) && !primary)
        return false;
    if (primary || _isHotspotOrP2pName(n))
        return true;
    return _isPrivateRfc1918(address);
}

QList<NetworkInterfaceInfo> NetworkInfoService::selectLanInterfaces(const QList<NetworkInterfaceInfo>& platform)
{
    // An interface needs only one valid address to be kept, and is then kept with all its
    // addresses; lanAddressesOf filters them again.
    QList<NetworkInterfaceInfo> primary, hotspot, other;
    QStringList seen;
    for (const NetworkInterfaceInfo& iface : platform) {
        // For duplicate names the first valid entry wins. An invalid entry is not recorded, so a
        // later entry with the same name still gets its own check.
        if (seen.contains(iface.name))
            continue;
        bool valid = false;
        for (const QString& address : iface.addresses) {
            if (isValidLanInterface(iface.name, address)) {
                valid = true;
                break;
            }
        }
        if (!valid)
            continue;
        seen.append(iface.name);
        const QString n = iface.name.toLower();
        // Hotspot is tested before primary, so "swlan0", which also contains "wlan", lands in the
        // hotspot group.
        if (_isHotspotOrP2pName(n))
            hotspot.append(iface);
        else if (_isPrimaryWifiOrLanName(n))
            primary.append(iface);
        else
            other.append(iface);
    }
    // Within each group, order follows the platform listing.
    return primary + hotspot + other;
}

QStringList NetworkInfoService::lanAddressesOf(const QList<NetworkInterfaceInfo>& lanInterfaces)
{
    QStringList out;
    for (const NetworkInterfaceInfo& iface : lanInterfaces) {
        for (const QString& address : iface.addresses) {
            // Addresses keep interface order, so the first address of the first primary interface
            // becomes getLocalIpAddress's answer; repeats across interfaces are dropped.
            if (isValidLanInterface(iface.name, address) && !out.contains(address))
                out.append(address);
        }
    }
    return out;
}

QStringList NetworkInfoService::broadcastAddressesFor(const QStringList& localIps)
{
    QStringList out { QStringLiteral("255.255.255.255"), QStringLiteral("224.0.0.1"), QStringLiteral("224.0.0.167") };
    for (const QString& ip : localIps) {
        const QStringList parts = ip.split(QLatin1Char('.'));
        if (parts.size() != 4)
            continue;
        const QString target
            = parts[0] + QLatin1Char('.') + parts[1] + QLatin1Char('.') + parts[2] + QLatin1String(".255");
        if (!out.contains(target))
            out.append(target);
    }
    return out;
}

QList<NetworkInterfaceInfo> NetworkInfoService::listPlatformInterfaces()
{
    QList<NetworkInterfaceInfo> out;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        // A disconnected adapter may still hold a stale address; nothing can be sent on it.
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        NetworkInterfaceInfo info;
        info.name = iface.humanReadableName();
        info.index = iface.index();
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // Only IPv4 entries are kept, so an up interface with only IPv6 addresses is left out
            // entirely.
            if (ip.protocol() == QAbstractSocket::IPv4Protocol)
                info.addresses.append(ip.toString());
        }
        if (!info.addresses.isEmpty())
            out.append(info);
    }
    return out;
}

QList<NetworkInterfaceInfo> NetworkInfoService::getLanInterfaces(bool forceRefresh)
{
    State& s = state();
    // The time is read before listing, so the cache age counts from the start of the listing.
    const qint64 started = nowMs();
    if (!forceRefresh && s.cache && s.cacheTime && started - *s.cacheTime < kCacheLifeMs)
        return *s.cache;

    QList<NetworkInterfaceInfo> result;
    // Only std::exception is caught. The empty result is then cached like any other, so calls in
    // the next kCacheLifeMs get an empty list unless they force a refresh.
    try {
        result = selectLanInterfaces(s.lister ? s.lister() : listPlatformInterfaces());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[NetworkInfo] getLanInterfaces error: ") + QString::fromLocal8Bit(e.what()));
    }
    s.cache = result;
    s.cacheTime = started;
    return result;
}

QStringList NetworkInfoService::getLocalIpAddresses(bool forceRefresh)
{
    return lanAddressesOf(getLanInterfaces(forceRefresh));
}

std::optional<QString> NetworkInfoService::getLocalIpAddress(bool forceRefresh)
{
    const QStringList ips = getLocalIpAddresses(forceRefresh);
    // nullopt when no address passed selection.
    if (ips.isEmpty())
        return std::nullopt;
    return ips.first();
}

QStringList NetworkInfoService::getBroadcastAddresses()
{
    // Uses the cached listing and never forces a refresh.
    return broadcastAddressesFor(getLocalIpAddresses());
}

void NetworkInfoService::invalidateInterfaceCache()
{
    state().cache.reset();
    state().cacheTime.reset();
}

void NetworkInfoService::setPlatformForTesting(InterfaceLister lister, Clock clock)
{
    state().lister = std::move(lister);
    state().clock = std::move(clock);
    // Dropping the cache makes the next call use the new lister and clock instead of a listing
    // taken with the old ones.
    invalidateInterfaceCache();
}

} // namespace flurbeam
