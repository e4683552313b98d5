#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace flurbeam {

// One network interface as the platform lists it: its name, its index (for
// per-interface sends and multicast joins) and its IPv4 addresses in order.
struct NetworkInterfaceInfo {
    QString name;
    int index = 0;
    QStringList addresses;

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

// Decides which interfaces and IPv4 addresses count as the local network:
// loopback, link-local, cellular, VPN, tunnel and virtual-machine adapters are
// kept out, hotspot and Wi-Fi Direct adapters are let in, and the primary
// Wi-Fi or Ethernet adapter comes first. Static; the last listing is cached
// for 3 seconds.
class NetworkInfoService {
public:
    NetworkInfoService() = delete;

    static QList<NetworkInterfaceInfo> getLanInterfaces(bool forceRefresh = false);
    static QStringList getLocalIpAddresses(bool forceRefresh = false);
    static std::optional<QString> getLocalIpAddress(bool forceRefresh = false);
    // 255.255.255.255, 224.0.0.1, 224.0.0.167, then a.b.c.255 per local address.
    static QStringList getBroadcastAddresses();
    static bool isValidLanInterface(const QString& interfaceName, const QString& address);
    static void invalidateInterfaceCache();

    // The choice itself, over a given platform listing: interfaces with a valid
    // address, primary names first, then hotspot/P2P names, then the rest.
    static QList<NetworkInterfaceInfo> selectLanInterfaces(const QList<NetworkInterfaceInfo>& platform);
    static QStringList lanAddressesOf(const QList<NetworkInterfaceInfo>& lanInterfaces);
    static QStringList broadcastAddressesFor(const QStringList& localIps);

    static bool _isPrivateRfc1918(const QString& address);
    static bool _isCarrierGradeNat(const QString& address);
    static bool _isHotspotOrP2pName(const QString& lowerName);
    static bool _isPrimaryWifiOrLanName(const QString& lowerName);

    // Replaces the platform listing and the monotonic clock (milliseconds);
    // empty functions restore the real ones. Also forgets the cache.
    using InterfaceLister = std::function<QList<NetworkInterfaceInfo>()>;
    using Clock = std::function<qint64()>;
    static void setPlatformForTesting(InterfaceLister lister, Clock clock = {});

    static QList<NetworkInterfaceInfo> listPlatformInterfaces();
};

} // namespace flurbeam
