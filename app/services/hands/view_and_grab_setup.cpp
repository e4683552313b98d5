/*
 * Builds the AirGestureService and wires it to the tray in both directions: the service's
 * tray-mark callback sets the tray's check mark, and the tray's toggle handler starts or stops the
 * service's background grab.
 */
#include "services/hands/view_and_grab_setup.h"

#include "services/desktop/window/tray_and_window_service.h"
#include "services/hands/air_gesture_service.h"

#include <QPointer>

namespace flurbeam {

AirGestureService* setUpViewAndGrab(BinaryMessenger* messenger, QObject* owner)
{
    AirGestureService::Options options;
    options.messenger = messenger;
    options.setTrayMark = [](bool active) { TrayAndWindowService::instance().setViewAndGrabActive(active); };
    auto* service = new AirGestureService(std::move(options), owner);

    // The tray singleton can outlive the service, so the QPointer turns a toggle arriving after
    // destruction into a no-op.
    QPointer<AirGestureService> guard(service);
    TrayAndWindowService::instance().onViewAndGrabToggle = [guard](bool wanted) {
        if (!guard)
            return;
        if (wanted)
            guard->startBackgroundAirGrab();
        else
            guard->stopBackgroundAirGrab();
    };
    QObject::connect(service, &QObject::destroyed, [] { TrayAndWindowService::instance().onViewAndGrabToggle = {}; });
    return service;
}

} // namespace flurbeam
