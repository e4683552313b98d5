// flurbeam-peer announce / discover: UDP discovery as receiver or as sender,
// printing every found or lost peer as one JSON line. Runs only inside a
// network namespace made for it (scripts/netns.sh): its broadcasts must never
// reach the machine's own network.
#include "peer_command.h"

#include "models/nearby_device.h"
#include "services/discovery_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

using namespace flurbeam;

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;
void requestStop(int) { g_stopRequested = 1; }

// True when this process runs inside a namespace that scripts/netns.sh made
// (named "fbns-..." under /run/netns): the same namespace file, device and inode.
bool inTestNamespace()
{
    struct stat own {};
    if (stat("/proc/self/ns/net", &own) != 0)
        return false;
    const QDir dir(QStringLiteral("/run/netns"));
    for (const QString& name : dir.entryList({QStringLiteral("fbns-*")}, QDir::Files | QDir::System)) {
        struct stat ns {};
        if (stat(QFile::encodeName(dir.filePath(name)).constData(), &ns) == 0 && ns.st_dev == own.st_dev &&
            ns.st_ino == own.st_ino)
            return true;
    }
    return false;
}

struct Options {
    QString id;
    QString name;
    QString deviceType = QStringLiteral("windows");
    int durationMs = 0; // 0: until SIGTERM or SIGINT
    bool passive = false;
    QString error;
};

Options parse(const QStringList& args)
{
    Options o;
    o.id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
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
    if (o.name.isEmpty())
        o.name = QStringLiteral("peer-") + o.id;
    return o;
}

int runDiscovery(const QStringList& args, bool receiver)
{
    const Options o = parse(args);
    if (!o.error.isEmpty()) {
        std::fprintf(stderr, "flurbeam-peer: %s\n", qPrintable(o.error));
        return 2;
    }
    if (!inTestNamespace()) {
        std::fprintf(stderr, "flurbeam-peer: refusing to start discovery outside a test network namespace; "
                             "run it through scripts/netns.sh\n");
        return 2;
    }

    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    DiscoveryService discovery;
    discovery.onDeviceFound = [](const NearbyDevice& d) {
        peer::emitLine({{"event", "found"}, {"device", d.toJson().toObject()}});
    };
    discovery.onDeviceLost = [](const QString& id) { peer::emitLine({{"event", "lost"}, {"id", id}}); };

    const NearbyDevice me(o.id, o.name, QStringLiteral("0.0.0.0"), kHttpPort, {.deviceType = o.deviceType});
    const bool bound = discovery.startDiscovery(o.passive, receiver, me);
    peer::emitLine({{"event", "started"},
                    {"role", receiver ? "receiver" : "sender"},
                    {"socket", bound},
                    {"device", discovery.announcedDevice()->toJson().toObject()}});

    const auto finish = [&] {
        QJsonArray ids;
        for (const NearbyDevice& d : discovery.devices())
            ids.append(d.id());
        discovery.stopDiscovery();
        peer::emitLine({{"event", "stopped"}, {"devices", ids}});
        QCoreApplication::exit(0);
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (g_stopRequested)
            finish();
    });
    poll.start(50);
    if (o.durationMs > 0)
        QTimer::singleShot(o.durationMs, finish);
    return QCoreApplication::exec();
}

} // namespace

FLURBEAM_PEER_COMMAND("announce",
                      "[--id ID] [--name NAME] [--device-type T] [--duration-ms N] [--passive]: discovery as receiver",
                      [](const QStringList& args) { return runDiscovery(args, true); });
FLURBEAM_PEER_COMMAND("discover",
                      "[--id ID] [--name NAME] [--device-type T] [--duration-ms N] [--passive]: discovery as sender",
                      [](const QStringList& args) { return runDiscovery(args, false); });
