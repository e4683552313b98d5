#pragma once

#include "widgets/sheets/air_grab_switch.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace flurbeam {

// The pairing sheet's own state: the View & Grab switch's value and whether a
// change of it is under way. Lives and dies with the sheet; work that ends
// after the sheet closed changes nothing and shows nothing.
class PairedDevicesSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // An AirGrabSwitch; the sheet neither creates nor disposes it.
    Q_PROPERTY(
        QObject* airGestureService READ airGestureService WRITE setAirGestureService NOTIFY airGestureServiceChanged)
    Q_PROPERTY(bool backgroundAirGrabRunning READ backgroundAirGrabRunning NOTIFY changed)
    Q_PROPERTY(bool toggleBusy READ toggleBusy NOTIFY changed)
public:
    static inline const QString startedText
        = QStringLiteral("View & Grab active! Open any photo or window and close your fist to grab it.");
    static inline const QString cameraFailedText = QStringLiteral("Could not start webcam for View & Grab.");

    using QObject::QObject;

    QObject* airGestureService() const { return _service; }
    void setAirGestureService(QObject* service);
    bool backgroundAirGrabRunning() const { return _running; }
    bool toggleBusy() const { return _busy; }

    // Reads whether background mode already runs (the sheet's start).
    Q_INVOKABLE void load();
    // The switch moved to wanted; ignored while a change is under way.
    Q_INVOKABLE void toggleBackgroundAirGrab(bool wanted);

    QFuture<void> loadState();
    QFuture<void> toggle(bool wanted);

signals:
    void changed();
    void airGestureServiceChanged();

private:
    AirGrabSwitch* service() const { return qobject_cast<AirGrabSwitch*>(_service.data()); }
    QFuture<void> runToggle(bool wanted);

    QPointer<QObject> _service;
    bool _running = false;
    bool _busy = false;
};

} // namespace flurbeam
