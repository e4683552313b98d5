#pragma once

// Drives the direct_p2p channel from the application module's side for the
// radio tests. "host" starts the hotspot; "join" scans and joins the first
// peer found. Every event and reply is handed to emit() as one JSON object;
// done() gets 0 when a join succeeded, 1 when it failed.
#include "engine/binary_messenger.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QJsonObject>

#include <functional>
#include <memory>

namespace radiotest {

class RadioChannelDriver {
public:
    using Emit = std::function<void(const QJsonObject&)>;
    using Done = std::function<void(int code)>;

    RadioChannelDriver(flurbeam::BinaryMessenger* appEnd, QString role, int port, Emit sink, Done done = {});
    void start();

private:
    void _event(const flurbeam::MethodCall& call);
    void _reply(const QString& method, const flurbeam::MethodResult& r);

    flurbeam::MethodChannel _channel;
    QString _role;
    int _port;
    Emit _emit;
    Done _done;
    bool _joining = false;
};

} // namespace radiotest
