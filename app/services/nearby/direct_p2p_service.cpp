/*
 * Bridges Wi-Fi Direct discovery, advertising and connection, NSD events and the Windows settings
 * pages to a native side over a method channel. Outgoing calls go through _invoke, which turns the
 * channel's reply callback into a QFuture. The coroutine methods await that future, log errors and
 * keep only reply values of the expected type, falling back to defaults otherwise. Incoming events
 * reach the handler that initialize() installs: each is acknowledged at once and its payload is
 * checked strictly by PayloadReader, so a malformed event is logged and dropped instead of
 * reaching the public callbacks.
 */
#include "services/nearby/direct_p2p_service.h"

#include "engine/contracts/direct_p2p_channel.h"
#include "services/support/coro.h"
#include "services/support/log_line.h"

#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QPromise>

#include <climits>
#include <exception>
#include <stdexcept>

namespace flurbeam {

namespace {

const QString kDefaultDeviceName = QStringLiteral("Flurbeam Device");
// The group-owner address used when a found device's payload leaves it out or null.
const QString kDefaultGoIp = QStringLiteral("192.168.49.1");
// The error connectToPeer returns when the native side reports the method as not implemented.
const QString kChannelUnavailable = QStringLiteral("Direct Wi-Fi native channel unavailable in this environment");

const Logger log("DirectP2pService");

bool isNullish(const QVariant& v)
{
    // All three forms count as absent, so each one takes the caller's default: an invalid
    // QVariant, a null one and an explicit nullptr.
    return !v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr;
}

bool isNumber(const QVariant& v)
{
    // Only these meta types count as numbers; any other, such as Short or Long, is treated as the
    // wrong kind.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString errorText(const MethodResult& r)
{
    // Returns just the code when there is no message, otherwise "code: message".
    if (r.errorMessage.isEmpty())
        return r.errorCode;
    return r.errorCode + QStringLiteral(": ") + r.errorMessage;
}

// Reads an event payload the way the runner's peers write it: a missing or
// null key takes its default, a key of another kind is a failure of the
// whole event (noted in `error`).
class PayloadReader {
public:
    explicit PayloadReader(QVariantMap map)
        : _map(std::move(map))
    {
    }

    // Holds the message for the first wrong-typed key; later failures leave it unchanged, so the
    // report names the first bad key.
    QString error;

    std::optional<QString> optString(const QString& key)
    {
        const QVariant v = _map.value(key);
        if (isNullish(v))
            return std::nullopt;
        if (v.typeId() != QMetaType::QString) {
            fail(key);
            return std::nullopt;
        }
        return v.toString();
    }
    QString string(const QString& key, const QString& fallback) { return optString(key).value_or(fallback); }

    int wholeNumber(const QString& key, int fallback)
    {
        const QVariant v = _map.value(key);
        if (isNullish(v))
            return fallback;
        if (!isNumber(v)) {
            fail(key);
            return fallback;
        }
        // Floating values must lie strictly inside the int range and are truncated toward zero, so
        // 8080.9 gives 8080. NaN fails because both comparisons are false. Integer types are
        // range-checked as 64-bit values.
        const double d = v.toDouble();
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            if (!(d > -2147483648.0 && d < 2147483648.0)) {
                fail(key);
                return fallback;
            }
            return int(d);
        }
        const qint64 n = v.toLongLong();
        if (n < INT_MIN || n > INT_MAX) {
            fail(key);
            return fallback;
        }
        return int(n);
    }

    bool boolean(const QString& key, bool fallback)
    {
        const QVariant v = _map.value(key);
        if (isNullish(v))
            return fallback;
        // Only a real bool is accepted; 0, 1 or the string "true" are the wrong kind.
        if (v.typeId() != QMetaType::Bool) {
            fail(key);
            return fallback;
        }
        return v.toBool();
    }

private:
    void fail(const QString& key)
    {
        if (error.isEmpty())
            error = QStringLiteral("\"") + key + QStringLiteral("\" has the wrong type");
    }
    QVariantMap _map;
};

// Reply maps are read key by key: anything but the expected kind is the default.
bool replyBool(const QVariantMap& map, const QString& key, bool fallback)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

QString replyString(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

DirectP2pService::LaunchOutcome defaultLauncher(const QString& page)
{
#ifdef Q_OS_WIN
    // "explorer.exe ms-settings:..." opens the page like a shell launch.
    if (QProcess::startDetached(QStringLiteral("explorer.exe"), { page }))
        return { true, {} };
    return { false, QStringLiteral("could not start explorer.exe") };
#else
    // Elsewhere nothing opens and no error text is given, so _openPages logs nothing.
    Q_UNUSED(page);
    return { false, {} }; // no Windows settings pages here
#endif
}

} // namespace

DirectP2pService::DirectP2pService(BinaryMessenger* messenger, QObject* parent)
    : QObject(parent)
    , _channel(messenger, direct_p2p::kChannel)
    , _pageLauncher(defaultLauncher)
{
}

DirectP2pService::~DirectP2pService() = default;

void DirectP2pService::initialize()
{
    if (_handlerInstalled)
        return;
    // _handlerInstalled stays false here, so a later initialize() retries; once the handler is
    // installed, further calls do nothing.
    if (!_channel.messenger())
        return; // nothing to install on; a later call tries again
    _channel.setMethodCallHandler(
        [this](const MethodCall& call, const MethodResponder& responder) { _handleNativeCall(call, responder); });
    _handlerInstalled = true;
}

QFuture<MethodResult> DirectP2pService::_invoke(const QString& method, const QVariant& arguments)
{
    // The promise is shared with the reply callback so it outlives this call; the future finishes
    // when the callback adds its single result.
    auto promise = std::make_shared<QPromise<MethodResult>>();
    promise->start();
    QFuture<MethodResult> future = promise->future();
    _channel.invokeMethod(method, arguments, [promise](const MethodResult& result) {
        promise->addResult(result);
        promise->finish();
    });
    return future;
}

QFuture<DirectP2pStatus> DirectP2pService::getDirectStatus()
{
    auto call = _invoke(direct_p2p::method::kGetDirectStatus);
    const MethodResult r = co_await call;
    DirectP2pStatus status;
    // An error is logged, and the status then keeps its defaults.
    if (r.isError())
        log(QLatin1String("getDirectStatus error: ") + errorText(r));
    if (r.isSuccess() && r.value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = r.value.toMap();
        status.supported = replyBool(m, direct_p2p::key::kSupported, false);
        status.wifiEnabled = replyBool(m, direct_p2p::key::kWifiEnabled, false);
        status.hasPermission = replyBool(m, direct_p2p::key::kHasPermission, false);
        // locationEnabled defaults to true when the key is absent or of another kind; the other
        // flags default to false.
        status.locationEnabled = replyBool(m, direct_p2p::key::kLocationEnabled, true);
        status.isGroupActive = replyBool(m, direct_p2p::key::kIsGroupActive, false);
        status.ssid = replyString(m, direct_p2p::key::kSsid);
        status.passphrase = replyString(m, direct_p2p::key::kPassphrase);
        status.goIp = replyString(m, direct_p2p::key::kGoIp);
    }
    co_return status;
}

QFuture<bool> DirectP2pService::startWifiDirectDiscovery(bool isPassive)
{
    // Arguments first: g++ 12 cannot keep some temporaries across co_await.
    const QVariantMap args { { direct_p2p::key::kIsPassive, isPassive } };
    auto call = _invoke(direct_p2p::method::kStartWifiDirectDiscovery, args);
    const MethodResult r = co_await call;
    if (r.isError())
        log(QLatin1String("startWifiDirectDiscovery error: ") + errorText(r));
    // True only for a successful reply whose value is the bool true; anything else counts as
    // failure.
    co_return r.isSuccess() && r.value.typeId() == QMetaType::Bool&& r.value.toBool();
}

QFuture<void> DirectP2pService::stopWifiDirectDiscovery()
{
    auto call = _invoke(direct_p2p::method::kStopWifiDirectDiscovery);
    co_await call; // failures are of no interest
}

QFuture<bool> DirectP2pService::startWifiDirectAdvertising(QString id, QString name, int port)
{
    const QVariantMap args { { direct_p2p::key::kId, id }, { direct_p2p::key::kName, name },
        { direct_p2p::key::kPort, port } };
    auto call = _invoke(direct_p2p::method::kStartWifiDirectAdvertising, args);
    const MethodResult r = co_await call;
    if (r.isError())
        log(QLatin1String("startWifiDirectAdvertising error: ") + errorText(r));
    // Success needs a map reply whose success key holds true.
    co_return r.isSuccess()
        && r.value.typeId() == QMetaType::QVariantMap&& replyBool(r.value.toMap(), direct_p2p::key::kSuccess, false);
}

QFuture<void> DirectP2pService::stopWifiDirectAdvertising()
{
    auto call = _invoke(direct_p2p::method::kStopWifiDirectAdvertising);
    co_await call;
}

QFuture<DirectConnectResult> DirectP2pService::connectToPeer(std::optional<QString> ssid,
    std::optional<QString> passphrase, std::optional<QString> goIp, int port, std::optional<QString> deviceAddress)
{
    QVariantMap args;
    // Absent optional arguments are left out of the map rather than sent as null; the port is
    // always sent.
    if (ssid)
        args.insert(direct_p2p::key::kSsid, *ssid);
    if (passphrase)
        args.insert(direct_p2p::key::kPassphrase, *passphrase);
    if (deviceAddress)
        args.insert(direct_p2p::key::kDeviceAddress, *deviceAddress);
    if (goIp)
        args.insert(direct_p2p::key::kGoIp, *goIp);
    args.insert(direct_p2p::key::kPort, port);
    auto call = _invoke(direct_p2p::method::kConnectWifiDirectPeer, args);
    const MethodResult r = co_await call;
    DirectConnectResult result;
    // Tested before isError, so a channel without the method gets the fixed message instead of a
    // native code.
    if (r.isNotImplemented()) {
        result.error = kChannelUnavailable;
    } else if (r.isError()) {
        result.error = errorText(r);
    } else if (r.value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = r.value.toMap();
        result.success = replyBool(m, direct_p2p::key::kSuccess, false);
        const QString g = replyString(m, direct_p2p::key::kGoIp);
        const QString e = replyString(m, direct_p2p::key::kError);
        // Empty strings in the reply are treated as absent.
        if (!g.isEmpty())
            result.goIp = g;
        if (!e.isEmpty())
            result.error = e;
    }
    co_return result;
}

QFuture<void> DirectP2pService::disconnectDirect()
{
    auto call = _invoke(direct_p2p::method::kDisconnectWifiDirect);
    co_await call;
}

QFuture<bool> DirectP2pService::startNsdAdvertising(const QString&, const QString&, const QString&, int)
{
    // Always reports failure without calling the native side, ignoring every argument.
    return coro::ready(false);
}

QFuture<bool> DirectP2pService::ensureLanWifiRouting(const QVariant&)
{
    // Always reports failure without calling the native side; the argument is ignored.
    return coro::ready(false);
}

bool DirectP2pService::openWifiPanel()
{
    return _openPages(QStringLiteral("ms-settings:network-wifi"));
}

bool DirectP2pService::openHotspotSettings()
{
    return _openPages(QStringLiteral("ms-settings:network-mobilehotspot"));
}

bool DirectP2pService::_openPages(const QString& first)
{
    // Tries the requested page first, then the network status page as a fallback.
    for (const QString& page : { first, QStringLiteral("ms-settings:network-status") }) {
        LaunchOutcome outcome;
        try {
            // A missing launcher gives a default outcome. A thrown exception becomes an error
            // outcome, so the fallback page is still tried.
            outcome = _pageLauncher ? _pageLauncher(page) : LaunchOutcome {};
        } catch (const std::exception& e) {
            outcome = { false, QString::fromUtf8(e.what()) };
        }
        if (outcome.opened)
            return true;
        // A page that failed without error text is not logged.
        if (!outcome.error.isEmpty())
            log(QStringLiteral("Windows settings (") + page + QStringLiteral(") error: ") + outcome.error);
    }
    return false;
}

void DirectP2pService::_handleNativeCall(const MethodCall& call, const MethodResponder& responder)
{
    // Events expect no answer; answer anyway so nothing is left pending.
    responder.success();
    const QString& method = call.method;
    // A handler that throws is logged under its method name; methods not listed here are ignored.
    try {
        if (method == direct_p2p::event::kWifiDirectDeviceFound) {
            _handleDeviceFound(call.arguments);
        } else if (method == direct_p2p::event::kDirectHotspotReady) {
            _handleHotspotReady(call.arguments);
        } else if (method == direct_p2p::event::kDirectConnectionChanged) {
            _handleConnectionChanged(call.arguments);
        } else if (method == direct_p2p::event::kNsdDeviceFound) {
            _handleNsdDeviceFound(call.arguments);
        } else if (method == direct_p2p::event::kNsdDeviceLost) {
            const QVariant& v = call.arguments;
            // A null id is ignored, a non-string id fails the event, and an empty id is dropped
            // silently.
            if (isNullish(v))
                return;
            if (v.typeId() != QMetaType::QString)
                throw std::runtime_error("the device id is not a string");
            if (!v.toString().isEmpty() && onLanDeviceLost)
                onLanDeviceLost(v.toString());
        } else if (method == direct_p2p::event::kWifiStateChanged) {
            const QVariant& v = call.arguments;
            // A null state is reported as Wi-Fi off; a non-bool state fails the event, and nothing
            // is reported.
            if (!isNullish(v) && v.typeId() != QMetaType::Bool)
                throw std::runtime_error("the state is not a bool");
            if (onWifiEnabledChanged)
                onWifiEnabledChanged(!isNullish(v) && v.toBool());
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("Native callback error (") + method + QStringLiteral("): ") + QString::fromUtf8(e.what()));
    }
}

namespace {
QVariantMap requireMap(const QVariant& payload)
{
    // A null payload reads as an empty map, so every key takes its default; anything other than a
    // map fails the event.
    if (isNullish(payload))
        return {};
    if (payload.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("the payload is not a map");
    return payload.toMap();
}

void throwIfFailed(const PayloadReader& reader)
{
    if (!reader.error.isEmpty())
        throw std::runtime_error(reader.error.toStdString());
}
} // namespace

void DirectP2pService::_handleDeviceFound(const QVariant& payload)
{
    PayloadReader r(requireMap(payload));
    // Every key is read before any error check, each wrong-typed one being noted in r;
    // throwIfFailed then reports the first.
    const QString id = r.string(direct_p2p::key::kId, QString());
    const QString name = r.string(direct_p2p::key::kName, kDefaultDeviceName);
    const int port = r.wholeNumber(direct_p2p::key::kPort, direct_p2p::kDefaultPort);
    const QString deviceType = r.string(direct_p2p::key::kDeviceType, QStringLiteral("android"));
    const auto p2pDeviceAddress = r.optString(direct_p2p::key::kP2pDeviceAddress);
    const auto p2pSsid = r.optString(direct_p2p::key::kP2pSsid);
    const auto p2pPassphrase = r.optString(direct_p2p::key::kP2pPassphrase);
    const QString p2pGoIp = r.string(direct_p2p::key::kP2pGoIp, kDefaultGoIp);
    const QString airToken = r.string(direct_p2p::key::kAirToken, QString());
    throwIfFailed(r);
    // A device without an id is dropped without any report.
    if (id.isEmpty())
        return;
    // The group-owner address comes from a peer's advertisement and is later
    // pinged: only a dotted IPv4 address (or none) is taken.
    if (!p2pGoIp.isEmpty() && !PairingQrPayload::isDottedIpv4(p2pGoIp))
        throw std::runtime_error("p2pGoIp is not a dotted IPv4 address");

    // The device carries an empty IP and the connection type wifi_direct, with the P2P fields
    // exactly as the payload gave them.
    NearbyDevice device(id, name, QString(), port,
        { .deviceType = deviceType,
            .connectionType = QStringLiteral("wifi_direct"),
            .lastSeen = QDateTime::currentDateTime(),
            .p2pDeviceAddress = p2pDeviceAddress,
            .p2pSsid = p2pSsid,
            .p2pPassphrase = p2pPassphrase,
            .p2pGoIp = p2pGoIp });
    // A payload with an air token goes to onDirectAirToken only, never also to
    // onDirectDeviceFound.
    if (!airToken.isEmpty()) {
        if (onDirectAirToken)
            onDirectAirToken(device, airToken);
    } else if (onDirectDeviceFound) {
        onDirectDeviceFound(device);
    }
}

void DirectP2pService::_handleHotspotReady(const QVariant& payload)
{
    const QVariantMap map = requireMap(payload);
    // A null payload or an empty map reports that no hotspot is ready.
    if (map.isEmpty()) {
        if (onHotspotReady)
            onHotspotReady(std::nullopt);
        return;
    }
    PayloadReader r(map);
    DirectHotspotInfo info { r.string(direct_p2p::key::kSsid, QString()),
        r.string(direct_p2p::key::kPassphrase, QString()), r.string(direct_p2p::key::kGoIp, QString()) };
    // The port is read only so that a wrong-typed port fails the whole event.
    r.wholeNumber(direct_p2p::key::kPort, direct_p2p::kDefaultPort); // read, not kept
    throwIfFailed(r);
    // An info whose isValid() is false is passed on as nullopt.
    if (onHotspotReady)
        onHotspotReady(info.isValid() ? std::optional(info) : std::nullopt);
}

void DirectP2pService::_handleConnectionChanged(const QVariant& payload)
{
    // Unlike a hotspot event, a null payload here reports nothing at all.
    if (isNullish(payload))
        return;
    PayloadReader r(requireMap(payload));
    const bool connected = r.boolean(direct_p2p::key::kConnected, false);
    const auto goIp = r.optString(direct_p2p::key::kGoIp);
    throwIfFailed(r);
    if (onConnectionStateChanged)
        onConnectionStateChanged(connected, goIp);
}

void DirectP2pService::_handleNsdDeviceFound(const QVariant& payload)
{
    PayloadReader r(requireMap(payload));
    const QString id = r.string(direct_p2p::key::kId, QString());
    const QString name = r.string(direct_p2p::key::kName, kDefaultDeviceName);
    const QString ip = r.string(direct_p2p::key::kIp, QString());
    const int port = r.wholeNumber(direct_p2p::key::kPort, direct_p2p::kDefaultPort);
    const QString deviceType = r.string(direct_p2p::key::kDeviceType, QStringLiteral("unknown"));
    throwIfFailed(r);
    // The device is built first, so that hasLanIp() can judge the address.
    NearbyDevice device(id, name, ip, port,
        { .deviceType = deviceType,
            .connectionType = QStringLiteral("lan"),
            .lastSeen = QDateTime::currentDateTime() });
    // An empty id, or an address that hasLanIp() rejects, is dropped quietly. Only an address that
    // passes hasLanIp() but is not dotted IPv4 fails with a logged error.
    if (id.isEmpty() || !device.hasLanIp())
        return;
    if (!PairingQrPayload::isDottedIpv4(ip))
        throw std::runtime_error("ip is not a dotted IPv4 address");
    if (onLanDeviceFound)
        onLanDeviceFound(device);
}

} // namespace flurbeam
