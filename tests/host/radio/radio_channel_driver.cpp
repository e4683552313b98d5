/*
 * Drives the direct_p2p channel from the application side. start() asks the host to advertise or
 * to discover, depending on the role. Every call that comes from the host is answered with success
 * and written to the sink as an "event" object, and every reply is written as a "reply" object. In
 * the join role, the first device-found event starts exactly one connect call built from that
 * peer's fields. That call's reply decides the code passed to done.
 */
#include "radio_channel_driver.h"

#include <QJsonValue>

#include <utility>

namespace radiotest {

using flurbeam::MethodCall;
using flurbeam::MethodResponder;
using flurbeam::MethodResult;
namespace direct_p2p = flurbeam::direct_p2p;
namespace key = flurbeam::direct_p2p::key;

RadioChannelDriver::RadioChannelDriver(flurbeam::BinaryMessenger* appEnd, QString role, int port, Emit sink, Done done)
    : _channel(appEnd, direct_p2p::kChannel)
    , _role(std::move(role))
    , _port(port)
    , _emit(std::move(sink))
    , _done(std::move(done))
{
    _channel.setMethodCallHandler([this](const MethodCall& call, const MethodResponder& responder) {
        // Every incoming call is answered with success whatever its method; only afterwards is it
        // recorded, and possibly acted on.
        responder.success();
        _event(call);
    });
}

void RadioChannelDriver::start()
{
    if (_role == QLatin1String("host")) {
        _channel.invokeMethod(direct_p2p::method::kStartWifiDirectAdvertising,
            QVariantMap { { key::kId, "1a2b3c4d" }, { key::kName, "Radio node" }, { key::kPort, _port } },
            [this](const MethodResult& r) { _reply(direct_p2p::method::kStartWifiDirectAdvertising, r); });
    } else {
        _channel.invokeMethod(direct_p2p::method::kStartWifiDirectDiscovery, QVariantMap { { key::kIsPassive, false } },
            [this](const MethodResult& r) { _reply(direct_p2p::method::kStartWifiDirectDiscovery, r); });
    }
}

void RadioChannelDriver::_event(const MethodCall& call)
{
    _emit({ { "kind", "event" }, { "name", call.method },
        { "payload", QJsonObject::fromVariantMap(call.arguments.toMap()) } });
    // Only the join role reacts, only to device-found, and only once. _joining stays true from
    // here on, so later found events are emitted and nothing more.
    if (_role != QLatin1String("join") || call.method != direct_p2p::event::kWifiDirectDeviceFound || _joining)
        return;
    _joining = true;
    const QVariantMap peer = call.arguments.toMap();
    // The peer's p2p-prefixed fields become the connect call's keys, and the port is passed on
    // unchanged.
    _channel.invokeMethod(direct_p2p::method::kConnectWifiDirectPeer,
        QVariantMap { { key::kSsid, peer.value(key::kP2pSsid) }, { key::kPassphrase, peer.value(key::kP2pPassphrase) },
            { key::kGoIp, peer.value(key::kP2pGoIp) }, { key::kDeviceAddress, peer.value(key::kP2pDeviceAddress) },
            { key::kPort, peer.value(key::kPort) } },
        [this](const MethodResult& r) {
            _reply(direct_p2p::method::kConnectWifiDirectPeer, r);
            // done receives 0 only when the reply's value is a map with a true success entry. An
            // error reply, or a reply without that key, gives 1.
            if (_done)
                _done(r.value.toMap().value(key::kSuccess).toBool() ? 0 : 1);
        });
}

void RadioChannelDriver::_reply(const QString& method, const MethodResult& r)
{
    QJsonObject o { { "kind", "reply" }, { "method", method }, { "ok", r.isSuccess() } };
    o.insert("value", QJsonValue::fromVariant(r.value));
    _emit(o);
}

} // namespace radiotest
