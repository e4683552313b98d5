#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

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

} // namespace flurbeam
