#pragma once

#include "models/air_gesture_frame.h"

#include <QFuture>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace flurbeam {

// Where the home screen's flows send portal frames. PortalStreamSink forwards
// to the screen's one PortalStreamClient; tests record the frames.
class PortalSink {
public:
    virtual ~PortalSink() = default;
    virtual QFuture<bool> connect(const QString& address, int port) = 0;
    virtual void sendDragMove(const QString& fileName, double y, double penetration) = 0;
    virtual void sendDragCancel() = 0;
    virtual void sendDragDrop(const QString& fileName) = 0;
    // The drag ended: nothing more goes to that device.
    virtual void disconnect() = 0;
};

// The in-app webcam tracker as the air-gesture flow drives it.
class AirCamera {
public:
    virtual ~AirCamera() = default;
    virtual QFuture<bool> start() = 0;
    virtual QFuture<void> stop() = 0;
    virtual bool isRunning() const = 0;
    virtual std::optional<QString> lastDesktopError() const = 0;
};

// An address a portal preview can go to.
struct PortalTarget {
    QString address;
    int port = 0;
};

// The device state the air-gesture flow reads and the air-grab calls it makes.
class AirGrabDevices {
public:
    virtual ~AirGrabDevices() = default;
    virtual bool isDiscovering() const = 0;
    virtual bool isAdvertising() const = 0;
    virtual bool hasStagedGrab() const = 0;
    virtual bool hasLiveOffer() const = 0;
    // First LAN-reachable paired device, else first LAN-reachable device.
    virtual std::optional<PortalTarget> airTarget() const = 0;
    // True once the grab is staged; false when it was refused (no paired device).
    virtual QFuture<bool> stageAirGrab(int fileCount, const QString& label, qint64 totalBytes) = 0;
    virtual void cancelAirGrab() = 0;
    virtual void claimIncomingAirSession() = 0;
    virtual void startActiveDiscovery() = 0;
};

// A device map of DeviceProvider (id, ip, port, hasLanIp, isWifiDirect):
// only a device with a LAN address that is not a direct link gets a preview.
inline bool isReachableOverLan(const QVariantMap& device)
{
    const QString ip = device.value(QStringLiteral("ip")).toString();
    return !ip.isEmpty() && ip != QLatin1String("0.0.0.0") && !device.value(QStringLiteral("isWifiDirect")).toBool();
}

} // namespace flurbeam
