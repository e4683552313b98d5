#pragma once

#include "models/paired_device.h"

#include <QList>
#include <QString>

#include <functional>

namespace flurbeam {

// The devices the user paired for air grabs, kept in the preference store
// under "flurbeam_paired_devices_v1" as a JSON array.
class PairedDevicesService {
public:
    static inline const QString kStorageKey = QStringLiteral("flurbeam_paired_devices_v1");

    // Fills the list from the preference, once.
    void load();
    // All pairings, newest first.
    QList<PairedDevice> devices() const;
    bool isPaired(const QString& id) const;
    // Any device record with id, name and deviceType (NearbyDevice).
    template <class Device> void pair(const Device& device) { pairDevice(device.id, device.name, device.deviceType); }
    void pairDevice(const QString& id, const QString& name, const QString& deviceType);
    void unpair(const QString& id);

    // Milliseconds since the epoch; tests set a fixed clock.
    std::function<qint64()> clock;

private:
    void _save();
    qsizetype indexOf(const QString& id) const;

    QList<PairedDevice> _pairedById; // insertion order, ids unique
    bool _loadStarted = false;
};

} // namespace flurbeam
