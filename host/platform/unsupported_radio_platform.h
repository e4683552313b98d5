#pragma once

#include "radio_platform.h"

namespace flurbeam::platform {

// A machine without Wi-Fi Direct, Bluetooth LE or a WLAN client service: the
// WLAN service cannot be opened, no Bluetooth adapter answers, and creating a
// radio object fails. The link manager turns these into its usual failure
// records, so the runner reports the radios unsupported.
class UnsupportedRadioPlatform : public RadioPlatform {
public:
    std::shared_ptr<WiFiDirectAdvertisementPublisher> createWiFiDirectPublisher() override;
    std::shared_ptr<WiFiDirectConnectionListener> createWiFiDirectListener() override;
    std::shared_ptr<WiFiDirectDevice> openWiFiDirectDevice(const QString& deviceId, int timeoutMs) override;
    std::shared_ptr<BleAdvertisementPublisher> createBlePublisher(const BleManufacturerData& data) override;
    std::shared_ptr<BleAdvertisementWatcher> createBleWatcher() override;
    std::optional<bool> defaultAdapterSupportsLowEnergy(int timeoutMs) override;
    std::unique_ptr<WlanClient> openWlanClient() override;
    std::optional<QList<AdapterInfo>> readAdapters(bool withGateways) override;
    QString stateFolder() const override;
};

} // namespace flurbeam::platform
