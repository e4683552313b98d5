// flurbeam-peer announce / discover: UDP discovery as receiver or as sender,
// printing every found or lost peer as one JSON line. Runs only inside a
// network namespace made for it (scripts/netns.sh): its broadcasts must never
// reach the machine's own network.
#include "peer_command.h"

#include "models/nearby_device.h"
#include "services/nearby/discovery_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>

using namespace flurbeam;

namespace {

// Holds one run's parsed command line; a non-empty error means the arguments were rejected, and a
// later bad option overwrites an earlier message.
struct Options {
    QString id;
    QString name;
    QString deviceType = QStringLiteral("windows");
    int durationMs = 0; // 0: until SIGTERM or SIGINT
    bool passive = false;
    QString error;
};

// Walks the arguments left to right; the id starts as a fresh random one, so a run without --id
// still gets a unique device id.
Options parse(const QStringList& args)
{
    Options o;
    o.id = peer::randomId();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Consumes the following argument by advancing i, so "--name X" uses two slots; when the
        // value is missing it records the error and yields an empty string.
        const auto next = [&]() -> QString {
            if (i + 1 >= args.size()) {
                o.error = a + QStringLiteral(" needs a value");
                return {};
            }
            return args[++i];
        };
        if (a == QLatin1String("--id"))
            o.id = next();
        else if (a == QLatin1String("--name"))
            o.name = next();
        else if (a == QLatin1String("--device-type"))
            o.deviceType = next();
        else if (a == QLatin1String("--duration-ms"))
            o.durationMs = next().toInt();
        else if (a == QLatin1String("--passive"))
            o.passive = true;
        else
            o.error = QStringLiteral("unknown option ") + a;
    }
    // With id "1a2b3c4d" and no --name, the name becomes "peer-1a2b3c4d".
    if (o.name.isEmpty())
        o.name = QStringLiteral("peer-") + o.id;
    return o;
}

int runDiscovery(const QStringList& args, bool receiver)
{
    const Options o = parse(args);
    // Bad arguments and a run outside the namespace both exit with 2 before any socket is opened.
    if (!o.error.isEmpty()) {
        std::fprintf(stderr, "flurbeam-peer: %s\n", qPrintable(o.error));
        return 2;
    }
    if (peer::refuseOutsideNamespace())
        return 2;
    // Installed before the loop starts, so SIGTERM ends exec() normally and the final "stopped"
    // line is still written.
    peer::quitOnSignals();

    DiscoveryService discovery;
    discovery.onDeviceFound = [](const NearbyDevice& d) {
        peer::emitLine({ { "event", "found" }, { "device", d.toJson().toObject() } });
    };
    discovery.onDeviceLost = [](const QString& id) { peer::emitLine({ { "event", "lost" }, { "id", id } }); };

    const NearbyDevice me(o.id, o.name, QStringLiteral("0.0.0.0"), kHttpPort, { .deviceType = o.deviceType });
    const bool bound = discovery.startDiscovery(o.passive, receiver, me);
    peer::emitLine({ { "event", "started" }, { "role", receiver ? "receiver" : "sender" }, { "socket", bound },
        { "device", discovery.announcedDevice()->toJson().toObject() } });

    if (o.durationMs > 0)
        QTimer::singleShot(o.durationMs, qApp, [] { QCoreApplication::exit(0); });
    const int rc = QCoreApplication::exec();
    // The peers are read before stopDiscovery, so the line lists what was known when the loop
    // ended.
    QJsonArray ids;
    for (const NearbyDevice& d : discovery.devices())
        ids.append(d.id());
    discovery.stopDiscovery();
    peer::emitLine({ { "event", "stopped" }, { "devices", ids } });
    return rc;
}

} // namespace

// Both subcommands share runDiscovery; only the receiver flag differs: true here, false for
// discover.
FLURBEAM_PEER_COMMAND("announce",
    "[--id ID] [--name NAME] [--device-type T] [--duration-ms N] [--passive]: discovery as receiver",
    [](const QStringList& args) { return runDiscovery(args, true); });
FLURBEAM_PEER_COMMAND("discover",
    "[--id ID] [--name NAME] [--device-type T] [--duration-ms N] [--passive]: discovery as sender",
    [](const QStringList& args) { return runDiscovery(args, false); });
