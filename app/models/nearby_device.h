#pragma once

#include "config/constants.h"
#include "models/ordered_json_object.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace flurbeam {

struct NearbyDeviceOptions {
    QString deviceType = QStringLiteral("unknown");
    QString serviceId = kServiceId;
    QString connectionType = QStringLiteral("lan");
    std::optional<QDateTime> lastSeen; // none: the moment of construction
    std::optional<QString> p2pDeviceAddress;
    std::optional<QString> p2pSsid;
    std::optional<QString> p2pPassphrase;
    std::optional<QString> p2pGoIp;
};

// A peer, or this device as it announces itself. Immutable: changes are made
// by building a new record with copyWith.
class NearbyDevice {
public:
    // The fields with construction defaults; designated initializers name them:
    //   NearbyDevice("id", "name", "10.0.0.2", 53318, {.deviceType = "windows"})
    using Options = NearbyDeviceOptions;

    // Every field but serviceId; a field left out keeps its value.
    struct Changes {
        std::optional<QString> id;
        std::optional<QString> name;
        std::optional<QString> ip;
        std::optional<int> port;
        std::optional<QString> deviceType;
        std::optional<QDateTime> lastSeen;
        std::optional<QString> connectionType;
        std::optional<QString> p2pDeviceAddress;
        std::optional<QString> p2pSsid;
        std::optional<QString> p2pPassphrase;
        std::optional<QString> p2pGoIp;
    };

    NearbyDevice(); // an empty record (id "", port 53318), for containers
    NearbyDevice(QString id, QString name, QString ip, int port, Options options = {});

    const QString& id() const { return _id; }
    const QString& name() const { return _name; }
    const QString& ip() const { return _ip; }
    int port() const { return _port; }
    const QString& deviceType() const { return _deviceType; }
    const QString& serviceId() const { return _serviceId; }
    const QDateTime& lastSeen() const { return _lastSeen; }
    const QString& connectionType() const { return _connectionType; }
    const std::optional<QString>& p2pDeviceAddress() const { return _p2pDeviceAddress; }
    const std::optional<QString>& p2pSsid() const { return _p2pSsid; }
    const std::optional<QString>& p2pPassphrase() const { return _p2pPassphrase; }
    const std::optional<QString>& p2pGoIp() const { return _p2pGoIp; }

    NearbyDevice copyWith(const Changes& changes) const;

    bool hasLanIp() const;
    bool isWifiDirect() const;
    bool hasDirectCredentials() const;

    // Equal when the ids are equal, whatever the other fields hold.
    bool operator==(const NearbyDevice& other) const { return _id == other._id; }

    // "NearbyDevice(name, ip:port)", for log lines.
    QString toString() const;

    OrderedJsonObject toJson() const;
    // None when a value has the wrong kind; the caller drops the whole message.
    static std::optional<NearbyDevice> fromJson(
        const QJsonObject& json, const QDateTime& now = QDateTime::currentDateTime());

private:
    QString _id;
    QString _name;
    QString _ip;
    int _port = kHttpPort;
    QString _deviceType;
    QString _serviceId;
    QDateTime _lastSeen;
    QString _connectionType;
    std::optional<QString> _p2pDeviceAddress;
    std::optional<QString> _p2pSsid;
    std::optional<QString> _p2pPassphrase;
    std::optional<QString> _p2pGoIp;
};

} // namespace flurbeam
