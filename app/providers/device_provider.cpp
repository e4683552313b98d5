/*
 * Connects the nearby networking service to the screens. It keeps the device mode (warm discovery
 * in the background, active discovery, or advertising as receiver), a registry of found devices
 * with a cached sorted list, the saved pairings, and the air-grab offers this device sends or
 * receives. Most actions are coroutines returning QFuture, each paired with a QJSValue-callback
 * overload that passes through answer(). Every state change ends in _notify, which emits changed;
 * bursts of device discoveries are merged by a single-shot timer instead. The constructor installs
 * the NearbyService callbacks and the destructor removes them, and coroutines check _disposed and
 * _stageCount after each await to drop stale work.
 */
#include "providers/device_provider.h"

#include "config/preferences.h"
#include "services/http/http_transfer_client.h"
#include "services/http/http_transfer_server.h"
#include "services/launcher/desktop_launcher.h"
#include "services/nearby/direct_p2p_service.h"
#include "services/nearby/network_info_service.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"
#include "services/support/log_quote.h"
#include "services/support/shown_name.h"
#include "services/support/timer_source.h"

#include <QJSEngine>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>

namespace flurbeam {

namespace {

const Logger log("DeviceProvider");

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString platformComputerName()
{
    return QSysInfo::machineHostName().trimmed();
}

// Runs convert and the callback on context's thread once the future finishes. qjsEngine returns
// null for an object not owned by a JS engine, so each convert must accept a null engine. A
// non-callable callback means nobody listens, and the future is left to run unwatched.
template <typename T, typename Convert>
void answer(QObject* context, QFuture<T> future, QJSValue callback, Convert convert)
{
    if (!callback.isCallable())
        return;
    future.then(context, [context, callback, convert](T value) mutable {
        QJSEngine* engine = qjsEngine(context);
        callback.call({ convert(engine, value) });
    });
}

} // namespace

DeviceProvider::DeviceProvider(QObject* parent)
    : DeviceProvider(Options {}, parent)
{
}

// The order matters. Timers are settled before NearbyService is built so both share one time
// source. The display name is loaded before the IP refresh, and the callbacks are installed last,
// once every member they touch exists.
DeviceProvider::DeviceProvider(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{
    // Without a timer source in the options the system one is used. The nearby options receive the
    // same source unless they bring their own.
    _timers = _options.timers ? _options.timers : TimerSource::system();
    if (!_options.nearby.timers)
        _options.nearby.timers = _options.timers;
    // The name source can be supplied through the options; otherwise it is the trimmed host name.
    if (!_options.computerName)
        _options.computerName = platformComputerName;
    _deviceNotice = new QTimer(this);
    _deviceNotice->setSingleShot(true);
    _deviceNotice->setInterval(kDeviceNoticeMs);
    // The notice timer emits changed directly. The registry marks its own list dirty, so nothing
    // else needs setting here.
    connect(_deviceNotice, &QTimer::timeout, this, [this] { emit changed(); });
    _nearbyService = std::make_unique<NearbyService>(_options.nearby);
    // The settings pages the radio help opens are the desktop's network settings here.
    _nearbyService->directP2pService()->setPageLauncher([](const QString&) {
        return DirectP2pService::LaunchOutcome { DesktopLauncher::instance()->openNetworkSettings(), QString() };
    });
    // Kept as a future so every mode method can await the name before announcing it.
    _displayNameReady = _loadDisplayName();
    _pairedDevicesService.load();
    _refreshLocalIp();
    _setupNearbyCallbacks();
}

// Air state is cleared first so pending coroutines see a changed _stageCount. Every callback is
// then set to null because each captures this, and the service must not call into a provider being
// destroyed.
DeviceProvider::~DeviceProvider()
{
    _clearAllAirState();
    NearbyService* n = _nearbyService.get();
    n->onDeviceFound = nullptr;
    n->onDeviceLost = nullptr;
    n->onConnectionInitiated = nullptr;
    n->onConnectionResult = nullptr;
    n->onHotspotReady = nullptr;
    n->onWifiEnabledChanged = nullptr;
    n->onAirGrabReceived = nullptr;
    n->onAirCancelReceived = nullptr;
    n->onAirClaimReceived = nullptr;
    n->onDirectAirToken = nullptr;
    n->activeAirSessionProvider = nullptr;
    n->onPortalEvent = nullptr;
    n->onIncomingRefused = nullptr;
}

// Time comes from the same TimerSource as the timers, so expiry checks and timer firings agree.
QDateTime DeviceProvider::_now() const
{
    return _timers->now();
}

// ---- display name and network ----

QFuture<void> DeviceProvider::_loadDisplayName()
{
    // Loads only once; later calls return at once.
    if (_displayNameLoaded)
        return coro::ready();
    const auto prefs = Preferences::open();
    const QVariant stored = prefs->value(kDisplayNameKey);
    // Only a stored string counts. Any other type is treated like no name.
    const QString text = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    if (!text.isEmpty()) {
        _displayName = text;
    } else {
        const QString computer = _options.computerName();
        // The fallback number runs from 0 to 998, because bounded's upper end is exclusive. It is
        // stored so later starts show the same name.
        _displayName = !computer.isEmpty()
            ? computer
            : QStringLiteral("User ") + QString::number(QRandomGenerator::global()->bounded(999));
        Preferences::store(*prefs, kDisplayNameKey, _displayName);
    }
    _displayNameLoaded = true;
    _notify();
    return coro::ready();
}

// A non-empty name is also pushed to the service so announcements use it. An empty one changes
// only what is shown and stored here.
QFuture<void> DeviceProvider::updateDisplayName(const QString& name)
{
    // An empty name is stored too; the next start replaces it by the computer name.
    const QString trimmed = name.trimmed();
    _displayName = trimmed;
    Preferences::store(kDisplayNameKey, trimmed);
    if (!trimmed.isEmpty() && _nearbyService)
        _nearbyService->renameLocalDevice(trimmed);
    _notify();
    return coro::ready();
}

bool DeviceProvider::hasLanIp() const
{
    return _localIp && !_localIp->isEmpty() && *_localIp != QLatin1String("0.0.0.0");
}

bool DeviceProvider::hasAnyNetworkReady() const
{
    // Either a LAN address or a supported Wi-Fi radio that is switched on is enough to start a
    // mode.
    return hasLanIp() || (_directStatus.supported && _directStatus.wifiEnabled);
}

QFuture<void> DeviceProvider::_refreshLocalIp(bool forceRefresh)
{
    // The first address in the list serves as the primary one; an empty list leaves no address at
    // all.
    _localIps = NetworkInfoService::getLocalIpAddresses(forceRefresh);
    _localIp = _localIps.isEmpty() ? std::nullopt : std::optional<QString>(_localIps.first());
    _notify();
    return coro::ready();
}

// Forcing also drops the interface cache before reading. Once any network is ready, whatever error
// is showing is cleared, not only the no-network one.
QFuture<void> DeviceProvider::refreshNetworkStatus(bool forceRefresh)
{
    if (forceRefresh)
        NetworkInfoService::invalidateInterfaceCache();
    _localIps = NetworkInfoService::getLocalIpAddresses(forceRefresh);
    _localIp = _localIps.isEmpty() ? std::nullopt : std::optional<QString>(_localIps.first());
    auto status = _nearbyService->directP2pService()->getDirectStatus();
    _directStatus = co_await status;
    if (hasAnyNetworkReady() && _errorMessage)
        _errorMessage.reset();
    _notify();
}

// The error is cleared up front so a stale message never survives a successful check. On failure
// it becomes kNoNetworkError, which errorIsNoNetwork tests for.
QFuture<bool> DeviceProvider::_ensureNetworkReady()
{
    _errorMessage.reset();
    auto refresh = refreshNetworkStatus(true);
    co_await refresh;
    if (hasAnyNetworkReady())
        co_return true;
    _errorMessage = kNoNetworkError;
    log(QStringLiteral("No LAN IP or active Wi-Fi radio found"));
    co_return false;
}

bool DeviceProvider::errorIsNoNetwork() const
{
    return _errorMessage && *_errorMessage == kNoNetworkError;
}

void DeviceProvider::clearError()
{
    _errorMessage.reset();
    _notify();
}

bool DeviceProvider::hasRunningIncomingBatch() const
{
    return _nearbyService->httpServer()->hasActiveIncomingFiles();
}

// Returns true when an incoming transfer is running. The caller must then give up leaving receive
// mode; the error explains why.
bool DeviceProvider::_refuseWhileReceiving()
{
    if (!hasRunningIncomingBatch())
        return false;
    log(QStringLiteral("Kept receive mode: an incoming transfer is running"));
    _errorMessage = kIncomingBatchRunningError;
    _notify();
    return true;
}

// ---- modes ----

QFuture<void> DeviceProvider::initWarmDiscovery()
{
    auto ready = _displayNameReady;
    co_await ready;
    auto refresh = refreshNetworkStatus();
    co_await refresh;
    if (_isAdvertising || _isDiscovering || !hasAnyNetworkReady())
        co_return;
    _isWarmDiscovering = true;
    auto start = _nearbyService->startWarmDiscovery(_displayName);
    co_await start;
    _notify();
}

// Never runs while advertising. Warm discovery is started first if neither it nor active discovery
// is running, so the boost always has something to boost.
QFuture<void> DeviceProvider::boostWarmDiscovery()
{
    if (_isAdvertising)
        co_return;
    auto ready = _displayNameReady;
    co_await ready;
    auto refresh = refreshNetworkStatus(true);
    co_await refresh;
    if (!hasAnyNetworkReady())
        co_return;
    if (!_isWarmDiscovering && !_isDiscovering) {
        _isWarmDiscovering = true;
        auto start = _nearbyService->startWarmDiscovery(_displayName);
        co_await start;
        _notify();
    }
    auto boost = _nearbyService->boostWarmDiscovery();
    co_await boost;
}

// Calling this again while already discovering only boosts; it does not restart. Leaving receive
// mode is refused while files are coming in.
QFuture<void> DeviceProvider::startActiveDiscovery()
{
    auto ready = _displayNameReady;
    co_await ready;
    if (_isDiscovering) {
        auto boost = _nearbyService->boostWarmDiscovery();
        co_await boost;
        co_return;
    }
    if (_isAdvertising && _refuseWhileReceiving())
        co_return;
    _errorMessage.reset();
    auto network = _ensureNetworkReady();
    if (!(co_await network)) {
        _notify();
        co_return;
    }
    _permissionService.requestAllPermissions();
    try {
        // Advertising is stopped and the registry emptied before searching, so no device found in
        // receive mode stays on the list.
        if (_isAdvertising) {
            auto stop = _nearbyService->stopAll(false);
            co_await stop;
            _clearDevices();
        }
        // The flags change before promotion so screens show searching at once; a failed promotion
        // turns the flag back off with an error.
        _isDiscovering = true;
        _isAdvertising = false;
        _isWarmDiscovering = false;
        _errorMessage.reset();
        _notify();
        auto promote = _nearbyService->promoteToActiveDiscovery(_displayName);
        if (!(co_await promote)) {
            _isDiscovering = false;
            _errorMessage = kDiscoveryFailedError;
            _notify();
        }
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        log(QStringLiteral("Discovery error: ") + error);
        _isDiscovering = false;
        _errorMessage = kDiscoveryErrorPrefix + error;
        _notify();
    }
}

QFuture<void> DeviceProvider::toggleAdvertising()
{
    // Turning off: the flags drop and screens update before the service stops. Warm discovery is
    // then started again without waiting for it.
    if (_isAdvertising) {
        if (_refuseWhileReceiving())
            co_return;
        _isAdvertising = false;
        _hotspotInfo.reset();
        _notify();
        auto stop = _nearbyService->stopAll(true);
        co_await stop;
        initWarmDiscovery();
        co_return;
    }

    auto ready = _displayNameReady;
    co_await ready;
    _errorMessage.reset();
    auto network = _ensureNetworkReady();
    if (!(co_await network)) {
        _notify();
        co_return;
    }
    // Registry and flags are reset before the service restarts, so the list is empty while the
    // receiver comes up.
    _isAdvertising = true;
    _isDiscovering = false;
    _isWarmDiscovering = false;
    _clearDevices();
    _notify();
    try {
        auto stop = _nearbyService->stopAll(false);
        co_await stop;
        auto start = _nearbyService->startAdvertising(_displayName);
        const bool started = co_await start;
        if (started) {
            // A direct air token seen shortly before is replayed once advertising works. It must
            // be younger than kAirHintMaxAgeSeconds, and no incoming offer may be active. No
            // auto-connect may be running, and the token must not be the one already being
            // auto-connected. The hint is dropped before use so it fires only once.
            if (_lastAirHint && wholeSecondsBetween(_lastAirHint->at, _now()) < kAirHintMaxAgeSeconds
                && !activeIncomingAirSession() && !_isAutoConnectingAir
                && (!_autoConnectAirToken || *_autoConnectAirToken != _lastAirHint->token)) {
                const AirHint hint = *_lastAirHint;
                _lastAirHint.reset();
                _autoConnectToAirSender(hint.device, hint.token);
            }
        } else {
            _isAdvertising = false;
            _hotspotInfo.reset();
            _errorMessage = kReceiverFailedError;
            _notify();
        }
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        log(QStringLiteral("Advertising error: ") + error);
        _isAdvertising = false;
        _hotspotInfo.reset();
        _errorMessage = kReceiverErrorPrefix + error;
        _notify();
    }
}

// The offer's cancel goes out before _clearAllAirState, because that call forgets the token. Warm
// discovery restarts at the end without being awaited.
QFuture<void> DeviceProvider::stopAll()
{
    if (_refuseWhileReceiving())
        co_return;
    if (_outgoingAirToken)
        _nearbyService->broadcastAirCancel(*_outgoingAirToken);
    _clearAllAirState();
    auto stop = _nearbyService->stopAll(true);
    co_await stop;
    _isAdvertising = false;
    _isDiscovering = false;
    _isWarmDiscovering = false;
    _hotspotInfo.reset();
    _clearDevices();
    _errorMessage.reset();
    _notify();
    initWarmDiscovery();
}

QFuture<void> DeviceProvider::onAppLifecycleChanged(LifecycleState state)
{
    // Pausing stops only warm discovery; an explicit mode keeps running in the background.
    if (state == LifecycleState::paused) {
        if (_isAdvertising || _isDiscovering)
            co_return;
        _isWarmDiscovering = false;
        auto pause = _nearbyService->pauseWarmDiscovery();
        co_await pause;
        _notify();
    } else if (state == LifecycleState::resumed) {
        auto refresh = refreshNetworkStatus(true);
        co_await refresh;
        if (_isDiscovering) {
            auto boost = _nearbyService->boostWarmDiscovery();
            co_await boost;
        } else if (_isAdvertising) {
            auto again = _nearbyService->refreshAdvertisingNetwork(_displayName);
            co_await again;
        } else {
            auto warm = initWarmDiscovery();
            co_await warm;
        }
    }
}

// Coroutines test _disposed after their awaits, so this stops offers and claims that are still in
// flight.
void DeviceProvider::dispose()
{
    _clearAllAirState();
    _disposed = true;
}

// ---- connections ----

QrJoinQuestion::QrJoinQuestion(QString networkName, QObject* parent)
    : QObject(parent)
    , _networkName(std::move(networkName))
{
    // Started at once so the future from answered() is running before anyone waits on it.
    _answer.start();
}

// Only the first answer counts. The question then deletes itself later, so the script must not
// keep using it.
void QrJoinQuestion::answer(bool join)
{
    if (_done)
        return;
    _done = true;
    _answer.addResult(join);
    _answer.finish();
    deleteLater();
}

// Only a device that was actually found is stored and announced; nothing is reported on failure.
QFuture<std::optional<NearbyDevice>> DeviceProvider::connectFromQr(
    const QString& text, NearbyService::JoinApproval approveJoin)
{
    auto connect = _nearbyService->connectFromQrData(text, std::move(approveJoin));
    const std::optional<NearbyDevice> device = co_await connect;
    if (device) {
        _storeDevice(*device);
        _notify();
    }
    co_return device;
}

void DeviceProvider::connectFromQr(const QString& text, const QJSValue& callback, const QJSValue& askJoin)
{
    NearbyService::JoinApproval approve;
    if (askJoin.isCallable()) {
        // Each join question creates a new QrJoinQuestion owned by the provider. Without a JS
        // engine, or when the script's call throws, the join is refused immediately so the waiting
        // future still finishes.
        approve = [this, askJoin](const QString& networkName) mutable {
            auto* question = new QrJoinQuestion(networkName, this);
            QJSEngine* engine = qjsEngine(this);
            if (!engine) {
                question->answer(false);
                return question->answered();
            }
            QFuture<bool> answered = question->answered();
            // A caller that fails to ask has not approved the join.
            if (askJoin.call({ engine->newQObject(question) }).isError())
                question->answer(false);
            return answered;
        };
    }
    // The script receives null when no device came back, or when there is no engine to build the
    // map.
    answer(this, connectFromQr(text, std::move(approve)), callback,
        [this](QJSEngine* engine, const std::optional<NearbyDevice>& d) {
            if (!d || !engine)
                return QJSValue(QJSValue::NullValue);
            return engine->toScriptValue(deviceToMap(*d, isDevicePaired(d->id())));
        });
}

// "a.b.c.d" or "a.b.c.d:port" (1..65535); anything else is no address.
static std::optional<std::pair<QString, int>> parseTypedAddress(const QString& typed)
{
    const QString text = typed.trimmed();
    QString host = text;
    int port = kHttpPort;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        bool ok = false;
        const QString portText = text.mid(colon + 1);
        const int p = portText.toInt(&ok);
        // toInt accepts a sign, so "+80" or "-0" would otherwise pass; an empty port after the
        // colon fails toInt.
        if (!ok || p < 1 || p > 65535 || portText.startsWith(QLatin1Char('+')) || portText.startsWith(QLatin1Char('-')))
            return std::nullopt;
        port = p;
    }
    if (!PairingQrPayload::isDottedIpv4(host))
        return std::nullopt;
    return std::pair { host, port };
}

// LAN routing is set up before the ping so it goes out over Wi-Fi. The ping uses retry arguments 2
// and 250 ms. A device that answers is stored here and also added to the service as a manual
// device.
QFuture<std::optional<NearbyDevice>> DeviceProvider::connectAndGetDevice(const QString& ip)
{
    const auto address = parseTypedAddress(ip);
    if (!address)
        co_return std::nullopt;
    auto routing = _nearbyService->directP2pService()->ensureLanWifiRouting(true);
    co_await routing;
    auto ping = _nearbyService->httpClient()->pingWithRetry(
        address->first, address->second, 2, std::chrono::milliseconds(250));
    const std::optional<NearbyDevice> device = co_await ping;
    if (!device)
        co_return std::nullopt;
    _storeDevice(*device);
    _nearbyService->addManualDevice(*device);
    _notify();
    co_return device;
}

QFuture<bool> DeviceProvider::connectByIp(const QString& ip)
{
    auto connect = connectAndGetDevice(ip);
    const auto device = co_await connect;
    co_return device.has_value();
}

void DeviceProvider::connectByIp(const QString& ip, const QJSValue& callback)
{
    answer(this, connectByIp(ip), callback, [](QJSEngine*, bool ok) { return QJSValue(ok); });
}

QFuture<bool> DeviceProvider::requestConnectionAndWait(const QString& id)
{
    // Copied into the coroutine frame, because the reference parameter need not outlive the call
    // that started it.
    const QString requested = id;
    try {
        auto request = _nearbyService->requestConnection(requested);
        co_return co_await request;
    } catch (...) {
        log.caught(QStringLiteral("requestConnectionAndWait"));
        co_return false;
    }
}

void DeviceProvider::requestConnectionAndWait(const QString& id, const QJSValue& callback)
{
    answer(this, requestConnectionAndWait(id), callback, [](QJSEngine*, bool ok) { return QJSValue(ok); });
}

QFuture<bool> DeviceProvider::openWifiSettings()
{
    // The panel call finishes at once; its result is wrapped in an already finished future.
    return coro::ready(_nearbyService->directP2pService()->openWifiPanel());
}

void DeviceProvider::openWifiSettings(const QJSValue& callback)
{
    answer(this, openWifiSettings(), callback, [](QJSEngine*, bool ok) { return QJSValue(ok); });
}

QFuture<bool> DeviceProvider::openHotspotSettings()
{
    return coro::ready(_nearbyService->directP2pService()->openHotspotSettings());
}

void DeviceProvider::openHotspotSettings(const QJSValue& callback)
{
    answer(this, openHotspotSettings(), callback, [](QJSEngine*, bool ok) { return QJSValue(ok); });
}

// ---- paired devices ----

QFuture<void> DeviceProvider::pairDevice(const NearbyDevice& device)
{
    // Calls _notify so the sorted list is rebuilt, since paired devices sort first.
    _pairedDevicesService.pairDevice(device.id(), device.name(), device.deviceType());
    _notify();
    return coro::ready();
}

void DeviceProvider::pairDevice(const QVariantMap& device)
{
    const QString id = device.value(QStringLiteral("id")).toString();
    // A map without an id is ignored.
    if (id.isEmpty())
        return;
    // Prefer the full record the registry holds.
    if (_devices.contains(id)) {
        pairDevice(_devices.value(id));
        return;
    }
    // The fallback uses the map's own fields, and deviceType defaults to "unknown" when missing.
    _pairedDevicesService.pairDevice(id, device.value(QStringLiteral("name")).toString(),
        device.value(QStringLiteral("deviceType"), QStringLiteral("unknown")).toString());
    _notify();
}

QFuture<void> DeviceProvider::unpairDevice(const QString& id)
{
    _pairedDevicesService.unpair(id);
    _notify();
    return coro::ready();
}

// ---- derived lists ----

QList<NearbyDevice> DeviceProvider::nearbyDevices() const
{
    _sortIfNeeded();
    return _sorted;
}

QList<NearbyDevice> DeviceProvider::pairedNearbyDevices() const
{
    QList<NearbyDevice> out;
    for (const NearbyDevice& d : nearbyDevices()) {
        if (isDevicePaired(d.id()))
            out.append(d);
    }
    return out;
}

// Walks the unsorted registry, so answering does not force a re-sort.
bool DeviceProvider::hasPairedNearbyDevice() const
{
    for (const NearbyDevice& d : _devices) {
        if (isDevicePaired(d.id()))
            return true;
    }
    return false;
}

int DeviceProvider::serverPort() const
{
    const auto port = _nearbyService->httpServer()->port();
    // Uses the server's port once it has one; before that it reports kHttpPort.
    return port ? int(*port) : kHttpPort;
}

QString DeviceProvider::localId() const
{
    return _nearbyService->localId();
}

QString DeviceProvider::shownName(const QString& name)
{
    return shownPeerName(name, kMaxShownNameLength);
}

QString QrJoinQuestion::shownNetworkName() const
{
    return DeviceProvider::shownName(_networkName);
}

// The map the screens read. Both the raw and the shown name are included, missing p2p values
// become empty strings, and the passphrase is not included.
QVariantMap DeviceProvider::deviceToMap(const NearbyDevice& d, bool paired)
{
    return {
        { QStringLiteral("id"), d.id() },
        { QStringLiteral("name"), d.name() },
        { QStringLiteral("displayName"), shownName(d.name()) },
        { QStringLiteral("ip"), d.ip() },
        { QStringLiteral("port"), d.port() },
        { QStringLiteral("deviceType"), d.deviceType() },
        { QStringLiteral("connectionType"), d.connectionType() },
        { QStringLiteral("isPaired"), paired },
        { QStringLiteral("hasLanIp"), d.hasLanIp() },
        { QStringLiteral("isWifiDirect"), d.isWifiDirect() },
        { QStringLiteral("p2pDeviceAddress"), d.p2pDeviceAddress().value_or(QString()) },
        { QStringLiteral("p2pSsid"), d.p2pSsid().value_or(QString()) },
        { QStringLiteral("p2pGoIp"), d.p2pGoIp().value_or(QString()) },
    };
}

QVariantMap DeviceProvider::sessionToMap(const AirGrabSession& s)
{
    return {
        { QStringLiteral("token"), s.token() },
        { QStringLiteral("senderId"), s.sender().id() },
        { QStringLiteral("senderName"), s.sender().name() },
        { QStringLiteral("senderDisplayName"), shownName(s.sender().name()) },
        { QStringLiteral("senderIp"), s.sender().ip() },
        { QStringLiteral("fileCount"), s.fileCount() },
        { QStringLiteral("previewName"), s.previewName() },
        { QStringLiteral("previewDisplayName"), shownName(s.previewName()) },
        { QStringLiteral("totalBytes"), s.totalBytes() },
        { QStringLiteral("expiresAtMs"), s.expiresAt().toMSecsSinceEpoch() },
    };
}

QVariantMap DeviceProvider::directStatusMap() const
{
    return {
        { QStringLiteral("supported"), _directStatus.supported },
        { QStringLiteral("wifiEnabled"), _directStatus.wifiEnabled },
        { QStringLiteral("hasPermission"), _directStatus.hasPermission },
        { QStringLiteral("locationEnabled"), _directStatus.locationEnabled },
        { QStringLiteral("isGroupActive"), _directStatus.isGroupActive },
        { QStringLiteral("ssid"), _directStatus.ssid },
        { QStringLiteral("goIp"), _directStatus.goIp },
    };
}

QVariantMap DeviceProvider::hotspotInfoMap() const
{
    // No hotspot gives an empty map rather than empty fields.
    if (!_hotspotInfo)
        return {};
    return {
        { QStringLiteral("ssid"), _hotspotInfo->ssid },
        { QStringLiteral("passphrase"), _hotspotInfo->passphrase },
        { QStringLiteral("goIp"), _hotspotInfo->goIp },
    };
}

// Built in the same pass as nearbyDevices(), so both lists share one order.
QVariantList DeviceProvider::nearbyDevicesList() const
{
    _sortIfNeeded();
    return _sortedMaps;
}

// Rebuilt on every call; isPaired is always true here because the list holds only paired devices.
QVariantList DeviceProvider::pairedNearbyDevicesList() const
{
    QVariantList out;
    for (const NearbyDevice& d : pairedNearbyDevices())
        out.append(deviceToMap(d, true));
    return out;
}

QVariantMap DeviceProvider::connectedDeviceMap() const
{
    return _connectedDevice ? deviceToMap(*_connectedDevice, isDevicePaired(_connectedDevice->id())) : QVariantMap();
}

// Comes from the saved pairings, so it includes paired devices that are not nearby.
QVariantList DeviceProvider::pairedDevicesList() const
{
    QVariantList out;
    for (const PairedDevice& p : _pairedDevicesService.devices()) {
        out.append(QVariantMap { { QStringLiteral("id"), p.id }, { QStringLiteral("name"), p.name },
            { QStringLiteral("displayName"), shownName(p.name) }, { QStringLiteral("deviceType"), p.deviceType },
            { QStringLiteral("pairedAtMs"), p.pairedAtMs } });
    }
    return out;
}

QVariantMap DeviceProvider::outgoingAirSessionMap() const
{
    return _outgoingAirSession ? sessionToMap(*_outgoingAirSession) : QVariantMap();
}

QVariantMap DeviceProvider::incomingAirSessionMap() const
{
    return _incomingAirSession ? sessionToMap(*_incomingAirSession) : QVariantMap();
}

QVariantMap DeviceProvider::activeIncomingAirSessionMap() const
{
    const auto s = activeIncomingAirSession();
    return s ? sessionToMap(*s) : QVariantMap();
}

// ---- the NearbyService slots ----

void DeviceProvider::_setupNearbyCallbacks()
{
    NearbyService* n = _nearbyService.get();
    n->onDeviceFound = [this](const NearbyDevice& d) { _onDeviceFound(d); };
    // Unknown ids are ignored. A real loss goes through the grouped notice instead of an immediate
    // change.
    n->onDeviceLost = [this](const QString& id) {
        if (!_devices.contains(id))
            return;
        _removeDevice(id);
        _noticeDevices();
    };
    n->onConnectionInitiated = [](const QString& id, const QString& name) {
        log(QStringLiteral("Handshake initiated with ") + logQuoted(name) + QStringLiteral(" (") + logQuoted(id)
            + QStringLiteral(")"));
    };
    n->onConnectionResult = [this](const QString& id, bool success) {
        log(QStringLiteral("Connection result: ") + logQuoted(id) + QStringLiteral(" -> ") + boolText(success));
        if (success) {
            // An id missing from the registry gets a placeholder record named "Device" with no
            // address and kHttpPort.
            _connectedDevice = _devices.contains(id) ? _devices.value(id)
                                                     : NearbyDevice(id, QStringLiteral("Device"), QString(), kHttpPort);
        } else {
            _connectedDevice.reset();
        }
        _notify();
    };
    n->onHotspotReady = [this](const std::optional<DirectHotspotInfo>& info) {
        _hotspotInfo = info;
        // A working hotspot brings a new local address, so the IP is re-read with the cache
        // bypassed.
        if (info && info->isValid())
            _refreshLocalIp(true);
        _notify();
    };
    n->onWifiEnabledChanged = [this](bool enabled) { _onWifiEnabledChanged(enabled); };
    n->onAirGrabReceived = [this](const AirGrabSession& s) { _setIncomingAirSession(s); };
    n->onAirCancelReceived = [this](const QString& token, const QString&) {
        // Only a cancel for the offer on screen clears it; cancels for other tokens are ignored.
        if (!_incomingAirSession || _incomingAirSession->token() != token)
            return;
        _incomingAirSession.reset();
        _incomingAirTimer.reset();
        _notify();
    };
    n->onAirClaimReceived
        = [this](const QString& token, const NearbyDevice& claimer) { _onAirClaimReceived(token, claimer); };
    n->onDirectAirToken = [this](const NearbyDevice& d, const QString& token) { _onDirectAirToken(d, token); };
    // Expired offers are withheld, so the service never hands out one past its time.
    n->activeAirSessionProvider = [this]() -> std::optional<AirGrabSession> {
        if (_outgoingAirSession && !_outgoingAirSession->isExpired(_now()))
            return _outgoingAirSession;
        return std::nullopt;
    };
    n->onIncomingRefused = [this](const NearbyDevice&, const QString& reason) {
        _errorMessage = reason;
        _notify();
    };
    // The plain callback runs before the signal for every portal message.
    n->onPortalEvent = [this](const QJsonObject& message) {
        if (onPortalEvent)
            onPortalEvent(message);
        emit portalEvent(message);
    };
}

// The network is always re-read. Only switching on clears the error and, when no explicit mode
// runs, restarts warm discovery.
QFuture<void> DeviceProvider::_onWifiEnabledChanged(bool enabled)
{
    auto refresh = refreshNetworkStatus(true);
    co_await refresh;
    if (!enabled)
        co_return;
    _errorMessage.reset();
    _notify();
    if (!_isAdvertising && !_isDiscovering) {
        auto warm = initWarmDiscovery();
        co_await warm;
    }
}

// True when some device can be reached over an ordinary LAN. Direct-link pushes are skipped then,
// because the LAN pushes already reach paired peers.
bool DeviceProvider::_hasPlainLanDevice() const
{
    for (const NearbyDevice& d : _devices) {
        if (d.hasLanIp() && !d.isWifiDirect())
            return true;
    }
    return false;
}

void DeviceProvider::_notify()
{
    _listDirty = true; // pairings and modes change the order too
    // Any grouped device notice still pending is dropped, because this emission already covers it.
    _deviceNotice->stop();
    emit changed();
}

void DeviceProvider::_noticeDevices()
{
    // The timer is not restarted while running, so a burst of finds gives one changed,
    // kDeviceNoticeMs after the first find.
    if (!_deviceNotice->isActive())
        _deviceNotice->start();
}

bool DeviceProvider::_storeDevice(const NearbyDevice& device)
{
    NearbyDevice kept = device;
    if (device.name().size() > kMaxKeptNameLength) {
        int keep = kMaxKeptNameLength;
        // The name is cut by UTF-16 units. When the last kept unit starts a surrogate pair, one
        // fewer is kept: with a limit of 4, and the 4th unit a high surrogate, 3 remain.
        if (device.name().at(keep - 1).isHighSurrogate())
            --keep;
        kept = device.copyWith({ .name = device.name().left(keep) });
    }
    const auto old = _devices.constFind(kept.id());
    // Shown fields are compared with paired false on both sides, so a change only in lastSeen
    // stores the record but neither re-sorts nor notifies.
    const bool shownChanged = old == _devices.cend() || deviceToMap(*old, false) != deviceToMap(kept, false);
    _devices.insert(kept.id(), kept);
    if (shownChanged) {
        _sortKeys.insert(kept.id(), kept.name().toLower());
        _listDirty = true;
    }
    return shownChanged;
}

void DeviceProvider::_removeDevice(const QString& id)
{
    _devices.remove(id);
    _sortKeys.remove(id);
    _listDirty = true;
}

void DeviceProvider::_clearDevices()
{
    _devices.clear();
    _sortKeys.clear();
    _listDirty = true;
}

// Const, but rebuilds the cached lists. Keys point into _devices and _sortKeys, which nothing
// changes during the sort. Name order falls back to the device name when no sort key exists. The
// id comparison gives equal names a fixed order.
void DeviceProvider::_sortIfNeeded() const
{
    if (!_listDirty)
        return;
    struct Key {
        bool paired;
        const QString* name;
        const NearbyDevice* device;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(_devices.size()));
    for (auto it = _devices.cbegin(); it != _devices.cend(); ++it) {
        const auto name = _sortKeys.constFind(it.key());
        keys.push_back({ isDevicePaired(it.key()), name == _sortKeys.cend() ? &it->name() : &*name, &*it });
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.paired != b.paired)
            return a.paired;
        if (*a.name != *b.name)
            return *a.name < *b.name;
        return a.device->id() < b.device->id();
    });
    _sorted.clear();
    _sortedMaps.clear();
    _sorted.reserve(qsizetype(keys.size()));
    _sortedMaps.reserve(qsizetype(keys.size()));
    for (const Key& k : keys) {
        _sorted.append(*k.device);
        _sortedMaps.append(deviceToMap(*k.device, k.paired));
    }
    _listDirty = false;
}

void DeviceProvider::_onDeviceFound(const NearbyDevice& device)
{
    const bool shownChanged = _storeDevice(device);
    // Only paired devices are handed a live offer directly.
    if (_outgoingAirSession && !_outgoingAirSession->isExpired(_now()) && isDevicePaired(device.id())) {
        if (device.hasLanIp() && !device.isWifiDirect())
            _nearbyService->pushAirGrabToDevice(*_outgoingAirSession, device);
        else if (device.isWifiDirect() && !device.hasLanIp() && !_hasPlainLanDevice())
            _connectAndPushAirGrabToDirectPeer(*_outgoingAirSession, device);
    }
    // A re-announcement with unchanged shown fields causes no notice.
    if (shownChanged)
        _noticeDevices();
}

// ---- air grabs: sending side ----

QFuture<std::optional<QString>> DeviceProvider::stageAirGrab(
    int fileCount, const QString& previewName, qint64 totalBytes)
{
    // Copied before the first await, for the same reason as requested in requestConnectionAndWait.
    const QString preview = previewName;
    auto cancel = cancelAirGrab();
    // Every cancelAirGrab and _clearAllAirState raises _stageCount, so a different value after the
    // awaits means this stage is stale.
    const quint64 stage = _stageCount;
    co_await cancel;
    if (_disposed)
        co_return std::nullopt;
    // Without a pairing no offer is made, and the notice tells the user to pair first.
    if (_pairedDevicesService.devices().isEmpty()) {
        log(QStringLiteral("Air grab not staged: no paired device"));
        _airGrabNotice = kPairFirstNotice;
        _notify();
        co_return std::nullopt;
    }
    auto ready = _displayNameReady;
    co_await ready;
    auto airReady = _nearbyService->ensureAirDeviceReady(_displayName);
    const NearbyDevice local = co_await airReady;
    // A later stage (or a cancel) came while this one waited: it is the one
    // that counts, and this offer never goes out.
    if (stage != _stageCount || _disposed) {
        log(QStringLiteral("Air grab not staged: superseded"));
        co_return std::nullopt;
    }

    // Twelve characters of the UUID text: eight hex digits, a dash and three hex digits.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).left(12);
    const AirGrabSession offer(token, local, fileCount, preview, totalBytes, _now().addMSecs(kAirOfferLifetimeMs));
    _outgoingAirToken = token;
    _outgoingAirSession = offer;
    _airGrabNotice.clear();
    _notify();
    // Whoever listens may have staged or cancelled again meanwhile; an offer
    // withdrawn already must not go out after its withdrawal.
    if (!_isCurrent(token)) {
        log(QStringLiteral("Air grab not staged: superseded"));
        co_return std::nullopt;
    }

    auto broadcast = _nearbyService->broadcastAirGrab(offer);
    co_await broadcast;
    if (!_isCurrent(token))
        co_return std::nullopt;

    // Each timer captures the token and checks it with _isCurrent when it fires, so a timer left
    // from a replaced offer does nothing.
    _airSecondBroadcastTimer = _timers->singleShot(kAirSecondBroadcastMs, [this, token] {
        if (_isCurrent(token) && _outgoingAirSession)
            _nearbyService->broadcastAirGrab(*_outgoingAirSession);
    });

    for (const NearbyDevice& d : _devices) {
        if (d.hasLanIp() && !d.isWifiDirect() && isDevicePaired(d.id()))
            _nearbyService->pushAirGrabToDevice(offer, d);
    }
    // Only one direct peer is tried: the first paired direct-only device in sorted order.
    if (!_hasPlainLanDevice()) {
        std::optional<NearbyDevice> target;
        for (const NearbyDevice& d : nearbyDevices()) {
            if (d.isWifiDirect() && !d.hasLanIp() && isDevicePaired(d.id())) {
                target = d;
                break;
            }
        }
        if (target)
            _connectAndPushAirGrabToDirectPeer(offer, *target);
    }

    _airRebroadcastTimer = _timers->periodic(kAirRebroadcastMs, [this, token] {
        if (_isCurrent(token) && _outgoingAirSession && !_outgoingAirSession->isExpired(_now()))
            _nearbyService->broadcastAirGrab(*_outgoingAirSession);
    });
    // An offer nobody claims is withdrawn through cancelAirGrab after kAirOfferLifetimeMs, which
    // also broadcasts its cancel.
    _airExpiryTimer = _timers->singleShot(kAirOfferLifetimeMs, [this, token] {
        if (_isCurrent(token)) {
            log(QStringLiteral("Air grab ") + token + QStringLiteral(" expired unclaimed"));
            cancelAirGrab();
        }
    });
    co_return token;
}

void DeviceProvider::stageAirGrab(
    int fileCount, const QString& previewName, qint64 totalBytes, const QJSValue& callback)
{
    answer(this, stageAirGrab(fileCount, previewName, totalBytes), callback,
        [](QJSEngine*, const std::optional<QString>& token) { return QJSValue(token.value_or(QString())); });
}

// Drops only the sending side's timers; the incoming and claim timers stay.
void DeviceProvider::_cancelOutgoingTimers()
{
    _airRebroadcastTimer.reset();
    _airExpiryTimer.reset();
    _airSecondBroadcastTimer.reset();
    _directRepushTimer.reset();
}

QFuture<void> DeviceProvider::cancelAirGrab()
{
    // Read before the reset below, so the cancel broadcast still knows which offer to withdraw.
    const std::optional<QString> token = _outgoingAirToken;
    ++_stageCount;
    _cancelOutgoingTimers();
    _outgoingAirToken.reset();
    _outgoingAirSession.reset();
    _isPushingToDirectPeer = false;
    // A cancel is broadcast only when there was an offer; the notify runs either way.
    if (token) {
        auto cancel = _nearbyService->broadcastAirCancel(*token);
        co_await cancel;
    }
    _notify();
}

void DeviceProvider::clearAirGrabNotice()
{
    if (_airGrabNotice.isEmpty())
        return;
    _airGrabNotice.clear();
    _notify();
}

QFuture<void> DeviceProvider::_connectAndPushAirGrabToDirectPeer(AirGrabSession offer, NearbyDevice device)
{
    const QString token = offer.token();
    // Only one direct push runs at a time, and every exit below clears the flag again.
    if (_isPushingToDirectPeer || !_isCurrent(token))
        co_return;
    _isPushingToDirectPeer = true;
    try {
        auto connect = _nearbyService->requestConnection(device.id());
        const bool connected = co_await connect;
        if (!connected || !_isCurrent(token)) {
            _isPushingToDirectPeer = false;
            co_return;
        }
        // The new link changes the local addresses, so the cache is dropped before the local
        // record is rebuilt. The offer is then rebuilt from that record with copyWith(local).
        NetworkInfoService::invalidateInterfaceCache();
        auto airReady = _nearbyService->ensureAirDeviceReady(_displayName);
        const NearbyDevice local = co_await airReady;
        const AirGrabSession updated = _outgoingAirSession.value_or(offer).copyWith(local);
        if (!_isCurrent(token)) {
            _isPushingToDirectPeer = false;
            co_return;
        }
        _outgoingAirSession = updated;
        // The service's latest record of the peer is preferred, since connecting may have given it
        // an address.
        const NearbyDevice target = _nearbyService->getDevice(device.id()).value_or(device);
        auto push = _nearbyService->pushAirGrabToDevice(updated, target);
        co_await push;
        // A second push after kAirSecondDirectPushMs covers a first one that arrived before the
        // peer was listening.
        _directRepushTimer = _timers->singleShot(kAirSecondDirectPushMs, [this, token, updated, target] {
            if (_isCurrent(token))
                _nearbyService->pushAirGrabToDevice(updated, target);
        });
        _isPushingToDirectPeer = false;
    } catch (...) {
        log.caught(QStringLiteral("_connectAndPushAirGrabToDirectPeer"));
        _isPushingToDirectPeer = false;
    }
}

void DeviceProvider::_onAirClaimReceived(const QString& token, const NearbyDevice& claimer)
{
    if (!_outgoingAirToken || *_outgoingAirToken != token)
        return;
    // Ids travel in broadcasts, so an id proves nothing: the claim must come
    // from a paired device, from an address it is known under (a device with
    // two networks announces one and may claim from the other).
    const bool paired = isDevicePaired(claimer.id());
    if (!paired || claimer.ip().isEmpty() || !_nearbyService->addressesOf(claimer.id()).contains(claimer.ip())) {
        log(QStringLiteral("Ignored air claim for ") + logQuoted(token) + QStringLiteral(" from ")
            + logQuoted(claimer.ip()) + QStringLiteral(" (") + logQuoted(claimer.id())
            + (paired ? QStringLiteral("): not the address of the paired device")
                      : QStringLiteral("): not a paired device")));
        return;
    }
    // The offer ends without a cancel broadcast.
    _cancelOutgoingTimers();
    _outgoingAirToken.reset();
    _outgoingAirSession.reset();
    _nearbyService->mergeDiscoveredDevice(claimer); // stores it here too, through onDeviceFound
    _storeDevice(_nearbyService->getDevice(claimer.id()).value_or(claimer));
    // The claim is told first: its drop, not a cancel, ends the peer's preview.
    if (onAirGrabClaimed)
        onAirGrabClaimed(claimer, token);
    // The claimer is sent with isPaired true, because the check above has already proved it
    // paired.
    emit airGrabClaimed(deviceToMap(claimer, true), token);
    _notify();
}

// ---- air grabs: receiving side ----

std::optional<AirGrabSession> DeviceProvider::activeIncomingAirSession() const
{
    // An expired offer is treated as no offer, even before its timer clears it.
    if (_incomingAirSession && !_incomingAirSession->isExpired(_now()))
        return _incomingAirSession;
    return std::nullopt;
}

void DeviceProvider::_setIncomingAirSession(const AirGrabSession& session)
{
    if (_disposed)
        return;
    // A repeat of the same offer replaces the stored session and restarts the timer, but notifies
    // only when the token is new.
    const bool differs = !_incomingAirSession || _incomingAirSession->token() != session.token();
    _incomingAirSession = session;
    _incomingAirTimer.reset();
    const QString token = session.token();
    // A far expiry would overflow the timer's milliseconds.
    const qint64 remaining = std::min<qint64>(session.remainingDuration(_now()).count(), kMaxIncomingAirHoldMs);
    // The timer fires a grace period after the offer's expiry. It clears only if the same token is
    // still shown, so a newer offer survives an old timer.
    const int ms = int(remaining) + kIncomingAirGraceMs;
    _incomingAirTimer = _timers->singleShot(ms, [this, token] {
        if (_incomingAirSession && _incomingAirSession->token() == token) {
            _incomingAirSession.reset();
            _notify();
        }
    });
    if (differs)
        _notify();
}

QFuture<bool> DeviceProvider::claimIncomingAirSession()
{
    const auto session = activeIncomingAirSession();
    if (!session || _disposed)
        co_return false;
    // The interface cache is dropped so the claim carries the current local address.
    NetworkInfoService::invalidateInterfaceCache();
    auto ready = _displayNameReady;
    co_await ready;
    auto airReady = _nearbyService->ensureAirDeviceReady(_displayName);
    co_await airReady;
    auto claim = _nearbyService->sendAirClaim(*session);
    co_await claim;
    if (_disposed)
        co_return false;
    const AirGrabSession claimed = *session;
    // A repeat claim after kAirSecondClaimMs covers a first one the sender missed; it uses a copy,
    // since the session is cleared next.
    _secondClaimTimer
        = _timers->singleShot(kAirSecondClaimMs, [this, claimed] { _nearbyService->sendAirClaim(claimed); });
    _incomingAirSession.reset();
    _incomingAirTimer.reset();
    _airStatusMessage.reset();
    _notify();
    co_return true;
}

void DeviceProvider::claimIncomingAirSession(const QJSValue& callback)
{
    answer(this, claimIncomingAirSession(), callback, [](QJSEngine*, bool ok) { return QJSValue(ok); });
}

void DeviceProvider::_onDirectAirToken(const NearbyDevice& device, const QString& token)
{
    // The hint is recorded even when it cannot be acted on, so toggleAdvertising can replay it
    // later.
    _lastAirHint = AirHint { device, token, _now() };
    if (_disposed || !_isAdvertising || _isAutoConnectingAir)
        return;
    // A token already shown as an offer, or already being auto-connected, is not followed twice.
    if ((_incomingAirSession && _incomingAirSession->token() == token)
        || (_autoConnectAirToken && *_autoConnectAirToken == token))
        return;
    _autoConnectToAirSender(device, token);
}

QFuture<void> DeviceProvider::_autoConnectToAirSender(NearbyDevice device, QString token)
{
    // Only one auto-connect runs. The token stays set after a successful link, so repeats of that
    // token are ignored while the offer arrives.
    if (_isAutoConnectingAir)
        co_return;
    _isAutoConnectingAir = true;
    _autoConnectAirToken = token;
    _airStatusMessage
        = QStringLiteral("Auto-connecting to ") + shownName(device.name()) + QStringLiteral("'s Air Hotspot...");
    _notify();
    try {
        auto ready = _displayNameReady;
        co_await ready;
        auto airReady = _nearbyService->ensureAirDeviceReady(_displayName);
        co_await airReady;
        auto connect = _nearbyService->connectToAirSenderHotspot();
        const std::optional<NearbyDevice> sender = co_await connect;
        // The offer itself arrives by the sender's own announcements once the
        // link is up; without a link there is nothing to wait for.
        if (!sender)
            _autoConnectAirToken.reset();
        _airStatusMessage.reset();
    } catch (...) {
        log.caught(QStringLiteral("_autoConnectToAirSender"));
        _autoConnectAirToken.reset();
        _airStatusMessage.reset();
    }
    // Reached on every path, because exceptions are caught above, so the busy flag always clears.
    _isAutoConnectingAir = false;
    _notify();
}

void DeviceProvider::_clearAllAirState()
{
    // Raising the count makes any pending stageAirGrab drop its offer. No cancel is broadcast and
    // no change is emitted here, and the last air hint and the notice are kept.
    ++_stageCount;
    _cancelOutgoingTimers();
    _incomingAirTimer.reset();
    _secondClaimTimer.reset();
    _outgoingAirToken.reset();
    _outgoingAirSession.reset();
    _incomingAirSession.reset();
    _airStatusMessage.reset();
    _autoConnectAirToken.reset();
    _isPushingToDirectPeer = false;
    _isAutoConnectingAir = false;
}

} // namespace flurbeam
