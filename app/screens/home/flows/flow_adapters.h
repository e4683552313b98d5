#pragma once

#include "flow_ports.h"

#include <QObject>
#include <QPointer>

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
    void disconnect() override;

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
    QFuture<bool> stageAirGrab(int fileCount, const QString& label, qint64 totalBytes) override;
    void cancelAirGrab() override;
    void claimIncomingAirSession() override;
    void startActiveDiscovery() override;

private:
    DeviceProvider* _provider;
};

// Ports that forward to a target the screen may change (the device state and
// the camera service arrive after the flows are made); without one they act
// as if nothing is there: no camera, no modes, no devices.
class ForwardingAirCamera : public AirCamera {
public:
    void setTarget(AirCamera* target) { _target = target; }
    AirCamera* target() const { return _target; }
    QFuture<bool> start() override;
    QFuture<void> stop() override;
    bool isRunning() const override { return _target && _target->isRunning(); }
    std::optional<QString> lastDesktopError() const override
    {
        return _target ? _target->lastDesktopError() : std::nullopt;
    }

private:
    AirCamera* _target = nullptr;
};

class ForwardingAirDevices : public AirGrabDevices {
public:
    void setTarget(AirGrabDevices* target) { _target = target; }
    AirGrabDevices* target() const { return _target; }
    bool isDiscovering() const override { return _target && _target->isDiscovering(); }
    bool isAdvertising() const override { return _target && _target->isAdvertising(); }
    bool hasStagedGrab() const override { return _target && _target->hasStagedGrab(); }
    bool hasLiveOffer() const override { return _target && _target->hasLiveOffer(); }
    std::optional<PortalTarget> airTarget() const override { return _target ? _target->airTarget() : std::nullopt; }
    QFuture<bool> stageAirGrab(int fileCount, const QString& label, qint64 totalBytes) override
    {
        if (_target)
            return _target->stageAirGrab(fileCount, label, totalBytes);
        return QtFuture::makeReadyFuture(false);
    }
    void cancelAirGrab() override
    {
        if (_target)
            _target->cancelAirGrab();
    }
    void claimIncomingAirSession() override
    {
        if (_target)
            _target->claimIncomingAirSession();
    }
    void startActiveDiscovery() override
    {
        if (_target)
            _target->startActiveDiscovery();
    }

private:
    AirGrabDevices* _target = nullptr;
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
    // Either may go before the screen at shut-down.
    QPointer<AirGestureService> _service;
    QPointer<DeviceProvider> _provider;
};

} // namespace flurbeam
