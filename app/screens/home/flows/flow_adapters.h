#pragma once

#include "flow_ports.h"

#include <QObject>

namespace flurbeam {

class AirGestureFlow;
class AirGestureService;
class DeviceProvider;
class IncomingPortalFlow;
class PortalStreamClient;

// The real ends of the flows' ports.
class PortalStreamSink : public PortalSink {
public:
    explicit PortalStreamSink(PortalStreamClient* client)
        : _client(client)
    {
    }
    QFuture<bool> connect(const QString& address, int port) override;
    void sendDragMove(const QString& fileName, double y, double penetration) override;
    void sendDragCancel() override;
    void sendDragDrop(const QString& fileName) override;

private:
    PortalStreamClient* _client;
};

class AirGestureServiceCamera : public AirCamera {
public:
    explicit AirGestureServiceCamera(AirGestureService* service)
        : _service(service)
    {
    }
    QFuture<bool> start() override;
    QFuture<void> stop() override;
    bool isRunning() const override;
    std::optional<QString> lastDesktopError() const override;

private:
    AirGestureService* _service;
};

class DeviceProviderAirDevices : public AirGrabDevices {
public:
    explicit DeviceProviderAirDevices(DeviceProvider* provider)
        : _provider(provider)
    {
    }
    bool isDiscovering() const override;
    bool isAdvertising() const override;
    bool hasStagedGrab() const override;
    bool hasLiveOffer() const override;
    std::optional<PortalTarget> airTarget() const override;
    void stageAirGrab(int fileCount, const QString& label, qint64 totalBytes) override;
    void cancelAirGrab() override;
    void claimIncomingAirSession() override;
    void startActiveDiscovery() override;

private:
    DeviceProvider* _provider;
};

// Connects the flows to the app's services: the camera's frames and errors,
// the device state's changes, portal frames and claims, and View & Grab's
// callbacks. Everything it installs on the services it removes again when
// it is destroyed (with the screen that made it).
class HomeFlowWiring : public QObject {
    Q_OBJECT
public:
    HomeFlowWiring(AirGestureFlow* air, IncomingPortalFlow* incoming, DeviceProvider* provider,
        AirGestureService* service, QObject* parent = nullptr);
    ~HomeFlowWiring() override;

private:
    AirGestureService* _service;
    DeviceProvider* _provider;
};

} // namespace flurbeam
