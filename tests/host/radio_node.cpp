// A headless runner for the radio tests: it creates the direct_p2p bridge on a
// messenger pair, as the host window does, and drives the channel from the
// application module's side. The radio platform comes from the arguments
// ("--radio-medium=FOLDER", "--radio-node=NAME", "--radio-address=IPV4").
//
//   radio_node [radio options] host --port=P   start the hotspot, print what
//                                              comes back, run until "stop" on stdin
//   radio_node [radio options] join            scan, join the first peer found,
//                                              exit 0 when the join succeeded
//
// Every event and reply is printed as one JSON line.
#include "direct_p2p_bridge.h"
#include "platform_events.h"

#include "engine/binary_messenger.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace flurbeam;

namespace {

class DrainWindow : public QObject {
public:
    // Receives kDrainTasksEvent on the Qt event loop and runs the bridge's queued tasks there;
    // while `bridge` is null the event is still consumed, so a late drain event does nothing.
    DirectP2pBridge* bridge = nullptr;
    bool event(QEvent* e) override
    {
        if (e->type() == kDrainTasksEvent) {
            if (bridge)
                bridge->DrainTasks();
            return true;
        }
        return QObject::event(e);
    }
};

void emitLine(const QJsonObject& o)
{
    // The flush matters when stdout is a pipe, where it is block-buffered: without it a test
    // reading line by line could wait for output that sits in the buffer.
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

void emitEvent(const QString& name, const QVariant& payload)
{
    // A payload that is not a map becomes an empty JSON object, so every event line carries a
    // "payload" object.
    emitLine({{"kind", "event"}, {"name", name}, {"payload", QJsonObject::fromVariantMap(payload.toMap())}});
}

void emitReply(const QString& method, const MethodResult& r)
{
    QJsonObject o{{"kind", "reply"}, {"method", method}};
    // The reply is printed even on failure, with "ok" telling the two apart.
    o.insert("value", QJsonValue::fromVariant(r.value));
    o.insert("ok", r.isSuccess());
    emitLine(o);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qtApp(argc, argv);
    QStringList roleArgs;
    // Skips argv[0] and drops every --radio-* option, so the role is the first remaining argument:
    // "radio_node --radio-node=A host --port=9" gives ["host", "--port=9"].
    for (const QString& a : QCoreApplication::arguments().mid(1)) {
        if (!a.startsWith(QLatin1String("--radio-")))
            roleArgs.append(a);
    }
    const QString role = roleArgs.value(0);
    if (role != QLatin1String("host") && role != QLatin1String("join")) {
        std::fprintf(stderr, "usage: radio_node [--radio-medium=F --radio-node=N --radio-address=A] host --port=P | join\n");
        return 64;
    }
    // Used unless --port= is given; mid(7) strips the seven characters of "--port=", and a
    // non-numeric value yields 0.
    int port = 53318;
    for (const QString& a : roleArgs) {
        if (a.startsWith(QLatin1String("--port=")))
            port = a.mid(7).toInt();
    }

    // The bridge sits on one end and the channel on the other, so calls made through `channel`
    // reach the bridge as if from the application module.
    BinaryMessenger hostEnd, appEnd;
    BinaryMessenger::link(&hostEnd, &appEnd);
    DrainWindow window;
    auto bridge = std::make_unique<DirectP2pBridge>(&hostEnd, &window);
    window.bridge = bridge.get();
    MethodChannel channel(&appEnd, kDirectP2pChannel);
    int exitCode = 0;
    // Detaches the bridge from the window before destroying it, so a drain event still queued
    // finds a null pointer, and only then asks the loop to stop with the given code.
    auto finish = [&](int code) {
        exitCode = code;
        window.bridge = nullptr;
        bridge.reset();
        qtApp.exit(code);
    };

    QTimer deadline;
    deadline.setSingleShot(true);
    // Exit code 2 marks a run that reached its time limit, distinct from 0 (done) and 1 (join
    // failed).
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        emitLine({{"kind", "timeout"}});
        finish(2);
    });

    std::unique_ptr<QSocketNotifier> stdinWatch;
    if (role == QLatin1String("host")) {
        // The host only observes: each incoming call is printed and acknowledged with an empty
        // success.
        channel.setMethodCallHandler([](const MethodCall& call, const MethodResponder& responder) {
            emitEvent(call.method, call.arguments);
            responder.success();
        });
        channel.invokeMethod(QStringLiteral("startWifiDirectAdvertising"),
                             QVariantMap{{"id", "1a2b3c4d"}, {"name", "Radio node"}, {"port", port}},
                             [](const MethodResult& r) { emitReply(QStringLiteral("startWifiDirectAdvertising"), r); });
        stdinWatch = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinWatch.get(), &QSocketNotifier::activated, [&] {
            char buf[64];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            // End of input (0) or a read error (negative) ends the run like "stop" does.
            if (n <= 0 || QByteArray(buf, int(n)).contains("stop")) {
                stdinWatch->setEnabled(false);
                finish(0);
            }
        });
        deadline.start(120000);
    } else {
        bool joining = false;
        channel.setMethodCallHandler([&](const MethodCall& call, const MethodResponder& responder) {
            emitEvent(call.method, call.arguments);
            responder.success();
            // Only the first device found starts a join; `joining` keeps later discoveries from
            // issuing a second connect.
            if (call.method != QLatin1String("onWifiDirectDeviceFound") || joining)
                return;
            joining = true;
            const QVariantMap peer = call.arguments.toMap();
            channel.invokeMethod(QStringLiteral("connectWifiDirectPeer"),
                                 QVariantMap{{"ssid", peer.value("p2pSsid")},
                                             {"passphrase", peer.value("p2pPassphrase")},
                                             {"goIp", peer.value("p2pGoIp")},
                                             {"deviceAddress", peer.value("p2pDeviceAddress")},
                                             {"port", peer.value("port")}},
                                 [&](const MethodResult& r) {
                                     emitReply(QStringLiteral("connectWifiDirectPeer"), r);
                                     // Exits 0 only when the reply value is a map whose "success"
                                     // is true; any other shape gives 1.
                                     finish(r.value.toMap().value("success").toBool() ? 0 : 1);
                                 });
        });
        channel.invokeMethod(QStringLiteral("startWifiDirectDiscovery"), QVariantMap{{"isPassive", false}},
                             [](const MethodResult& r) { emitReply(QStringLiteral("startWifiDirectDiscovery"), r); });
        deadline.start(60000);
    }
    const int rc = qtApp.exec();
    bridge.reset();
    // exec returns the code passed to exit, so a timeout or failed join surfaces here; the second
    // reset is harmless when finish already ran.
    return rc != 0 ? rc : exitCode;
}
