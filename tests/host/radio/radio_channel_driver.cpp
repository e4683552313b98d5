#include "radio_channel_driver.h"

#include <QJsonValue>

#include <utility>

namespace radiotest {

using flurbeam::MethodCall;
using flurbeam::MethodResponder;
using flurbeam::MethodResult;

RadioChannelDriver::RadioChannelDriver(flurbeam::BinaryMessenger* appEnd, QString role, int port, Emit sink, Done done)
    : _channel(appEnd, flurbeam::kDirectP2pChannel)
    , _role(std::move(role))
    , _port(port)
    , _emit(std::move(sink))
    , _done(std::move(done))
{
    _channel.setMethodCallHandler([this](const MethodCall& call, const MethodResponder& responder) {
        responder.success();
        _event(call);
    });
}

void RadioChannelDriver::start()
{
    if (_role == QLatin1String("host")) {
        _channel.invokeMethod(QStringLiteral("startWifiDirectAdvertising"),
            QVariantMap { { "id", "1a2b3c4d" }, { "name", "Radio node" }, { "port", _port } },
            [this](const MethodResult& r) { _reply(QStringLiteral("startWifiDirectAdvertising"), r); });
    } else {
        _channel.invokeMethod(QStringLiteral("startWifiDirectDiscovery"), QVariantMap { { "isPassive", false } },
            [this](const MethodResult& r) { _reply(QStringLiteral("startWifiDirectDiscovery"), r); });
    }
}

void RadioChannelDriver::_event(const MethodCall& call)
{
    _emit({ { "kind", "event" }, { "name", call.method },
        { "payload", QJsonObject::fromVariantMap(call.arguments.toMap()) } });
    if (_role != QLatin1String("join") || call.method != QLatin1String("onWifiDirectDeviceFound") || _joining)
        return;
    _joining = true;
    const QVariantMap peer = call.arguments.toMap();
    _channel.invokeMethod(QStringLiteral("connectWifiDirectPeer"),
        QVariantMap { { "ssid", peer.value("p2pSsid") }, { "passphrase", peer.value("p2pPassphrase") },
            { "goIp", peer.value("p2pGoIp") }, { "deviceAddress", peer.value("p2pDeviceAddress") },
            { "port", peer.value("port") } },
        [this](const MethodResult& r) {
            _reply(QStringLiteral("connectWifiDirectPeer"), r);
            if (_done)
                _done(r.value.toMap().value("success").toBool() ? 0 : 1);
        });
}

void RadioChannelDriver::_reply(const QString& method, const MethodResult& r)
{
    QJsonObject o { { "kind", "reply" }, { "method", method }, { "ok", r.isSuccess() } };
    o.insert("value", QJsonValue::fromVariant(r.value));
    _emit(o);
}

} // namespace radiotest
