/*
 * Stands in for the device provider: the test sets the public fields and calls notify, which fires
 * the one changed signal every property shares. QML reads nearbyDevices and pairedDevices through
 * getters that add a displayName, and for nearby devices the isPaired flag and their order. Each
 * invokable operation appends to calls; pairing and unpairing also edit pairedDevices and signal
 * at once, and the settings openers hand settingsOpen to a callable callback.
 */
#pragma once

// A device state for the sheets with the properties and operations they use,
// set by the test and recording every call in order.
#include "services/support/shown_name.h"

#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace flurbeam::test {

class FakeDeviceProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasLanIp READ hasLanIp NOTIFY changed)
    Q_PROPERTY(QString localIp MEMBER localIp NOTIFY changed)
    Q_PROPERTY(bool isAdvertising MEMBER isAdvertising NOTIFY changed)
    Q_PROPERTY(bool isDiscovering MEMBER isDiscovering NOTIFY changed)
    Q_PROPERTY(int warmDiscoveredCount READ warmDiscoveredCount NOTIFY changed)
    Q_PROPERTY(QVariantMap directStatus MEMBER directStatus NOTIFY changed)
    Q_PROPERTY(QVariantList nearbyDevices READ nearbyDevicesList NOTIFY changed)
    Q_PROPERTY(QVariantList pairedDevices READ pairedDevicesList NOTIFY changed)
public:
    QString localIp;
    bool isAdvertising = false;
    bool isDiscovering = false;
    QVariantMap directStatus;
    // As the real provider gives them; a displayName (the name as shown) is
    // added where a map has none.
    QVariantList nearby; // device maps: id, name, deviceType
    QVariantList pairedDevices; // id, name, deviceType, pairedAtMs
    bool settingsOpen = false; // what openXSettings answers
    QStringList calls;

    bool hasLanIp() const { return !localIp.isEmpty() && localIp != QLatin1String("0.0.0.0"); }
    // Counts nearby's raw entries, paired ones included.
    int warmDiscoveredCount() const { return int(nearby.size()); }
    void notify() { emit changed(); }

    Q_INVOKABLE bool isDevicePaired(const QString& id) const
    {
        for (const QVariant& p : pairedDevices)
            if (p.toMap().value(QStringLiteral("id")).toString() == id)
                return true;
        return false;
    }
    Q_INVOKABLE void refreshNetworkStatus(bool force = false)
    {
        record(force ? QStringLiteral("refresh(force)") : QStringLiteral("refresh"));
    }
    Q_INVOKABLE void startActiveDiscovery() { record(QStringLiteral("startActiveDiscovery")); }
    Q_INVOKABLE void openHotspotSettings(const QJSValue& callback) { answer(QStringLiteral("openHotspot"), callback); }
    Q_INVOKABLE void openWifiSettings(const QJSValue& callback) { answer(QStringLiteral("openWifi"), callback); }
    Q_INVOKABLE void pairDevice(const QVariantMap& device)
    {
        record(QStringLiteral("pair:") + device.value(QStringLiteral("id")).toString());
        // Prepended with pairedAtMs fixed at 1, so the latest pairing lists first; pairing an id
        // already paired adds a second entry.
        QVariantMap p { { QStringLiteral("id"), device.value(QStringLiteral("id")) },
            { QStringLiteral("name"), device.value(QStringLiteral("name")) },
            { QStringLiteral("deviceType"), device.value(QStringLiteral("deviceType")) },
            { QStringLiteral("pairedAtMs"), qint64(1) } };
        pairedDevices.prepend(p);
        emit changed();
    }
    Q_INVOKABLE void unpairDevice(const QString& id)
    {
        record(QStringLiteral("unpair:") + id);
        // i-- after removeAt rechecks the shifted index, so every entry with the id goes,
        // duplicates included; changed fires even when none matched.
        for (int i = 0; i < pairedDevices.size(); ++i)
            if (pairedDevices[i].toMap().value(QStringLiteral("id")).toString() == id)
                pairedDevices.removeAt(i--);
        emit changed();
    }

signals:
    void changed();

private:
    QVariantList nearbyDevicesList() const
    {
        // Paired first, then by lower-case name, each with its isPaired flag.
        QVariantList out;
        // Pass 0 takes paired devices, pass 1 the rest, each sorted on its own by lower-cased
        // name, so a paired "b" comes before an unpaired "A"; equal names keep no set order.
        for (int pass = 0; pass < 2; ++pass) {
            QVariantList part;
            for (const QVariant& d : nearby) {
                QVariantMap m = d.toMap();
                const bool paired = isDevicePaired(m.value(QStringLiteral("id")).toString());
                if (paired != (pass == 0))
                    continue;
                m.insert(QStringLiteral("isPaired"), paired);
                part << withDisplayName(m);
            }
            std::sort(part.begin(), part.end(), [](const QVariant& a, const QVariant& b) {
                return a.toMap().value(QStringLiteral("name")).toString().toLower()
                    < b.toMap().value(QStringLiteral("name")).toString().toLower();
            });
            out << part;
        }
        return out;
    }
    QVariantList pairedDevicesList() const
    {
        QVariantList out;
        for (const QVariant& p : pairedDevices)
            out << withDisplayName(p.toMap());
        return out;
    }
    static QVariantMap withDisplayName(QVariantMap device)
    {
        // A displayName already present is kept; otherwise shownPeerName derives it from name.
        if (!device.contains(QStringLiteral("displayName")))
            device.insert(
                QStringLiteral("displayName"), shownPeerName(device.value(QStringLiteral("name")).toString()));
        return device;
    }
    void record(const QString& call) { calls << call; }
    void answer(const QString& call, QJSValue callback)
    {
        record(call);
        // A callback that is not callable is ignored once the call is recorded.
        if (callback.isCallable())
            callback.call({ QJSValue(settingsOpen) });
    }
};

} // namespace flurbeam::test
