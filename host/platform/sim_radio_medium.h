#pragma once

#include "radio_platform.h"

#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace flurbeam::platform {

class SimPublisher;
class SimListener;
class SimBlePublisher;
class SimWatcher;
class SimWlanClient;

// A simulated radio medium shared through a folder by every node (runner
// process, or medium object in one process) that names the same folder. Each
// node is one machine: its running hotspot and Bluetooth LE advertisements are
// published in "<node>.air.json" (with the owning process id, so a crashed
// node's leftovers are ignored), connection requests to its hotspot arrive in
// "<node>.requests", and its WLAN interfaces and profiles persist in
// "<node>.wlan.json". A thread per node plays the platform's thread pool: it
// delivers other nodes' advertisements to running watchers, connection
// requests to listeners and injected status changes to publishers.
//
// A join connects a WLAN interface to another node's hotspot when the profile's
// network name and passphrase match; the interface then shows the hotspot's
// address as its gateway (and the next address as its own), and TCP probes to
// that address are real once it is on a link of this machine (or on loopback).
// Probes to any other address fail without sending anything. Joins, leaves,
// probes of a hotspot's address and hotspots going down are reported in
// "<folder>/links.jsonl", so that a test can bring up (and take down) the real
// link a join stands for, a veth pair between two namespaces, and see that the
// join's probe went over it.
class SimRadioMedium : public RadioPlatform {
public:
    struct Options {
        QString folder;
        QString node; // default "node-<pid>"
        // Where joined clients reach this node's hotspot (its gateway for them);
        // default 127.0.0.1. The hotspot adapter shows it, or 192.168.137.1
        // when it is a loopback address.
        QString hotspotAddress;
        int tickMs = 50;
    };

    struct WlanInterfaceConfig {
        QUuid guid;
        QList<WlanRadioState> radios { WlanRadioState { true, true } };
        bool radioQueryFails = false;
        QString connectedProfile;
        QMap<QString, QString> profiles; // name -> profile XML
    };

    explicit SimRadioMedium(Options options);
    ~SimRadioMedium() override;
    // Ends the medium's thread (idempotent). A subclass that overrides calls
    // the thread makes calls its own destructor first, so that the thread
    // never calls into a half-destroyed object.
    void stopThread();

    // RadioPlatform
    std::shared_ptr<WiFiDirectAdvertisementPublisher> createWiFiDirectPublisher() override;
    std::shared_ptr<WiFiDirectConnectionListener> createWiFiDirectListener() override;
    std::shared_ptr<WiFiDirectDevice> openWiFiDirectDevice(const QString& deviceId, int timeoutMs) override;
    std::shared_ptr<BleAdvertisementPublisher> createBlePublisher(const BleManufacturerData& data) override;
    std::shared_ptr<BleAdvertisementWatcher> createBleWatcher() override;
    std::optional<bool> defaultAdapterSupportsLowEnergy(int timeoutMs) override;
    std::unique_ptr<WlanClient> openWlanClient() override;
    std::optional<QList<AdapterInfo>> readAdapters(bool withGateways) override;
    bool probeTcp(const QString& address, int port, int timeoutMs) override;
    QString stateFolder() const override;

    QString node() const { return _options.node; }
    std::uint64_t bluetoothAddress() const { return _bleAddress; }
    QString deviceId() const { return QStringLiteral("sim-wfd-") + _options.node; }

    // Knobs for tests in the same process.
    // Calls that fail while named: "createPublisher", "publisherStart",
    // "legacySsid", "createListener", "openDevice", "createBlePublisher",
    // "blePublisherStart", "createWatcher", "watcherStart", "watcherMode",
    // "wlanOpen", "enumInterfaces", "setProfile", "connect", "readAdapters".
    void setFailing(const QString& call, bool failing);
    // Statuses the next publishers' polls read in turn (the last repeats);
    // empty: Created until started, then Started. A stopped publisher reads Stopped.
    void setPublisherStatusScript(QList<PublisherStatus> script);
    // The name the platform gives the group instead of the one asked for.
    void setGroupRename(const QString& ssid);
    void setBluetoothLowEnergy(std::optional<bool> supported);
    void setWlanInterfaces(const QList<WlanInterfaceConfig>& interfaces);
    QList<WlanInterfaceConfig> wlanInterfaces() const;
    void setExtraAdapters(const QList<AdapterInfo>& adapters);
    // The running publisher reports Aborted, on the medium's thread.
    void abortHotspot();
    // A client asks to join this node's hotspot, on the medium's thread.
    void requestConnection(const QString& deviceId);
    // Hands an advertisement to this node's running watchers on the calling thread.
    void deliverAdvertisement(const BleAdvertisement& advertisement);
    // Waits until the medium's thread has run one more full round.
    void settle();

    // Observation for tests.
    QByteArray advertisedManufacturerData() const; // the running BLE payload, empty when none
    std::uint16_t advertisedCompanyId() const;
    bool hotspotRunning() const;
    int runningWatchers() const;
    BleScanningMode lastWatcherMode() const;
    int devicesOpened() const;
    int devicesClosed() const;
    QStringList wlanLog() const; // "setProfile NAME", "scan SSID", "connect NAME", "disconnect", "delete NAME"
    void clearWlanLog();

private:
    friend class SimPublisher;
    friend class SimListener;
    friend class SimBlePublisher;
    friend class SimWatcher;
    friend class SimWlanClient;
    friend class SimDevice;

    struct Hotspot {
        QString node;
        QString ssid;
        QString passphrase;
        QString address;
    };
    struct JoinState {
        QString node;
        QString gateway;
    };

    // "<folder>/<node><suffix>": one node's file in the shared folder.
    QString _nodeFile(const QString& node, const QString& suffix) const;
    bool _failingLocked(const QString& call) const;
    void _writeAirLocked();
    void _writeWlanLocked();
    void _loadWlan();
    QList<Hotspot> _liveHotspots() const;
    QList<BleAdvertisement> _othersAdvertisements() const;
    void _run();
    void _dispatchAdvertisement(const BleAdvertisement& advertisement);
    void _appendRequest(const QString& node, const QString& deviceId);
    // One line in "<folder>/links.jsonl" for whoever makes the real link of a
    // join: {"event": "join"|"leave", "joiner", "owner", "gateway", "client"};
    // a probe of a hotspot's address adds "event": "probe" and "answered"; a
    // hotspot that leaves the air is {"event": "down", "owner", "gateway"}.
    void _reportLink(const QString& kind, const QString& owner, const QString& gateway);
    void _reportLinkLocked(const QString& kind, const QString& owner, const QString& gateway);
    QJsonObject _linkReport(const QString& kind, const QString& owner, const QString& gateway) const;
    void _appendLinkReportLocked(const QJsonObject& report);
    QStringList _takeRequests();

    Options _options;
    std::uint64_t _bleAddress = 0;

    mutable std::mutex _m;
    QSet<QString> _failing;
    QList<PublisherStatus> _script;
    QString _groupRename;
    std::optional<bool> _bluetoothLowEnergy = true;
    QList<WlanInterfaceConfig> _interfaces;
    QHash<QUuid, JoinState> _joins;
    QList<AdapterInfo> _extraAdapters;
    QStringList _wlanLog;

    SimPublisher* _runningPublisher = nullptr;
    QList<SimPublisher*> _publishers;
    QList<SimListener*> _listeners;
    QList<SimBlePublisher*> _blePublishers;
    QList<SimWatcher*> _watchers; // running ones
    BleScanningMode _lastWatcherMode = BleScanningMode::Active;
    int _devicesOpened = 0;
    int _devicesClosed = 0;

    QList<SimPublisher*> _pendingAborts;
    QStringList _pendingRequests;

    std::condition_variable _wake;
    std::condition_variable _rounds;
    std::uint64_t _round = 0;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace flurbeam::platform
