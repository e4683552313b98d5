#pragma once

// The narrow view of the platform's radio services that DirectLinkManager
// uses: the Wi-Fi Direct publisher, listener and device, the Bluetooth LE
// publisher and watcher, the WLAN client API, adapter addresses and a TCP
// probe. Objects are shared (reference counted) as the platform's own are, so
// an operation may keep using one after another thread has dropped it.
//
// Failures of calls that the platform reports as errors are thrown as
// PlatformError (with the platform's message, possibly empty); calls whose
// platform form answers with a status return false, an empty optional or a
// null object instead.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace flurbeam::platform {

class PlatformError : public std::exception {
public:
    explicit PlatformError(QString message = {})
        : _message(std::move(message))
        , _utf8(_message.toUtf8())
    {
    }
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

using EventToken = std::uint64_t;

enum class PublisherStatus { Created = 0, Started = 1, Stopped = 2, Aborted = 3 };

class WiFiDirectAdvertisementPublisher {
public:
    virtual ~WiFiDirectAdvertisementPublisher() = default;
    virtual void setAutonomousGroupOwnerEnabled(bool enabled) = 0;
    // Legacy mode: ordinary Wi-Fi clients join the group as a WPA2-Personal network.
    virtual void setLegacySettings(bool enabled, const QString& ssid, const QString& passphrase) = 0;
    virtual QString legacySsid() const = 0;
    // Handlers run on a platform thread.
    virtual EventToken addStatusChanged(std::function<void(PublisherStatus)> handler) = 0;
    virtual void removeStatusChanged(EventToken token) = 0;
    virtual void start() = 0;
    virtual PublisherStatus status() const = 0;
    virtual void stop() = 0;
};

class WiFiDirectDevice {
public:
    virtual ~WiFiDirectDevice() = default;
    virtual void close() = 0;
};

class WiFiDirectConnectionListener {
public:
    virtual ~WiFiDirectConnectionListener() = default;
    // The handler gets the requesting device's id; it runs on a platform thread.
    virtual EventToken addConnectionRequested(std::function<void(const QString& deviceId)> handler) = 0;
    virtual void removeConnectionRequested(EventToken token) = 0;
};

struct BleManufacturerData {
    std::uint16_t companyId = 0;
    QByteArray data;
};

struct BleDataSection {
    std::uint8_t dataType = 0;
    QByteArray data;
};

struct BleAdvertisement {
    std::uint64_t bluetoothAddress = 0;
    QString localName;
    QList<BleManufacturerData> manufacturerData;
    QList<BleDataSection> dataSections;
};

enum class BleScanningMode { Passive = 0, Active = 1 };

class BleAdvertisementPublisher {
public:
    virtual ~BleAdvertisementPublisher() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class BleAdvertisementWatcher {
public:
    virtual ~BleAdvertisementWatcher() = default;
    virtual void setScanningMode(BleScanningMode mode) = 0;
    virtual BleScanningMode scanningMode() const = 0;
    virtual EventToken addReceived(std::function<void(const BleAdvertisement&)> handler) = 0;
    virtual void removeReceived(EventToken token) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

struct WlanInterfaceInfo {
    QUuid guid;
    bool connected = false;
};

struct WlanRadioState {
    bool softwareOn = false;
    bool hardwareOn = false;
};

// One open WLAN client handle; destroying it closes the handle.
class WlanClient {
public:
    virtual ~WlanClient() = default;
    virtual std::optional<QList<WlanInterfaceInfo>> enumInterfaces() = 0;
    // Empty optional: the query failed.
    virtual std::optional<QList<WlanRadioState>> queryRadioState(const QUuid& iface) = 0;
    // The profile of the interface's current connection; empty optional when
    // the query fails.
    virtual std::optional<QString> currentProfileName(const QUuid& iface) = 0;
    virtual bool setProfile(const QUuid& iface, const QString& profileXml, bool overwrite) = 0;
    virtual bool scan(const QUuid& iface, const QByteArray& ssid) = 0;
    // Connection mode "profile", infrastructure; ssid absent means none given.
    virtual bool connectProfile(const QUuid& iface, const QString& profileName, const std::optional<QByteArray>& ssid)
        = 0;
    virtual bool disconnect(const QUuid& iface) = 0;
    virtual bool deleteProfile(const QUuid& iface, const QString& profileName) = 0;
};

struct AdapterInfo {
    QString adapterName; // the interface GUID in braces
    QString friendlyName;
    QString description;
    bool up = false;
    QStringList ipv4Addresses; // unicast, dotted text, in the system's order
    QStringList ipv4Gateways;
};

class RadioPlatform {
public:
    virtual ~RadioPlatform() = default;

    // Every thread that uses the radio runtime enters its multi-threaded
    // apartment first; a failure is ignored.
    virtual void joinMultithreadedApartment() { }

    virtual std::shared_ptr<WiFiDirectAdvertisementPublisher> createWiFiDirectPublisher() = 0;
    virtual std::shared_ptr<WiFiDirectConnectionListener> createWiFiDirectListener() = 0;
    // Opens a requesting device, waiting at most timeoutMs; null on a time-out,
    // a failure or an empty result.
    virtual std::shared_ptr<WiFiDirectDevice> openWiFiDirectDevice(const QString& deviceId, int timeoutMs) = 0;

    virtual std::shared_ptr<BleAdvertisementPublisher> createBlePublisher(const BleManufacturerData& data) = 0;
    virtual std::shared_ptr<BleAdvertisementWatcher> createBleWatcher() = 0;
    // Whether the default Bluetooth adapter supports low energy; empty when no
    // adapter answered within timeoutMs.
    virtual std::optional<bool> defaultAdapterSupportsLowEnergy(int timeoutMs) = 0;

    // Null when the WLAN service cannot be opened.
    virtual std::unique_ptr<WlanClient> openWlanClient() = 0;
    // IPv4 adapters (with their gateways when asked); empty on failure.
    virtual std::optional<QList<AdapterInfo>> readAdapters(bool withGateways) = 0;

    // Whether a TCP connection to address:port is accepted within timeoutMs.
    virtual bool probeTcp(const QString& address, int port, int timeoutMs);

    // A folder of this machine where the link manager may keep its small state
    // (the name of a temporary WLAN profile, never a passphrase).
    virtual QString stateFolder() const = 0;
};

// The real TCP probe: a non-blocking IPv4 connect, waited for at most timeoutMs.
bool ProbeTcp(const QString& address, int port, int timeoutMs);

// The machine's IPv4 adapters as the operating system reports them.
std::optional<QList<AdapterInfo>> ReadSystemAdapters(bool withGateways);

// The program's own command line, program name first. Read from the process
// where the system offers it, since the runner hands Qt only its program name.
QStringList ProcessArguments();

// The platform the runner uses: the simulated radio medium when its arguments
// hold "--radio-medium=FOLDER" (with "--radio-node=NAME" and
// "--radio-address=IPV4"), else the one for a machine without these radios.
std::unique_ptr<RadioPlatform> CreateRadioPlatform(const QStringList& arguments);

} // namespace flurbeam::platform
