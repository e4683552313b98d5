/*
 * Bridges the direct_p2p method channel to DirectLinkManager. HandleMethodCall reads each call's
 * arguments on the platform thread, keeps the responder under a numbered ReplyId, and hands the
 * blocking manager operation to a worker through _runLong. The worker turns its result record into
 * a task and posts it on the shared PlatformTaskQueue. DrainTasks later runs that task, which
 * sends any event and then the reply. Manager callbacks enter through a CallbackContext and post
 * their events on the same queue, and the destructor closes that path before it stops the manager.
 */
#include "direct_p2p_bridge.h"

#include "engine/binary_messenger.h"
#include "engine/contracts/direct_p2p_channel.h"
#include "engine/logger.h"

#include <cstdio>
#include <system_error>
#include <thread>

namespace flurbeam {

namespace {

constexpr std::int32_t kDefaultPort = direct_p2p::kDefaultPort;
// Error texts sent back under the reply's error key.
constexpr char kInvalidPort[] = "Invalid port";
constexpr char kNoWorker[] = "Could not start a worker thread";

QString str(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// Builds the getDirectStatus reply from a status record; the three permission and location keys
// are always true, whatever the record holds.
QVariantMap statusMap(const DirectStatusRecord& r)
{
    return {
        { direct_p2p::key::kSupported, bool(r.supported) },
        { direct_p2p::key::kWifiEnabled, bool(r.wifiEnabled) },
        { direct_p2p::key::kBluetoothEnabled, bool(r.bluetoothEnabled) },
        { direct_p2p::key::kIsGroupActive, bool(r.isGroupActive) },
        { direct_p2p::key::kHasPermission, true },
        { direct_p2p::key::kLocationEnabled, true },
        { direct_p2p::key::kHasBlePermission, true },
        { direct_p2p::key::kSsid, str(FieldText(r.ssid)) },
        { direct_p2p::key::kPassphrase, str(FieldText(r.passphrase)) },
        { direct_p2p::key::kGoIp, str(FieldText(r.goIp)) },
    };
}

QVariantMap startReply(bool success, const QString& error)
{
    return { { direct_p2p::key::kSuccess, success }, { direct_p2p::key::kError, error } };
}

QVariantMap connectionEvent(bool connected, const QString& goIp)
{
    return { { direct_p2p::key::kConnected, connected }, { direct_p2p::key::kGoIp, goIp } };
}

QVariantMap connectReply(bool success, const QString& goIp, const QString& error)
{
    return { { direct_p2p::key::kSuccess, success }, { direct_p2p::key::kGoIp, goIp },
        { direct_p2p::key::kError, error } };
}

// The peer's device address key is always an empty string.
QVariantMap peerMap(const BlePeerRecord& r)
{
    return {
        { direct_p2p::key::kId, str(FieldText(r.id)) },
        { direct_p2p::key::kName, str(FieldText(r.name)) },
        { direct_p2p::key::kDeviceType, str(FieldText(r.deviceType)) },
        { direct_p2p::key::kP2pSsid, str(FieldText(r.p2pSsid)) },
        { direct_p2p::key::kP2pPassphrase, str(FieldText(r.p2pPassphrase)) },
        { direct_p2p::key::kP2pGoIp, str(FieldText(r.p2pGoIp)) },
        { direct_p2p::key::kAirToken, str(FieldText(r.airToken)) },
        { direct_p2p::key::kPort, int(r.port) },
        { direct_p2p::key::kP2pDeviceAddress, QString() },
    };
}

// Gives an invalid QVariant when arguments is not a map or lacks the key, which each Get*Arg
// reader treats as the wrong type and answers with its fallback.
QVariant argument(const QVariant& arguments, const char* key)
{
    if (arguments.typeId() != QMetaType::QVariantMap)
        return {};
    return arguments.toMap().value(QLatin1String(key));
}

// A port below 1 means the default; the manager maps it.
bool validPort(std::int32_t port)
{
    // Only the upper bound is checked here: 70000 fails, while 8080 and 0 pass.
    return port <= 65535;
}

} // namespace

// Uses the process-wide manager and an empty starter, which becomes StartDetachedThread.
DirectP2pBridge::DirectP2pBridge(BinaryMessenger* messenger, QObject* window)
    : DirectP2pBridge(messenger, window, DirectLinkManager::Instance())
{
}

// Members are built in declaration order, so _queue exists before _context copies its shared
// pointer, and the context keeps a fixed heap address for the manager's callbacks.
DirectP2pBridge::DirectP2pBridge(
    BinaryMessenger* messenger, QObject* window, DirectLinkManager& manager, WorkerStarter startWorker)
    : _manager(manager)
    , _startWorker(startWorker ? std::move(startWorker) : WorkerStarter(&DirectP2pBridge::StartDetachedThread))
    , _queue(std::make_shared<PlatformTaskQueue>(window))
    , _context(std::make_unique<CallbackContext>(CallbackContext { _queue, this }))
    , _channel(std::make_unique<MethodChannel>(messenger, direct_p2p::kChannel))
{
    // From here on the manager may call OnPeerFound or OnHotspotStopped with _context, and both
    // only post to the queue.
    _manager.RegisterCallbacks(&DirectP2pBridge::OnPeerFound, &DirectP2pBridge::OnHotspotStopped, _context.get());
    _channel->setMethodCallHandler(
        [this](const MethodCall& call, const MethodResponder& responder) { HandleMethodCall(call, responder); });
}

DirectP2pBridge::~DirectP2pBridge()
{
    // Closing first means any task a worker posts from now on is dropped, so no result reaches a
    // bridge being torn down.
    _queue->close();
    // Once the handler is gone, no new call can start worker work.
    _channel->setMethodCallHandler({});
    _manager.Shutdown();
    // Drops tasks queued before the close without running them, since they capture this.
    _queue->discard();
    // Calls still in flight get no reply of ours; the engine answers a reply
    // dropped unanswered with not-implemented, here on the platform thread.
    _pendingReplies.clear();
    // The channel goes before the context; _event checks _channel, so it sends nothing after this
    // point.
    _channel.reset();
    _context.reset();
}

void DirectP2pBridge::DrainTasks()
{
    // Each queued task runs here, so replies and events are only sent from the thread that handles
    // kDrainTasksEvent.
    _queue->drain();
}

bool DirectP2pBridge::PostToPlatformThread(PlatformTaskQueue::Task task)
{
    return _queue->post(std::move(task));
}

bool DirectP2pBridge::StartDetachedThread(std::function<void()> work)
{
    // std::thread throws std::system_error when the system cannot start a thread; the error is
    // logged and false sends _runLong down its failed path. Detached threads are never joined.
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error& e) {
        flurbeam::Logger("DirectP2pBridge")(QStringLiteral("worker thread: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool DirectP2pBridge::GetBoolArg(const QVariant& arguments, const char* key, bool fallback)
{
    const QVariant v = argument(arguments, key);
    // Only a real Bool is taken; an int 1 or the string true gives the fallback.
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

std::int32_t DirectP2pBridge::GetIntArg(const QVariant& arguments, const char* key, std::int32_t fallback)
{
    const QVariant v = argument(arguments, key);
    // Example: a LongLong of 4294975376 (2^32 + 8080) reads as 8080, and a UInt of 4294967295
    // reads as -1. Doubles, strings and other types give the fallback.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // A 64-bit value is read through its low 32 bits.
        return std::int32_t(std::uint32_t(quint64(v.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return std::int32_t(std::uint32_t(v.toULongLong()));
    default:
        return fallback;
    }
}

QByteArray DirectP2pBridge::GetStringArg(const QVariant& arguments, const char* key, const QByteArray& fallback)
{
    const QVariant v = argument(arguments, key);
    // Strings are re-encoded as UTF-8 for the manager's C-string parameters; any other type, null
    // included, gives the fallback.
    return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : fallback;
}

DirectP2pBridge::ReplyId DirectP2pBridge::_holdReply(const MethodResponder& responder)
{
    // Ids start at 1 and only grow, so a stale id never names a newer call.
    const ReplyId id = _nextReplyId++;
    _pendingReplies.emplace(id, responder);
    return id;
}

void DirectP2pBridge::_reply(ReplyId id, const QVariant& value)
{
    const auto it = _pendingReplies.find(id);
    if (it == _pendingReplies.end())
        return;
    // The responder is copied out before its entry is erased. An unknown id, one already answered
    // or cleared, is ignored, so each call is answered at most once.
    const MethodResponder responder = it->second;
    _pendingReplies.erase(it);
    responder.success(value);
}

void DirectP2pBridge::_event(const QString& method, const QVariantMap& payload)
{
    if (_channel)
        _channel->invokeMethod(method, payload);
}

void DirectP2pBridge::_runLong(const MethodResponder& responder, std::function<PlatformTaskQueue::Task(ReplyId)> work,
    const std::function<void(ReplyId)>& failed)
{
    // The reply is held before the worker starts, so failed() can answer it through the same id.
    const ReplyId id = _holdReply(responder);
    // The worker keeps its own shared_ptr, so the queue outlives the bridge if the worker finishes
    // late.
    std::shared_ptr<PlatformTaskQueue> queue = _queue;
    // A Hold on the manager travels with the worker and is released right after the operation
    // returns, before the task is posted.
    DirectLinkManager::Hold hold(&_manager);
    const bool started = _startWorker([queue, work = std::move(work), id, hold = std::move(hold)]() mutable {
        // work runs on the worker thread; the task it returns captures this and runs only when the
        // platform thread drains the queue.
        PlatformTaskQueue::Task task = work(id);
        hold = DirectLinkManager::Hold();
        queue->post(std::move(task));
    });
    if (!started)
        failed(id);
}

void DirectP2pBridge::HandleMethodCall(const MethodCall& call, const MethodResponder& responder)
{
    const QString& method = call.method;
    const QVariant& args = call.arguments;
    // The lambdas capture this pointer, so each worker calls the same manager the bridge holds.
    DirectLinkManager* manager = &_manager;

    if (method == direct_p2p::method::kGetDirectStatus) {
        // When no worker starts, the reply is built from a zero record: every flag false and every
        // text empty.
        _runLong(
            responder,
            [this, manager](ReplyId id) -> PlatformTaskQueue::Task {
                DirectStatusRecord record {};
                manager->GetStatus(&record);
                return [this, id, record] { _reply(id, statusMap(record)); };
            },
            [this](ReplyId id) { _reply(id, statusMap(DirectStatusRecord {})); });
        return;
    }

    if (method == direct_p2p::method::kStartWifiDirectAdvertising) {
        const QByteArray id = GetStringArg(args, direct_p2p::key::kId.latin1(), {});
        // A missing id or token becomes an empty string, and a missing name becomes Windows PC.
        const QByteArray name = GetStringArg(args, direct_p2p::key::kName.latin1(), "Windows PC");
        const std::int32_t port = GetIntArg(args, direct_p2p::key::kPort.latin1(), kDefaultPort);
        const QByteArray airToken = GetStringArg(args, direct_p2p::key::kAirToken.latin1(), {});
        // An out-of-range port is refused at once, without a worker; for example 70000 replies
        // success false with Invalid port.
        if (!validPort(port)) {
            responder.success(startReply(false, QLatin1String(kInvalidPort)));
            return;
        }
        _runLong(
            responder,
            [this, manager, id, name, port, airToken](ReplyId rid) -> PlatformTaskQueue::Task {
                HotspotStartResult result {};
                // The QByteArrays captured by value keep these C strings valid for the whole call.
                manager->StartHotspot(id.constData(), name.constData(), port, airToken.constData(), &result);
                return [this, rid, result] {
                    // The ready event with the credentials goes out before the reply, so a
                    // listener has them no later than the caller.
                    if (result.success) {
                        _event(direct_p2p::event::kDirectHotspotReady,
                            { { direct_p2p::key::kSsid, str(FieldText(result.ssid)) },
                                { direct_p2p::key::kPassphrase, str(FieldText(result.passphrase)) },
                                { direct_p2p::key::kGoIp, str(FieldText(result.goIp)) },
                                { direct_p2p::key::kPort, int(result.port) } });
                    }
                    _reply(rid, startReply(result.success, str(FieldText(result.error))));
                };
            },
            [this](ReplyId rid) { _reply(rid, startReply(false, QLatin1String(kNoWorker))); });
        return;
    }

    if (method == direct_p2p::method::kStopWifiDirectAdvertising) {
        _runLong(
            responder,
            [this, manager](ReplyId id) -> PlatformTaskQueue::Task {
                manager->StopHotspot();
                return [this, id] {
                    // The same event with an empty payload, as OnHotspotStopped sends, tells
                    // listeners the hotspot is gone; the reply is true whatever StopHotspot did.
                    _event(direct_p2p::event::kDirectHotspotReady, {});
                    _reply(id, true);
                };
            },
            [this](ReplyId id) { _reply(id, false); });
        return;
    }

    if (method == direct_p2p::method::kStartWifiDirectDiscovery) {
        const bool passive = GetBoolArg(args, direct_p2p::key::kIsPassive.latin1(), false);
        _runLong(
            responder,
            [this, manager, passive](ReplyId id) -> PlatformTaskQueue::Task {
                // The reply is the manager's boolean, and false when no worker started.
                const bool running = manager->StartDiscovery(passive);
                return [this, id, running] { _reply(id, running); };
            },
            [this](ReplyId id) { _reply(id, false); });
        return;
    }

    if (method == direct_p2p::method::kSetWifiDirectDiscoveryPace) {
        const bool passive = GetBoolArg(args, direct_p2p::key::kIsPassive.latin1(), false);
        // Fire and forget: no reply is held, so the answer only says whether a worker started, not
        // whether the pace changed.
        DirectLinkManager::Hold hold(manager);
        const bool started = _startWorker([manager, passive, hold = std::move(hold)]() mutable {
            manager->SetDiscoveryPace(passive);
            hold = DirectLinkManager::Hold();
        });
        responder.success(started);
        return;
    }

    if (method == direct_p2p::method::kStopWifiDirectDiscovery) {
        _runLong(
            responder,
            [this, manager](ReplyId id) -> PlatformTaskQueue::Task {
                manager->StopDiscovery();
                return [this, id] { _reply(id, true); };
            },
            [this](ReplyId id) { _reply(id, false); });
        return;
    }

    if (method == direct_p2p::method::kConnectWifiDirectPeer) {
        const QByteArray ssid = GetStringArg(args, direct_p2p::key::kSsid.latin1(), {});
        const QByteArray passphrase = GetStringArg(args, direct_p2p::key::kPassphrase.latin1(), {});
        const QByteArray goIp = GetStringArg(args, direct_p2p::key::kGoIp.latin1(), {});
        const std::int32_t port = GetIntArg(args, direct_p2p::key::kPort.latin1(), kDefaultPort);
        // An invalid port also announces the disconnected state, so listeners see the same event
        // as for a failed connect.
        if (!validPort(port)) {
            _event(direct_p2p::event::kDirectConnectionChanged, connectionEvent(false, {}));
            responder.success(connectReply(false, {}, QLatin1String(kInvalidPort)));
            return;
        }
        _runLong(
            responder,
            [this, manager, ssid, passphrase, goIp, port](ReplyId id) -> PlatformTaskQueue::Task {
                PeerConnectResult result {};
                manager->ConnectToPeer(ssid.constData(), passphrase.constData(), goIp.constData(), port, &result);
                return [this, id, result] {
                    // The address from the record feeds both the event and the reply.
                    const QString address = str(FieldText(result.goIp));
                    _event(direct_p2p::event::kDirectConnectionChanged, connectionEvent(result.success, address));
                    _reply(id, connectReply(result.success, address, str(FieldText(result.error))));
                };
            },
            [this](ReplyId id) {
                _event(direct_p2p::event::kDirectConnectionChanged, connectionEvent(false, {}));
                _reply(id, connectReply(false, {}, QLatin1String(kNoWorker)));
            });
        return;
    }

    if (method == direct_p2p::method::kDisconnectWifiDirect) {
        _runLong(
            responder,
            [this, manager](ReplyId id) -> PlatformTaskQueue::Task {
                manager->Disconnect();
                return [this, id] {
                    // Listeners hear disconnected once Disconnect has returned, and the reply is
                    // true either way.
                    _event(direct_p2p::event::kDirectConnectionChanged, connectionEvent(false, {}));
                    _reply(id, true);
                };
            },
            [this](ReplyId id) { _reply(id, false); });
        return;
    }

    // Discovery-service methods are answered false rather than not-implemented, so callers get a
    // plain result.
    if (method == direct_p2p::method::kStartNsdAdvertising || method == direct_p2p::method::kStopNsdAdvertising
        || method == direct_p2p::method::kStartNsdDiscovery || method == direct_p2p::method::kStopNsdDiscovery) {
        responder.success(false);
        return;
    }

    responder.notImplemented();
}

void DirectP2pBridge::OnPeerFound(const BlePeerRecord* record, void* context)
{
    // A null record or context is ignored.
    if (!record || !context)
        return;
    auto* ctx = static_cast<CallbackContext*>(context);
    DirectP2pBridge* bridge = ctx->bridge;
    // The record is copied by value before posting, so the task does not depend on the manager's
    // record after this callback returns.
    const BlePeerRecord copy = *record;
    ctx->queue->post([bridge, copy] { bridge->_event(direct_p2p::event::kWifiDirectDeviceFound, peerMap(copy)); });
}

void DirectP2pBridge::OnHotspotStopped(void* context)
{
    if (!context)
        return;
    auto* ctx = static_cast<CallbackContext*>(context);
    DirectP2pBridge* bridge = ctx->bridge;
    // Posted like a result, so the event is sent on the platform thread; once the queue is closed,
    // it is dropped.
    ctx->queue->post([bridge] { bridge->_event(direct_p2p::event::kDirectHotspotReady, {}); });
}

} // namespace flurbeam
