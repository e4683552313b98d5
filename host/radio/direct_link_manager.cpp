/*
 * Runs this device's Wi-Fi Direct hotspot, advertises and scans hotspot credentials over Bluetooth
 * LE, and joins a peer's hotspot through a temporary WLAN profile, all through a RadioPlatform.
 * State shared by these paths sits under _mutex. A generation counter tells a hotspot start
 * whether a stop, abort or later start overtook it, and a shutdown epoch tells each start or join
 * in flight that Shutdown ran. Public calls take a Hold, and callbacks are counted in
 * _callbacksRunning, so the destructor and Shutdown can wait for them. A join writes a marker file
 * first, and the next construction undoes any join still recorded there.
 */
#include "direct_link_manager.h"

#include "engine/contracts/direct_p2p_channel.h"
#include "engine/logger.h"

#include "ble_credential_payloads.h"
#include "hotspot_address_lookup.h"
#include "wlan_profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace flurbeam {

using namespace platform;

namespace {

constexpr char kWifiUnavailable[] = "Wi-Fi adapter is turned off or unavailable on this PC";
constexpr char kHotspotCouldNotStart[] = "Windows Wi-Fi Direct hotspot could not start";
constexpr char kCancelled[] = "Cancelled";
constexpr char kUnexpected[] = "Unexpected Windows Wi-Fi Direct error";
constexpr char kMissingCredentials[] = "Missing Direct Wi-Fi SSID or passphrase";
constexpr char kInvalidCredentials[] = "Invalid Direct Wi-Fi SSID or passphrase";
constexpr char kWlanUnavailable[] = "Windows WLAN service is unavailable";
constexpr char kNoAdapter[] = "No Wi-Fi adapter found on this PC";
constexpr char kProfileRefused[] = "Could not configure temporary Direct Wi-Fi profile";
constexpr char kConnectRefused[] = "Failed to initiate Direct Wi-Fi connection";
constexpr char kJoinTimedOut[] = "Timed out connecting to receiver Direct Wi-Fi hotspot";
constexpr char kDefaultGroupOwner[] = "192.168.49.1";
constexpr char kFallbackHotspotIp[] = "192.168.137.1";
constexpr std::int32_t kDefaultPort = direct_p2p::kDefaultPort;
constexpr int kStatusPolls = 20;
constexpr int kStatusPollMs = 150;
constexpr int kJoinAttempts = 32;
constexpr int kJoinAttemptMs = 300;
constexpr int kProbeTimeoutMs = 600;
constexpr int kScanSettleMs = 350;
constexpr std::int64_t kReportIntervalMs = 2500;
constexpr char kJoinMarkerFile[] = "direct-link-join.json";

// Supplies a steady-clock millisecond source when none is given. sleepMs stays as given, and when
// it is empty _pause uses a wait that Shutdown can cut short.
DirectLinkManager::Clock completeClock(DirectLinkManager::Clock clock)
{
    if (!clock.nowMs) {
        clock.nowMs = [] {
            return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
        };
    }
    return clock;
}

QByteArrayView view(const std::string& s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

QByteArray textOrEmpty(const char* text)
{
    // A null C string from the caller becomes an empty array.
    return text ? QByteArray(text) : QByteArray();
}

// A platform call on the way out: when it fails there is nothing left to undo.
const flurbeam::Logger log("DirectLinkManager");

// Clean-up steps: a failure is logged and the next step still runs.
template <typename F> void quietly(F&& call)
{
    // Any exception is logged and swallowed, so one failing release never stops the rest of a
    // clean-up sequence.
    try {
        call();
    } catch (...) {
        log.caught(QStringLiteral("Clean-up step"));
    }
}

} // namespace

// ---- holds ----------------------------------------------------------------------

DirectLinkManager::Hold::Hold(DirectLinkManager* manager)
    : _manager(manager)
{
    // A Hold without a manager counts nothing.
    if (_manager)
        _manager->_enter();
}

DirectLinkManager::Hold& DirectLinkManager::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // Releases the hold this one had, then takes over the other's and leaves the other empty,
        // so that count is released only once.
        if (_manager)
            _manager->_leave();
        _manager = std::exchange(other._manager, nullptr);
    }
    return *this;
}

DirectLinkManager::Hold::~Hold()
{
    if (_manager)
        _manager->_leave();
}

void DirectLinkManager::_enter()
{
    // Entering needs no lock. Only the last leave must notify, under _holdsMutex.
    _holds.fetch_add(1, std::memory_order_acq_rel);
}

void DirectLinkManager::_leave()
{
    // Under the lock, so that the destructor cannot run past the last hold
    // while it is still notifying.
    std::lock_guard lock(_holdsMutex);
    // fetch_sub returns the previous count, so 1 means this was the last hold.
    if (_holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
        _holdsIdle.notify_all();
}

// ---- life -------------------------------------------------------------------------

DirectLinkManager& DirectLinkManager::Instance()
{
    // Built once, on first use, with the platform chosen from the process arguments.
    static DirectLinkManager instance(CreateRadioPlatform(ProcessArguments()));
    return instance;
}

DirectLinkManager::DirectLinkManager(std::unique_ptr<RadioPlatform> platform, Clock clock)
    : _clock(completeClock(std::move(clock)))
    , _platform(std::move(platform))
{
    // A join left behind by an earlier run is undone before this instance uses the interface.
    _removeStaleJoin();
}

DirectLinkManager::~DirectLinkManager()
{
    {
        std::lock_guard lock(_mutex);
        // Raising the epoch makes every start or join that read the old epoch see a refused start.
        // The notify below wakes their pauses.
        ++_shutdownEpoch;
    }
    _shutdownBegun.notify_all();
    // Workers still inside an operation finish first: their pauses end now,
    // so what holds this is the platform call under way and the undoing of a
    // join; a platform call that never returns does not keep the process from
    // ending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    {
        std::unique_lock holdsLock(_holdsMutex);
        // Both waits share one 20-second deadline. Once it passes, destruction goes on regardless.
        _holdsIdle.wait_until(holdsLock, deadline, [this] { return _holds.load() == 0; });
    }
    std::unique_lock lock(_mutex);
    _idle.wait_until(lock, deadline, [this] { return _callbacksRunning == 0; });
    _onPeerFound = nullptr;
    _onHotspotStopped = nullptr;
    _context = nullptr;
    // Released without stop calls: the bridge has run Shutdown before.
    if (_watcher)
        _watcher->removeReceived(_receivedRegistration);
    if (_publisher)
        _publisher->removeStatusChanged(_statusRegistration);
    if (_listener)
        _listener->removeConnectionRequested(_requestRegistration);
    // The objects are dropped only after their event registrations are removed.
    _watcher.reset();
    _publisher.reset();
    _listener.reset();
    _acceptedDevices.clear();
    _blePublisher.reset();
}

void DirectLinkManager::RegisterCallbacks(
    PeerFoundCallback onPeerFound, HotspotStoppedCallback onHotspotStopped, void* context)
{
    std::lock_guard lock(_mutex);
    _onPeerFound = onPeerFound;
    _onHotspotStopped = onHotspotStopped;
    _context = context;
    // Registering again re-enables starts after an earlier Shutdown.
    _shutDown = false;
}

void DirectLinkManager::Shutdown()
{
    // The Hold keeps the destructor waiting while Shutdown runs.
    Hold hold(this);
    {
        std::lock_guard lock(_mutex);
        // _shutDown refuses later starts until RegisterCallbacks runs again. The epoch bump
        // cancels starts already under way.
        ++_shutdownEpoch;
        _shutDown = true;
    }
    _shutdownBegun.notify_all();
    // Discovery stops first, so no new peer reports begin. Then the hotspot stops, and then any
    // join is undone.
    StopDiscovery();
    _platform->joinMultithreadedApartment();
    {
        std::lock_guard lock(_mutex);
        StopHotspotLocked();
    }
    Disconnect();
    std::unique_lock lock(_mutex);
    _onPeerFound = nullptr;
    _onHotspotStopped = nullptr;
    _context = nullptr;
    // A callback taken just before may still be running; the caller frees the
    // context once this returns, so wait for it (callbacks never block).
    _idle.wait(lock, [this] { return _callbacksRunning == 0; });
}

// ---- status -----------------------------------------------------------------------

DirectLinkManager::WlanState DirectLinkManager::QueryWlanState()
{
    WlanState state;
    try {
        auto client = _platform->openWlanClient();
        // With no client or no interface, both flags stay false and Wi-Fi reads as unsupported.
        if (!client)
            return state;
        const auto interfaces = client->enumInterfaces();
        if (!interfaces || interfaces->isEmpty())
            return state;
        state.supported = true;
        for (const auto& i : *interfaces) {
            const auto radios = client->queryRadioState(i.guid);
            // An interface that reports no radio state is taken as enabled.
            if (!radios || radios->isEmpty()) {
                state.enabled = true;
                continue;
            }
            // Enabled when any radio of any interface is on in both software and hardware.
            for (const auto& r : *radios)
                state.enabled = state.enabled || (r.softwareOn && r.hardwareOn);
        }
    } catch (...) {
        log.caught(QStringLiteral("Radio state"));
    }
    return state;
}

bool DirectLinkManager::IsBleSupported()
{
    _platform->joinMultithreadedApartment();
    try {
        // Waits up to 500 ms. An unknown answer counts as no Bluetooth LE.
        return _platform->defaultAdapterSupportsLowEnergy(500).value_or(false);
    } catch (...) {
        log.caught(QStringLiteral("Bluetooth LE check"));
        return false;
    }
}

void DirectLinkManager::GetStatus(DirectStatusRecord* record)
{
    if (!record)
        return;
    Hold hold(this);
    // Zeroed first, so every text reads as empty and every flag as false unless set below.
    std::memset(record, 0, sizeof *record);
    const WlanState wlan = QueryWlanState();
    record->supported = wlan.supported;
    record->wifiEnabled = wlan.enabled;
    record->bluetoothEnabled = IsBleSupported();
    std::lock_guard lock(_mutex);
    // The group counts as active only while its credentials are held. An abort clears both
    // together.
    record->isGroupActive = _active && !_ssid.empty();
    CopyText(record->ssid, view(_ssid));
    CopyText(record->passphrase, view(_passphrase));
    CopyText(record->goIp, view(_goIp));
}

// ---- hotspot ----------------------------------------------------------------------

QByteArray DirectLinkManager::FindHotspotLocalIp()
{
    try {
        const auto adapters = _platform->readAdapters(false);
        // Reads adapters without gateways. The result is empty when none is found or the read
        // fails.
        return adapters ? flurbeam::FindHotspotLocalIp(*adapters) : QByteArray();
    } catch (...) {
        log.caught(QStringLiteral("Hotspot address"));
        return {};
    }
}

void DirectLinkManager::StartHotspot(
    const char* id, const char*, std::int32_t port, const char*, HotspotStartResult* result)
{
    if (!result)
        return;
    Hold hold(this);
    // The epoch is read before any work, so a Shutdown during the start shows as a changed epoch.
    const std::uint64_t epoch = _startEpoch();
    std::memset(result, 0, sizeof *result);
    // Ports below 1 fall back to the default port, which is also returned to the caller.
    result->port = port >= 1 ? port : kDefaultPort;

    _platform->joinMultithreadedApartment();
    const WlanState wlan = QueryWlanState();
    // A start needs a supported adapter with a radio switched on.
    if (!wlan.supported || !wlan.enabled) {
        CopyText(result->error, kWifiUnavailable);
        return;
    }

    bool registered = false;
    std::uint64_t generation = 0;
    try {
        // The name is the shared prefix plus 4 random characters and the passphrase is 8 random
        // characters, exactly what the compact kind '2' advertisement takes.
        QByteArray ssid = kHotspotSsidPrefix + RandomToken(4);
        const QByteArray passphrase = RandomToken(8);
        const QByteArray deviceId = textOrEmpty(id);

        auto publisher = _platform->createWiFiDirectPublisher();
        publisher->setAutonomousGroupOwnerEnabled(true);
        publisher->setLegacySettings(true, QString::fromUtf8(ssid), QString::fromUtf8(passphrase));
        auto listener = _platform->createWiFiDirectListener();
        // The listener is registered before the lock is taken, and removed again if the start is
        // refused.
        const EventToken requestToken
            = listener->addConnectionRequested([this](const QString& device) { OnConnectionRequested(device); });

        {
            std::lock_guard lock(_mutex);
            if (_startsRefusedLocked(epoch)) {
                quietly([&] { listener->removeConnectionRequested(requestToken); });
                CopyText(result->error, kCancelled);
                return;
            }
            // Any running hotspot stops first, which bumps the generation. The increment after
            // that gives this start a generation of its own.
            StopHotspotLocked();
            generation = ++_generation;
            registered = true;
            _active = true;
            _publisher = publisher;
            _listener = listener;
            _requestRegistration = requestToken;
            // Status events carry this generation, so OnPublisherStatusChanged drops events from a
            // publisher that was since replaced.
            _statusRegistration = publisher->addStatusChanged(
                [this, generation](PublisherStatus status) { OnPublisherStatusChanged(generation, status); });
        }

        // Started outside the lock, so status callbacks that take _mutex can run meanwhile.
        publisher->start();

        bool started = false;
        bool ended = false; // the publisher reported Stopped or Aborted
        QByteArray address;
        // Up to 20 polls 150 ms apart, about 3 seconds, until the publisher is started and the
        // hotspot's local address is found.
        for (int i = 0; i < kStatusPolls; ++i) {
            const PublisherStatus status = publisher->status();
            // Stopped or Aborted is ignored in the first two polls and ends the wait only from the
            // third poll on.
            if ((status == PublisherStatus::Stopped || status == PublisherStatus::Aborted) && i >= 2) {
                ended = true;
                break;
            }
            if (status == PublisherStatus::Started) {
                started = true;
                address = FindHotspotLocalIp();
                if (!address.isEmpty())
                    break;
            }
            // Shut down meanwhile: the start is given up (the checks below say how).
            if (i + 1 == kStatusPolls || _shutDownSince(epoch))
                break;
            _pause(kStatusPollMs, epoch);
        }

        if (!started || ended) {
            // A publisher that stopped or aborted is no hotspot, whatever it said before.
            std::lock_guard lock(_mutex);
            // Same generation and either still active or never started: this start owns the
            // clean-up. A started publisher that lost _active was aborted, and its credentials
            // were already cleared.
            if (_generation == generation && (_active || !started)) {
                StopHotspotLocked();
                CopyText(result->error, kHotspotCouldNotStart);
            } else {
                // A stop, a later start or an abort came in between; what it did stands.
                CopyText(result->error, started ? kCancelled : kHotspotCouldNotStart);
            }
            return;
        }
        // Started, but no address was found within the polls, so the fallback hotspot address is
        // used.
        if (address.isEmpty())
            address = kFallbackHotspotIp;

        try {
            // The name the publisher reports, when it reports one, replaces the generated one for
            // the result and the advertisement.
            const QString given = publisher->legacySsid();
            if (!given.isEmpty())
                ssid = given.toUtf8();
        } catch (...) {
            log.caught(QStringLiteral("Hotspot name"));
        }

        std::lock_guard lock(_mutex);
        // Checked again, since a stop, abort or shutdown may have come while the lock was
        // released.
        if (_generation != generation || !_active || _startsRefusedLocked(epoch)) {
            CopyText(result->error, kCancelled);
            return;
        }
        _ssid = ssid.toStdString();
        _passphrase = passphrase.toStdString();
        _goIp = address.toStdString();
        // Called with _mutex held, since AdvertiseHotspot replaces _blePublisher.
        AdvertiseHotspot(deviceId, result->port, ssid, passphrase, address);
        result->success = 1;
        CopyText(result->ssid, ssid);
        CopyText(result->passphrase, passphrase);
        CopyText(result->goIp, address);
    } catch (const PlatformError& e) {
        std::lock_guard lock(_mutex);
        // Only a start that registered and still holds the current generation undoes the hotspot.
        // A later start's hotspot is left alone.
        if (registered && _generation == generation)
            StopHotspotLocked();
        const QByteArray message = e.message().toUtf8();
        CopyText(result->error, message.isEmpty() ? QByteArray(kUnexpected) : message);
    } catch (...) {
        log.caught(QStringLiteral("Hotspot start"));
        std::lock_guard lock(_mutex);
        if (registered && _generation == generation)
            StopHotspotLocked();
        CopyText(result->error, kUnexpected);
    }
}

void DirectLinkManager::StopHotspot()
{
    Hold hold(this);
    _platform->joinMultithreadedApartment();
    std::lock_guard lock(_mutex);
    StopHotspotLocked();
}

void DirectLinkManager::StopHotspotLocked()
{
    // Bumping the generation makes pending status events, and any start still polling, see that
    // they were overtaken.
    ++_generation;
    _active = false;
    _clearCredentialsLocked();
    _stopBleAdvertLocked();
    // Members are swapped out before their release, so a repeated stop finds nothing left to
    // release.
    if (auto listener = std::exchange(_listener, nullptr))
        quietly([&] { listener->removeConnectionRequested(_requestRegistration); });
    // Accepted clients are closed before the publisher stops.
    for (auto& device : _acceptedDevices)
        quietly([&] { device->close(); });
    _acceptedDevices.clear();
    if (auto publisher = std::exchange(_publisher, nullptr)) {
        quietly([&] { publisher->removeStatusChanged(_statusRegistration); });
        quietly([&] { publisher->stop(); });
    }
}

void DirectLinkManager::_clearCredentialsLocked()
{
    _ssid.clear();
    _passphrase.clear();
    _goIp.clear();
}

void DirectLinkManager::_stopBleAdvertLocked()
{
    if (auto ble = std::exchange(_blePublisher, nullptr))
        quietly([&] { ble->stop(); });
}

void DirectLinkManager::OnPublisherStatusChanged(std::uint64_t generation, PublisherStatus status)
{
    // Only an abort ends the hotspot from outside. Other status changes are left to the polling in
    // StartHotspot.
    if (status != PublisherStatus::Aborted)
        return;
    HotspotStoppedCallback callback = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(_mutex);
        // Events from a replaced or stopped publisher carry an old generation or find the hotspot
        // inactive, and are dropped.
        if (generation != _generation || !_active)
            return;
        _active = false;
        _clearCredentialsLocked();
        // The credentials it advertises no longer lead anywhere.
        _stopBleAdvertLocked();
        callback = _onHotspotStopped;
        context = _context;
        // Counted under the lock, so Shutdown's wait sees this callback before it is called.
        if (callback)
            ++_callbacksRunning;
    }
    if (callback) {
        // Called without the lock, so the callback may call back into the manager.
        callback(context);
        std::lock_guard lock(_mutex);
        --_callbacksRunning;
        _idle.notify_all();
    }
}

void DirectLinkManager::OnConnectionRequested(const QString& deviceId)
{
    _platform->joinMultithreadedApartment();
    std::shared_ptr<WiFiDirectDevice> device;
    try {
        // Opening the device may take up to 5 seconds, so it runs before the lock is taken.
        device = _platform->openWiFiDirectDevice(deviceId, 5000);
    } catch (...) {
        log.caught(QStringLiteral("Wi-Fi Direct device"));
        return;
    }
    if (!device)
        return;
    std::lock_guard lock(_mutex);
    // A device is kept only while the hotspot is active. Otherwise it is closed at once.
    if (_active) {
        // At most kMaxAcceptedDevices stay open. The front of the vector is the one accepted
        // first.
        if (int(_acceptedDevices.size()) >= kMaxAcceptedDevices) {
            // Let go of the client accepted longest ago.
            auto oldest = _acceptedDevices.front();
            _acceptedDevices.erase(_acceptedDevices.begin());
            quietly([&] { oldest->close(); });
        }
        _acceptedDevices.push_back(std::move(device));
        return;
    }
    quietly([&] { device->close(); });
}

// ---- credential advertisement -------------------------------------------------------

void DirectLinkManager::AdvertiseHotspot(const QByteArray& id, std::int32_t port, const QByteArray& ssid,
    const QByteArray& passphrase, const QByteArray& goIp)
{
    // Replaces any earlier advertisement. The caller holds _mutex.
    _stopBleAdvertLocked();
    // The device address comes from the caller's id. An empty payload, from credentials that fit
    // neither layout, means no advertisement.
    const QByteArray payload
        = EncodeHotspotAdvertisement(ssid, passphrase, std::uint16_t(port), goIp, ParseDeviceAddress(id));
    if (payload.isEmpty())
        return;
    try {
        auto publisher = _platform->createBlePublisher({ kCredentialCompanyId, payload });
        publisher->start();
        // Stored only after start succeeds, so a failed start leaves no publisher behind.
        _blePublisher = std::move(publisher);
    } catch (...) {
        // The hotspot runs without an advertisement; peers can still use a QR code.
        log.caught(QStringLiteral("Bluetooth LE advertisement"));
    }
}

// ---- scan ---------------------------------------------------------------------------

void DirectLinkManager::_clearScanMapsLocked()
{
    _addressCache.clear();
    _reportTimes.clear();
}

void DirectLinkManager::_stopWatcherLocked()
{
    if (auto watcher = std::exchange(_watcher, nullptr)) {
        quietly([&] { watcher->removeReceived(_receivedRegistration); });
        quietly([&] { watcher->stop(); });
    }
}

bool DirectLinkManager::StartDiscovery(bool isPassive)
{
    Hold hold(this);
    // Each start replaces the earlier watcher and forgets cached service-data parts and report
    // times.
    const std::uint64_t epoch = _startEpoch();
    _platform->joinMultithreadedApartment();
    std::lock_guard lock(_mutex);
    // Refused after Shutdown, or when a shutdown began after the epoch was read.
    if (_startsRefusedLocked(epoch))
        return false;
    _stopWatcherLocked();
    _clearScanMapsLocked();
    std::shared_ptr<BleAdvertisementWatcher> watcher;
    EventToken token = 0;
    try {
        watcher = _platform->createBleWatcher();
        watcher->setScanningMode(isPassive ? BleScanningMode::Passive : BleScanningMode::Active);
        // The handler is registered before start, so the first advertisements are not missed.
        token = watcher->addReceived([this](const BleAdvertisement& adv) { OnAdvertisementReceived(adv); });
        watcher->start();
    } catch (...) {
        log.caught(QStringLiteral("Bluetooth LE scan"));
        if (watcher)
            quietly([&] { watcher->removeReceived(token); });
        // A failed start leaves scanning off and no watcher stored.
        _scanning = false;
        return false;
    }
    _watcher = std::move(watcher);
    _receivedRegistration = token;
    _scanning = true;
    return true;
}

void DirectLinkManager::SetDiscoveryPace(bool isPassive)
{
    Hold hold(this);
    bool restart = false;
    {
        std::lock_guard lock(_mutex);
        // Only a running scan is restarted, and only when its mode differs from the one asked for.
        if (_scanning && _watcher) {
            const BleScanningMode wanted = isPassive ? BleScanningMode::Passive : BleScanningMode::Active;
            try {
                restart = _watcher->scanningMode() != wanted;
            } catch (...) {
                // Unknown mode: start over in the one asked for.
                log.caught(QStringLiteral("Scanning mode"));
                restart = true;
            }
        }
    }
    // Restarted after the lock is released, since StartDiscovery takes it itself.
    if (restart)
        StartDiscovery(isPassive);
}

void DirectLinkManager::StopDiscovery()
{
    Hold hold(this);
    _platform->joinMultithreadedApartment();
    std::lock_guard lock(_mutex);
    // With scanning off, ReportPeer drops any advertisement still being decoded.
    _scanning = false;
    _clearScanMapsLocked();
    _stopWatcherLocked();
}

void DirectLinkManager::OnAdvertisementReceived(const BleAdvertisement& advertisement)
{
    // Manufacturer entries under the credential company id are tried first. The first one that
    // decodes is reported, and that ends the handling.
    const QByteArray localName = advertisement.localName.toUtf8();
    for (const auto& entry : advertisement.manufacturerData) {
        if (entry.companyId != kCredentialCompanyId)
            continue;
        BlePeerRecord record;
        if (DecodeManufacturerPayload(entry.data, localName, &record)) {
            ReportPeer(record);
            return;
        }
    }

    BlePeerRecord record;
    bool decoded = false;
    {
        std::lock_guard lock(_mutex);
        ServiceParts* parts = nullptr;
        for (const auto& section : advertisement.dataSections) {
            // Only sections of type 0x16 with data beyond their first 2 bytes are used. Those 2
            // bytes, low byte first, are the UUID.
            if (section.dataType != 0x16 || section.data.size() <= 2)
                continue;
            const std::uint16_t uuid = std::uint16_t(quint8(section.data[0]) | quint8(section.data[1]) << 8);
            if (uuid != kServiceDataUuidA && uuid != kServiceDataUuidB)
                continue;
            // Parts are cached per Bluetooth address, because part A and part B can arrive in
            // separate advertisements.
            if (!parts) {
                auto it = _addressCache.find(advertisement.bluetoothAddress);
                if (it == _addressCache.end()) {
                    // At kMaxCachedAddresses entries, a linear scan evicts the entry with the
                    // lowest stamp, the one heard from longest ago.
                    if (int(_addressCache.size()) >= kMaxCachedAddresses) {
                        // Forget the address heard from longest ago.
                        auto oldest = _addressCache.begin();
                        for (auto o = _addressCache.begin(); o != _addressCache.end(); ++o) {
                            if (o->second.stamp < oldest->second.stamp)
                                oldest = o;
                        }
                        _addressCache.erase(oldest);
                    }
                    it = _addressCache.emplace(advertisement.bluetoothAddress, ServiceParts {}).first;
                }
                parts = &it->second;
            }
            // Each part received refreshes the stamp and replaces the stored part of that UUID,
            // without the 2 UUID bytes.
            parts->stamp = ++_cacheStamp;
            (uuid == kServiceDataUuidA ? parts->a : parts->b) = section.data.sliced(2);
        }
        // Decoding needs part A. Part B may still be empty, which type 1 allows.
        if (parts && !parts->a.isEmpty())
            decoded = DecodeServiceDataPayload(parts->a, parts->b, &record);
    }
    // Reported outside the lock, since ReportPeer takes it itself.
    if (decoded)
        ReportPeer(record);
}

void DirectLinkManager::ReportPeer(const BlePeerRecord& record)
{
    PeerFoundCallback callback = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(_mutex);
        // Reports are dropped when discovery is off or no callback is registered.
        if (!_scanning || !_onPeerFound)
            return;
        const std::int64_t now = _clock.nowMs();
        const QByteArray id = FieldText(record.id);
        const auto it = _reportTimes.find(id);
        // Each id is reported at most once per 2.5 seconds. Reports at 0 ms and 1000 ms give one;
        // another at 2500 ms passes.
        if (it != _reportTimes.end() && now - it->second < kReportIntervalMs)
            return;
        // A new id arriving at a full map first sweeps expired entries, then evicts the oldest
        // entry if the map is still full.
        if (it == _reportTimes.end() && int(_reportTimes.size()) >= kMaxReportTimes) {
            // Entries past the interval no longer throttle anything.
            for (auto o = _reportTimes.begin(); o != _reportTimes.end();)
                o = now - o->second >= kReportIntervalMs ? _reportTimes.erase(o) : std::next(o);
            if (int(_reportTimes.size()) >= kMaxReportTimes) {
                auto oldest = _reportTimes.begin();
                for (auto o = _reportTimes.begin(); o != _reportTimes.end(); ++o) {
                    if (o->second < oldest->second)
                        oldest = o;
                }
                _reportTimes.erase(oldest);
            }
        }
        _reportTimes[id] = now;
        callback = _onPeerFound;
        context = _context;
        ++_callbacksRunning;
    }
    // The callback is non-null, as checked under the lock.
    callback(&record, context);
    std::lock_guard lock(_mutex);
    --_callbacksRunning;
    _idle.notify_all();
}

// ---- join ---------------------------------------------------------------------------

QByteArray DirectLinkManager::FindGroupOwnerIp(const QUuid& iface)
{
    try {
        const auto adapters = _platform->readAdapters(true);
        // Reads adapters with gateways, to find the group owner on the chosen interface.
        return adapters ? flurbeam::FindGroupOwnerIp(*adapters, iface) : QByteArray();
    } catch (...) {
        log.caught(QStringLiteral("Group owner address"));
        return {};
    }
}

bool DirectLinkManager::_shutDownSince(std::uint64_t epoch)
{
    std::lock_guard lock(_mutex);
    return _startsRefusedLocked(epoch);
}

void DirectLinkManager::_pause(int ms, std::uint64_t epoch)
{
    // An injected sleep replaces the wait, and Shutdown does not cut it short.
    if (_clock.sleepMs) {
        _clock.sleepMs(ms);
        return;
    }
    std::unique_lock lock(_mutex);
    // Wakes early once the epoch moves or Shutdown sets _shutDown, because those notify
    // _shutdownBegun.
    _shutdownBegun.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _startsRefusedLocked(epoch); });
}

std::uint64_t DirectLinkManager::_startEpoch()
{
    std::lock_guard lock(_mutex);
    return _shutdownEpoch;
}

bool DirectLinkManager::_startsRefusedLocked(std::uint64_t epoch) const
{
    // Refused after Shutdown until RegisterCallbacks runs again, or whenever a shutdown began
    // after the caller read epoch.
    return _shutDown || _shutdownEpoch != epoch;
}

void DirectLinkManager::_undoJoin(
    WlanClient* client, const QUuid& iface, const QString& profile, const QString& previous)
{
    // Leaves the network, deletes the temporary profile, reconnects the earlier profile if there
    // was one, and removes the marker.
    client->disconnect(iface);
    client->deleteProfile(iface, profile);
    if (!previous.isEmpty())
        client->connectProfile(iface, previous, std::nullopt);
    _removeJoinMarker();
}

void DirectLinkManager::ConnectToPeer(const char* ssidText, const char* passphraseText, const char* goIpText,
    std::int32_t port, PeerConnectResult* result)
{
    if (!result)
        return;
    Hold hold(this);
    std::memset(result, 0, sizeof *result);
    // The epoch is read before waiting for the join lock, so a shutdown while waiting cancels this
    // join.
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(_mutex);
        epoch = _shutdownEpoch;
    }
    const QByteArray ssid = textOrEmpty(ssidText);
    const QByteArray passphrase = textOrEmpty(passphraseText);
    QByteArray givenGoIp = textOrEmpty(goIpText);
    if (givenGoIp.isEmpty())
        givenGoIp = kDefaultGroupOwner;
    if (port < 1)
        port = kDefaultPort;

    // Missing or short credentials and invalid ones get different errors.
    if (ssid.isEmpty() || passphrase.size() < 8) {
        CopyText(result->error, kMissingCredentials);
        return;
    }
    // A network name is at most 32 bytes on the air, and WPA2-Personal takes
    // 8 to 63 printable characters; anything else cannot be joined.
    if (ssid.size() > 32 || !IsValidPassphrase(passphrase)) {
        CopyText(result->error, kInvalidCredentials);
        return;
    }

    // One join at a time: two would fight over the interface and the profile
    // to restore.
    std::lock_guard joinLock(_joinMutex);
    if (_shutDownSince(epoch)) {
        CopyText(result->error, kCancelled);
        return;
    }

    try {
        auto client = _platform->openWlanClient();
        if (!client) {
            CopyText(result->error, kWlanUnavailable);
            return;
        }
        const auto interfaces = client->enumInterfaces();
        if (!interfaces || interfaces->isEmpty()) {
            CopyText(result->error, kNoAdapter);
            return;
        }
        // The first unconnected interface is preferred, so an existing connection is kept. Failing
        // that, the first interface is used.
        WlanInterfaceInfo chosen = interfaces->first();
        for (const auto& i : *interfaces) {
            if (!i.connected) {
                chosen = i;
                break;
            }
        }
        QString previous;
        // The profile connected now is recorded, to be restored when the join is undone.
        if (chosen.connected)
            previous = client->currentProfileName(chosen.guid).value_or(QString());

        const QString profile = WlanProfileName(ssid);
        {
            std::lock_guard lock(_mutex);
            // Joined on this interface already: its network to go back to stays the
            // one from before that join. Another interface keeps its own.
            if (_joined && _joinedInterface == chosen.guid)
                previous = _previousProfile;
        }
        // Rejoining the same network must not restore the temporary profile itself.
        if (previous == profile)
            previous.clear();

        // The marker reaches disk before the profile is added, so a run ending before clean-up
        // leaves a record for _removeStaleJoin.
        _writeJoinMarker(chosen.guid, profile, previous);
        if (!client->setProfile(chosen.guid, BuildWlanProfileXml(ssid, passphrase), true)) {
            _removeJoinMarker();
            CopyText(result->error, kProfileRefused);
            return;
        }
        // A scan directed at the name, cut to 32 bytes, then a short settle before connecting.
        client->scan(chosen.guid, ssid.first(std::min<qsizetype>(ssid.size(), 32)));
        _pause(kScanSettleMs, epoch);
        if (_shutDownSince(epoch)) {
            // Shut down while the scan settled: the network was never left.
            client->deleteProfile(chosen.guid, profile);
            _removeJoinMarker();
            CopyText(result->error, kCancelled);
            return;
        }
        // When the connection is refused, the temporary profile and the marker are removed.
        if (!client->connectProfile(chosen.guid, profile, ssid.first(std::min<qsizetype>(ssid.size(), 32)))) {
            client->deleteProfile(chosen.guid, profile);
            _removeJoinMarker();
            CopyText(result->error, kConnectRefused);
            return;
        }

        QString oldProfile, oldPrevious;
        QUuid oldInterface;
        bool shutDown = false;
        {
            std::lock_guard lock(_mutex);
            shutDown = _startsRefusedLocked(epoch);
            // A join to another profile or interface replaces the recorded one, whose profile is
            // removed below. Its earlier profile is restored only when the interface differs,
            // since on the same interface it was already carried into previous.
            if (!shutDown && _joined && (_temporaryProfile != profile || _joinedInterface != chosen.guid)) {
                oldProfile = _temporaryProfile;
                oldInterface = _joinedInterface;
                if (oldInterface != chosen.guid)
                    oldPrevious = _previousProfile;
            }
            if (!shutDown) {
                _joinedInterface = chosen.guid;
                _joined = true;
                _temporaryProfile = profile;
                _previousProfile = previous;
            }
        }
        if (shutDown) {
            // Shut down while connecting: nothing may stay joined behind the runner's back.
            _undoJoin(client.get(), chosen.guid, profile, previous);
            CopyText(result->error, kCancelled);
            return;
        }
        // The earlier hotspot's profile (and its passphrase) lives no longer than its join.
        if (!oldProfile.isEmpty()) {
            // On the same interface the new connection already replaced the old one, so only a
            // different interface is disconnected.
            if (oldInterface != chosen.guid)
                client->disconnect(oldInterface);
            client->deleteProfile(oldInterface, oldProfile);
            // The interface left behind goes back to what it had before its join.
            if (!oldPrevious.isEmpty())
                client->connectProfile(oldInterface, oldPrevious, std::nullopt);
        }

        QByteArray lastAddress;
        bool answered = false;
        // Up to 32 attempts 300 ms apart: about 10 seconds, plus the time spent probing.
        for (int attempt = 0; attempt < kJoinAttempts && !answered; ++attempt) {
            _pause(kJoinAttemptMs, epoch);
            if (_shutDownSince(epoch)) {
                Disconnect();
                CopyText(result->error, kCancelled);
                return;
            }
            const QByteArray address = FindGroupOwnerIp(chosen.guid);
            if (address.isEmpty())
                continue;
            lastAddress = address;
            // Probes the address found on the interface first, then the group owner address the
            // caller gave.
            if (_platform->probeTcp(QString::fromLatin1(address), port, kProbeTimeoutMs)) {
                answered = true;
            } else if (address != givenGoIp
                && _platform->probeTcp(QString::fromLatin1(givenGoIp), port, kProbeTimeoutMs)) {
                lastAddress = givenGoIp;
                answered = true;
            }
        }
        // The join fails only when no address was found in any attempt. Otherwise the last address
        // found or answering is returned.
        if (lastAddress.isEmpty()) {
            Disconnect();
            CopyText(result->error, kJoinTimedOut);
            return;
        }
        result->success = 1;
        CopyText(result->goIp, lastAddress);
    } catch (...) {
        log.caught(QStringLiteral("Join"));
        CopyText(result->error, kConnectRefused);
    }
}

void DirectLinkManager::Disconnect()
{
    Hold hold(this);
    bool wasJoined = false;
    QUuid iface;
    QString temporary, previous;
    {
        std::lock_guard lock(_mutex);
        // The state is taken and cleared under the lock, so two concurrent disconnects undo a join
        // only once.
        wasJoined = std::exchange(_joined, false);
        iface = _joinedInterface;
        temporary = std::exchange(_temporaryProfile, QString());
        previous = std::exchange(_previousProfile, QString());
    }
    if (!wasJoined)
        return;
    try {
        // With no WLAN client the interface is left as it is, but the marker is still removed.
        if (auto client = _platform->openWlanClient()) {
            client->disconnect(iface);
            if (!temporary.isEmpty())
                client->deleteProfile(iface, temporary);
            if (!previous.isEmpty())
                client->connectProfile(iface, previous, std::nullopt);
        }
    } catch (...) {
        log.caught(QStringLiteral("Leaving the joined network"));
    }
    _removeJoinMarker();
}

// ---- the marker of a join in progress ---------------------------------------------------

void DirectLinkManager::_writeJoinMarker(const QUuid& iface, const QString& profile, const QString& previous)
{
    // _markerMutex orders marker writes, removals and reads between joins, disconnects and
    // construction.
    std::lock_guard lock(_markerMutex);
    const QString folder = _platform->stateFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QJsonObject o;
    o.insert(QStringLiteral("interface"), iface.toString(QUuid::WithBraces));
    o.insert(QStringLiteral("profile"), profile);
    o.insert(QStringLiteral("previous"), previous);
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees half a
    // marker.
    QSaveFile f(folder + QLatin1Char('/') + QLatin1String(kJoinMarkerFile));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
        f.commit();
    }
}

void DirectLinkManager::_removeJoinMarker()
{
    std::lock_guard lock(_markerMutex);
    const QString folder = _platform->stateFolder();
    if (!folder.isEmpty())
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(kJoinMarkerFile));
}

void DirectLinkManager::_removeStaleJoin()
{
    QJsonObject marker;
    {
        std::lock_guard lock(_markerMutex);
        const QString folder = _platform->stateFolder();
        if (folder.isEmpty())
            return;
        QFile f(folder + QLatin1Char('/') + QLatin1String(kJoinMarkerFile));
        if (!f.open(QIODevice::ReadOnly))
            return;
        // At most 4096 bytes are read. Unreadable JSON gives an empty object, and then nothing is
        // undone.
        marker = QJsonDocument::fromJson(f.read(4096)).object();
    }
    const QUuid iface = QUuid::fromString(marker.value(QStringLiteral("interface")).toString());
    const QString profile = marker.value(QStringLiteral("profile")).toString();
    const QString previous = marker.value(QStringLiteral("previous")).toString();
    try {
        auto client = _platform->openWlanClient();
        if (client && !iface.isNull() && !profile.isEmpty()) {
            log(QStringLiteral("removing the temporary Wi-Fi profile left by an earlier run"));
            std::fflush(stdout);
            // The profile is deleted either way. Only when the interface was still on it is the
            // interface disconnected and the earlier network restored.
            const bool connected = client->currentProfileName(iface).value_or(QString()) == profile;
            client->deleteProfile(iface, profile);
            if (connected) {
                client->disconnect(iface);
                if (!previous.isEmpty())
                    client->connectProfile(iface, previous, std::nullopt);
            }
        }
    } catch (...) {
        log.caught(QStringLiteral("Leaving the joined network"));
    }
    // The marker is removed even when clean-up failed, so each marker leads to a single attempt.
    _removeJoinMarker();
}

} // namespace flurbeam
