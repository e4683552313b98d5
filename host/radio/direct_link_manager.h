#pragma once

#include "host/platform/radio_platform.h"
#include "radio_records.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace flurbeam {

// Every piece of the runner's radio state: this device's Wi-Fi Direct hotspot
// and the Bluetooth LE advertisement of its credentials, the Bluetooth LE scan
// for peers' credentials, and the join of a peer's hotspot through a temporary
// WLAN profile. Operations block (status polls, waits on the platform), may be
// called from any thread at once, report in plain records and never throw.
//
// One mutex guards all state. It is never held while sleeping or waiting on
// the platform, nor while calling the callbacks. A generation counter, raised
// on every stop and on every start's registration, lets a stale start or
// status event recognise itself.
class DirectLinkManager {
public:
    using PeerFoundCallback = void (*)(const BlePeerRecord* record, void* context);
    using HotspotStoppedCallback = void (*)(void* context);

    // Time as the manager sees it; tests replace both. Without sleepMs the
    // manager's own pauses end early at a shutdown.
    struct Clock {
        std::function<std::int64_t()> nowMs; // monotonic
        std::function<void(int ms)> sleepMs;
    };

    // Keeps the manager from being destroyed until the holder is gone: taken
    // before a worker thread starts, released when its operation has returned.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(DirectLinkManager* manager);
        Hold(Hold&& other) noexcept
            : _manager(std::exchange(other._manager, nullptr))
        {
        }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold& other)
            : Hold(other._manager)
        {
        }
        ~Hold();

    private:
        DirectLinkManager* _manager = nullptr;
    };

    // The process's manager, on the platform chosen from the program's arguments.
    static DirectLinkManager& Instance();

    explicit DirectLinkManager(std::unique_ptr<platform::RadioPlatform> platform, Clock clock = {});
    ~DirectLinkManager();
    DirectLinkManager(const DirectLinkManager&) = delete;
    DirectLinkManager& operator=(const DirectLinkManager&) = delete;

    platform::RadioPlatform& platform() { return *_platform; }

    void RegisterCallbacks(PeerFoundCallback onPeerFound, HotspotStoppedCallback onHotspotStopped, void* context);
    void GetStatus(DirectStatusRecord* record);
    // name and airToken are taken for the channel's sake and not used.
    void StartHotspot(
        const char* id, const char* name, std::int32_t port, const char* airToken, HotspotStartResult* result);
    void StopHotspot();
    // Stops the scan and the hotspot, leaves a joined hotspot, cancels a join in
    // progress and clears the callbacks; no callback runs once it has returned.
    void Shutdown();

    bool StartDiscovery(bool isPassive);
    void SetDiscoveryPace(bool isPassive);
    void StopDiscovery();

    void ConnectToPeer(
        const char* ssid, const char* passphrase, const char* goIp, std::int32_t port, PeerConnectResult* result);
    void Disconnect();

    // Bounds of the scan's maps and of the hotspot's accepted clients.
    static constexpr int kMaxCachedAddresses = 256;
    static constexpr int kMaxReportTimes = 256;
    static constexpr int kMaxAcceptedDevices = 64;

private:
    struct ServiceParts {
        QByteArray a, b;
        std::uint64_t stamp = 0;
    };
    struct WlanState {
        bool supported = false;
        bool enabled = false;
    };

    void StopHotspotLocked();
    void _clearCredentialsLocked();
    void _stopBleAdvertLocked();
    void AdvertiseHotspot(const QByteArray& id, std::int32_t port, const QByteArray& ssid, const QByteArray& passphrase,
        const QByteArray& goIp);
    void OnPublisherStatusChanged(std::uint64_t generation, platform::PublisherStatus status);
    void OnConnectionRequested(const QString& deviceId);
    void OnAdvertisementReceived(const platform::BleAdvertisement& advertisement);
    void ReportPeer(const BlePeerRecord& record);
    QByteArray FindHotspotLocalIp();
    QByteArray FindGroupOwnerIp(const QUuid& iface);
    WlanState QueryWlanState();
    bool IsBleSupported();
    void _stopWatcherLocked();
    void _clearScanMapsLocked();
    bool _shutDownSince(std::uint64_t epoch);
    std::uint64_t _startEpoch();
    bool _startsRefusedLocked(std::uint64_t epoch) const;
    // Sleeps ms, or less when a shutdown comes after epoch.
    void _pause(int ms, std::uint64_t epoch);
    void _undoJoin(platform::WlanClient* client, const QUuid& iface, const QString& profile, const QString& previous);

    // The name of the temporary profile (never its passphrase) is kept on disk
    // while a join lives, so that one left behind by a crash is removed at the
    // next start.
    void _writeJoinMarker(const QUuid& iface, const QString& profile, const QString& previous);
    void _removeJoinMarker();
    void _removeStaleJoin();

    void _enter();
    void _leave();

    Clock _clock;

    std::mutex _mutex;
    std::condition_variable _idle;
    // Wakes the pauses of operations under way when a shutdown begins.
    std::condition_variable _shutdownBegun;
    int _callbacksRunning = 0;
    // Holds are taken on the platform thread, which must never wait behind a
    // radio call made under _mutex: a counter, with its own lock for the last one out.
    std::atomic<int> _holds { 0 };
    std::mutex _holdsMutex;
    std::condition_variable _holdsIdle;

    PeerFoundCallback _onPeerFound = nullptr;
    HotspotStoppedCallback _onHotspotStopped = nullptr;
    void* _context = nullptr;

    bool _active = false;
    std::uint64_t _generation = 0;
    // Plain strings: these cross threads, and only their bytes are ever copied.
    std::string _ssid, _passphrase, _goIp;
    std::shared_ptr<platform::WiFiDirectAdvertisementPublisher> _publisher;
    platform::EventToken _statusRegistration = 0;
    std::shared_ptr<platform::WiFiDirectConnectionListener> _listener;
    platform::EventToken _requestRegistration = 0;
    std::vector<std::shared_ptr<platform::WiFiDirectDevice>> _acceptedDevices;
    std::shared_ptr<platform::BleAdvertisementPublisher> _blePublisher;

    bool _scanning = false;
    std::shared_ptr<platform::BleAdvertisementWatcher> _watcher;
    platform::EventToken _receivedRegistration = 0;
    std::map<std::uint64_t, ServiceParts> _addressCache;
    std::uint64_t _cacheStamp = 0;
    std::map<QByteArray, std::int64_t> _reportTimes;

    QUuid _joinedInterface;
    bool _joined = false;
    QString _temporaryProfile;
    QString _previousProfile;
    std::uint64_t _shutdownEpoch = 0;
    // Set by Shutdown, cleared when a new owner registers: starts that arrive
    // in between (a late worker of the closed bridge) bring nothing up.
    bool _shutDown = false;
    std::mutex _joinMutex; // serialises joins; taken before _mutex, never inside it
    std::mutex _markerMutex; // the marker file only

    // Destroyed first, so its event threads stop before the state above goes.
    std::unique_ptr<platform::RadioPlatform> _platform;
};

} // namespace flurbeam
