/*
 * Simulates the radio platform for several processes that share one folder. Each node publishes
 * its state in files there: NODE.air.json holds its process id, a Bluetooth address, its running
 * hotspot and its BLE adverts; NODE.wlan.json its WLAN interfaces and profiles; NODE.requests the
 * connection requests other nodes append; links.jsonl, guarded by medium.lock, collects join,
 * leave, down and probe events. The Sim objects register with the medium under its mutex _m, and a
 * background thread runs rounds every tickMs that deliver aborts, connection requests and other
 * nodes' adverts to the registered handlers. Handlers are always copied under _m and called after
 * it is released, so they may call back into the medium. Test hooks such as setFailing make a
 * named call fail and expose counters.
 */
#include "sim_radio_medium.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <atomic>
#include <cerrno>
#include <map>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace flurbeam::platform {

namespace {

// Shared by every Handlers instance and atomic, so tokens are unique across all publishers,
// listeners and watchers of the process; the first one handed out is 1.
std::atomic<EventToken> g_nextToken { 1 };

// Event handlers by token; the medium's lock is held around every call.
template <typename F> class Handlers {
public:
    EventToken add(std::function<F> handler)
    {
        // The post-increment hands out the current value, so the first add anywhere returns 1 and
        // the next 2, whichever object it is on.
        const EventToken t = g_nextToken++;
        _map[t] = std::move(handler);
        return t;
    }
    // An unknown or already removed token is a no-op.
    void remove(EventToken token) { _map.erase(token); }
    // Copies, to be called once the lock is let go.
    std::vector<std::function<F>> snapshot() const
    {
        // std::map keeps tokens sorted, so the copies come out in registration order and handlers
        // run in the order they were added.
        std::vector<std::function<F>> out;
        for (const auto& [t, h] : _map)
            out.push_back(h);
        return out;
    }

private:
    std::map<EventToken, std::function<F>> _map;
};

bool processAlive(qint64 pid)
{
    // kill treats 0 and negative ids as process groups, so such ids (and a missing "pid" key, read
    // as 0) count as dead.
    if (pid <= 0)
        return false;
    // Signal 0 sends nothing and only checks the process; EPERM means it exists but belongs to
    // another user, so it still counts as alive.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QJsonObject readJson(const QString& path)
{
    // An unreadable file, invalid JSON or a root that is not an object all give an empty object,
    // so callers see missing keys and a pid of 0.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writeJson(const QString& path, const QJsonObject& o)
{
    // QSaveFile writes a temporary file and renames it on commit, so another process reading the
    // path sees either the old or the new content, never half of it; an open failure drops the
    // write silently.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    f.commit();
}

// The network name and passphrase of a WLAN profile, as the medium matches them.
std::pair<QString, QString> profileCredentials(const QString& xml)
{
    // Keeps a stack of element names and collects text only at the two full paths; text is
    // appended because the reader may split one element's characters into several chunks.
    QXmlStreamReader r(xml);
    QString ssid, key;
    QStringList path;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            path.append(r.name().toString());
        } else if (r.isEndElement()) {
            if (!path.isEmpty())
                path.removeLast();
        } else if (r.isCharacters() && !path.isEmpty()) {
            const QString joined = path.join(QLatin1Char('/'));
            if (joined == QLatin1String("WLANProfile/SSIDConfig/SSID/name"))
                ssid += r.text();
            else if (joined == QLatin1String("WLANProfile/MSM/security/sharedKey/keyMaterial"))
                key += r.text();
        }
    }
    return { ssid, key };
}

QString profileName(const QString& xml)
{
    // Only the name directly under the root counts, not the SSID's own name element deeper in the
    // profile; malformed XML gives an empty name, which setProfile rejects.
    QXmlStreamReader r(xml);
    QStringList path;
    QString name;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement())
            path.append(r.name().toString());
        else if (r.isEndElement() && !path.isEmpty())
            path.removeLast();
        else if (r.isCharacters() && path.join(QLatin1Char('/')) == QLatin1String("WLANProfile/name"))
            name += r.text();
    }
    return r.hasError() ? QString() : name;
}

QString clientAddressFor(const QString& gateway)
{
    QHostAddress a(gateway);
    bool ok = false;
    const quint32 v = a.toIPv4Address(&ok);
    if (!ok)
        return {};
    return QHostAddress(v + 1).toString();
}

// An address of this machine, or one inside the subnet of one of its links.
bool onOwnLink(const QHostAddress& address)
{
    // Loopback and down interfaces are skipped, so only addresses of working links count.
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        if (ni.flags().testFlag(QNetworkInterface::IsLoopBack) || !ni.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& e : ni.addressEntries()) {
            if (e.ip() == address
                || (e.ip().protocol() == QAbstractSocket::IPv4Protocol && e.prefixLength() >= 8
                    && address.isInSubnet(e.ip(), e.prefixLength())))
                return true;
        }
    }
    return false;
}

} // namespace

// ---- Wi-Fi Direct publisher ------------------------------------------------

class SimPublisher : public WiFiDirectAdvertisementPublisher {
public:
    // The script is the sequence of statuses successive status() polls report; it is copied from
    // the medium when the publisher is created.
    explicit SimPublisher(SimRadioMedium* medium, QList<PublisherStatus> script)
        : _medium(medium)
        , _script(std::move(script))
    {
    }
    // Unregistering under the lock keeps the medium thread from calling this publisher once it is
    // gone, including an abort still queued for it; a running hotspot also goes off the air. Each
    // Sim object keeps a raw pointer, so the medium must outlive it.
    ~SimPublisher() override
    {
        std::lock_guard lock(_medium->_m);
        _medium->_publishers.removeAll(this);
        _medium->_pendingAborts.removeAll(this);
        _leaveAirLocked();
    }
    void setAutonomousGroupOwnerEnabled(bool enabled) override
    {
        std::lock_guard lock(_medium->_m);
        _autonomous = enabled;
    }
    void setLegacySettings(bool enabled, const QString& ssid, const QString& passphrase) override
    {
        std::lock_guard lock(_medium->_m);
        _legacy = enabled;
        _ssid = ssid;
        _passphrase = passphrase;
    }
    QString legacySsid() const override
    {
        std::lock_guard lock(_medium->_m);
        // A test can make this call throw by naming "legacySsid" in setFailing.
        if (_medium->_failingLocked(QStringLiteral("legacySsid")))
            throw PlatformError(QStringLiteral("The group name cannot be read"));
        // Reports the medium's group rename when one is set, otherwise the SSID from
        // setLegacySettings.
        return _name();
    }
    EventToken addStatusChanged(std::function<void(PublisherStatus)> handler) override
    {
        std::lock_guard lock(_medium->_m);
        return _handlers.add(std::move(handler));
    }
    void removeStatusChanged(EventToken token) override
    {
        std::lock_guard lock(_medium->_m);
        _handlers.remove(token);
    }
    void start() override
    {
        std::lock_guard lock(_medium->_m);
        // The failure check comes first, so a publisher told to fail throws even when it was
        // already started.
        if (_medium->_failingLocked(QStringLiteral("publisherStart")))
            throw PlatformError(QStringLiteral("The Wi-Fi Direct group could not be created"));
        // Only a fresh publisher starts; a second start, or a start after stop or abort, returns
        // silently without throwing.
        if (_status != PublisherStatus::Created)
            return;
        _status = PublisherStatus::Started;
        // Goes on the air as the medium's hotspot only with both legacy mode and autonomous group
        // owner set; otherwise it reports Started but no other node can find it.
        if (_legacy && _autonomous) {
            _medium->_runningPublisher = this;
            _medium->_writeAirLocked();
        }
    }
    PublisherStatus status() const override
    {
        std::lock_guard lock(_medium->_m);
        // Stopped and Aborted are final and override any script.
        if (_status == PublisherStatus::Stopped || _status == PublisherStatus::Aborted)
            return _status;
        if (!_script.isEmpty()) {
            // The index sticks at the last entry: with a script of Created then Started, polls
            // give Created, Started, Started and so on. _polls is mutable because status() is
            // const.
            const PublisherStatus s = _script.at(std::min<qsizetype>(_polls, _script.size() - 1));
            ++_polls;
            return s;
        }
        return _status;
    }
    void stop() override
    {
        std::lock_guard lock(_medium->_m);
        // An Aborted publisher stays Aborted when stopped.
        if (_status == PublisherStatus::Started || _status == PublisherStatus::Created)
            _status = PublisherStatus::Stopped;
        // Leaving the air runs whatever the status was, so stop always takes this publisher off as
        // hotspot.
        _leaveAirLocked();
    }

    // Medium lock held.
    PublisherStatus _statusLocked() const { return _status; }
    // The rename applies to every publisher of the medium, the one on the air included.
    QString _name() const { return _medium->_groupRename.isEmpty() ? _ssid : _medium->_groupRename; }
    QString _pass() const { return _passphrase; }
    // Only sets the state and leaves the air; the status handlers are called later by the medium
    // thread, which is why abortHotspot queues the publisher.
    void _abortLocked()
    {
        _status = PublisherStatus::Aborted;
        _leaveAirLocked();
    }
    std::vector<std::function<void(PublisherStatus)>> _handlersLocked() const { return _handlers.snapshot(); }

private:
    // Medium lock held.
    void _leaveAirLocked()
    {
        // Only the running hotspot has anything to undo: the air file is rewritten without it, and
        // a single "down" report names this node as owner.
        if (_medium->_runningPublisher == this) {
            _medium->_runningPublisher = nullptr;
            _medium->_writeAirLocked();
            // Its clients lose the link with it.
            QJsonObject down = _medium->_linkReport(
                QStringLiteral("down"), _medium->_options.node, _medium->_options.hotspotAddress);
            // Joiner and client are dropped because the report concerns every client of the
            // hotspot, not one joiner.
            down.remove(QStringLiteral("joiner"));
            down.remove(QStringLiteral("client"));
            _medium->_appendLinkReportLocked(down);
        }
    }

    SimRadioMedium* _medium;
    QList<PublisherStatus> _script;
    // Counts status() polls to step through the script.
    mutable qsizetype _polls = 0;
    bool _autonomous = false;
    bool _legacy = false;
    QString _ssid, _passphrase;
    PublisherStatus _status = PublisherStatus::Created;
    Handlers<void(PublisherStatus)> _handlers;
};

// ---- Wi-Fi Direct listener and device ----------------------------------------

class SimListener : public WiFiDirectConnectionListener {
public:
    explicit SimListener(SimRadioMedium* medium)
        : _medium(medium)
    {
        std::lock_guard lock(_medium->_m);
        // A listener is registered from construction, so connection requests reach it as soon as
        // it has handlers.
        _medium->_listeners.append(this);
    }
    ~SimListener() override
    {
        std::lock_guard lock(_medium->_m);
        _medium->_listeners.removeAll(this);
    }
    EventToken addConnectionRequested(std::function<void(const QString&)> handler) override
    {
        std::lock_guard lock(_medium->_m);
        return _handlers.add(std::move(handler));
    }
    void removeConnectionRequested(EventToken token) override
    {
        std::lock_guard lock(_medium->_m);
        _handlers.remove(token);
    }
    std::vector<std::function<void(const QString&)>> _handlersLocked() const { return _handlers.snapshot(); }

private:
    SimRadioMedium* _medium;
    Handlers<void(const QString&)> _handlers;
};

class SimDevice : public WiFiDirectDevice {
public:
    explicit SimDevice(SimRadioMedium* medium)
        : _medium(medium)
    {
    }
    void close() override
    {
        std::lock_guard lock(_medium->_m);
        // Only the first close is counted, so closing twice leaves devicesClosed unchanged; a
        // device dropped without close is not counted.
        if (!_closed)
            ++_medium->_devicesClosed;
        _closed = true;
    }

private:
    SimRadioMedium* _medium;
    bool _closed = false;
};

// ---- Bluetooth LE ------------------------------------------------------------

class SimBlePublisher : public BleAdvertisementPublisher {
public:
    SimBlePublisher(SimRadioMedium* medium, BleManufacturerData data)
        : _medium(medium)
        , _data(std::move(data))
    {
    }
    ~SimBlePublisher() override
    {
        std::lock_guard lock(_medium->_m);
        // The air file is rewritten only when this publisher was advertising.
        if (_medium->_blePublishers.removeAll(this) > 0)
            _medium->_writeAirLocked();
    }
    void start() override
    {
        std::lock_guard lock(_medium->_m);
        // Named "blePublisherStart" in setFailing, this start throws.
        if (_medium->_failingLocked(QStringLiteral("blePublisherStart")))
            throw PlatformError(QStringLiteral("The advertisement could not be started"));
        // Starting twice keeps a single entry, but the air file is rewritten each time.
        if (!_medium->_blePublishers.contains(this))
            _medium->_blePublishers.append(this);
        _medium->_writeAirLocked();
    }
    void stop() override
    {
        std::lock_guard lock(_medium->_m);
        if (_medium->_blePublishers.removeAll(this) > 0)
            _medium->_writeAirLocked();
    }
    // The medium reads this for the air file and for advertisedManufacturerData and
    // advertisedCompanyId.
    const BleManufacturerData& data() const { return _data; }

private:
    SimRadioMedium* _medium;
    BleManufacturerData _data;
};

class SimWatcher : public BleAdvertisementWatcher {
public:
    explicit SimWatcher(SimRadioMedium* medium)
        : _medium(medium)
    {
    }
    ~SimWatcher() override
    {
        std::lock_guard lock(_medium->_m);
        _medium->_watchers.removeAll(this);
    }
    void setScanningMode(BleScanningMode mode) override
    {
        std::lock_guard lock(_medium->_m);
        _mode = mode;
    }
    BleScanningMode scanningMode() const override
    {
        std::lock_guard lock(_medium->_m);
        if (_medium->_failingLocked(QStringLiteral("watcherMode")))
            throw PlatformError(QStringLiteral("The scanning mode cannot be read"));
        return _mode;
    }
    EventToken addReceived(std::function<void(const BleAdvertisement&)> handler) override
    {
        std::lock_guard lock(_medium->_m);
        return _handlers.add(std::move(handler));
    }
    void removeReceived(EventToken token) override
    {
        std::lock_guard lock(_medium->_m);
        _handlers.remove(token);
    }
    void start() override
    {
        std::lock_guard lock(_medium->_m);
        // A start throws when Bluetooth LE support is unset (empty) or false, not only when the
        // failure is injected.
        if (_medium->_failingLocked(QStringLiteral("watcherStart")) || !_medium->_bluetoothLowEnergy.value_or(false))
            throw PlatformError(QStringLiteral("The Bluetooth radio is off or missing"));
        if (!_medium->_watchers.contains(this))
            _medium->_watchers.append(this);
        // Records the mode at start time, so setScanningMode after a start is only seen by
        // lastWatcherMode at the next start.
        _medium->_lastWatcherMode = _mode;
    }
    void stop() override
    {
        std::lock_guard lock(_medium->_m);
        // Stopping takes the watcher out of the list, so it receives no more adverts until it is
        // started again.
        _medium->_watchers.removeAll(this);
    }
    std::vector<std::function<void(const BleAdvertisement&)>> _handlersLocked() const { return _handlers.snapshot(); }

private:
    SimRadioMedium* _medium;
    BleScanningMode _mode = BleScanningMode::Passive;
    Handlers<void(const BleAdvertisement&)> _handlers;
};

// ---- WLAN client ---------------------------------------------------------------

class SimWlanClient : public WlanClient {
public:
    explicit SimWlanClient(SimRadioMedium* medium)
        : _medium(medium)
    {
    }

    std::optional<QList<WlanInterfaceInfo>> enumInterfaces() override
    {
        std::lock_guard lock(_medium->_m);
        if (_medium->_failingLocked(QStringLiteral("enumInterfaces")))
            return std::nullopt;
        QList<WlanInterfaceInfo> out;
        // An interface counts as connected exactly when it has a connected profile name.
        for (const auto& i : std::as_const(_medium->_interfaces))
            out.append({ i.guid, !i.connectedProfile.isEmpty() });
        return out;
    }
    std::optional<QList<WlanRadioState>> queryRadioState(const QUuid& iface) override
    {
        std::lock_guard lock(_medium->_m);
        const auto* i = _find(iface);
        // An unknown interface and one configured with radioQueryFails both give an empty
        // optional.
        if (!i || i->radioQueryFails)
            return std::nullopt;
        return i->radios;
    }
    std::optional<QString> currentProfileName(const QUuid& iface) override
    {
        std::lock_guard lock(_medium->_m);
        const auto* i = _find(iface);
        if (!i)
            return std::nullopt;
        // An interface that is not connected gives an empty name, not an empty optional; only an
        // unknown interface gives that.
        return i->connectedProfile;
    }
    bool setProfile(const QUuid& iface, const QString& xml, bool overwrite) override
    {
        std::lock_guard lock(_medium->_m);
        auto* i = _find(iface);
        const QString name = profileName(xml);
        // The profile's key is the name read from its XML, so XML without one (or malformed XML)
        // is refused.
        if (!i || name.isEmpty() || _medium->_failingLocked(QStringLiteral("setProfile")))
            return false;
        // Without overwrite, an existing profile of that name makes the call fail; with it, the
        // XML is replaced.
        if (!overwrite && i->profiles.contains(name))
            return false;
        i->profiles.insert(name, xml);
        _medium->_wlanLog.append(QStringLiteral("setProfile ") + name);
        _medium->_writeWlanLocked();
        return true;
    }
    bool scan(const QUuid& iface, const QByteArray& ssid) override
    {
        std::lock_guard lock(_medium->_m);
        // The scan is only logged, even for an unknown interface, which alone makes it fail;
        // nothing here looks for networks.
        _medium->_wlanLog.append(QStringLiteral("scan ") + QString::fromLatin1(ssid));
        return _find(iface) != nullptr;
    }
    bool connectProfile(const QUuid& iface, const QString& profile, const std::optional<QByteArray>&) override
    {
        QString owner, gateway;
        std::pair<QString, QString> credentials;
        {
            std::lock_guard lock(_medium->_m);
            auto* i = _find(iface);
            // Logged before the checks, so refused attempts also appear in wlanLog.
            _medium->_wlanLog.append(QStringLiteral("connect ") + profile);
            if (!i || !i->profiles.contains(profile) || _medium->_failingLocked(QStringLiteral("connect")))
                return false;
            i->connectedProfile = profile;
            // Any earlier join of this interface ends without a leave report.
            _medium->_joins.remove(iface);
            credentials = profileCredentials(i->profiles.value(profile));
            _medium->_writeWlanLocked();
        }
        // The live hotspots are read outside the lock: other nodes' files.
        for (const auto& h : _medium->_liveHotspots()) {
            if (h.node != _medium->_options.node && h.ssid == credentials.first && h.passphrase == credentials.second) {
                owner = h.node;
                gateway = h.address;
                break;
            }
        }
        // With no matching hotspot the interface still counts as connected and the call succeeds;
        // it is just joined to nothing.
        if (!owner.isEmpty()) {
            {
                std::lock_guard lock(_medium->_m);
                _medium->_joins.insert(iface, { owner, gateway });
            }
            // Appends this node's deviceId() to the owner's request file, where the owner's medium
            // thread picks it up and hands it to its listeners.
            _medium->_appendRequest(owner, _medium->deviceId());
            _medium->_reportLink(QStringLiteral("join"), owner, gateway);
        }
        return true;
    }
    bool disconnect(const QUuid& iface) override
    {
        std::lock_guard lock(_medium->_m);
        auto* i = _find(iface);
        _medium->_wlanLog.append(QStringLiteral("disconnect"));
        if (!i)
            return false;
        i->connectedProfile.clear();
        // take() removes the join and gives an empty state when there was none, so a leave is
        // reported only for an interface that had joined a hotspot.
        const auto left = _medium->_joins.take(iface);
        _medium->_writeWlanLocked();
        if (!left.node.isEmpty())
            _medium->_reportLinkLocked(QStringLiteral("leave"), left.node, left.gateway);
        return true;
    }
    bool deleteProfile(const QUuid& iface, const QString& profile) override
    {
        std::lock_guard lock(_medium->_m);
        auto* i = _find(iface);
        _medium->_wlanLog.append(QStringLiteral("delete ") + profile);
        if (!i || !i->profiles.remove(profile))
            return false;
        // Deleting the connected profile disconnects the interface too, but without a leave
        // report.
        if (i->connectedProfile == profile) {
            i->connectedProfile.clear();
            _medium->_joins.remove(iface);
        }
        _medium->_writeWlanLocked();
        return true;
    }

private:
    // Returns a pointer into _interfaces; it must be called with the medium lock held and used
    // before the list is replaced, as setWlanInterfaces does.
    SimRadioMedium::WlanInterfaceConfig* _find(const QUuid& guid)
    {
        for (auto& i : _medium->_interfaces) {
            if (i.guid == guid)
                return &i;
        }
        return nullptr;
    }
    SimRadioMedium* _medium;
};

// ---- the medium ------------------------------------------------------------------

SimRadioMedium::SimRadioMedium(Options options)
    : _options(std::move(options))
{
    // Without a given name the process id names the node, as "node-4242", which differs on each
    // run.
    if (_options.node.isEmpty())
        _options.node = QStringLiteral("node-%1").arg(QCoreApplication::applicationPid());
    // The default hotspot address is loopback, which probeTcp always treats as reachable.
    if (_options.hotspotAddress.isEmpty())
        _options.hotspotAddress = QStringLiteral("127.0.0.1");
    QDir().mkpath(_options.folder);
    // The first six bytes of the SHA-1 of the node name make a 48-bit Bluetooth address that stays
    // the same for that name across runs.
    const QByteArray h = QCryptographicHash::hash(_options.node.toUtf8(), QCryptographicHash::Sha1);
    for (int k = 0; k < 6; ++k)
        _bleAddress = (_bleAddress << 8) | quint8(h.at(k));
    // Requests left over from an earlier run of this node are dropped before the thread can
    // deliver them.
    QFile::remove(_nodeFile(_options.node, QStringLiteral(".requests")));
    _loadWlan();
    {
        std::lock_guard lock(_m);
        // Written at once so other nodes see this process as alive even before it advertises
        // anything.
        _writeAirLocked();
    }
    // The thread starts last because _run reads every member set up above.
    _thread = std::thread([this] { _run(); });
}

SimRadioMedium::~SimRadioMedium()
{
    // The thread is stopped before the air file is removed, so it cannot deliver anything while
    // the node disappears; the WLAN file stays for the next run.
    stopThread();
    QFile::remove(_nodeFile(_options.node, QStringLiteral(".air.json")));
}

void SimRadioMedium::stopThread()
{
    {
        std::lock_guard lock(_m);
        // Set under the lock so the thread cannot miss it between its check and its wait.
        _stopping = true;
    }
    _wake.notify_all();
    // joinable makes a second call harmless; calling this from a handler running on the medium
    // thread would join that thread from itself.
    if (_thread.joinable())
        _thread.join();
}

QString SimRadioMedium::_nodeFile(const QString& node, const QString& suffix) const
{
    // As "FOLDER/alpha.air.json" for node "alpha" and suffix ".air.json".
    return _options.folder + QLatin1Char('/') + node + suffix;
}

bool SimRadioMedium::_failingLocked(const QString& call) const
{
    // Failure injection: a call named in setFailing fails in its own way, by throwing, returning
    // false or null, or an empty optional.
    return _failing.contains(call);
}

std::shared_ptr<WiFiDirectAdvertisementPublisher> SimRadioMedium::createWiFiDirectPublisher()
{
    std::lock_guard lock(_m);
    if (_failingLocked(QStringLiteral("createPublisher")))
        throw PlatformError(QStringLiteral("Wi-Fi Direct is not supported by this adapter"));
    // The publisher gets a copy of the current script; changing the script later affects only
    // publishers created afterwards.
    auto p = std::make_shared<SimPublisher>(this, _script);
    _publishers.append(p.get());
    return p;
}

std::shared_ptr<WiFiDirectConnectionListener> SimRadioMedium::createWiFiDirectListener()
{
    {
        std::lock_guard lock(_m);
        if (_failingLocked(QStringLiteral("createListener")))
            throw PlatformError();
    }
    // The lock is let go first because the SimListener constructor takes it itself to register.
    return std::make_shared<SimListener>(this);
}

std::shared_ptr<WiFiDirectDevice> SimRadioMedium::openWiFiDirectDevice(const QString& deviceId, int)
{
    std::lock_guard lock(_m);
    // The time-out is ignored; an empty device id or an injected failure gives null, anything else
    // a new device and one more in devicesOpened.
    if (deviceId.isEmpty() || _failingLocked(QStringLiteral("openDevice")))
        return nullptr;
    ++_devicesOpened;
    return std::make_shared<SimDevice>(this);
}

std::shared_ptr<BleAdvertisementPublisher> SimRadioMedium::createBlePublisher(const BleManufacturerData& data)
{
    std::lock_guard lock(_m);
    // Creation needs Bluetooth LE support set to true; the publisher is not on the air until it is
    // started.
    if (_failingLocked(QStringLiteral("createBlePublisher")) || !_bluetoothLowEnergy.value_or(false))
        throw PlatformError(QStringLiteral("The Bluetooth radio is off or missing"));
    return std::make_shared<SimBlePublisher>(this, data);
}

std::shared_ptr<BleAdvertisementWatcher> SimRadioMedium::createBleWatcher()
{
    std::lock_guard lock(_m);
    if (_failingLocked(QStringLiteral("createWatcher")))
        throw PlatformError(QStringLiteral("The Bluetooth radio is off or missing"));
    return std::make_shared<SimWatcher>(this);
}

std::optional<bool> SimRadioMedium::defaultAdapterSupportsLowEnergy(int)
{
    std::lock_guard lock(_m);
    // An unset value stands for no adapter answering, whatever time-out is passed.
    return _bluetoothLowEnergy;
}

std::unique_ptr<WlanClient> SimRadioMedium::openWlanClient()
{
    std::lock_guard lock(_m);
    if (_failingLocked(QStringLiteral("wlanOpen")))
        return nullptr;
    return std::make_unique<SimWlanClient>(this);
}

std::optional<QList<AdapterInfo>> SimRadioMedium::readAdapters(bool withGateways)
{
    QList<AdapterInfo> out;
    QHash<QUuid, JoinState> joins;
    QList<WlanInterfaceConfig> interfaces;
    {
        std::lock_guard lock(_m);
        if (_failingLocked(QStringLiteral("readAdapters")))
            return std::nullopt;
        AdapterInfo hotspot;
        // The virtual hotspot adapter is always listed first, down whenever this node runs no
        // hotspot.
        hotspot.adapterName = QStringLiteral("{5D0F3C7A-0000-4000-8000-000000000001}");
        hotspot.friendlyName = QStringLiteral("Local Area Connection* 12");
        hotspot.description = QStringLiteral("Wi-Fi Direct Virtual Adapter");
        hotspot.up = _runningPublisher != nullptr;
        // A loopback address is where the simulated air delivers the hotspot's
        // traffic; on its own adapter the hotspot shows the usual address then.
        if (hotspot.up)
            hotspot.ipv4Addresses.append(_options.hotspotAddress.startsWith(QLatin1String("127."))
                    ? QStringLiteral("192.168.137.1")
                    : _options.hotspotAddress);
        out.append(hotspot);
        joins = _joins;
        interfaces = _interfaces;
        // Test-supplied adapters follow the hotspot adapter and come before the WLAN interfaces.
        out.append(_extraAdapters);
    }
    // A join only holds while the owner's hotspot with that address still runs.
    const QList<Hotspot> live = _liveHotspots();
    for (const auto& i : std::as_const(interfaces)) {
        AdapterInfo a;
        // The GUID text is upper-case in braces, the form adapter names take in AdapterInfo.
        a.adapterName = i.guid.toString(QUuid::WithBraces).toUpper();
        a.friendlyName = QStringLiteral("Wi-Fi");
        a.description = QStringLiteral("Wireless LAN adapter");
        const auto it = joins.constFind(i.guid);
        bool joined = false;
        if (it != joins.constEnd()) {
            // The join counts only while the owner node still runs a live hotspot at the joined
            // gateway address; once it stops, the interface shows as down without any disconnect.
            for (const auto& h : live)
                joined = joined || (h.node == it->node && h.address == it->gateway);
        }
        a.up = joined;
        if (joined) {
            // The client address is the gateway plus one, and the gateway is added only when
            // gateways were asked for.
            a.ipv4Addresses.append(clientAddressFor(it->gateway));
            if (withGateways)
                a.ipv4Gateways.append(it->gateway);
        }
        out.append(a);
    }
    return out;
}

bool SimRadioMedium::probeTcp(const QString& address, int port, int timeoutMs)
{
    QHostAddress a(address);
    bool ok = false;
    const quint32 v = a.toIPv4Address(&ok);
    if (!ok)
        return false;
    bool reachable = (v >> 24) == 127;
    QString owner;
    if (!reachable) {
        for (const auto& h : _liveHotspots()) {
            // This node's own hotspot is included, and when several hotspots share the address the
            // last one in name order names the owner.
            if (h.address == address)
                owner = h.node;
        }
        // Only an address of this machine (or of the namespace it runs in), or
        // one on a link of it: the link a test makes when it sees the join.
        reachable = !owner.isEmpty() && onOwnLink(a);
    }
    // Anything else is off the simulated air: nothing is sent there.
    const bool answered = reachable && ProbeTcp(address, port, timeoutMs);
    // Every probe of a hotspot address is written to links.jsonl with whether it was answered;
    // probes of other addresses leave no report.
    if (!owner.isEmpty()) {
        QJsonObject o = _linkReport(QStringLiteral("probe"), owner, address);
        o.insert(QStringLiteral("answered"), answered);
        std::lock_guard lock(_m);
        _appendLinkReportLocked(o);
    }
    return answered;
}

QString SimRadioMedium::stateFolder() const
{
    // Only the path is built; nothing here creates the folder.
    return _nodeFile(_options.node, QStringLiteral(".state"));
}

void SimRadioMedium::setFailing(const QString& call, bool failing)
{
    std::lock_guard lock(_m);
    // Inserting a name twice or removing one that is absent changes nothing.
    if (failing)
        _failing.insert(call);
    else
        _failing.remove(call);
}

void SimRadioMedium::setPublisherStatusScript(QList<PublisherStatus> script)
{
    std::lock_guard lock(_m);
    _script = std::move(script);
}

void SimRadioMedium::setGroupRename(const QString& ssid)
{
    std::lock_guard lock(_m);
    // Publishers report the new name at once, but the air file shows it only at its next rewrite.
    _groupRename = ssid;
}

void SimRadioMedium::setBluetoothLowEnergy(std::optional<bool> supported)
{
    std::lock_guard lock(_m);
    // An empty optional means no adapter answers; false means one answers without low energy. Both
    // make BLE publishers and watchers fail.
    _bluetoothLowEnergy = supported;
}

void SimRadioMedium::setWlanInterfaces(const QList<WlanInterfaceConfig>& interfaces)
{
    std::lock_guard lock(_m);
    _interfaces = interfaces;
    // Replacing the interfaces drops every join without leave reports, and the new list is saved
    // for the next run.
    _joins.clear();
    _writeWlanLocked();
}

QList<SimRadioMedium::WlanInterfaceConfig> SimRadioMedium::wlanInterfaces() const
{
    std::lock_guard lock(_m);
    return _interfaces;
}

void SimRadioMedium::setExtraAdapters(const QList<AdapterInfo>& adapters)
{
    std::lock_guard lock(_m);
    _extraAdapters = adapters;
}

// Does nothing without a running hotspot; otherwise the publisher turns Aborted and leaves the air
// now, and its status handlers run on the medium thread in the next round.
void SimRadioMedium::abortHotspot()
{
    {
        std::lock_guard lock(_m);
        if (!_runningPublisher)
            return;
        SimPublisher* p = _runningPublisher;
        p->_abortLocked();
        _pendingAborts.append(p);
    }
    // Wakes the medium thread so the abort is delivered without waiting out the tick.
    _wake.notify_all();
}

void SimRadioMedium::requestConnection(const QString& deviceId)
{
    {
        std::lock_guard lock(_m);
        // The request goes to every listener in the next round, before requests read from this
        // node's file.
        _pendingRequests.append(deviceId);
    }
    _wake.notify_all();
}

void SimRadioMedium::deliverAdvertisement(const BleAdvertisement& advertisement)
{
    // Delivered on the caller's thread, synchronously, to the watchers started at this moment.
    _dispatchAdvertisement(advertisement);
}

void SimRadioMedium::settle()
{
    std::unique_lock lock(_m);
    // Two rounds are awaited because the round running now may have begun before the caller's
    // changes; from _round 5 the wait ends at 7, when one full round has seen them. Waiting ends
    // early once the medium stops.
    const std::uint64_t target = _round + 2;
    _wake.notify_all();
    // Called from a handler on the medium thread this would wait forever, since only that thread
    // advances the round.
    _rounds.wait(lock, [&] { return _round >= target || _stopping; });
}

QByteArray SimRadioMedium::advertisedManufacturerData() const
{
    std::lock_guard lock(_m);
    // The most recently started publisher wins; with none running the data is empty and the
    // company id below is 0.
    return _blePublishers.isEmpty() ? QByteArray() : _blePublishers.constLast()->data().data;
}

std::uint16_t SimRadioMedium::advertisedCompanyId() const
{
    std::lock_guard lock(_m);
    return _blePublishers.isEmpty() ? 0 : _blePublishers.constLast()->data().companyId;
}

bool SimRadioMedium::hotspotRunning() const
{
    std::lock_guard lock(_m);
    return _runningPublisher != nullptr;
}

int SimRadioMedium::runningWatchers() const
{
    std::lock_guard lock(_m);
    // Counts started watchers, which become empty again on stop or destruction.
    return int(_watchers.size());
}

BleScanningMode SimRadioMedium::lastWatcherMode() const
{
    std::lock_guard lock(_m);
    return _lastWatcherMode;
}

int SimRadioMedium::devicesOpened() const
{
    std::lock_guard lock(_m);
    // devicesOpened and devicesClosed let a test check that each device opened was also closed.
    return _devicesOpened;
}

int SimRadioMedium::devicesClosed() const
{
    std::lock_guard lock(_m);
    return _devicesClosed;
}

QStringList SimRadioMedium::wlanLog() const
{
    std::lock_guard lock(_m);
    // The log holds "setProfile", "scan", "connect", "disconnect" and "delete" entries in call
    // order, refused attempts included.
    return _wlanLog;
}

void SimRadioMedium::clearWlanLog()
{
    std::lock_guard lock(_m);
    _wlanLog.clear();
}

void SimRadioMedium::_writeAirLocked()
{
    // The whole file is rebuilt on each call; callers hold the medium lock, so writes from this
    // process never interleave.
    QJsonObject o;
    o.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    // The address is written as hex text, as is the advert data, and _othersAdvertisements parses
    // both back.
    o.insert(QStringLiteral("bleAddress"), QString::number(_bleAddress, 16));
    // The hotspot entry, including the passphrase, is present only while a publisher runs, which
    // is how other nodes tell whether it is live.
    if (_runningPublisher) {
        QJsonObject h;
        h.insert(QStringLiteral("ssid"), _runningPublisher->_name());
        h.insert(QStringLiteral("passphrase"), _runningPublisher->_pass());
        h.insert(QStringLiteral("address"), _options.hotspotAddress);
        o.insert(QStringLiteral("hotspot"), h);
    }
    QJsonArray adverts;
    // Each publisher becomes one advert with a single manufacturer entry; no local name or
    // sections are written, though the reader accepts them.
    for (const SimBlePublisher* p : std::as_const(_blePublishers)) {
        QJsonObject md;
        md.insert(QStringLiteral("company"), p->data().companyId);
        md.insert(QStringLiteral("data"), QString::fromLatin1(p->data().data.toHex()));
        QJsonObject adv;
        adv.insert(QStringLiteral("manufacturer"), QJsonArray { md });
        adverts.append(adv);
    }
    o.insert(QStringLiteral("adverts"), adverts);
    writeJson(_nodeFile(_options.node, QStringLiteral(".air.json")), o);
}

void SimRadioMedium::_writeWlanLocked()
{
    QJsonArray list;
    for (const auto& i : std::as_const(_interfaces)) {
        QJsonObject o;
        o.insert(QStringLiteral("guid"), i.guid.toString(QUuid::WithBraces));
        QJsonArray radios;
        // Each radio is stored as a two-element array of software state then hardware state, the
        // order _loadWlan reads back.
        for (const auto& r : i.radios)
            radios.append(QJsonArray { r.softwareOn, r.hardwareOn });
        o.insert(QStringLiteral("radios"), radios);
        o.insert(QStringLiteral("radioQueryFails"), i.radioQueryFails);
        o.insert(QStringLiteral("connectedProfile"), i.connectedProfile);
        QJsonObject profiles;
        for (auto it = i.profiles.cbegin(); it != i.profiles.cend(); ++it)
            profiles.insert(it.key(), it.value());
        o.insert(QStringLiteral("profiles"), profiles);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("interfaces"), list);
    writeJson(_nodeFile(_options.node, QStringLiteral(".wlan.json")), root);
}

void SimRadioMedium::_loadWlan()
{
    const QString path = _nodeFile(_options.node, QStringLiteral(".wlan.json"));
    // The file is read before the lock is taken; a missing or broken file reads as an empty object
    // and so as a fresh machine.
    const QJsonObject root = readJson(path);
    std::lock_guard lock(_m);
    _interfaces.clear();
    // Any saved list, even an empty one, is restored as it stands; only a file without the key
    // gets the default interface.
    if (root.contains(QStringLiteral("interfaces"))) {
        for (const QJsonValue& v : root.value(QStringLiteral("interfaces")).toArray()) {
            const QJsonObject o = v.toObject();
            WlanInterfaceConfig i;
            i.guid = QUuid::fromString(o.value(QStringLiteral("guid")).toString());
            i.radios.clear();
            for (const QJsonValue& r : o.value(QStringLiteral("radios")).toArray())
                i.radios.append({ r.toArray().at(0).toBool(), r.toArray().at(1).toBool() });
            i.radioQueryFails = o.value(QStringLiteral("radioQueryFails")).toBool();
            i.connectedProfile = o.value(QStringLiteral("connectedProfile")).toString();
            const QJsonObject profiles = o.value(QStringLiteral("profiles")).toObject();
            for (auto it = profiles.begin(); it != profiles.end(); ++it)
                i.profiles.insert(it.key(), it.value().toString());
            _interfaces.append(i);
        }
        return;
    }
    // A fresh machine: one idle Wi-Fi interface with its radio on.
    WlanInterfaceConfig i;
    // The MD5 of "wlan:" plus the node name gives 16 bytes, so the same node always gets the same
    // interface GUID.
    const QByteArray h = QCryptographicHash::hash("wlan:" + _options.node.toUtf8(), QCryptographicHash::Md5);
    i.guid = QUuid::fromRfc4122(h);
    _interfaces.append(i);
    _writeWlanLocked();
}

QList<SimRadioMedium::Hotspot> SimRadioMedium::_liveHotspots() const
{
    QList<Hotspot> out;
    const QDir dir(_options.folder);
    // Every node's air file is scanned, this node's own included, in name order.
    for (const QString& name : dir.entryList({ QStringLiteral("*.air.json") }, QDir::Files, QDir::Name)) {
        const QJsonObject o = readJson(dir.filePath(name));
        // Files of processes that ended without removing them are ignored, as are those without a
        // running hotspot.
        if (!processAlive(o.value(QStringLiteral("pid")).toInteger()))
            continue;
        const QJsonObject h = o.value(QStringLiteral("hotspot")).toObject();
        if (h.isEmpty())
            continue;
        // chopped(9) strips ".air.json", so "alpha.air.json" gives node "alpha".
        out.append({ name.chopped(9), h.value(QStringLiteral("ssid")).toString(),
            h.value(QStringLiteral("passphrase")).toString(), h.value(QStringLiteral("address")).toString() });
    }
    return out;
}

QList<BleAdvertisement> SimRadioMedium::_othersAdvertisements() const
{
    QList<BleAdvertisement> out;
    const QDir dir(_options.folder);
    for (const QString& name : dir.entryList({ QStringLiteral("*.air.json") }, QDir::Files, QDir::Name)) {
        // A node never hears its own adverts.
        if (name.chopped(9) == _options.node)
            continue;
        const QJsonObject o = readJson(dir.filePath(name));
        if (!processAlive(o.value(QStringLiteral("pid")).toInteger()))
            continue;
        bool ok = false;
        // An unparsable address leaves toULongLong at 0, so those adverts come with a Bluetooth
        // address of 0.
        const quint64 address = o.value(QStringLiteral("bleAddress")).toString().toULongLong(&ok, 16);
        for (const QJsonValue& v : o.value(QStringLiteral("adverts")).toArray()) {
            const QJsonObject a = v.toObject();
            BleAdvertisement adv;
            adv.bluetoothAddress = address;
            adv.localName = a.value(QStringLiteral("localName")).toString();
            for (const QJsonValue& m : a.value(QStringLiteral("manufacturer")).toArray()) {
                const QJsonObject mo = m.toObject();
                // The company id is truncated to 16 bits, so a stored 65537 would arrive as 1.
                adv.manufacturerData.append({ quint16(mo.value(QStringLiteral("company")).toInt()),
                    QByteArray::fromHex(mo.value(QStringLiteral("data")).toString().toLatin1()) });
            }
            for (const QJsonValue& s : a.value(QStringLiteral("sections")).toArray()) {
                const QJsonObject so = s.toObject();
                adv.dataSections.append({ quint8(so.value(QStringLiteral("type")).toInt()),
                    QByteArray::fromHex(so.value(QStringLiteral("data")).toString().toLatin1()) });
            }
            out.append(adv);
        }
    }
    return out;
}

void SimRadioMedium::_dispatchAdvertisement(const BleAdvertisement& advertisement)
{
    // Only the handlers are copied under the lock; calling them afterwards lets a handler stop its
    // watcher or call the medium without blocking on the lock.
    std::vector<std::function<void(const BleAdvertisement&)>> handlers;
    {
        std::lock_guard lock(_m);
        for (const SimWatcher* w : std::as_const(_watchers)) {
            for (auto& h : w->_handlersLocked())
                handlers.push_back(std::move(h));
        }
    }
    for (const auto& h : handlers)
        h(advertisement);
}

void SimRadioMedium::_reportLink(const QString& kind, const QString& owner, const QString& gateway)
{
    std::lock_guard lock(_m);
    _reportLinkLocked(kind, owner, gateway);
}

void SimRadioMedium::_reportLinkLocked(const QString& kind, const QString& owner, const QString& gateway)
{
    _appendLinkReportLocked(_linkReport(kind, owner, gateway));
}

QJsonObject SimRadioMedium::_linkReport(const QString& kind, const QString& owner, const QString& gateway) const
{
    QJsonObject o;
    o.insert(QStringLiteral("event"), kind);
    // The joiner is always this node, and the client address is derived from the gateway, as for
    // the adapter list.
    o.insert(QStringLiteral("joiner"), _options.node);
    o.insert(QStringLiteral("owner"), owner);
    o.insert(QStringLiteral("gateway"), gateway);
    o.insert(QStringLiteral("client"), clientAddressFor(gateway));
    return o;
}

void SimRadioMedium::_appendLinkReportLocked(const QJsonObject& report)
{
    // The file lock serialises writers across processes; _m only covers this one. When the file
    // lock cannot be taken, the report is dropped.
    QLockFile lock(_options.folder + QStringLiteral("/medium.lock"));
    if (!lock.lock())
        return;
    QFile f(_options.folder + QStringLiteral("/links.jsonl"));
    if (f.open(QIODevice::Append))
        f.write(QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n');
}

void SimRadioMedium::_appendRequest(const QString& node, const QString& deviceId)
{
    // Takes the same file lock as _takeRequests, so no append can land between the owner's read
    // and its removal of the file.
    QLockFile lock(_options.folder + QStringLiteral("/medium.lock"));
    if (!lock.lock())
        return;
    QFile f(_nodeFile(node, QStringLiteral(".requests")));
    if (f.open(QIODevice::Append))
        f.write(deviceId.toUtf8() + '\n');
}

QStringList SimRadioMedium::_takeRequests()
{
    const QString path = _nodeFile(_options.node, QStringLiteral(".requests"));
    // Checking for the file first spares the file lock when nothing is pending.
    if (!QFile::exists(path))
        return {};
    QLockFile lock(_options.folder + QStringLiteral("/medium.lock"));
    if (!lock.lock())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    f.close();
    // Read and removed under the file lock, so each request is delivered once and a later append
    // starts a new file.
    QFile::remove(path);
    QStringList out;
    for (const QByteArray& line : all.split('\n')) {
        // Blank lines, such as the one after the final newline, are skipped.
        if (!line.isEmpty())
            out.append(QString::fromUtf8(line));
    }
    return out;
}

void SimRadioMedium::_run()
{
    std::unique_lock lock(_m);
    while (!_stopping) {
        // Pending aborts and requests are taken under the lock; calls that arrive during the round
        // wait for the next one.
        const QList<SimPublisher*> aborts = std::exchange(_pendingAborts, {});
        std::vector<std::function<void(PublisherStatus)>> statusHandlers;
        for (SimPublisher* p : aborts) {
            // A queued publisher is used only if it still exists and is still Aborted, so one
            // destroyed meanwhile is never touched.
            if (_publishers.contains(p) && p->_statusLocked() == PublisherStatus::Aborted) {
                for (auto& h : p->_handlersLocked())
                    statusHandlers.push_back(std::move(h));
            }
        }
        QStringList requests = std::exchange(_pendingRequests, {});
        // Whether anyone scans is decided once per round, before the lock is let go.
        const bool scanning = !_watchers.isEmpty();
        // Released so that handlers, file reads and adverts run without the lock and can call back
        // into the medium.
        lock.unlock();

        for (const auto& h : statusHandlers)
            h(PublisherStatus::Aborted);
        // Requests queued in this process come first, then those other nodes appended to this
        // node's file.
        requests.append(_takeRequests());
        if (!requests.isEmpty()) {
            std::vector<std::function<void(const QString&)>> requestHandlers;
            {
                std::lock_guard relock(_m);
                for (const SimListener* l : std::as_const(_listeners)) {
                    for (auto& h : l->_handlersLocked())
                        requestHandlers.push_back(std::move(h));
                }
            }
            // Every request goes to every listener's handlers, in request order and then handler
            // order; requests arriving with no listener are dropped.
            for (const QString& id : requests) {
                for (const auto& h : requestHandlers)
                    h(id);
            }
        }
        // Other nodes' adverts are sent again in every round while a watcher is running, so a
        // handler sees the same advert many times.
        if (scanning) {
            for (const auto& adv : _othersAdvertisements())
                _dispatchAdvertisement(adv);
        }

        lock.lock();
        // Advancing the round wakes settle callers waiting on _rounds.
        ++_round;
        _rounds.notify_all();
        if (_stopping)
            break;
        // Waits one tick, or less when an abort, a request, settle or a stop wakes the thread; an
        // early or spurious wake only starts the next round sooner.
        _wake.wait_for(lock, std::chrono::milliseconds(_options.tickMs));
    }
    // A last notification lets any settle caller return once the thread has stopped.
    _rounds.notify_all();
}

} // namespace flurbeam::platform
