#pragma once

#include "models/nearby_device.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace flurbeam {

// The merged list of nearby devices, in insertion order, and the rules that
// fold LAN, Wi-Fi Direct and Bluetooth LE finds of one device into one entry.
// It only decides; the owner raises the found and lost reports it names.
class NearbyRegistry {
public:
    // What a merge or a loss changed, in the order the reports go out.
    struct Change {
        std::optional<QString> lostId; // an entry that left (reported first)
        std::optional<NearbyDevice> found; // an entry that was added or updated
    };

    bool contains(const QString& id) const { return _devices.contains(id); }
    std::optional<NearbyDevice> value(const QString& id) const;
    // By id, else by the 12-hex-digit key of the id (a Bluetooth LE id and
    // the LAN id of one device find each other).
    std::optional<NearbyDevice> find(const QString& id) const;
    QList<NearbyDevice> values() const;
    QStringList ids() const { return _order; }
    int size() const { return int(_order.size()); }
    bool isEmpty() const { return _order.isEmpty(); }

    // Bounded: a new device beyond this many takes the place of the one least
    // recently seen, which is handed to onEvicted.
    static constexpr int kMaxDevices = 256;
    std::function<void(const QString& id)> onEvicted;

    // Stores as given (replacing in place), without any merge.
    void put(const NearbyDevice& device);
    bool remove(const QString& id);
    void clear();

    Change mergeDiscoveredDevice(const NearbyDevice& incoming, const QString& localId, const QDateTime& now);
    // The LAN side lost the device: an entry that still has hotspot
    // credentials and was heard of lately stays as a Wi-Fi Direct entry.
    Change lanDeviceLost(const QString& id, const QDateTime& now);
    // Wi-Fi Direct entries unheard of for 36 s or more.
    QList<NearbyDevice> staleDirectEntries(const QDateTime& now) const;

    static QString hexPrefix12(const QString& id);
    static bool isRealName(const QString& name);

private:
    QList<QString> _order;
    QHash<QString, NearbyDevice> _devices;
};

} // namespace flurbeam
