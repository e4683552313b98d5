#pragma once

#include "models/air_grab_session.h"
#include "models/discovery_packet.h"
#include "models/nearby_device.h"
#include "models/ordered_json_object.h"
#include "services/nearby/datagram_receiver.h"
#include "services/support/log_throttle.h"
#include "services/support/timer_source.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include <QFuture>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace flurbeam {

// Peers seen on the LAN by id, in the order they were first stored, with
// lookups by id in constant time. Bounded: when full, the least recently seen
// entry that only sent datagrams makes way for a new one, an id heard once
// before one heard again a second or more later. A confirmed entry (it
// answered a ping, its /info was read, or the user entered it) goes only for
// another confirmed one, so a flood of made-up ids evicts its own kind.
class DiscoveredDeviceMap {
public:
    static constexpr qsizetype kMaxDevices = 256;
    static constexpr qint64 kRecurringAfterMs = 1000;

    struct Inserted {
        bool stored = true; // false: full of confirmed entries, the newcomer unconfirmed
        std::optional<QString> evicted; // the id that made way for it
    };
    // Stores or replaces in place. A datagram that moves a confirmed entry to
    // another address leaves it unconfirmed.
    Inserted insert(const NearbyDevice& device, bool confirmed = false);
    bool remove(const QString& id);
    std::optional<NearbyDevice> value(const QString& id) const;
    bool contains(const QString& id) const { return _index.contains(id); }
    bool isConfirmed(const QString& id) const { return _confirmed.contains(id); }
    QList<NearbyDevice> values() const { return QList<NearbyDevice>(_devices.begin(), _devices.end()); }
    bool isEmpty() const { return _devices.empty(); }
    qsizetype size() const { return qsizetype(_devices.size()); }
    void clear()
    {
        _devices.clear();
        _index.clear();
        _confirmed.clear();
        _firstHeard.clear();
    }

private:
    std::list<NearbyDevice> _devices;
    QHash<QString, std::list<NearbyDevice>::iterator> _index;
    QSet<QString> _confirmed;
    QHash<QString, qint64> _firstHeard; // when first stored, for ids not heard again since
};

// Finds peers on the local network with JSON datagrams on UDP port 53317 and
// carries air-grab offers, withdrawals and claims between them. One socket
// bound to 0.0.0.0:53317, member of 224.0.0.167 on every LAN interface; it
// heals itself by rebinding when the system closes or breaks it.
class DiscoveryService : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryService(QObject* parent = nullptr);
    ~DiscoveryService() override;

    // Callback slots, filled once by the owner; empty means nobody listens.
    std::function<void(const NearbyDevice&)> onDeviceFound;
    std::function<void(const QString& deviceId)> onDeviceLost;
    // The address is the datagram's source; the offer names the sender as it declared itself.
    std::function<void(const AirGrabSession&, const QString& sourceAddress)> onAirGrabReceived;
    // The address is the datagram's source: a withdrawal names no sender.
    std::function<void(const QString& token, const QString& sourceAddress)> onAirCancelReceived;
    std::function<void(const QString& token, const NearbyDevice& claimer)> onAirClaimReceived;

    // True when the service runs with a socket.
    bool startDiscovery(bool isPassive, bool isReceiver, const NearbyDevice& localDevice);
    void stopDiscovery();

    // A sender ignores the DISCOVER datagrams of other senders.
    static bool shouldAcceptPacket(bool isReceiver, const std::optional<QString>& role);

    void refreshInterfacesAndMulticast();

    // Timing and sweep.
    void setPassiveMode(); // leaves the passive pace; bursts at once if it was passive
    void triggerBurst(); // refresh, burst and, for a sender, sweep now
    void registerManualDevice(const NearbyDevice& device);
    void setLocalDevice(const NearbyDevice& device);
    void setTimerSource(TimerSource* timers);
    // The clock of the receiving thread's rate windows (see DatagramReceiver::Options).
    void setReceiveClock(std::function<qint64()> nowMs) { _receiveClock = std::move(nowMs); }
    // The cleanup's ping and the sweep's probe, over an HTTP client that the
    // owner gives this service for its own use (tests hand in fakes). Without
    // them the cleanup's pings and the sweep's probes find nobody.
    using PingProbe = std::function<QFuture<std::optional<NearbyDevice>>(
        const QString& ip, int port, std::chrono::milliseconds timeout)>;
    using SweepProbe = std::function<QFuture<std::optional<NearbyDevice>>(const QString& address)>;
    void setProbes(PingProbe ping, SweepProbe fastProbe);
    // 1..254 without the own octet: the 25 neighbours on each side first,
    // then 1..40, then 100..160, then the rest.
    static QList<int> _buildPrioritizedOctets(int ownLastOctet);
    static QStringList _buildSweepTargets(const QStringList& localAddresses);

    void sendAirGrabDirect(const NearbyDevice& device, const AirGrabSession& offer);
    void broadcastAirGrab(const AirGrabSession& offer);
    void broadcastAirCancel(const QString& token);
    void sendAirClaim(const AirGrabSession& offer);

    bool running() const { return isRunning; }
    bool hasSocket() const { return socket != nullptr; }
    // What the receiving thread of the current socket has seen so far.
    DatagramReceiver::Counts receiveCounts() const
    {
        return _receiver ? _receiver->counts() : DatagramReceiver::Counts {};
    }
    QList<NearbyDevice> devices() const { return discoveredDevices.values(); }
    const std::optional<NearbyDevice>& announcedDevice() const { return localDevice; }
    // Where the last announcement of a stored peer came from, if it is stored.
    QString sourceAddressOf(const QString& id) const { return sourceAddresses.value(id); }

    // Handles one received datagram (also the entry point for tests).
    void _handleIncomingDatagram(const QByteArray& payload, const QHostAddress& source, quint16 sourcePort);

protected:
    // A socket bound to 0.0.0.0:53317 with address reuse and multicast TTL 1,
    // or none (the failure is logged). Overridden by tests.
    virtual QUdpSocket* _bindDiscoverySocket();
    // Writes one datagram on the current socket; bytes written or -1.
    virtual qint64 _writeDatagram(const QNetworkDatagram& datagram);
    // Joins 224.0.0.167 on one interface (index 0: the default one); false
    // with the reason in *error.
    virtual bool _joinMulticastGroup(QUdpSocket* socket, int interfaceIndex, QString* error);

    bool _openAndAttachSocket(quint64 generation);
    void _joinMulticastOnLanInterfaces(QUdpSocket* socket);
    void _sendBroadcastPayload(const QString& type, const OrderedJsonObject& extra = {});
    void _sendDirect(const QString& address, quint16 port, const QString& type, const OrderedJsonObject& extra = {});
    void _refreshLocalIps();
    void _scheduleSocketRebind(quint64 generation, int delayMs = 600);
    void _scheduleInitialBurst();
    QString _announceOrDiscover() const;
    void _cancelBurstTimers();
    void _refreshTimers();
    void _scheduleFirstSweep();
    void _stopTimers();
    QFuture<void> _cleanupStaleDevices();
    QFuture<void> _performSubnetSweep();

    std::unique_ptr<ScheduledTimer> broadcastTimer;
    std::unique_ptr<ScheduledTimer> cleanupTimer;
    std::unique_ptr<ScheduledTimer> sweepTimer;
    std::unique_ptr<ScheduledTimer> firstSweepTimer;
    std::vector<std::unique_ptr<ScheduledTimer>> burstTimers;
    bool sweepInProgress = false;
    bool cleanupInProgress = false;

    // State, in the order of the service's design.
    QUdpSocket* socket = nullptr;
    std::unique_ptr<ScheduledTimer> rebindTimer;
    // The late second answers to DISCOVERs, one per datagram answered.
    std::vector<std::unique_ptr<ScheduledTimer>> secondAnswerTimers;
    std::optional<NearbyDevice> localDevice;
    QSet<QString> localIps;
    bool isReceiver = false;
    bool isPassive = false;
    bool isRunning = false;
    bool rebindInProgress = false;
    int consecutiveSendFailures = 0;
    quint64 generation = 0;
    DiscoveredDeviceMap discoveredDevices;
    // Reads the current socket off the event loop: more than 200 datagrams a
    // second from one address are dropped there unread, the rest come to the
    // loop through a bounded queue.
    static constexpr int kMaxDatagramsPerSecond = 200;
    std::unique_ptr<DatagramReceiver> _receiver;
    quint64 _receiverGeneration = 0;
    std::function<qint64()> _receiveClock;
    LogThrottle _dropLog;
    // The source address each stored peer's last datagram came from, so that a
    // BYE is honoured only from where that peer was heard.
    QHash<QString, QString> sourceAddresses;

private:
    void _startReceiving(QUdpSocket* s);
    void _takeReceived();
    void _onReceiveFailed(quint64 receiverGeneration, const QString& reason);
    void _onSocketError(QUdpSocket* from);
    void _onSocketClosed(QUdpSocket* from, const QString& logText);
    void _forgetSocket();
    // confirmed: the peer answered over HTTP, or the user entered it.
    void _storePeer(const NearbyDevice& peer, const QString& sourceAddress, bool confirmed = false);
    static OrderedJsonObject _airExtra(const AirGrabSession& offer);

    // Socket errors raised by our own writes and joins are handled where they occur.
    bool _inOwnSocketCall = false;

    struct SweepCursor {
        QStringList targets;
        qsizetype next = 0;
        quint64 generation = 0;
    };
    QFuture<void> _sweepWorker(std::shared_ptr<SweepCursor> cursor);
    // The pings of one cleanup cycle: each address once.
    struct PingRound {
        QList<std::pair<QString, int>> targets;
        qsizetype next = 0;
        quint64 generation = 0;
        QHash<QString, std::optional<NearbyDevice>> answers;
    };
    QFuture<void> _pingWorker(std::shared_ptr<PingRound> round);
    QFuture<std::optional<NearbyDevice>> _ping(const QString& ip, int port);
    QFuture<std::optional<NearbyDevice>> _probe(const QString& address);
    TimerSource* _timers = TimerSource::system();
    PingProbe _pingProbe;
    SweepProbe _sweepProbe;
};

} // namespace flurbeam
