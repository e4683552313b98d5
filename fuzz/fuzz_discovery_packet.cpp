// Reads arbitrary bytes as a discovery datagram and checks that whatever is
// accepted writes back into JSON that reads the same; then hands the bytes to
// a sender and a receiver service, whose writes are captured and dropped.
#include "models/air_grab_session.h"
#include "models/discovery_packet.h"
#include "models/file_transfer.h"
#include "models/nearby_device.h"
#include "services/nearby/discovery_service.h"
#include "services/nearby/network_info_service.h"

#include <QCoreApplication>

#include <QJsonDocument>

#include <cstdint>
#include <cstring>

using namespace flurbeam;

namespace {
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void checkDeviceRoundTrip(const NearbyDevice& d, const QDateTime& now)
{
    const QByteArray text = d.toJson().toBytes();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    check(error.error == QJsonParseError::NoError && doc.isObject());
    const auto back = NearbyDevice::fromJson(doc.object(), now);
    check(back.has_value());
    check(back->id() == d.id() && back->name() == d.name() && back->ip() == d.ip() && back->port() == d.port());
    check(back->p2pSsid() == d.p2pSsid() && back->p2pPassphrase() == d.p2pPassphrase());
    if (const auto ip = dottedIpv4(d.ip()))
        check(dottedIpv4(*ip) == ip);
}
// No socket and no network: writes and joins go nowhere.
class OfflineDiscovery : public DiscoveryService {
public:
    int written = 0;
    void receive(const QByteArray& payload) { _handleIncomingDatagram(payload, QHostAddress(0xC0A80129u), 40000); }

protected:
    QUdpSocket* _bindDiscoverySocket() override { return new QUdpSocket(this); }
    qint64 _writeDatagram(const QNetworkDatagram& d) override
    {
        ++written;
        return d.data().size();
    }
    bool _joinMulticastGroup(QUdpSocket*, int, QString*) override { return true; }
};

void runServices(const QByteArray& bytes)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = [] {
        // The offline socket is never bound; Qt's notes about that are noise here.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        NetworkInfoService::setPlatformForTesting([] {
            return QList<NetworkInterfaceInfo> { { "eth0", 2, { "192.168.1.23" } } };
        });
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    const NearbyDevice me("me000001", "Me", "0.0.0.0", 53318);
    for (bool receiver : { false, true }) {
        OfflineDiscovery service;
        int found = 0;
        service.onDeviceFound = [&](const NearbyDevice& d) {
            check(d.connectionType() == QStringLiteral("lan"));
            ++found;
        };
        service.onAirGrabReceived = [](const AirGrabSession& s, const QString& from) {
            check(!s.isExpired());
            check(from == QStringLiteral("192.168.1.41"));
        };
        service.onAirClaimReceived = [](const QString& token, const NearbyDevice& d) {
            check(!token.isEmpty());
            check(d.ip() == QStringLiteral("192.168.1.41"));
        };
        check(service.startDiscovery(false, receiver, me));
        service.receive(bytes);
        check(service.devices().size() == (found > 0 ? 1 : 0));
        service.stopDiscovery();
    }
    QCoreApplication::processEvents();
    // processEvents leaves deleteLater() to the loop, which never runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

    const DiscoveryPacketRead read = DiscoveryPacket::read(bytes, now);
    check(read.packet.has_value() == read.dropReason.isEmpty());
    if (read.packet) {
        const DiscoveryPacket& p = *read.packet;
        checkDeviceRoundTrip(p.device, now);
        if (p.air) {
            checkDeviceRoundTrip(p.air->sender(), now);
            const auto back = AirGrabSession::fromJson(p.air->toJson().toObject(), now);
            check(back.has_value());
            check(back->token() == p.air->token() && back->expiresAt() == p.air->expiresAt()
                && back->fileCount() == p.air->fileCount() && back->totalBytes() == p.air->totalBytes());
            (void)p.air->isExpired(now);
            check(p.air->remainingDuration(now).count() >= 0);
        }
        if (p.token)
            check(!p.token->isEmpty());
        const QByteArray again
            = DiscoveryPacket::encode(p.type.value_or(QString()), p.role == QStringLiteral("receiver"), p.device);
        check(DiscoveryPacket::read(again, now).packet.has_value());
    }

    // What the reader refuses never reaches the rest of the service.
    if (read.packet)
        runServices(bytes);

    // The speed text takes any double, including NaN and infinities.
    if (size >= sizeof(double)) {
        double speed;
        std::memcpy(&speed, data, sizeof speed);
        check(!FileTransfer::formatSpeed(speed).isEmpty());
    }
    return 0;
}
