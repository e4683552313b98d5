/*
 * Implements the radio platform for a machine without Wi-Fi Direct or Bluetooth LE. The four
 * factories for publishers, listeners, BLE publishers and watchers throw PlatformError, while
 * opening a device or WLAN client returns null and the LE query gives no answer; adapters still
 * come from the system.
 */
#include "unsupported_radio_platform.h"

#include <QStandardPaths>

namespace flurbeam::platform {

namespace {
// The one message every throwing factory carries.
const QString kNoRadio = QStringLiteral("Wi-Fi Direct and Bluetooth LE are not available on this machine");
}

std::shared_ptr<WiFiDirectAdvertisementPublisher> UnsupportedRadioPlatform::createWiFiDirectPublisher()
{
    throw PlatformError(kNoRadio);
}

std::shared_ptr<WiFiDirectConnectionListener> UnsupportedRadioPlatform::createWiFiDirectListener()
{
    throw PlatformError(kNoRadio);
}

std::shared_ptr<WiFiDirectDevice> UnsupportedRadioPlatform::openWiFiDirectDevice(const QString&, int)
{
    return nullptr;
}

std::shared_ptr<BleAdvertisementPublisher> UnsupportedRadioPlatform::createBlePublisher(const BleManufacturerData&)
{
    throw PlatformError(kNoRadio);
}

std::shared_ptr<BleAdvertisementWatcher> UnsupportedRadioPlatform::createBleWatcher()
{
    throw PlatformError(kNoRadio);
}

std::optional<bool> UnsupportedRadioPlatform::defaultAdapterSupportsLowEnergy(int)
{
    // Empty rather than false: the support question goes unanswered.
    return std::nullopt;
}

std::unique_ptr<WlanClient> UnsupportedRadioPlatform::openWlanClient()
{
    return nullptr;
}

std::optional<QList<AdapterInfo>> UnsupportedRadioPlatform::readAdapters(bool withGateways)
{
    // Adapter reading needs no radio, so it still reads the real system adapters.
    return ReadSystemAdapters(withGateways);
}

QString UnsupportedRadioPlatform::stateFolder() const
{
    // Qt's per-application writable data folder, which Qt returns empty when it cannot be
    // determined.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

} // namespace flurbeam::platform
