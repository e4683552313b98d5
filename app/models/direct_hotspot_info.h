#pragma once

#include <QString>

namespace flurbeam {

// This device's hotspot credentials. The passphrase is made by the runner at
// run time and only ever kept in memory.
struct DirectHotspotInfo {
    QString ssid;
    QString passphrase;
    QString goIp;

    bool isValid() const { return !ssid.isEmpty() && !passphrase.isEmpty() && !goIp.isEmpty(); }
    bool operator==(const DirectHotspotInfo&) const = default;
};

} // namespace flurbeam
