#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <QPointer>
#include <QPromise>

#include <optional>
#include <type_traits>

namespace flurbeam {

// What the pairing sheet's View & Grab switch needs of the home screen's
// air-gesture service. The service (or a thin adapter over it) implements it;
// tests hand in a fake.
class AirGrabSwitch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Background mode is on and its camera runs.
    virtual QFuture<bool> isBackgroundAirGrabRunning() = 0;
    // Ends any camera run the home screen keeps in the foreground.
    virtual QFuture<void> stop() = 0;
    virtual QFuture<bool> startBackgroundAirGrab() = 0;
    virtual QFuture<bool> stopBackgroundAirGrab() = 0;
    // The camera backend's last error, none before the first start.
    virtual std::optional<QString> lastDesktopError() const = 0;
};

// Adapts a service with the air-gesture service's operations (stop,
// startBackgroundAirGrab, stopBackgroundAirGrab, isBackgroundAirGrabRunning,
// lastDesktopError) to the switch: new AirGrabSwitchAdapter<AirGestureService>(&service, parent).
template <class Service> class AirGrabSwitchAdapter : public AirGrabSwitch {
public:
    explicit AirGrabSwitchAdapter(Service* service, QObject* parent = nullptr)
        : AirGrabSwitch(parent)
        , _service(service)
    {
    }
    QFuture<bool> isBackgroundAirGrabRunning() override
    {
        if (!_service)
            return ready(false);
        if constexpr (std::is_same_v<decltype(_service->isBackgroundAirGrabRunning()), bool>)
            return ready(_service->isBackgroundAirGrabRunning());
        else
            return _service->isBackgroundAirGrabRunning();
    }
    QFuture<void> stop() override
    {
        if (_service)
            return _service->stop();
        QPromise<void> p;
        p.start();
        p.finish();
        return p.future();
    }
    QFuture<bool> startBackgroundAirGrab() override
    {
        return _service ? _service->startBackgroundAirGrab() : ready(false);
    }
    QFuture<bool> stopBackgroundAirGrab() override
    {
        return _service ? _service->stopBackgroundAirGrab() : ready(true);
    }
    std::optional<QString> lastDesktopError() const override
    {
        return _service ? _service->lastDesktopError() : std::nullopt;
    }

private:
    static QFuture<bool> ready(bool value)
    {
        QPromise<bool> p;
        p.start();
        p.addResult(value);
        p.finish();
        return p.future();
    }
    QPointer<Service> _service;
};

} // namespace flurbeam
