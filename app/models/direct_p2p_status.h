#pragma once

#include <QString>

#include <optional>

namespace flurbeam {

// The runner's radio status as the application module sees it. The default
// record stands for "no Wi-Fi Direct here" wherever no status can be had.
struct DirectP2pStatus {
    bool supported = false;
    bool wifiEnabled = false;
    bool hasPermission = false;
    bool locationEnabled = true;
    bool isGroupActive = false;
    QString ssid;
    QString passphrase;
    QString goIp;

    bool operator==(const DirectP2pStatus&) const = default;
};

// The outcome of joining a peer's hotspot.
struct DirectConnectResult {
    bool success = false;
    std::optional<QString> goIp;
    std::optional<QString> error;
};

} // namespace flurbeam
