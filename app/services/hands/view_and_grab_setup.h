#pragma once

class QObject;

namespace flurbeam {
class AirGestureService;
class BinaryMessenger;

// Makes the module's AirGestureService on the runner's messenger, owned by
// owner, and has the tray's "View & Grab Outside App" entry switch its
// background mode; the service keeps the tray's check mark in step.
AirGestureService* setUpViewAndGrab(BinaryMessenger* messenger, QObject* owner);

} // namespace flurbeam
