/*
 * Picks addresses out of a list of network adapters: this device's local address on its own
 * hotspot, and the group owner's address on a joined interface. Both skip adapters that are down
 * and addresses that are link-local or unset.
 */
#include "hotspot_address_lookup.h"

#include <cstdio>

namespace flurbeam {

QByteArray FindHotspotLocalIp(const QList<platform::AdapterInfo>& adapters)
{
    QByteArray fallback;
    for (const auto& a : adapters) {
        if (!a.up)
            continue;
        // toLower makes the name and description matches case-insensitive.
        const bool hotspot = a.friendlyName.toLower().contains(QLatin1String("local area connection*"))
            || a.description.toLower().contains(QLatin1String("wi-fi direct"))
            || a.description.toLower().contains(QLatin1String("hosted network"));
        for (const QString& address : a.ipv4Addresses) {
            if (address.startsWith(QLatin1String("127.")) || address.startsWith(QLatin1String("169.254."))
                || address == QLatin1String("0.0.0.0"))
                continue;
            // A hotspot adapter's first usable address returns at once, ahead of any fallback.
            if (hotspot)
                return address.toLatin1();
            if (address.startsWith(QLatin1String("192.168.137.")))
                fallback = address.toLatin1();
        }
    }
    return fallback;
}

QByteArray FindGroupOwnerIp(const QList<platform::AdapterInfo>& adapters, const QUuid& iface)
{
    // Adapter names carry the interface GUID in braces and are compared without case.
    const QString wanted = iface.toString(QUuid::WithBraces);
    for (const auto& a : adapters) {
        if (!a.up || a.adapterName.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        bool seen = false;
        QByteArray candidate;
        for (const QString& address : a.ipv4Addresses) {
            if (address.startsWith(QLatin1String("169.254.")) || address.startsWith(QLatin1String("0.0.0.0")))
                continue;
            seen = true;
            unsigned b1 = 0, b2 = 0, b3 = 0, b4 = 0;
            const QByteArray text = address.toLatin1();
            if (std::sscanf(text.constData(), "%u.%u.%u.%u", &b1, &b2, &b3, &b4) == 4)
                candidate = QByteArray::number(b1) + '.' + QByteArray::number(b2) + '.' + QByteArray::number(b3) + ".1";
        }
        if (!seen)
            return {};
        for (const QString& gateway : a.ipv4Gateways) {
            if (!gateway.isEmpty() && gateway != QLatin1String("0.0.0.0"))
                return gateway.toLatin1();
        }
        // Only the first up adapter with the GUID is checked.
        return candidate;
    }
    return {};
}

} // namespace flurbeam
